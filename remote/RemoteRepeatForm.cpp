/*
 * Runs the Remote Repeat dialog on the shared repeat controls, taking its three Default buttons
 * from TRepeatControls and adding Set and Close. The first show loads default values and arms the
 * reply timer. The reply fills the piece and space bars and the priority and enables everything.
 * Without a reply, the piece and priority controls are switched off. Set sends values_ as a repeat
 * set frame after rearming the timer.
 */
#include "remote/RemoteRepeatForm.h"

#include "machine/RemoteSettingFrames.h"
#include "remote/RemoteFormColour.h"
#include "remote/RemoteSettingSet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

TRemoteRepeatForm::TRemoteRepeatForm(TRemoteDialogHost& host, QWidget* owner)
    : TRemoteDialog(host, owner, RemoteDialogKind::Repeat),
      TRepeatControls(this, {"btnRemotePieceReset", "btnRemoteSpaceCancel", "btnRemotePrioReset"}) {
    setObjectName("RemoteRepeatForm");
    setWindowTitle("Remote Repeat");
    SetRemoteFormColour(this);
    btnRemotePieceReset = PieceDefaultButton();
    btnRemoteSpaceCancel = SpaceDefaultButton();
    btnRemotePrioReset = PriorityDefaultButton();

    btnRemoteRepeatReturn = MakeButton(this, "btnRemoteRepeatReturn", "Close");
    btnRemoteRepeatSet = MakeButton(this, "btnRemoteRepeatSet", "Set");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnRemoteRepeatSet);
    buttons->addWidget(btnRemoteRepeatReturn);
    FormLayout()->addLayout(buttons);
    EnableButtons(false);
    // After EnableButtons(false), the priority Default is enabled again at once when the host does
    // not make defaults wait for the reply.
    btnRemotePrioReset->setEnabled(!host.DefaultsWaitForReply());
    SetCloseButton(btnRemoteRepeatReturn);

    connect(btnRemoteRepeatSet, &QPushButton::clicked, this,
            [this] { btnRemoteRepeatSetClick(btnRemoteRepeatSet); });
    connect(btnRemoteRepeatReturn, &QPushButton::clicked, this,
            [this] { btnRemoteRepeatReturnClick(btnRemoteRepeatReturn); });
}

void TRemoteRepeatForm::EnableButtons(bool enable) {
    for (QPushButton* button : {btnRemotePieceReset, btnRemoteSpaceCancel, btnRemotePrioReset,
                                btnRemoteRepeatReturn, btnRemoteRepeatSet})
        button->setEnabled(enable);
}

void TRemoteRepeatForm::EnableValueControls(bool enable) {
    // The explicit initializer_list of QWidget pointers lets bars, edits, up-downs and radio
    // buttons share one loop.
    for (QWidget* control : std::initializer_list<QWidget*>{tbPieceX, tbPieceY, edPieceX, edPieceY, udPieceX,
                                                            udPieceY, rbPriorityX, rbPriorityY})
        control->setEnabled(enable);
}

void TRemoteRepeatForm::OnMissingReply() {
    EnableValueControls(false);
}

void TRemoteRepeatForm::showEvent(QShowEvent* event) {
    TRemoteDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    // Default-constructed values fill the controls until the machine answers.
    ShowValues(paramrules::RepeatValues{});
    ArmReplyTimer(kReplyWaitMs);
}

void TRemoteRepeatForm::OnRepeatReply(const TReplyFrame& frame) {
    THourglass hourglass;
    const paramrules::RepeatValues reply = remoteframes::ParseRepeatReply(frame);
    tbPieceX->setValue(reply.piecesX);
    // The bar's own value is tested, not the raw reply, so a clamped value counts; one piece on X
    // disables the X space controls.
    if (tbPieceX->value() == 1)
        EnableSpaceX(false);
    tbPieceY->setValue(reply.piecesY);
    if (tbPieceY->value() == 1)
        EnableSpaceY(false);
    tbSpaceX->setValue(reply.spaceX);
    tbSpaceY->setValue(reply.spaceY);
    // values_ holds the priority that Set sends, as well as the button showing it.
    values_.priority = reply.priority;
    SelectPriority(reply.priority);
    MarkReplyReceived();
    EnableValueControls(true);
    EnableButtons(true);
}

void TRemoteRepeatForm::btnRemoteRepeatSetClick(QObject*) {
    if (!MaySendSetting(*this, ReportEmptyValues()))
        return;
    // The timer is rearmed with the shorter send wait before the frame goes out.
    ArmReplyTimer(kSendWaitMs);
    SendSetting(*this, remoteframes::RepeatSetFrame(values_));
}

void TRemoteRepeatForm::btnRemoteRepeatReturnClick(QObject*) {
    reject();
}
