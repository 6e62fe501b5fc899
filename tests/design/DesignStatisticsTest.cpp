/*
 * Checks what BuildDesignStatistics makes of a stitch list: stitch and colour-change counts,
 * colour blocks, extents and where the list cursor ends up. It also checks the file-size estimate,
 * the thread palette, the needle table and 64-bit extents. Each statistics test fills a fresh
 * StitchList through the small record helpers, runs the statistics through Build and compares
 * copies of the blocks it produced.
 */
#include "design/DesignStatistics.h"
#include "design/FileOpenRules.h"
#include "design/ThreadPalette.h"

#include <climits>

#include <gtest/gtest.h>
#include <vector>

namespace {

StitchRecord Cc(int color) {
    return StitchRecord::Function(StitchFunction::ColorChange, color);
}
StitchRecord End() {
    return StitchRecord::Function(StitchFunction::End);
}
StitchRecord Jump() {
    return StitchRecord::Function(StitchFunction::JumpMarker);
}
StitchRecord Mv(int x, int y) {
    return StitchRecord::Move(x, y);
}

void Fill(StitchList& list, const std::vector<StitchRecord>& records) {
    for (const StitchRecord& r : records)
        list.Emplace(r);
}

// Rewinds with First before walking, so the copy starts at the head whatever the cursor was; the
// walk ends when Next gives null.
std::vector<ColorBlock> Blocks(ColorBlockList& list) {
    std::vector<ColorBlock> out;
    list.First();
    for (ColorBlock* b = list.CurrentData(); b; b = list.Next())
        out.push_back(*b);
    return out;
}

// cursorAtTail is read straight after the build, so it shows where BuildDesignStatistics left the
// list cursor.
struct Built {
    DesignInfo info;
    std::vector<ColorBlock> blocks;
    bool cursorAtTail = false;
};

// The spare block is numbered 99 so a test can tell it apart from any block the build opened
// itself; an empty BlockNeedleSource is the default needle lookup.
Built Build(const std::vector<StitchRecord>& records, const BlockNeedleSource& needles = {}) {
    StitchList list;
    Fill(list, records);
    ColorBlockList blocks;
    ColorBlock spare;
    spare.BlockNumber = 99;
    Built built;
    BuildDesignStatistics(list, built.info, blocks, spare, needles);
    built.blocks = Blocks(blocks);
    built.cursorAtTail = list.GetCurrent() == list.Tail();
    return built;
}

} // namespace

TEST(DesignStatistics, OneBlock) {
    std::vector<StitchRecord> records{Cc(7)};
    for (int i = 0; i < 10; ++i)
        records.push_back(Mv(1, 2));
    records.push_back(End());
    Built b = Build(records);
    EXPECT_EQ(b.info.StitchCount, 10);
    EXPECT_EQ(b.info.ColorChangeCount, 1);
    ASSERT_EQ(b.blocks.size(), 1u);
    // Twelve records make up the block: the colour change, ten moves and the end; ten moves of (1,
    // 2) give width 10 and height 20.
    EXPECT_EQ(b.blocks[0], (ColorBlock{7, 0, 12, 1, 0, 0}));
    EXPECT_EQ(b.info.Width, 10);
    EXPECT_EQ(b.info.Height, 20);
    EXPECT_TRUE(b.cursorAtTail);
}

TEST(DesignStatistics, TwoBlocksCountEveryRecordOnce) {
    Built b = Build({Cc(3), Mv(1, 0), Mv(1, 0), Mv(1, 0), Cc(4), Mv(0, 1), Mv(0, 1), End()},
                    [](int k) { return 0x80 | k; });
    EXPECT_EQ(b.info.StitchCount, 6);
    EXPECT_EQ(b.info.ColorChangeCount, 2);
    ASSERT_EQ(b.blocks.size(), 2u);
    EXPECT_EQ(b.blocks[0], (ColorBlock{3, 0, 5, 1, 0x81, 0}));
    EXPECT_EQ(b.blocks[1], (ColorBlock{4, 4, 3, 2, 0x82, 0}));
}

TEST(DesignStatistics, ColourChangeAtTheEndOpensNoBlock) {
    // Before the end record and as the very last record.
    for (auto tail : {std::vector<StitchRecord>{Cc(2), End()}, std::vector<StitchRecord>{Cc(2)}}) {
        std::vector<StitchRecord> records{Cc(1), Mv(5, 5)};
        records.insert(records.end(), tail.begin(), tail.end());
        Built b = Build(records);
        EXPECT_EQ(b.info.ColorChangeCount, 1);
        EXPECT_EQ(b.info.StitchCount, 1);
        ASSERT_EQ(b.blocks.size(), 1u);
        // The trailing change opens nothing, so the single block spans every record of the list, 3
        // or 4 of them.
        EXPECT_EQ(b.blocks[0].RecordCount, static_cast<int>(records.size()));
    }
}

