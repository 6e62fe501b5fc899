// The network program's server under a workshop's worth of machines, and then
// some: 100 machines on loopback (127.0.0.2 to .101) send state, progress and
// log frames, split across writes and joined in one, through the real server,
// its connections, windows and logs. Prints the frames handled per second of
// the main thread's time and of wall time, and the resident memory with the
// 100 machine windows open. A server that cannot listen, a machine it does
// not take or frames that never arrive end the bench with a message.
#include "bench/LoopbackMachines.h"
#include "bench/OffscreenHome.h"
#include "bench/ProcessStatus.h"
#include "lan/ClientConnect.h"
#include "lan/LanSettings.h"
#include "lan/MDIChild.h"
#include "lan/MainForm.h"
#include "machine/ReplyFrame.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTcpServer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMachines = 100;
constexpr int kRounds = 400; // each round: 1 log, 4 progress, 4 state frames
constexpr int kFramesPerRound = 9;

using Bytes = std::vector<std::uint8_t>;

using benchdesign::ConnectFrom;
using benchdesign::SendAll;

// Only a fault takes this long: the whole run takes seconds.
constexpr std::chrono::seconds kDeadline{120};

// Prints the reason and returns 1, so main can return it directly.
int Fail(const std::string& why) {
    std::fprintf(stderr, "bench_lan_server: %s\n", why.c_str());
    return 1;
}

// A port the server can listen on, below the range the system hands to
// outgoing connections (so no machine's own port can take it meanwhile), or 0.
int FreeListenPort() {
    // The system's usual range, kept if the file cannot be opened.
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    // Searches downward from just below the outgoing range, at most 2,000 ports and never below
    // 1024. With low 32768 it tries 32767 down to 30768.
    for (int port = std::min(low, 65536) - 1; port >= 1024 && port >= low - 2000; --port) {
        QTcpServer probe;
        // The probe closes at the end of each pass, so the returned port is free again for the
        // form's server.
        if (probe.listen(QHostAddress::Any, static_cast<quint16>(port)))
            return port;
    }
    return 0;
}

using benchdesign::StatusMegabytes;

// The calling thread's CPU time only, here the main thread's.
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Builds one machine's whole byte stream in advance: an information frame, then per round one log
// frame and four pairs of progress and state frames.
Bytes Stream(int machine) {
    Bytes stream;
    auto add = [&](const Bytes& frame) { stream.insert(stream.end(), frame.begin(), frame.end()); };
    Bytes info(40, 0);
    info[0] = 1;
    info[1] = 1;
    info[3] = 'A';
    info[13] = 0x10;
    info[23] = 1;
    add(TReplyFrame::Make('M', 'P', 'I', 0xFF, info));
    for (int round = 0; round < kRounds; ++round) {
        Bytes log(32, 0);
        // For machine 2 in round 0 this is "M2 event 0", copied in from byte 2 of the 32-byte
        // payload.
        const std::string text = "M" + std::to_string(machine) + " event " + std::to_string(round);
        std::copy(text.begin(), text.end(), log.begin() + 2);
        log[28] = 12, log[29] = 12, log[30] = 9, log[31] = 7;
        add(TReplyFrame::Make('I', 'G', 0, 0, log));
        for (int i = 0; i < 4; ++i) {
            Bytes progress(10, 0);
            // Positions run from 1024 to 1024 + 399 × 4 + 3 = 2623, stored little-endian in bytes
            // 6 to 9.
            const std::uint32_t position = 1024 + static_cast<std::uint32_t>(round * 4 + i);
            for (int b = 0; b < 4; ++b)
                progress[6 + b] = static_cast<std::uint8_t>(position >> (8 * b));
            add(TReplyFrame::Make('I', '%', 'G', 0xFF, progress));
            add(TReplyFrame::Make('M', 'D', 'S', i % 2 ? 'N' : 'S'));
        }
    }
    return stream;
}

} // namespace

