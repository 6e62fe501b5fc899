#include "tests/support/MainThreadWaits.h"

#include <fstream>
#include <iterator>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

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
// The state letter of thread tid of this process ('R', 'S', 'D', ...).
char StateOf(int tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name = line.rfind(')'); // the name may hold anything
    return name != std::string::npos && name + 2 < line.size() ? line[name + 2] : '?';
}
} // namespace

MainThreadWaits::MainThreadWaits() {
    const int tid = static_cast<int>(::syscall(SYS_gettid));
    watcher_ = std::thread([this, tid] {
        auto last = std::chrono::steady_clock::now();
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = std::chrono::steady_clock::now();
            if (StateOf(tid) == 'D')
                diskNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
            last = now;
        }
    });
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_.setTimerType(Qt::PreciseTimer);
    Reset();
    timer_.start(kTickMs);
}

MainThreadWaits::~MainThreadWaits() {
    stop_ = true;
    watcher_.join();
}

void MainThreadWaits::Reset() {
    last_ = std::chrono::steady_clock::now();
    lastDelayNs_ = RunDelayNs();
    lastDiskNs_ = diskNs_;
    longestMs_ = 0;
}

void MainThreadWaits::Tick() {
    const auto now = std::chrono::steady_clock::now();
    const std::int64_t delay = RunDelayNs();
    const double gapMs = std::chrono::duration<double, std::milli>(now - last_).count();
    const std::int64_t disk = diskNs_;
    const double awayMs =
        gapMs - kTickMs - static_cast<double>(delay - lastDelayNs_) / 1e6 - static_cast<double>(disk - lastDiskNs_) / 1e6;
    if (awayMs > longestMs_)
        longestMs_ = awayMs;
    last_ = now;
    lastDelayNs_ = delay;
    lastDiskNs_ = disk;
}

} // namespace testsupport
