#pragma once
// The workers that read the designs the machine windows show, the program's
// own: a few threads and a bound on the bytes of design files read at once,
// so that however many machines report large designs the main thread never
// waits for a read (Qt's shared pool is left to Qt's own painting) and memory
// stays bounded. Two lanes: the checks of a reported file (its size, times and
// information file: quick, unless the folder is slow), on a thread of their
// own so that they never wait behind a long read, and the reads themselves.
//
// A task is dropped before it starts when its cancel flag is set (its window
// went, or a newer report replaced it) or when a newer task of the same
// owner comes on the same lane. What a task hands back runs on the main
// thread, unless its owner went meanwhile. The pool's end tells every task to
// stop (readers look at their flag every piece of the file) and waits for the
// threads.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lan {

class TDesignReadPool : public QObject {
public:
    static constexpr int kReadThreads = 2;
    // Bytes of design files read at once; a larger file is read when no other read runs.
    static constexpr std::uintmax_t kReadBudgetBytes = std::uintmax_t{128} << 20;

    enum class TLane { Check, Read };
    using TCancel = std::shared_ptr<std::atomic<bool>>;
    // Runs on a worker; what it returns runs on the main thread afterwards.
    using TWork = std::function<std::function<void()>()>;

    TDesignReadPool(int readThreads = kReadThreads, std::uintmax_t readBudgetBytes = kReadBudgetBytes);
    ~TDesignReadPool() override;

    // Queues work for owner (bytes: the file a read takes, counted against the budget).
    void Start(TLane lane, QObject& owner, TCancel cancel, std::uintmax_t bytes, TWork work);

    // What a lane holds now, and how many tasks it has started so far.
    struct TCounts {
        std::size_t queued = 0;
        std::size_t running = 0;
        std::uint64_t started = 0;
    };
    TCounts Counts(TLane lane) const;

private:
    struct TTask {
        const QObject* key = nullptr;
        QPointer<QObject> owner;
        TCancel cancel;
        std::uintmax_t bytes = 0;
        TWork work;
    };
    struct TLaneState {
        std::deque<TTask> queued;
        std::vector<TCancel> running;
        std::uintmax_t budget = 0; // 0: none
        std::uintmax_t held = 0;
        std::uint64_t started = 0;
        std::condition_variable wake;
    };
    void Run(TLaneState& lane);
    void HandBack(QPointer<QObject> owner, std::function<void()> result);

    mutable std::mutex mutex_;
    bool stopping_ = false;
    TLaneState checks_;
    TLaneState reads_;
    std::vector<std::thread> threads_;
};

} // namespace lan
