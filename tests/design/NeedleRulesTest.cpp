/*
 * Tests the needle-dialog rules: visible needle counts, palette cells, speeds, list texts and stop
 * flags, plus the frame-out variants and the remote stop lists. Most tests are tables of inputs
 * run through one rule function, with the returned texts, indices or flags compared. The list
 * tests build one three-stop design in Lists and copy it into work lists with CopyDesignToWork.
 * They then edit the work side and push it back with ApplyWork or StoreColorsToDesign, checking
 * the design's stitches, blocks and header. Each list test fills the work lists with
 * CopyDesignToWork before it selects, recolours or applies.
 */
#include "design/NeedleRules.h"

#include <gtest/gtest.h>

using namespace needlerules;

namespace {

// Three colour stops; the last colour change stands directly before the end.
void MakeDesign(ColorBlockList& blocks, StitchList& stitches) {
    // The arguments 7, 8 and 9 are what ColorChangeArguments reads back before any apply, so every
    // rewritten value can be told apart from the starting one.
    stitches.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 7));
    stitches.Emplace(StitchRecord::Move(10, 10));
    stitches.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 8));
    stitches.Emplace(StitchRecord::Move(-10, 5));
    stitches.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 9));
    stitches.Emplace(StitchRecord::Function(StitchFunction::End));
    // Block k (1 to 3) gets k - 1 as its first stitch and k as its block number, which is why the
    // second stop reads BlockNumber 2; its last two fields, the needle byte and flags, start at 0.
    for (int k = 1; k <= 3; ++k)
        blocks.Emplace(ColorBlock{6 + k, k - 1, 2, k, 0, 0});
}

// Collects the argument of every colour-change record from head to tail, so one comparison covers
// all stop colours of a list.
std::vector<int> ColorChangeArguments(const StitchList& stitches) {
    std::vector<int> arguments;
    for (auto* node = stitches.Head(); node; node = node->next)
        if (node->data->Is(StitchFunction::ColorChange))
            arguments.push_back(node->data->Argument());
    return arguments;
}

// Holds a design and its work copy side by side; the constructor fills only the design lists, so
// the work lists stay empty and the table stays zeroed until CopyDesignToWork runs.
struct Lists {
    ColorBlockList blocks, workBlocks;
    StitchList stitches, workStitches;
    WorkNeedleTable table{};
    DesignInfoHeader header;
    Lists() { MakeDesign(blocks, stitches); }
    // Calls given Work() act on these members, as the block and stitch cursors moved by SelectStop
    // show.
    WorkLists Work() { return {workBlocks, workStitches, table}; }
};

} // namespace

