// The printed page: its geometry and header layout as plain numbers, and the
// stitches, needle points and start mark as drawn on an image.
#include "widgets/DesignPrint.h"
#include "design/PrintLayout.h"
#include "widgets/ThreadColorQt.h"
#include "design/ThreadPalette.h"
#include "tests/design/DesignTestHelpers.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace designtest;
using printlayout::ComputePageGeometry;
using printlayout::DesignPointToPixel;
using printlayout::PixelPoint;

namespace {

DesignInfo Extents(int minX, int maxX, int minY, int maxY) {
    DesignInfo info;
    info.MinX = minX;
    info.MaxX = maxX;
    info.MinY = minY;
    info.MaxY = maxY;
    info.Width = maxX - minX;
    info.Height = maxY - minY;
    return info;
}

// A page of 1000 by 1300 pixels whose line height is 50 (9 points at 286 dpi):
// the drawing area runs from y 700 to 1000 and x 0 to 769.
constexpr int kPageWidth = 1000;
constexpr int kPageHeight = 1300;
constexpr int kFontPoints = 9;
constexpr int kDpi = 286;

} // namespace

TEST(PrintLayout, LineHeightRoundsThePixelsThenTruncatesTheSpacing) {
    EXPECT_EQ(printlayout::LineHeight(10, 600), 116); // 83.3 -> 83, x 1.4 = 116.2
    EXPECT_EQ(printlayout::LineHeight(-8, 300), 46);  // |-33.3 -> -33|, x 1.4 = 46.2
    EXPECT_EQ(printlayout::LineHeight(9, 1200), 210); // 150 x 1.4
    EXPECT_EQ(printlayout::LineHeight(9, 4), 1);      // 0.5 rounds up to 1
    EXPECT_EQ(printlayout::LineHeight(kFontPoints, kDpi), 50);
}

TEST(PrintLayout, TheLimitingExtentFillsTheDrawingArea) {
    struct Case {
        DesignInfo info;
        double scale;
        int startX, startY;
        PixelPoint topLeft, bottomRight;
    };
    const Case cases[] = {
        // Width limits: 400 units fill the 769 pixels of the area's width.
        {Extents(-200, 200, -25, 25), 769.0 / 400, 257, 620, {109, 1143}, {878, 1240}},
        // Height limits: 200 units fill the 300 pixels between header area and bottom.
        {Extents(0, 100, -150, 50), 300.0 / 200, 220, 716, {330, 999}, {480, 1299}},
    };
    for (const Case& c : cases) {
        const auto g = ComputePageGeometry(kPageWidth, kPageHeight, kFontPoints, kDpi, c.info);
        EXPECT_EQ(g.LineHeight, 50);
        EXPECT_EQ(g.Top, 700);
        EXPECT_EQ(g.Right, 769);
        EXPECT_EQ(g.Bottom, 1000);
        EXPECT_DOUBLE_EQ(g.Scale, c.scale);
        EXPECT_EQ(g.StartX, c.startX);
        EXPECT_EQ(g.StartY, c.startY);
        EXPECT_EQ(DesignPointToPixel(g, c.info.MinX, c.info.MaxY), c.topLeft);
        EXPECT_EQ(DesignPointToPixel(g, c.info.MaxX, c.info.MinY), c.bottomRight);
    }
}

TEST(PrintLayout, ADesignWithoutExtentOrAreaStillGetsAFiniteScale) {
    for (const DesignInfo& info : {Extents(0, 0, 0, 0), Extents(0, 300, 0, 0), Extents(0, 0, -80, 0)}) {
        const auto g = ComputePageGeometry(kPageWidth, kPageHeight, kFontPoints, kDpi, info);
        EXPECT_GT(g.Scale, 0.0);
        EXPECT_LT(g.Scale, 100.0);
        const PixelPoint start = DesignPointToPixel(g, 0, 0);
        EXPECT_GE(start.X, 0);
        EXPECT_LE(start.X, kPageWidth);
    }
    // A header taller than the page leaves no area: the page is still laid out.
    const auto g = ComputePageGeometry(100, 100, 72, 1200, Extents(-50, 50, -50, 50));
    EXPECT_GT(g.Scale, 0.0);
}

