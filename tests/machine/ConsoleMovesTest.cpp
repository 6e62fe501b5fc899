// The console's move frames and replies, the direct move frame and the design
// memory's list and operation frame, on bytes written from their layouts.
#include "machine/ConsoleMoves.h"
#include "machine/DirectMove.h"
#include "machine/PatternMemory.h"

#include <gtest/gtest.h>
#include <random>

using Bytes = std::vector<std::uint8_t>;

namespace {
// Builds a reply frame from a class letter, three command bytes and the data.
TReplyFrame Frame(char classLetter, std::uint8_t c1, std::uint8_t c2, std::uint8_t c3, const Bytes& data) {
    return TReplyFrame(TReplyFrame::Make(classLetter, c1, c2, c3, data));
}
// Expected operation frame: the three command bytes sit at indices 12 to 14, and every other byte
// is fixed.
Bytes Operation(std::uint8_t c1, std::uint8_t c2, std::uint8_t c3) {
    return {0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x4F, 0x05, 0x00, c1, c2, c3, 0x0D, 0x00};
}
} // namespace

// Each move must build exactly its operation frame and report its code. Step moves carry their
// step in the last command byte and in the code; for example, Forward10 has 0x0A and "F10". Moves
// without a step report "000".
TEST(ConsoleMoves, EveryMoveFrameByteForByte) {
    using ConsoleMoves::Move;
    const struct {
        Move move;
        Bytes bytes;
        const char* code;
    } cases[] = {
        {Move::NeedleRight, Operation(0x44, 0x3E, 0x2F), "000"},
        {Move::NeedleLeft, Operation(0x44, 0x3C, 0x2F), "000"},
        {Move::Forward01, Operation(0x44, 0x46, 0x01), "F01"},
        {Move::Forward10, Operation(0x44, 0x46, 0x0A), "F10"},
        {Move::Back01, Operation(0x44, 0x42, 0x01), "B01"},
        {Move::Back10, Operation(0x44, 0x42, 0x0A), "B10"},
        {Move::Stop, Operation(0x44, 0x3B, 0x2F), "000"},
        {Move::Origin, Operation(0x44, 0x4F, 0x2F), "000"},
        {Move::Position, Operation(0x44, 0x22, 0x2F), "000"},
        {Move::TopOn, Operation(0x44, 0x54, 0x59), "000"},
        {Move::TopOff, Operation(0x44, 0x54, 0x4E), "000"},
    };
    for (const auto& c : cases) {
        const ConsoleMoves::MoveFrame frame = ConsoleMoves::Frame(c.move);
        EXPECT_EQ(Bytes(frame.begin(), frame.end()), c.bytes) << static_cast<int>(c.move);
        EXPECT_EQ(ConsoleMoves::MoveCodeOf(c.move), c.code);
    }
}

// Tracing the table: needle 3 stepping right becomes 4 and sends. With a move already pending it
// stays 3 but still sends, so the pending move is counted once. At the ends, 15 right and 1 left
// stay put and send only if a move is pending. 0 stepping left is lifted to 1 without sending.
TEST(ConsoleMoves, NeedleStepsStopAtBothEndsAndCountAPendingMoveOnce) {
    const struct {
        int number, count;
        bool right, pending;
        int expected;
        bool send;
    } cases[] = {
        {3, 15, true, false, 4, true},   {3, 15, true, true, 3, true},   {15, 15, true, false, 15, false},
        {14, 15, true, false, 15, true}, {2, 15, false, false, 1, true}, {1, 15, false, false, 1, false},
        {1, 15, false, true, 1, true},   {15, 15, true, true, 15, true}, {0, 15, false, false, 1, false},
    };
    for (const auto& c : cases) {
        const auto step = ConsoleMoves::StepNeedle(c.number, c.count, c.right, c.pending);
        EXPECT_EQ(step.Number, c.expected) << c.number << c.right << c.pending;
        EXPECT_EQ(step.Send, c.send) << c.number << c.right << c.pending;
    }
}

TEST(ConsoleMoves, NeedleAndDesignTopReplies) {
    // The needle is the second data byte, read signed, so 0xFE gives -2. An empty frame gives 0.
    EXPECT_EQ(ConsoleMoves::ParseNeedleReply(Frame('M', 'P', 'L', 0xFF, {0, 12})), 12);
    EXPECT_EQ(ConsoleMoves::ParseNeedleReply(Frame('M', 'P', 'L', 0xFF, {0, 0xFE})), -2);
    EXPECT_EQ(ConsoleMoves::ParseNeedleReply(Frame('M', 'P', 'L', 0xFF, {})), 0);
    // Only Y or N in the last command letter gives an answer; any other letter gives no value.
    EXPECT_EQ(ConsoleMoves::ParseDesignTop(Frame('O', 'D', 'T', 'Y', {})), true);
    EXPECT_EQ(ConsoleMoves::ParseDesignTop(Frame('O', 'D', 'T', 'N', {})), false);
    EXPECT_FALSE(ConsoleMoves::ParseDesignTop(Frame('O', 'D', 'T', 'X', {})).has_value());
}

