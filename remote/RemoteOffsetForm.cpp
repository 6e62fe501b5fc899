/*
 * Runs the OFFSET dialog for a connected machine. On its first show it clears both offsets and
 * arms the reply timer. The machine's reply then fills the edits and enables the buttons. Set
 * checks the edits, the reply and the machine, and then sends a set frame built from offsetX_ and
 * offsetY_.
 */
#include "remote/RemoteOffsetForm.h"

#include "machine/RemoteSettingFrames.h"
#include "remote/RemoteFormColour.h"
#include "remote/RemoteSettingSet.h"

#include <QPushButton>

ToffsetForm::ToffsetForm(TRemoteDialogHost& host, QWidget* owner)
    : TRemoteDialog(host, owner, RemoteDialogKind::Offset), TOffsetControls(this, "Set", "Close") {
    setObjectName("offsetForm");
    setWindowTitle("OFFSET");
    SetRemoteFormColour(this);
    // Reset, Set and Close stay disabled until OnOffsetReply enables them, so nothing can be sent
    // before the machine has answered.
    EnableButtons(false);
    SetCloseButton(btnOffsetCancel);

    connect(btnOffsetOk, &QPushButton::clicked, this, [this] { btnOffsetOkClick(btnOffsetOk); });
    connect(btnOffsetCancel, &QPushButton::clicked, this, [this] { btnOffsetCancelClick(btnOffsetCancel); });
}

void ToffsetForm::EnableButtons(bool enable) {
    for (QPushButton* button : {btnOffsetReset, btnOffsetOk, btnOffsetCancel})
        button->setEnabled(enable);
}

void ToffsetForm::showEvent(QShowEvent* event) {
    TRemoteDialog::showEvent(event);
    // showEvent runs each time the dialog is shown again; shown_ keeps the clearing and the timer
    // to the first show.
    if (shown_)
        return;
    shown_ = true;
    ShowValues(0, 0);
    ArmReplyTimer(kReplyWaitMs);
}

void ToffsetForm::OnOffsetReply(const TReplyFrame& frame) {
    THourglass hourglass;
    const remoteframes::OffsetValues reply = remoteframes::ParseOffsetReply(frame);
    ShowValues(reply.x, reply.y);
    MarkReplyReceived();
    EnableButtons(true);
}

void ToffsetForm::btnOffsetOkClick(QObject*) {
    // ReportEmptyValues is evaluated before MaySendSetting is called, so an empty edit is reported
    // ahead of the reply and machine checks.
    if (!MaySendSetting(*this, ReportEmptyValues()))
        return;
    SendSetting(*this, remoteframes::OffsetSetFrame({offsetX_, offsetY_}));
}

void ToffsetForm::btnOffsetCancelClick(QObject*) {
    reject();
}
