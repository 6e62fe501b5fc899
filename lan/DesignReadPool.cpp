#include "lan/DesignReadPool.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <time.h>

namespace lan {

namespace {
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kWatchInterval{500};

struct TTask {
    const QObject* key = nullptr;
    QPointer<QObject> owner;
    TDesignReadPool::TCancel cancel;
    std::uintmax_t bytes = 0;
    TDesignReadPool::TWork work;
};

// A task on a worker, and the processor time its worker had used when last looked at.
struct TRunning {
    TDesignReadPool::TCancel cancel;
    std::uintmax_t bytes = 0;
    clockid_t clock{};
    std::chrono::nanoseconds used{};
    Clock::time_point since;
    bool out = false; // counted out of the lane's width and budget
};

std::chrono::nanoseconds ProcessorTime(clockid_t clock) {
    timespec time{};
    if (clock_gettime(clock, &time) != 0)
        return {};
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

struct TLaneState {
    int width = 1;
    std::uintmax_t budget = 0; // 0: none
    std::uintmax_t held = 0;   // bytes of the running tasks counted in
    std::deque<TTask> queued;
    std::list<TRunning> running;
    std::size_t out = 0;
    int workers = 0;
    std::uint64_t started = 0;
    std::condition_variable wake;

    std::size_t Active() const { return running.size() - out; }
    // The first task waiting (those told to stop dropped) fits in the lane's width and budget now.
    bool Startable() {
        while (!queued.empty() && *queued.front().cancel)
            queued.pop_front();
        if (queued.empty() || Active() >= static_cast<std::size_t>(width))
            return false;
        const std::uintmax_t bytes = queued.front().bytes;
        return budget == 0 || held == 0 || held + bytes <= budget;
    }
};
} // namespace

namespace {
// Never destroyed: a worker left behind may end while the process ends.
std::atomic<std::size_t> workersLeft{0};
} // namespace

struct TDesignReadState {
    std::mutex mutex;
    bool stopping = false;
    bool leftBehind = false; // the pool ended; its workers still running are counted in workersLeft
    QObject* pool = nullptr; // while not stopping
    std::array<TLaneState, 2> lanes;
    std::condition_variable ended;

