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
    // machine has sent (an error reply, say) stay for the reply reader.
    if (port_.IsOpen())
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
    ended_.store(true);
}
