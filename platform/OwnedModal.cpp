/*
 * Runs a dialog or message box modally for an owner that may be destroyed during the run. The
 * window is released from its unique_ptr onto the heap, and LifeWatch guards on owner and window
 * tell afterwards which of them is gone. Each function frees the window itself only while it still
 * exists, and gives Rejected or a closed-box answer whenever either went.
 */
#include "platform/OwnedModal.h"

#include "platform/Dialogs.h"
#include "platform/LifeWatch.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace platform {

ModalOutcome RunOwnedModal(QWidget* owner, std::unique_ptr<QDialog> dialog,
                           const std::function<void(QDialog&, int result)>& closed) {
    ModalOutcome outcome;
    if (!dialog)
        return outcome;
    const LifeWatch ownerLife(owner);
    if (owner && !dialog->parent())
        dialog->setParent(owner, dialog->windowFlags() | Qt::Dialog);
    // From here on the dialog is freed by whichever goes first: its parent or this run.
    QDialog* shown = dialog.release();
    const LifeWatch shownLife(shown);
    if (owner && shown->parent() != owner)
        QObject::connect(owner, &QObject::destroyed, shown, [shown] { shown->reject(); });
    outcome.result = ExecModal(*shown);
    // Without an owner, the window's own disappearance counts as the owner going.
    outcome.ownerGone = owner ? ownerLife.Gone() : shownLife.Gone();
    if (outcome.ownerGone || shownLife.Gone()) {
        outcome.result = QDialog::Rejected;
        if (!shownLife.Gone())
            delete shown; // a window whose parent was not the owner
        return outcome;
    }
    if (closed)
        closed(*shown, outcome.result);
    delete shown;
    return outcome;
}

namespace {
// The answer of a box closed without a button: Ok for an Ok-only box, No for Yes/No, Cancel
// otherwise, so YesNoCancel gives IdCancel.
int AnswerOfClosedBox(BoxButtons buttons) {
    switch (buttons) {
    case BoxButtons::Ok:
        return IdOk;
    case BoxButtons::YesNo:
        return IdNo;
    default:
        return IdCancel;
    }
}
} // namespace

int RunOwnedMessageBox(const MessageBoxRequest& request, QWidget* owner, bool* ownerGone) {
    if (!owner)
        owner = QApplication::activeWindow();
    auto box = std::make_unique<QMessageBox>(owner);
    box->setWindowTitle(QString::fromStdString(request.caption));
    box->setText(QString::fromStdString(request.text));
    switch (request.icon) {
    case BoxIcon::Information:
        box->setIcon(QMessageBox::Information);
        break;
    case BoxIcon::Stop:
        box->setIcon(QMessageBox::Critical);
        break;
    case BoxIcon::Exclamation:
        box->setIcon(QMessageBox::Warning);
        break;
    case BoxIcon::Question:
        box->setIcon(QMessageBox::Question);
        break;
    case BoxIcon::None:
        break;
    }
    QMessageBox::StandardButtons standard;
    switch (request.buttons) {
    case BoxButtons::Ok:
        standard = QMessageBox::Ok;
        break;
    case BoxButtons::OkCancel:
        standard = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case BoxButtons::YesNo:
        standard = QMessageBox::Yes | QMessageBox::No;
        break;
    case BoxButtons::YesNoCancel:
        standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    }
    box->setStandardButtons(standard);
    // The box is shown by exec() itself: the modal hook is for the programs' own windows.
    const LifeWatch ownerLife(owner);
    QMessageBox* shown = box.release();
    const LifeWatch shownLife(shown);
    // A text that changes while the box is open is shown at once.
    if (request.liveText)
        request.liveText->ShowWith([box = QPointer<QMessageBox>(shown)](const std::string& text) {
            if (box)
                box->setText(QString::fromStdString(text));
        });
    const int button = shown->exec();
    if (request.liveText)
        request.liveText->ShowWith(nullptr);
    const bool boxGone = shownLife.Gone();
    const bool gone = owner ? ownerLife.Gone() : boxGone;
    if (ownerGone)
        *ownerGone = gone;
    if (!boxGone)
        delete shown;
    // A gone owner or box overrides whatever button exec returned.
    if (gone || boxGone)
        return AnswerOfClosedBox(request.buttons);
    switch (button) {
    case QMessageBox::Ok:
        return IdOk;
    case QMessageBox::Yes:
        return IdYes;
    case QMessageBox::No:
        return IdNo;
    case QMessageBox::Cancel:
        return IdCancel;
    // Any other exec result falls back to the closed-box answer.
    default:
        return AnswerOfClosedBox(request.buttons);
    }
}

} // namespace platform
