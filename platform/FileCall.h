#pragma once
// File calls that may not answer. A volume that stops answering (a share
// whose server is gone) holds every file call on it until it answers again,
// possibly for minutes; a slow one (a busy share, a long read of a big
// design) answers in the end. What tells them apart is progress, not length:
// a call moves while it ends, while the work says bytes came (Progress), or
// while the work's thread uses processor time (a read that parses what it
// reads). So such calls run on a thread of their own, and the caller waits
// for each while it moves and at most its patience (kAnswerWait unless it
// says otherwise) once it stops moving, counted from the moment the call was
// made (a thread that a busy computer starts late is no volume that does not
// answer). A call the caller stopped waiting for is left to end by itself;
// while it makes no progress, its volume is silent: no other such call
// touches a file of it, and the caller learns at once that it does not
// answer. Any thread may wait; the wait processes no events.
//
//     auto listed = platform::AnswerInTime<std::vector<Name>>(
//         [folder](platform::TFileCall& call, std::vector<Name>& names) {
//             if (!call.Touch(folder))
//                 return;  // silent: names stays as it is
//             ... list folder into names ...
//             call.Untouch();
//         });
//     if (!listed)  // a call was held: the work goes on alone with its own answer
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace platform {

// What became of a work's change when the work was given up: not made (it
// never will be), made (finished as soon as its folder answers), or not
// known yet (the call that makes it was in flight).
enum class TGivenUp { NotMade, Made, NotKnownYet };

// How long a caller waits for a file call that makes no progress: what a
// listing, a probe or a preview waits before it says "not ready".
inline constexpr std::chrono::milliseconds kAnswerWait{500};
// How long an operator's save waits for a call on its target that makes no
// progress before the target is taken for one that does not answer: a share
// whose every call takes a second is saved to.
inline constexpr std::chrono::milliseconds kSaveAnswerWait{3000};

// True while a call on the volume of path that its caller stopped waiting
// for makes no progress.
bool IsSilent(const std::filesystem::path& path);

// The work of one caller on its thread and the caller waiting for it. The
// work announces each file call with Touch and its end with Untouch.
class TFileCall {
public:
    explicit TFileCall(std::filesystem::path answer) : held_(std::move(answer)) {}

    // Starts work(call) on a thread of its own; nothing ever waits for it to end.
    template <class Work>
    static std::shared_ptr<TFileCall> Start(std::filesystem::path answer, Work work) {
        auto call = std::make_shared<TFileCall>(std::move(answer));
        std::thread([call, work = std::move(work)]() mutable {
            call->Begin();
            work(*call);
            call->End();
        }).detach();
        return call;
    }

    // Work: a file call on path comes; false when it must not be made (its
    // volume is silent, or nobody waits for the work any more). answer is what
    // the work answers if the call is held.
    bool Touch(const std::filesystem::path& path, const std::filesystem::path& answer = {});
    void Untouch();
    // Work: the call made now moves (bytes came).
    void Progress();

    // Caller: true once the work has ended, false when one of its file calls
    // made no progress for patience and does not lie on a disk of this
    // computer (judged by where its path really lies, its links followed:
    // a way that does not answer leads to no such disk); the volume it really
    // lies on is silent while it makes none.
    bool Await(std::chrono::milliseconds patience = kAnswerWait);
    // Work, right before each try of the call from which its change is made
    // (a placement's record made visible, whoever then finishes it): true,
    // and the try is made; false once nobody waits for the work any more, and
    // then it makes nothing.
    bool Commit();
    // Work, right after each such try: visible, the change is made and the
    // work's to finish whatever comes after; not visible, the work is as
    // before the try (Commit is asked again before the next one), or given
    // up if nobody waits for it any more.
    void Committed(bool visible);
    // Caller: nobody waits for the work any more (the operator gave up, or a
    // call made no progress for the patience). A work that had not committed
    // is refused its further file calls (Touch gives false), so it makes no
    // further change and undoes what it did on its own failure path, and
    // Commit refuses it; one that had goes on to make its change. NotKnownYet
    // while the call that makes its change is in flight: WhenKnown tells how
    // it went. Never waits: the main thread gives works up.
    TGivenUp Abandon();
    // Caller, once, after Abandon gave NotKnownYet: told(made) is called
    // once that call has answered (on the work's thread), or at once when it
    // has already.
    void WhenKnown(std::function<void(bool made)> told);
    // Caller, before Await: the work touches only paths whose links are
    // followed already (the walk along a path that tells where it lies), so
    // they are judged from the mount table alone.
    void PathsAreReal() { pathsReal_ = true; }
    // Caller, after Await gave false: what the work answers as far as it came.
    std::filesystem::path HeldAnswer();
    // Caller, after Await gave false: the path of the file call that made no
    // progress (a share mounted in a folder being listed, or the folder itself).
    std::filesystem::path HeldPath();

private:
    void Begin();
    void End();
    // The processor time the work's thread has used (zero before it started).
    std::chrono::nanoseconds ThreadTime() const;
    // True while the work's thread runs or waits only for a processor (a
    // busy computer), not in a file call.
    bool ThreadRunnable() const;
    void Unsilence();

    std::mutex mutex_;
    std::condition_variable changed_; // a file call made, moved or ended, or the work ended
    int steps_ = 0;                   // file calls made, moved and ended so far
    bool started_ = false;
    bool done_ = false;
    // Open until the work commits or is given up, whichever comes first;
    // Committing while the call that would commit it is in flight (Given up
    // meanwhile: CommittingAbandoned). Set without the lock: the main thread
    // that gives up on a work never waits for the work's thread, which a busy
    // computer may have stopped while it holds the lock.
    enum class TState { Open, Committing, CommittingAbandoned, Committed, Abandoned };
    std::atomic<TState> state_{TState::Open};
    // What WhenKnown was given; told_ is written before toldGiven_ and read
    // only after it, by whichever thread tells first.
    void TellKnown();
    std::function<void(bool)> told_;
    std::atomic<bool> toldGiven_{false};
    std::atomic<bool> toldDone_{false};
    bool pathsReal_ = false;
    clockid_t threadClock_{};
    int threadId_ = 0;
    std::filesystem::path touching_; // the file call made now, and since when it last moved
    std::chrono::steady_clock::time_point movedAt_;
    std::chrono::nanoseconds threadTimeSeen_{0};
    std::filesystem::path silent_;
    std::filesystem::path heldPath_;
    std::filesystem::path held_;
};

// Runs work(call, answer) on a thread of its own and waits for it as above:
// the answer once the work has ended, nothing when one of its file calls made
// no progress for patience (the work then goes on alone, with an answer of
// its own that nobody reads). The work must keep to what it captured by value.
template <class Answer, class Work>
std::optional<Answer> AnswerInTime(Work work, std::chrono::milliseconds patience = kAnswerWait) {
    auto answer = std::make_shared<Answer>();
    auto call = TFileCall::Start(
        {}, [answer, work = std::move(work)](TFileCall& call) mutable { work(call, *answer); });
    if (!call->Await(patience))
        return std::nullopt;
    return std::move(*answer); // the work has ended: nothing writes it any more
}

} // namespace platform
