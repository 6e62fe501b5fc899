// The design library listing a folder of 500 designs, one of them of 200 MB,
// all generated at run time in a temporary folder: the time from opening the
// folder to the first paint of its list, the time until every icon is drawn,
// and the longest the window's event loop went without answering while the
// icons were drawn (a 5 ms timer's longest gap); then a second library window
// on the folder, closed while the large design's icon is drawn: how long the
// close takes.
//
// With the argument "share" (a build with the tests, on a computer where a
// test folder can be mounted): 1,000 designs (or the count given after it),
// each with its information file, on a share answering each call after
// 0.05 s (or the milliseconds given third), eight calls at once (or the count
// given fourth; 0: as many as come, its names looked up one at a time, as a
// share mounted through FUSE looks them up), the library opened on it: the
// time from opening to the first designs shown, to every design listed by
// name, to the whole list with each design's facts (size, date, attributes),
// to the icons of the list's first page and to every icon; the share's calls
// per design; the longest the window's event loop went without answering
// until the list was whole and until every icon was drawn. Measured with
// "share 1000", Release, on a shared 8-core machine:
//   the list filled once the folder was read whole, icons read one at a time:
//     first shown and all listed after 202.4 s, the first page's icons after
//     221.4 s, all icons after 956.8 s; 19 share calls a design (12 lookups
//     and stats, 3 opens, 4 reads); longest stall 23 ms until listed, 54 ms
//   the list filled as the folder is read, each file asked once, icons read
//   four at a time, those in view first:
//     first shown after 1.5 s, all listed after 12.0 s, the first page's
//     icons after 4.2 s, all icons after 79.2 s; 7 share calls a design (3
//     lookups and stats, 2 opens, 2 reads); longest stall 15 ms
//   each design in the list only once looked at (measured again before the
//   change below):
//     "share 1000": first shown after 1.6 s, all named and all with their
//     facts after 12.1 s, the first page's icons after 4.1 s, all icons after
//     79.3 s; longest stall 59 ms
//     "share 1000 50 0": first shown after 0.4 s, all named and all with
//     their facts after 73.5 s, the first page's icons after 4.7 s, all icons
//     after 114.9 s; longest stall 23 ms
//   every design shown by its name once a look is slow, its facts filled in
//   its row as they come:
//     "share 1000": first shown and all named after 1.6 s, all with their
//     facts after 12.3 s, the first page's icons after 4.0 s, all icons after
//     79.1 s; longest stall 21 ms
//     "share 1000 50 0": first shown and all named after 0.4 s, all with
//     their facts after 74.3 s, the first page's icons after 4.8 s, all icons
//     after 114.7 s; longest stall 11 ms
//   7 share calls a design in each (3 lookups and stats, 2 opens, 2 reads)
// (the folder itself is read twice, in 12 pieces each at eight at once, whole
// at once otherwise: once by the recovery of placements cut short, once by
// the listing; with names looked up one at a time the lookups, not the
// folder's reads, take the time until every design's facts are in).
#include "bench/BenchDesign.h"
#include "bench/LoopStall.h"
#include "bench/OffscreenHome.h"
#include "library/LibraryHost.h"
#include "library/PatternForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QRect>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#ifdef QIMRA_BENCH_SHARE
#include "design/InfoHeader.h"
#include "tests/support/core/StuckFolder.h"
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kDesigns = 500;
constexpr int kSmallRecords = 3000;
constexpr std::uintmax_t kHugeMegabytes = 200; // another size as the first argument
// The small designs' icons take about a second; the large one's many more.
constexpr qint64 kCloseAfterMs = 5000;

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

// Counts the first paint of the list after it holds designs.
class TPaintWatch : public QObject {
public:
    TPaintWatch(library::TfrmPattern& library, QElapsedTimer& clock) : library_(library), clock_(clock) {}
    qint64 firstPaint = -1;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && firstPaint < 0 && library_.ListModel()->rowCount() > 0)
            firstPaint = clock_.elapsed();
        return false;
    }

private:
    library::TfrmPattern& library_;
    QElapsedTimer& clock_;
};

#ifdef QIMRA_BENCH_SHARE
constexpr int kShareDesigns = 1000; // another count as the second argument
constexpr int kShareDelayMs = 50;   // another delay as the third
constexpr int kShareAtOnce = 8;     // calls the share answers at once, the fourth
constexpr qint64 kShareGiveUpMs = 3600000;

