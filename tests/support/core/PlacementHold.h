#pragma once
// A placement or change held at one of its steps until the test lets it go:
// its thread waits in the step hook (design/DesignPlace.h) without using the
// processor, as a thread in a file call that does not answer does. One hold
// at a time; the hook is a plain function, so what it shares is static.
// Header only: for the test programs that link design/.
#include "design/DesignPlace.h"

#include <condition_variable>
#include <mutex>

namespace testsupport {

class TPlacementHold {
public:
    // Holds the nth step of the kind given from now on.
    explicit TPlacementHold(TPlaceStep step, int nth = 1) {
        TShared& shared = Shared();
        {
            const std::lock_guard lock(shared.mutex);
            shared.step = step;
            shared.nth = nth;
            shared.seen = 0;
            shared.held = false;
            shared.released = false;
        }
        SetPlaceStepHook(&Hook);
    }
    // Lets a held placement go, however the test ends.
    ~TPlacementHold() {
        Release();
        SetPlaceStepHook(nullptr);
    }
    TPlacementHold(const TPlacementHold&) = delete;
    TPlacementHold& operator=(const TPlacementHold&) = delete;

    // A placement waits at the step now.
    bool Held() const {
        TShared& shared = Shared();
        const std::lock_guard lock(shared.mutex);
        return shared.held;
    }
    // It goes on (and the step is held no more).
    void Release() {
        TShared& shared = Shared();
        {
            const std::lock_guard lock(shared.mutex);
            shared.released = true;
        }
        shared.changed.notify_all();
    }

private:
    struct TShared {
        std::mutex mutex;
        std::condition_variable changed;
        TPlaceStep step = TPlaceStep::Written;
        int nth = 1;
        int seen = 0;
        bool held = false;
        bool released = false;
    };
    static TShared& Shared() {
        static TShared shared;
        return shared;
    }
    static void Hook(TPlaceStep step) {
        TShared& shared = Shared();
        std::unique_lock lock(shared.mutex);
        if (shared.released || step != shared.step || ++shared.seen != shared.nth)
            return;
        shared.held = true;
        shared.changed.wait(lock, [&shared] { return shared.released; });
        shared.held = false;
    }
};

} // namespace testsupport
