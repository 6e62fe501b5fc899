#pragma once
// The Save dialog, as both programs show it: the folder's files of its type
// (a design's "Save As...", tapes only; the production windows' CSV files)
// and the folders to go into, the name field, the type, Save and Cancel. The folder's names are read off the
// main thread (a share may answer slowly or not at all: the list says so); what the dialog must know of the
// name typed (a folder to go into, a design there already) it asks on a file job while the operator waits (a
// wait cursor, then a box with Cancel). Typing, browsing and saving make no file call on the main thread.
#include "platform/FileJob.h"
#include "widgets/FolderListing.h"

#include <QDialog>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

// What a Save dialog saves: its name and caption, its one type, and the
// extension of its files (listed in any case; added to a name without one).
struct TSaveKind {
    const char* objectName;
    const char* caption;
    const char* type;
    const char* extension;
};
inline constexpr TSaveKind kTapeSave{"dlgFileSave", "Save As...", "QIMRA(*.tap)", ".tap"};
inline constexpr TSaveKind kCsvSave{"CsvSave", "Save (csv)", "CSV(*.csv)", ".csv"};

class TSaveDialog : public QDialog {
    Q_OBJECT
public:
    // Opens on proposed's folder with its name in the name field. patience:
    // how long a file call of the dialog may make no progress before its
    // folder is told not ready.
    TSaveDialog(QWidget* parent, const std::filesystem::path& proposed,
                std::chrono::milliseconds patience = platform::kNotReadyWait,
                const TSaveKind& kind = kTapeSave);
    ~TSaveDialog() override;

    // After Save: the file chosen (the type's extension added to a name
    // without one), its path made plain.
    std::filesystem::path ChosenPath() const { return chosen_; }
    // The folder shown (its names may still be read).
    std::filesystem::path CurrentFolder() const { return folder_; }
    // True while the folder shown is read.
    bool IsReading() const { return listJob_ != nullptr; }
    // Goes to folder; its names come once read.
    void ShowFolder(const std::filesystem::path& folder);
    // Ended (answered, or closed from outside as the program ends): a look
    // still waited for takes nothing.
    void done(int result) override;

    // Handlers, named after their controls.
    void btnSaveOkClick();
    void btnSaveUpClick();
    void cbSaveInChange();
    void lstSaveFilesChange();
    void lstSaveFilesDblClick(QListWidgetItem* item);
    void edSaveFileNameChange();

    QComboBox* cbSaveIn = nullptr;
    QToolButton* btnSaveUp = nullptr;
    QListWidget* lstSaveFiles = nullptr;
    QLineEdit* edSaveFileName = nullptr;
    QComboBox* cbSaveFileType = nullptr;
    QPushButton* btnSaveOk = nullptr;
    QPushButton* btnSaveCancel = nullptr;

private:
    void TakeFolder(const std::filesystem::path& target,
                    const std::optional<folderlisting::TFolderRead>& read);
    void FillSaveIn();
    void FillList(const folderlisting::TFolderNames& names);
    // The design of the name in the name field chosen in the list, or none.
    void FollowName();
    // The name in the name field, a folder item to go into, or a design's name.
    void TakeName(const QString& text);
    void SetName(const QString& name);

    std::chrono::milliseconds patience_;
    std::string extension_;
    folderlisting::TListTexts listTexts_{*this};
    formtexts::TFormText* replaceQuestion_ = nullptr;
    std::filesystem::path folder_;
    QString designName_; // the name the field goes back to after a folder typed there
    std::filesystem::path chosen_;
    bool syncing_ = false;
    bool ended_ = false;
    std::shared_ptr<platform::TFileJob> listJob_;
};

// Opens the Save dialog on proposed; the chosen file, or an empty path when
// the operator cancels (the dialog asked before an existing file is
// replaced).
std::filesystem::path AskTapeSavePath(QWidget* parent, const std::filesystem::path& proposed,
                                      std::chrono::milliseconds patience = platform::kNotReadyWait);
