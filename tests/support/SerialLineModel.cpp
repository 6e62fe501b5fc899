/*
 * While a SerialLine exists, every serial port opened through the platform factory gets a
 * ModelledLine. The port's writes go into a bounded queue, and a per-line thread drains that queue
 * onto the descriptor no faster than the baud rate allows. All lines of one SerialLine share one
 * Shared block under its mutex: the running count of bytes sent and the CTS hold state. The test
 * thread sets that hold state through HoldCts and HoldCtsAfter, and the drain threads read and
 * advance it. Run takes the line's mutex before the shared one; other methods take only one of
 * them.
 */
#include "tests/support/SerialLineModel.h"

#include "platform/Clock.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace testsupport {

// Owned jointly by the SerialLine, the factory lambda and every ModelledLine, so it lives as long
// as any line that still drains.
struct SerialLine::Shared {
    std::mutex mutex;
    std::size_t sent = 0;          // bytes out over every line of the model
    std::int64_t ctsHeldUntil = 0; // program ms
    // While armed, holdAtSent is an absolute value of sent at which a hold of holdMs starts.
    bool holdArmed = false;
    std::size_t holdAtSent = 0;
    int holdMs = 0;
};

namespace {

constexpr int kBitsPerByte = 10;
constexpr int kTickRealMs = 1;

// One open port's output side: a queue that a thread drains onto the
// descriptor at the line's rate.
class ModelledLine : public platform::SerialLineModel {
public:
    // At 115200 baud, bytesPerMs_ is 115200 / 10 / 1000 = 11.52.
    ModelledLine(int fd, int baud, std::shared_ptr<SerialLine::Shared> shared)
        : fd_(fd), bytesPerMs_(baud / double(kBitsPerByte) / 1000.0), shared_(std::move(shared)) {
        // Started in the body, after every member Run touches has been initialized.
        thread_ = std::thread([this] { Run(); });
    }
    // Run checks stop_ once per tick, so join waits about one tick plus any write in progress.
    ~ModelledLine() override {
        stop_.store(true);
        thread_.join();
    }

    long Write(const std::uint8_t* bytes, std::size_t count) override {
        std::lock_guard lock(mutex_);
        // Takes only what fits, like a full non-blocking port. With 3000 bytes queued, a 2000-byte
        // write takes 1096 and returns 1096.
        const std::size_t taken = std::min(count, SerialLine::kOutputQueueSize - queue_.size());
        queue_.insert(queue_.end(), bytes, bytes + taken);
        return static_cast<long>(taken);
    }
    int OutputQueued() const override {
        std::lock_guard lock(mutex_);
        return static_cast<int>(queue_.size());
    }
    void DiscardOutput() override {
        std::lock_guard lock(mutex_);
        queue_.clear();
    }

private:
    void Run() {
        std::int64_t last = platform::NowMs();
        double credit = 0;
        while (!stop_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickRealMs));
            const std::int64_t now = platform::NowMs();
            std::lock_guard lock(mutex_);
            std::lock_guard sharedLock(shared_->mutex);
            // An idle line or a held CTS banks no time.
            if (queue_.empty() || now < shared_->ctsHeldUntil) {
                // Resetting credit keeps idle or held time from allowing a burst later.
                credit = 0;
                last = now;
                continue;
            }
            credit += double(now - last) * bytesPerMs_;
            last = now;
            // The fraction is carried over. At 11.52 bytes/ms, one 1 ms tick sends 11 bytes and
            // leaves 0.52 for the next tick.
            std::size_t n = std::min(static_cast<std::size_t>(credit), queue_.size());
            // Stops the drain exactly at the armed byte count, so the hold starts after precisely
            // that many bytes.
            if (shared_->holdArmed)
                n = std::min(n, shared_->holdAtSent - shared_->sent);
            if (n > 0) {
                // n is at most the queue size, which Write keeps at or below kOutputQueueSize, so
                // the bytes fit this buffer.
                std::uint8_t out[SerialLine::kOutputQueueSize];
                std::copy_n(queue_.begin(), n, out);
                const ssize_t written = ::write(fd_, out, n);
                // On a failed write the queue and credit stay as they are, and the bytes are
                // retried on the next tick.
                if (written <= 0)
                    continue;
                // A partial write removes, charges and counts only the bytes the descriptor took.
                queue_.erase(queue_.begin(), queue_.begin() + written);
                credit -= double(written);
                shared_->sent += static_cast<std::size_t>(written);
            }
            // Turns the armed hold into a timed one that runs from this tick.
            if (shared_->holdArmed && shared_->sent >= shared_->holdAtSent) {
                shared_->holdArmed = false;
                shared_->ctsHeldUntil = now + shared_->holdMs;
            }
        }
    }

    const int fd_;
    const double bytesPerMs_;
    std::shared_ptr<SerialLine::Shared> shared_;
    mutable std::mutex mutex_;
    std::deque<std::uint8_t> queue_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

SerialLine::SerialLine() : shared_(std::make_shared<Shared>()) {
    std::shared_ptr<Shared> shared = shared_;
    // The lambda holds its own copy of the shared pointer, so lines made later share the same
    // counters.
    platform::SetSerialLineFactory([shared](int fd, int baud) -> std::unique_ptr<platform::SerialLineModel> {
        return std::make_unique<ModelledLine>(fd, baud, shared);
    });
}

SerialLine::~SerialLine() {
    // Ports opened after this are not modelled. Lines already made keep their own reference to
    // Shared.
    platform::SetSerialLineFactory(nullptr);
}

void SerialLine::HoldCts(int programMs) {
    std::lock_guard lock(shared_->mutex);
    shared_->ctsHeldUntil = platform::NowMs() + programMs;
}

void SerialLine::HoldCtsAfter(std::size_t afterBytes, int programMs) {
    std::lock_guard lock(shared_->mutex);
    shared_->holdArmed = true;
    // Counted from the current total: with 500 sent and afterBytes 100, the hold starts once sent
    // reaches 600.
    shared_->holdAtSent = shared_->sent + afterBytes;
    shared_->holdMs = programMs;
}

bool SerialLine::Holding() const {
    std::lock_guard lock(shared_->mutex);
    // True from the arming on, even before the armed byte count is reached.
    return shared_->holdArmed || platform::NowMs() < shared_->ctsHeldUntil;
}

std::size_t SerialLine::BytesSent() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->sent;
}

} // namespace testsupport
