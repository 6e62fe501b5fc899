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
    lastProgressMs_.store(platform::NowMs());
}

CommThread::~CommThread() {
    RequestEnd();
    Join();
}

bool CommThread::Start() {
    if (started_)
        return false;
    started_ = true;
    lastProgressMs_.store(platform::NowMs());
    thread_ = std::thread([this] { Execute(); });
    return true;
}

void CommThread::Join() {
    if (thread_.joinable())
        thread_.join();
}

void CommThread::Fail() {
    // What is left of the block never follows later pieces: it is dropped
    // from the line as well.
    if (port_.IsOpen())
        port_.DiscardOutput();
    serialError_.store(1);
}

bool CommThread::WritePiece(const std::uint8_t* bytes, std::size_t count) {
    const std::int64_t start = platform::NowMs();
    if (port_.Write(bytes, count, kWriteTimeoutMs, &terminate_) != count)
        return false;
    while (port_.OutputQueued() > 0) {
        if (terminate_.load() || !port_.IsOpen() || platform::NowMs() - start > kWriteTimeoutMs)
            return false;
        platform::SleepMs(1);
    }
    return true;
}

void CommThread::Execute() {
    // Only output still waiting from an earlier block is discarded; bytes the
    // machine has sent (an error reply, say) stay for the reply reader. Every
    // piece waits until it has left, so there is output to discard only after
    // a writer that failed; discarding unconditionally would drop blocks still
    // on their way (a pseudo-terminal drops what the far side has not read yet).
    if (port_.IsOpen() && port_.OutputQueued() > 0)
        port_.DiscardOutput();

    const std::int64_t start = platform::NowMs();
    std::size_t position = 0;
    int count = std::clamp(Count, 0, static_cast<int>(kBufferSize));
    while (!terminate_.load() && count > 0) {
        if (!port_.IsOpen()) {
            if (platform::NowMs() - start > kPortWaitMs) {
                Fail();
                break;
            }
            platform::SleepMs(kClosedPortRecheckMs);
            continue;
        }
        const std::size_t piece = std::min<std::size_t>(kPieceSize, static_cast<std::size_t>(count));
        if (!WritePiece(Buffer.data() + position, piece)) {
            if (terminate_.load())
                break;
            count = 0;
            Fail();
            break;
        }
        position += piece;
        count -= static_cast<int>(piece);
        lastProgressMs_.store(platform::NowMs());
    }
    ended_.store(true);
}
