// Drawing a large design: the whole drawing on an 800 by 600 image at the
// fitted zoom and at zoom level 7 (beside the former one-call-per-segment
// drawing), then every action of the design window as the user gets it, all
// with a design of one million records. The actions run in the link
// program's main window at a screen's size (1600 by 850), with the design
// opened as a user would: the input event goes in (a mouse click, a menu
// action, a resize, maximize and restore of the design window) and the clock
// stops once the design image has been painted through the event loop. A
// click on a radio button of the same window is the floor, and each action's
// cost above it is printed.
//
// Under an X server (DISPLAY set, e.g. xvfb-run -a -s "-screen 0 1920x1080x24")
// the window runs on the X platform and the clicks go in as real X events
// through the XTest extension, so the cost of the display's events and of
// putting the image on the screen is in; without one, Qt's offscreen platform
// with synthesised clicks, which understates both.
//
// --actions_only skips the drawing benchmarks, --drawing_only the actions,
// --action=text runs only the actions whose names hold the text.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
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
#include <string>
#include <vector>

#include "bench/BenchDesign.h"
#include "bench/OffscreenHome.h"
#include "design/MeasureDesign.h"
#include "link/EasyEditPanel.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "tests/widgets/ReferenceDrawing.h"
#include "widgets/DesignDrawing.h"
#include "widgets/ViewForm.h"
#ifdef QIMRA_BENCH_XTEST
#include "bench/XClicks.h"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kRecords = 1000000;
const QSize kImageSize(800, 600);
// The main window of the actions: a screen's size.
const QSize kWindowSize(1600, 850);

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
        form_->resize(kWindowSize);
        form_->move(0, 0); // wholly on the screen, its tool panel too
        form_->show();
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
    QWidget* Frame() { return frame_ ? static_cast<QWidget*>(frame_) : view_; }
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

// Process CPU time (every thread) in milliseconds.
double CpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Ends an event loop once a paint of the watched widget has been handled:
// the quit is queued behind the paint, so the whole repaint (every widget the
// update touched and the flush to the platform's surface) is in.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget& widget, QEventLoop& loop) : widget_(widget), loop_(loop) {
        widget_.installEventFilter(this);
    }
    ~PaintWatch() override { widget_.removeEventFilter(this); }
    bool Painted() const { return painted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &widget_ && event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget& widget_;
    QEventLoop& loop_;
    bool painted_ = false;
};

struct Cost {
    double Cpu = 0;
    double Wall = 0;
    bool Painted = true;
};

// Lets everything pending run, so that one action's work does not fall into the next.
void Settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Sends the input and runs the event loop until the widget has been painted.
Cost TimeAction(QWidget& painted, const std::function<void()>& input) {
    Settle();
    QEventLoop loop;
    PaintWatch watch(painted, loop);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    const double cpu0 = CpuMs();
    const auto wall0 = std::chrono::steady_clock::now();
    input();
    if (!watch.Painted())
        loop.exec();
    Cost cost;
    cost.Cpu = CpuMs() - cpu0;
    cost.Wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    cost.Painted = watch.Painted();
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
    bool Painted = true;
};

constexpr int kRepeats = 9;

// Times an action kRepeats times; prepare (untimed) runs before each one.
// With --action=text only the actions whose names hold the text run (and the floor).
std::string& ActionFilter() {
    static std::string filter;
    return filter;
}

Row Measure(const std::string& name, QWidget& painted, const std::function<void()>& input,
            const std::function<void()>& prepare = {}) {
    std::vector<double> cpu;
    std::vector<double> wall;
    Row row{name};
    const bool wanted = ActionFilter().empty() || name.find(ActionFilter()) != std::string::npos ||
                        name.find("floor") != std::string::npos;
    for (int i = 0; i < (wanted ? kRepeats : 0); ++i) {
        if (prepare) {
            prepare();
            Settle();
        }
        const Cost c = TimeAction(painted, input);
        cpu.push_back(c.Cpu);
        wall.push_back(c.Wall);
        row.Painted = row.Painted && c.Painted;
    }
    if (cpu.empty())
        return row;
    row.Cpu = Median(cpu);
    row.Wall = Median(wall);
    row.WorstCpu = *std::max_element(cpu.begin(), cpu.end());
    return row;
}