// The rows the list shows in its first page (the view laid out as it is now).
int FirstPageRows(const library::TfrmPattern& library) {
    const QListView* view = library.ListView1;
    const QRect area = view->viewport()->rect();
    int rows = 0;
    for (int row = 0; row < library.ListModel()->rowCount(); ++row) {
        const QRect rect = view->visualRect(library.ListModel()->index(row, 0));
        if (!rect.isValid() || !area.intersects(rect))
            break;
        ++rows;
    }
    return rows;
}

// The icon of a row shows stitches (not the blank frame it has until drawn).
bool IconDrawn(const library::TfrmPattern& library, int row) {
    const QImage image = library.ListModel()->item(row, 0)->icon().pixmap(64, 64).toImage();
    for (int y = 2; y < image.height() - 2; ++y)
        for (int x = 2; x < image.width() - 2; ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                return true;
    return false;
}

int ListShare(int designs, int delayMs, int atOnce) {
    testsupport::TStuckFolder share;
    QTemporaryDir dir;
    const fs::path design = fs::path(dir.path().toStdString()) / "D.tap";
    const fs::path info = fs::path(dir.path().toStdString()) / "D.qm1";
    DesignInfoHeader header;
    InitInfoHeader(header, design);
    if (!benchdesign::WriteLargeDesign(design, 200) || !WriteInfoHeaderFile(info, header)) {
        std::fprintf(stderr, "the designs could not be written\n");
        return 1;
    }
    const auto bytes = [](const fs::path& path) {
        std::vector<unsigned char> read(fs::file_size(path));
        std::FILE* file = std::fopen(path.c_str(), "rb");
        const std::size_t got = file ? std::fread(read.data(), 1, read.size(), file) : 0;
        if (file)
            std::fclose(file);
        read.resize(got);
        return read;
    };
    const std::vector<unsigned char> designBytes = bytes(design);
    const std::vector<unsigned char> infoBytes = bytes(info);
    char name[24];
    for (int i = 0; i < designs; ++i) {
        std::snprintf(name, sizeof name, "D%04d", i);
        share.AddFile(std::string(name) + ".tap", designBytes);
        share.AddFile(std::string(name) + ".qm1", infoBytes);
    }
    share.AnswerAtOnce(atOnce);
    share.AnswerSlowly(std::chrono::milliseconds(delayMs));

    TBenchHost host(share.Path());
    QElapsedTimer clock;
    clock.start();
    benchdesign::TLoopStallWatch stalls(clock);
    library::TfrmPattern library(host, nullptr);
    library.show();
    library.Prepare();
    qint64 firstShown = -1;
    qint64 named = -1;
    qint64 listed = -1;
    qint64 firstPage = -1;
    qint64 allIcons = -1;
    qint64 listedStall = 0;
    int listingCalls = 0;
    int pageRows = 0;
    QElapsedTimer look;
    look.start();
    while (allIcons < 0 && clock.elapsed() < kShareGiveUpMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        const int rows = library.ListModel()->rowCount();
        if (firstShown < 0 && rows > 0)
            firstShown = clock.elapsed();
        if (named < 0 && rows == designs)
            named = clock.elapsed();
        if (listed < 0 && rows == designs && !library.Reading()) {
            listed = clock.elapsed();
            stalls.Tick();
            listedStall = stalls.Longest();
            listingCalls = share.Answered("getattr") + share.Answered("readdir") + share.Answered("open") +
                           share.Answered("read");
        }
        if (listed >= 0 && !library.IconsPending())
            allIcons = clock.elapsed();
        // The first page: the rows in view once the list fills it, each icon drawn.
        if (firstPage < 0 && rows > 0 && look.elapsed() >= 20) {
            look.restart();
            pageRows = FirstPageRows(library);
            bool drawn = pageRows > 0 && (pageRows < rows || listed >= 0);
            for (int row = 0; drawn && row < pageRows; ++row)
                drawn = IconDrawn(library, row);
            if (drawn)
                firstPage = clock.elapsed();
        }
    }
    stalls.Tick();
    const auto perDesign = [&](const char* kind) {
        return static_cast<double>(share.Answered(kind)) / designs;
    };
    std::printf("%d designs with information files on a share answering each call after %d ms, %d at once\n",
                library.ListModel()->rowCount(), delayMs, atOnce);
    std::printf("first designs shown %lld ms after opening\n", static_cast<long long>(firstShown));
    std::printf("all designs listed by name %lld ms after opening\n", static_cast<long long>(named));
    std::printf("all listed with their facts %lld ms after opening (share calls until then: %.1f a design)\n",
                static_cast<long long>(listed), static_cast<double>(listingCalls) / designs);
    std::printf("icons of the first page (%d designs) drawn %lld ms after opening\n", pageRows,
                static_cast<long long>(firstPage));
    std::printf("all icons drawn %lld ms after opening\n", static_cast<long long>(allIcons));
    std::printf(
        "share calls a design in all: %.2f lookups and stats, %.2f opens, %.2f reads; %d folder reads\n",
        perDesign("getattr"), perDesign("open"), perDesign("read"), share.Answered("readdir"));
    std::printf(
        "longest event-loop stall until listed: %lld ms; until all icons drawn: %lld ms, ended %lld ms "
        "after opening\n",
        static_cast<long long>(listedStall), static_cast<long long>(stalls.Longest()),
        static_cast<long long>(stalls.LongestEnded()));
    std::fflush(stdout); // before any check at the program's end
    share.AnswerSlowly(std::chrono::milliseconds(0));
    return listed < 0 || allIcons < 0 ? 1 : 0;
}
#endif

} // namespace