TEST(NeedleRules, VisibleNeedlesPaletteCellsAndSpeeds) {
    // Counts 6, 8 and 16 are shown as they are; every other count in these cases is shown as 15.
    const std::pair<int, int> needles[] = {{8, 8}, {16, 16}, {6, 6}, {5, 15}, {3, 15}, {20, 15}};
    for (auto [count, shown] : needles)
        EXPECT_EQ(VisibleNeedles(count), shown) << count;
    // For the remote view, 7, 8, 10, 12, 15 and 16 stay, 11 falls to 10 and 14 to 12, while 9, 6,
    // 0 and 17 all give 16.
    const std::pair<int, int> remoteNeedles[] = {{7, 7},   {8, 8},   {10, 10}, {11, 10}, {12, 12}, {14, 12},
                                                 {15, 15}, {16, 16}, {9, 16},  {6, 16},  {0, 16},  {17, 16}};
    for (auto [count, shown] : remoteNeedles)
        EXPECT_EQ(RemoteVisibleNeedles(count), shown) << count;

    struct Cell {
        int x, y, index;
    };
    // The palette spans 320 by 256 in 20 by 16 cells, 16 to a row: (45, 35) is column 2, row 2, so
    // index 2 × 16 + 2 = 34, and (319, 255) is the last cell, 255; points outside give -1.
    for (const Cell& c : {Cell{45, 35, 34}, Cell{0, 0, 0}, Cell{319, 255, 255}, Cell{19, 15, 0},
                          Cell{320, 0, -1}, Cell{0, 256, -1}, Cell{-1, 5, -1}})
        EXPECT_EQ(PaletteIndexAt(c.x, c.y), c.index) << c.x << "," << c.y;

    EXPECT_EQ(NeedleColorDefault(1), 21);
    EXPECT_EQ(NeedleColorDefault(15), 245);
    EXPECT_EQ(NeedleColorDefault(16), 26);
    // Indices outside 0 to 255 fall back to 0.
    EXPECT_EQ(ValidPaletteIndex(300), 0);
    EXPECT_EQ(ValidPaletteIndex(-1), 0);
    EXPECT_EQ(ValidPaletteIndex(255), 255);

    // Choice i and values[i] convert both ways, and each value has texts[i]; choice 0 is value 0
    // with no text.
    const int values[] = {0, 10, 8, 6, 2};
    const char* texts[] = {"", "sph", "sp1", "sp2", "spm"};
    for (int i = 0; i < kSpeedChoices; ++i) {
        EXPECT_EQ(SpeedValueOfChoice(i), values[i]);
        EXPECT_EQ(SpeedChoiceOfValue(values[i]), i);
        EXPECT_EQ(SpeedText(values[i]), texts[i]);
    }
    // A value missing from the table, such as 4 or 14, gets no choice and no text.
    EXPECT_EQ(SpeedChoiceOfValue(4), -1);
    EXPECT_EQ(SpeedText(14), "");
    // The speed replaces all bits above bit 0: 0x0B is speed 10 plus bit 0, and putting 8 in place
    // of 10 gives 0x08 | 1 = 0x09.
    EXPECT_EQ(WithSpeed(0x0B, 8), 0x09); // frame out kept
    EXPECT_EQ(WithSpeed(0x0A, 0), 0x00);
}

TEST(NeedleRules, ListItemTexts) {
    struct Case {
        int byte0, byte1;
        std::vector<std::string> swatch;
        std::string speed;
    };
    // In these cases 0x80 in the first byte adds "*", or "@" when the second byte has bit 0 set,
    // and 0x40 adds "B "; with 0x40 but not 0x80 the needle number is dropped. Needle numbers
    // below 10 get two leading blanks, 12 gets none. The speed ignores bit 0, so 0x0B still shows
    // "sph".
    const Case cases[] = {
        {0x83, 0x0A, {"  3", "*"}, "sph"}, {0x83, 0x0B, {"  3", "@"}, "sph"},
        {0x45, 0x00, {"B "}, ""},          {0xC5, 0x00, {"  5", "*", "B "}, ""},
        {0x0C, 0x02, {"12"}, "spm"},       {0x00, 0x04, {"  0"}, ""}, // unknown speed shows nothing
    };
    for (const Case& c : cases) {
        const ColorBlock block{1, 0, 1, 1, c.byte0, c.byte1};
        std::vector<std::string> swatch;
        std::string speed;
        // Swatch items are gathered in order; of the other items only the one at x 168, where the
        // speed text lands, is kept.
        for (const ItemText& t : ItemTexts(block)) {
            if (t.onSwatch)
                swatch.push_back(t.text);
            else if (t.x == 168)
                speed = t.text;
        }
        EXPECT_EQ(swatch, c.swatch) << c.byte0 << "/" << c.byte1;
        EXPECT_EQ(speed, c.speed) << c.byte0 << "/" << c.byte1;
    }
    // Stitch numbers get two blanks per digit short of six: 5 is five digits short, so ten blanks;
    // 12345 is one short, so two.
    EXPECT_EQ(StitchNumberText(5), std::string(10, ' ') + "5");
    EXPECT_EQ(StitchNumberText(12345), "  12345");
    EXPECT_EQ(StitchNumberText(123456), "123456");
    // Stop numbers follow the same rule up to three digits: 7 is two digits short, so four blanks.
    EXPECT_EQ(StopNumberText(7), "    7");
    EXPECT_EQ(StopNumberText(250), "250");

    // The font is normally the swatch's inverse, black for white; for 0x808080 it becomes 0x808080
    // XOR 0xC0C0C0, which is 0x404040.
    EXPECT_EQ(SwatchFontColor(0xFFFFFF), 0x000000u);
    EXPECT_EQ(SwatchFontColor(0x808080), 0x808080u ^ 0xC0C0C0u); // inverse too close to the swatch
}

