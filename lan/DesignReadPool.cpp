#include "lan/DesignReadPool.h"

#include <algorithm>
#include <exception>

namespace lan {

TDesignReadPool::TDesignReadPool(int readThreads, std::uintmax_t readBudgetBytes) {
    reads_.budget = readBudgetBytes;
    threads_.emplace_back([this] { Run(checks_); });
    for (int i = 0; i < readThreads; ++i)
        threads_.emplace_back([this] { Run(reads_); });
}

TDesignReadPool::~TDesignReadPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (TLaneState* lane : {&checks_, &reads_}) {
            for (const TCancel& cancel : lane->running)
                *cancel = true;
            lane->queued.clear();
        }
    }
    checks_.wake.notify_all();
    reads_.wake.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void TDesignReadPool::Start(TLane lane, QObject& owner, TCancel cancel, std::uintmax_t bytes, TWork work) {
    TLaneState& state = lane == TLane::Check ? checks_ : reads_;
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(state.queued, [&](const TTask& task) { return task.key == &owner; });
        state.queued.push_back({&owner, &owner, std::move(cancel), bytes, std::move(work)});
    }
    // Every worker of the lane looks: the one that can take the task takes it.
    state.wake.notify_all();
}

TDesignReadPool::TCounts TDesignReadPool::Counts(TLane lane) const {
    const std::lock_guard lock(mutex_);
    const TLaneState& state = lane == TLane::Check ? checks_ : reads_;
    return {state.queued.size(), state.running.size(), state.started};
}

void TDesignReadPool::Run(TLaneState& lane) {
    for (;;) {
        TTask task;
        {
            std::unique_lock lock(mutex_);
            // The first task waiting, as soon as the budget has room for it.
            lane.wake.wait(lock, [&] {
                while (!lane.queued.empty() && *lane.queued.front().cancel)
                    lane.queued.pop_front();
                if (stopping_)
                    return true;
                if (lane.queued.empty())
                    return false;
                const std::uintmax_t bytes = lane.queued.front().bytes;
                return lane.budget == 0 || lane.held == 0 || lane.held + bytes <= lane.budget;
            });
            if (stopping_)
                return;
            task = std::move(lane.queued.front());
            lane.queued.pop_front();
            lane.held += task.bytes;
            ++lane.started;
            lane.running.push_back(task.cancel);
        }
        std::function<void()> result;
        try {
            result = task.work();
        } catch (const std::exception&) {
            // Nothing to hand back: the owner keeps what it shows.
        }
        {
            const std::lock_guard lock(mutex_);
            lane.held -= task.bytes;
            lane.running.erase(std::find(lane.running.begin(), lane.running.end(), task.cancel));
            if (!stopping_ && result)
                HandBack(std::move(task.owner), std::move(result));
        }
        lane.wake.notify_all();
    }
}

// Posted to the pool, which lives on the main thread as long as any worker
// runs: a result whose owner went is dropped there.
void TDesignReadPool::HandBack(QPointer<QObject> owner, std::function<void()> result) {
    QMetaObject::invokeMethod(
        this,
        [owner = std::move(owner), result = std::move(result)] {
            if (owner)
                result();
        },
        Qt::QueuedConnection);
}

} // namespace lan
