/*
 * Tests the stitch editor's cursor, numbering and editing rules on the small list from Design.
 * Each test fills a StitchList and places its cursor with PlaceAt, passing along a running
 * counter. CurrentStitch, StepForward, StepBack and the edit functions update that counter with
 * the cursor, and IndexOfCurrent turns the cursor back into an index for comparison. The
 * needle-stop test shows colour changes opening and closing NeedleTable entries. The last tests
 * tie the colour-block cursor and the summed X/Y offset to the stitch cursor.
 */
#include "design/StitchEdit.h"

#include "DesignTestHelpers.h"

#include <gtest/gtest.h>

using namespace designtest;
using namespace stitchedit;

namespace {
// Two colour blocks, two jumps: counters 1 (head), 2, 3, 3, 4, 5, 5, 6, 7, 8, 9.
std::vector<StitchRecord> Design() {
    // Indices 0 to 10 are Cc, move, jump marker, its move, move, marker, its move, move, Cc, move,
    // End. A marker and its move share one counter, so indices 2 and 3 both count 3.
    return {Cc(0),       Mv(1, 1), Jump(), Mv(50, 0), Mv(2, 2), Jump(),
            Mv(-30, 10), Mv(3, 3), Cc(5),  Mv(4, 4),  End()};
}

// Returns the cursor's position counted from the head, or -1 when no node matches.
int IndexOfCurrent(const StitchList& list) {
    int i = 0;
    for (auto* n = list.Head(); n; n = n->next, ++i)
        if (n == list.GetCurrent())
            return i;
    return -1;
}

// Puts the cursor on the node at index by walking Next from the head.
void PlaceAt(StitchList& list, int index) {
    list.First();
    for (int i = 0; i < index; ++i)
        list.Next();
}

// A cursor index and the counter value that belongs to it.
struct Position {
    int index;
    int counter;
};
} // namespace

TEST(StitchEdit, OpeningShowsTheFirstRecordAfterTheOpeningColourChangeAsNumberZero) {
    StitchList list;
    Fill(list, Design());
    list.First();
    // The counter starts at 1 on the head. CurrentStitch moves past the opening colour change to
    // index 1 and counter 2, which shows as number 0, so the shown number is the counter minus 2.
    std::int32_t counter = 1;
    StitchDisplay d = CurrentStitch(list, counter);
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(IndexOfCurrent(list), 1);
    EXPECT_EQ(d.Number, "0");
    EXPECT_EQ(d.Function, FunctionLabel::None);
    EXPECT_EQ(d.X, "0.1");
    EXPECT_EQ(d.Y, "0.1");

    StitchList empty;
    EXPECT_FALSE(CurrentStitch(empty, counter).Valid);
}

