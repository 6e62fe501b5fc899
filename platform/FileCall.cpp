#include "platform/FileCall.h"

#include "platform/Storage.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <pthread.h>
#include <vector>

namespace platform {
namespace fs = std::filesystem;
namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// The processor time a thread uses once it moves: a thread held in the
// kernel uses none, so any time at all means it ran (a call it made ended,
// or it works on what came). A share that answers every call slowly makes
// its caller run a little after each answer, however long it took.
constexpr nanoseconds kMoved{1};
// How often a waiting caller looks at the work's processor time.
constexpr std::chrono::milliseconds kLook{50};

nanoseconds TimeOf(clockid_t clock) {
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0)
        return nanoseconds(0);
    return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}

// A call its caller stopped waiting for, with its thread's clock. An entry
// goes before its thread ends, so the clock read here is a living thread's.
struct TSilentCall {
    fs::path volume;
    const TFileCall* call = nullptr;
    clockid_t clock{};
    nanoseconds used{0}; // when its caller stopped waiting
};

struct TSilence {
    std::mutex mutex; // taken after a call's own, never before
    std::vector<TSilentCall> calls;
};

TSilence& Silence() {
    // Never freed: a held call may end while the program ends.
    static auto* silence = new TSilence;
    return *silence;
}

} // namespace

bool IsSilent(const fs::path& path) {
    TSilence& silence = Silence();
    const std::lock_guard lock(silence.mutex);
    bool silent = false;
    // A call that has moved since its caller left it is no longer silent.
    std::erase_if(silence.calls, [&](const TSilentCall& held) {
        if (!IsUnder(path, held.volume))
            return false;
        if (TimeOf(held.clock) - held.used >= kMoved)
            return true;
        silent = true;
        return false;
    });
    return silent;
}

void TFileCall::Begin() {
    const std::lock_guard lock(mutex_);
    started_ = ::pthread_getcpuclockid(::pthread_self(), &threadClock_) == 0;
    threadId_ = static_cast<int>(::syscall(SYS_gettid));
}

bool TFileCall::ThreadRunnable() const {
    if (!started_ || threadId_ == 0)
        return false;
    // The state follows the thread's name, which ends with the last ')'.
    std::ifstream stat("/proc/self/task/" + std::to_string(threadId_) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'R';
}

void TFileCall::End() {
    const std::lock_guard lock(mutex_);
    touching_.clear();
    Unsilence();
    done_ = true;
    changed_.notify_all();
}

nanoseconds TFileCall::ThreadTime() const {
    return started_ ? TimeOf(threadClock_) : nanoseconds(0);
}

void TFileCall::Unsilence() {
    if (silent_.empty())
        return;
    TSilence& silence = Silence();
    const std::lock_guard silenceLock(silence.mutex);
    std::erase_if(silence.calls, [this](const TSilentCall& held) { return held.call == this; });
    silent_.clear();
}

bool TFileCall::Touch(const fs::path& path, const fs::path& answer) {
    const std::lock_guard lock(mutex_);
    if (state_.load() == TState::Abandoned || IsSilent(path))
        return false;
    touching_ = path;
    movedAt_ = steady_clock::now();
    threadTimeSeen_ = ThreadTime();
    if (!answer.empty())
        held_ = answer;
    ++steps_;
    changed_.notify_all();
    return true;
}

void TFileCall::Untouch() {
    const std::lock_guard lock(mutex_);
    touching_.clear();
    ++steps_;
    changed_.notify_all();
    Unsilence();
}

void TFileCall::Progress() {
    const std::lock_guard lock(mutex_);
    movedAt_ = steady_clock::now();
    ++steps_;
    changed_.notify_all();
    Unsilence();
}

bool TFileCall::Await(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    while (!done_) {
        const int step = steps_;
        const auto changed = [this, step] { return done_ || steps_ != step; };
        if (touching_.empty()) {
            changed_.wait(lock, changed);
            continue;
        }
        const auto now = steady_clock::now();
        if (const nanoseconds used = ThreadTime(); used - threadTimeSeen_ >= kMoved) {
            threadTimeSeen_ = used;
            movedAt_ = now;
        } else if (now >= movedAt_ + patience && ThreadRunnable()) {
            // A thread a busy computer leaves waiting for a processor is in
            // no file call that does not answer.
            movedAt_ = now;
        }
        const auto until = movedAt_ + patience;
        if (now < until) {
            changed_.wait_until(lock, std::min(until, now + kLook), changed);
            continue;
        }
        // Where the call really lies is asked with the work free to go on: a
        // disk of this computer busy with others' writes is in no call that
        // does not answer; a share, or a way to one that does not answer, is.
        // The call made no progress for patience already: what it does while
        // it is judged gives it no more time.
        const fs::path touching = touching_;
        const bool real = pathsReal_;
        lock.unlock();
        const RealPlace place = real ? PlaceFromMountTable(touching) : RealPlaceOf(touching);
        lock.lock();
        if (done_)
            continue;
        if (place.localDisk) {
            movedAt_ = steady_clock::now();
            continue;
        }
        Abandon();
        heldPath_ = touching;
        silent_ = place.volume;
        TSilence& silence = Silence();
        const std::lock_guard silenceLock(silence.mutex);
        silence.calls.push_back({silent_, this, threadClock_, ThreadTime()});
        return false;
    }
    return true;
}

bool TFileCall::Commit() {
    TState state = state_.load();
    // Committed only once the call's try made it (Committed(true)); given up
    // meanwhile, the outcome is not known until it answers.
    while (state == TState::Open && !state_.compare_exchange_weak(state, TState::Committing)) {
    }
    return state != TState::Abandoned && state != TState::CommittingAbandoned;
}

void TFileCall::Committed(bool visible) {
    TState state = state_.load();
    for (;;) {
        TState next;
        if (state == TState::Committing)
            next = visible ? TState::Committed : TState::Open;
        else if (state == TState::CommittingAbandoned)
            next = visible ? TState::Committed : TState::Abandoned;
        else
            return; // no such call was in flight
        if (state_.compare_exchange_weak(state, next))
            break;
    }
    if (state == TState::CommittingAbandoned)
        TellKnown();
}

TGivenUp TFileCall::Abandon() {
    // Read by the work's next Touch, Commit and Committed; nobody waits for it.
    TState state = state_.load();
    for (;;) {
        switch (state) {
        case TState::Open:
            if (state_.compare_exchange_weak(state, TState::Abandoned))
                return TGivenUp::NotMade;
            break;
        case TState::Committing:
            if (state_.compare_exchange_weak(state, TState::CommittingAbandoned))
                return TGivenUp::NotKnownYet;
            break;
        case TState::CommittingAbandoned:
            return TGivenUp::NotKnownYet;
        case TState::Committed:
            return TGivenUp::Made;
        case TState::Abandoned:
            return TGivenUp::NotMade;
        }
    }
}

void TFileCall::WhenKnown(std::function<void(bool made)> told) {
    told_ = std::move(told);
    toldGiven_ = true;
    // The call answered before told_ was given: its thread did not tell.
    if (state_.load() != TState::CommittingAbandoned)
        TellKnown();
}

void TFileCall::TellKnown() {
    // The caller's thread and the work's may both come here; one tells.
    if (toldGiven_.load() && !toldDone_.exchange(true))
        told_(state_.load() == TState::Committed);
}

fs::path TFileCall::HeldPath() {
    const std::lock_guard lock(mutex_);
    return heldPath_;
}

fs::path TFileCall::HeldAnswer() {
    const std::lock_guard lock(mutex_);
    return held_;
}

} // namespace platform