TEST(NeedleRules, ChoosingANeedleKeepsOrClearsTheStopFlags) {
    StitchRecord change = StitchRecord::Function(StitchFunction::ColorChange, 1);
    // Byte 0x83 already carries needle 3, so choosing needle 3 returns false and leaves the byte
    // and flags as they are; the colour index and the colour change's argument still take 53.
    ColorBlock same{1, 0, 1, 1, 0x83, 0x0B};
    EXPECT_FALSE(ChooseNeedle(same, &change, 3, 53));
    EXPECT_EQ(same.NeedleByte, 0x83);
    EXPECT_EQ(same.NeedleFlags, 0x0B);
    EXPECT_EQ(same.ColorIndex, 53);
    EXPECT_EQ(change.Argument(), 53);

    // Choosing needle 4 over 0xC3 returns true, writes the bare needle number 4 and keeps only bit
    // 0 of the flags, so 0x0B becomes 0x01.
    ColorBlock other{1, 0, 1, 1, 0xC3, 0x0B};
    EXPECT_TRUE(ChooseNeedle(other, &change, 4, 69));
    EXPECT_EQ(other.NeedleByte, 4);
    EXPECT_EQ(other.NeedleFlags, 0x01); // speed cleared, frame out kept
    EXPECT_EQ(change.Argument(), 69);
}

TEST(NeedleRules, WorkListsCopyResetAndApply) {
    Lists l;
    // Header entries are zero-based: NeedleTable[0] reaches the first work block, and
    // NeedleTable[2] reaches the third block and table[2].
    l.header.NeedleTable[0] = {0x82, 0x0A};
    l.header.NeedleTable[2] = {0x05, 0x01};
    // The design cursor is parked on the tail so the test can show the copy leaves it there.
    l.stitches.Last();
    CopyDesignToWork(l.blocks, l.stitches, l.header, l.Work());
    EXPECT_EQ(l.stitches.GetCurrent(), l.stitches.Tail()); // the design's cursor stays
    ASSERT_EQ(l.workBlocks.Count(), 3u);
    EXPECT_EQ(l.workBlocks.Head()->data->NeedleByte, 0x82);
    EXPECT_EQ(l.workBlocks.Tail()->data->NeedleFlags, 0x01);
    EXPECT_EQ(l.table[2], (NeedleEntry{0x05, 0x01}));

    // The second stop is the second block and the second colour change.
    ASSERT_TRUE(SelectStop(l.Work(), 1));
    // SelectStop counts from 0 and moves both work cursors: stop 1 is block number 2 and the
    // colour change with argument 8. Stop 3 would be a fourth stop, so it fails.
    EXPECT_EQ(l.workBlocks.CurrentData()->BlockNumber, 2);
    EXPECT_EQ(l.workStitches.CurrentData()->Argument(), 8);
    EXPECT_FALSE(SelectStop(l.Work(), 3));

    // After ResetWork and ApplyWork, stop k's colour change and block take colour k, its needle
    // byte is 0 and header stop k is empty, while the six stitch records and the closing End stay.
    ResetWork(l.blocks, l.stitches, l.Work());
    ApplyWork(l.blocks, l.stitches, l.header, l.Work());
    EXPECT_EQ(ColorChangeArguments(l.stitches), (std::vector<int>{1, 2, 3}));
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(l.header.Stop(k), NeedleEntry{}) << k;
    int k = 0;
    for (auto* node = l.blocks.Head(); node; node = node->next) {
        ++k;
        EXPECT_EQ(node->data->ColorIndex, k);
        EXPECT_EQ(node->data->NeedleByte, 0);
    }
    // Applying also leaves the design's block cursor on the first block.
    EXPECT_EQ(l.blocks.GetCurrent(), l.blocks.Head());
    EXPECT_EQ(l.stitches.Count(), 6u);
    EXPECT_TRUE(l.stitches.Tail()->data->Is(StitchFunction::End));
}