TEST(StitchEdit, StepsFollowTheSearchMethodAndNumberTheRecords) {
    struct Step {
        bool forward;
        std::uint8_t method;
        Position expected;
    };
    struct Case {
        const char* name;
        Position start;
        std::vector<Step> steps;
    };
    // One-by-one steps land on a jump's move, never its marker, and stop at End. Stepping back by
    // 10 from the end stops at index 1, number 0, not at the head. Searching back for a jump lands
    // on the earlier jump's marker at index 2, where the forward search stopped on its move at
    // index 3.
    const Case cases[] = {
        {"one by one passes a jump as one record and stops at the end",
         {1, 2},
         {{true, kStep1, {3, 3}},
          {true, kStep1, {4, 4}},
          {true, kStep1, {6, 5}},
          {true, kStep1, {7, 6}},
          {true, kStep1, {8, 7}},
          {true, kStep1, {9, 8}},
          {true, kStep1, {10, 9}},
          {true, kStep1, {10, 9}},
          {false, kStep1, {9, 8}}}},
        {"1000 stops at the end record", {7, 6}, {{true, kStep1000, {10, 9}}, {false, kStep10, {1, 2}}}},
        {"jump stops on the jump's move; back finds the previous jump, not the same",
         {1, 2},
         {{true, kSearchJump, {3, 3}}, {true, kSearchJump, {6, 5}}, {false, kSearchJump, {2, 3}}}},
        {"start/end goes to the end and back to number 0",
         {4, 4},
         {{true, kSearchStartEnd, {10, 9}}, {false, kSearchStartEnd, {1, 2}}}},
        {"colour change forward and back",
         {1, 2},
         {{true, kSearchChange, {8, 7}}, {false, kSearchChange, {1, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StitchList list;
        Fill(list, Design());
        PlaceAt(list, c.start.index);
        std::int32_t counter = c.start.counter;
        int n = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(n++);
            // SearchStepSize supplies the step count that belongs to each method.
            if (s.forward)
                StepForward(list, counter, s.method, SearchStepSize(s.method));
            else
                StepBack(list, counter, s.method, SearchStepSize(s.method));
            EXPECT_EQ(IndexOfCurrent(list), s.expected.index);
            EXPECT_EQ(counter, s.expected.counter);
        }
    }
}

TEST(StitchEdit, JumpDisplayShowsTheJumpsMoveOnItsMarkerAndOnTheMove) {
    StitchList list;
    Fill(list, Design());
    std::int32_t counter = 3;
    // Whether the cursor is on the marker or on its move, X shows the move's 50 tenths as "5".
    for (int index : {2, 3}) {
        PlaceAt(list, index);
        StitchDisplay d = CurrentStitch(list, counter);
        EXPECT_EQ(d.Function, FunctionLabel::Jump);
        EXPECT_EQ(d.X, "5");
        EXPECT_EQ(d.Y, "0.0");
    }
    // The End record at counter 9 shows number 7, two below its counter.
    PlaceAt(list, 10);
    counter = 9;
    StitchDisplay end = CurrentStitch(list, counter);
    EXPECT_EQ(end.Function, FunctionLabel::End);
    EXPECT_EQ(end.Number, "7");
    EXPECT_EQ(MillimetreText(-121), "-12.1");
    EXPECT_EQ(MillimetreText(3), "0.3");
}

TEST(StitchEdit, EditsAtHeadMiddleAndTailLeaveTheCursorAndCounterInPlace) {
    enum class Op { Null, Delete, InsertMove, InsertJump, ChangeToMove, ChangeToJump, ChangeToColour };
    struct Case {
        const char* name;
        Op op;
        Position start;
        StitchRecord edited; // what the function dialog writes
        std::vector<StitchRecord> records;
        Position expected;
    };
    // Nulls and inserted records go before the cursor, and the cursor stays at its index, now on
    // the new record. At a jump's move the null goes before the marker, so the cursor moves to
    // index 2 with the counter unchanged. Deleting either half of a jump removes both. Deleting
    // End moves cursor and counter back one, and deleting the head keeps index 0 and counter 1.
    // Changing a stitch to a jump puts a marker before it, a move written over a marker drops the
    // marker, and an edited colour change keeps Cc(5).
    const Case cases[] = {
        {"null in the middle",
         Op::Null,
         {4, 4},
         {},
         {Cc(0), Mv(1, 1), Jump(), Mv(50, 0), Mv(0, 0), Mv(2, 2), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5),
          Mv(4, 4), End()},
         {4, 4}},
        {"null on a jump's move goes before its marker",
         Op::Null,
         {3, 3},
         {},
         {Cc(0), Mv(1, 1), Mv(0, 0), Jump(), Mv(50, 0), Mv(2, 2), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5),
          Mv(4, 4), End()},
         {2, 3}},
        {"null at the head",
         Op::Null,
         {0, 1},
         {},
         {Mv(0, 0), Cc(0), Mv(1, 1), Jump(), Mv(50, 0), Mv(2, 2), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5),
          Mv(4, 4), End()},
         {0, 1}},
        {"delete in the middle",
         Op::Delete,
         {4, 4},
         {},
         {Cc(0), Mv(1, 1), Jump(), Mv(50, 0), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5), Mv(4, 4), End()},
         {4, 4}},
        {"delete a jump's move takes its marker",
         Op::Delete,
         {3, 3},
         {},
         {Cc(0), Mv(1, 1), Mv(2, 2), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5), Mv(4, 4), End()},
         {2, 3}},
        {"delete a jump marker takes its move",
         Op::Delete,
         {2, 3},
         {},
         {Cc(0), Mv(1, 1), Mv(2, 2), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5), Mv(4, 4), End()},
         {2, 3}},
        {"delete the tail",
         Op::Delete,
         {10, 9},
         {},
         {Cc(0), Mv(1, 1), Jump(), Mv(50, 0), Mv(2, 2), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5), Mv(4, 4)},
         {9, 8}},
        {"delete the head",
         Op::Delete,
         {0, 1},
         {},
         {Mv(1, 1), Jump(), Mv(50, 0), Mv(2, 2), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5), Mv(4, 4), End()},
         {0, 1}},
        {"insert a stitch",
         Op::InsertMove,
         {4, 4},
         Mv(7, 7),
         {Cc(0), Mv(1, 1), Jump(), Mv(50, 0), Mv(7, 7), Mv(2, 2), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5),
          Mv(4, 4), End()},
         {4, 4}},
        {"insert a jump at the tail",
         Op::InsertJump,
         {10, 9},
         Mv(7, 7),
         {Cc(0), Mv(1, 1), Jump(), Mv(50, 0), Mv(2, 2), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5), Mv(4, 4),
          Jump(), Mv(7, 7), End()},
         {10, 9}},
        {"change a stitch into a jump",
         Op::ChangeToJump,
         {4, 4},
         Mv(9, 9),
         {Cc(0), Mv(1, 1), Jump(), Mv(50, 0), Jump(), Mv(9, 9), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5),
          Mv(4, 4), End()},
         {4, 4}},
        {"change on a jump marker edits its move; a stitch loses the marker",
         Op::ChangeToMove,
         {2, 3},
         Mv(5, 0),
         {Cc(0), Mv(1, 1), Mv(5, 0), Mv(2, 2), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5), Mv(4, 4), End()},
         {2, 3}},
        {"a colour change keeps its thread",
         Op::ChangeToColour,
         {8, 7},
         Cc(9),
         {Cc(0), Mv(1, 1), Jump(), Mv(50, 0), Mv(2, 2), Jump(), Mv(-30, 10), Mv(3, 3), Cc(5), Mv(4, 4),
          End()},
         {8, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StitchList list;
        Fill(list, Design());
        PlaceAt(list, c.start.index);
        std::int32_t counter = c.start.counter;
        NeedleTable needles{};
        std::uint8_t jumpRequest = 0;
        switch (c.op) {
        case Op::Null:
            EXPECT_TRUE(InsertNull(list));
            break;
        case Op::Delete:
            EXPECT_TRUE(DeleteCurrent(list, counter, needles, 2));
            break;
        case Op::InsertMove:
        case Op::InsertJump:
            jumpRequest = c.op == Op::InsertJump ? 1 : 0;
            // With jumpRequest 1, ApplyInsert puts a marker before the inserted move and leaves
            // the cursor on the marker.
            EXPECT_TRUE(ApplyInsert(list, c.edited, jumpRequest, needles, 2));
            break;
        default: {
            // On a jump marker RecordToEdit hands back its move, so the edit changes the move's X
            // and Y.
            StitchRecord* record = RecordToEdit(list);
            ASSERT_NE(record, nullptr);
            const StitchRecord before = *record;
            *record = c.edited;
            jumpRequest = c.op == Op::ChangeToJump ? 1 : 0;
            // ApplyChange also gets the record as it was before the edit; the colour case shows it
            // restoring argument 5 after Cc(9) was written.
            ApplyChange(list, before, jumpRequest, needles, 2);
        }
        }
        // Every path consumes the jump request, leaving it 0.
        EXPECT_EQ(jumpRequest, 0);
        EXPECT_EQ(Show(Records(list)), Show(c.records));
        EXPECT_EQ(IndexOfCurrent(list), c.expected.index);
        EXPECT_EQ(counter, c.expected.counter);
    }
}

