// Command frames and the reply assembler, without a port.
#include "machine/CommandFrame.h"
#include "machine/ReplyFrame.h"

#include <gtest/gtest.h>
#include <random>

using Bytes = std::vector<std::uint8_t>;

namespace {
template <std::size_t N> Bytes ToBytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// Feeds every byte under one timestamp, then drains the finished frames in arrival order; a
// trailing partial frame stays inside the assembler.
std::vector<Bytes> FeedAll(TReplyAssembler& assembler, const Bytes& bytes, std::int64_t now = 0) {
    assembler.Feed(bytes.data(), bytes.size(), now);
    std::vector<Bytes> out;
    while (assembler.HasFrame())
        out.push_back(assembler.TakeFrame().Bytes());
    return out;
}
} // namespace

TEST(CommandFrame, FixedFramesOfTheMainWindowByteForByte) {
    // Each command frame here is six zero bytes, 0x55 0x3C 0x55, a class letter, a little-endian
    // length, the body and 0x0D 0x00. The length counts every byte after the length field, so the
    // state request's 5 is 'R', 'J', 0xFF plus the two trailer bytes.
    const Bytes state{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 'R', 0x05, 0x00, 'R', 'J', 0xFF, 0x0D, 0x00};
    const Bytes capMode{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 'R', 0x05, 0x00, 'R', 'C', 'R', 0x0D, 0x00};
    const Bytes remoteStart{0,    0,    0,   0,   0,    0,   0x55, 0x3C, 0x55, 'M',
                            0x08, 0x00, 'F', 'C', 0xFF, '/', 'Z',  0x00, 0x0D, 0x00};
    EXPECT_EQ(ToBytes(CommandFrame::kStateRequest), state);
    EXPECT_EQ(ToBytes(CommandFrame::kCapModeRequest), capMode);
    EXPECT_EQ(ToBytes(CommandFrame::kRemoteStart), remoteStart);
    // The builders make the same templates.
    EXPECT_EQ(ToBytes(CommandFrame::Request('R', 'R', 'J', 0xFF)), state);
    EXPECT_EQ(ToBytes(CommandFrame::Request('R', 'R', 'C', 'R')), capMode);
    EXPECT_EQ(ToBytes(CommandFrame::FcFrame('Z', 0)), remoteStart);
}

TEST(CommandFrame, BuilderPatchesLengthAndKeepsValues) {
    // An FC frame is 20 bytes, with the letter at index 16 and the value at 17.
    const Bytes fc = ToBytes(CommandFrame::FcFrame('C', 0x2A));
    EXPECT_EQ(fc.size(), 20u);
    EXPECT_EQ(fc[16], 'C');
    EXPECT_EQ(fc[17], 0x2A);
    // A longer body: the length counts every byte after the length field.
    const Bytes body(600, 0x11);
    const Bytes frame = CommandFrame::Build('M', body);
    // 12 header bytes, the 600-byte body and the 2-byte trailer; the length field holds 602, the
    // body plus the trailer.
    ASSERT_EQ(frame.size(), 12u + 600 + 2);
    EXPECT_EQ(frame[10] | (frame[11] << 8), 602);
    EXPECT_EQ(frame[frame.size() - 2], 0x0D);
    EXPECT_EQ(frame.back(), 0);
    // A 0xFFFE-byte body plus the trailer would need a length of 0x10000, one past 16 bits, so
    // Build returns an empty vector.
    EXPECT_TRUE(CommandFrame::Build('M', Bytes(0xFFFE, 0)).empty()); // no 16-bit length fits
    EXPECT_TRUE(IsCreateSettingLetter('A'));
    EXPECT_FALSE(IsCreateSettingLetter('K'));
    EXPECT_FALSE(IsCreateSettingLetter('Z'));
}

