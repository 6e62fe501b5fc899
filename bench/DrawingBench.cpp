// Drawing a large design: the whole drawing on an 800 by 600 image at the
// fitted zoom and at zoom level 7 (beside the former one-call-per-segment
// drawing), then every action of the design window as the user gets it, all
// with a design of one million records. The actions run in the link
// program's main window at a screen's size (1600 by 850), with the design
// opened as a user would, on an X server under a window manager (the one
// running, else jwm started here): the input goes in as the display's events
// (a mouse click through XTest, a menu action, the main window resized by a
// configure request, maximized and restored by the _NET_WM_STATE message a
// title bar's button sends, first with the design window at its opening size,
// then with it maximized) and the clock, the CPU time of every thread of
// the process, stops once the design image has been painted and the program
// is idle again with its last paint flushed to the server. A click on a radio
// button of the same window, timed the same way, is the floor, and each
// action's cost above it is printed.
//
// Run it under an X server: xvfb-run -a -s "-screen 0 1920x1080x24". On a
// screen smaller than the main window with its frame, the window is fitted
// to the screen and its figures are those of the smaller window. Without
// one (or without XTest or a window manager) the actions fail loudly, and a
// wait that runs out stops the bench with what it waited for.
//
// --actions_only skips the drawing benchmarks, --drawing_only the actions,
// --action=text runs only the actions whose names hold the text.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchDesign.h"
#include "bench/OffscreenHome.h"
#include "bench/XClicks.h"
#include "design/MeasureDesign.h"
#include "link/EasyEditPanel.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "tests/widgets/ReferenceDrawing.h"
#include "widgets/DesignDrawing.h"
#include "widgets/ViewForm.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 1000000;
const QSize kImageSize(800, 600);
// The main window of the actions: a screen's size, or the screen's free area
// less the window's frame where that is smaller (FitToScreen).
const QSize kFullWindowSize(1600, 850);
QSize& WindowSize() {
    static QSize size = kFullWindowSize;
    return size;
}
// The size it is resized to and back from.
QSize SmallerWindowSize() {
    return WindowSize() - QSize(200, 100);
}
// Below this the window's panels no longer show whole: the screen is too small.
const QSize kLeastWindowSize(1000, 700);

struct LargeDesign {
    StitchList Stitches;
    ColorBlockList Blocks;
    DesignInfo Info;
    drawing::StitchRuns Runs; // as the design window keeps them
    LargeDesign() {
        benchdesign::FillLargeDesign(Stitches, kRecords);
        MeasureDesign(Stitches, Info, Blocks);
        Runs.Build(Stitches);
    }
};

LargeDesign& Design() {
    static LargeDesign design;
    return design;
}

// The view state at a zoom level: fitted and centred, then zoomed about the
// middle as the zoom buttons do.
drawing::DrawingState StateAt(int level, QImage& image) {
    drawing::DrawingState state;
    drawing::FitZoom(state, image.size(), Design().Info);
    drawing::CentreDesign(state, image.size(), Design().Info);
    for (int l = drawing::kFittedZoomLevel; l < level; ++l)
        drawing::SetZoom(state, image, state.Zoom * 2.0, l + 1, drawing::kWhite);
    for (int l = drawing::kFittedZoomLevel; l > level; --l)
        drawing::SetZoom(state, image, state.Zoom * 0.5, l - 1, drawing::kWhite);
    return state;
}

