#pragma once
// The main window as the windows of the folders above it reach it: the link's
// commands forwarded to the main window, for every host interface built on
// TMachineCommands.
#include "link/MainForm.h"

#include <cstdint>

template <typename Host> class TMainFormHost : public Host {
public:
    explicit TMainFormHost(TMainForm& form) : form_(form) {}
    QWidget* OwnerWidget() override { return &form_; }
    int SendCommand(unsigned count, const std::uint8_t* bytes) override { return form_.SendCommand(count, bytes); }
    ProbeOutcome ProbeMachine() override { return form_.ProbeMachine(); }
    int MachineState() const override { return form_.MachineStateValue(); }
    void ResetReceiveState() override { form_.ResetReceiveState(); }
    TMachineReplyState& ReplyState() override { return form_.ReplyState(); }

protected:
    TMainForm& form_;
};
