// The needle and frame-out replies and set frames of the remote console's
// stop table, without a port.
#include "machine/RemoteStopFrames.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;
using remoteframes::FrameOutSetFrame;
using remoteframes::NeedleSetFrame;

namespace {
template <std::size_t N> Bytes ToBytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// The expected set frame: header, command bytes, body, zeros to the trailer.
Bytes Expected(std::size_t size, const Bytes& head) {
    // A zero-filled frame of the given size, with head at the front and 0x0D 0x00 in the last two
    // bytes, so unused stop slots stay zero.
    Bytes frame(size, 0);
    std::copy(head.begin(), head.end(), frame.begin());
    frame[size - 2] = 0x0D;
    return frame;
}

TReplyFrame NeedleReply(const Bytes& data) {
    return TReplyFrame(TReplyFrame::Make('M', 'P', 'N', 0xFF, data));
}
} // namespace

TEST(RemoteStopFrames, NeedleReplyReadsItsCountAndEntriesAndZerosPastAShortFrame) {
    // One count byte, then two bytes per stop.
    const auto three = remoteframes::ParseNeedleReply(NeedleReply({3, 0x02, 0x00, 0x85, 0x0A, 0x43, 0x01}));
    EXPECT_EQ(three.stopCount, 3);
    EXPECT_EQ(three.stops, (std::vector<NeedleEntry>{{0x02, 0x00}, {0x85, 0x0A}, {0x43, 0x01}}));

    // 255 stops announced, 3 sent: the rest reads as empty stops.
    const auto shortFrame =
        remoteframes::ParseNeedleReply(NeedleReply({255, 0x02, 0x00, 0x85, 0x0A, 0x43, 0x01}));
    // The stops list follows the announced count, not what was sent: 255 entries, of which the
    // last 252 are zero.
    ASSERT_EQ(shortFrame.stops.size(), 255U);
    EXPECT_EQ(shortFrame.stops[2], (NeedleEntry{0x43, 0x01}));
    for (std::size_t i = 3; i < shortFrame.stops.size(); ++i)
        EXPECT_EQ(shortFrame.stops[i], NeedleEntry{}) << i;
}

TEST(RemoteStopFrames, NeedleSetFrameByteForByte) {
    // Length 0x01FA is 506, so with 12 header bytes the frame is 518 bytes; the count sits at
    // index 15 and the stops start at 16.
    const Bytes head{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x4D, 0xFA, 0x01, 0x50, 0x4E, 0xFF};
    auto with = [&](std::uint8_t count, const Bytes& stops) {
        Bytes h = head;
        h.push_back(count);
        h.insert(h.end(), stops.begin(), stops.end());
        return Expected(remoteframes::kNeedleSetSize, h);
    };
    // Zeroed stops keep their count.
    EXPECT_EQ(ToBytes(NeedleSetFrame(3, std::vector<NeedleEntry>(3))), with(3, {}));
    EXPECT_EQ(ToBytes(NeedleSetFrame(0, {})), with(0, {}));
    EXPECT_EQ(ToBytes(NeedleSetFrame(2, {{0x85, 0x0A}, {0x43, 0x01}})), with(2, {0x85, 0x0A, 0x43, 0x01}));

    // 255 stops: the count goes as it is, the first 250 stops fill every slot.
    std::vector<NeedleEntry> many(255);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = {static_cast<std::uint8_t>(1 + i % 15), static_cast<std::uint8_t>(i)};
    const Bytes frame = ToBytes(NeedleSetFrame(255, many));
    ASSERT_EQ(frame.size(), 518U);
    // The count byte says 255, but only 250 slots exist: slot 249 at indices 514-515 is the last,
    // and index 516 is already the trailer.
    EXPECT_EQ(frame[15], 255);
    EXPECT_EQ(frame[16 + 2 * 249], many[249].Byte0);
    EXPECT_EQ(frame[17 + 2 * 249], many[249].Byte1);
    EXPECT_EQ(frame[516], 0x0D);
    EXPECT_EQ(frame[517], 0x00);
}

TEST(RemoteStopFrames, FrameOutReplyAlwaysHolds125Stops) {
    // '/' then x (0x03E8 = 1000), '/' then y (0xFC18 = -1000), '/' then the count 3, then the stop
    // pairs.
    Bytes data{'/', 0xE8, 0x03, '/', 0x18, 0xFC, '/', 3, 0x81, 0x00, 0x02, 0x01, 0x43, 0x00};
    const auto reply =
        remoteframes::ParseFrameOutReply(TReplyFrame(TReplyFrame::Make('M', 'P', 'F', 0xFF, data)));
    EXPECT_EQ(reply.x, 1000);
    EXPECT_EQ(reply.y, -1000);
    EXPECT_EQ(reply.stopCount, 3);
    // The reply always gives 125 stops whatever the count; the ones not sent read as zero.
    ASSERT_EQ(reply.stops.size(), 125U);
    EXPECT_EQ(reply.stops[1], (NeedleEntry{0x02, 0x01}));
    EXPECT_EQ(reply.stops[3], NeedleEntry{});
    EXPECT_EQ(reply.stops[124], NeedleEntry{});
}

TEST(RemoteStopFrames, FrameOutSetFrameCopiesUpToTheFirstEmptyStop) {
    // Length 0x0201 is 513, a 525-byte frame; x, y and the count each follow a '/', with the count
    // at index 22 and the stops from 23.
    const Bytes head{0,    0,   0,   0,    0,   0,    0x55, 0x3C, 0x55, 'M',  0x01,
                     0x02, 'P', 'F', 0xFF, '/', 0xE8, 0x03, '/',  0x18, 0xFC, '/'};
    auto with = [&](std::uint8_t count, const Bytes& stops) {
        Bytes h = head;
        h.push_back(count);
        h.insert(h.end(), stops.begin(), stops.end());
        return Expected(remoteframes::kFrameOutSetSize, h);
    };
    struct Case {
        const char* name;
        std::vector<NeedleEntry> stops;
        Bytes want;
    };
    // Copying ends at the first stop whose first byte is 0. A 0x80, 0x00 stop is copied, yet the
    // count comes out as 1 with two stops sent.
    const std::vector<Case> cases{
        {"three stops",
         {{0x81, 0x00}, {0x02, 0x01}, {0x43, 0x00}, {}, {}},
         with(3, {0x81, 0x00, 0x02, 0x01, 0x43, 0x00})},
        {"an empty stop ends the copy", {{0x81, 0x00}, {0x00, 0x01}, {0x43, 0x00}}, with(1, {0x81, 0x00})},
        {"a stop without needle is sent, not counted",
         {{0x80, 0x00}, {0x05, 0x0B}},
         with(1, {0x80, 0x00, 0x05, 0x0B})},
        {"no stops", {}, with(0, {})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToBytes(FrameOutSetFrame(1000, -1000, c.stops)), c.want) << c.name;

    // Never more than 250 stops.
    const Bytes full = ToBytes(FrameOutSetFrame(0, 0, std::vector<NeedleEntry>(300, {0x01, 0x00})));
    // Of 300 stops the count is capped at 250; slot 249's first byte lands at index 521 and the
    // trailer at 523.
    EXPECT_EQ(full[22], 250);
    EXPECT_EQ(full[521], 0x01);
    EXPECT_EQ(full[523], 0x0D);
}
