/*
 * Simulates a machine for the link tests on its own thread. The machine talks over a transport:
 * either a pseudo-terminal entered in the settings as a COM port, or a TCP connection from a
 * chosen local address. Each pass of Run first sends the queued reply chunks whose due time has
 * come, then waits up to 1 ms for input. It appends that input to received_, cuts out complete
 * 'U<U' frames, and answers each frame from the configured state or the responder by scheduling
 * replies in pending_. The test thread's setters, readers and WaitFor methods share mutex_ with
 * Run, and Run signals them through changed_ after each send and read.
 */
#include "tests/support/SimulatedMachine.h"
#include "tests/support/TestSupport.h"

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Settings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {
namespace {
// Offset of the three command letters in a received frame: 6 bytes before the mark, 3 mark bytes,
// the class byte and 2 length bytes.
constexpr std::size_t kCommandHeader = 12;
constexpr std::size_t kCommandMarkOffset = 6;
constexpr int kLoopWaitRealMs = 1;

// cfmakeraw turns off echo, line editing and byte translation, so frames pass unchanged. If
// tcgetattr fails, the settings stay as they are.
void MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
}
} // namespace

// ---- PtyTransport ----

PtyTransport::PtyTransport() {
    // Any failure below closes what was opened and returns early, leaving the members unset.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return;
    char name[256] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return;
    }
    // This slave descriptor stays open for the transport's lifetime, so the terminal keeps a slave
    // end while the program opens and closes the device. The raw mode set on it is the terminal's
    // own, so it also applies to the program's descriptor.
    int keeper = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (keeper < 0) {
        ::close(master);
        return;
    }
    MakeRaw(keeper);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    master_ = master;
    slaveKeeper_ = keeper;
    devicePath_ = name;
}

PtyTransport::~PtyTransport() {
    if (slaveKeeper_ >= 0)
        ::close(slaveKeeper_);
    if (master_ >= 0)
        ::close(master_);
}

// Returns 0 on a timeout, an error, end of file or a missing master. waitRealMs bounds only the
// poll, not the read.
std::size_t PtyTransport::Receive(std::uint8_t* buffer, std::size_t maxCount, int waitRealMs) {
    if (master_ < 0)
        return 0;
    pollfd pfd{master_, POLLIN, 0};
    if (::poll(&pfd, 1, waitRealMs) <= 0 || !(pfd.revents & POLLIN))
        return 0;
    ssize_t n = ::read(master_, buffer, maxCount);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Loops over partial writes. When the master is full, it waits up to 1 s for room and gives up on
// any other error.
bool PtyTransport::Send(const std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(master_, bytes + done, count - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd pfd{master_, POLLOUT, 0};
        if (::poll(&pfd, 1, 1000) <= 0)
            return false;
    }
    return true;
}

// ---- Frames ----

char ReceivedFrame::Class() const {
    // Byte 9 of a frame is its class letter; a frame too short to have one gives '\0'.
    return bytes.size() > 9 ? static_cast<char>(bytes[9]) : '\0';
}

// Up to three bytes from offset 12; a short frame gives fewer.
std::string ReceivedFrame::Command() const {
    std::string out;
    for (std::size_t i = kCommandHeader; i < kCommandHeader + 3 && i < bytes.size(); ++i)
        out += static_cast<char>(bytes[i]);
    return out;
}

// The length counts the three command bytes plus the data, low byte first. For data {0, 5}, the
// length is 5 and the frame carries bytes 5, 0.
Bytes SimulatedMachine::Reply(char classLetter, std::uint8_t c1, std::uint8_t c2, std::uint8_t c3,
                              const Bytes& data) {
    const std::size_t length = 3 + data.size();
    Bytes frame{'U',
                '>',
                'U',
                static_cast<std::uint8_t>(classLetter),
                static_cast<std::uint8_t>(length & 0xFF),
                static_cast<std::uint8_t>(length >> 8),
                c1,
                c2,
                c3};
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

Bytes SimulatedMachine::ReadyReply() {
    return Reply('M', 'D', 'S', 'N');
}
Bytes SimulatedMachine::BusyReply() {
    return Reply('M', 'D', 'S', 'M');
}
// The error number is the byte at offset 10 (the second data byte).
Bytes SimulatedMachine::ErrorReply(std::uint8_t number) {
    return Reply('E', 'E', 'R', 0xFF, {0, number});
}

// For 10 bytes, sizes {4, 4} and gapMs 20, the script is 4 bytes at delay 0, then 4 at 20, then
// the remaining 2 at 20. Sizes past the end of the bytes are ignored.
ReplyScript SimulatedMachine::Split(const Bytes& bytes, const std::vector<std::size_t>& sizes, int gapMs) {
    ReplyScript script;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        if (at >= bytes.size())
            break;
        const std::size_t n = std::min(size, bytes.size() - at);
        script.push_back({Bytes(bytes.data() + at, bytes.data() + at + n), script.empty() ? 0 : gapMs});
        at += n;
    }
    if (at < bytes.size())
        script.push_back({Bytes(bytes.data() + at, bytes.data() + bytes.size()), script.empty() ? 0 : gapMs});
    return script;
}

// ---- TcpTransport ----

TcpTransport::TcpTransport(const std::string& localAddress, int port) {
    // Binding to localAddress before connecting makes the server see the connection from that
    // address. errno is kept in connectError_ on any failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        connectError_ = errno;
        return;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        connectError_ = errno;
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    socket_ = fd;
}

namespace {
// A socket in repair mode is closed without a FIN or a reset.
void CloseQuietly(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on);
    ::close(fd);
}
} // namespace

