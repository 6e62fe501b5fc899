#include "tests/support/MainThreadWaits.h"

#include <fstream>

namespace testsupport {

namespace {
constexpr int kTickMs = 5;

// The time the calling thread has waited for a processor, in nanoseconds.
std::int64_t RunDelayNs() {
    std::ifstream stat("/proc/thread-self/schedstat");
    std::int64_t ran = 0;
    std::int64_t waited = 0;
    stat >> ran >> waited;
    return waited;
}
} // namespace

MainThreadWaits::MainThreadWaits() {
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_.setTimerType(Qt::PreciseTimer);
    Reset();
    timer_.start(kTickMs);
}

void MainThreadWaits::Reset() {
    last_ = std::chrono::steady_clock::now();
    lastDelayNs_ = RunDelayNs();
    longestMs_ = 0;
}

void MainThreadWaits::Tick() {
    const auto now = std::chrono::steady_clock::now();
    const std::int64_t delay = RunDelayNs();
    const double gapMs = std::chrono::duration<double, std::milli>(now - last_).count();
    const double awayMs = gapMs - kTickMs - static_cast<double>(delay - lastDelayNs_) / 1e6;
    if (awayMs > longestMs_)
        longestMs_ = awayMs;
    last_ = now;
    lastDelayNs_ = delay;
}

} // namespace testsupport
