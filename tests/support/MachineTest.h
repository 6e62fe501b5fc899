#pragma once
// Small pieces the tests of windows that talk to the simulated machine share.
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/TestSupport.h"

#include <memory>

namespace testsupport {

// A simulated machine on a pseudo-terminal that the settings name as port
// COM<port>; null when no pseudo-terminal could be had.
inline std::unique_ptr<SimulatedMachine> MachineOnCom(int port) {
    auto pty = std::make_unique<PtyTransport>();
    if (!pty->IsValid())
        return nullptr;
    platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM" + std::to_string(port),
                                        pty->DevicePath());
    return std::make_unique<SimulatedMachine>(std::move(pty));
}

// Processes events until pred holds; false after a generous time-out.
template <typename Pred> bool PumpUntil(Pred pred, int timeoutMs) {
    const std::int64_t end = platform::NowMs() + Generous(timeoutMs);
    while (!pred()) {
        if (platform::NowMs() >= end)
            return false;
        platform::WaitProcessingEvents(5);
    }
    return true;
}

} // namespace testsupport
