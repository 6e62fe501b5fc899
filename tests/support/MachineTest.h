#pragma once
// Small pieces the tests of windows that talk to the simulated machine share.
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/TestSupport.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

namespace testsupport {

// Runs the program clock at the given scale while it exists: for windows
// whose deadlines for a machine's reply must hold on a loaded test machine.
class TimeScaleScope {
public:
    explicit TimeScaleScope(double scale) : saved_(platform::TimeScale()) { platform::SetTimeScale(scale); }
    ~TimeScaleScope() { platform::SetTimeScale(saved_); }
    TimeScaleScope(const TimeScaleScope&) = delete;
    TimeScaleScope& operator=(const TimeScaleScope&) = delete;

private:
    double saved_;
};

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

// Modal windows run their own event loop while script runs inside it; a
// window the script leaves open is closed then, so no test hangs.
inline void RunModalWindowsWith(std::function<void(QDialog&)> script) {
    platform::SetModalHook([script = std::move(script)](QDialog& dialog) {
        QPointer<QDialog> guard(&dialog);
        QTimer::singleShot(0, &dialog, [script, guard] {
            script(*guard);
            if (guard && guard->isVisible())
                guard->done(QDialog::Rejected);
        });
        return dialog.exec();
    });
}

} // namespace testsupport
