#pragma once
// What the windows that talk to the machine (production record, data-creation
// settings, lettering, the remote dialogs) need of the program's link: sending
// a frame, the state poll, and clearing the receive state.
#include "interfaces/ReplyTargets.h"

#include <cstdint>

// How a state poll ended.
enum class ProbeOutcome {
    // The poll went out; the machine's state is in MachineState().
    Asked,
    // The poll could not be sent: "Communication has been interrupted!".
    Interrupted,
    // The USB link is not ready.
    UsbNotReady,
    // The machine went during the wait: its window and everything in it (its
    // console, the console's dialogs, the commands' own object) are freed,
    // and the caller touches none of them.
    MachineGone,
};

// The poll's outcome from the result of its send (0 handed over, 3 USB not
// ready, anything else interrupted).
inline ProbeOutcome ProbeOutcomeOfSend(int sendResult) {
    if (sendResult == 0)
        return ProbeOutcome::Asked;
    return sendResult == 3 ? ProbeOutcome::UsbNotReady : ProbeOutcome::Interrupted;
}

class TMachineCommands {
public:
    virtual ~TMachineCommands() = default;
    // 0 handed over, 2 communication interrupted, 3 USB not ready.
    virtual int SendCommand(unsigned count, const std::uint8_t* bytes) = 0;
    // The state poll; it processes events while it waits for the answer.
    virtual ProbeOutcome ProbeMachine() = 0;
    // 0 ready, 68 busy, 255 no answer.
    virtual int MachineState() const = 0;
    virtual void ResetReceiveState() = 0;
    // The reply flags, model query mark and model of the machine these commands reach.
    virtual TMachineReplyState& ReplyState() = 0;
};