TEST(ReplyFrame, ReadsPastTheFrameGiveZero) {
    // Make puts nine bytes ahead of the data, so two data bytes give 11; U16 reads little-endian,
    // and a byte at or past Size reads as 0.
    const TReplyFrame frame(TReplyFrame::Make('M', 'P', 'F', 'P', {0x34, 0x12}));
    EXPECT_EQ(frame.Size(), 11u);
    EXPECT_EQ(frame.U16(9), 0x1234);
    EXPECT_EQ(frame.Byte(11), 0);
    // Byte 10 gives the low half 0x12; byte 11 lies past the end and gives 0.
    EXPECT_EQ(frame.U16(10), 0x0012); // half inside, half past the end
    EXPECT_EQ(frame.S16(4000), 0);
    EXPECT_EQ(frame.Byte(1u << 30), 0);

    // From a receive buffer: the frame's own length, never past the buffer.
    std::array<std::uint8_t, 32> buffer{};
    const Bytes bytes = frame.Bytes();
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    // A stale byte after the frame's end must not be taken into the frame.
    buffer[20] = 0x77; // left over from an earlier frame
    EXPECT_EQ(TReplyFrame::FromBuffer(buffer.data(), buffer.size()).Bytes(), bytes);
    // A length byte of 0xFF claims more than the 32-byte buffer holds, so the frame is cut at the
    // buffer's size.
    buffer[4] = 0xFF;
    EXPECT_EQ(TReplyFrame::FromBuffer(buffer.data(), buffer.size()).Size(), buffer.size());
}

TEST(ReplyAssembler, HeaderSearchLengthAndOrder) {
    const Bytes ready = TReplyFrame::Make('M', 'D', 'S', 'N');
    const Bytes busy = TReplyFrame::Make('M', 'D', 'S', 'M');
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* name;
        Bytes input;
        std::vector<Bytes> expected;
    };
    // The ready frame from its third byte on, fed after a "U>" that arrived separately.
    const Bytes readyTail(ready.begin() + 2, ready.end()); // what follows "U>"
    // Each case starts a fresh assembler. Reply frames start at 'U', '>', 'U', a 'U', '<' command
    // echo yields nothing, and on the default rules a length-0 header is a whole 6-byte frame.
    const std::vector<Case> cases{
        {"garbage before a frame", cat({{0x00, 0x13, '>', 'x'}, ready}), {ready}},
        {"00 55 55 3E 55 starts at the second 55", cat({{0x00, 'U'}, {'U', '>'}, readyTail}), {ready}},
        {"U> then not U drops three", cat({{'U', '>', 'x'}, ready}), {ready}},
        {"two frames in one read, in order", cat({ready, busy}), {ready, busy}},
        {"an echoed command is not a reply", cat({{0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'R', 5, 0}}), {}},
        {"zero length completes after six bytes",
         Bytes{'U', '>', 'U', 'M', 0, 0},
         {Bytes{'U', '>', 'U', 'M', 0, 0}}},
    };
    for (const Case& c : cases) {
        TReplyAssembler assembler;
        EXPECT_EQ(FeedAll(assembler, c.input), c.expected) << c.name;
        // Every case must end with no partial frame left behind.
        EXPECT_FALSE(assembler.HasPartial()) << c.name;
    }
}