int main(int argc, char* argv[]) {
    benchdesign::OffscreenHome home;
    QApplication app(argc, argv);
    platform::SetSettingsApplication(LanSettings::kApplication);
    const std::filesystem::path start = home.Path();
    std::filesystem::current_path(start);
    // A box would wait for an operator nobody sees: its text ends the bench instead.
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest& box) -> int {
        std::fprintf(stderr, "bench_lan_server: %s: %s\n", box.caption.c_str(), box.text.c_str());
        // Exit code 2 tells a message box apart from a failure reported through Fail.
        std::exit(2);
    });
    const int port = FreeListenPort();
    if (port == 0)
        return Fail("no free port below the range of outgoing connections");
    LanSettings::Write(LanSettings::EthPortNumber, port);
    // Raised to 100 so the server takes every machine.
    LanSettings::Write(LanSettings::MaxConnections, kMachines);
    std::string hosts;
    for (int m = 2; m < 2 + kMachines; ++m)
        hosts += "127.0.0." + std::to_string(m) + " M" + std::to_string(m) + "\n";
    std::filesystem::create_directories(platform::SettingsFolder());
    std::ofstream(platform::SettingsFolder() / "hosts") << hosts;

    // Read before the form exists, so the later reading shows what the form and its 100 windows
    // add.
    const double rssBefore = StatusMegabytes("VmRSS:");
    lan::TMainForm form;
    form.FormCreate();
    form.show();
    if (!form.IsServerActive())
        return Fail("the server is not listening on port " + std::to_string(port));

    std::vector<int> sockets;
    for (int m = 2; m < 2 + kMachines; ++m) {
        const int fd = ConnectFrom(m, port);
        if (fd < 0)
            return Fail("machine 127.0.0." + std::to_string(m) + " cannot connect to port " +
                        std::to_string(port));
        sockets.push_back(fd);
        // Each machine gets its own 120 s to be taken before the next connects.
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (static_cast<int>(form.Connections().size()) < static_cast<int>(sockets.size())) {
            if (std::chrono::steady_clock::now() > deadline)
                return Fail("the server did not take machine 127.0.0." + std::to_string(m));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    // Extra event passes let the 100 windows finish opening before memory is read.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents();
    const double rssOpen = StatusMegabytes("VmRSS:");

    std::vector<Bytes> streams;
    for (int m = 2; m < 2 + kMachines; ++m)
        streams.push_back(Stream(m));
    const std::size_t frames = static_cast<std::size_t>(kMachines) * (1 + kRounds * kFramesPerRound);

    std::atomic<int> started{0};
    std::vector<std::thread> machines;
    // Both clocks start before the threads are created, so thread start-up counts toward the time.
    const double cpuBefore = ThreadCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (int i = 0; i < kMachines; ++i) {
        // Only i is copied; streams and sockets are captured by reference and must live until the
        // joins below.
        machines.emplace_back([&, i] {
            ++started;
            const Bytes& stream = streams[static_cast<std::size_t>(i)];
            // Writes of 1 to 300 bytes: frames split and joined.
            std::size_t at = 0, step = 1;
            while (at < stream.size()) {
                const std::size_t count = std::min(step, stream.size() - at);
                SendAll(sockets[static_cast<std::size_t>(i)], stream.data() + at, count);
                at += count;
                // Write sizes cycle through 1, 8, 57, 100, 101, 108, 157, 200, 201, 208, 257, 300
                // and then 1 again, always between 1 and 300 bytes.
                step = step * 7 % 300 + 1;
            }
        });
    }
    // "2623", the last position each machine sends.
    const QString last = QString::number(1024 + kRounds * 4 - 1);
    // Done only when every frame has been counted as delivered and every window's Edit5 shows the
    // last position, so the windows have caught up as well.
    auto done = [&] {
        std::size_t delivered = 0;
        for (const lan::TClientConnect* connection : form.Connections())
            delivered += connection->DeliveredFrames();
        if (delivered < frames)
            return false;
        for (lan::TMDIChild* window : form.MachineWindows())
            if (window->Edit5->text() != last)
                return false;
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::size_t delivered = 0;
            for (const lan::TClientConnect* connection : form.Connections())
                delivered += connection->DeliveredFrames();
            std::fprintf(stderr, "bench_lan_server: %zu of %zu frames delivered\n", delivered, frames);
            // Unlike a normal return, _Exit runs no destructors; destroying the still-joinable
            // threads would call std::terminate.
            std::_Exit(1); // the machines' threads may still be sending
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Read before the joins, so waiting for the threads is not timed.
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    for (std::thread& machine : machines)
        machine.join();

    std::size_t wrong = 0;
    for (lan::TMDIChild* window : form.MachineWindows()) {
        // Flushed first, so lines still held by the window are in the log read below.
        window->FlushLog();
        const std::string own = window->MachineName() + " event ";
        // The log lists the newest line first, so this window's lines must read event 399, 398 and
        // so on down. A missing line shifts the expected number, so every later line then counts
        // as wrong.
        int expected = kRounds - 1;
        for (const std::string& line : window->Log().Lines()) {
            // rfind at position 0 tests whether the line starts with the prefix. Other machines'
            // lines are skipped here.
            if (line.rfind(own, 0) != 0)
                continue;
            // The trailing space keeps, for example, "event 39" from matching a line for event
            // 399.
            if (line.rfind(own + std::to_string(expected) + " ", 0) != 0)
                ++wrong;
            --expected;
        }
    }
    std::printf("machines %d, frames %zu, main thread %.3f s CPU, %.3f s wall\n", kMachines, frames, cpu,
                wall);
    // For example, 360,100 frames in 3.6 s of CPU give about 100,028 per second.
    std::printf("frames per second of main-thread CPU: %.0f (goal at least 50000)\n", frames / cpu);
    std::printf("frames per second of wall time: %.0f\n", frames / wall);
    std::printf("resident memory: %.1f MB before the window, %.1f MB with %d machine windows open (goal at "
                "most 150)\n",
                rssBefore, rssOpen, kMachines);
    std::printf("log lines out of order or foreign: %zu\n", wrong);
    for (int fd : sockets)
        ::close(fd);
    // The exit code depends only on the log check, not on the throughput or memory goals.
    return wrong == 0 ? 0 : 1;
}
