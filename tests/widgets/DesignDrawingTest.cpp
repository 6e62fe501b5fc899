/*
 * Tests the drawing namespace's pure functions on in-memory QImages. These cover colour
 * conversion, the mapping from design to screen and its zoom, fitting and centring, window sizing,
 * and adjusted-preview transforms, along with painting stitches, needle points, jump lines,
 * per-block views and the XOR cursor. The helpers build stitch lists from relative moves and
 * function records and start each image white. Each test then checks pixels at positions worked
 * out from the origin, the zoom and the moves.
 */
#include "widgets/DesignDrawing.h"
#include "design/DesignStatistics.h"
#include "design/InfoHeader.h"
#include "widgets/ThreadColorQt.h"

#include <gtest/gtest.h>
#include <initializer_list>

using namespace drawing;

namespace {

constexpr ThreadColor kRed = 0x0000FF; // palette index 22
constexpr int kRedIndex = 22;
constexpr ThreadColor kGreen = 0x00FF00; // palette index 122
constexpr int kGreenIndex = 122;
// Used to show that white XOR yellow gives this colour.
constexpr ThreadColor kBlue = 0xFF0000;

// Moves are relative: from origin x 10, M(20, 0) then M(20, 0) reach screen x 30 and 50. A
// positive y goes up the screen.
StitchRecord M(int x, int y) {
    return StitchRecord::Move(x, y);
}
StitchRecord CC(int index) {
    return StitchRecord::Function(StitchFunction::ColorChange, index);
}
const StitchRecord kEnd = StitchRecord::Function(StitchFunction::End);
const StitchRecord kJump = StitchRecord::Function(StitchFunction::JumpMarker);

void Fill(StitchList& list, std::initializer_list<StitchRecord> records) {
    for (const StitchRecord& r : records)
        list.Emplace(r);
}

QImage WhiteImage(int w = 200, int h = 200) {
    QImage image(w, h, QImage::Format_RGB32);
    FillImage(image, kWhite);
    return image;
}

QRgb Rgb(ThreadColor c) {
    return ThreadColorToQColor(c).rgb();
}

// Only the origin and zoom are set; every other field keeps the DrawingState default.
DrawingState StateAt(int originX, int originY, double zoom = 1.0) {
    DrawingState s;
    s.OriginX = originX;
    s.OriginY = originY;
    s.Zoom = zoom;
    return s;
}

} // namespace