TEST(ReplyAssembler, PartialFrameIsKeptUntilCompleteAndDroppedAfterStall) {
    // Thirteen bytes: nine from Make and four data bytes.
    const Bytes frame = TReplyFrame::Make('M', 'P', 'H', 0xFF, {1, 2, 3, 4});
    TReplyAssembler assembler;
    EXPECT_TRUE(FeedAll(assembler, Bytes(frame.begin(), frame.begin() + 4), 0).empty());
    // The parts arrive 2900 ms apart, 5800 ms after the first, and still join, because the gap
    // counts from the last byte, not the first.
    EXPECT_TRUE(FeedAll(assembler, Bytes(frame.begin() + 4, frame.begin() + 8), 2900).empty());
    EXPECT_EQ(FeedAll(assembler, Bytes(frame.begin() + 8, frame.end()), 5800), std::vector<Bytes>{frame});

    // Three seconds without a byte: the partial frame is gone, the next one is whole.
    EXPECT_TRUE(FeedAll(assembler, Bytes(frame.begin(), frame.begin() + 7), 10000).empty());
    // At 13000, 3000 ms after the last byte at 10000, the partial frame is dropped.
    EXPECT_TRUE(assembler.DropIfStalled(13000));
    EXPECT_FALSE(assembler.HasPartial());
    EXPECT_EQ(FeedAll(assembler, frame, 13001), std::vector<Bytes>{frame});
    // A stalled frame whose rest arrives late is not completed by it either.
    EXPECT_TRUE(FeedAll(assembler, Bytes(frame.begin(), frame.begin() + 7), 20000).empty());
    // 2999 ms of silence keeps the partial frame and 3000 ms drops it, so the limit is reached at
    // exactly 3000 ms.
    EXPECT_FALSE(assembler.DropIfStalled(22999));
    EXPECT_TRUE(assembler.DropIfStalled(23000));
    // The late rest has no header of its own, so once its head is dropped it yields nothing.
    EXPECT_TRUE(FeedAll(assembler, Bytes(frame.begin() + 7, frame.end()), 23500).empty());
    // Only a look at a silent line drops: the rest read late (it waited on the
    // line while the reader could not look) still completes the frame.
    EXPECT_TRUE(FeedAll(assembler, Bytes(frame.begin(), frame.begin() + 7), 30000).empty());
    // A 4000 ms gap with no DropIfStalled call: Feed alone did not drop the partial frame here, so
    // it completes.
    EXPECT_EQ(FeedAll(assembler, Bytes(frame.begin() + 7, frame.end()), 34000), std::vector<Bytes>{frame});
}

// The same assembler takes both inputs one after the other.
TEST(ReplyAssembler, NeverGrowsPastTheBuffer) {
    // 4096 bytes in all fits exactly.
    Bytes largest = TReplyFrame::Make('M', 'P', 'P', 'N', Bytes(kReplyBufferSize - 9, 0x41));
    ASSERT_EQ(largest.size(), kReplyBufferSize);
    TReplyAssembler assembler;
    EXPECT_EQ(FeedAll(assembler, largest), std::vector<Bytes>{largest});

    // A length that would need 4097 bytes: the 4097th byte starts a new search.
    Bytes tooLong = TReplyFrame::Make('M', 'P', 'P', 'N', Bytes(kReplyBufferSize - 9, 0x41));
    // The length becomes kReplyBufferSize - 5, so the claimed frame is 6 + 4091 = 4097 bytes, one
    // more than the buffer. It is dropped and counted, and the following frame, whose first byte
    // is the 4097th, is still found.
    tooLong[4] = static_cast<std::uint8_t>((kReplyBufferSize - 5) & 0xFF);
    tooLong[5] = static_cast<std::uint8_t>((kReplyBufferSize - 5) >> 8);
    const Bytes after = TReplyFrame::Make('M', 'D', 'S', 'N');
    tooLong.insert(tooLong.end(), after.begin(), after.end());
    EXPECT_EQ(FeedAll(assembler, tooLong), std::vector<Bytes>{after});
    EXPECT_EQ(assembler.DroppedFrames(), 1u);
}

