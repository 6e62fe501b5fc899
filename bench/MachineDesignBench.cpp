// Twenty machines reporting large designs at once, as a workshop's machines
// do when they connect in the morning, to the network program's real server
// and windows while another machine keeps reporting its state: the longest
// the event loop went without answering (a 5 ms timer's longest gap), the
// time until every window's picture is drawn, the resident memory before the
// reads, at their peak and after them (the machines left and the reads
// ended), over rounds of the machines coming and going, and the time from
// File > Exit, with the designs being read again, to the end of the program.
#include "bench/BenchDesign.h"
#include "bench/LoopStall.h"
#include "bench/LoopbackMachines.h"
#include "bench/MachineReports.h"
#include "bench/OffscreenHome.h"
#include "bench/ProcessStatus.h"
#include "lan-core/ThumbnailIndex.h"
#include "lan/DesignReadPool.h"
#include "lan/LanSettings.h"
#include "lan/MDIChild.h"
#include "lan/MachineDesign.h"
#include "lan/MainForm.h"
#include "machine/ReplyFrame.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kDefaultMegabytes = 30; // another size as the first argument
constexpr int kMachines = 20;
constexpr int kChattingMachine = kMachines + 10; // 127.0.0.30
constexpr qint64 kGiveUpMs = 600000;
constexpr int kRounds = 3; // of the machines leaving and coming back

std::string MachineName(int i) {
    return "M" + std::to_string(10 + i);
}

} // namespace