    TLaneState& Lane(TDesignReadPool::TLane lane) { return lanes[lane == TDesignReadPool::TLane::Check ? 0 : 1]; }
};

namespace {
using TState = std::shared_ptr<TDesignReadState>;

// Posted to the pool, which lives on the main thread as long as it hands
// anything back: a result whose owner went is dropped there.
void HandBack(QObject& pool, QPointer<QObject> owner, std::function<void()> result) {
    QMetaObject::invokeMethod(
        &pool,
        [owner = std::move(owner), result = std::move(result)] {
            if (owner)
                result();
        },
        Qt::QueuedConnection);
}

void Staff(const TState& state, TLaneState& lane);

void Work(const TState& state, TLaneState& lane) {
    clockid_t clock{};
    pthread_getcpuclockid(pthread_self(), &clock);
    std::unique_lock lock(state->mutex);
    for (;;) {
        const bool woken = lane.wake.wait_for(lock, std::chrono::milliseconds(TDesignReadPool::kIdleEndMs),
                                              [&] { return state->stopping || lane.Startable(); });
        if (state->stopping)
            break;
        if (!woken) {
            if (lane.workers - static_cast<int>(lane.out) > lane.width)
                break; // a worker the lane took on while others were stuck
            continue;
        }
        TTask task = std::move(lane.queued.front());
        lane.queued.pop_front();
        ++lane.started;
        lane.held += task.bytes;
        const auto running = lane.running.insert(
            lane.running.end(), TRunning{task.cancel, task.bytes, clock, ProcessorTime(clock), Clock::now(), false});
        Staff(state, lane); // the next task may start beside this one
        lock.unlock();
        std::function<void()> result;
        try {
            result = task.work();
        } catch (const std::exception&) {
            // Nothing to hand back: the owner keeps what it shows.
        }
        task.work = nullptr;
        lock.lock();
        if (running->out)
            --lane.out;
        else
            lane.held -= running->bytes;
        lane.running.erase(running);
        if (!state->stopping && result)
            HandBack(*state->pool, std::move(task.owner), std::move(result));
        lane.wake.notify_all(); // room in the lane for another task
    }
    --lane.workers;
    if (state->leftBehind)
        --workersLeft;
    state->ended.notify_all();
}

// With the state's lock held: a task that can start while every worker of its
// lane is busy gets a worker of its own.
void Staff(const TState& state, TLaneState& lane) {
    if (!lane.Startable() || lane.workers > static_cast<int>(lane.running.size()) ||
        lane.workers >= TDesignReadPool::kMaxWorkers)
        return;
    ++lane.workers;
    try {
        std::thread([state, &lane] { Work(state, lane); }).detach();
    } catch (const std::system_error&) {
        --lane.workers; // the task waits for a worker that ends its own
    }
}
} // namespace

TDesignReadPool::TDesignReadPool(int readThreads, std::uintmax_t readBudgetBytes)
    : shared_(std::make_shared<TDesignReadState>()) {
    shared_->pool = this;
    shared_->Lane(TLane::Read).width = readThreads;
    shared_->Lane(TLane::Read).budget = readBudgetBytes;
    watch_ = new QTimer(this);
    watch_->setInterval(kWatchInterval);
    connect(watch_, &QTimer::timeout, this, &TDesignReadPool::Watch);
}

TDesignReadPool::~TDesignReadPool() {
    TDesignReadState& state = *shared_;
    std::unique_lock lock(state.mutex);
    state.stopping = true;
    state.pool = nullptr;
    for (TLaneState& lane : state.lanes) {
        for (const TRunning& running : lane.running)
            *running.cancel = true;
        lane.queued.clear();
        lane.wake.notify_all();
    }
    // The workers counted out wait in a file call: they end when it returns.
    state.ended.wait_for(lock, std::chrono::milliseconds(kEndWaitMs), [&] {
        return std::all_of(state.lanes.begin(), state.lanes.end(),
                           [](const TLaneState& lane) { return lane.workers == static_cast<int>(lane.out); });
    });
    state.leftBehind = true;
    for (const TLaneState& lane : state.lanes)
        workersLeft += static_cast<std::size_t>(lane.workers);
}

std::size_t TDesignReadPool::WorkersLeft() {
    return workersLeft;
}

void TDesignReadPool::Start(TLane which, QObject& owner, TCancel cancel, std::uintmax_t bytes, TWork work) {
    TLaneState& lane = shared_->Lane(which);
    {
        const std::lock_guard lock(shared_->mutex);
        std::erase_if(lane.queued, [&](const TTask& task) { return task.key == &owner; });
        lane.queued.push_back({&owner, &owner, std::move(cancel), bytes, std::move(work)});
        Staff(shared_, lane);
    }
    // Every worker of the lane looks: the one that can take the task takes it.
    lane.wake.notify_all();
    if (!watch_->isActive())
        watch_->start();
}

TDesignReadPool::TCounts TDesignReadPool::Counts(TLane which) const {
    const std::lock_guard lock(shared_->mutex);
    const TLaneState& lane = shared_->Lane(which);
    return {lane.queued.size(), lane.Active(), lane.out, static_cast<std::size_t>(lane.workers), lane.started};
}

void TDesignReadPool::Watch() {
    const Clock::time_point now = Clock::now();
    bool watching = false;
    {
        const std::lock_guard lock(shared_->mutex);
        for (TLaneState& lane : shared_->lanes) {
            bool countedOut = false;
            for (TRunning& running : lane.running) {
                if (running.out)
                    continue;
                const std::chrono::nanoseconds used = ProcessorTime(running.clock);
                if (used != running.used) {
                    running.used = used;
                    running.since = now;
                } else if (now - running.since >= std::chrono::milliseconds(kStuckMs)) {
                    running.out = true;
                    ++lane.out;
                    lane.held -= running.bytes;
                    countedOut = true;
                }
            }
            if (countedOut) {
                Staff(shared_, lane);
                lane.wake.notify_all();
            }
            watching = watching || !lane.queued.empty() || lane.Active() > 0;
        }
    }
    if (!watching)
        watch_->stop();
}

} // namespace lan
