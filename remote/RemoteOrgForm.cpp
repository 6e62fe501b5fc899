/*
 * Builds the Auto origin dialog in code: two radio buttons registered in a button group under
 * kItemOn and kItemOff, plus Set and Close. The first show only arms the reply timer. The
 * machine's reply checks one radio and enables the group and both buttons. Set disables itself,
 * runs the shared checks, starts the send wait on its own button and sends the choice as an origin
 * set frame.
 */
#include "remote/RemoteOrgForm.h"

#include "machine/RemoteSettingFrames.h"
#include "remote/RemoteFormColour.h"
#include "remote/RemoteSettingSet.h"
#include "widgets/ParamControls.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmRemoteOrg::TfrmRemoteOrg(TRemoteDialogHost& host, QWidget* owner)
    : TRemoteDialog(host, owner, RemoteDialogKind::Origin) {
    setObjectName("frmRemoteOrg");
    setWindowTitle("Auto origin");
    SetRemoteFormColour(this);

    rgpRemoteOrg = new QGroupBox("Auto origin", this);
    rgpRemoteOrg->setObjectName("rgpRemoteOrg");
    rbOn = new QRadioButton("  ON", rgpRemoteOrg);
    rbOff = new QRadioButton("  OFF", rgpRemoteOrg);
    items_ = new QButtonGroup(this);
    items_->addButton(rbOn, kItemOn);
    items_->addButton(rbOff, kItemOff);
    auto* columns = new QHBoxLayout(rgpRemoteOrg);
    columns->addWidget(rbOn);
    columns->addWidget(rbOff);
    // The group and both buttons start disabled, so no choice can be made or sent before the reply
    // arrives.
    rgpRemoteOrg->setEnabled(false);

    btnRemoteOrgReturn = MakeButton(this, "btnRemoteOrgReturn", "Set");
    btnRemoteOrgCancel = MakeButton(this, "btnRemoteOrgCancel", "Close");
    btnRemoteOrgReturn->setEnabled(false);
    btnRemoteOrgCancel->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnRemoteOrgReturn);
    buttons->addWidget(btnRemoteOrgCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rgpRemoteOrg);
    layout->addLayout(buttons);
    SetCloseButton(btnRemoteOrgCancel);

    connect(btnRemoteOrgReturn, &QPushButton::clicked, this,
            [this] { btnRemoteOrgReturnClick(btnRemoteOrgReturn); });
    connect(btnRemoteOrgCancel, &QPushButton::clicked, this,
            [this] { btnRemoteOrgCancelClick(btnRemoteOrgCancel); });
}

int TfrmRemoteOrg::ItemIndex() const {
    // checkedId returns the id given with addButton, which is kItemOn or kItemOff, or -1 while
    // neither radio is checked.
    return items_->checkedId();
}

void TfrmRemoteOrg::showEvent(QShowEvent* event) {
    TRemoteDialog::showEvent(event);
    // Repeated shows must not rearm the timer; shown_ limits it to the first show.
    if (shown_)
        return;
    shown_ = true;
    ArmReplyTimer(kReplyWaitMs);
}

void TfrmRemoteOrg::OnOriginReply(const TReplyFrame& frame) {
    THourglass hourglass;
    (remoteframes::ParseOriginReply(frame) ? rbOn : rbOff)->setChecked(true);
    // The reply is marked before the controls are enabled.
    MarkReplyReceived();
    rgpRemoteOrg->setEnabled(true);
    btnRemoteOrgReturn->setEnabled(true);
    btnRemoteOrgCancel->setEnabled(true);
}

void TfrmRemoteOrg::btnRemoteOrgReturnClick(QObject*) {
    // Held disabled through the poll; the send wait gives it back.
    btnRemoteOrgReturn->setEnabled(false);
    // false is passed because this dialog has no value edits whose emptiness could be reported.
    if (!MaySendSetting(*this, false))
        return;
    StartSendWait(btnRemoteOrgReturn, kSendWaitMs);
    // The choice is turned into a bool: 0 sends on, while 1 and also -1 (nothing checked) send
    // off.
    SendSetting(*this, remoteframes::OriginSetFrame(ItemIndex() == kItemOn));
}

void TfrmRemoteOrg::btnRemoteOrgCancelClick(QObject*) {
    reject();
}
