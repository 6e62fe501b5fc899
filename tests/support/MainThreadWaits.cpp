#include "tests/support/MainThreadWaits.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

namespace {
constexpr int kTickMs = 5;

// The watcher allocates nothing: a thread that holds the allocator's lock
// while a busy computer leaves it waiting would blind it exactly when the
// main thread waits for that lock too.

// Reads the first bytes of a file of /proc into buffer, 0-terminated; the
// number of bytes read (0 when it cannot be read).
std::size_t ReadProc(const char* path, char* buffer, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t got = ::read(fd, buffer, size - 1);
    ::close(fd);
    const std::size_t length = got > 0 ? static_cast<std::size_t>(got) : 0;
    buffer[length] = '\0';
    return length;
}

struct Sched {
    std::int64_t ranNs = 0;    // on a processor
    std::int64_t waitedNs = 0; // ready, waiting for a processor
};
// The calling thread's processor times, in nanoseconds.
Sched SchedOfThisThread() {
    char text[128];
    ReadProc("/proc/thread-self/schedstat", text, sizeof text);
    Sched sched;
    char* end = nullptr;
    sched.ranNs = std::strtoll(text, &end, 10);
    sched.waitedNs = std::strtoll(end, nullptr, 10);
    return sched;
}

// The state letter of thread tid of this process ('R', 'S', 'D', ...).
char StateOf(int tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
    char line[512];
    const std::size_t length = ReadProc(path, line, sizeof line);
    const char* name = static_cast<const char*>(::memrchr(line, ')', length)); // the name may hold anything
    return name && name + 2 < line + length ? name[2] : '?';
}

// The system call thread tid sleeps in (-1: none or not told).
int SleepingCallOf(int tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", tid);
    char text[128];
    if (ReadProc(path, text, sizeof text) == 0 || text[0] < '0' || text[0] > '9')
        return -1; // "running"
    return std::atoi(text);
}

// Whether a thread of this process other than main and self is runnable.
bool AnotherIsRunnable(int tasks, int main, int self) {
    alignas(8) char entries[4096];
    ::lseek(tasks, 0, SEEK_SET);
    for (;;) {
        const long got = ::syscall(SYS_getdents64, tasks, entries, sizeof entries);
        if (got <= 0)
            return false;
        for (long at = 0; at < got;) {
            struct Entry {
                std::uint64_t inode;
                std::int64_t offset;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            const auto* entry = reinterpret_cast<const Entry*>(entries + at);
            const int tid = std::atoi(entry->name);
            if (tid > 0 && tid != main && tid != self && StateOf(tid) == 'R')
                return true;
            at += entry->length;
        }
    }
}
} // namespace

MainThreadWaits::MainThreadWaits() {
    const int tid = static_cast<int>(::syscall(SYS_gettid));
    watcher_ = std::thread([this, tid] {
        const int self = static_cast<int>(::syscall(SYS_gettid));
        // Never left waiting for a processor itself where that is allowed: it
        // sleeps a millisecond between looks.
        const sched_param priority{1};
        if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority) != 0)
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), -20);
        const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        auto last = std::chrono::steady_clock::now();
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto now = std::chrono::steady_clock::now();
            const std::int64_t spent = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last).count();
            last = now;
            const char state = StateOf(tid);
            if (state == 'R') {
                runnableNs_ += spent;
            } else if (state == 'D') {
                diskNs_ += spent;
            } else if (state == 'S') {
                const int call = SleepingCallOf(tid);
                const bool excused = call == SYS_futex && tasks >= 0 && AnotherIsRunnable(tasks, tid, self);
                if (excused)
                    othersNs_ += spent;
                const int slot = call < 0 || call >= kCalls ? kCalls : call;
                (excused ? excusedNs_ : sleptNs_)[static_cast<std::size_t>(slot)] += spent;
            }
        }
        if (tasks >= 0)
            ::close(tasks);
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
    const Sched sched = SchedOfThisThread();
    lastDelayNs_ = sched.waitedNs;
    lastRanNs_ = sched.ranNs;
    lastDiskNs_ = diskNs_;
    lastOthersNs_ = othersNs_;
    longestMs_ = 0;
    longestAwayMs_ = 0;
    longestRanMs_ = 0;
    longestSleeps_.clear();
    runnableNs_ = 0;
    for (std::size_t slot = 0; slot <= kCalls; ++slot) {
        sleptNs_[slot] = 0;
        excusedNs_[slot] = 0;
    }
}

void MainThreadWaits::Tick() {
    const auto now = std::chrono::steady_clock::now();
    const Sched sched = SchedOfThisThread();
    const std::int64_t delay = sched.waitedNs;
    const double gapMs = std::chrono::duration<double, std::milli>(now - last_).count();
    const std::int64_t disk = diskNs_;
    const std::int64_t others = othersNs_;
    const double awayMs = gapMs - kTickMs - static_cast<double>(delay - lastDelayNs_) / 1e6 -
                          static_cast<double>(disk - lastDiskNs_) / 1e6 -
                          static_cast<double>(others - lastOthersNs_) / 1e6;
    // What it slept in during this gap, for a failure's message.
    std::string sleeps = " " + std::to_string(runnableNs_.exchange(0) / 1000000) + " ms seen runnable;";
    for (std::size_t slot = 0; slot <= kCalls; ++slot) {
        for (auto* table : {&sleptNs_, &excusedNs_}) {
            const std::int64_t ns = (*table)[slot].exchange(0);
            if (ns < 1000000)
                continue;
            sleeps += " " + std::to_string(ns / 1000000) + " ms in " +
                      (slot == kCalls ? std::string("no told system call")
                                      : "system call " + std::to_string(slot)) +
                      (table == &excusedNs_ ? " while another thread was runnable" : "") + ";";
        }
    }
    const double ranMs = static_cast<double>(sched.ranNs - lastRanNs_) / 1e6;
    if (awayMs - ranMs > longestMs_) {
        longestMs_ = awayMs - ranMs;
        longestAwayMs_ = awayMs;
        longestRanMs_ = ranMs;
        longestSleeps_ = sleeps;
    }
    last_ = now;
    lastDelayNs_ = delay;
    lastRanNs_ = sched.ranNs;
    lastDiskNs_ = disk;
    lastOthersNs_ = others;
}

std::string MainThreadWaits::Describe() const {
    char text[160];
    std::snprintf(text, sizeof text,
                  "the main thread waited %.1f ms, away from its event loop for %.1f ms, %.1f ms of it on a "
                  "processor;",
                  longestMs_, longestAwayMs_, longestRanMs_);
    return text + longestSleeps_;
}

} // namespace testsupport