TEST(NeedleRules, StoredColoursRecolourTheDesign) {
    Lists l;
    // The first stop gets needle 2 and the second needle 5 (byte 0x85); the third entry stays
    // zero.
    l.header.NeedleTable[0] = {2, 0};
    l.header.NeedleTable[1] = {0x85, 0};
    CopyDesignToWork(l.blocks, l.stitches, l.header, l.Work());
    // Needles 1 to kColoredNeedles get colour 100 + n; slot 0 keeps 0.
    NeedleColors colors{};
    for (int n = 1; n <= kColoredNeedles; ++n)
        colors[static_cast<std::size_t>(n)] = 100 + n;
    // Recolouring needle 2 changes the head block, which carries needle 2 from NeedleTable[0].
    RecolorNeedle(l.workBlocks, 2, 200);
    EXPECT_EQ(l.workBlocks.Head()->data->ColorIndex, 200);

    // With a stop count of 3, each colour change takes the stored colour of its stop's needle, in
    // the design and work stitches alike, and the block colours follow.
    StoreColorsToDesign(colors, l.blocks, l.stitches, l.Work(), 3);
    // Needle 2, needle 5, no needle (colour 0); the last colour change and the end stay.
    EXPECT_EQ(ColorChangeArguments(l.stitches), (std::vector<int>{102, 105, 0}));
    EXPECT_EQ(ColorChangeArguments(l.workStitches), (std::vector<int>{102, 105, 0}));
    EXPECT_EQ(l.blocks.Head()->data->ColorIndex, 102);
    EXPECT_EQ(l.stitches.Count(), 6u);
    EXPECT_TRUE(l.stitches.Tail()->data->Is(StitchFunction::End));

    // A colour change beyond the stop count keeps its argument.
    l.workStitches.PrevOf(l.workStitches.Tail())->data->Byte1 = 77;
    StoreColorsToDesign(colors, l.blocks, l.stitches, l.Work(), 2);
    EXPECT_EQ(ColorChangeArguments(l.stitches), (std::vector<int>{102, 105, 77}));
}

