// The design library's icons of a folder of 5,000 small designs, generated at
// run time in a temporary folder, in three folders: designs without
// information files, designs whose information files are named as they are
// (D0001.tap, D0001.qm1), and designs whose information files are named in
// another case (D0001.tap, D0001.QM1). For each: the time from opening the
// library on the folder to the whole list and to the last icon drawn, the
// CPU the process spent meanwhile (every thread: the icons are drawn on
// threads of their own), and the longest the window's event loop went
// without answering (a 5 ms timer's longest gap). Two runs each, Release, on
// a shared 8-core machine, the three folders in turn:
//   the list filled at once when the folder was read whole, the icons drawn
//   by one thread: listed after 161-198 ms, every icon after 773-941 ms, CPU
//   1.45-1.81 s, longest stall 85-128 ms (the filling of the list)
//   the list filled as the folder is read, 20 ms a turn, the icons drawn by
//   four threads: listed after 105-158 ms, every icon after 225-248 ms, CPU
//   0.82-0.91 s, longest stall 22-28 ms
#include "bench/BenchDesign.h"
#include "bench/LoopStall.h"
#include "bench/OffscreenHome.h"
#include "design/InfoHeader.h"
#include "library/LibraryHost.h"
#include "library/PatternForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

constexpr int kDesigns = 5000; // another count as the first argument
constexpr int kRecords = 300;
constexpr qint64 kGiveUpMs = 600000;

class TBenchHost : public library::TLibraryHost {
public:
    explicit TBenchHost(fs::path folder) : folder_(std::move(folder)) {}
    DesignReadSettings ReadSettings(const fs::path&) const override {
        DesignReadSettings settings;
        settings.ReadInfoFile = true;
        return settings;
    }
    std::string StoredFolder() const override { return folder_.string(); }
    void StoreFolder(const std::string&) override {}

private:
    fs::path folder_;
};

// The process's CPU time, user and system, of every thread.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

enum class TInfo { None, SameCase, OtherCase };

// designs copies of one design, D0000.tap on, each with its information file as info says.
bool WriteFolder(const fs::path& folder, int designs, TInfo info) {
    fs::create_directories(folder);
    const fs::path first = folder / "D0000.tap";
    if (!benchdesign::WriteLargeDesign(first, kRecords))
        return false;
    fs::path firstInfo;
    if (info != TInfo::None) {
        DesignInfoHeader header;
        InitInfoHeader(header, first);
        firstInfo = folder / (info == TInfo::SameCase ? "D0000.qm1" : "D0000.QM1");
        if (!WriteInfoHeaderFile(firstInfo, header))
            return false;
    }
    char name[32];
    for (int i = 1; i < designs; ++i) {
        std::snprintf(name, sizeof name, "D%04d.tap", i);
        fs::copy_file(first, folder / name);
        if (info != TInfo::None) {
            std::snprintf(name, sizeof name, info == TInfo::SameCase ? "D%04d.qm1" : "D%04d.QM1", i);
            fs::copy_file(firstInfo, folder / name);
        }
    }
    return true;
}

struct TFigures {
    int designs = 0;
    qint64 listedMs = -1;
    qint64 allDrawnMs = -1;
    double cpuSeconds = 0;
    qint64 longestStallMs = 0;
    qint64 longestStallEndedMs = 0;
};

TFigures IconsOf(QApplication& app, const fs::path& folder) {
    TBenchHost host(folder);
    TFigures figures;
    const double cpuBefore = CpuSeconds();
    QElapsedTimer clock;
    clock.start();
    benchdesign::TLoopStallWatch stalls(clock);
    library::TfrmPattern library(host, nullptr);
    library.show();
    library.Prepare();
    while (clock.elapsed() < kGiveUpMs) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (figures.listedMs < 0 && library.ListModel()->rowCount() > 0 && !library.Reading())
            figures.listedMs = clock.elapsed();
        if (library.ListModel()->rowCount() > 0 && !library.IconsPending()) {
            figures.allDrawnMs = clock.elapsed();
            break;
        }
    }
    stalls.Tick();
    figures.longestStallMs = stalls.Longest();
    figures.longestStallEndedMs = stalls.LongestEnded();
    figures.cpuSeconds = CpuSeconds() - cpuBefore;
    figures.designs = library.ListModel()->rowCount();
    return figures;
}

} // namespace

int main(int argc, char* argv[]) {
    benchdesign::OffscreenHome home;
    QApplication app(argc, argv);
    const int designs = argc > 1 ? std::atoi(argv[1]) : kDesigns;
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    const struct {
        const char* name;
        TInfo info;
    } cases[] = {
        {"without information files", TInfo::None},
        {"with information files named as the designs", TInfo::SameCase},
        {"with information files named in another case", TInfo::OtherCase},
    };
    int failed = 0;
    for (const auto& each : cases) {
        const fs::path folder = root / std::to_string(static_cast<int>(each.info));
        if (!WriteFolder(folder, designs, each.info)) {
            std::fprintf(stderr, "the designs could not be written\n");
            return 1;
        }
        const TFigures figures = IconsOf(app, folder);
        std::printf("%d designs %s: listed %lld ms, every icon drawn %lld ms after opening, CPU %.2f s, "
                    "longest event-loop stall %lld ms (ending %lld ms after opening)\n",
                    figures.designs, each.name, static_cast<long long>(figures.listedMs),
                    static_cast<long long>(figures.allDrawnMs), figures.cpuSeconds,
                    static_cast<long long>(figures.longestStallMs),
                    static_cast<long long>(figures.longestStallEndedMs));
        std::fflush(stdout);
        if (figures.allDrawnMs < 0)
            ++failed;
        fs::remove_all(folder);
    }
    return failed == 0 ? 0 : 1;
}
