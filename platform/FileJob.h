#pragma once
// File work that the main thread never waits for. A folder on a share may
// answer each call slowly or not at all; a window or the server that waited
// for it would stop repainting and serving its machines. So a listing, a
// preview, a design's read or a save runs as a job: its work runs on a
// thread of its own through TFileCall (FileCall.h), and its answer comes
// back to the main thread as an event, once the work has ended, or as "not
// ready" once one of its file calls has made no progress for kNotReadyWait.
// A share answering each call after a second is waited for as long as it
// answers; only one that stops answering is told not ready.
//
//     job_ = platform::StartFileJob<Listing>(this,
//         [folder](platform::TFileCall& call, Listing& listing) { ... },
//         [this](std::optional<Listing> listing, const std::filesystem::path& held) {
//             if (!listing) ShowNotReady(held); else Show(*listing);
//         });
//     ...
//     job_->Cancel();   // another folder chosen: the answer never comes
//
// Where the operator waits for a result (a command), WaitForFileWork runs
// the job and shows that it works: a wait cursor, then a box with Cancel.
#include "platform/FileCall.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

class QWidget;

namespace platform {

// How long a job's file call may make no progress before the job is
// answered "not ready".
inline constexpr std::chrono::milliseconds kNotReadyWait{4000};

namespace detail {
// Main thread: readies PostToMainThread (once the application object exists).
void ReadyMainThreadPost();
// Runs fn on the main thread from any thread (dropped once the program's
// application object is gone).
void PostToMainThread(std::function<void()> fn);

// The end of a job's work, told to the main thread to whoever asks.
class TWorkEnd {
public:
    // The work's thread, once its work has ended.
    void Ended();
    // Main thread: told runs on the main thread once the work has ended, at
    // once when it has already.
    void WhenEnded(std::function<void()> told);

private:
    std::mutex mutex_;
    bool ended_ = false;
    std::function<void()> told_;
};
} // namespace detail

// For a job's work that hands parts of its answer on while it runs (a
// listing shown as it is read): fn runs on the main thread after what was
// posted before it, so what the work posts comes before the job's answer.
// fn finds out itself whether what it touches is still there.
inline void PostToMainThread(std::function<void()> fn) {
    detail::PostToMainThread(std::move(fn));
}

// A job once started. Only the main thread uses it.
class TFileJob {
public:
    explicit TFileJob(std::shared_ptr<TFileCall> call, std::shared_ptr<detail::TWorkEnd> workEnd = {},
                      std::shared_ptr<const void> answer = {})
        : call_(std::move(call)), workEnd_(std::move(workEnd)), answer_(std::move(answer)) {}
    // The answer is no longer wanted: it never comes, and a work that had
    // not committed (TFileCall::Commit) is refused its further file calls
    // (it makes no further change). What became of its change.
    TGivenUp Cancel() {
        cancelled_ = true;
        return call_->Abandon();
    }
    // Once, after Cancel gave NotKnownYet: told(made) runs on the main
    // thread once the call that makes the change has answered; never once
    // context is gone.
    void WhenKnown(QObject* context, std::function<void(bool made)> told);
    // After Cancel: told(answer) runs on the main thread once the work has
    // ended, with the answer it ended with (at once when it has ended
    // already); never once context is gone. Answer is the job's own.
    template <class Answer>
    void WhenWorkEnds(QObject* context, std::function<void(const Answer&)> told);
    bool Cancelled() const { return cancelled_; }
    // The answer has come (or the job was told not ready).
    bool Ended() const { return ended_; }

