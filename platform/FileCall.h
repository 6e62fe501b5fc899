#pragma once
// File calls that may not answer. A volume that stops answering (a share
// whose server is gone) holds every file call on it until it answers again,
// possibly for minutes. So such calls run on a thread of their own, and the
// caller waits for each at most kAnswerWait from the moment it was made (a
// thread that a busy computer starts late is no volume that does not
// answer). A call still held then is left to end by itself; until it has,
// its volume is silent: no other such call touches a file of it, and the
// caller learns at once that it does not answer. Any thread may wait; the
// wait processes no events.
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
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace platform {

inline constexpr std::chrono::milliseconds kAnswerWait{500};

// True while a call held on the volume of path has not ended.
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
            work(*call);
            const std::lock_guard lock(call->mutex_);
            call->done_ = true;
            call->changed_.notify_all();
        }).detach();
        return call;
    }

    // Work: a file call on path comes; false when it must not be made (its
    // volume is silent, or nobody waits for the work any more). answer is what
    // the work answers if the call is held.
    bool Touch(const std::filesystem::path& path, const std::filesystem::path& answer = {});
    void Untouch();

    // Caller: true once the work has ended, false when one of its file calls
    // was held kAnswerWait; the volume of that call (from the mount table) is
    // silent until it ends.
    bool Await();
    // Caller, after Await gave false: what the work answers as far as it came.
    std::filesystem::path HeldAnswer();

private:
    std::mutex mutex_;
    std::condition_variable changed_; // a file call made or ended, or the work ended
    int steps_ = 0;                   // file calls made and ended so far
    bool done_ = false;
    bool abandoned_ = false;
    std::filesystem::path touching_; // the file call made now, and since when
    std::chrono::steady_clock::time_point touchedAt_;
    std::filesystem::path silent_;
    std::filesystem::path held_;
};

// Runs work(call, answer) on a thread of its own and waits for it as above:
// the answer once the work has ended, nothing when one of its file calls was
// held (the work then goes on alone, with an answer of its own that nobody
// reads). The work must keep to what it captured by value.
template <class Answer, class Work>
std::optional<Answer> AnswerInTime(Work work) {
    auto answer = std::make_shared<Answer>();
    auto call = TFileCall::Start(
        {}, [answer, work = std::move(work)](TFileCall& call) mutable { work(call, *answer); });
    if (!call->Await())
        return std::nullopt;
    return std::move(*answer); // the work has ended: nothing writes it any more
}

} // namespace platform
