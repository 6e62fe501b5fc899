// Drawing a large design: the whole drawing on an 800 by 600 image at the
// fitted zoom and at zoom level 7 (beside the former one-call-per-segment
// drawing), a repaint of the design window from its kept image, and one
// simple-edit step, all with a design of one million records. The window
// benchmarks open the design in the link program's main window, as a user
// would, on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/BenchDesign.h"
#include "bench/OffscreenHome.h"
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

struct LargeDesign {
    StitchList Stitches;
    ColorBlockList Blocks;
    DesignInfo Info;
    LargeDesign() {
        benchdesign::FillLargeDesign(Stitches, kRecords);
        MeasureDesign(Stitches, Info, Blocks);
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
    return state;
}

template <typename PaintFn> void FullRedraw(benchmark::State& state, PaintFn paint) {
    QImage image(kImageSize, QImage::Format_RGB32);
    const drawing::DrawingState start = StateAt(static_cast<int>(state.range(0)), image);
    drawing::PaintSources sources;
    sources.Stitches = &Design().Stitches;
    sources.Blocks = &Design().Blocks;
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

// The link program's main window with the large design open in a window
// whose image is 800 by 600.
class OpenWindow {
public:
    OpenWindow() {
        const fs::path path = fs::path(folder_.path().toStdString()) / "large.tap";
        benchdesign::WriteLargeDesign(path, kRecords);
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        form_ = std::make_unique<TMainForm>();
        form_->FormCreate();
        form_->resize(1400, 1100);
        form_->show();
        form_->OpenDesignByName(path.string());
        view_ = form_->ActiveView();
        QWidget* frame = view_->parentWidget() ? view_->parentWidget() : view_;
        for (int tries = 0; tries < 5 && view_->Image().size() != kImageSize; ++tries) {
            frame->resize(frame->size() + kImageSize - view_->Image().size());
            QApplication::processEvents();
        }
        image1_ = view_->findChild<QWidget*>("Image1");
    }
    TMainForm& Form() { return *form_; }
    TViewForm& View() { return *view_; }
    // What the window's paint handler does: bring the image up to date and copy it out.
    void Paint(QImage& screen) {
        view_->FormPaint();
        QPainter painter(&screen);
        painter.drawImage(0, 0, view_->Image());
    }

private:
    QTemporaryDir folder_;
    std::unique_ptr<TMainForm> form_;
    TViewForm* view_ = nullptr;
    QWidget* image1_ = nullptr;
};

OpenWindow& Window() {
    static OpenWindow window;
    return window;
}

void BM_RepaintFromKeptImage(benchmark::State& state) {
    OpenWindow& w = Window();
    QImage screen(w.View().Image().size(), QImage::Format_RGB32);
    w.View().ClearAndInvalidate();
    w.Paint(screen); // draws the design once
    for (auto _ : state) {
        w.Paint(screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
    state.counters["image width"] = w.View().Image().width();
    state.counters["image height"] = w.View().Image().height();
}
BENCHMARK(BM_RepaintFromKeptImage)->Unit(benchmark::kMicrosecond);

// One press of the step button in simple edit (search method 1) and the
// repaint it asks for, with the cursor past the middle of the design.
void BM_SimpleEditStep(benchmark::State& state) {
    OpenWindow& w = Window();
    QImage screen(w.View().Image().size(), QImage::Format_RGB32);
    if (!w.Form().SimpleEditActive())
        w.Form().Action("EasyEdit1")->trigger();
    TEasyEditPanel& panel = *w.Form().EditPanel();
    panel.rgpItems[TEasyEditPanel::kStartItem + 3]->click(); // 1000 records a step
    for (int i = 0; i < 600; ++i)
        panel.tbtnSearchNext->click();
    panel.rgpItems[TEasyEditPanel::kStartItem]->click(); // 1 record a step
    w.Paint(screen);
    bool forward = true;
    int steps = 0;
    for (auto _ : state) {
        (forward ? panel.tbtnSearchNext : panel.tbtnSearchLeft)->click();
        w.Paint(screen);
        benchmark::DoNotOptimize(screen.constBits());
        if (++steps % 1000 == 0)
            forward = !forward;
    }
    state.counters["record"] = w.View().RecordCounter();
}
BENCHMARK(BM_SimpleEditStep)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const benchdesign::OffscreenHome home;
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
