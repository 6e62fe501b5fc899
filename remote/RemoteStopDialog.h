#pragma once
// What the remote needle and frame-out dialogs share beyond the common
// remote dialog: a Set that disables Set and Close while the machine is
// polled and for a wait after the frame has gone, and the send of a set frame
// under the hourglass.
#include "design/DblList.h"
#include "design/InfoHeader.h"
#include "remote/RemoteDialog.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class QPushButton;

// Entry index (from 0) of a stop list, null past its end; the list's cursor stays.
NeedleEntry* StopAt(const TDblList<NeedleEntry>& list, int index);
// The entries of a stop list in order.
std::vector<NeedleEntry> StopsOf(const TDblList<NeedleEntry>& list);

class TRemoteStopDialog : public TRemoteDialog {
    Q_OBJECT
public:
    TRemoteStopDialog(TRemoteDialogHost& host, QWidget* owner, RemoteDialogKind kind);

    // Set and Close; Close is also the button of the missing-reply rule.
    void SetButtons(QPushButton* setButton, QPushButton* closeButton);

    // The first steps of Set: both buttons disabled, the machine polled (a
    // failure is reported and closes the dialog: false), then the wait armed
    // after which Set and Close are enabled again.
    bool BeginSet(int waitMs);
    // Sends a set frame under the hourglass; the result is not examined.
    void SendSetFrame(const std::uint8_t* bytes, std::size_t count);
    // Close: the timers stop and the dialog closes.
    void reject() override;

private:
    void ConnectSendWait();

    QPushButton* setButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
};