template <typename PaintFn> void FullRedraw(benchmark::State& state, PaintFn paint) {
    QImage image(kImageSize, QImage::Format_RGB32);
    const drawing::DrawingState start = StateAt(static_cast<int>(state.range(0)), image);
    drawing::PaintSources sources;
    sources.Stitches = &Design().Stitches;
    sources.Blocks = &Design().Blocks;
    sources.Runs = &Design().Runs; // the former drawing has no use for them
    for (auto _ : state) {
        drawing::DrawingState s = start;
        paint(image, s, sources);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["records"] = static_cast<double>(Design().Stitches.Count());
}

void BM_FullRedraw(benchmark::State& state) {
    FullRedraw(state, [](QImage& image, drawing::DrawingState& s, const drawing::PaintSources& sources) {
        drawing::Paint(image, s, sources);
    });
}
BENCHMARK(BM_FullRedraw)
    ->Arg(0)
    ->Arg(drawing::kFittedZoomLevel)
    ->Arg(drawing::kMaxZoomLevel)
    ->Unit(benchmark::kMillisecond);

// The drawing as it was: one painter call per segment, every segment drawn.
void BM_FormerFullRedraw(benchmark::State& state) {
    FullRedraw(state, [](QImage& image, drawing::DrawingState& s, const drawing::PaintSources& sources) {
        referencedrawing::Paint(image, s, sources);
    });
}
BENCHMARK(BM_FormerFullRedraw)
    ->Arg(drawing::kFittedZoomLevel)
    ->Arg(drawing::kMaxZoomLevel)
    ->Unit(benchmark::kMillisecond);

void FitToScreen(QWidget& form);

// The link program's main window at a screen's size with the large design
// open in the window the program gives it, in simple edit (where the view
// moves, the step buttons and the radio items show).
class OpenWindow {
public:
    OpenWindow() {
        const fs::path path = fs::path(folder_.path().toStdString()) / "large.tap";
        benchdesign::WriteLargeDesign(path, kRecords);
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        form_ = std::make_unique<TMainForm>();
        form_->FormCreate();
        form_->resize(WindowSize());
        form_->move(0, 0); // wholly on the screen, its tool panel too
        form_->show();
        FitToScreen(*form_);
        form_->OpenDesignByName(path.string());
        view_ = form_->ActiveView();
        frame_ = qobject_cast<QMdiSubWindow*>(view_->parentWidget());
        image1_ = view_->findChild<QWidget*>("Image1");
        form_->Action("EasyEdit1")->trigger();
        QApplication::processEvents();
    }
    TMainForm& Form() { return *form_; }
    TViewForm& View() { return *view_; }
    QWidget& Image1() { return *image1_; }
    QMdiSubWindow* SubWindow() { return frame_; }
    TEasyEditPanel& Panel() { return *form_->EditPanel(); }
    QPushButton* MoveButton(const char* name) { return form_->findChild<QPushButton*>(name); }

private:
    QTemporaryDir folder_;
    std::unique_ptr<TMainForm> form_;
    TViewForm* view_ = nullptr;
    QMdiSubWindow* frame_ = nullptr;
    QWidget* image1_ = nullptr;
};

// Every wait of the actions ends within this time; one that runs out stops
// the bench with what it waited for, since a figure without its event says
// nothing.
constexpr int kWaitMs = 30000;
struct WaitFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Process CPU time (every thread) in milliseconds.
double CpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The program's own connection to the X server.
void* QtXConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? static_cast<void*>(x11->connection()) : nullptr;
}

// Counts the events of layout and drawing that the application handles.
class DrawingEvents : public QObject {
public:
    DrawingEvents() { qApp->installEventFilter(this); }
    ~DrawingEvents() override { qApp->removeEventFilter(this); }
    long Count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::UpdateLater:
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::LayoutRequest:
        case QEvent::Expose:
        case QEvent::WindowStateChange:
            ++count_;
            break;
        default:
            break;
        }
        return false;
    }

private:
    long count_ = 0;
};

// Runs the event loop until the program is idle: twice in a row, a round trip
// to the server (every request sent, the last paint's flush included, has
// been handled, and the events it caused are in) and the events then pending
// brought no layout or drawing.
void WaitIdle() {
    DrawingEvents events;
    QElapsedTimer clock;
    clock.start();
    for (int quiet = 0; quiet < 2;) {
        if (clock.elapsed() > kWaitMs)
            throw WaitFailed("the program was not idle within " + std::to_string(kWaitMs / 1000) +
                             " s: layout or drawing events kept coming (" + std::to_string(events.Count()) +
                             " of them)");
        const long before = events.Count();
        benchdesign::RoundTrip(QtXConnection());
        QApplication::processEvents();
        quiet = events.Count() == before ? quiet + 1 : 0;
    }
}

// Ends an event loop at the first paint of the watched widget handled once
// ready() holds (always, without it).
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget& widget, QEventLoop& loop, std::function<bool()> ready)
        : widget_(widget), loop_(loop), ready_(std::move(ready)) {
        widget_.installEventFilter(this);
    }
    ~PaintWatch() override { widget_.removeEventFilter(this); }
    bool Painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &widget_ && event->type() == QEvent::Paint && !painted_ && (!ready_ || ready_())) {
            painted_ = true;
            QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget& widget_;
    QEventLoop& loop_;
    std::function<bool()> ready_;
    bool painted_ = false;
};

struct Cost {
    double Cpu = 0;
    double Wall = 0;
};

