#pragma once
// The longest stall of the main thread's event loop: a 5 ms timer whose
// longest gap between two ticks is kept, with the time that gap ended.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace benchdesign {

class TLoopStallWatch {
public:
    // Starts watching; times are those of `clock`, which must be running.
    explicit TLoopStallWatch(const QElapsedTimer& clock) : clock_(clock), lastTick_(clock.elapsed()) {
        QObject::connect(&ticks_, &QTimer::timeout, [this] { Tick(); });
        ticks_.start(5);
    }
    // Closes the gap open now as a tick would: a measure that ends right
    // after a blocking call, before the loop runs again, counts that call.
    void Tick() {
        const qint64 now = clock_.elapsed();
        if (now - lastTick_ > longest_) {
            longest_ = now - lastTick_;
            end_ = now;
        }
        lastTick_ = now;
    }
    qint64 Longest() const { return longest_; }
    qint64 LongestEnded() const { return end_; }

private:
    const QElapsedTimer& clock_;
    QTimer ticks_;
    qint64 lastTick_;
    qint64 longest_ = 0;
    qint64 end_ = 0;
};

} // namespace benchdesign
