#pragma once
// The "Open design" dialog: drive, folder and masked file list, the design
// type filter, the tape data format, the information-file switch and a
// preview of the chosen design drawn with the design readers. The drives,
// the folder's names and the preview are read off the main thread (a share
// may answer slowly or not at all); each is shown when it comes.
#include "design/FileOpenRules.h"
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"
#include "widgets/FolderListing.h"

#include <QDialog>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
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
namespace platform {
class TFileJob;
struct Volume;
} // namespace platform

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
    // starts in startFolder (the one last used) once that has answered as a
    // folder, in the current folder otherwise, and makes each folder it shows
    // current.
    explicit TfrmFileOpen(DesignOpenSwitches& switches, QWidget* owner = nullptr,
                          const std::filesystem::path& startFolder = {});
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

    // For callers and screenshots: go to a folder (it is shown once it has
    // been read; a message when it cannot be) and select a file of the list
    // by name (false when the list does not hold it).
    void ShowFolder(const std::filesystem::path& folder);
    bool SelectFile(const std::string& fileName);
    std::filesystem::path CurrentFolder() const { return folder_; }
    // True while the drives, a folder or a preview are being read.
    bool IsReading() const;
    // How long a file call of the dialog may make no progress before its
    // folder or drive is told not ready (tests shorten it).
    static void SetNotReadyWait(std::chrono::milliseconds patience);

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
    // How a folder came to be read: the one the dialog starts in, the folder
    // last used (the current folder is read when it is none), one chosen in
    // the folder list (or by a caller), a drive chosen in the drive box.
    enum class FolderWay { Start, LastUsed, Folder, Drive };
    struct FolderRead : folderlisting::TFolderRead {
        bool entered = false; // it became the program's current folder
    };

    void FormCreate(const std::filesystem::path& startFolder);
    void ChangeFolder(const std::filesystem::path& folder, FolderWay way);
    // The reading of target ended: answered, or not ready (nothing).
    void TakeFolder(const std::filesystem::path& target, FolderWay way, const std::optional<FolderRead>& read);
    void CancelJob(std::shared_ptr<platform::TFileJob>& job);
    void SetDataFormatItem(int item);
    void SetFileMask(const std::string& mask);
    void FillDriveBox(const std::vector<platform::Volume>& volumes);
    int DriveIndexOf(const std::filesystem::path& folder) const;
    // The folder list: the shown folder's chain from its drive, then its
    // subfolders; the file list: the files matching the mask.
    void FillFolderList(const std::vector<std::string>& subfolders);
    void FillFileList(const std::vector<std::string>& files, const QString& selected = {});
    bool IsFileChosen() const;
    // Starts reading the chosen file for the preview (a read still running
    // for another is dropped); showInfo: the values are shown when it comes.
    void LoadPreviewDesign(bool showInfo);
    void TakePreview(std::unique_ptr<StitchList> stitches, std::unique_ptr<DesignInfoHeader> header,
                     bool showInfo);
    void ShowPreviewInfo();
    void DrawPreview(QWidget& box);

    DesignOpenSwitches& switches_;
    QButtonGroup* dataFormatButtons_ = nullptr;
    std::filesystem::path folder_;
    std::string fileMask_ = "*.tap";
    std::filesystem::path lastGoodDrive_;
    bool syncing_ = false;
    folderlisting::TListTexts listTexts_{*this};
    folderlisting::TFolderNames names_; // of the folder shown
    std::shared_ptr<platform::TFileJob> drivesJob_;
    std::shared_ptr<platform::TFileJob> listJob_;
    std::shared_ptr<platform::TFileJob> previewJob_;

    std::unique_ptr<StitchList> previewStitches_ = std::make_unique<StitchList>();
    std::unique_ptr<DesignInfoHeader> previewHeader_;
    int previewDataFormat_ = 0;
    FileOpenRules::PreviewStatistics stats_;
    int zoom_ = 1;
    FileOpenRules::PreviewPoint start_;
    bool previewValid_ = false;
};
