/*
 * Keeps one program clock that runs at real time divided by a scale, shared by all threads under a
 * mutex. The scale comes from QIMRA_TIME_SCALE at first use and may be changed later. A change
 * re-anchors the clock so program time stays continuous. Waits and timer intervals turn program
 * milliseconds into real ones through the scale.
 */
#include "platform/Clock.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {
namespace {
using SteadyClock = std::chrono::steady_clock;

// realAnchor and programAnchorMs pair a real instant with the program time it stood for; program
// time grows from there at real time over scale.
struct ClockState {
    std::mutex mutex;
    SteadyClock::time_point realAnchor = SteadyClock::now();
    double programAnchorMs = 0.0;
    double scale = 1.0;

    ClockState() {
        // A missing, unparsable or non-positive value leaves the scale at 1.
        if (const char* env = std::getenv("QIMRA_TIME_SCALE")) {
            double value = std::atof(env);
            if (value > 0.0)
                scale = value;
        }
    }
    // Caller holds mutex. Example: scale 0.1, anchor 100 ms, 20 real ms later gives 100 + 200 =
    // 300 program ms.
    double NowLocked() const {
        double realMs = std::chrono::duration<double, std::milli>(SteadyClock::now() - realAnchor).count();
        return programAnchorMs + realMs / scale;
    }
};
ClockState& State() {
    static ClockState state;
    return state;
}
} // namespace

double TimeScale() {
    std::lock_guard lock(State().mutex);
    return State().scale;
}

void SetTimeScale(double scale) {
    // Written as a negation so NaN is refused too.
    if (!(scale > 0.0))
        return;
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    // Anchoring first keeps time already passed at the old scale, so NowMs never jumps at the
    // change.
    s.programAnchorMs = s.NowLocked();
    s.realAnchor = SteadyClock::now();
    s.scale = scale;
}

std::int64_t NowMs() {
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    return static_cast<std::int64_t>(s.NowLocked());
}

int ScaledInterval(int programMs) {
    // Example at scale 0.1: 2000 program ms gives 200 real ms; 3 gives 0.3, rounded to 0 and
    // raised to 1.
    double real = std::round(programMs * TimeScale());
    return real < 1.0 ? 1 : static_cast<int>(real);
}

void WaitProcessingEvents(int programMs) {
    const std::int64_t end = NowMs() + programMs;
    while (NowMs() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ProcessWaitingEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SleepMs(int programMs) {
    if (programMs <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(programMs * TimeScale()));
}

} // namespace platform