TcpTransport::~TcpTransport() {
    if (socket_ >= 0)
        ::close(socket_);
    // Closed quietly, so the PC's end never learns that the connection went away.
    if (silent_ >= 0)
        CloseQuietly(silent_);
}

// Requires an open socket. Once the first socket is closed, a later failure leaves socket_ at -1
// and silent_ unchanged.
bool TcpTransport::GoSilent() {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    const int on = 1;
    if (socket_ < 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(socket_, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
        ::setsockopt(socket_, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0)
        return false;
    ::close(socket_);
    socket_ = -1;
    // The same two ends again, made in repair mode without a handshake and with
    // sequence numbers out of step with the PC's end: what the PC sends draws
    // nothing it accepts, as if the packets went nowhere.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int off = 0;
    // Selects one of the socket's queues, then sets that queue's sequence number.
    auto queue = [fd](int which, unsigned sequence) {
        return ::setsockopt(fd, IPPROTO_TCP, TCP_REPAIR_QUEUE, &which, sizeof which) == 0 &&
               ::setsockopt(fd, IPPROTO_TCP, TCP_QUEUE_SEQ, &sequence, sizeof sequence) == 0;
    };
    // Repair mode must be on before the sequence numbers are set and before connect, so that
    // connect makes no handshake. SO_REUSEADDR lets the local port that was just freed be bound
    // again. Repair mode is turned off last, so the socket then behaves as a normal connection.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0 ||
        !queue(TCP_SEND_QUEUE, 0x12345678u) || !queue(TCP_RECV_QUEUE, 0x23456789u) ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_REPAIR, &off, sizeof off) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    silent_ = fd;
    return true;
}

std::size_t TcpTransport::Receive(std::uint8_t* buffer, std::size_t maxCount, int waitRealMs) {
    // Sleeps the whole wait, so Run's loop keeps its pace instead of spinning when there is
    // nothing to read.
    if (socket_ < 0 || peerClosed_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitRealMs));
        return 0;
    }
    pollfd pfd{socket_, POLLIN, 0};
    if (::poll(&pfd, 1, waitRealMs) <= 0)
        return 0;
    const ssize_t n = ::recv(socket_, buffer, maxCount, 0);
    // End of file or a hard error marks the peer closed; every later call then only sleeps.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        peerClosed_ = true;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void TcpTransport::Reset() {
    if (socket_ < 0)
        return;
    // A zero linger makes close reset the connection instead of ending it with a FIN.
    linger abort{1, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(socket_);
    socket_ = -1;
}

