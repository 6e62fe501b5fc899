#include "platform/SerialPort.h"

#include "platform/Clock.h"
#include "platform/Settings.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

// The rates a termios line offers in this range; another rate cannot be set and
// the port is not opened.
bool BaudConstant(int baud, speed_t& speed) {
    static constexpr struct {
        int baud;
        speed_t speed;
    } kRates[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},    {19200, B19200},
                  {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
    for (const auto& rate : kRates) {
        if (rate.baud == baud) {
            speed = rate.speed;
            return true;
        }
    }
    return false;
}

// Longest single sleep while waiting for the line, in real milliseconds, so
// that a cancel request is seen soon.
constexpr int kPollSliceRealMs = 10;

std::mutex lineFactoryMutex;
SerialLineFactory lineFactory;

SerialLineFactory CurrentLineFactory() {
    std::lock_guard lock(lineFactoryMutex);
    return lineFactory;
}

// Gives up a descriptor that was being opened.
void Abandon(int fd, bool exclusive) {
    if (exclusive)
        (void)::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

} // namespace

void SetSerialLineFactory(SerialLineFactory factory) {
    std::lock_guard lock(lineFactoryMutex);
    lineFactory = std::move(factory);
}

std::string SerialDevicePath(int comNumber) {
    const std::string name = "COM" + std::to_string(comNumber);
    const std::string fallback = comNumber >= 1 ? "/dev/ttyS" + std::to_string(comNumber - 1) : std::string();
    return IniSettings().ReadString(kPortDeviceSection, name, fallback);
}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::Open(const std::string& devicePath, int baud) {
    std::unique_lock lock(fdMutex_);
    if (fd_ >= 0) {
        if (!lost_.load())
            return true;
        // The device has gone: its descriptor is freed and the device opened afresh.
        CloseLocked();
    }
    speed_t speed;
    if (devicePath.empty() || !BaudConstant(baud, speed))
        return false;
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Not shared: a program that holds the device locked keeps us out, the
    // lock keeps out a program that locks after us, and the exclusive mark
    // refuses any later opener that does not lock.
    if (::isatty(fd) != 1 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        Abandon(fd, false);
        return false;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        Abandon(fd, false);
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        Abandon(fd, true);
        return false;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        Abandon(fd, true);
        return false;
    }
    // DTR on; a device without modem lines refuses it, which is no failure.
    int dtr = TIOCM_DTR;
    (void)::ioctl(fd, TIOCMBIS, &dtr);
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    lost_.store(false);
    if (SerialLineFactory factory = CurrentLineFactory())
        line_ = factory(fd, baud);
    return true;
}

void SerialPort::Close() {
    std::unique_lock lock(fdMutex_);
    CloseLocked();
}

void SerialPort::CloseLocked() {
    if (fd_ < 0)
        return;
    line_.reset();
    // The exclusive mark stays with the device while others hold it open.
    (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    lost_.store(false);
}

bool SerialPort::IsOpen() const {
    std::shared_lock lock(fdMutex_);
    if (fd_ < 0 || lost_.load())
        return false;
    // A hung-up line (the device unplugged, the far end of a pseudo-terminal
    // closed) reports it without a request.
    pollfd pfd{fd_, 0, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        lost_.store(true);
        return false;
    }
    return true;
}

void SerialPort::NoteError(int error) const {
    if (error == EIO || error == ENXIO || error == ENODEV || error == EBADF)
        lost_.store(true);
}

int SerialPort::InputQueued() const {
    std::shared_lock lock(fdMutex_);
    int count = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &count) != 0)
        return 0;
    return count;
}

int SerialPort::OutputQueued() const {
    std::shared_lock lock(fdMutex_);
    if (fd_ >= 0 && line_)
        return line_->OutputQueued();
    int count = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCOUTQ, &count) != 0)
        return 0;
    return count;
}

std::size_t SerialPort::Read(std::uint8_t* buffer, std::size_t maxCount) {
    std::shared_lock lock(fdMutex_);
    if (fd_ < 0 || maxCount == 0)
        return 0;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, maxCount);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            NoteError(errno);
        return 0;
    }
}

std::size_t SerialPort::Write(const std::uint8_t* bytes, std::size_t count, int timeoutMs,
                              const std::atomic<bool>* cancel) {
    WriteObserver observer;
    {
        std::shared_lock lock(fdMutex_);
        observer = writeObserver_;
    }
    if (observer)
        observer(count);

    std::shared_lock lock(fdMutex_);
    if (fd_ < 0)
        return 0;
    const std::int64_t deadline = NowMs() + timeoutMs;
    std::size_t written = 0;
    while (written < count) {
        if (cancel && cancel->load())
            break;
        const long n = line_ ? line_->Write(bytes + written, count - written)
                             : static_cast<long>(::write(fd_, bytes + written, count - written));
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            NoteError(errno);
            break;
        }
        const std::int64_t left = deadline - NowMs();
        if (left <= 0)
            break;
        // Room in the queue: the driver says when; a line model is looked at again.
        pollfd pfd{fd_, static_cast<short>(line_ ? 0 : POLLOUT), 0};
        ::poll(&pfd, 1, std::min(ScaledInterval(static_cast<int>(left)), kPollSliceRealMs));
    }
    return written;
}

void SerialPort::DiscardOutput() {
    std::shared_lock lock(fdMutex_);
    if (fd_ < 0)
        return;
    // With a line model the model's queue is the one not yet sent: what it
    // has handed to the descriptor is on the line already.
    if (line_)
        line_->DiscardOutput();
    else
        ::tcflush(fd_, TCOFLUSH);
}

bool SerialPort::DsrHold() const {
    std::shared_lock lock(fdMutex_);
    int lines = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCMGET, &lines) != 0)
        return false;
    return (lines & TIOCM_DSR) == 0;
}

void SerialPort::SetWriteObserver(WriteObserver observer) {
    std::unique_lock lock(fdMutex_);
    writeObserver_ = std::move(observer);
}

} // namespace platform