// Sends the input, runs the event loop until the widget has been painted (once
// ready() holds) and then until the program is idle. An action whose paint
// does not come stops the bench, naming the action (what) and what it missed.
Cost TimeAction(const std::string& what, QWidget& painted, const std::function<void()>& input,
                const std::function<bool()>& ready) {
    WaitIdle();
    QEventLoop loop;
    PaintWatch watch(painted, loop, ready);
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    const double cpu0 = CpuMs();
    const auto wall0 = std::chrono::steady_clock::now();
    input();
    if (!watch.Painted())
        loop.exec();
    if (!watch.Painted()) {
        const std::string within = " within " + std::to_string(kWaitMs / 1000) + " s";
        throw WaitFailed(what + ": " +
                         (ready && !ready()
                              ? "the main window did not take its new size" + within +
                                    " (the window manager did not carry out the request)"
                              : "the design image was not painted" + within));
    }
    WaitIdle();
    Cost cost;
    cost.Cpu = CpuMs() - cpu0;
    cost.Wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    return cost;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
    std::string Name;
    double Cpu = 0;
    double Wall = 0;
    double WorstCpu = 0;
};

constexpr int kRepeats = 9;

// Times an action kRepeats times; prepare (untimed) runs before each one.
// With --action=text only the actions whose names hold the text run (and the floor).
std::string& ActionFilter() {
    static std::string filter;
    return filter;
}

Row Measure(const std::string& name, QWidget& painted, const std::function<void()>& input,
            const std::function<void()>& prepare = {}, const std::function<bool()>& ready = {}) {
    std::vector<double> cpu;
    std::vector<double> wall;
    Row row{name};
    const bool wanted = ActionFilter().empty() || name.find(ActionFilter()) != std::string::npos ||
                        name.find("floor") != std::string::npos;
    for (int i = 0; i < (wanted ? kRepeats : 0); ++i) {
        if (prepare)
            prepare();
        const Cost c = TimeAction(name, painted, input, ready);
        cpu.push_back(c.Cpu);
        wall.push_back(c.Wall);
    }
    if (cpu.empty())
        return row;
    row.Cpu = Median(cpu);
    row.Wall = Median(wall);
    row.WorstCpu = *std::max_element(cpu.begin(), cpu.end());
    return row;
}

// A left click in the middle of the widget, through the X server.
void Click(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    benchdesign::XClick(at.x(), at.y());
}

// The zoom level reached with the zoom menu's commands from where the view is.
void ZoomTo(OpenWindow& w, int level) {
    while (w.View().GetZoomLevel() < level)
        w.Form().Action("ZoomIn1")->trigger();
    while (w.View().GetZoomLevel() > level)
        w.Form().Action("ZoomOut1")->trigger();
    WaitIdle();
}

// The actions click where the window's widgets show, so the main window and
// its frame must lie wholly on the screen. On a screen smaller than the
// window's frame at its full size the window is fitted to the screen's free
// area (and the sizes it is resized to shrink with it); the figures are then
// those of the smaller window, whose size the table's heading gives. A
// screen too small for the window's panels stops the bench, saying so.
void FitToScreen(QWidget& form) {
    WaitIdle();
    const QRect free = form.screen()->availableGeometry();
    const QSize frame = form.frameGeometry().size() - form.size();
    const QSize fitted = WindowSize().boundedTo(free.size() - frame);
    if (fitted == WindowSize())
        return;
    const std::string screen = std::to_string(free.width()) + "x" + std::to_string(free.height());
    if (fitted.width() < kLeastWindowSize.width() || fitted.height() < kLeastWindowSize.height())
        throw WaitFailed("the screen is too small for the main window: its free area is " + screen +
                         ", the window needs " + std::to_string(kLeastWindowSize.width() + frame.width()) + "x" +
                         std::to_string(kLeastWindowSize.height() + frame.height()) + " with its frame");
    WindowSize() = fitted;
    form.resize(fitted);
    form.move(free.topLeft());
    WaitIdle();
    if (form.size() != fitted || !free.contains(form.frameGeometry()))
        throw WaitFailed("the main window could not be fitted to the screen's free area of " + screen);
    std::printf("The screen's free area (%s) is smaller than the main window at %dx%d with its frame: the "
                "window is fitted to it, %dx%d.\n",
                screen.c_str(), kFullWindowSize.width(), kFullWindowSize.height(), fitted.width(), fitted.height());
}