bool TcpTransport::Send(const std::uint8_t* bytes, std::size_t count) {
    // A busy PC may take nothing for a while: only a program that stopped reading takes nothing for this long.
    return Send(bytes, count, kMustHappenMs);
}

// MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal. stallRealMs limits
// each wait for room, not the whole send.
bool TcpTransport::Send(const std::uint8_t* bytes, std::size_t count, int stallRealMs) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::send(socket_, bytes + done, count - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd pfd{socket_, POLLOUT, 0};
        if (::poll(&pfd, 1, stallRealMs) <= 0)
            return false;
    }
    return true;
}

// ---- SimulatedMachine ----

std::unique_ptr<SimulatedMachine> SimulatedMachine::OnSerialPort(int port) {
    // Returns nullptr when no pseudo-terminal could be made. For port 3, the program's COM3 is
    // mapped to this pty's device path.
    auto pty = std::make_unique<PtyTransport>();
    if (!pty->IsValid())
        return nullptr;
    platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM" + std::to_string(port),
                                        pty->DevicePath());
    return std::make_unique<SimulatedMachine>(std::move(pty));
}

SimulatedMachine::SimulatedMachine(std::unique_ptr<MachineTransport> transport)
    : transport_(std::move(transport)) {
    // Started last, once transport_ is set, since Run uses it at once.
    thread_ = std::thread([this] { Run(); });
}

SimulatedMachine::~SimulatedMachine() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock that Run reads it under. Join then waits at most one Receive wait
        // plus any Send in progress.
        stop_ = true;
    }
    thread_.join();
}

void SimulatedMachine::SetStateAnswer(StateAnswer answer, int delayMs) {
    // The setters take mutex_ because Run reads these values on its own thread while answering
    // frames.
    std::lock_guard lock(mutex_);
    stateAnswer_ = answer;
    stateDelayMs_ = delayMs;
}

void SimulatedMachine::SetMachineInfo(const Bytes& infoData) {
    std::lock_guard lock(mutex_);
    machineInfo_ = infoData;
}

void SimulatedMachine::SetSpeed(std::uint16_t speed) {
    std::lock_guard lock(mutex_);
    speed_ = speed;
}

void SimulatedMachine::SetStitchCounter(std::int32_t stitches) {
    std::lock_guard lock(mutex_);
    stitchCounter_ = stitches;
}

// The stitch count is stored low byte first from offset 13. For 70000 (0x11170), the bytes are
// 0x70, 0x11, 0x01, 0x00. Names are cut to 9 bytes.
Bytes SimulatedMachine::MachineInfoData(const MachineInfo& info) {
    // Offsets of the reply minus 9.
    Bytes data(26, 0);
    data[0] = info.hasDesign ? 1 : 0;
    data[1] = info.number;
    for (std::size_t i = 0; i < info.name.size() && i < 9; ++i)
        data[3 + i] = static_cast<std::uint8_t>(info.name[i]);
    for (int i = 0; i < 4; ++i)
        data[13 + i] = static_cast<std::uint8_t>(info.stitches >> (8 * i));
    data[18] = info.designTop ? 'Y' : 'N';
    data[20] = info.capFrame ? 'Y' : 'N';
    data[22] = info.needle;
    data[23] = info.model;
    data[24] = info.convertCap ? 'Y' : 'N';
    data[25] = info.capMode;
    return data;
}

void SimulatedMachine::SetSettingData(Setting setting, const Bytes& data) {
    std::lock_guard lock(mutex_);
    settingData_[setting] = data;
}

