#pragma once
// What the Set buttons of the remote setting dialogs share: the checks before
// a set frame may go to the machine, and the send itself.
#include "interfaces/RemoteConsole.h"
#include "remote/RemoteDialog.h"

#include <array>
#include <cstddef>
#include <cstdint>

// True when the set frame may go: no value edit was found empty (the dialog
// has then shown "No data"), a reply has filled the dialog (otherwise "Data do
// not exist."), and the state poll found the machine ready (otherwise the poll
// has been reported and the dialog closed).
bool MaySendSetting(TRemoteDialog& dialog, bool emptyEditReported);

// Sends the frame over the link in use; the result is not examined.
template <std::size_t N> void SendSetting(TRemoteDialog& dialog, const std::array<std::uint8_t, N>& frame) {
    dialog.Host().SendCommand(static_cast<unsigned>(N), frame.data());
}
