#pragma once
// What the windows that talk to the machine (production record, data-creation
// settings, lettering, the remote dialogs) need of the program's link: sending
// a frame, the state poll, and clearing the receive state.
#include "interfaces/ReplyTargets.h"

#include <cstdint>

class TMachineCommands {
public:
    virtual ~TMachineCommands() = default;
    // 0 handed over, 2 communication interrupted, 3 USB not ready.
    virtual int SendCommand(unsigned count, const std::uint8_t* bytes) = 0;
    // The state poll: 0 with the machine's state in MachineState, else 2 or 3.
    virtual int ProbeMachine() = 0;
    // 0 ready, 68 busy, 255 no answer.
    virtual int MachineState() const = 0;
    virtual void ResetReceiveState() = 0;
    // The reply flags, model query mark and model of the machine these commands reach.
    virtual TMachineReplyState& ReplyState() = 0;
};
