#pragma once
// One console's run of its remote dialogs, the same in both programs: the
// host's check before a dialog opens, the dialog created with the console as
// owner, its read request sent, the dialog shown modally (the owned-modal
// helper) and freed, and its replies handed to it while it is shown.
//
// A console and everything it opened may go whenever events are processed:
// its machine window closes when the machine's connection ends. The session
// lives exactly as long as its console; a run that ends with ConsoleGone has
// lost console, session and dialog, and its caller touches nothing of them.
#include "interfaces/RemoteDialogKind.h"
#include "machine/ReplyFrame.h"
#include "remote/RemoteDialog.h"

#include <QDialog>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class TRemoteDialogHost;

class TRemoteDialogSession {
public:
    // How a dialog's run ended: the host's check refused it, it was closed,
    // or the console went meanwhile (the caller then touches nothing of it).
    enum class Outcome { Refused, Closed, ConsoleGone };
    // Whether the host's check runs before the dialog opens.
    enum class Check { Run, Skip };

    TRemoteDialogSession(QWidget& console, TRemoteDialogHost& host);
    ~TRemoteDialogSession();
    TRemoteDialogSession(const TRemoteDialogSession&) = delete;
    TRemoteDialogSession& operator=(const TRemoteDialogSession&) = delete;

    TRemoteDialogHost& Host() const { return host_; }

    // Runs one dialog of `kind`. `create` makes it (a dialog made without a
    // parent becomes the console's child);
    // `onReply` (a member of the dialog, or null) gets the replies routed to
    // `kind` while it is shown; `request` (or none) is the read request sent
    // once the dialog exists.
    template <typename Dialog, typename OnReply = std::nullptr_t>
    Outcome Run(RemoteDialogKind kind, const RemoteCommand* request,
                const std::function<std::unique_ptr<Dialog>()>& create, OnReply onReply = nullptr,
                Check check = Check::Run) {
        ReplyHandler handler;
        if constexpr (!std::is_null_pointer_v<OnReply>)
            handler = [onReply](QDialog& d, const TReplyFrame& f) { std::invoke(onReply, static_cast<Dialog&>(d), f); };
        return RunDialog(
            kind, request, [&create]() -> std::unique_ptr<QDialog> { return create(); }, handler, check);
    }

    // The dialog of `kind` is shown now.
    bool IsOpen(RemoteDialogKind kind) const { return shown_ && kind_ == kind; }
    // Hands `frame` to the shown dialog of `kind`; nothing when none is shown.
    void Deliver(RemoteDialogKind kind, const TReplyFrame& frame);
    // The dialog shown now, null between dialogs.
    QDialog* Shown() const { return shown_; }

private:
    using ReplyHandler = std::function<void(QDialog&, const TReplyFrame&)>;
    Outcome RunDialog(RemoteDialogKind kind, const RemoteCommand* request,
                      const std::function<std::unique_ptr<QDialog>()>& create, const ReplyHandler& onReply,
                      Check check);

    QWidget& console_;
    TRemoteDialogHost& host_;
    QPointer<QDialog> shown_;
    std::optional<RemoteDialogKind> kind_;
    ReplyHandler onReply_;
};
