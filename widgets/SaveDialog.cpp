#include "widgets/SaveDialog.h"

#include "platform/Dialogs.h"
#include "platform/FileJob.h"

#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>

namespace {
// The icons and kinds of the dialog's list, told by what the list has
// already read of each file (a folder or not), never by its contents: Qt's
// own provider opens each file listed, on the main thread, to learn its
// type, and loads the whole type database for the first.
class TPlainIcons : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
    QString type(const QFileInfo& info) const override {
        return info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
    }
};
} // namespace

std::filesystem::path AskTapeSavePath(QWidget* parent, const std::filesystem::path& proposed) {
    TPlainIcons icons; // outlives the dialog's list, which asks it on a thread of its own
    QFileDialog dialog(parent, "Save As...");
    dialog.setIconProvider(&icons);
    dialog.setObjectName("dlgFileSave");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter("QIMRA(*.tap)");
    dialog.setDefaultSuffix("tap");
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (proposed.has_parent_path())
        dialog.setDirectory(QString::fromStdString(proposed.parent_path().lexically_normal().string()));
    dialog.selectFile(QString::fromStdString(proposed.filename().string()));
    const bool accepted = platform::ExecModal(dialog) == QDialog::Accepted;
    const QStringList files = accepted ? dialog.selectedFiles() : QStringList();
    // Every file dialog of the program, as it is made, first lists the folder
    // the last one was left on, before it goes where it is told: that is the
    // home folder, not a folder that may have stopped answering by then.
    dialog.setDirectory(QDir::homePath());
    return files.isEmpty() ? std::filesystem::path()
                           : std::filesystem::path(files.first().toStdString()).lexically_normal();
}

std::optional<std::filesystem::path> AnsweringSaveProposal(QWidget* owner, const std::filesystem::path& proposed,
                                                           const std::filesystem::path& fallbackFolder,
                                                           std::chrono::milliseconds patience) {
    if (!proposed.has_parent_path())
        return proposed;
    const std::filesystem::path folder = proposed.parent_path().lexically_normal();
    // Answered: the folder's calls ended (whether it is there or not).
    const auto looked = platform::WaitForFileWork<bool>(
        owner, QStringLiteral("Reading the folder..."),
        [folder](platform::TFileCall& call, bool& answered) {
            if (!call.Touch(folder))
                return; // its volume does not answer now
            std::error_code ec;
            if (std::filesystem::is_directory(folder, ec))
                std::filesystem::directory_iterator(folder, ec);
            call.Untouch();
            answered = true;
        },
        patience);
    if (looked.end == platform::FileWaitEnd::Cancelled || looked.end == platform::FileWaitEnd::OwnerGone)
        return std::nullopt;
    if (looked.Answered() && *looked.answer)
        return proposed;
    return fallbackFolder / proposed.filename();
}

std::filesystem::path AskTapeSavePathInAnsweringFolder(QWidget* parent, const std::filesystem::path& proposed,
                                                       std::chrono::milliseconds patience) {
    const auto where =
        AnsweringSaveProposal(parent, proposed, std::filesystem::path(QDir::homePath().toStdString()), patience);
    return where ? AskTapeSavePath(parent, *where) : std::filesystem::path();
}
