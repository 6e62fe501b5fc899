// The drawing batches its lines and leaves out what cannot reach the image
// (segment by segment, and run by run with the stitch list's runs); what it
// shows must stay, pixel for pixel, what one line call per segment shows.
// Every case paints with the drawing, without and with the runs, and with the
// reference renderer, and compares the images.
#include "tests/widgets/ReferenceDrawing.h"

#include "design/DesignStatistics.h"
#include "design/MeasureDesign.h"
#include "design/NewQimraTape.h"
#include "design/TajimaDST.h"
#include "design/TapeCoding.h"
#include "tests/support/core/TestFiles.h"
#include "widgets/DesignDrawing.h"

#include <QImage>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace drawing;

namespace {

struct Design {
    std::string Name;
    std::unique_ptr<StitchList> Stitches = std::make_unique<StitchList>();
    std::unique_ptr<ColorBlockList> Blocks = std::make_unique<ColorBlockList>();
    DesignInfo Info;
    std::unique_ptr<StitchRuns> Runs = std::make_unique<StitchRuns>();
};

void Measure(Design& d) {
    MeasureDesign(*d.Stitches, d.Info, *d.Blocks);
    d.Runs->Build(*d.Stitches);
}

int DifferingPixels(const QImage& mine, const QImage& theirs) {
    int differing = 0;
    for (int y = 0; y < mine.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(mine.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(theirs.constScanLine(y));
        for (int x = 0; x < mine.width(); ++x)
            differing += p[x] != q[x] ? 1 : 0;
    }
    return differing;
}

// Generated designs: fill stitches with long and short moves, jumps, colour
// changes (one directly before the end), back-and-forth satin, and a part
// that wanders far off to one side.
Design Generated(int records, unsigned seed, int wander) {
    Design d;
    d.Name = "generated " + std::to_string(seed);
    StitchList& list = *d.Stitches;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, static_cast<int>(seed >> 8); };
    for (int i = 0; i < records; ++i) {
        const int pick = next() % 100;
        if (pick < 2) {
            list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, next() % 256));
        } else if (pick < 7) {
            list.Emplace(StitchRecord::Function(StitchFunction::JumpMarker));
            list.Emplace(StitchRecord::Move(next() % 243 - 121, next() % 243 - 121));
        } else if (pick < 30) {
            const int dx = next() % 61 - 30;
            list.Emplace(StitchRecord::Move(dx, 40));
            list.Emplace(StitchRecord::Move(-dx, -38));
        } else if (pick < 32) {
            for (int k = 0; k < wander; ++k)
                list.Emplace(StitchRecord::Move(121, next() % 11 - 5));
            for (int k = 0; k < wander; ++k)
                list.Emplace(StitchRecord::Move(-121, next() % 11 - 5));
        } else {
            list.Emplace(StitchRecord::Move(next() % 25 - 12, next() % 25 - 12));
        }
    }
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 99));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    Measure(d);
    return d;
}

std::vector<Design> Designs() {
    std::vector<Design> designs;
    designs.push_back(Generated(3000, 7, 40));
    designs.push_back(Generated(3000, 99, 0));
    const fs::path samples = testsupport::SamplesFolder();
    if (samples.empty() || !fs::is_directory(samples))
        return designs;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(samples))
        paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::string ext = path.extension().string();
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".dst" && ext != ".dsb" && ext != ".dsz" && ext != ".tap")
            continue;
        Design d;
        d.Name = path.filename().string();
        DesignInfoHeader header;
        DstFamily family;
        const bool read = DstFamilyOf(path, family)
                              ? TTajimaDST(*d.Stitches).Read(family, path, header)
                              : TNewQimraTape(*d.Stitches).ReadTape(DetectTapeCoding(path), path, header);
        if (!read)
            continue;
        Measure(d);
        designs.push_back(std::move(d));
    }
    return designs;
}