#ifdef QIMRA_BENCH_XTEST
// The window is on an X server that takes XTest's clicks.
bool OnXServer() {
    static const bool on =
        QGuiApplication::platformName() == QLatin1String("xcb") && benchdesign::OpenXClicks();
    return on;
}
#endif

// A left click in the middle of the widget: through the X server when the
// window is on one, else as a synthesised Qt event.
void Click(QWidget* widget) {
#ifdef QIMRA_BENCH_XTEST
    if (OnXServer()) {
        const QPoint at = widget->mapToGlobal(widget->rect().center());
        benchdesign::XClick(at.x(), at.y());
        return;
    }
#endif
    QTest::mouseClick(widget, Qt::LeftButton);
}

// The zoom level reached with the zoom menu's commands from where the view is.
void ZoomTo(OpenWindow& w, int level) {
    while (w.View().GetZoomLevel() < level)
        w.Form().Action("ZoomIn1")->trigger();
    while (w.View().GetZoomLevel() > level)
        w.Form().Action("ZoomOut1")->trigger();
    Settle();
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
    Settle();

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

    bool grow = true;
    rows.push_back(Measure("resize by 40 pixels", image, [&] {
        QWidget* frame = w.Frame();
        frame->resize(frame->size() + (grow ? QSize(40, 40) : QSize(-40, -40)));
        grow = !grow;
    }));
    if (QMdiSubWindow* sub = w.SubWindow()) {
        rows.push_back(Measure(
            "maximize", image, [&] { sub->showMaximized(); }, [&] { sub->showNormal(); }));
        rows.push_back(Measure(
            "restore from maximized", image, [&] { sub->showNormal(); }, [&] { sub->showMaximized(); }));
    }
    Settle();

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
    Settle();

    bool forward = true;
    int steps = 0;
    rows.push_back(Measure("simple-edit step", image, [&] {
        Click(forward ? panel.tbtnSearchNext : panel.tbtnSearchLeft);
        if (++steps % 4 == 0)
            forward = !forward;
    }));

    rows.push_back(floor());
    const double floorCpu = std::min(rows.front().Cpu, rows.back().Cpu);
    std::printf("\nActions on a design of %zu records, main window %dx%d, design image %dx%d, on the %s "
                "platform, median of %d (process CPU, all threads)\n",
                w.View().Stitches().Count(), w.Form().width(), w.Form().height(), imageSize.width(),
                imageSize.height(), qPrintable(QGuiApplication::platformName()), kRepeats);
    std::printf("%-34s %9s %9s %10s %12s\n", "action", "CPU ms", "wall ms", "worst CPU", "CPU - floor");
    for (const Row& r : rows)
        if (r.Cpu > 0)
            std::printf("%-34s %9.1f %9.1f %10.1f %12.1f%s\n", r.Name.c_str(), r.Cpu, r.Wall, r.WorstCpu,
                        r.Cpu - floorCpu, r.Painted ? "" : "  (not painted)");
}

} // namespace

int main(int argc, char** argv) {
#ifdef QIMRA_BENCH_XTEST
    // With an X server at hand the window shows on it.
    if (std::getenv("DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "xcb", 0);
#endif
    const benchdesign::OffscreenHome home;
    bool actionsOnly = false;
    bool drawingOnly = false;
    for (int i = 1; i < argc; ++i) {
        actionsOnly = actionsOnly || std::strcmp(argv[i], "--actions_only") == 0;
        if (std::strncmp(argv[i], "--action=", 9) == 0)
            ActionFilter() = argv[i] + 9;
        drawingOnly = drawingOnly || std::strcmp(argv[i], "--drawing_only") == 0;
    }
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    if (!actionsOnly)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The window lives and dies inside the application's lifetime.
    if (!drawingOnly)
        RunActions();
    return 0;
}
