#include "remote/RemoteDialogSession.h"

#include "machine/CommandFrame.h"
#include "platform/OwnedModal.h"
#include "remote/RemoteDialogHost.h"

TRemoteDialogSession::TRemoteDialogSession(QWidget& console, TRemoteDialogHost& host)
    : console_(console), host_(host) {}

TRemoteDialogSession::~TRemoteDialogSession() = default;

TRemoteDialogSession::Outcome TRemoteDialogSession::RunDialog(
    RemoteDialogKind kind, const RemoteCommand* request, const std::function<std::unique_ptr<QDialog>()>& create,
    const ReplyHandler& onReply, Check check) {
    const TSessionLife life = Life();
    if (check == Check::Run && !host_.CommandPreamble(console_))
        return life ? Outcome::Refused : Outcome::ConsoleGone;
    if (!life)
        return Outcome::ConsoleGone;
    THourglass hourglass;
    std::unique_ptr<QDialog> dialog = create();
    if (!dialog)
        return Outcome::Refused;
    shown_ = dialog.get();
    kind_ = kind;
    onReply_ = onReply;
    if (request) {
        // A send that fails shows as a missing reply.
        const auto frame =
            CommandFrame::Request(CommandFrame::kClassRead, (*request)[0], (*request)[1], (*request)[2]);
        host_.Machine().SendCommand(static_cast<unsigned>(frame.size()), frame.data());
        if (!life)
            return Outcome::ConsoleGone;
    }
    hourglass.Restore();
    const platform::ModalOutcome outcome = platform::RunOwnedModal(&console_, std::move(dialog));
    if (outcome.ownerGone || !life)
        return Outcome::ConsoleGone;
    shown_ = nullptr;
    kind_.reset();
    onReply_ = nullptr;
    return Outcome::Closed;
}

void TRemoteDialogSession::Deliver(RemoteDialogKind kind, const TReplyFrame& frame) {
    if (!IsOpen(kind) || !onReply_)
        return;
    // The handler may show a box; it is kept while it runs whatever happens to the session.
    const ReplyHandler handler = onReply_;
    handler(*shown_, frame);
}