// The second colour block becomes current, as stepping into it in simple
// edit leaves it; the stitch cursor stands a third of the way into the list.
void PlaceCursors(Design& d) {
    d.Blocks->First();
    d.Blocks->Next();
    d.Stitches->First();
    for (std::size_t i = 0; i < d.Stitches->Count() / 3; ++i)
        d.Stitches->Next();
}

struct View {
    const char* Name;
    int Level; // zoom level; 1 is the fitted zoom
    int PanX;  // origin moved by this many 0.1 mm
};

struct Flags {
    bool JumpLines, NeedlePoints, Dots, EachBlock;
};

struct Mode {
    const char* Name;
    bool SimpleEdit;
    AdjustParameters Adjust;
};

// Paints with the drawing (without the runs, then with them) and with the
// reference from the same state and lists; returns how many pixels differ
// in the worse of the two.
int PaintBoth(Design& d, const DrawingState& start, const Mode& mode, QSize size) {
    QImage theirs(size, QImage::Format_RGB32);
    theirs.fill(Qt::magenta);
    PaintSources sources;
    sources.Stitches = d.Stitches.get();
    sources.Blocks = d.Blocks.get();
    sources.Adjust = mode.Adjust;
    sources.SimpleEdit = mode.SimpleEdit;
    DrawingState b = start;
    PlaceCursors(d);
    referencedrawing::Paint(theirs, b, sources);
    int worst = 0;
    const StitchRuns* const withAndWithout[] = {nullptr, d.Runs.get()};
    for (const StitchRuns* runs : withAndWithout) {
        QImage mine(size, QImage::Format_RGB32);
        mine.fill(Qt::magenta);
        sources.Runs = runs;
        DrawingState a = start;
        PlaceCursors(d);
        Paint(mine, a, sources);
        EXPECT_EQ(a.CursorX, b.CursorX) << (runs ? "with runs" : "without runs");
        EXPECT_EQ(a.CursorY, b.CursorY) << (runs ? "with runs" : "without runs");
        worst = std::max(worst, DifferingPixels(mine, theirs));
    }
    return worst;
}

} // namespace

