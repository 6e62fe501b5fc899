#pragma once
// The serial writer: one thread per block handed to the machine. It is created
// suspended, filled by the send operation under the send mutex, started, and
// ends by itself after writing its block in pieces of at most 512 bytes.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace platform {
class SerialPort;
}

class CommThread {
public:
    static constexpr std::size_t kBufferSize = 4096;
    static constexpr std::size_t kPieceSize = 512;
    static constexpr int kPortWaitMs = 2000;     // port still closed this long after the start: error
    static constexpr int kWriteTimeoutMs = 3000; // one piece that writes nothing in this time: error

    // Clears the count and the serial error flag.
    CommThread(platform::SerialPort& port, std::atomic<std::uint8_t>& serialError);
    // Asks the thread to end and joins it.
    ~CommThread();
    CommThread(const CommThread&) = delete;
    CommThread& operator=(const CommThread&) = delete;

    // Filled by the send operation before Start; untouched afterwards.
    std::array<std::uint8_t, kBufferSize> Buffer{};
    int Count = 0;

    // Resumes a suspended writer; false when it was already started.
    bool Start();
    bool IsSuspended() const { return !started_; }
    // The writer has finished its block (or was never started and told to end).
    bool HasEnded() const { return ended_.load(); }
    void RequestEnd() { terminate_.store(true); }
    void Join();

private:
    void Execute();

    platform::SerialPort& port_;
    std::atomic<std::uint8_t>& serialError_;
    std::atomic<bool> terminate_{false};
    std::atomic<bool> ended_{false};
    bool started_ = false;
    std::thread thread_;
};
