// One machine that sends nothing but error replies, a million of them, through
// the network program's real server, window and log, while another machine
// connects. Prints the resident memory the flood adds, how long the newcomer
// waits for its first request, and the main thread's time per reply.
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
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kReplies = 1000000;
constexpr std::size_t kChunk = 1000;
constexpr std::size_t kRequestSize = 17;

void Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char* argv[]) {
    benchdesign::OffscreenHome home;
    QApplication app(argc, argv);
    platform::SetSettingsApplication(LanSettings::kApplication);
    std::filesystem::current_path(home.Path());
    int port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    LanSettings::Write(LanSettings::EthPortNumber, port);
    std::filesystem::create_directories(platform::SettingsFolder());
    std::ofstream(platform::SettingsFolder() / "hosts") << "127.0.0.2 EMB1\n127.0.0.3 EMB2\n";

    lan::TMainForm form;
    form.FormCreate();
    form.show();
    const int flooding = benchdesign::ConnectFrom(2, port);
    while (form.Connections().empty())
        Pump();
    lan::TClientConnect& connection = *form.Connections()[0];
    for (int i = 0; i < 200; ++i)
        Pump();
    const double rssBefore = benchdesign::StatusMegabytes("VmRSS:");

    const std::vector<std::uint8_t> error{0x55, 0x3E, 0x55, 0x45, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42};
    std::vector<std::uint8_t> chunk;
    for (std::size_t i = 0; i < kChunk; ++i)
        chunk.insert(chunk.end(), error.begin(), error.end());
    const std::size_t before = connection.DeliveredFrames();
    timespec cpu0{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    std::thread machine([&] {
        for (std::size_t i = 0; i < kReplies / kChunk; ++i)
            benchdesign::SendAll(flooding, chunk.data(), chunk.size());
    });

    while (connection.DeliveredFrames() < before + 10 * kChunk)
        Pump();
    const int newcomer = benchdesign::ConnectFrom(3, port);
    const auto connected = std::chrono::steady_clock::now();
    std::size_t received = 0;
    while (received < kRequestSize) {
        std::uint8_t buffer[64];
        const ssize_t n = ::recv(newcomer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            received += static_cast<std::size_t>(n);
        else
            Pump();
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - connected).count();
    const std::size_t duringWait = connection.DeliveredFrames() - before;

    while (connection.DeliveredFrames() < before + kReplies)
        Pump();
    for (int i = 0; i < 50; ++i)
        Pump();
    timespec cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    machine.join();
    const double rssAfter = benchdesign::StatusMegabytes("VmRSS:");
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
    std::printf("log lines kept: %zu (goal 200)\n", window ? window->Log().Lines().size() : 0);
    ::close(newcomer);
    ::close(flooding);
    return window && window->Log().Lines().size() == 200 ? 0 : 1;
}