    // The answer is delivered now: false when it is not to be (cancelled,
    // or delivered already).
    bool TakeEnd() {
        if (cancelled_ || ended_)
            return false;
        ended_ = true;
        return true;
    }

private:
    std::shared_ptr<TFileCall> call_;
    std::shared_ptr<detail::TWorkEnd> workEnd_;
    std::shared_ptr<const void> answer_; // the work's answer, written by the work until it ends
    bool cancelled_ = false;
    bool ended_ = false;
};

template <class Answer>
void TFileJob::WhenWorkEnds(QObject* context, std::function<void(const Answer&)> told) {
    if (!workEnd_)
        return;
    workEnd_->WhenEnded([context = QPointer<QObject>(context), hasContext = context != nullptr,
                         answer = std::static_pointer_cast<const Answer>(answer_), told = std::move(told)] {
        if (!hasContext || context)
            told(*answer); // the work has ended: nothing writes it
    });
}

// Runs work(call, answer) on a thread of its own. done(answer, held) runs on
// the main thread once: with the answer when the work ended, with nothing
// and the path of the call that made no progress for patience otherwise
// (the work then goes on alone; whatever it still answers is dropped). done
// never runs after Cancel, nor once context is gone. The work must keep to
// what it captured by value.
template <class Answer, class Work>
std::shared_ptr<TFileJob> StartFileJob(
    QObject* context, Work work,
    std::function<void(std::optional<Answer>, const std::filesystem::path&)> done,
    std::chrono::milliseconds patience = kNotReadyWait) {
    detail::ReadyMainThreadPost();
    auto answer = std::make_shared<Answer>();
    auto workEnd = std::make_shared<detail::TWorkEnd>();
    auto call = TFileCall::Start({}, [answer, workEnd, work = std::move(work)](TFileCall& call) mutable {
        work(call, *answer);
        workEnd->Ended();
    });
    auto job = std::make_shared<TFileJob>(call, workEnd, answer);
    std::weak_ptr<TFileJob> weakJob = job;
    struct TState {
        QPointer<QObject> context; // made here, on the main thread, and read only there
        bool hasContext;
        std::function<void(std::optional<Answer>, const std::filesystem::path&)> deliver;
    };
    auto state = std::make_shared<TState>(TState{context, context != nullptr, std::move(done)});
    std::thread([call, answer, weakJob, state, patience] {
        const bool ended = call->Await(patience);
        detail::PostToMainThread([call, answer, weakJob, state, ended] {
            const std::shared_ptr<TFileJob> job = weakJob.lock();
            if (!job || (state->hasContext && !state->context) || !job->TakeEnd())
                return;
            if (ended)
                state->deliver(std::move(*answer), {}); // the work has ended: nothing writes it
            else
                state->deliver(std::nullopt, call->HeldPath());
        });
    }).detach();
    return job;
}

// How a wait for file work ended.
enum class FileWaitEnd {
    Answered,  // the work ended: answer holds its answer
    NotReady,  // a call made no progress for the patience: heldPath names it
    Cancelled, // the operator gave up (Cancel, Esc, closing the owner's window) or the program is ending
    OwnerGone  // the owner went while it waited: touch nothing of it
};

template <class Answer>
struct TFileWaited {
    FileWaitEnd end = FileWaitEnd::Cancelled;
    std::optional<Answer> answer;
    std::filesystem::path heldPath;
    // Given up without its answer (not ready, cancelled, the owner gone):
    // Made once the work had committed (TFileCall::Commit), its change then
    // finished as soon as its folder answers; NotKnownYet while the call
    // that makes it was in flight, WhenKnown then tells.
    TGivenUp made = TGivenUp::NotMade;
    bool Answered() const { return end == FileWaitEnd::Answered; }
    void WhenKnown(QObject* context, std::function<void(bool made)> told) const {
        job->WhenKnown(context, std::move(told));
    }
    // Given up Made or NotKnownYet: told(answer) runs once the work that
    // goes on alone has ended, with its answer (TFileJob::WhenWorkEnds).
    void WhenWorkEnds(QObject* context, std::function<void(const Answer&)> told) const {
        job->WhenWorkEnds<Answer>(context, std::move(told));
    }
    std::shared_ptr<TFileJob> job;
};

// The operator's wait for a command's file work. For a moment only the wait
// cursor shows and the operator's input is held back; then a modal box
// ("FileWaitBox": text, a busy bar and Cancel) until the answer comes, the
// operator cancels, the owner goes, the owner's window (shown when the wait
// began) closes or a shutdown signal comes. Events are processed meanwhile:
// windows repaint and machines are served, and a window may close, so after
// the wait the caller looks again at what it goes on with. The work of a
// wait that did not end Answered is given up: it makes no further file call
// unless it had committed, or its commit was in flight, which made tells.
// RunFileWait is its core: it runs until answered turns true or the wait
// ends otherwise, and says how.
FileWaitEnd RunFileWait(QWidget* owner, const QString& text, const bool& answered);

template <class Answer, class Work>
TFileWaited<Answer> WaitForFileWork(QWidget* owner, const QString& text, Work work,
                                    std::chrono::milliseconds patience = kNotReadyWait) {
    auto waited = std::make_shared<TFileWaited<Answer>>();
    auto answered = std::make_shared<bool>(false);
    auto job = StartFileJob<Answer>(
        nullptr, std::move(work),
        [waited, answered](std::optional<Answer> answer, const std::filesystem::path& held) {
            waited->answer = std::move(answer);
            waited->heldPath = held;
            *answered = true;
        },
        patience);
    waited->job = job;
    const FileWaitEnd end = RunFileWait(owner, text, *answered);
    // Told not ready, the work is given up as much as when the wait ends
    // otherwise without its answer.
    if (!*answered || !waited->answer)
        waited->made = job->Cancel();
    if (*answered) {
        waited->end = waited->answer ? FileWaitEnd::Answered : FileWaitEnd::NotReady;
        if (end == FileWaitEnd::OwnerGone)
            waited->end = FileWaitEnd::OwnerGone;
    } else {
        waited->end = end;
    }
    return std::move(*waited);
}

} // namespace platform