void RunActions() {
    OpenWindow w;
    TEasyEditPanel& panel = w.Panel();
    QWidget& image = w.Image1();
    QAction* zoomIn = w.Form().Action("ZoomIn1");
    QAction* zoomOut = w.Form().Action("ZoomOut1");
    // The cursor past the middle of the design, then one record a step.
    Click(panel.rgpItems[TEasyEditPanel::kStartItem + 3]); // 1000 records a step
    for (int i = 0; i < 600; ++i)
        panel.tbtnSearchNext->click();
    Click(panel.rgpItems[TEasyEditPanel::kStartItem]);
    // The view-move step typed into its field.
    auto* pitch = w.Form().findChild<QLineEdit*>("edPitchMove");
    pitch->selectAll();
    QTest::keyClicks(pitch, "10");
    WaitIdle();

    std::vector<Row> rows;
    // The floor: the checked item clicked again, which repaints it and changes nothing else.
    QRadioButton* item = panel.rgpItems[TEasyEditPanel::kStartItem];
    const auto floor = [&] { return Measure("radio-button click (floor)", *item, [item] { Click(item); }); };
    rows.push_back(floor());

    const auto zoomStep = [&](int from, bool in) {
        const std::string name = std::string(in ? "zoom in " : "zoom out ") + std::to_string(from) + " -> " +
                                 std::to_string(in ? from + 1 : from - 1);
        rows.push_back(Measure(
            name, image, [&] { (in ? zoomIn : zoomOut)->trigger(); }, [&] { ZoomTo(w, from); }));
    };
    zoomStep(1, true);
    zoomStep(2, false);
    zoomStep(1, false);
    zoomStep(0, true);
    zoomStep(6, true);
    zoomStep(7, false);

    for (int level : {drawing::kFittedZoomLevel, 4, drawing::kMaxZoomLevel}) {
        ZoomTo(w, level);
        bool left = true;
        rows.push_back(Measure("scroll at level " + std::to_string(level), image, [&] {
            Click(w.MoveButton(left ? "moveLeft" : "moveRight"));
            left = !left;
        }));
        bool up = true;
        rows.push_back(Measure("scroll up/down at level " + std::to_string(level), image, [&] {
            Click(w.MoveButton(up ? "moveUp" : "moveDown"));
            up = !up;
        }));
    }
    ZoomTo(w, drawing::kFittedZoomLevel);
    const QSize imageSize = w.View().Image().size();

    // The main window as the window manager sizes it, the design at the zoom
    // fitted when it opened: resized to a smaller window and back, resized to
    // sizes it has not had, maximized and restored. Each is over once the
    // design image has been painted after the main window took its new size
    // and the program is idle. Both states of the design window are timed: at
    // its opening size, as an operator opening a design meets it, and
    // maximized (as its maximize button does), where the design image takes
    // every new size of the main window.
    const WId window = w.Form().winId();
    QSize before;
    const auto resized = [&] { return w.Form().size() != before; };
    const auto resizeTo = [&](QSize to) {
        before = w.Form().size();
        benchdesign::XResizeTopLevel(window, to.width(), to.height());
    };
    const auto backTo = [&](QSize to) { // untimed
        if (w.Form().size() != to)
            TimeAction("main window put back to its first size", image, [&] { resizeTo(to); }, resized);
    };
    bool maximized = false;
    const auto maximize = [&](bool on) {
        before = w.Form().size();
        benchdesign::XSetMaximized(window, on);
        maximized = on;
    };
    int step = 0; // each new size is one the main window has not had in either state
    const auto mainWindowRows = [&](const std::string& state) {
        bool smaller = true;
        rows.push_back(Measure(
            "main window resized" + state, image,
            [&] {
                resizeTo(smaller ? SmallerWindowSize() : WindowSize());
                smaller = !smaller;
            },
            {}, resized));
        backTo(WindowSize());
        // Each time to a size it has not had, from its first size.
        rows.push_back(Measure(
            "main window resized to a new size" + state, image,
            [&] {
                ++step;
                resizeTo(SmallerWindowSize() + QSize(8 * step, 4 * step));
            },
            [&] { backTo(WindowSize()); }, resized));
        backTo(WindowSize());
        rows.push_back(Measure(
            "main window maximized" + state, image, [&] { maximize(true); },
            [&] {
                if (maximized)
                    TimeAction("main window restored before it is maximized again", image,
                               [&] { maximize(false); }, resized);
            },
            resized));
        rows.push_back(Measure(
            "main window restored" + state, image, [&] { maximize(false); },
            [&] {
                if (!maximized)
                    TimeAction("main window maximized before it is restored again", image,
                               [&] { maximize(true); }, resized);
            },
            resized));
        if (maximized)
            TimeAction("main window restored after the timing", image, [&] { maximize(false); }, resized);
    };
    mainWindowRows(", design window at its opening size");
    QMdiSubWindow* sub = w.SubWindow();
    if (sub)
        sub->showMaximized();
    WaitIdle();
    const QSize maximizedImageSize = w.View().Image().size();
    mainWindowRows(", design window maximized");
    if (sub)
        sub->showNormal();
    WaitIdle();

    // Each display flag switched on and switched off, as its own row.
    const auto toggle = [&](const char* name, const char* action, const std::function<bool()>& isOn) {
        QAction* a = w.Form().Action(action);
        for (const bool on : {true, false}) {
            const auto setTo = [a, isOn](bool want) {
                if (isOn() != want)
                    a->trigger();
            };
            rows.push_back(Measure(
                std::string(name) + (on ? " on" : " off"), image, [a] { a->trigger(); },
                [setTo, on] { setTo(!on); }));
        }
        if (!isOn())
            a->trigger(); // left on: dot size is offered only with the needle points shown
    };
    TViewForm& view = w.View();
    toggle("jump lines", "tbtnJumpLine", [&view] { return view.GetShowJumpLines(); });
    toggle("needle points", "tbtnNdlDown", [&view] { return view.GetShowNeedlePoints(); });
    toggle("dot size", "tbtnDotSize", [&view] { return view.GetDotSize(); }); // with the points shown
    w.Form().Action("tbtnDotSize")->trigger();
    w.Form().Action("tbtnNdlDown")->trigger();
    toggle("colour-block view", "tbtnEach", [&view] { return view.GetShowEachBlock(); });
    w.Form().Action("tbtnEach")->trigger();
    WaitIdle();

    bool forward = true;
    int steps = 0;
    rows.push_back(Measure("simple-edit step", image, [&] {
        Click(forward ? panel.tbtnSearchNext : panel.tbtnSearchLeft);
        if (++steps % 4 == 0)
            forward = !forward;
    }));

    rows.push_back(floor());
    const double floorCpu = std::min(rows.front().Cpu, rows.back().Cpu);
    std::printf("\nActions on a design of %zu records, main window %dx%d, design image %dx%d (%dx%d with "
                "the design window maximized in it), on the %s platform, median of %d (process CPU, all "
                "threads)\n",
                w.View().Stitches().Count(), w.Form().width(), w.Form().height(), imageSize.width(),
                imageSize.height(), maximizedImageSize.width(), maximizedImageSize.height(),
                qPrintable(QGuiApplication::platformName()), kRepeats);
    int nameWidth = 6;
    for (const Row& r : rows)
        nameWidth = std::max(nameWidth, static_cast<int>(r.Name.size()));
    std::printf("%-*s %9s %9s %10s %12s\n", nameWidth, "action", "CPU ms", "wall ms", "worst CPU",
                "CPU - floor");
    for (const Row& r : rows)
        if (r.Cpu > 0)
            std::printf("%-*s %9.1f %9.1f %10.1f %12.1f\n", nameWidth, r.Name.c_str(), r.Cpu, r.Wall,
                        r.WorstCpu, r.Cpu - floorCpu);
}

} // namespace

