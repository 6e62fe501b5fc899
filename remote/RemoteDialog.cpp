/*
 * Implements the command-preamble helpers and the TRemoteDialog base. The constructor clears the
 * machine's shared ReplyReceived flag and the dialog's own mark, then makes two single-shot
 * timers: the reply timer runs the missing-reply rule when it fires, and the send-wait timer
 * re-enables the Set button. A dialog calls ArmReplyTimer when it starts, MarkReplyReceived from
 * its reply handler, and RunSetPreamble followed by StartSendWait before sending a Set. After each
 * host call that may show a box, a LifeWatch on the dialog is checked, because the dialog can be
 * destroyed together with its machine while events run.
 */
#include "remote/RemoteDialog.h"

#include "interfaces/RemoteConsole.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/LifeWatch.h"
#include "widgets/TableBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QTimer>

namespace {
// Both states produce the same "Machine is busy" report in ReportPollResult.
constexpr int kStateBusy = 68;
constexpr int kStateNoAnswer = 255;
} // namespace

// The order matters. A gone machine is checked first, so that no box is shown over a parent that
// has been destroyed. Any outcome other than the three named falls through to the state check. For
// example, a successful probe with state 255 shows the busy box and returns false.
bool ReportPollResult(ProbeOutcome outcome, int machineState, QWidget* parent) {
    if (outcome == ProbeOutcome::MachineGone)
        return false; // the parent went with its machine
    if (outcome == ProbeOutcome::Interrupted) {
        LinkBox.Inform(Linkmessage::_STimeOut, Linkmessage::_STitleInformation, parent);
        return false;
    }
    if (outcome == ProbeOutcome::UsbNotReady) {
        LinkBox.Inform(Linkmessage::_SUSBnotReady, Linkmessage::_STitleInformation, parent);
        return false;
    }
    if (machineState == kStateBusy || machineState == kStateNoAnswer) {
        LinkBox.Inform(Linkmessage::_SMachineBusy, Linkmessage::_STitleInformation, parent);
        return false;
    }
    return true;
}

// The hourglass is restored before any report box appears. The early return on MachineGone means
// MachineState is never read from a host whose machine went during the probe.
bool RunCommandPreamble(TRemoteHost& host, QWidget* parent) {
    THourglass hourglass;
    const ProbeOutcome outcome = host.ProbeMachine();
    hourglass.Restore();
    if (outcome == ProbeOutcome::MachineGone)
        return false;
    return ReportPollResult(outcome, host.MachineState(), parent);
}

// The receive state is reset before the box is shown. The caller decides whether the dialog closes
// afterwards.
void ReportMissingReply(TMachineCommands& machine, QWidget* parent) {
    machine.ResetReceiveState();
    LinkBox.Inform(Linkmessage::_SNotGetDataTryAgain, Linkmessage::_STitleError, parent);
}

TRemoteDialog::TRemoteDialog(TRemoteDialogHost& host, QWidget* owner, RemoteDialogKind kind)
    : QDialog(owner), dialogHost_(host), kind_(kind) {
    // The flag lives in the machine's reply state and is shared by that machine's dialogs.
    // Clearing it here stops a reply received for an earlier dialog from counting for this one.
    Host().ReplyState().Flags.ReplyReceived = 0;
    replyMark_ = 0;
    replyTimer_ = new QTimer(this);
    replyTimer_->setObjectName("tmReply");
    replyTimer_->setSingleShot(true);
    connect(replyTimer_, &QTimer::timeout, this, &TRemoteDialog::ReplyTimerFired);
    sendWaitTimer_ = new QTimer(this);
    sendWaitTimer_->setObjectName("tmSendWait");
    sendWaitTimer_->setSingleShot(true);
    connect(sendWaitTimer_, &QTimer::timeout, this, &TRemoteDialog::SendWaitFired);
}

TRemoteDialog::~TRemoteDialog() = default;

void TRemoteDialog::ArmReplyTimer(int intervalMs) {
    // Before the reply the host decides the wait; afterwards it is the dialog's send wait.
    if (!HasReply())
        intervalMs = dialogHost_.ReplyWaitMs(kind_, intervalMs);
    // Starting the timer again restarts the one-shot wait, so only the last interval counts.
    replyTimer_->start(platform::ScaledInterval(intervalMs));
}

void TRemoteDialog::MarkReplyReceived() {
    // HasReply reads this dialog's own mark, while MissingReplyRule reads the shared flag, so both
    // are set.
    replyMark_ = 1;
    Host().ReplyState().Flags.ReplyReceived = 1;
}

void TRemoteDialog::ReplyTimerFired() {
    replyTimer_->stop();
    MissingReplyRule(closeButton_);
}

void TRemoteDialog::MissingReplyRule(QAbstractButton* closeButton) {
    if (Host().ReplyState().Flags.ReplyReceived != 0 || (closeButton && closeButton->isEnabled()))
        return;
    if (closeButton)
        closeButton->setEnabled(true);
    // The host's report may run a modal box, during which the dialog can be destroyed.
    const platform::LifeWatch life(this);
    dialogHost_.ReportMissingReply(kind_, *this);
    if (life.Gone())
        return; // its machine went while the box was read, taking the dialog along
    // The reply may have come while the operator read the box.
    if (!HasReply())
        OnMissingReply();
    // With DialogsStayOpen true, the dialog stays open with Close enabled after the report.
    if (!dialogHost_.DialogsStayOpen())
        reject();
}

bool TRemoteDialog::RunSetPreamble() {
    const platform::LifeWatch life(this);
    // The host shows its own report on failure, either in a box or through ShowMessage.
    const bool ready = dialogHost_.SetPreamble(*this);
    if (life.Gone())
        return false; // its machine went during the state poll, taking console and dialog along
    if (ready)
        return true;
    if (!dialogHost_.DialogsStayOpen())
        reject();
    return false;
}

void TRemoteDialog::StartSendWait(QAbstractButton* setButton, int intervalMs) {
    // setButton_ is a QPointer, so SendWaitFired skips a button that was destroyed during the
    // wait. Calling this again replaces the button and restarts the timer.
    setButton_ = setButton;
    if (setButton)
        setButton->setEnabled(false);
    sendPending_ = true;
    sendWaitTimer_->start(platform::ScaledInterval(intervalMs));
}

void TRemoteDialog::SendWaitFired() {
    sendWaitTimer_->stop();
    if (setButton_)
        setButton_->setEnabled(true);
    sendPending_ = false;
}

void TRemoteDialog::ReportNoData() {
    dialogHost_.ReportNoData(*this);
}

void TRemoteDialog::ShowMessage(const QString& text) {
    // The field is created lazily, and again if the QPointer has been cleared. It is placed only
    // when the dialog has a layout.
    if (!messageField_) {
        messageField_ = new QLineEdit(this);
        messageField_->setObjectName("edRemoteMessage");
        messageField_->setReadOnly(true);
        messageField_->setFocusPolicy(Qt::NoFocus);
        QPalette palette = messageField_->palette();
        palette.setColor(QPalette::Text, Qt::red);
        messageField_->setPalette(palette);
        if (layout())
            layout()->addWidget(messageField_);
    }
    messageField_->setText(text);
}
