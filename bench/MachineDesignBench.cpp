// A machine reporting a design of 200 MB (generated at run time in a
// temporary folder) to the network program's real server and window, while a
// second machine keeps reporting its state: the time until the machine
// window's picture is drawn and the longest the event loop went without
// answering meanwhile (a 5 ms timer's longest gap).
#include "bench/BenchDesign.h"
#include "bench/LoopStall.h"
#include "bench/LoopbackMachines.h"
#include "bench/OffscreenHome.h"
#include "lan-core/ThumbnailIndex.h"
#include "lan/LanSettings.h"
#include "lan/MDIChild.h"
#include "lan/MachineDesign.h"
#include "lan/MainForm.h"
#include "machine/ReplyFrame.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kHugeMegabytes = 200; // another size as the first argument
constexpr int kSampleRecords = 100000;

// A "PI" reply naming design number, name and 1000 stitches.
std::vector<std::uint8_t> InfoReply(std::uint8_t number, const char* name) {
    std::vector<std::uint8_t> data(40, 0);
    data[0] = 1;
    data[1] = number;
    for (int i = 0; i < 8 && name[i]; ++i)
        data[3 + i] = static_cast<std::uint8_t>(name[i]);
    const std::uint32_t stitches = 1024 + 1000;
    for (int i = 0; i < 4; ++i)
        data[13 + i] = static_cast<std::uint8_t>(stitches >> (8 * i));
    data[23] = 2;
    return TReplyFrame::Make('M', 'P', 'I', 0xFF, data);
}

} // namespace

int main(int argc, char* argv[]) {
    benchdesign::OffscreenHome home;
    QApplication app(argc, argv);
    const std::uintmax_t hugeBytes = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : kHugeMegabytes) << 20;
    platform::SetSettingsApplication(LanSettings::kApplication);
    const fs::path start = home.Path();
    fs::current_path(start);
    platform::SetStartFolder(start);

    // The design, of as many records as make 200 MB.
    const fs::path sample = start / "sample.tap";
    const fs::path huge = start / "designs" / "HUGE.tap";
    fs::create_directories(huge.parent_path());
    if (!benchdesign::WriteLargeDesign(sample, kSampleRecords)) {
        std::fprintf(stderr, "the design could not be written\n");
        return 1;
    }
    const double bytesPerRecord = static_cast<double>(fs::file_size(sample)) / kSampleRecords;
    if (!benchdesign::WriteLargeDesign(huge,
                                       static_cast<int>(static_cast<double>(hugeBytes) / bytesPerRecord))) {
        std::fprintf(stderr, "the large design could not be written\n");
        return 1;
    }
    const thumbindex::TEmbThumbnail entry{.DesignNumber = 3,
                                          .Stitches = 1000,
                                          .DriveType = 3,
                                          .DesignName = "HUGE",
                                          .Address = "127.0.0.2",
                                          .MachineName = "EMB1",
                                          .DesignPath = huge.string()};
    thumbindex::WriteIndex(start / thumbindex::kIndexFileName, start / thumbindex::kBackupFileName, {entry});

    int port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    LanSettings::Write(LanSettings::EthPortNumber, port);
    fs::create_directories(platform::SettingsFolder());
    std::ofstream(platform::SettingsFolder() / "hosts") << "127.0.0.2 EMB1\n127.0.0.3 EMB2\n";

    lan::TMainForm form;
    form.FormCreate();
    form.show();
    const int reporting = benchdesign::ConnectFrom(2, port);
    const int other = benchdesign::ConnectFrom(3, port);
    while (form.Connections().size() < 2 || !form.WindowOf(*form.Connections()[0]) ||
           !form.WindowOf(*form.Connections()[1]))
        app.processEvents(QEventLoop::AllEvents, 5);
    lan::TMDIChild& window = *form.WindowOf(*form.Connections()[0]);
    for (int i = 0; i < 100; ++i)
        app.processEvents(QEventLoop::AllEvents, 5);

    QElapsedTimer clock;
    clock.start();
    const benchdesign::TLoopStallWatch stalls(clock);
    // The other machine reports its state every 50 ms meanwhile.
    const std::vector<std::uint8_t> otherInfo = InfoReply(5, "OTHER");
    QTimer otherReports;
    QObject::connect(&otherReports, &QTimer::timeout,
                     [&] { benchdesign::SendAll(other, otherInfo.data(), otherInfo.size()); });
    otherReports.start(50);

    const std::vector<std::uint8_t> info = InfoReply(3, "HUGE");
    const qint64 sentAt = clock.elapsed();
    benchdesign::SendAll(reporting, info.data(), info.size());
    qint64 drawn = -1;
    while (drawn < 0 && clock.elapsed() < 600000) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (!window.Design().Picture().isNull())
            drawn = clock.elapsed() - sentAt;
    }
    // A stall that ended with the drawing is counted at the timer's next tick.
    for (const qint64 until = clock.elapsed() + 100; clock.elapsed() < until;)
        app.processEvents(QEventLoop::AllEvents, 5);
    std::printf("design of %.0f MB\n", static_cast<double>(fs::file_size(huge)) / (1 << 20));
    std::printf("machine window's picture drawn: %lld ms after the machine reported it\n",
                static_cast<long long>(drawn));
    std::printf("longest event-loop stall until then: %lld ms (ending %lld ms after the report)\n",
                static_cast<long long>(stalls.Longest()), static_cast<long long>(stalls.LongestEnded() - sentAt));
    ::close(reporting);
    ::close(other);
    return drawn < 0 ? 1 : 0;
}
