// qimralink opening a large design from a disk of this computer: the design
// is read off the main thread, then its window takes it and draws it. For
// each of a few opens of the same design (by name, as a hand-over or the
// command line opens it) it prints the time from the command to the design
// window's first paint; the stall of the main thread's event loop from its
// last turn before the window took the design to the command's end (the
// take), and the main thread's processor time in it; and the longest stall
// from the command to the first paint (the take, or the first drawing, which
// may follow the take before the loop's timers come round), with its
// processor time. The design file is written by a child process, so that
// none of its memory stays in this one; the window runs on Qt's offscreen
// platform.
//
//     bench_design_open [records]      (1,000,000 by default; 38,000,000 is
//                                       a tape of 114 MB)
//
// Medians of 5 on a quiet 8-core machine (ms; processor time in brackets):
//
//                        to paint   take          longest
//   1,000,000 records    before the window took what the read built:
//                            80     34 (32)       50 (47)
//                        since:
//                            59     12 (8)        26 (23)
//   38,000,000 records   before:
//                          2456   1013 (1008)   1540 (1535)
//                        since:
//                          1608     13 (10)      353 (350)
//
// What is left of the longest stall is the window's first drawing of the
// design, about 9 ms a million records at the fitted zoom.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMdiArea>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchDesign.h"
#include "bench/LinkMainWindow.h"
#include "bench/OffscreenHome.h"
#include "link/MainForm.h"

namespace {

constexpr int kDefaultRecords = 1000000;
constexpr int kOpens = 5;
constexpr int kWaitMs = 120000;

double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The main thread's stalls: a 5 ms timer's gaps, on the clock and in the
// thread's processor time.
class TStalls : public QObject {
public:
    explicit TStalls(const QElapsedTimer& clock) : clock_(clock), lastMs_(clock.elapsed()), lastCpu_(ThreadCpuMs()) {
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start(5);
    }
    void Tick() {
        const double ms = static_cast<double>(clock_.elapsed());
        const double cpu = ThreadCpuMs();
        if (ms - lastMs_ > longestMs_) {
            longestMs_ = ms - lastMs_;
            longestCpu_ = cpu - lastCpu_;
        }
        lastMs_ = ms;
        lastCpu_ = cpu;
    }
    // The stall open now, on the clock and in processor time.
    double OpenMs() const { return static_cast<double>(clock_.elapsed()) - lastMs_; }
    double OpenCpu() const { return ThreadCpuMs() - lastCpu_; }
    double LongestMs() const { return longestMs_; }
    double LongestCpu() const { return longestCpu_; }

private:
    const QElapsedTimer& clock_;
    QTimer timer_;
    double lastMs_;
    double lastCpu_;
    double longestMs_ = 0;
    double longestCpu_ = 0;
};

// Notes the end of the first paint of a design window's image.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock) : clock_(clock) { qApp->installEventFilter(this); }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    bool Painted() const { return at_ >= 0; }
    double At() const { return at_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_ && watched->objectName() == "Image1") {
            seen_ = true;
            QTimer::singleShot(0, this, [this] { at_ = static_cast<double>(clock_.elapsed()); });
        }
        return false;
    }

private:
    const QElapsedTimer& clock_;
    bool seen_ = false;
    double at_ = -1;
};

struct Row {
    double ToPaint = 0;
    double Take = 0;
    double TakeCpu = 0;
    double Longest = 0;
    double LongestCpu = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::max(100, std::atoi(argv[1])) : kDefaultRecords;
    const benchdesign::OffscreenHome home;
    const std::string path = home.Path() + "/large.tap";
    if (!benchdesign::WriteLargeDesignApart(path, records)) {
        std::fprintf(stderr, "could not write the design\n");
        return 1;
    }

    QApplication app(argc, argv);
    TMainForm form;
    benchdesign::StartMainWindow(form, QSize(1600, 850));

    std::vector<Row> rows;
    for (int i = 0; i < kOpens; ++i) {
        QElapsedTimer clock;
        clock.start();
        FirstPaint paint(clock);
        TStalls stalls(clock);
        Row row;
        bool opened = false;
        bool ended = false;
        QTimer::singleShot(0, &form, [&] {
            opened = form.OpenDesignByName(path);
            row.Take = stalls.OpenMs();
            row.TakeCpu = stalls.OpenCpu();
            ended = true;
        });
        while ((!ended || !paint.Painted()) && clock.elapsed() < kWaitMs)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        stalls.Tick();
        if (!paint.Painted() || !opened) {
            std::fprintf(stderr, "the design did not open and paint within %d s\n", kWaitMs / 1000);
            return 1;
        }
        row.ToPaint = paint.At();
        row.Longest = stalls.LongestMs();
        row.LongestCpu = stalls.LongestCpu();
        rows.push_back(row);
        form.MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::printf("design of %d records (%.1f MB), %d opens from a local disk, offscreen; ms\n", records,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6, kOpens);
    std::printf("%-6s %10s %8s %10s %9s %12s\n", "open", "to paint", "take", "take CPU", "longest",
                "longest CPU");
    const auto print = [](const char* name, const Row& r) {
        std::printf("%-6s %10.1f %8.1f %10.1f %9.1f %12.1f\n", name, r.ToPaint, r.Take, r.TakeCpu, r.Longest,
                    r.LongestCpu);
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        print(std::to_string(i + 1).c_str(), rows[i]);
    const auto median = [&rows](double Row::*field) {
        std::vector<double> v;
        for (const Row& r : rows)
            v.push_back(r.*field);
        return Median(v);
    };
    print("median", Row{median(&Row::ToPaint), median(&Row::Take), median(&Row::TakeCpu), median(&Row::Longest),
                        median(&Row::LongestCpu)});
    return 0;
}