TEST(PrintLayout, HeaderTextsAndSizesInMillimetres) {
    const std::pair<int, const char*> sizes[] = {
        {852, "85.2"},          {600, "60"}, {1, "0.1"}, {-5, "-0.5"}, {0, "0"}, {123456, "12346"},
        {1234567, "1.2346E+5"},
    };
    for (const auto& [tenths, text] : sizes)
        EXPECT_EQ(printlayout::FormatMillimetres(tenths), text) << tenths;

    DesignInfo info = Extents(0, 852, 0, 600);
    info.StitchCount = 1234;
    info.ColorChangeCount = 12;
    const auto lines = printlayout::HeaderLines(50, "rose.tap", info);
    ASSERT_EQ(lines.size(), 5u);
    const std::pair<int, const char*> expected[] = {
        {0, "Pattern name: rose.tap"}, {100, "     Stitches : 1234"}, {150, "     Color    : 12"},
        {200, "     Width    : 85.2"}, {250, "     Height   : 60"},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].Y, expected[i].first);
        EXPECT_EQ(lines[i].Text, expected[i].second);
    }
}

TEST(PrintLayout, SwatchesRunTenToAColumn) {
    // Step 100 (a tenth of 1000): the first column at 300, the second at 400.
    struct Case {
        int k, left, top;
    };
    const Case cases[] = {{0, 300, 50}, {9, 300, 500}, {10, 400, 50}, {11, 400, 100}, {25, 500, 300}};
    for (const Case& c : cases) {
        const auto s = printlayout::SwatchOf(c.k, 1000, 50);
        EXPECT_EQ(s.Left, c.left) << c.k;
        EXPECT_EQ(s.Top, c.top) << c.k;
        EXPECT_EQ(s.Right, c.left + 25);
        EXPECT_EQ(s.Bottom, c.top + 49);
        EXPECT_EQ(s.TextX, c.left + 25);
        EXPECT_EQ(s.TextY, c.top);
    }
    EXPECT_EQ(printlayout::SwatchNumber(42), "      42");
}

// ---- Drawing ----

namespace {

struct Page {
    Page() : image(kPageWidth, kPageHeight, QImage::Format_RGB32) { image.fill(Qt::white); }
    QImage image;
    QColor At(PixelPoint p) const { return image.pixelColor(p.X, p.Y); }
};

QColor Palette(int index) {
    return ThreadColorToQColor(ThreadPaletteColor(index));
}

// Thread 21, a line right, a jump right, thread 2, a line up.
void FillDesign(StitchList& list) {
    Fill(list, {Cc(21), Mv(100, 0), Jump(), Mv(100, 0), Cc(2), Mv(0, 100), End()});
}

} // namespace

