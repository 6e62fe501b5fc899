// One machine that sends nothing but error replies, a million of them, through
// the network program's real server, window and log, while another machine
// connects. Prints the resident memory the flood adds, how long the newcomer
// waits for its first request, and the main thread's time per reply. Then a
// peer floods 100 MB of random bytes while three more machines connect, one
// after the other: prints how long each waits for its request.
#include "bench/LoopbackMachines.h"
#include "bench/OffscreenHome.h"
#include "bench/ProcessStatus.h"
#include "lan/ClientConnect.h"
#include "lan/LanSettings.h"
#include "lan/MDIChild.h"
#include "lan/MainForm.h"
#include "machine/ReplyFrame.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTcpServer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

// A million error replies, sent as 1,000 writes of kChunk replies each, so each write carries
// 11,000 bytes of the 11-byte reply below.
constexpr std::size_t kReplies = 1000000;
constexpr std::size_t kChunk = 1000;
// The newcomer counts as served once at least this many bytes have come to it; their content is
// not checked.
constexpr std::size_t kRequestSize = 17;

// Runs the main thread's pending Qt events for up to 5 ms. Every wait in this bench calls it,
// because the server, its connections and windows only make progress while the main thread's
// events are processed.
void Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Seconds from the connect of machine `n` until its first request has come.
double WaitForRequest(int n, int port) {
    // The clock starts once the connect has returned, so the time is the server's side alone:
    // accepting, then sending the request.
    const int newcomer = benchdesign::ConnectFrom(n, port);
    const auto connected = std::chrono::steady_clock::now();
    std::size_t received = 0;
    while (received < kRequestSize) {
        std::uint8_t buffer[64];
        // Non-blocking, because the bytes can only come while Pump runs the server on this same
        // thread: a blocking recv would wait forever.
        const ssize_t got = ::recv(newcomer, buffer, sizeof buffer, MSG_DONTWAIT);
        // A closed connection (0) and no data yet (-1) both lead to Pump, so the loop keeps
        // waiting in either case.
        if (got > 0)
            received += static_cast<std::size_t>(got);
        else
            Pump();
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - connected).count();
    ::close(newcomer);
    return waited;
}

// A peer sends 100 MB of random bytes; machines connect at 10, 40 and 70 MB.
void RandomFlood(int port) {
    // 100 << 20 = 104,857,600 bytes, exactly 1,600 of the 64 KiB chunks below, so the sender stops
    // at the goal without overshooting.
    constexpr std::size_t kFloodBytes = std::size_t{100} << 20;
    const int peer = benchdesign::ConnectFrom(4, port);
    // Atomic because the sender thread adds to it while the main thread reads it to decide when to
    // connect the next machine.
    std::atomic<std::size_t> sent{0};
    std::thread sender([&] {
        // A fixed seed, so every run floods the same bytes.
        std::mt19937 random(38);
        std::vector<std::uint8_t> chunk(64 * 1024);
        while (sent < kFloodBytes) {
            for (std::uint8_t& byte : chunk)
                byte = static_cast<std::uint8_t>(random());
            benchdesign::SendAll(peer, chunk.data(), chunk.size());
            sent += chunk.size();
        }
    });
    for (int round = 0; round < 3; ++round) {
        // Round 0 gives 10 << 20, round 1 gives 40 MB, round 2 gives 70 MB; machines 5, 6 and 7
        // connect at these points.
        const std::size_t mark = (std::size_t{10} + std::size_t{30} * static_cast<std::size_t>(round)) << 20;
        // Pumping lets the server read the flood. Without it the socket buffers fill, SendAll
        // blocks and sent stops growing.
        while (sent < mark)
            Pump();
        std::printf("random-byte flood at %zu MB: a machine connecting got its request after %.3f s (goal "
                    "below 1)\n",
                    mark >> 20, WaitForRequest(5 + round, port));
    }
    // The server must read the whole flood before the join, or the sender could stay blocked in
    // SendAll.
    while (sent < kFloodBytes)
        Pump();
    sender.join();
    ::close(peer);
}

} // namespace

int main(int argc, char* argv[]) {
    benchdesign::OffscreenHome home;
    QApplication app(argc, argv);
    platform::SetSettingsApplication(LanSettings::kApplication);
    std::filesystem::current_path(home.Path());
    // Listening on port 0 makes the system pick a free port. The probe closes at the block's end,
    // so the form's server can take that port.
    int port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    // The form takes its listening port from this setting.
    LanSettings::Write(LanSettings::EthPortNumber, port);
    std::filesystem::create_directories(platform::SettingsFolder());
    std::ofstream(platform::SettingsFolder() / "hosts") << "127.0.0.2 EMB1\n127.0.0.3 EMB2\n";

    lan::TMainForm form;
    form.FormCreate();
    form.show();
    // Machine 2 (EMB1) is the one that floods.
    const int flooding = benchdesign::ConnectFrom(2, port);
    while (form.Connections().empty())
        Pump();
    lan::TClientConnect& connection = *form.Connections()[0];
    // Lets the new connection and its window settle before the memory baseline is read.
    for (int i = 0; i < 200; ++i)
        Pump();
    const double rssBefore = benchdesign::StatusMegabytes("VmRSS:");

    const std::vector<std::uint8_t> error{0x55, 0x3E, 0x55, 0x45, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42};
    std::vector<std::uint8_t> chunk;
    for (std::size_t i = 0; i < kChunk; ++i)
        chunk.insert(chunk.end(), error.begin(), error.end());
    // A baseline, so frames already delivered before the flood are not counted.
    const std::size_t before = connection.DeliveredFrames();
    timespec cpu0{};
    // CPU of the main thread only: the sender thread's work is not included.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    std::thread machine([&] {
        for (std::size_t i = 0; i < kReplies / kChunk; ++i)
            benchdesign::SendAll(flooding, chunk.data(), chunk.size());
    });

    // Waits for 10,000 replies so the newcomer connects while the flood is under way.
    while (connection.DeliveredFrames() < before + 10 * kChunk)
        Pump();
    const double waited = WaitForRequest(3, port);
    const std::size_t duringWait = connection.DeliveredFrames() - before;

    while (connection.DeliveredFrames() < before + kReplies)
        Pump();
    // Extra passes let the window and log finish their work on the last replies before CPU and
    // memory are read.
    for (int i = 0; i < 50; ++i)
        Pump();
    timespec cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    machine.join();
    const double rssAfter = benchdesign::StatusMegabytes("VmRSS:");
    // A negative nanosecond difference is offset by the seconds. For example, from 1.9 s to 3.1 s:
    // (3 - 1) + (0.1 - 0.9) = 1.2 s.
    const double cpu = static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;

    const lan::TMDIChild* window = form.WindowOf(connection);
    std::printf("error replies %zu, main thread %.3f s CPU (%.2f us per reply)\n", kReplies, cpu,
                cpu / static_cast<double>(kReplies) * 1e6);
    std::printf("resident memory: %.1f MB before, %.1f MB after, %+.1f MB (goal below +20)\n", rssBefore,
                rssAfter, rssAfter - rssBefore);
    std::printf(
        "a machine connecting during the flood got its request after %.3f s (goal below 1), %zu replies "
        "in\n",
        waited, duringWait);
    // The exit code depends only on the log holding exactly 200 lines, not on the timing or memory
    // goals.
    const bool kept = window && window->Log().Lines().size() == 200;
    std::printf("log lines kept: %zu (goal 200)\n", window ? window->Log().Lines().size() : 0);
    ::close(flooding);
    // The random flood runs on the same server afterwards and does not change the exit code.
    RandomFlood(port);
    return kept ? 0 : 1;
}
