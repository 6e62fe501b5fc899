#pragma once
// How long the main thread stays away from its event loop: a window that
// waits for a share neither repaints nor serves its machines meanwhile.
// While it exists, a 5 ms timer on the main thread notes each gap between its
// ticks; of a gap, the time the thread only waited for a processor (a busy
// computer, read from the thread's schedstat) and the time it waited for a
// disk of this computer (its state 'D', looked at every millisecond by a
// watcher thread; a call on a share that does not answer waits
// interruptibly, state 'S') do not count, so what is measured is the
// thread's own work and its waits for a share, a lock or another thread.
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace testsupport {

// The longest absence a test lets the main thread have during file work.
inline constexpr int kMostMainThreadWaitMs = 100;

class MainThreadWaits : public QObject {
public:
    MainThreadWaits();
    ~MainThreadWaits() override;
    // The longest absence so far, in milliseconds.
    double LongestMs() const { return longestMs_; }
    // Begins anew (after a set-up that is not measured).
    void Reset();
    // Counts the absence up to now, as the next tick would: for a measure
    // taken before the main thread is back in its event loop.
    void Note() { Tick(); }

private:
    void Tick();

    QTimer timer_;
    std::chrono::steady_clock::time_point last_;
    std::int64_t lastDelayNs_ = 0;
    double longestMs_ = 0;
    std::int64_t lastDiskNs_ = 0;
    std::atomic<std::int64_t> diskNs_{0}; // the main thread's time in state 'D'
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

} // namespace testsupport