// Answers only class 'R' reads listed in the table. The reply's command letters can differ from
// the request's (ROF is answered as POF). It returns empty when no data is set for the setting, so
// Run goes on to its other answers.
Bytes SimulatedMachine::SettingReplyLocked(const ReceivedFrame& frame) const {
    struct Answer {
        const char* request;
        Setting setting;
        std::uint8_t reply[3];
    };
    static constexpr Answer kAnswers[] = {
        {"RAD", Setting::Adjust, {'R', 'A', 'D'}},  {"RRP", Setting::Repeat, {'R', 'R', 'P'}},
        {"ROF", Setting::Offset, {'P', 'O', 'F'}},  {"ROG", Setting::Origin, {'P', 'O', 0xFF}},
        {"RND", Setting::Needle, {'P', 'N', 0xFF}}, {"RFO", Setting::FrameOut, {'P', 'F', 0xFF}}};
    if (frame.Class() != 'R')
        return {};
    for (const Answer& answer : kAnswers) {
        if (frame.Command() != answer.request)
            continue;
        const auto data = settingData_.find(answer.setting);
        if (data == settingData_.end() || data->second.empty())
            return {};
        return Reply('M', answer.reply[0], answer.reply[1], answer.reply[2], data->second);
    }
    return {};
}

void SimulatedMachine::SetMoveAnswers(bool answer, std::uint8_t needle) {
    std::lock_guard lock(mutex_);
    moveAnswers_ = answer;
    needle_ = needle;
}

void SimulatedMachine::SetDirectData(std::int32_t stitch, std::uint16_t change) {
    std::lock_guard lock(mutex_);
    hasDirect_ = true;
    directStitch_ = stitch;
    directChange_ = change;
}

void SimulatedMachine::SetPatternMemory(std::uint8_t current, const std::vector<PatternRecord>& records,
                                        bool answer) {
    std::lock_guard lock(mutex_);
    patternCurrent_ = current;
    patterns_ = records;
    patternAnswers_ = answer;
}

// One record gives 1 + 16 + 16 = 33 bytes. Stitches take three bytes, low first, and names are cut
// to 8 bytes.
Bytes SimulatedMachine::PatternListData(std::uint8_t current, const std::vector<PatternRecord>& records) {
    // Byte 9 the current design, 16-byte records from byte 10, a record numbered 0 at the end.
    Bytes data{current};
    for (const PatternRecord& r : records) {
        Bytes record(16, 0);
        record[0] = r.number;
        for (std::size_t i = 0; i < r.name.size() && i < 8; ++i)
            record[2 + i] = static_cast<std::uint8_t>(r.name[i]);
        for (int i = 0; i < 3; ++i)
            record[12 + i] = static_cast<std::uint8_t>(r.stitches >> (8 * i));
        data.insert(data.end(), record.begin(), record.end());
    }
    data.insert(data.end(), 16, 0);
    return data;
}

// Returns empty when nothing here applies, so Run tries its next answer.
Bytes SimulatedMachine::ConsoleReplyLocked(const ReceivedFrame& frame) {
    const std::string command = frame.Command();
    const auto byteAt = [&](std::size_t offset) -> std::uint8_t {
        return offset < frame.bytes.size() ? frame.bytes[offset] : 0;
    };
    if (frame.Class() == 'O' && moveAnswers_) {
        if (command == "D>/" || command == "D</") {
            // Each move request shifts needle_ by one, and the reply carries the new needle.
            needle_ += command == "D>/" ? 1 : -1;
            return Reply('M', 'P', 'L', 0xFF, {0, static_cast<std::uint8_t>(needle_)});
        }
        if (command == "DTY" || command == "DTN")
            return Reply('O', 'D', 'T', static_cast<std::uint8_t>(command[2]));
    }
    // After a zero byte, the reply carries the stitch as four bytes, low first, then the change as
    // two bytes.
    if (frame.Class() == 'R' && command == std::string("RW\xFF") && hasDirect_) {
        const auto stitch = static_cast<std::uint32_t>(directStitch_);
        return Reply('M', 'F', 'D', 0xFF,
                     {0, static_cast<std::uint8_t>(stitch), static_cast<std::uint8_t>(stitch >> 8),
                      static_cast<std::uint8_t>(stitch >> 16), static_cast<std::uint8_t>(stitch >> 24), 0,
                      static_cast<std::uint8_t>(directChange_), static_cast<std::uint8_t>(directChange_ >> 8),
                      0, 1, 0});
    }
    const bool listRequest = frame.Class() == 'R' && command == std::string("RD\xFF");
    const bool operation = frame.Class() == 'M' && command == "PPP";
    if (!patternAnswers_ || (!listRequest && !operation))
        return {};
    if (operation) {
        // Offset 15 holds the operation and offset 16 the design number. byteAt reads 0 past the
        // end, so a short frame takes the default case.
        const std::uint8_t number = byteAt(16);
        const auto record = std::find_if(patterns_.begin(), patterns_.end(),
                                         [&](const PatternRecord& r) { return r.number == number; });
        switch (byteAt(15)) {
        case 1:
            patternCurrent_ = number;
            break;
        case 2:
            if (record != patterns_.end())
                patterns_.erase(record);
            break;
        case 3:
            if (record != patterns_.end() && frame.bytes.size() >= 26)
                record->name = std::string(frame.bytes.begin() + 18, frame.bytes.begin() + 26);
            break;
        default:
            break;
        }
    }
    // Both a list request and any operation get the current list, so an operation's effect shows
    // in its reply.
    const Bytes data = PatternListData(patternCurrent_, patterns_);
    return Reply('M', 'P', 'P', 'N', data);
}