TEST(FrmoutRules, PresetsMarksAndApply) {
    // In these cases only a positive Y gets a preset, and X's sign alone then chooses among Left,
    // Front and Right.
    EXPECT_EQ(frmoutrules::PresetOf(1000, 1000), frmoutrules::Preset::Left);
    EXPECT_EQ(frmoutrules::PresetOf(0, 1000), frmoutrules::Preset::Front);
    EXPECT_EQ(frmoutrules::PresetOf(-1000, 1000), frmoutrules::Preset::Right);
    EXPECT_EQ(frmoutrules::PresetOf(1000, -1000), frmoutrules::Preset::None);
    EXPECT_EQ(frmoutrules::PresetOf(0, 0), frmoutrules::Preset::None);
    // WithFrameOut sets or clears bit 0 only; the speed bits 0x0A stay.
    EXPECT_EQ(frmoutrules::WithFrameOut(0x0A, true), 0x0B);
    EXPECT_EQ(frmoutrules::WithFrameOut(0x0B, false), 0x0A);

    // Stop 2 with needle 12, stop and frame out: "12" and "@" only, stop number after four blanks.
    const ColorBlock block{1, 99, 1, 2, 0x8C, 0x01};
    // The frame-out layout puts the stitch number at x 116, padded to six digits with two blanks
    // per missing digit, and the stop number at x 14. Because bit 0 of the flags is set, "@" takes
    // the place of "*".
    std::vector<ItemText> expected{{116, 2, std::string(8, ' ') + "99", false},
                                   {14, 2, "    2", false},
                                   {56, 1, "12", true},
                                   {86, 1, "@", true}};
    EXPECT_EQ(ItemTexts(block, kFrameOutItemLayout), expected);

    // All six fields go back; only stops up to the count reach the header; the stitches stay.
    Lists l;
    CopyDesignToWork(l.blocks, l.stitches, l.header, l.Work());
    // Only the second work block and table entries 1 and 2 get frame-out values, so the apply's
    // count limit can be seen in the header.
    l.workBlocks.Head()->next->data->NeedleFlags = 0x0B;
    l.table[1].Byte1 = 0x0B;
    l.table[2].Byte1 = 0x01;
    const std::vector<int> arguments = ColorChangeArguments(l.stitches);
    // With a count of 2, table[1] reaches header stop 2 but table[2] never reaches stop 3, which
    // stays 0. The block's flags go back regardless, and the colour-change arguments are not
    // touched.
    frmoutrules::ApplyWork(l.blocks, l.stitches, l.header, l.Work(), 2);
    EXPECT_EQ(l.header.Stop(2).Byte1, 0x0B);
    EXPECT_EQ(l.header.Stop(3).Byte1, 0);
    EXPECT_EQ(l.blocks.Head()->next->data->NeedleFlags, 0x0B);
    EXPECT_EQ(ColorChangeArguments(l.stitches), arguments);
}

TEST(RemoteStopTexts, NeedleAndFrameOutListsOfTheMachinesStops) {
    // The needle list: the design dialog's marks at their own places, no stitch number.
    EXPECT_EQ(StopItemTexts({0x02, 0x00}, 1),
              (std::vector<ItemText>{{16, 2, "    1", false}, {56, 1, "  2", true}}));
    // In the needle list the stop number sits at x 16 and the speed at x 128, with the needle
    // number and mark on the swatch at x 56 and 86.
    EXPECT_EQ(StopItemTexts({0x85, 0x0A}, 2), (std::vector<ItemText>{{16, 2, "    2", false},
                                                                     {128, 1, "sph", false},
                                                                     {56, 1, "  5", true},
                                                                     {86, 1, "*", true}}));
    // The frame-out bit hides the borer mark.
    EXPECT_EQ(StopItemTexts({0x43, 0x01}, 12),
              (std::vector<ItemText>{{16, 2, "  12", false}, {56, 1, "  3", true}, {86, 1, "@", true}}));

    // The frame-out list: no stop mark, "B " one pixel higher, two blanks up to stop 9.
    struct Case {
        NeedleEntry stop;
        int number;
        std::vector<ItemText> want;
    };
    // Stop numbers here sit at x 20. With 0x40 set and no frame-out bit only "B " is drawn, at x
    // 65 rather than 56. Frame-out bit 0 draws "@", and no "B " appears even with 0x40 set.
    const Case cases[] = {
        {{0x81, 0x00}, 1, {{20, 2, "  1", false}, {56, 1, "  1", true}}},
        {{0x02, 0x01}, 2, {{20, 2, "  2", false}, {56, 1, "  2", true}, {86, 1, "@", true}}},
        {{0x43, 0x00}, 10, {{20, 2, "10", false}, {65, 0, "B ", true}}},
        {{0x4C, 0x0B}, 125, {{20, 2, "125", false}, {56, 1, "12", true}, {86, 1, "@", true}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frmoutrules::RemoteItemTexts(c.stop, c.number), c.want) << c.number;
}