TEST(DesignStatistics, ExtentsFollowEveryMoveIncludingJumps) {
    // X runs -10, 20, 15 and Y runs 5, -15, -15, so the move after the jump still widens the
    // extents: width 30, height 20.
    Built b = Build({Cc(1), Mv(-10, 5), Jump(), Mv(30, -20), Mv(-5, 0), End()});
    EXPECT_EQ(b.info.StitchCount, 3);
    EXPECT_EQ(b.info.MinX, -10);
    EXPECT_EQ(b.info.MaxX, 20);
    EXPECT_EQ(b.info.MaxY, 5);
    EXPECT_EQ(b.info.MinY, -15);
    EXPECT_EQ(b.info.Width, 30);
    EXPECT_EQ(b.info.Height, 20);

    Built still = Build({Cc(1), Mv(0, 0), Mv(0, 0), End()});
    // Zero moves still count as stitches, and every extent stays zero.
    EXPECT_EQ(still.info, (DesignInfo{2, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(DesignStatistics, ListWithoutBlockUsesTheSpare) {
    // A lone colour change counts as no change, and the spare block takes both records; an empty
    // list gives the spare with none.
    Built b = Build({Cc(1), End()});
    EXPECT_EQ(b.info.ColorChangeCount, 0);
    ASSERT_EQ(b.blocks.size(), 1u);
    EXPECT_EQ(b.blocks[0].BlockNumber, 99);
    EXPECT_EQ(b.blocks[0].RecordCount, 2);

    Built empty = Build({});
    ASSERT_EQ(empty.blocks.size(), 1u);
    EXPECT_EQ(empty.blocks[0].RecordCount, 0);
}

TEST(DesignStatistics, FileSize) {
    struct Case {
        int moves;
        std::uint64_t expected;
    } cases[] = {{0, 4096}, {100, 4096}, {1000, 6075}};
    for (const Case& c : cases) {
        StitchList list;
        list.Emplace(Cc(1));
        for (int i = 0; i < c.moves; ++i) {
            list.Emplace(Mv(1, 1));
            list.Emplace(Jump()); // jump markers and colour changes take no room
            list.Emplace(Cc(2));
        }
        list.Emplace(End());
        // The cursor is put on the second record so the check below can show DesignFileSize leaves
        // it where it was.
        list.First();
        list.Next();
        auto* cursor = list.GetCurrent();
        EXPECT_EQ(DesignFileSize(list), c.expected) << c.moves;
        EXPECT_EQ(list.GetCurrent(), cursor);
    }
}

TEST(ThreadPalette, ColoursAndDefaults) {
    EXPECT_EQ(ThreadPaletteColor(0), 0x000000u);
    EXPECT_EQ(ThreadPaletteColor(15), 0xFFFFFFu);
    // Colours hold red in the low byte, so pure blue reads 0xFF0000.
    EXPECT_EQ(ThreadPaletteColor(22), 0x0000FFu); // pure red: red in the low byte
    EXPECT_EQ(ThreadColorRed(ThreadPaletteColor(22)), 255);
    EXPECT_EQ(ThreadPaletteColor(181), 0xFF0000u); // pure blue
    EXPECT_EQ(ThreadColorBlue(ThreadPaletteColor(181)), 255);
    EXPECT_EQ(ThreadPaletteColor(255), 0xF0EFFFu);
    // Indices outside 0 to 255 give entry 0's colour.
    EXPECT_EQ(ThreadPaletteColor(-1), ThreadPaletteColor(0));
    EXPECT_EQ(ThreadPaletteColor(256), ThreadPaletteColor(0));
    EXPECT_EQ(DefaultNeedlePaletteIndex(1), 21);
    EXPECT_EQ(DefaultNeedlePaletteIndex(15), 245);
}

TEST(NeedleColorTable, BindClearsOnlyTheColourChoices) {
    NeedleColorTable table;
    for (int i = 0; i < NeedleColorTable::kSize; ++i)
        table.Entries[static_cast<std::size_t>(i)] = i + 100;
    // Binding hands back the same table; only entries from index 17 on are cleared.
    EXPECT_EQ(BindNeedleColorTable(table), &table);
    for (int i = 0; i < NeedleColorTable::kSize; ++i)
        EXPECT_EQ(table.Entries[static_cast<std::size_t>(i)], i < 17 ? i + 100 : 0) << i;
}

// A crafted design of some 18 million moves one way runs past 32 bits: the
// position is summed in 64 bits, the stored extents stop at the largest value
// they hold, and the preview's placement works on them without overflow.
TEST(DesignStatistics, MovesPastThirtyTwoBitsDoNotOverflow) {
    constexpr std::int64_t kMoves = 18'000'000;
    TRunningExtents extents;
    for (std::int64_t i = 0; i < kMoves; ++i)
        extents.Move(kMaxStitchMove, -kMaxStitchMove);
    // X equals the exact product, so the running sum did not wrap; StoreIn then clamps each extent
    // to the 32-bit limits, and MinX stays 0 as X only grows.
    EXPECT_EQ(extents.X(), kMoves * kMaxStitchMove);
    DesignInfo info;
    extents.StoreIn(info);
    EXPECT_EQ(info.MaxX, INT32_MAX);
    EXPECT_EQ(info.Width, INT32_MAX);
    EXPECT_EQ(info.MinY, INT32_MIN);
    EXPECT_EQ(info.Height, INT32_MAX);
    EXPECT_EQ(info.MinX, 0);

    FileOpenRules::PreviewStatistics stats;
    stats.width = info.Width;
    stats.height = info.Height;
    stats.maxX = info.MaxX;
    stats.minY = info.MinY;
    // The zoom is fitted to a 243 by 241 box; the start x is half the unused width, turned back
    // into design units with ZoomUnscale.
    const int zoom = FileOpenRules::FitPreviewZoom(stats.width, stats.height, 243, 241);
    EXPECT_LE(FileOpenRules::ZoomScale(stats.width, zoom), 243);
    const FileOpenRules::PreviewPoint start = FileOpenRules::PreviewStartPoint(stats, zoom, 243, 241);
    EXPECT_EQ(start.x, FileOpenRules::ZoomUnscale((243 - FileOpenRules::ZoomScale(stats.width, zoom)) / 2, zoom));
}
