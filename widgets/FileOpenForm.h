#pragma once
// The "Open design" dialog: drive, folder and masked file list, the design
// type filter, the tape data format, the information-file switch and a
// preview of the chosen design drawn with the design readers.
#include "design/FileOpenRules.h"
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"

#include <QDialog>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

// The main window's reading switches that the dialog sets while it is open:
// the tape data format (0 detect, 1..3) and the information-file read and
// write switches (0 on, 1 off).
struct DesignOpenSwitches {
    int dataFormat = 0;
    int infoRead = 1;
    int infoWrite = 1;
};

class TfrmFileOpen : public QDialog {
    Q_OBJECT
public:
    // The dialog changes the switches in place; they must outlive it. It
    // starts in the current folder and makes each folder it shows current.
    explicit TfrmFileOpen(DesignOpenSwitches& switches, QWidget* owner = nullptr);
    ~TfrmFileOpen() override;

    // The design type chosen (1 ".tap", 2 ".dst", 3 ".dsb", 4 ".dsz"). It
    // outlives the dialog: the next dialog starts with it.
    int GetDesignType() const;
    static int LastDesignType();
    static void SetLastDesignType(int designType);

    // After OK: the file name in the name box and the full path of the file
    // selected in the list (empty when none is selected).
    std::string FileName() const;
    std::filesystem::path SelectedFilePath() const;

    // For callers and screenshots: show a folder (false with a message when it
    // cannot be shown) and select a file of the list by name (false when the
    // list does not hold it).
    bool ShowFolder(const std::filesystem::path& folder);
    bool SelectFile(const std::string& fileName);
    std::filesystem::path CurrentFolder() const { return folder_; }

    // The preview after the last load.
    bool IsPreviewValid() const { return previewValid_; }
    const FileOpenRules::PreviewStatistics& PreviewStats() const { return stats_; }
    int PreviewZoom() const { return zoom_; }

    // Handlers, named after their controls.
    void FormShow();
    void fcbxFileFilterChange();
    void rgDataFormatClick();
    void cbEtcFuncClick();
    void edOpenFileNameChange();
    void ckbxPreviewClick();
    void btnOpenOkClick();
    void btnOpenCancelClick();
    void flbxFileListDblClick();
    void dcbxDriveChange();
    void dlbxFolderChange(const std::filesystem::path& folder);
    void pbxPreviewPaint(QWidget& box);

    QComboBox* dcbxDrive = nullptr;
    QListWidget* dlbxFolder = nullptr;
    QListWidget* flbxFileList = nullptr;
    QLineEdit* edOpenFileName = nullptr;
    QComboBox* fcbxFileFilter = nullptr;
    QGroupBox* rgDataFormat = nullptr;
    QGroupBox* gbEtcFunc = nullptr;
    QCheckBox* cbEtcFunc = nullptr;
    QCheckBox* ckbxPreview = nullptr;
    QWidget* pbxPreview = nullptr;
    QLabel* lbWidth = nullptr;
    QLabel* lbHeight = nullptr;
    QLabel* lbStitches = nullptr;
    QLabel* lbColor = nullptr;
    QPushButton* btnOpenOk = nullptr;
    QPushButton* btnOpenCancel = nullptr;

private:
    void FormCreate();
    bool ChangeFolder(const std::filesystem::path& folder);
    void SetDataFormatItem(int item);
    void SetFileMask(const std::string& mask);
    void FillDriveBox();
    int DriveIndexOf(const std::filesystem::path& folder) const;
    // The folder list: the shown folder's chain from its drive, then its
    // subfolders; the file list: the files matching the mask.
    void FillFolderList(const std::vector<std::string>& subfolders);
    void FillFileList(const std::vector<std::string>& files);
    bool IsFileChosen() const;
    void LoadPreviewDesign();
    void ShowPreviewInfo();
    void DrawPreview(QWidget& box);
    // "<place> is not accessible.", and when notReady, that the device is not ready.
    void ShowNotAccessible(const std::string& place, bool notReady);

    DesignOpenSwitches& switches_;
    QButtonGroup* dataFormatButtons_ = nullptr;
    std::filesystem::path folder_;
    std::string fileMask_ = "*.tap";
    std::filesystem::path lastGoodDrive_;
    bool syncing_ = false;

    std::unique_ptr<StitchList> previewStitches_ = std::make_unique<StitchList>();
    std::unique_ptr<DesignInfoHeader> previewHeader_;
    int previewDataFormat_ = 0;
    FileOpenRules::PreviewStatistics stats_;
    int zoom_ = 1;
    FileOpenRules::PreviewPoint start_;
    bool previewValid_ = false;
};