int main(int argc, char** argv) {
    const benchdesign::OffscreenHome home;
    bool actionsOnly = false;
    bool drawingOnly = false;
    for (int i = 1; i < argc; ++i) {
        actionsOnly = actionsOnly || std::strcmp(argv[i], "--actions_only") == 0;
        if (std::strncmp(argv[i], "--action=", 9) == 0)
            ActionFilter() = argv[i] + 9;
        drawingOnly = drawingOnly || std::strcmp(argv[i], "--drawing_only") == 0;
    }
    // The actions need the X server, its XTest extension and a window manager.
    if (!drawingOnly) {
        std::string error;
        if (!std::getenv("DISPLAY"))
            error = "DISPLAY is not set";
        else if (!benchdesign::OpenXClicks())
            error = "no X server with the XTest extension at DISPLAY";
        else if (!benchdesign::StartWindowManager(error))
            error = "no window manager: " + error;
        if (!error.empty()) {
            std::string stopError;
            benchdesign::StopWindowManager(stopError);
            std::fprintf(stderr,
                         "bench_drawing: cannot run the actions: %s.\nRun it under an X server, e.g. xvfb-run -a -s "
                         "\"-screen 0 1920x1080x24\" bench_drawing, or with --drawing_only.\n",
                         error.c_str());
            return 1;
        }
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    if (!actionsOnly)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window lives and dies inside the application's lifetime.
    int status = 0;
    if (!drawingOnly) {
        try {
            RunActions();
        } catch (const WaitFailed& failed) {
            std::fprintf(stderr, "bench_drawing: %s.\n", failed.what());
            status = 1;
        }
    }
    std::string stopError;
    if (!benchdesign::StopWindowManager(stopError)) {
        std::fprintf(stderr, "bench_drawing: %s.\n", stopError.c_str());
        status = 1;
    }
    return status;
}