TEST(ReplyAssembler, RandomBytesGiveOnlyWellFormedFrames) {
    // A fixed seed makes the 200 rounds the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        Bytes input(1 + random() % 9000);
        for (auto& b : input) {
            // 'U', '>' and 0 each take one byte in eight, so headers and near-headers occur often.
            const unsigned r = random() % 8;
            b = r == 0 ? 'U' : r == 1 ? '>' : r == 2 ? 0 : static_cast<std::uint8_t>(random());
        }
        TReplyAssembler assembler;
        for (const Bytes& frame : FeedAll(assembler, input)) {
            ASSERT_GE(frame.size(), kReplyHeaderSize);
            ASSERT_LE(frame.size(), kReplyBufferSize);
            EXPECT_EQ(frame[0], 'U');
            EXPECT_EQ(frame[1], '>');
            EXPECT_EQ(frame[2], 'U');
            // Every delivered frame's size matches its header size plus its little-endian length.
            EXPECT_EQ(frame.size(), kReplyHeaderSize + (frame[4] | (frame[5] << 8)));
        }
    }
}

TEST(ReplyAssembler, NetworkLimitsSkipBadHeadersAndDropLateParts) {
    const Bytes good = TReplyFrame::Make('M', 'D', 'S', 'N');
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char* what;
        Bytes before;
    } cases[] = {
        {"bad magic", {'U', '>', 'X', 'M', 5, 0}},
        {"length 0", {'U', '>', 'U', 'M', 0, 0}},
        {"length 4091", {'U', '>', 'U', 'M', 0xFB, 0x0F}},
        {"a 'U' inside a bad header starts a frame", {'U', '>', 'U', 'U', 0, 0}},
    };
    // Bad prefixes: a third byte other than 'U', a length of 0, a length of 4091 (6 + 4091 = 4097
    // bytes, one past the buffer), and a bad header ending in 'U'. Each must still yield only the
    // good frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses the LAN limits and a fresh assembler.
        TReplyAssembler assembler(kLanReplyLimits);
        const Bytes stream = join({c.before, good});
        assembler.Feed(stream.data(), stream.size(), 0);
        ASSERT_TRUE(assembler.HasFrame());
        EXPECT_EQ(assembler.TakeFrame().Bytes(), good);
        EXPECT_FALSE(assembler.HasFrame());
    }

    // Header whole within 2 s of its first byte, body within 3 s of its header.
    struct Timing {
        const char* what;
        std::vector<std::int64_t> byteTimes; // one per byte of the good frame
        bool delivered;
    };
    std::vector<std::int64_t> trickle, lateHeader, lateBody;
    for (std::size_t i = 0; i < good.size(); ++i) {
        // Each byte comes 100 ms after the one before, so the 9-byte frame spans 800 ms and is
        // delivered.
        trickle.push_back(static_cast<std::int64_t>(i) * 100);
        // The first five bytes come at 0 and the sixth at 2000, so the header completes 2000 ms
        // after its first byte, which already misses the limit.
        lateHeader.push_back(i < 5 ? 0 : 2000);
        // The header comes at 0, the middle body bytes at 100 and the last byte at 3000, which is
        // 3000 ms after the header.
        lateBody.push_back(i < 6 ? 0 : (i + 1 < good.size() ? 100 : 3000));
    }
    const Timing timings[] = {{"one byte per 100 ms", trickle, true},
                              {"header late", lateHeader, false},
                              {"body late", lateBody, false}};
    for (const Timing& t : timings) {
        SCOPED_TRACE(t.what);
        TReplyAssembler assembler(kLanReplyLimits);
        for (std::size_t i = 0; i < good.size(); ++i) {
            // DropIfStalled runs before each byte, as a polling reader would, so a late byte finds
            // its partial frame already checked against the limits.
            assembler.DropIfStalled(t.byteTimes[i]);
            assembler.Feed(&good[i], 1, t.byteTimes[i]);
        }
        EXPECT_EQ(assembler.HasFrame(), t.delivered);
    }
    // The serial rules are unchanged: a header of length 0 is a frame there.
    TReplyAssembler serial;
    // The default serial assembler takes this length-0 header as a whole frame, which the LAN
    // limits above reject.
    const Bytes empty{'U', '>', 'U', 'M', 0, 0};
    serial.Feed(empty.data(), empty.size(), 0);
    EXPECT_TRUE(serial.HasFrame());
}
