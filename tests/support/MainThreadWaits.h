#pragma once
// How long the main thread waits away from its event loop: a window that
// waits for a share neither repaints nor serves its machines meanwhile.
// While it exists, a 5 ms timer on the main thread notes each gap between its
// ticks. Of a gap, what does not count: the time the thread computed (its own
// work, drawing a large design say, is not a wait, and sanitizers make it
// slow), the time it waited for a processor (a busy computer; both read from
// the thread's schedstat), the time it waited for a disk of this computer
// (its state 'D', looked at every millisecond by a watcher thread; a call on
// a share that does not answer waits interruptibly, state 'S'), and a wait
// for another thread of the program (a lock, Qt's painting helpers) while
// one of them is runnable (a busy computer's as well: a thread held in a
// share is not runnable, so a wait for one still counts). What is left is
// the thread's waits for a share, or for a lock or thread held by one.
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <array>
#include <cstdint>
#include <string>
#include <thread>

namespace testsupport {

// The longest wait a test lets the main thread have during file work.
inline constexpr int kMostMainThreadWaitMs = 100;

class MainThreadWaits : public QObject {
public:
    MainThreadWaits();
    ~MainThreadWaits() override;
    // The longest wait so far, in milliseconds.
    double LongestMs() const { return longestMs_; }
    // What the longest wait was made of, for a failure's message.
    std::string Describe() const;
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
    std::int64_t lastRanNs_ = 0;
    double longestAwayMs_ = 0; // the gap that held the longest wait, less what a busy computer took
    double longestRanMs_ = 0;  // and the processor time the main thread used in it
    std::int64_t lastDiskNs_ = 0;
    std::atomic<std::int64_t> diskNs_{0}; // the main thread's time in state 'D'
    std::atomic<bool> stop_{false};
    std::int64_t lastOthersNs_ = 0;
    std::atomic<std::int64_t> othersNs_{0}; // waiting for its other threads while one of them is runnable
    // This gap's sleeps by system call number (the last: another or none told).
    static constexpr int kCalls = 512;
    std::array<std::atomic<std::int64_t>, kCalls + 1> sleptNs_{};
    std::array<std::atomic<std::int64_t>, kCalls + 1> excusedNs_{}; // in a futex while another thread was runnable
    std::atomic<std::int64_t> runnableNs_{0}; // this gap's time seen running or runnable
    std::string longestSleeps_;
    std::thread watcher_;
};

} // namespace testsupport