int main(int argc, char* argv[]) {
    benchdesign::OffscreenHome home;
    auto app = std::make_unique<QApplication>(argc, argv);
    const std::uintmax_t bytes = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : kDefaultMegabytes) << 20;
    platform::SetSettingsApplication(LanSettings::kApplication);
    const fs::path start = home.Path();
    fs::current_path(start);
    platform::SetStartFolder(start);

    std::vector<thumbindex::TEmbThumbnail> entries;
    std::string hosts;
    // One design file under twenty names (links to the one file): each window reads its own.
    const fs::path original = start / "designs" / (MachineName(0) + ".tap");
    fs::create_directories(original.parent_path());
    if (!benchdesign::WriteDesignOfSize(original, bytes)) {
        std::fprintf(stderr, "the design could not be written\n");
        return 1;
    }
    for (int i = 0; i < kMachines; ++i) {
        const fs::path design = start / "designs" / (MachineName(i) + ".tap");
        if (i > 0)
            fs::create_hard_link(original, design);
        const std::string address = "127.0.0." + std::to_string(2 + i);
        entries.push_back({.DesignNumber = 3,
                           .Stitches = 1000,
                           .DriveType = 3,
                           .DesignName = MachineName(i),
                           .Address = address,
                           .MachineName = MachineName(i),
                           .DesignPath = design.string()});
        hosts += address + " " + MachineName(i) + "\n";
    }
    hosts += "127.0.0." + std::to_string(kChattingMachine) + " CHAT\n";
    thumbindex::WriteIndex(start / thumbindex::kIndexFileName, start / thumbindex::kBackupFileName, entries);

    const int port = benchdesign::FreeLoopbackPort();
    LanSettings::Write(LanSettings::EthPortNumber, port);
    fs::create_directories(platform::SettingsFolder());
    std::ofstream(platform::SettingsFolder() / "hosts") << hosts;

    auto form = std::make_unique<lan::TMainForm>();
    form->FormCreate();
    form->show();
    QElapsedTimer clock;
    clock.start();
    const auto windows = [&] {
        std::vector<lan::TMDIChild*> all;
        for (lan::TClientConnect* connection : form->Connections())
            if (lan::TMDIChild* window = form->WindowOf(*connection))
                if (window->MachineName() != "CHAT")
                    all.push_back(window);
        return all;
    };
    const auto pump = [&](qint64 ms) {
        for (const qint64 until = clock.elapsed() + ms; clock.elapsed() < until;)
            app->processEvents(QEventLoop::AllEvents, 5);
    };
    std::vector<int> machines;
    // The twenty machines connect and their windows open.
    const auto connectAll = [&] {
        machines.clear();
        for (int i = 0; i < kMachines; ++i)
            machines.push_back(benchdesign::ConnectFrom(2 + i, port));
        while (windows().size() < kMachines && clock.elapsed() < kGiveUpMs)
            app->processEvents(QEventLoop::AllEvents, 5);
        pump(500);
        return windows().size() == kMachines;
    };
    const auto reportAll = [&] {
        for (int i = 0; i < kMachines; ++i) {
            const std::vector<std::uint8_t> info = benchdesign::InfoReply(3, MachineName(i));
            benchdesign::SendAll(machines[static_cast<std::size_t>(i)], info.data(), info.size());
        }
    };
    // Reported, until every window's picture is drawn: the time it took, or -1.
    const auto reportAndDraw = [&] {
        const qint64 sentAt = clock.elapsed();
        reportAll();
        while (clock.elapsed() - sentAt < kGiveUpMs) {
            app->processEvents(QEventLoop::AllEvents, 5);
            bool all = true;
            for (lan::TMDIChild* window : windows())
                all = all && window->DesignPresent() && !window->Design().Picture().isNull();
            if (all)
                return clock.elapsed() - sentAt;
        }
        return qint64{-1};
    };
    // The machines leave, their windows close and the reads end; the program
    // is then left alone for a few seconds, as a workshop's PC at noon.
    const auto leaveAll = [&] {
        for (const int fd : machines)
            ::close(fd);
        machines.clear();
        using Lane = lan::TDesignReadPool::TLane;
        const auto idle = [&](Lane lane) {
            const auto counts = form->DesignReads().Counts(lane);
            return counts.queued == 0 && counts.running == 0;
        };
        while ((!windows().empty() || !idle(Lane::Check) || !idle(Lane::Read)) && clock.elapsed() < kGiveUpMs)
            app->processEvents(QEventLoop::AllEvents, 5);
        pump(3000);
    };

    const int chatting = benchdesign::ConnectFrom(kChattingMachine, port);
    if (!connectAll()) {
        std::fprintf(stderr, "the machines' windows never opened\n");
        return 1;
    }
    const double residentBefore = benchdesign::StatusMegabytes("VmRSS:");

    // The chatting machine reports its state every 50 ms meanwhile.
    const std::vector<std::uint8_t> chat = benchdesign::InfoReply(5, "CHAT");
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout,
                     [&] { benchdesign::SendAll(chatting, chat.data(), chat.size()); });
    chatter.start(50);

    qint64 drawn = -1;
    qint64 longest = 0;
    qint64 longestEnded = 0;
    {
        const benchdesign::TLoopStallWatch stalls(clock);
        const qint64 sentAt = clock.elapsed();
        drawn = reportAndDraw();
        // A stall that ended with the drawing is counted at the timer's next tick.
        pump(100);
        longest = stalls.Longest();
        longestEnded = stalls.LongestEnded() - sentAt;
    }
    // Rounds of the machines leaving and coming back to report their designs again.
    std::vector<double> residentAfter;
    for (int round = 0; round < kRounds && drawn >= 0; ++round) {
        leaveAll();
        residentAfter.push_back(benchdesign::StatusMegabytes("VmRSS:"));
        if (round + 1 < kRounds && (!connectAll() || reportAndDraw() < 0))
            drawn = -1;
    }
    const double residentPeak = benchdesign::StatusMegabytes("VmHWM:");

    // The machines come back; their designs are read again when File > Exit comes.
    if (!connectAll()) {
        std::fprintf(stderr, "the machines' windows never opened again\n");
        return 1;
    }
    reportAll();
    pump(500);
    const qint64 exitAt = clock.elapsed();
    // As the program's entry: the main window closes, the event loop ends, the window and the application go.
    QTimer::singleShot(0, form.get(), [&] {
        form->Action("FileExit1")->trigger();
        QCoreApplication::quit();
    });
    app->exec();
    form.reset();
    for (const int fd : machines)
        ::close(fd);
    ::close(chatting);
    app.reset();
    const qint64 exitTook = clock.elapsed() - exitAt;

    std::printf("%d machines, designs of %.0f MB each\n", kMachines,
                static_cast<double>(fs::file_size(original)) / (1 << 20));
    std::printf("every window's picture drawn: %lld ms after the reports\n", static_cast<long long>(drawn));
    std::printf("longest event-loop stall: %lld ms (ending %lld ms after the reports)\n",
                static_cast<long long>(longest), static_cast<long long>(longestEnded));
    std::printf("resident memory: %.0f MB before the reads, %.0f MB at the peak, after the machines left and "
                "the reads ended:",
                residentBefore, residentPeak);
    for (const double after : residentAfter)
        std::printf(" %.0f MB", after);
    std::printf("\n");
    std::printf("File > Exit to the program's end, designs being read: %lld ms\n", static_cast<long long>(exitTook));
    return drawn < 0 ? 1 : 0;
}