TEST(StitchEdit, ColourChangesOpenAndCloseTheirNeedleStops) {
    // Entry i gets its needle byte from the list and second byte 10 + i, so a shift in either byte
    // shows up.
    auto table = [](std::initializer_list<int> bytes) {
        NeedleTable t{};
        int i = 0;
        for (int b : bytes) {
            t[static_cast<std::size_t>(i)].Byte0 = static_cast<std::uint8_t>(b);
            t[static_cast<std::size_t>(i)].Byte1 = static_cast<std::uint8_t>(10 + i);
            ++i;
        }
        return t;
    };
    auto byte0 = [](const NeedleTable& t, int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i)
            out.push_back(t[static_cast<std::size_t>(i)].Byte0);
        return out;
    };

    // Deleting the third of five colour changes: stops 4 and 5 move down, frame-out and speed stay.
    StitchList list;
    // Five colour changes 1 to 5 sit at even indices, so index 4 is the third, stop 3.
    Fill(list, {Cc(1), Mv(1, 0), Cc(2), Mv(1, 0), Cc(3), Mv(1, 0), Cc(4), Mv(1, 0), Cc(5), Mv(1, 0), End()});
    PlaceAt(list, 4);
    std::int32_t counter = 6;
    NeedleTable needles = table({1, 2, 3, 4, 5});
    // Only the needle bytes move down one place and the freed last entry becomes 0; the second
    // bytes stay with their slots as 10 + i.
    ASSERT_TRUE(DeleteCurrent(list, counter, needles, 5));
    EXPECT_EQ(byte0(needles, 6), (std::vector<int>{1, 2, 4, 5, 0, 0}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(needles[static_cast<std::size_t>(i)].Byte1, 10 + i);

    // A stitch that becomes a colour change opens a stop without a needle.
    PlaceAt(list, 3);
    // After the deletion index 3 is the move after Cc(2), so turning it into a colour change makes
    // it stop 3: needle byte 0 goes in there and 3 and 4 move up.
    needles = table({1, 2, 3, 4});
    StitchRecord* record = RecordToEdit(list);
    const StitchRecord before = *record;
    *record = Cc(0);
    std::uint8_t jumpRequest = 0;
    ApplyChange(list, before, jumpRequest, needles, 4);
    EXPECT_EQ(byte0(needles, 5), (std::vector<int>{1, 2, 0, 3, 4}));
    EXPECT_EQ(*list.CurrentData(), Cc(0));

    // And turned back into a stitch, the stop closes again.
    StitchRecord* again = RecordToEdit(list);
    const StitchRecord wasColour = *again;
    *again = Mv(1, 0);
    // With five stops now, stop 3 closes and the later needle bytes move back down, the last slot
    // becoming 0.
    ApplyChange(list, wasColour, jumpRequest, needles, 5);
    EXPECT_EQ(byte0(needles, 5), (std::vector<int>{1, 2, 3, 4, 0}));

    // Stop numbers beyond the table change nothing.
    NeedleTable full = table({7});
    // Stops count from 1, so closing stop 0 leaves entry 0 alone, just as a stop past
    // kNeedleEntryCount does.
    OpenNeedleStop(full, kNeedleEntryCount + 1, kNeedleEntryCount);
    CloseNeedleStop(full, 0, 3);
    EXPECT_EQ(full[0].Byte0, 7);
}

TEST(StitchEdit, BlockCursorFollowsTheCounter) {
    ColorBlockList blocks;
    // Blocks begin at stitches 0, 5 and 9.
    for (int first : {0, 5, 9})
        blocks.Emplace(ColorBlock{0, first, 0, 0, 0, 0});
    blocks.First();
    // Following forward to stitch 6 enters the block starting at 5 and returns true; at 8 the
    // cursor is already in that block, so it returns false.
    EXPECT_TRUE(FollowBlocksForward(blocks, 6));
    EXPECT_EQ(blocks.CurrentData()->FirstStitch, 5);
    EXPECT_FALSE(FollowBlocksForward(blocks, 8));
    EXPECT_TRUE(FollowBlocksBack(blocks, 3));
    EXPECT_EQ(blocks.CurrentData()->FirstStitch, 0);
    // PlaceBlockCursor picks the block holding the stitch wherever the cursor was: 10 lands in the
    // block from 9 and 0 in the first.
    PlaceBlockCursor(blocks, 10);
    EXPECT_EQ(blocks.CurrentData()->FirstStitch, 9);
    PlaceBlockCursor(blocks, 0);
    EXPECT_EQ(blocks.CurrentData()->FirstStitch, 0);

    StitchList list;
    Fill(list, Design());
    PlaceAt(list, 4);
    // The offset sums the records before the cursor, not the current one: (1,1) + (50,0) = (51,1),
    // leaving out the (2,2) at index 4.
    EXPECT_EQ(CursorOffset(list), (Offset{51, 1}));
}

TEST(StitchEdit, CursorOffsetFromAKnownRecordMatchesTheSumFromTheHead) {
    StitchList list;
    Fill(list, Design());
    const int count = static_cast<int>(list.Count());
    // For every pair of positions, starting from a known node and its offset must match summing
    // from the head, forward or back.
    for (int from = 0; from < count; ++from) {
        PlaceAt(list, from);
        const StitchList::Node* known = list.GetCurrent();
        const Offset knownOffset = CursorOffset(list);
        for (int to = 0; to < count; ++to) {
            PlaceAt(list, to);
            EXPECT_EQ(CursorOffsetFrom(list, known, knownOffset), CursorOffset(list)) << from << " to " << to;
        }
    }
    PlaceAt(list, 7);
    // A null known node makes it sum from the head and ignore the given offset.
    EXPECT_EQ(CursorOffsetFrom(list, nullptr, Offset{999, 999}), CursorOffset(list));
}
