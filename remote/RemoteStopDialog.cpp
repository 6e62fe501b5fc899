/*
 * Helpers for the stop-list dialogs: indexing and copying a stop list, and a dialog base for Set.
 * BeginSet disables both buttons, polls the machine and then starts the send wait. When the send
 * wait's timer runs out, Close is enabled again. SetButtons must be called before BeginSet, which
 * uses both pointers without checking them.
 */
#include "remote/RemoteStopDialog.h"

#include "interfaces/RemoteConsole.h"
#include "platform/LifeWatch.h"

#include <QPushButton>
#include <QTimer>

NeedleEntry* StopAt(const TDblList<NeedleEntry>& list, int index) {
    auto* node = list.Head();
    // The walk takes at most `index` steps; for a negative index it takes none, and the check
    // below then returns null.
    for (int i = 0; node && i < index; ++i)
        node = node->next;
    // Example: index 2 of a two-entry list walks off the end, so node is null and null is
    // returned.
    return index >= 0 && node ? node->data.get() : nullptr;
}

std::vector<NeedleEntry> StopsOf(const TDblList<NeedleEntry>& list) {
    std::vector<NeedleEntry> stops;
    for (auto* node = list.Head(); node; node = node->next)
        stops.push_back(*node->data);
    return stops;
}

TRemoteStopDialog::TRemoteStopDialog(TRemoteDialogHost& host, QWidget* owner, RemoteDialogKind kind)
    : TRemoteDialog(host, owner, kind) {
    ConnectSendWait();
}

void TRemoteStopDialog::ConnectSendWait() {
    connect(&SendWaitTimer(), &QTimer::timeout, this, [this] {
        // This check covers a timeout that comes before SetButtons has stored Close.
        if (closeButton_)
            closeButton_->setEnabled(true);
    });
}

void TRemoteStopDialog::SetButtons(QPushButton* setButton, QPushButton* closeButton) {
    setButton_ = setButton;
    closeButton_ = closeButton;
    SetCloseButton(closeButton);
}

bool TRemoteStopDialog::BeginSet(int waitMs) {
    setButton_->setEnabled(false);
    closeButton_->setEnabled(false);
    // The poll can destroy the dialog; life tells whether it did, so its buttons are only touched
    // if it still exists.
    const platform::LifeWatch life(this);
    if (!RunSetPreamble()) {
        // A dialog that stays open after a refusal can be set again; one
        // whose machine went meanwhile is gone.
        if (!life.Gone() && DialogHost().DialogsStayOpen()) {
            setButton_->setEnabled(true);
            closeButton_->setEnabled(true);
        }
        return false;
    }
    StartSendWait(setButton_, waitMs);
    return true;
}

void TRemoteStopDialog::SendSetFrame(const std::uint8_t* bytes, std::size_t count) {
    THourglass hourglass;
    Host().SendCommand(static_cast<unsigned>(count), bytes);
}

void TRemoteStopDialog::reject() {
    // Both timers are stopped before closing, so neither fires into the closing dialog.
    ReplyTimer().stop();
    SendWaitTimer().stop();
    TRemoteDialog::reject();
}
