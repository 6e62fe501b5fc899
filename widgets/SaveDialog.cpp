#include "widgets/SaveDialog.h"

#include "platform/Dialogs.h"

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