TEST(DesignDrawing, ColourReferenceHasRedInTheLowByte) {
    EXPECT_EQ(ThreadColorToQColor(kRed), QColor(255, 0, 0));
    EXPECT_EQ(ThreadColorToQColor(kYellow), QColor(255, 255, 0));
    EXPECT_EQ(ThreadColorToQColor(0x123456), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(QColorToThreadColor(QColor(0x56, 0x34, 0x12)), 0x123456u);
    EXPECT_EQ(ThreadColorToQColor(ThreadPaletteColor(kRedIndex)), QColor(255, 0, 0));
}

TEST(DesignDrawing, ScreenMappingTruncatesTowardZero) {
    struct Case {
        int originX, originY;
        double zoom;
        int x, y;
        QPoint expected;
    } cases[] = {
        {100, 50, 1.0, 10, 20, {110, 30}},
        {0, 0, 0.5, -3, 3, {-1, -1}}, // -1.5 goes to -1, not -2
        {10, 10, 2.5, 1, 1, {27, 22}},
        {-40, 300, 0.25, 45, -10, {1, 77}},
    };
    // The mapping is trunc((OriginX + x) * zoom) and trunc((OriginY - y) * zoom); in the third
    // case (10 + 1) * 2.5 = 27.5 gives 27 and (10 - 1) * 2.5 = 22.5 gives 22.
    for (const Case& c : cases)
        EXPECT_EQ(ScreenPoint(StateAt(c.originX, c.originY, c.zoom), c.x, c.y), c.expected)
            << c.x << "," << c.y << " at zoom " << c.zoom;
    EXPECT_EQ(TruncToInt(-2.9), -2);
    // NaN maps to 0, and values past the int range saturate.
    EXPECT_EQ(TruncToInt(std::nan("")), 0);
    EXPECT_EQ(TruncToInt(1e300), INT_MAX);
}

TEST(DesignDrawing, FitZoom) {
    const QSize image(400, 300);
    struct Case {
        int width, height;
        double expected;
    } cases[] = {
        {0, 50, 1.0}, // no width
        {50, 0, 1.0}, // no height
        {-5, 50, 1.0},
        {500, 590, 300.0 / 600}, // height limits
        {90, 20, 400.0 / 390},   // width limits, narrow: fitted as if 300 wider
        {300, 20, 400.0 / 310},  // width limits, not narrow
        {790, 100, 400.0 / 800},
    };
    // The zoom starts at 7 so that the 1.0 cases prove FitZoom resets it. Otherwise the zoom is
    // the smaller of 400 / (w + 10) and 300 / (h + 10): for 500x590, 300 / 600 beats 400 / 510.
    for (const Case& c : cases) {
        DrawingState s;
        s.Zoom = 7;
        DesignInfo info;
        info.Width = c.width;
        info.Height = c.height;
        FitZoom(s, image, info);
        EXPECT_DOUBLE_EQ(s.Zoom, c.expected) << c.width << "x" << c.height;
    }
}

TEST(DesignDrawing, CentreDesignCentresTheBoundingBox) {
    DrawingState s = StateAt(0, 0, 0.5);
    DesignInfo info;
    info.MinX = -50;
    info.MaxX = 150;
    info.MinY = -40;
    info.MaxY = 60;
    info.Width = 200;
    info.Height = 100;
    CentreDesign(s, QSize(400, 300), info);
    EXPECT_EQ(s.OriginX, 350); // (800 - 200) / 2 + 50
    EXPECT_EQ(s.OriginY, 310); // (600 - 100) / 2 + 60
    EXPECT_EQ(s.CursorX, 350);
    EXPECT_EQ(s.CursorY, 310);
    // (350 - 50) * 0.5 = 150 and (310 - 60) * 0.5 = 125, so the 100x50 box sits centred in
    // 400x300.
    EXPECT_EQ(ScreenPoint(s, info.MinX, info.MaxY), QPoint(150, 125));
    EXPECT_EQ(ScreenPoint(s, info.MaxX, info.MinY), QPoint(250, 175));

    s.Zoom = 0.3; // (400 / 0.3 - 200) / 2 + 50 = 616.67, truncated
    CentreDesign(s, QSize(400, 300), info);
    EXPECT_EQ(s.OriginX, 616);
}

TEST(DesignDrawing, SizeToDesign) {
    struct Case {
        MainWindowSize main;
        int width, height;
        std::optional<QSize> expected;
    } cases[] = {
        {{1000, 800, 1010, 860}, 600, 500, QSize(500, 400)},  // at least half the client: design size - 100
        {{150, 100, 160, 160}, 80, 60, QSize(180, 160)},      // ... + 100 when the design is small
        {{1000, 800, 1010, 860}, 300, 200, QSize(900, 700)},  // small design: client - 100
        {{90, 800, 100, 860}, 50, 100, QSize(190, 900)},      // ... + 100 for a small client
        {{1000, 800, 1010, 860}, 2000, 500, QSize(900, 700)}, // wider than the main window
        {{1000, 800, 1010, 860}, 500, 900, QSize(900, 700)},  // taller than the main window
        {{1000, 800, 1010, 860}, 500, 850, std::nullopt},     // taller than the client only
        {{1000, 800, 1010, 860}, 1005, 500, std::nullopt},    // wider than the client only
    };
    // std::nullopt means the window is left as it is.
    for (const Case& c : cases) {
        DesignInfo info;
        info.Width = c.width;
        info.Height = c.height;
        EXPECT_EQ(SizeToDesign(c.main, info), c.expected) << c.width << "x" << c.height;
    }
}

TEST(DesignDrawing, AdjustedOffsetScalesTurnsAndConverts) {
    // A point 10 mm right and 5 mm up of the start (Y' grows downwards).
    const int x = 100;
    const int yDown = -50;
    struct Case {
        AdjustParameters adjust;
        QPointF expected;
    } cases[] = {
        {{100, 100, 0, 0}, {100.5, -50.5}},  // unchanged, biased away from zero
        {{100, 100, 0, 1}, {50.5, 100.5}},   // 90 degrees clockwise: right goes down
        {{100, 100, 0, 2}, {-100.5, 50.5}},  // 180 degrees
        {{100, 100, 0, 3}, {-50.5, -100.5}}, // 90 degrees anticlockwise
        {{100, 100, 0, 4}, {-100.5, -50.5}}, // mirrored left to right
        {{100, 100, 0, 5}, {50.5, -100.5}},  // across the rising diagonal
        {{100, 100, 0, 6}, {100.5, 50.5}},   // top to bottom
        {{100, 100, 0, 7}, {-50.5, 100.5}},  // across the falling diagonal
        {{100, 100, 0, 9}, {100.5, -50.5}},  // an unknown conversion draws unchanged
        {{100, 100, 90, 0}, {50.5, 100.5}},  // a positive angle turns clockwise
        {{100, 100, -90, 0}, {-50.5, -100.5}}, {{50, 200, 0, 0}, {50.5, -100.5}},
    };
    // Scales are percentages, so 50 and 200 halve x to 50 and double y to -100. Both are then
    // pushed 0.5 away from zero.
    for (const Case& c : cases) {
        const QPointF got = AdjustedOffset(c.adjust, x, yDown);
        EXPECT_NEAR(got.x(), c.expected.x(), 1e-9)
            << "conversion " << c.adjust.Conversion << " angle " << c.adjust.Angle;
        EXPECT_NEAR(got.y(), c.expected.y(), 1e-9)
            << "conversion " << c.adjust.Conversion << " angle " << c.adjust.Angle;
    }
}

TEST(DesignDrawing, HeaderWidthChangeKeepsThePlainDrawing) {
    DesignInfoHeader header;
    header.Width = 5;
    // A width change alone still counts as plain; only angle and conversion break it.
    EXPECT_TRUE(AdjustParametersOf(header).IsPlain());
    header.Angle = -30;
    header.Conversion = 3;
    const AdjustParameters adjust = AdjustParametersOf(header);
    EXPECT_FALSE(adjust.IsPlain());
    EXPECT_EQ(adjust.Angle, -30);
    EXPECT_EQ(adjust.Conversion, 3);
}

TEST(DesignDrawing, PaintDrawsTheAdjustedPreview) {
    // A first stitch 10 mm to the right, seen through conversions 0, 1 and 4.
    struct Case {
        int conversion;
        QPoint drawn;
        QPoint notDrawn;
    } cases[] = {
        {0, {200, 150}, {150, 200}},
        {1, {150, 200}, {200, 150}}, // goes down the screen
        {4, {100, 150}, {200, 150}}, // goes to the left
    };
    for (const Case& c : cases) {
        StitchList stitches;
        ColorBlockList blocks;
        Fill(stitches, {CC(kRedIndex), M(100, 0), kEnd});
        QImage image = WhiteImage(300, 300);
        DrawingState s = StateAt(150, 150);
        // The fields are stitches, blocks, adjust, the simple-edit flag and the edit-state reset
        // callback.
        PaintSources sources{&stitches, &blocks, {100, 100, 0, c.conversion}, false, {}};
        if (c.conversion == 0)
            sources.Adjust.ScaleX = 101; // still the adjusted walk
        Paint(image, s, sources);
        // Truncation may put a vertical line one column left of the origin.
        const bool drawn = image.pixel(c.drawn) == Rgb(kRed) ||
                           image.pixel(c.drawn - QPoint(c.conversion == 1 ? 1 : 0, 0)) == Rgb(kRed);
        EXPECT_TRUE(drawn) << "conversion " << c.conversion;
        EXPECT_EQ(image.pixel(c.notDrawn), Rgb(kWhite)) << "conversion " << c.conversion;
        // The cursor ends on the origin, the design's start point.
        EXPECT_EQ(s.CursorX, 150);
        EXPECT_EQ(s.CursorY, 150);
    }
}

TEST(DesignDrawing, NeedlePointColoursFollowThePaletteShade) {
    struct Case {
        int index;
        ThreadColor expected;
    } cases[] = {
        {0, kYellow}, {3, kYellow}, {4, kBlack}, {19, kYellow}, {20, kBlack}, {243, kYellow}, {250, kBlack},
    };
    // A colour change, two 10-unit moves and End give needle points at screen x 30 and 40. The
    // start point at x 20 is always black.
    for (const Case& c : cases) {
        StitchList stitches;
        ColorBlockList blocks;
        Fill(stitches, {CC(c.index), M(10, 0), M(10, 0), kEnd});
        QImage image = WhiteImage();
        DrawingState s = StateAt(20, 20);
        DrawNeedlePoints(image, s, stitches, blocks);
        EXPECT_EQ(image.pixel(20, 20), Rgb(kBlack)) << "start point, index " << c.index;
        EXPECT_EQ(image.pixel(30, 20), Rgb(c.expected)) << "index " << c.index;
        EXPECT_EQ(image.pixel(40, 20), Rgb(c.expected)) << "index " << c.index;
        EXPECT_EQ(image.pixel(25, 20), Rgb(kWhite));
        EXPECT_EQ(image.pixel(31, 21), Rgb(kWhite)); // a single pixel

        // With DotSizeFlag set, each point becomes a 3x3 dot from (29, 19) to (31, 21), and (32,
        // 20) stays white.
        s.DotSizeFlag = 1;
        DrawNeedlePoints(image, s, stitches, blocks);
        EXPECT_EQ(image.pixel(31, 21), Rgb(c.expected)) << "dot, index " << c.index;
        EXPECT_EQ(image.pixel(29, 19), Rgb(c.expected)) << "dot, index " << c.index;
        EXPECT_EQ(image.pixel(32, 20), Rgb(kWhite));
    }
}

TEST(DesignDrawing, JumpLinesAndJumpPoints) {
    // Stitch to x 30, jump to x 70, stitch to x 90 (origin 10, 50).
    for (std::uint8_t jumpLines : {0, 1}) {
        StitchList stitches;
        ColorBlockList blocks;
        Fill(stitches, {CC(kRedIndex), M(20, 0), kJump, M(40, 0), M(20, 0), kEnd});
        DrawingState s = StateAt(10, 50);
        s.JumpLineFlag = jumpLines;

        QImage lines = WhiteImage();
        DrawPlainStitches(lines, s, stitches);
        EXPECT_EQ(lines.pixel(20, 50), Rgb(kRed));
        // The jump segment from x 30 to 70 is drawn only when JumpLineFlag is set.
        EXPECT_EQ(lines.pixel(50, 50), Rgb(jumpLines ? kRed : kWhite)) << "jump lines " << int(jumpLines);
        EXPECT_EQ(lines.pixel(80, 50), Rgb(kRed));

        QImage points = WhiteImage();
        DrawNeedlePoints(points, s, stitches, blocks);
        EXPECT_EQ(points.pixel(30, 50), Rgb(kBlack));
        // The point where the jump lands is marked only when jump lines are shown.
        EXPECT_EQ(points.pixel(70, 50), Rgb(jumpLines ? kBlack : kWhite)) << "jump lines " << int(jumpLines);
        EXPECT_EQ(points.pixel(90, 50), Rgb(kBlack));
    }
}

TEST(DesignDrawing, ColourChangeBeforeTheEndKeepsThePen) {
    struct Case {
        const char* name;
        std::initializer_list<StitchRecord> records;
        ThreadColor secondSegment;
    } cases[] = {
        {"change before the end", {CC(kRedIndex), M(20, 0), CC(kGreenIndex), kEnd, M(20, 0)}, kRed},
        {"change before a stitch", {CC(kRedIndex), M(20, 0), CC(kGreenIndex), M(20, 0), kEnd}, kGreen},
    };
    // A colour change directly before End leaves the pen red for the move after End. A change
    // before a stitch switches it to green.
    for (const Case& c : cases) {
        StitchList stitches;
        Fill(stitches, c.records);
        QImage image = WhiteImage();
        DrawingState s = StateAt(10, 50);
        DrawPlainStitches(image, s, stitches);
        EXPECT_EQ(image.pixel(20, 50), Rgb(kRed)) << c.name;
        EXPECT_EQ(image.pixel(40, 50), Rgb(c.secondSegment)) << c.name;

        QImage adjusted = WhiteImage();
        // ScaleY 101 makes the adjusted walk run while drawing nearly the same points.
        DrawAdjustedPreview(adjusted, s, stitches, {100, 101, 0, 0});
        EXPECT_EQ(adjusted.pixel(40, 50), Rgb(c.secondSegment)) << c.name << " (adjusted)";
    }
}

TEST(DesignDrawing, EachBlockDrawsOnlyTheCurrentBlock) {
    // Block 1 red along y 10 from x 10 to 50; block 2 green down from (50, 10) to (50, 50).
    StitchList stitches;
    ColorBlockList blocks;
    DesignInfo info;
    Fill(stitches, {CC(kRedIndex), M(20, 0), M(20, 0), CC(kGreenIndex), M(0, -20), M(0, -20), kEnd});
    // Each colour change opens a block, so the list splits into a red block and a green block.
    BuildDesignStatistics(stitches, info, blocks, ColorBlock{});
    ASSERT_EQ(blocks.Count(), 2u);
    DrawingState s = StateAt(10, 10);
    s.EachBlockFlag = 1;

    struct Case {
        bool secondBlock;
        ThreadColor atBlock1, atBlock2;
    } cases[] = {{false, kRed, kWhite}, {true, kWhite, kGreen}};
    // With EachBlockFlag set, only the block selected by First or Next is drawn, and the other
    // block's pixels stay white.
    for (const Case& c : cases) {
        blocks.First();
        if (c.secondBlock)
            blocks.Next();
        QImage image = WhiteImage();
        DrawStitches(image, s, stitches, blocks);
        EXPECT_EQ(image.pixel(20, 10), Rgb(c.atBlock1)) << "block " << (c.secondBlock ? 2 : 1);
        EXPECT_EQ(image.pixel(50, 20), Rgb(c.atBlock2)) << "block " << (c.secondBlock ? 2 : 1);
    }

    // Needle points of block 2 mark each of its stitches and nothing of block 1.
    QImage points = WhiteImage();
    DrawNeedlePoints(points, s, stitches, blocks);
    EXPECT_EQ(points.pixel(30, 10), Rgb(kWhite));
    EXPECT_EQ(points.pixel(50, 30), Rgb(kBlack));
    EXPECT_EQ(points.pixel(50, 50), Rgb(kBlack));
}

TEST(DesignDrawing, PaintInSimpleEditKeepsTheEditingCursor) {
    StitchList stitches;
    ColorBlockList blocks;
    DesignInfo info;
    Fill(stitches, {CC(kRedIndex), M(20, 0), M(20, 0), CC(kGreenIndex), M(0, -20), M(0, -20), kEnd});
    BuildDesignStatistics(stitches, info, blocks, ColorBlock{});
    blocks.Last();
    // The editing cursor on the first move of block 2: the cross stands where that move starts.
    stitches.First();
    for (int i = 0; i < 4; ++i)
        stitches.Next();
    // Remembered so the test can prove that painting in simple edit leaves the list position
    // alone.
    auto* editing = stitches.GetCurrent();
    int resets = 0;
    PaintSources sources{&stitches, &blocks, {}, true, [&] { ++resets; }};

    QImage image = WhiteImage();
    DrawingState s = StateAt(10, 10);
    s.NeedlePointFlag = 1;
    Paint(image, s, sources);
    EXPECT_EQ(stitches.GetCurrent(), editing);
    EXPECT_EQ(blocks.GetCurrent(), blocks.Tail());
    EXPECT_EQ(resets, 0);
    // The first move of block 2 starts after two red moves of 20 from x 10, at screen (50, 10).
    EXPECT_EQ(s.CursorX, 50);
    EXPECT_EQ(s.CursorY, 10);

    // Outside simple edit the edit state is reset, both lists rewound and the
    // cross drawn at the start point.
    sources.SimpleEdit = false;
    Paint(image, s, sources);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(stitches.GetCurrent(), stitches.Head());
    EXPECT_EQ(blocks.GetCurrent(), blocks.Head());
    EXPECT_EQ(s.CursorX, 10);
    EXPECT_EQ(s.CursorY, 10);
    // The first red stitch runs from x 10 to 30 along y 10, inside the 20-pixel arm of the cross
    // at (10, 10), so it shows XORed.
    EXPECT_EQ(image.pixel(25, 10), Rgb(kRed ^ kYellow)); // a stitch under the XOR cross
    EXPECT_EQ(image.pixel(50, 40), Rgb(kGreen));
}

TEST(DesignDrawing, StitchCursorIsAnXorCross) {
    QImage base = WhiteImage();
    StitchList stitches;
    Fill(stitches, {CC(kRedIndex), M(100, 0), kEnd});
    DrawingState s = StateAt(20, 100);
    DrawPlainStitches(base, s, stitches);

    QImage image = base.copy();
    // The cross is centred at (50, 100) and this call stores those coordinates as the new cursor.
    DrawStitchCursor(image, s, 50, 100, false);
    EXPECT_EQ(s.CursorX, 50);
    EXPECT_EQ(image.pixel(50, 85), Rgb(kWhite ^ kYellow)); // blue on white
    EXPECT_EQ(image.pixel(40, 100), Rgb(kRed ^ kYellow));  // magenta over the red stitch
    EXPECT_EQ(image.pixel(50, 75), Rgb(kWhite));           // beyond the 20-pixel arm
    EXPECT_EQ(Rgb(kWhite ^ kYellow), Rgb(kBlue));

    // XOR drawn twice cancels out, leaving exactly the original image.
    DrawStitchCursor(image, s, 50, 100, false); // drawn twice: gone
    EXPECT_EQ(image, base);

    // Moving the cursor with erase leaves only the new cross.
    DrawStitchCursor(image, s, 50, 100, false);
    // The erase flag first removes the cross at the stored cursor (50, 100), then draws the one at
    // (90, 60).
    DrawStitchCursor(image, s, 90, 60, true);
    QImage expected = base.copy();
    DrawingState other = s;
    DrawStitchCursor(expected, other, 90, 60, false);
    EXPECT_EQ(image, expected);
}

TEST(DesignDrawing, SetZoomKeepsTheCursorPointInTheMiddle) {
    struct Case {
        int originX, originY, cursorX, cursorY;
        double zoom, newZoom;
    } cases[] = {
        {120, 80, 150, 100, 0.8, 1.6},
        {120, 80, 150, 100, 0.8, 0.4},
        {-300, 900, 10, 20, 2.0, 4.0},
    };
    for (const Case& c : cases) {
        QImage image = WhiteImage(400, 300);
        DrawingState s = StateAt(c.originX, c.originY, c.zoom);
        s.CursorX = c.cursorX;
        s.CursorY = c.cursorY;
        // CursorX and CursorY are read as design-unit positions, converted back to a design point
        // so it can be looked up after the zoom.
        const int designX = c.cursorX - c.originX; // the cursor point in design units
        const int designY = c.originY - c.cursorY;
        SetZoom(s, image, c.newZoom, 2, kGreen);
        EXPECT_EQ(s.Zoom, c.newZoom);
        EXPECT_EQ(s.ZoomLevel, 2);
        EXPECT_EQ(image.pixel(0, 0), Rgb(kGreen));
        const QPoint p = ScreenPoint(s, designX, designY);
        // Truncation at the new zoom lets the point miss the 400x300 centre by up to newZoom + 1
        // pixels.
        EXPECT_NEAR(p.x(), 200, c.newZoom + 1) << "zoom " << c.newZoom;
        EXPECT_NEAR(p.y(), 150, c.newZoom + 1) << "zoom " << c.newZoom;
        EXPECT_EQ(PixelOf(s, {s.CursorX, s.CursorY}), p);
    }
}

TEST(DesignDrawing, MovesShiftTheOriginByTheStep) {
    struct Case {
        void (*move)(DrawingState&, int);
        int dx, dy;
    } cases[] = {{MoveUp, 0, 70}, {MoveDown, 0, -70}, {MoveLeft, 70, 0}, {MoveRight, -70, 0}};
    for (const Case& c : cases) {
        DrawingState s = StateAt(100, 200);
        // Each move shifts the origin by ten times the step: a step of 7 moves it 70 units. It
        // also stores the step as MovePitch.
        c.move(s, 7);
        EXPECT_EQ(s.MovePitch, 7);
        EXPECT_EQ(s.OriginX, 100 + c.dx);
        EXPECT_EQ(s.OriginY, 200 + c.dy);
    }
    DrawingState s;
    SetMovePitch(s, 12);
    EXPECT_EQ(s.MovePitch, 12);
}
