#pragma once
// The threads of the USB link: the receive thread, one command thread per USB
// command, and the design-send thread. Each is created, started once, asked to
// end (it looks at the request between its steps) and joined by its owner
// before anything it uses goes; none of them ever waits for the main thread.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

class TUsbLink;
namespace platform {
class UsbPipe;
}

class TUsbThread {
public:
    virtual ~TUsbThread();
    TUsbThread(const TUsbThread&) = delete;
    TUsbThread& operator=(const TUsbThread&) = delete;

    void Start();
    // Asks the thread to end; reason says why (kept only while it has not ended by itself).
    void Terminate(int reason = 0);
    void Join();
    // Started and not yet ended.
    bool Running() const { return started_ && !ended_.load(); }
    bool Terminated() const { return terminate_.load(); }
    int TerminateReason() const { return reason_.load(); }

protected:
    TUsbThread() = default;
    virtual void Execute() = 0;

private:
    std::thread thread_;
    std::atomic<bool> terminate_{false};
    std::atomic<bool> ended_{false};
    std::atomic<int> reason_{0};
    bool started_ = false;
};

// Reads the read pipe and feeds the link's frame assembler.
class TreceiveUSBThread final : public TUsbThread {
public:
    TreceiveUSBThread(TUsbLink& link, std::shared_ptr<platform::UsbPipe> pipe, unsigned generation);
    ~TreceiveUSBThread() override { Join(); }

protected:
    void Execute() override;

private:
    TUsbLink& link_;
    std::shared_ptr<platform::UsbPipe> pipe_;
    unsigned generation_;
};

// Writes one command block to the write pipe, once.
class TsendCommandUSBThread final : public TUsbThread {
public:
    static constexpr std::size_t kBufferSize = 1024;
    // Writes to the pipe go one at a time under writeMutex.
    explicit TsendCommandUSBThread(std::mutex& writeMutex) : writeMutex_(writeMutex) {}
    ~TsendCommandUSBThread() override { Join(); }

    std::array<std::uint8_t, kBufferSize> Buffer{};
    // The pipe to write and how many bytes of Buffer (at most its size).
    void SetTarget(std::shared_ptr<platform::UsbPipe> target, std::size_t count);

protected:
    void Execute() override;

private:
    std::mutex& writeMutex_;
    std::shared_ptr<platform::UsbPipe> target_;
    std::size_t count_ = 0;
};

// Writes a design file to the write pipe in pieces of 1024 bytes.
class TsendUSBThread final : public TUsbThread {
public:
    TsendUSBThread(TUsbLink& link, std::filesystem::path design, unsigned serial)
        : link_(link), design_(std::move(design)), serial_(serial) {}
    ~TsendUSBThread() override { Join(); }
    unsigned Serial() const { return serial_; }

    // One synchronous write of a piece: true when every byte went. A failed
    // write closes the write pipe.
    bool WriteUsbChunk(const std::uint8_t* bytes, std::size_t count);

protected:
    void Execute() override;

private:
    TUsbLink& link_;
    std::filesystem::path design_;
    unsigned serial_;
};
