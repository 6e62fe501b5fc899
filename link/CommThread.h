#pragma once
// The serial writer: one thread per block handed to the machine. It is created
// suspended, filled by the send operation under the send mutex, started, and
// ends by itself after writing its block in pieces of at most 512 bytes. A
// piece is written when it has left the line; each piece has its own write
// time-out, so a long block at a low rate takes as long as the line needs.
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
    static constexpr int kWriteTimeoutMs = 3000; // one piece not gone out in this time: error

    // The count starts cleared. The serial error flag is only ever set here:
    // a failure of an earlier writer stays for whoever reads the flag.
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
    // Program time at which the writer started or last got a piece out.
    std::int64_t LastProgressMs() const { return lastProgressMs_.load(); }

private:
    void Execute();
    // Writes one piece and waits until it has left the line, both within the
    // write time-out; false when it did not get out.
    bool WritePiece(const std::uint8_t* bytes, std::size_t count);
    void Fail();

    platform::SerialPort& port_;
    std::atomic<std::uint8_t>& serialError_;
    std::atomic<bool> terminate_{false};
    std::atomic<bool> ended_{false};
    std::atomic<std::int64_t> lastProgressMs_{0};
    bool started_ = false;
    std::thread thread_;
};
