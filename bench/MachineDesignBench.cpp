// Twenty machines reporting large designs at once, as a workshop's machines
// do when they connect in the morning, to the network program's real server
// and windows while another machine keeps reporting its state: the longest
// the event loop went without answering (a 5 ms timer's longest gap), the
// time until every window's picture is drawn, the peak resident memory, and
// the time from File > Exit, with the designs being read again, to the end
// of the program.
#include "bench/BenchDesign.h"
#include "bench/LoopStall.h"
#include "bench/LoopbackMachines.h"
#include "bench/OffscreenHome.h"
#include "bench/ProcessStatus.h"
#include "lan-core/ThumbnailIndex.h"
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
#include <chrono>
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

// A "PI" reply naming design number, name and 1000 stitches.
std::vector<std::uint8_t> InfoReply(std::uint8_t number, const std::string& name) {
    std::vector<std::uint8_t> data(40, 0);
    data[0] = 1;
    data[1] = number;
    for (std::size_t i = 0; i < 8 && i < name.size(); ++i)
        data[3 + i] = static_cast<std::uint8_t>(name[i]);
    const std::uint32_t stitches = 1024 + 1000;
    for (int i = 0; i < 4; ++i)
        data[13 + i] = static_cast<std::uint8_t>(stitches >> (8 * i));
    data[23] = 2;
    return TReplyFrame::Make('M', 'P', 'I', 0xFF, data);
}

// A design of about the given size as real fills make them.
bool WriteDesignOfSize(const fs::path& path, std::uintmax_t bytes) {
    constexpr int kSampleRecords = 100000;
    if (!benchdesign::WriteLargeDesign(path, kSampleRecords))
        return false;
    const double bytesPerRecord = static_cast<double>(fs::file_size(path)) / kSampleRecords;
    return benchdesign::WriteLargeDesign(path, static_cast<int>(static_cast<double>(bytes) / bytesPerRecord));
}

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
    if (!WriteDesignOfSize(original, bytes)) {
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

    int port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    LanSettings::Write(LanSettings::EthPortNumber, port);
    fs::create_directories(platform::SettingsFolder());
    std::ofstream(platform::SettingsFolder() / "hosts") << hosts;

    auto form = std::make_unique<lan::TMainForm>();
    form->FormCreate();
    form->show();
    std::vector<int> machines;
    for (int i = 0; i < kMachines; ++i)
        machines.push_back(benchdesign::ConnectFrom(2 + i, port));
    const int chatting = benchdesign::ConnectFrom(kChattingMachine, port);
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
    while ((form->Connections().size() < kMachines + 1 || windows().size() < kMachines) &&
           clock.elapsed() < kGiveUpMs)
        app->processEvents(QEventLoop::AllEvents, 5);
    if (windows().size() < kMachines) {
        std::fprintf(stderr, "the machines' windows never opened\n");
        return 1;
    }
    for (int i = 0; i < 100; ++i)
        app->processEvents(QEventLoop::AllEvents, 5);

    const benchdesign::TLoopStallWatch stalls(clock);
    // The chatting machine reports its state every 50 ms meanwhile.
    const std::vector<std::uint8_t> chat = InfoReply(5, "CHAT");
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout,
                     [&] { benchdesign::SendAll(chatting, chat.data(), chat.size()); });
    chatter.start(50);

    const auto reportAll = [&] {
        for (int i = 0; i < kMachines; ++i) {
            const std::vector<std::uint8_t> info = InfoReply(3, MachineName(i));
            benchdesign::SendAll(machines[static_cast<std::size_t>(i)], info.data(), info.size());
        }
    };
    const qint64 sentAt = clock.elapsed();
    reportAll();
    qint64 drawn = -1;
    while (drawn < 0 && clock.elapsed() - sentAt < kGiveUpMs) {
        app->processEvents(QEventLoop::AllEvents, 5);
        bool all = true;
        for (lan::TMDIChild* window : windows())
            all = all && window->DesignPresent() && !window->Design().Picture().isNull();
        if (all)
            drawn = clock.elapsed() - sentAt;
    }
    // A stall that ended with the drawing is counted at the timer's next tick.
    for (const qint64 until = clock.elapsed() + 100; clock.elapsed() < until;)
        app->processEvents(QEventLoop::AllEvents, 5);
    const qint64 longest = stalls.Longest();
    const qint64 longestEnded = stalls.LongestEnded() - sentAt;

    // The designs change and are reported again; Exit while they are read.
    fs::last_write_time(original, fs::last_write_time(original) + std::chrono::seconds(2));
    reportAll();
    for (const qint64 until = clock.elapsed() + 500; clock.elapsed() < until;)
        app->processEvents(QEventLoop::AllEvents, 5);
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
    std::printf("peak resident memory: %.0f MB\n", benchdesign::StatusMegabytes("VmHWM:"));
    std::printf("File > Exit to the program's end, designs being read: %lld ms\n", static_cast<long long>(exitTook));
    return drawn < 0 ? 1 : 0;
}