void SimulatedMachine::SetResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void SimulatedMachine::Send(const ReplyScript& script) {
    std::lock_guard lock(mutex_);
    ScheduleLocked(script);
}

void SimulatedMachine::Send(const Bytes& bytes) {
    Send(ReplyScript{{bytes, 0}});
}

// With now at 1000, a last queued due time of 1050 and chunk delays 0 and 20, the chunks fall due
// at 1050 and 1070. Run always takes pending_'s first entry as the next one due.
void SimulatedMachine::ScheduleLocked(const ReplyScript& script) {
    std::int64_t due = platform::NowMs();
    // Follow whatever is already queued, so that scripts never overtake each other.
    if (!pending_.empty())
        due = std::max(due, pending_.rbegin()->first);
    for (const ReplyChunk& chunk : script) {
        due += chunk.delayMs;
        pending_.emplace(due, chunk.bytes);
    }
}

Bytes SimulatedMachine::ReceivedBytes() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<ReceivedFrame> SimulatedMachine::ReceivedFrames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

void SimulatedMachine::ClearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
    frames_.clear();
    // Resets the scan position because it indexes received_, which is now empty.
    scanPosition_ = 0;
}

bool SimulatedMachine::WaitForBytes(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    const Deadline deadline(timeoutMs);
    // Wakes every 2 ms as well as on a notify, so the deadline is checked even when nothing
    // arrives.
    while (received_.size() < count) {
        if (deadline.Passed())
            return false;
        changed_.wait_for(lock, std::chrono::milliseconds(2));
    }
    return true;
}

bool SimulatedMachine::WaitForFrames(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    const Deadline deadline(timeoutMs);
    while (frames_.size() < count) {
        if (deadline.Passed())
            return false;
        changed_.wait_for(lock, std::chrono::milliseconds(2));
    }
    return true;
}

// Returns true once the last queued chunk has been taken from pending_.
bool SimulatedMachine::WaitUntilSent(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    const Deadline deadline(timeoutMs);
    while (!pending_.empty()) {
        if (deadline.Passed())
            return false;
        changed_.wait_for(lock, std::chrono::milliseconds(2));
    }
    return true;
}

