// A machine window's design box on a large design in a normal folder, opened
// first and then again, as an operator looks at a machine's design twice,
// through the network program's real server and windows while another machine
// reports its state every 50 ms: the time from the click until the box is
// filled in, the processor time and page faults of the whole program
// meanwhile, the longest the event loop went without answering (a 5 ms
// timer's longest gap), and how many of the other machine's reports reached
// its window while the box was read.
#include "bench/BenchDesign.h"
#include "bench/LoopStall.h"
#include "bench/LoopbackMachines.h"
#include "bench/MachineReports.h"
#include "bench/OffscreenHome.h"
#include "lan-core/ThumbnailIndex.h"
#include "lan/LanSettings.h"
#include "lan/MDIChild.h"
#include "lan/MachineDesign.h"
#include "lan/MainForm.h"
#include "lan/ThumbInfoForm.h"
#include "machine/ReplyFrame.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTcpServer>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kDefaultMegabytes = 30; // another size as the first argument
constexpr qint64 kGiveUpMs = 600000;
constexpr int kOpens = 2;

struct TUsage {
    double cpuMs = 0;
    long faults = 0;
};

TUsage Usage() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_minflt + usage.ru_majflt};
}

struct TOpen {
    qint64 filledMs = -1;
    qint64 boxShownMs = -1; // the box on the screen, filled in or not
    double cpuMs = 0;
    long faults = 0;
    qint64 longestStallMs = 0;
    int reportsServed = 0;
};

} // namespace