TEST(DrawingReference, EveryViewFlagAndModeDrawsAsOneLineCallPerSegment) {
    std::vector<Design> designs = Designs();
    const QSize size(320, 240);
    const View views[] = {{"fitted", 1, 0},
                          {"level -3", -3, 0},
                          {"level 7", 7, 0},
                          {"level 4 panned", 4, -900},
                          {"level 7 panned", 7, 1500},
                          {"level 2 panned half off", 2, -1200}};
    const Flags flags[] = {{true, false, false, false}, {false, false, false, false},
                           {true, true, false, false},  {false, true, true, false},
                           {true, true, false, true},   {false, false, false, true}};
    const Mode modes[] = {{"plain", false, {}},
                          {"simple edit", true, {}},
                          {"adjusted 120/80 at 30 degrees", false, {120, 80, 30, 0}},
                          {"adjusted turned and mirrored", false, {100, 100, -45, 5}},
                          {"adjusted converted", false, {150, 150, 0, 1}}};
    // The generated designs meet every view, flag set and mode; each file of
    // the samples meets every view and mode, with one flag set per view.
    constexpr std::size_t kGenerated = 2;
    int compared = 0;
    for (std::size_t index = 0; index < designs.size(); ++index) {
        Design& d = designs[index];
        for (std::size_t v = 0; v < std::size(views); ++v) {
            const View& view = views[v];
            DrawingState state;
            FitZoom(state, size, d.Info);
            CentreDesign(state, size, d.Info);
            QImage scratch(size, QImage::Format_RGB32);
            for (int level = 1; level < view.Level; ++level)
                SetZoom(state, scratch, state.Zoom * 2.0, level + 1, kWhite);
            for (int level = 1; level > view.Level; --level)
                SetZoom(state, scratch, state.Zoom * 0.5, level - 1, kWhite);
            MoveLeft(state, view.PanX / 10);
            state.BackColor = 0x336699;
            for (std::size_t n = 0; n < std::size(flags); ++n) {
                if (index >= kGenerated && n != v % std::size(flags))
                    continue;
                const Flags& f = flags[n];
                state.JumpLineFlag = f.JumpLines;
                state.NeedlePointFlag = f.NeedlePoints;
                state.DotSizeFlag = f.Dots;
                state.EachBlockFlag = f.EachBlock;
                for (const Mode& mode : modes) {
                    EXPECT_EQ(PaintBoth(d, state, mode, size), 0)
                        << d.Name << ", " << view.Name << ", " << mode.Name << ", jump lines " << f.JumpLines
                        << ", needle points " << f.NeedlePoints << ", dots " << f.Dots << ", each block "
                        << f.EachBlock;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GE(compared, 2 * 6 * 6 * 5);
}

// A moving cursor over a kept image: erasing the old cross and drawing the
// new one leaves what a whole repaint with the cross at the new place shows.
TEST(DrawingReference, CursorMovedOverTheKeptImageMatchesARepaint) {
    Design d = Generated(2000, 3, 10);
    const QSize size(300, 200);
    DrawingState state;
    FitZoom(state, size, d.Info);
    CentreDesign(state, size, d.Info);
    state.NeedlePointFlag = 1;
    PaintSources sources;
    sources.Stitches = d.Stitches.get();
    sources.Blocks = d.Blocks.get();
    sources.SimpleEdit = true;
    QImage kept(size, QImage::Format_RGB32);
    d.Stitches->First();
    Paint(kept, state, sources);
    for (int step = 0; step < 40; ++step) {
        for (int i = 0; i < 37; ++i)
            d.Stitches->Next();
        DrawingState fresh = state;
        QImage repainted(size, QImage::Format_RGB32);
        const StitchList::Node* at = d.Stitches->GetCurrent();
        referencedrawing::Paint(repainted, fresh, sources);
        d.Stitches->SetCurrent(const_cast<StitchList::Node*>(at));
        DrawStitchCursor(kept, state, fresh.CursorX, fresh.CursorY, true);
        ASSERT_EQ(kept, repainted) << "step " << step;
    }
}

// A needle path that leaves a zoomed-in image for whole runs, well away from
// its rows and columns, takes a jump and a colour change out there and comes
// back: what the passed runs leave (the waiting jump, the thread colour)
// decides how the way back is drawn and marked.
TEST(DrawingReference, RunsPassedOverHandOnTheirJumpAndColour) {
    const QSize size(320, 240);
    for (const bool jumpLines : {false, true}) {
        Design d;
        StitchList& list = *d.Stitches;
        list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 5));
        list.Emplace(StitchRecord::Move(3, 2));
        list.Emplace(StitchRecord::Move(-121, 121));
        list.Emplace(StitchRecord::Move(-121, 121));
        for (int i = 0; i < 3 * StitchRuns::kRunLength; ++i) {
            if (i == StitchRuns::kRunLength + 10)
                list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 16)); // light points
            if (i == StitchRuns::kRunLength + 20)
                list.Emplace(StitchRecord::Function(StitchFunction::JumpMarker));
            list.Emplace(StitchRecord::Move(i % 2 ? -5 : 5, 0));
        }
        list.Emplace(StitchRecord::Move(121, -121));
        list.Emplace(StitchRecord::Move(121, -117));
        list.Emplace(StitchRecord::Move(2, -3));
        list.Emplace(StitchRecord::Function(StitchFunction::End));
        Measure(d);
        DrawingState state;
        state.Zoom = 12.8;
        state.ZoomLevel = kMaxZoomLevel;
        state.OriginX = 12;
        state.OriginY = 9;
        state.JumpLineFlag = jumpLines;
        state.NeedlePointFlag = 1;
        state.DotSizeFlag = 1;
        EXPECT_EQ(PaintBoth(d, state, {"plain", false, {}}, size), 0) << "jump lines " << jumpLines;
        EXPECT_EQ(PaintBoth(d, state, {"simple edit", true, {}}, size), 0) << "jump lines " << jumpLines;
    }
}
