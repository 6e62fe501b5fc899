#include "widgets/SaveDialog.h"

#include "platform/Dialogs.h"
#include "platform/FileJob.h"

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
                                                           const std::filesystem::path& fallbackFolder) {
    if (!proposed.has_parent_path())
        return proposed;
    const std::filesystem::path folder = proposed.parent_path();
    const platform::TFileWaited<bool> looked = platform::WaitForFileWork<bool>(
        owner, QStringLiteral("Reading the folder..."), [folder](platform::TFileCall& call, bool& answered) {
            if (!call.Touch(folder))
                return;
            std::error_code error;
            (void)std::filesystem::status(folder, error);
            call.Untouch();
            answered = true;
        });
    if (looked.end == platform::FileWaitEnd::Cancelled || looked.end == platform::FileWaitEnd::OwnerGone)
        return std::nullopt;
    if (looked.Answered() && *looked.answer)
        return proposed;
    return fallbackFolder / proposed.filename();
}