TEST(DirectMove, ReplyAndBothMoveFrames) {
    // Stitch is read little-endian from data bytes 1 to 4 (0x3039 = 12345), and Change from data
    // bytes 6 and 7.
    const DirectMove::Values values =
        DirectMove::ParseReply(Frame('M', 'F', 'D', 0xFF, {0, 0x39, 0x30, 0, 0, 0, 0x03, 0x00, 0, 1, 0}));
    EXPECT_EQ(values.Stitch, 12345);
    EXPECT_EQ(values.Change, 3);

    // Every move frame shares this 16-byte start, and join appends the case's tail to it.
    const Bytes head{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x4D, 0x10, 0x00, 0x46, 0x44, 0xFF, 0x2F};
    auto join = [&](const Bytes& tail) {
        Bytes all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // ByStitch writes the stitch as four little-endian bytes (-5 becomes FB FF FF FF) and leaves
    // the change slot at 1. ByChange writes 1 in the stitch slot and only the low 16 bits of the
    // change, so 0x1234F goes out as 4F 23.
    const struct {
        DirectMove::Method method;
        std::int32_t stitch, change;
        Bytes tail;
    } cases[] = {
        {DirectMove::Method::ByStitch, 12345, 9, {0x39, 0x30, 0, 0, 0x2F, 1, 0, 0x2F, 1, 0, 0x0D, 0}},
        {DirectMove::Method::ByChange, 12345, 7, {1, 0, 0, 0, 0x2F, 7, 0, 0x2F, 1, 0, 0x0D, 0}},
        {DirectMove::Method::ByStitch, -5, 1, {0xFB, 0xFF, 0xFF, 0xFF, 0x2F, 1, 0, 0x2F, 1, 0, 0x0D, 0}},
        {DirectMove::Method::ByChange, 0, 0x1234F, {1, 0, 0, 0, 0x2F, 0x4F, 0x23, 0x2F, 1, 0, 0x0D, 0}},
    };
    for (const auto& c : cases) {
        const DirectMove::Frame frame = DirectMove::MoveFrame(c.method, c.stitch, c.change);
        EXPECT_EQ(Bytes(frame.begin(), frame.end()), join(c.tail)) << c.stitch << " " << c.change;
    }
}

TEST(DirectMove, EditNumberTakesAnOptionalMinusAndDigitsOnly) {
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {{"12", 12},
                 {"-5", -5},
                 {"0", 0},
                 {"", std::nullopt},
                 {"-", std::nullopt},
                 {"12a", std::nullopt},
                 {"1-2", std::nullopt},
                 {"+3", std::nullopt},
                 {" 4", std::nullopt},
                 {"99999999999", std::nullopt}};
    // Only an optional leading minus followed by at least one digit parses. A lone sign, a plus, a
    // space, any other character or a value beyond the int32 range gives no value.
    for (const auto& c : cases)
        EXPECT_EQ(DirectMove::EditNumber(c.text), c.value) << c.text;
}

TEST(PatternMemory, ListStopsAtTheEndRecordTheFrameEndAndTheBufferLimit) {
    // Builds one 16-byte list record: the number at 0, up to eight name bytes from 2, and the
    // stitches as three little-endian bytes from 12.
    auto record = [](std::uint8_t number, const char* name, std::uint32_t stitches) {
        Bytes r(16, 0);
        r[0] = number;
        for (std::size_t i = 0; name[i] && i < 8; ++i)
            r[2 + i] = static_cast<std::uint8_t>(name[i]);
        r[12] = static_cast<std::uint8_t>(stitches);
        r[13] = static_cast<std::uint8_t>(stitches >> 8);
        r[14] = static_cast<std::uint8_t>(stitches >> 16);
        return r;
    };
    // The list data begins with the current design number, and the records follow it.
    Bytes data{3};
    // The all-zero third record ends the list, so the record after it is never read.
    for (const Bytes& r :
         {record(1, "ABCDEFGH", 0x123456), record(3, "AB", 7), Bytes(16, 0), record(9, "X", 1)})
        data.insert(data.end(), r.begin(), r.end());
    PatternMemory::List list = PatternMemory::ParseList(Frame('M', 'P', 'P', 'N', data));
    EXPECT_EQ(list.Current, 3);
    ASSERT_EQ(list.Entries.size(), 2u);
    // The number is padded to two digits, the name to eight places, and the stitches are printed
    // in decimal: 0x123456 is 1193046.
    EXPECT_EQ(PatternMemory::DisplayText(list.Entries[0]), "01 ABCDEFGH  1193046");
    EXPECT_EQ(PatternMemory::DisplayText(list.Entries[1]), "03 AB        7");

    // No end record: whole records inside the frame only; never more than a buffer holds.
    Bytes open{3};
    // 300 records with no end record, the last one cut by five bytes. The parse must stop at
    // kMaxRecords.
    for (int i = 0; i < 300; ++i) {
        const Bytes r = record(static_cast<std::uint8_t>(i % 200 + 1), "N", 1);
        open.insert(open.end(), r.begin(), r.end());
    }
    open.erase(open.end() - 5, open.end()); // the last record cut short
    list = PatternMemory::ParseList(Frame('M', 'P', 'P', 'N', open));
    EXPECT_EQ(list.Entries.size(), PatternMemory::kMaxRecords);
    Bytes shortFrame{3};
    const Bytes r = record(4, "N", 1);
    shortFrame.insert(shortFrame.end(), r.begin(), r.end());
    shortFrame.insert(shortFrame.end(), r.begin(), r.begin() + 8);
    // One whole record plus eight bytes of the next yields one entry; the partial record is
    // dropped.
    EXPECT_EQ(PatternMemory::ParseList(Frame('M', 'P', 'P', 'N', shortFrame)).Entries.size(), 1u);
    EXPECT_EQ(PatternMemory::NumberText(123), "123");

    // The room of 99 records and the repeat after it: total 259, current 2.
    EXPECT_FALSE(list.HasRepeat);
    // Subtracting 9 moves the cut from a frame offset to an offset in the data passed to Make. The
    // repeat block then follows: 'R', the total 0x0103 = 259 as two little-endian bytes, and the
    // current number 2.
    Bytes full(open.begin(), open.begin() + (PatternMemory::kRepeatOffset - 9));
    full.insert(full.end(), {'R', 3, 1, 2, 0});
    // The second argument limits the walk to kListRoom records, and the repeat block after them is
    // read.
    list = PatternMemory::ParseList(Frame('M', 'P', 'P', 'N', full), PatternMemory::kListRoom);
    EXPECT_EQ(list.Entries.size(), PatternMemory::kListRoom);
    EXPECT_TRUE(list.HasRepeat);
    EXPECT_EQ(list.RepeatTotal, 259);
    EXPECT_EQ(list.RepeatCurrent, 2);
}

TEST(PatternMemory, OperationFrameAndNameFilter) {
    const PatternMemory::OperationFrame frame =
        PatternMemory::MakeOperationFrame(PatternMemory::Operation::Rename, 5, "AB");
    const Bytes expected{0,    0,    0,    0,    0,    0,    0x55, 0x3C, 0x55, 0x4D,
                         0x11, 0x00, 0x50, 0x50, 0x50, 0x03, 0x05, 0x00, 0x41, 0x42,
                         0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x0D, 0x00};
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), expected);

    const struct {
        const char* text;
        const char* kept;
    } cases[] = {{"A_B", "A"}, {"AB", "AB"},        {"-", "-"},   {"", ""},
                 {"A-", "A"},  {"ABC     ", "ABC"}, {"x9", "x9"}, {"--", "-"}};
    // The cases pin how the filter cuts at an underscore, drops a minus after other text, keeps a
    // single minus, cuts a repeated minus to one and trims trailing spaces.
    for (const auto& c : cases)
        EXPECT_EQ(PatternMemory::AcceptedName(c.text), c.kept) << c.text;
}

TEST(PatternMemory, ArbitraryFramesAreReadSafely) {
    // The fixed seed makes the 500 random frames the same on every run.
    std::mt19937 random(11);
    for (int round = 0; round < 500; ++round) {
        Bytes bytes(random() % 4200);
        for (std::uint8_t& b : bytes)
            b = static_cast<std::uint8_t>(round % 2 ? random() : 1 + random() % 255);
        const TReplyFrame frame(bytes);
        const PatternMemory::List list = PatternMemory::ParseList(frame);
        // Every entry must come from a whole record inside the frame. A frame shorter than
        // kFirstRecord must yield none, since the bound then stays at kFirstRecord.
        EXPECT_LE(list.Entries.size(), PatternMemory::kMaxRecords);
        EXPECT_LE(PatternMemory::kFirstRecord + list.Entries.size() * PatternMemory::kRecordSize,
                  std::max<std::size_t>(frame.Size(), PatternMemory::kFirstRecord));
        for (const PatternMemory::Entry& entry : list.Entries)
            EXPECT_LE(PatternMemory::DisplayText(entry).size(), 22u);
        (void)DirectMove::ParseReply(frame);
        (void)ConsoleMoves::ParseNeedleReply(frame);
    }
}
