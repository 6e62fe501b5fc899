#include "link/CommThread.h"

#include "platform/Clock.h"
#include "platform/SerialPort.h"

#include <algorithm>

namespace {
constexpr int kClosedPortRecheckMs = 5;
}

CommThread::CommThread(platform::SerialPort& port, std::atomic<std::uint8_t>& serialError)
    : port_(port), serialError_(serialError) {
    Count = 0;
    serialError_.store(0);
}

CommThread::~CommThread() {
    RequestEnd();
    Join();
}

bool CommThread::Start() {
    if (started_)
        return false;
    started_ = true;
    thread_ = std::thread([this] { Execute(); });
    return true;
}

void CommThread::Join() {
    if (thread_.joinable())
        thread_.join();
}

void CommThread::Execute() {
    // Only output still waiting from an earlier block is discarded; bytes the
    // machine has sent (an error reply, say) stay for the reply reader. Every
    // writer waits until its block has left (below), so there is output to
    // discard only after a writer that failed; discarding unconditionally
    // would drop blocks still on their way (a pseudo-terminal drops what the
    // far side has not read yet).
    if (port_.IsOpen() && port_.OutputQueued() > 0)
        port_.DiscardOutput();

    const std::int64_t start = platform::NowMs();
    std::size_t position = 0;
    int count = std::clamp(Count, 0, static_cast<int>(kBufferSize));
    while (!terminate_.load() && count > 0) {
        if (!port_.IsOpen()) {
            if (platform::NowMs() - start > kPortWaitMs) {
                serialError_.store(1);
                break;
            }
            platform::SleepMs(kClosedPortRecheckMs);
            continue;
        }
        const std::size_t piece = std::min<std::size_t>(kPieceSize, static_cast<std::size_t>(count));
        const std::size_t written =
            port_.Write(Buffer.data() + position, piece, kWriteTimeoutMs, &terminate_);
        if (written == 0) {
            if (terminate_.load())
                break;
            count = 0;
            serialError_.store(1);
            break;
        }
        position += written;
        count -= static_cast<int>(written);
    }
    // The block is written when the driver has sent it, not when it has taken
    // it: wait for its queue to empty, so that the next writer finds nothing
    // of this block left. A queue that does not empty in time is a failure.
    if (count == 0 && serialError_.load() == 0) {
        const std::int64_t drainStart = platform::NowMs();
        while (!terminate_.load() && port_.IsOpen() && port_.OutputQueued() > 0) {
            if (platform::NowMs() - drainStart > kWriteTimeoutMs) {
                serialError_.store(1);
                break;
            }
            platform::SleepMs(1);
        }
    }
    ended_.store(true);
}