int main(int argc, char* argv[]) {
    benchdesign::OffscreenHome home;
    auto app = std::make_unique<QApplication>(argc, argv);
    const std::uintmax_t bytes = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : kDefaultMegabytes) << 20;
    platform::SetSettingsApplication(LanSettings::kApplication);
    const fs::path start = home.Path();
    fs::current_path(start);
    platform::SetStartFolder(start);

    const fs::path design = start / "designs" / "BOX.tap";
    fs::create_directories(design.parent_path());
    if (!benchdesign::WriteDesignOfSize(design, bytes)) {
        std::fprintf(stderr, "the design could not be written\n");
        return 1;
    }
    const std::vector<thumbindex::TEmbThumbnail> entries{{.DesignNumber = 3,
                                                          .Stitches = 1000,
                                                          .DriveType = 3,
                                                          .DesignName = "BOX",
                                                          .Address = "127.0.0.2",
                                                          .MachineName = "BOX",
                                                          .DesignPath = design.string()}};
    thumbindex::WriteIndex(start / thumbindex::kIndexFileName, start / thumbindex::kBackupFileName, entries);

    const int port = benchdesign::FreeLoopbackPort();
    LanSettings::Write(LanSettings::EthPortNumber, port);
    fs::create_directories(platform::SettingsFolder());
    std::ofstream(platform::SettingsFolder() / "hosts") << "127.0.0.2 BOX\n127.0.0.3 CHAT\n";

    auto form = std::make_unique<lan::TMainForm>();
    form->FormCreate();
    form->show();
    QElapsedTimer clock;
    clock.start();
    const auto window = [&](const std::string& name) -> lan::TMDIChild* {
        for (lan::TClientConnect* connection : form->Connections())
            if (lan::TMDIChild* found = form->WindowOf(*connection))
                if (found->MachineName() == name)
                    return found;
        return nullptr;
    };
    const auto pumpUntil = [&](const auto& done) {
        for (const qint64 until = clock.elapsed() + kGiveUpMs; !done() && clock.elapsed() < until;)
            app->processEvents(QEventLoop::AllEvents, 5);
        return done();
    };
    const auto pump = [&](qint64 ms) {
        for (const qint64 until = clock.elapsed() + ms; clock.elapsed() < until;)
            app->processEvents(QEventLoop::AllEvents, 5);
    };

    const int boxMachine = benchdesign::ConnectFrom(2, port);
    const int chatting = benchdesign::ConnectFrom(3, port);
    if (!pumpUntil([&] { return window("BOX") && window("CHAT"); })) {
        std::fprintf(stderr, "the machines' windows never opened\n");
        return 1;
    }
    lan::TMDIChild* boxWindow = window("BOX");
    lan::TMDIChild* chatWindow = window("CHAT");
    const std::vector<std::uint8_t> report = benchdesign::InfoReply(3, "BOX");
    benchdesign::SendAll(boxMachine, report.data(), report.size());
    if (!pumpUntil([&] { return boxWindow->DesignPresent() && !boxWindow->Design().Picture().isNull(); })) {
        std::fprintf(stderr, "the machine's design was never drawn\n");
        return 1;
    }
    // The preview's read is over and its memory given back, as on a PC left alone a while.
    pump(3000);

    // The chatting machine reports its state every 50 ms under a number of its own each time.
    int chatNumber = 10;
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout, [&] {
        chatNumber = chatNumber >= 250 ? 10 : chatNumber + 1;
        const std::vector<std::uint8_t> chat = benchdesign::InfoReply(static_cast<std::uint8_t>(chatNumber), "CHAT");
        benchdesign::SendAll(chatting, chat.data(), chat.size());
    });
    QString chatShown;
    int chatReports = 0;
    QTimer chatWatch;
    QObject::connect(&chatWatch, &QTimer::timeout, [&] {
        if (chatWindow->lblPatternName->text() != chatShown) {
            chatShown = chatWindow->lblPatternName->text();
            ++chatReports;
        }
    });
    chatter.start(50);
    chatWatch.start(1);
    pump(500);

    std::vector<TOpen> opens;
    for (int n = 0; n < kOpens; ++n) {
        TOpen open;
        qint64 clickedAt = 0;
        TUsage before;
        int reportsBefore = 0;
        platform::SetModalHook([&](QDialog& dialog) {
            auto* box = qobject_cast<lan::TfrmThumbInfo*>(&dialog);
            if (!box)
                return 0;
            open.boxShownMs = clock.elapsed() - clickedAt;
            pumpUntil([&] { return !box->lblStitchesValue->text().isEmpty(); });
            open.filledMs = box->lblStitchesValue->text().isEmpty() ? -1 : clock.elapsed() - clickedAt;
            const TUsage after = Usage();
            open.cpuMs = after.cpuMs - before.cpuMs;
            open.faults = after.faults - before.faults;
            open.reportsServed = chatReports - reportsBefore;
            return int{platform::IdOk};
        });
        {
            const benchdesign::TLoopStallWatch stalls(clock);
            pump(100);
            reportsBefore = chatReports;
            before = Usage();
            clickedAt = clock.elapsed();
            boxWindow->sbDesign->click();
            // A stall that ended with the box is counted at the timer's next tick.
            pump(100);
            open.longestStallMs = stalls.Longest();
        }
        platform::SetModalHook({});
        opens.push_back(open);
        // The box's read is over; the program is left alone a while before the operator looks again.
        pump(3000);
    }
    chatter.stop();
    chatWatch.stop();

    form.reset();
    ::close(boxMachine);
    ::close(chatting);
    app.reset();

    std::printf("design of %.0f MB\n", static_cast<double>(fs::file_size(design)) / (1 << 20));
    bool filled = true;
    for (std::size_t n = 0; n < opens.size(); ++n) {
        const TOpen& open = opens[n];
        std::printf("box opened %-5s: shown after %lld ms, filled in after %lld ms, CPU %.0f ms, page faults %ld, "
                    "longest event-loop stall %lld ms, the other machine's reports shown meanwhile: %d\n",
                    n == 0 ? "first" : "again", static_cast<long long>(open.boxShownMs),
                    static_cast<long long>(open.filledMs), open.cpuMs, open.faults,
                    static_cast<long long>(open.longestStallMs), open.reportsServed);
        filled = filled && open.filledMs >= 0;
    }
    return filled ? 0 : 1;
}
