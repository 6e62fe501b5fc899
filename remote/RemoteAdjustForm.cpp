/*
 * Lets the operator view and set the machine's adjust values. The adjust controls come from
 * TAdjustControls. On the first show, empty values appear and the reply timer is armed.
 * OnAdjustReply fills the sliders, the width and the conversion choice from the machine's reply,
 * then enables the buttons. Set checks the values, arms the send wait and sends the adjust frame
 * built from values_. Close rejects the dialog.
 */
#include "remote/RemoteAdjustForm.h"

#include "machine/RemoteSettingFrames.h"
#include "remote/RemoteFormColour.h"
#include "remote/RemoteSettingSet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {
// The operator may type this many characters; the Y scale is not limited.
constexpr int kXScaleMaxLength = 200;
constexpr int kAngleMaxLength = 359;
constexpr int kWidthMaxLength = 10;
} // namespace

TremoteAdjustForm::TremoteAdjustForm(TRemoteDialogHost& host, QWidget* owner)
    : TRemoteDialog(host, owner, RemoteDialogKind::Adjust), TAdjustControls(this) {
    setObjectName("remoteAdjustForm");
    setWindowTitle("Remote Adjust");
    SetRemoteFormColour(this);
    LimitTyping(edXScale, kXScaleMaxLength);
    // Removing the validator lets the Y scale field take any text.
    edYScale->setValidator(nullptr);
    LimitTyping(edAngle, kAngleMaxLength);
    LimitTyping(edWidth, kWidthMaxLength);

    btnRemoteAdjustRet = MakeButton(this, "btnRemoteAdjustRet", "Close");
    btnRemoteAdjustSet = MakeButton(this, "btnRemoteAdjustSet", "Set");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnRemoteAdjustSet);
    buttons->addWidget(btnRemoteAdjustRet);
    FormLayout()->addLayout(buttons);
    // All six buttons stay disabled until OnAdjustReply enables them, so nothing can be sent
    // before the machine's values are shown.
    EnableButtons(false);
    SetCloseButton(btnRemoteAdjustRet);

    connect(btnRemoteAdjustSet, &QPushButton::clicked, this,
            [this] { btnRemoteAdjustSetClick(btnRemoteAdjustSet); });
    connect(btnRemoteAdjustRet, &QPushButton::clicked, this,
            [this] { btnRemoteAdjustRetClick(btnRemoteAdjustRet); });
}

void TremoteAdjustForm::EnableButtons(bool enable) {
    for (QPushButton* button : {btnScaleReset, btnAngleReset, btnWidthReset, btnConvertReset,
                                btnRemoteAdjustRet, btnRemoteAdjustSet})
        button->setEnabled(enable);
}

void TremoteAdjustForm::showEvent(QShowEvent* event) {
    TRemoteDialog::showEvent(event);
    // showEvent also runs on later shows, so the blank values and the reply timer are applied only
    // the first time.
    if (shown_)
        return;
    shown_ = true;
    ShowValues(paramrules::AdjustValues{});
    ArmReplyTimer(kReplyWaitMs);
}

void TremoteAdjustForm::OnAdjustReply(const TReplyFrame& frame) {
    // The hourglass lasts for the scope of this method.
    THourglass hourglass;
    const paramrules::AdjustValues reply = remoteframes::ParseAdjustReply(frame);
    tbXScale->setValue(reply.scaleX);
    tbYScale->setValue(reply.scaleY);
    tbAngle->setValue(reply.angle);
    SetEditText(edWidth, paramrules::FormatTenths(reply.widthTenths));
    SelectConvert(reply.conversion);
    // values_ is what AdjustSetFrame sends. Here only its conversion is taken from the reply.
    values_.conversion = reply.conversion;
    MarkReplyReceived();
    EnableButtons(true);
}

void TremoteAdjustForm::btnRemoteAdjustSetClick(QObject*) {
    // If MaySendSetting refuses, no timer is armed and nothing is sent.
    if (!MaySendSetting(*this, ReportEmptyValues()))
        return;
    // The send wait is armed before the frame goes out.
    ArmReplyTimer(kSendWaitMs);
    SendSetting(*this, remoteframes::AdjustSetFrame(values_));
}

void TremoteAdjustForm::btnRemoteAdjustRetClick(QObject*) {
    reject();
}
