#include "remote/RemoteDialogSession.h"

#include "machine/CommandFrame.h"
#include "platform/LifeWatch.h"
#include "platform/OwnedModal.h"
#include "remote/RemoteDialogHost.h"

TRemoteDialogSession::TRemoteDialogSession(QWidget& console, TRemoteDialogHost& host)
    : console_(console), host_(host) {}

TRemoteDialogSession::~TRemoteDialogSession() = default;

TRemoteDialogSession::Outcome TRemoteDialogSession::RunDialog(
    RemoteDialogKind kind, const RemoteCommand* request, const std::function<std::unique_ptr<QDialog>()>& create,
    const ReplyHandler& onReply, Check check) {
    const platform::LifeWatch life(&console_);
    if (check == Check::Run && !host_.CommandPreamble(console_))
        return life.Gone() ? Outcome::ConsoleGone : Outcome::Refused;
    if (life.Gone())
        return Outcome::ConsoleGone;
    THourglass hourglass;
    std::unique_ptr<QDialog> made = create();
    if (!made)
        return Outcome::Refused;
    if (!made->parent())
        made->setParent(&console_, made->windowFlags() | Qt::Dialog);
    // From here the console owns the dialog: a console that goes frees it.
    QDialog* dialog = made.release();
    shown_ = dialog;
    kind_ = kind;
    onReply_ = onReply;
    if (request) {
        // A send that fails shows as a missing reply.
        const auto frame =
            CommandFrame::Request(CommandFrame::kClassRead, (*request)[0], (*request)[1], (*request)[2]);
        host_.Machine().SendCommand(static_cast<unsigned>(frame.size()), frame.data());
        if (life.Gone())
            return Outcome::ConsoleGone; // the dialog went with it
    }
    hourglass.Restore();
    const platform::ModalOutcome outcome = platform::RunOwnedModal(&console_, std::unique_ptr<QDialog>(dialog));
    if (outcome.ownerGone || life.Gone())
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
