/*
 * Checks the figures the design window shows: tenths written as decimals, the status line built
 * from those, the statistics and colour blocks measured from a stitch list, and when each
 * indicator of an information header turns on. Local helpers append records to a list and build
 * colour-change, end and jump records in short form.
 */
#include "design/DesignText.h"
#include "design/IndicatorRules.h"
#include "design/MeasureDesign.h"
#include "messages/LanguageModule.h"

#include <gtest/gtest.h>

namespace {
void Fill(StitchList& list, std::initializer_list<StitchRecord> records) {
    for (const StitchRecord& r : records)
        list.Emplace(r);
}
constexpr StitchRecord CC(int colour) {
    return StitchRecord::Function(StitchFunction::ColorChange, colour);
}
constexpr StitchRecord End() {
    return StitchRecord::Function(StitchFunction::End);
}
constexpr StitchRecord Jump() {
    return StitchRecord::Function(StitchFunction::JumpMarker);
}
} // namespace

TEST(DesignText, StatusLineAndTenths) {
    // The expected status text below holds plain labels, so no language module is loaded while it
    // is built.
    ClearLanguageModule();
    struct Case {
        int tenths;
        const char* text;
    } cases[] = {{123, "12.3"}, {120, "12"}, {-5, "-0.5"}, {0, "0"}, {-486, "-48.6"}, {852, "85.2"}};
    for (const Case& c : cases)
        EXPECT_EQ(FormatTenths(c.tenths), c.text) << c.tenths;

    DesignInfo info;
    info.StitchCount = 1520;
    info.ColorChangeCount = 4;
    info.Width = 852;
    info.Height = 600;
    info.MaxX = 501;
    info.MinX = -486;
    info.MaxY = 225;
    info.MinY = -225;
    // Each figure is its field in tenths: Width 852 shows as 85.2, Height 600 as 60 and MinX -486
    // as -48.6.
    EXPECT_EQ(DesignStatusText(info),
              "  Stitches:1520  Changes:4  Width:85.2  Height:60  +X:50.1  -X:-48.6  +Y:22.5  -Y:-22.5");
}

TEST(MeasureDesign, CountsAfterAnEditDifferFromOpening) {
    StitchList list;
    Fill(list, {CC(21), StitchRecord::Move(10, 0), StitchRecord::Move(10, -20), Jump(),
                StitchRecord::Move(-40, 5), CC(37), StitchRecord::Move(0, 30), CC(53), End()});
    // Leaves the cursor on the second record rather than the head, so the check that MeasureDesign
    // keeps it means something.
    list.First();
    list.Next();
    auto* cursor = list.GetCurrent();
    DesignInfo info;
    ColorBlockList blocks;
    MeasureDesign(list, info, blocks);
    EXPECT_EQ(list.GetCurrent(), cursor); // the caller's cursor is kept
    // 4 moves, the second block's colour change, and the change before the end.
    EXPECT_EQ(info.StitchCount, 6);
    EXPECT_EQ(info.ColorChangeCount, 2);
    // Positions are running sums of the moves: x goes 10, 20, -20, -20 and y goes 0, -20, -15, 15,
    // which gives these extents and so Width 40 and Height 35.
    EXPECT_EQ(info.MaxX, 20);
    EXPECT_EQ(info.MinX, -20);
    EXPECT_EQ(info.MaxY, 15);
    EXPECT_EQ(info.MinY, -20);
    EXPECT_EQ(info.Width, 40);
    EXPECT_EQ(info.Height, 35);
    // Three colour changes appear but only two blocks result: the one directly before End opens no
    // block of its own.
    ASSERT_EQ(blocks.Count(), 2u);
    blocks.First();
    EXPECT_EQ(*blocks.CurrentData(), (ColorBlock{21, 0, 6, 1, 0, 0}));
    blocks.Next();
    EXPECT_EQ(*blocks.CurrentData(), (ColorBlock{37, 4, 3, 2, 0, 0}));
}

TEST(IndicatorRules, EachRuleTurnsOnWithItsFields) {
    DesignInfoHeader h;
    // A default header turns on no indicator; each copy below changes a single field to turn on
    // one rule.
    EXPECT_FALSE(AdjustIndicator(h) || RepeatIndicator(h) || OffsetIndicator(h) || NeedleIndicator(h, 250) ||
                 FrameOutIndicator(h, 250));
    DesignInfoHeader a = h;
    a.Width = -1;
    EXPECT_TRUE(AdjustIndicator(a));
    DesignInfoHeader r = h;
    r.Priority = 1;
    EXPECT_TRUE(RepeatIndicator(r));
    DesignInfoHeader o = h;
    o.OffsetY = -3;
    EXPECT_TRUE(OffsetIndicator(o));
    DesignInfoHeader n = h;
    n.NeedleTable[4].Byte0 = 3; // stop 5
    // NeedleTable[4] is the fifth stop, so a count of 4 stops does not reach it and a count of 5
    // does.
    EXPECT_FALSE(NeedleIndicator(n, 4));
    EXPECT_TRUE(NeedleIndicator(n, 5));
    EXPECT_TRUE(NeedleIndicator(n, 100000)); // clamped to the table
    DesignInfoHeader f = h;
    f.NeedleTable[249].Byte1 = 1;
    EXPECT_TRUE(FrameOutIndicator(f, 250));
    // A negative count turns the frame-out rule off, even though the last table entry is set.
    EXPECT_FALSE(FrameOutIndicator(f, -3));
}
