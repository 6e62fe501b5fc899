#include "widgets/SaveDialog.h"

#include "platform/Dialogs.h"
#include "platform/FileJob.h"

#include <QDir>
#include <QFileDialog>

std::filesystem::path AskTapeSavePath(QWidget* parent, const std::filesystem::path& proposed) {
    QFileDialog dialog(parent, "Save As...");
    dialog.setObjectName("dlgFileSave");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter("QIMRA(*.tap)");
    dialog.setDefaultSuffix("tap");
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (proposed.has_parent_path())
        dialog.setDirectory(QString::fromStdString(proposed.parent_path().lexically_normal().string()));
    dialog.selectFile(QString::fromStdString(proposed.filename().string()));
    if (platform::ExecModal(dialog) != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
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
