#pragma once
// A serial port on a POSIX terminal device. One open file descriptor is shared
// by a writer thread (writes, output purge, queue status) and the main thread
// (reads, open and close): every operation is safe from any thread, and close
// waits until a write in progress has returned.
//
// Port "COM n" lives at the device path kept in the settings, section
// "PORTDEVICE", value "COM<n>" (for example "/dev/ttyUSB0" or a pseudo-terminal);
// without that value it is /dev/ttyS<n-1>.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

namespace platform {

inline constexpr const char* kPortDeviceSection = "PORTDEVICE";

// The device path of port "COM n" (n from 1).
std::string SerialDevicePath(int comNumber);

// The output side of an open line: where written bytes wait until they have
// left. Without one the device's own driver queue serves. A pseudo-terminal
// takes every byte at once and never holds a byte back, so tests put a model
// of a real line here (its rate, the far side's CTS).
class SerialLineModel {
public:
    virtual ~SerialLineModel() = default;
    // Takes up to count bytes into the output queue: the number taken (0 when
    // the queue is full), or -1 with errno set when the device refuses them.
    virtual long Write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Bytes taken and not yet sent.
    virtual int OutputQueued() const = 0;
    virtual void DiscardOutput() = 0;
};
// Makes the output side of a port just opened on descriptor fd at baud;
// returning none leaves the driver's queue in charge.
using SerialLineFactory = std::function<std::unique_ptr<SerialLineModel>(int fd, int baud)>;
// Applies to ports opened from now on; an empty factory restores the driver.
void SetSerialLineFactory(SerialLineFactory factory);

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the device exclusively (the terminal's exclusive mark and a
    // whole-file lock, so that another program that locks the device is kept
    // out as well), raw, 8 data bits, no parity, one stop bit,
    // hardware (RTS/CTS) handshake, DTR raised, both queues purged. Returns false
    // (and leaves the port closed) when the device cannot be opened or configured
    // or the baud rate is not one the line supports. Modem-line calls that the
    // device refuses (pseudo-terminals) are not failures.
    bool Open(const std::string& devicePath, int baud);
    void Close();
    // Open and alive: a device that has gone (a read or write gave EIO, or the
    // line was hung up, as when a USB adapter is pulled out) counts as closed;
    // the next Open frees its descriptor and opens the device afresh.
    bool IsOpen() const;

    // Bytes received and not yet read; bytes written and not yet sent.
    int InputQueued() const;
    int OutputQueued() const;

    // Reads what is waiting, at most maxCount bytes, without blocking; 0 when
    // nothing waits or the port is closed.
    std::size_t Read(std::uint8_t* buffer, std::size_t maxCount);

    // Writes up to count bytes, waiting at most timeoutMs (program time) for the
    // line to take them; returns the number written (0 when the time-out passed
    // first, the port is closed or cancel was raised).
    std::size_t Write(const std::uint8_t* bytes, std::size_t count, int timeoutMs,
                      const std::atomic<bool>* cancel = nullptr);

    // Drops bytes written but not yet sent. Received bytes are kept.
    void DiscardOutput();

    // The device is holding transmission for want of DSR (DSR low). False when
    // the line state cannot be read.
    bool DsrHold() const;

    // Test seam: called on the writing thread before each Write with the number
    // of bytes asked for.
    using WriteObserver = std::function<void(std::size_t count)>;
    void SetWriteObserver(WriteObserver observer);

private:
    void CloseLocked();
    // Notes a device that has gone from the error of a read or write.
    void NoteError(int error) const;

    mutable std::shared_mutex fdMutex_; // shared: use of the descriptor; exclusive: open and close
    int fd_ = -1;
    mutable std::atomic<bool> lost_{false};
    std::unique_ptr<SerialLineModel> line_;
    WriteObserver writeObserver_;
};

} // namespace platform
