#pragma once
// The workers that read the designs the machine windows show, the program's
// own: a few threads and a bound on the bytes of design files read at once,
// so that however many machines report large designs the main thread never
// waits for a read (Qt's shared pool is left to Qt's own painting) and memory
// stays bounded. Two lanes: the checks of a reported file (its size, times
// and information file: quick, unless the folder is slow), one at a time so
// that they never wait behind a long read, and the reads themselves (with the
// probe of the file's storage), two at a time within the byte budget.
//
// A folder on a share that stops answering holds every file call on it, for
// minutes maybe; it must hold nothing but the designs that lie there. So a
// task that waits in such a call is counted out of its lane: the pool looks
// at the processor time of each running task's thread twice a second, and a
// task whose thread used none for kStuckMs of real time waits in the system.
// It no longer counts against the lane's width nor against the byte budget
// (it reads nothing more while it waits; what it read so far stays its own),
// and stays counted out until it ends, so that a lane never runs more than its
// width of tasks that make progress. A task that can start while every worker
// of its lane is busy gets a worker of its own, up to kMaxWorkers per lane; in
// normal work nothing is counted out. A worker beyond what its lane needs
// ends after kIdleEndMs without work. (The checks themselves make no file call
// where one is held already: MachineDesign.)
//
// A task is dropped before it starts when its cancel flag is set (its window
// went, or a newer report replaced it) or when a newer task of the same
// owner comes on the same lane. What a task hands back runs on the main
// thread, unless its owner went meanwhile.
//
// The pool's end tells every task to stop (readers look at their flag every
// piece of the file) and waits at most kEndWaitMs for the workers that can
// stop; a worker still waiting in a file call is left to end when the call
// returns, and the program may end meanwhile. The workers share the pool's
// state with it, so whichever ends last frees it; after the end they hand
// nothing back, and a task told to stop touches only what it holds itself (a
// check told to stop probes no storage, a read draws nothing).
#include <QObject>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace lan {

// What the pool and its workers share (DesignReadPool.cpp).
struct TDesignReadState;

class TDesignReadPool : public QObject {
public:
    static constexpr int kReadThreads = 2;
    // Bytes of design files read at once; a larger file is read when no other read runs.
    static constexpr std::uintmax_t kReadBudgetBytes = std::uintmax_t{128} << 20;
    // Real milliseconds without processor time after which a running task is counted out.
    static constexpr int kStuckMs = 3000;
    static constexpr int kMaxWorkers = 32;
    static constexpr int kIdleEndMs = 10000;
    static constexpr int kEndWaitMs = 2000;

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
        std::size_t running = 0; // counted in the lane's width
        std::size_t stuck = 0;   // running, counted out
        std::size_t workers = 0;
        std::uint64_t started = 0;
    };
    TCounts Counts(TLane lane) const;
    // The workers that ended pools left behind and that still run, in the whole process.
    static std::size_t WorkersLeft();

private:
    // Counts out the tasks that made no progress; runs on the main thread while the lanes hold tasks.
    void Watch();

    std::shared_ptr<TDesignReadState> shared_;
    QTimer* watch_ = nullptr;
};

} // namespace lan