TEST(PrintPage, JumpsAndNeedlePointsFollowTheToggles) {
    StitchList stitches;
    FillDesign(stitches);
    stitches.First();
    stitches.Next();
    auto* cursor = stitches.GetCurrent();
    const DesignInfo info = Extents(0, 200, 0, 100);
    const auto g = ComputePageGeometry(kPageWidth, kPageHeight, kFontPoints, kDpi, info);
    const PixelPoint firstEnd = DesignPointToPixel(g, 100, 0);
    const PixelPoint jumpMiddle = DesignPointToPixel(g, 150, 0);
    const PixelPoint lastEnd = DesignPointToPixel(g, 200, 100);
    const PixelPoint lastMiddle = DesignPointToPixel(g, 200, 50);
    const PixelPoint jumpEnd = DesignPointToPixel(g, 200, 0);
    const QColor yellow(255, 255, 0);

    struct Case {
        bool jumpLines, needlePoints;
        QColor jumpMiddle, firstEnd, lastEnd;
    };
    const Case cases[] = {
        {true, false, Palette(21), Palette(21), Palette(2)},
        {false, false, Qt::white, Palette(21), Palette(2)},
        // Needle points: black after thread 21 (column 5), yellow after thread 2.
        {true, true, Palette(21), Qt::black, yellow},
        // Without jump lines the jump's end point is not marked.
        {false, true, Qt::white, Qt::black, yellow},
    };
    for (const Case& c : cases) {
        Page page;
        {
            QPainter painter(&page.image);
            designprint::PrintStitches(painter, g, stitches, c.jumpLines);
            if (c.needlePoints)
                designprint::PrintNeedlePoints(painter, g, stitches, c.jumpLines);
        }
        SCOPED_TRACE(testing::Message()
                     << "jump lines " << c.jumpLines << " needle points " << c.needlePoints);
        EXPECT_EQ(page.At(jumpMiddle), c.jumpMiddle);
        EXPECT_EQ(page.At(firstEnd), c.firstEnd);
        EXPECT_EQ(page.At(lastEnd), c.lastEnd);
        EXPECT_EQ(page.At(lastMiddle), Palette(2));
        // One pixel above the jump's end lies only the plus of its needle point
        // (black: thread 2 comes after it).
        const QColor above = page.At({jumpEnd.X, jumpEnd.Y - 1});
        if (c.needlePoints && c.jumpLines)
            EXPECT_EQ(above, Qt::black);
        else
            EXPECT_NE(above, Qt::black);
    }
    EXPECT_EQ(stitches.GetCurrent(), cursor);
}

TEST(PrintPage, StartMarkInvertsWhatLiesBelowAndTheHeaderShowsTheBlocks) {
    StitchList stitches;
    FillDesign(stitches);
    ColorBlockList blocks;
    for (int k = 0; k < 12; ++k)
        blocks.Emplace(ColorBlock{k == 11 ? 37 : 21, k * 10, 5, k + 1, 0, 0});
    DesignInfo info = Extents(0, 200, 0, 100);
    info.ColorChangeCount = 12;

    Page page;
    {
        QPainter painter(&page.image);
        QFont font = painter.font();
        font.setPointSize(kFontPoints);
        painter.setFont(font);
        page.image.setDotsPerMeterY(static_cast<int>(kDpi / 0.0254 + 0.5));
        designprint::PrintDesignPage(painter, "rose.tap", info, blocks, stitches, {});
    }
    const auto g = ComputePageGeometry(kPageWidth, kPageHeight, kFontPoints, page.image.logicalDpiY(), info);
    const int lh = g.LineHeight;
    ASSERT_GT(lh, 10);
    // The cross: yellow inverted on white paper is blue, and twice on the thick centre.
    const PixelPoint start = DesignPointToPixel(g, 0, 0);
    const int arm = static_cast<int>(30 * g.Scale);
    EXPECT_EQ(page.At({start.X - arm / 2, start.Y}), QColor(0, 0, 255));
    EXPECT_EQ(page.At({start.X, start.Y - arm / 2}), QColor(0, 0, 255));
    EXPECT_EQ(page.At({start.X - arm / 2, start.Y - 3}), Qt::white);
    // Swatches: the 11th and 12th at the top of the second column.
    const auto s10 = printlayout::SwatchOf(10, kPageWidth, lh);
    const auto s11 = printlayout::SwatchOf(11, kPageWidth, lh);
    EXPECT_EQ(page.At({s10.Left + 5, s10.Top + lh / 2}), Palette(21));
    EXPECT_EQ(page.At({s11.Left + 5, s11.Top + lh / 2}), Palette(37));
    EXPECT_EQ(page.At({s11.Left + 5, s11.Top + lh + lh / 2}), Qt::white);
    // The rule across the page under the header.
    EXPECT_EQ(page.At({kPageWidth / 2, 12 * lh}), Qt::black);
    EXPECT_EQ(page.At({kPageWidth - 1, 12 * lh}), Qt::black);
}