void SimulatedMachine::ParseFramesLocked(std::vector<ReceivedFrame>& fresh) {
    for (;;) {
        std::size_t mark = scanPosition_;
        // Scans for the 'U<U' mark. With no mark, the loop stops two bytes short of the end.
        while (mark + 3 <= received_.size() &&
               !(received_[mark] == 'U' && received_[mark + 1] == '<' && received_[mark + 2] == 'U'))
            ++mark;
        // With 10 bytes and no mark, mark stops at 8, so the last two bytes, which could begin a
        // mark, are scanned again later. The max keeps the scan position from moving back.
        if (mark + 6 > received_.size()) {
            // Keep a possible start of a mark for the next read.
            scanPosition_ = std::max(scanPosition_, mark);
            return;
        }
        // The length counts the bytes after the two length bytes. A mark at 6 with length 5 gives
        // end 17, and the frame is bytes 0 to 16.
        const std::size_t length = received_[mark + 4] | (received_[mark + 5] << 8);
        const std::size_t end = mark + 6 + length;
        if (end > received_.size()) {
            // The body is incomplete, so the frame is kept for the next read, starting again at
            // its mark.
            scanPosition_ = mark;
            return;
        }
        const std::size_t begin = mark >= kCommandMarkOffset ? mark - kCommandMarkOffset : 0;
        fresh.push_back(
            ReceivedFrame{Bytes(received_.data() + begin, received_.data() + end), platform::NowMs()});
        scanPosition_ = end;
    }
}

void SimulatedMachine::Run() {
    std::uint8_t buffer[4096];
    for (;;) {
        // Write what is due.
        for (;;) {
            Bytes out;
            {
                std::lock_guard lock(mutex_);
                if (stop_)
                    return;
                // Only chunks already due go out; later ones wait for a following pass.
                if (pending_.empty() || pending_.begin()->first > platform::NowMs())
                    break;
                out = std::move(pending_.begin()->second);
                pending_.erase(pending_.begin());
            }
            // Sent without mutex_, so the test thread is not blocked during a slow send.
            transport_->Send(out.data(), out.size());
            changed_.notify_all();
        }
        // This 1 ms wait also bounds how late a due chunk goes out.
        const std::size_t n = transport_->Receive(buffer, sizeof buffer, kLoopWaitRealMs);
        if (n == 0)
            continue;
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), buffer, buffer + n);
        std::vector<ReceivedFrame> fresh;
        ParseFramesLocked(fresh);
        // The first matching answer wins, in this order: fixed reads, console, settings, state,
        // responder. Every frame is recorded, answered or not.
        for (ReceivedFrame& frame : fresh) {
            const bool read = frame.Class() == 'R';
            const std::string command = frame.Command();
            const bool stateRequest = read && command == std::string("RJ\xFF");
            if (read && command == std::string("RI\xFF")) {
                if (!machineInfo_.empty())
                    ScheduleLocked({{Reply('M', 'P', 'I', 0xFF, machineInfo_), 0}});
            } else if (read && command == std::string("RK\xFF")) {
                ScheduleLocked(
                    {{Reply('M', 'P', 'X', 0xFF,
                            {0, static_cast<std::uint8_t>(speed_), static_cast<std::uint8_t>(speed_ >> 8)}),
                      0}});
            } else if (read && command == std::string("RH\xFF")) {
                const auto counter = static_cast<std::uint32_t>(stitchCounter_);
                ScheduleLocked(
                    {{Reply('M', 'P', 'H', 0xFF,
                            {0, static_cast<std::uint8_t>(counter), static_cast<std::uint8_t>(counter >> 8),
                             static_cast<std::uint8_t>(counter >> 16),
                             static_cast<std::uint8_t>(counter >> 24)}),
                      0}});
            } else if (const Bytes reply = ConsoleReplyLocked(frame); !reply.empty()) {
                ScheduleLocked({{reply, 0}});
            } else if (const Bytes reply = SettingReplyLocked(frame); !reply.empty()) {
                ScheduleLocked({{reply, 0}});
            } else if (stateRequest) {
                // Silent schedules nothing. The delay counts from after any replies already
                // queued.
                if (stateAnswer_ != StateAnswer::Silent)
                    ScheduleLocked(
                        {{stateAnswer_ == StateAnswer::Ready ? ReadyReply() : BusyReply(), stateDelayMs_}});
            } else if (responder_) {
                // The responder runs on this thread with mutex_ held; its script is queued behind
                // earlier replies.
                ScheduleLocked(responder_(frame));
            }
            frames_.push_back(std::move(frame));
        }
        changed_.notify_all();
    }
}

} // namespace testsupport
