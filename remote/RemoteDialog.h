#pragma once
// What every remote setting dialog shares: the command preamble (state poll
// and its one report), the hourglass, and the life of a dialog that reads one
// group of machine settings and writes it back.
//
// How a remote dialog is built on this:
//   class TremoteAdjustForm : public TRemoteDialog, public TRemoteAdjustReplies {
//       TremoteAdjustForm(TRemoteDialogHost& host, QWidget* owner) : TRemoteDialog(host, owner, kind) {
//           ...controls...; SetCloseButton(btnClose);    // disabled until the reply
//       }
//       void showEvent(...) override { ArmReplyTimer(900); ... }   // or in the constructor
//       void OnAdjustReply(const TReplyFrame& f) override { ...fill...; MarkReplyReceived(); ...enable... }
//       void btnSetClick() {
//           if (!HasReply()) { ReportNoData(); return; }           // dialogs that refuse without a reply
//           if (!RunSetPreamble()) return;                          // closed, or gone with its console
//           StartSendWait(btnSet, 500); Host().SendCommand(...);
//       }
//   };
// and a console opens it through its session (RemoteDialogSession.h):
//   session.Run<TremoteAdjustForm>(RemoteDialogKind::Adjust, &request,
//       [&] { return std::make_unique<TremoteAdjustForm>(host, &console); }, &TremoteAdjustForm::OnAdjustReply);
#include "platform/WaitCursor.h"
#include "remote/RemoteDialogHost.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include <array>
#include <cstdint>

class QTimer;
class TRemoteHost;

// Three command bytes of a request; a two-letter request has 0xFF as its third.
using RemoteCommand = std::array<std::uint8_t, 3>;

// Shows the hourglass while it exists; the cursor is restored on every path.
using THourglass = platform::WaitCursor;

// The one report of a failed state poll, in an "INFORMATION" box: an
// interrupted poll "Communication has been interrupted!", USB not ready the
// USB message, an asked machine that is busy or silent "Machine is busy".
// False after a report, and without one when the machine went; true when the
// machine is ready.
bool ReportPollResult(ProbeOutcome outcome, int machineState, QWidget* parent);

// The command preamble: hourglass, state poll, its report. True when the
// machine is ready and the command may go on; the caller keeps its own
// THourglass for the rest of the command.
bool RunCommandPreamble(TRemoteHost& host, QWidget* parent);

// The report of a reply that did not come: the receive state is reset and
// "It could not get data.Please try again." is shown with the caption "ERROR".
void ReportMissingReply(TMachineCommands& machine, QWidget* parent);

// Base of the remote setting dialogs: the one-shot reply timer with the
// missing-reply rule, the dialog's own reply mark, the send wait and the
// preamble of a Set command.
class TRemoteDialog : public QDialog {
    Q_OBJECT
public:
    // Created for the machine `host` reaches, owned by `owner`; clears the
    // reply flag ReplyReceived and the dialog's own reply mark.
    TRemoteDialog(TRemoteDialogHost& host, QWidget* owner, RemoteDialogKind kind);
    ~TRemoteDialog() override;

    // The machine the dialog talks to.
    TMachineCommands& Host() const { return dialogHost_.Machine(); }
    TRemoteDialogHost& DialogHost() const { return dialogHost_; }
    RemoteDialogKind Kind() const { return kind_; }
    // Shows `text` in the dialog's own red message field, made below its
    // controls the first time (for hosts that report a refused Set there).
    void ShowMessage(const QString& text);
    QLineEdit* MessageField() const { return messageField_; }

    // The button that closes the dialog; the missing-reply rule enables it and
    // takes an enabled one as the sign that the dialog is usable.
    void SetCloseButton(QAbstractButton* button) { closeButton_ = button; }

    // Arms the one-shot reply timer (program milliseconds). When it fires and
    // neither the reply flag ReplyReceived is set nor the Close button enabled, it
    // enables Close, reports the missing reply and closes the dialog.
    void ArmReplyTimer(int intervalMs);
    // The parser has filled the dialog: own mark and the reply flag ReplyReceived set.
    void MarkReplyReceived();
    bool HasReply() const { return replyMark_ != 0; }

    // The preamble of a Set command; on failure the report has been shown and
    // the dialog is closed, or it went with its console during the state poll
    // (the caller then touches nothing of itself). The hourglass is kept by
    // the caller if needed.
    bool RunSetPreamble();
    // Disables the Set button and re-enables it after intervalMs (one shot).
    void StartSendWait(QAbstractButton* setButton, int intervalMs);
    bool SendPending() const { return sendPending_; }
    // "Data do not exist." with the caption "ERROR", for a Set without a reply.
    void ReportNoData();

    // The timers, for dialogs with further waits of their own.
    QTimer& ReplyTimer() { return *replyTimer_; }
    QTimer& SendWaitTimer() { return *sendWaitTimer_; }

protected:
    // Runs when the reply timer has decided the reply is missing, after the
    // report and before the dialog closes (the design list adds its steps).
    virtual void OnMissingReply() {}
    // The missing-reply rule for a dialog's own timer: nothing when a reply
    // came or Close is already enabled; otherwise Close enabled, the report,
    // and the dialog closed unless the host keeps it open.
    void MissingReplyRule(QAbstractButton* closeButton);

private:
    void ReplyTimerFired();
    void SendWaitFired();

    TRemoteDialogHost& dialogHost_;
    RemoteDialogKind kind_ = RemoteDialogKind::Other;
    QPointer<QLineEdit> messageField_;
    QTimer* replyTimer_ = nullptr;
    QTimer* sendWaitTimer_ = nullptr;
    QPointer<QAbstractButton> closeButton_;
    QPointer<QAbstractButton> setButton_;
    std::uint8_t replyMark_ = 0;
    bool sendPending_ = false;
};