int main(int argc, char* argv[]) {
    benchdesign::OffscreenHome home;
    QApplication app(argc, argv);
#ifdef QIMRA_BENCH_SHARE
    if (argc > 1 && std::strcmp(argv[1], "share") == 0)
        return ListShare(argc > 2 ? std::atoi(argv[2]) : kShareDesigns,
                         argc > 3 ? std::atoi(argv[3]) : kShareDelayMs,
                         argc > 4 ? std::atoi(argv[4]) : kShareAtOnce);
#endif
    const std::uintmax_t hugeBytes = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : kHugeMegabytes) << 20;
    QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "designs";
    fs::create_directories(folder);

    // The small designs: one file written, copied under 499 more names.
    const fs::path first = folder / "D0000.tap";
    if (!benchdesign::WriteLargeDesign(first, kSmallRecords)) {
        std::fprintf(stderr, "the designs could not be written\n");
        return 1;
    }
    char name[24];
    for (int i = 1; i < kDesigns - 1; ++i) {
        std::snprintf(name, sizeof name, "D%04d.tap", i);
        fs::copy_file(first, folder / name);
    }
    // The huge one, of as many records as make 200 MB.
    const double bytesPerRecord = static_cast<double>(fs::file_size(first)) / kSmallRecords;
    const fs::path huge = folder / "HUGE.tap";
    if (!benchdesign::WriteLargeDesign(huge, static_cast<int>(static_cast<double>(hugeBytes) / bytesPerRecord))) {
        std::fprintf(stderr, "the large design could not be written\n");
        return 1;
    }

    TBenchHost host(folder);
    QElapsedTimer clock;
    clock.start();
    library::TfrmPattern library(host, nullptr);
    TPaintWatch watch(library, clock);
    library.ListView1->viewport()->installEventFilter(&watch);
    library.show();
    library.Prepare();

    const benchdesign::TLoopStallWatch stalls(clock);
    qint64 allDrawn = -1;
    while (allDrawn < 0 && clock.elapsed() < 600000) {
        app.processEvents(QEventLoop::AllEvents, 5);
        if (watch.firstPaint >= 0 && !library.IconsPending())
            allDrawn = clock.elapsed();
    }

    // A second window on the folder, closed while the large design's icon is drawn.
    auto second = std::make_unique<library::TfrmPattern>(host, nullptr);
    second->show();
    second->Prepare();
    QElapsedTimer open;
    open.start();
    while (open.elapsed() < kCloseAfterMs)
        app.processEvents(QEventLoop::AllEvents, 5);
    const bool drawing = second->IconsPending();
    QElapsedTimer closing;
    closing.start();
    second.reset();
    const qint64 closeMs = closing.elapsed();

    std::printf("designs %d (one of %.0f MB)\n", library.ListModel()->rowCount(),
                static_cast<double>(fs::file_size(huge)) / (1 << 20));
    std::printf("first paint of the list: %lld ms after opening\n", static_cast<long long>(watch.firstPaint));
    std::printf("every icon drawn: %lld ms after opening\n", static_cast<long long>(allDrawn));
    std::printf("longest event-loop stall while the icons were drawn: %lld ms (ending %lld ms after opening)\n",
                static_cast<long long>(stalls.Longest()), static_cast<long long>(stalls.LongestEnded()));
    std::printf("a second window closed %lld ms after opening (icons %s): the close took %lld ms\n",
                static_cast<long long>(kCloseAfterMs), drawing ? "still drawn" : "all drawn",
                static_cast<long long>(closeMs));
    return allDrawn < 0 ? 1 : 0;
}
