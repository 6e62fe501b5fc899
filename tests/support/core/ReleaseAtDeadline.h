#pragma once
// A held folder released by another thread when a test has not released it
// itself by a deadline: a call that stays held makes the test fail instead
// of hanging it.
#include "tests/support/core/StuckFolder.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {

class TReleaseAtDeadline {
public:
    TReleaseAtDeadline(TStuckFolder& folder, std::chrono::milliseconds after)
        : thread_([this, &folder, after] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, after, [this] { return end_; })) {
                  fired_ = true;
                  folder.Release();
              }
          }) {}
    ~TReleaseAtDeadline() { End(); }
    TReleaseAtDeadline(const TReleaseAtDeadline&) = delete;
    TReleaseAtDeadline& operator=(const TReleaseAtDeadline&) = delete;

    // True once the deadline passed and the folder was released from here.
    bool Fired() {
        const std::lock_guard lock(mutex_);
        return fired_;
    }
    // The test goes on without the guard.
    void End() {
        {
            const std::lock_guard lock(mutex_);
            end_ = true;
        }
        ended_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool end_ = false;
    bool fired_ = false;
    std::thread thread_;
};

} // namespace testsupport
