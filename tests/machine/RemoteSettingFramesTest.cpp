// The machine's adjust, repeat, offset and auto-origin replies and set frames.
#include "machine/RemoteSettingFrames.h"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;

namespace {
template <std::size_t N> Bytes ToBytes(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}
// Six zeros, "U<U", class 'M' and the length, as every set frame starts.
Bytes SetHeader(std::uint8_t length) {
    // The length byte counts every byte after it, command letters and the 0x0D 0x00 trailer
    // included.
    return {0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x4D, length, 0x00};
}
Bytes Join(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}
} // namespace

TEST(RemoteSettingFrames, AdjustReplyAndSetFrame) {
    // Scale X 300, scale Y 100, angle -90, width -5 tenths, conversion 9.
    const TReplyFrame reply(
        TReplyFrame::Make('M', 'R', 'A', 'D', {0x2C, 0x01, 0x64, 0x00, 0xA6, 0xFF, 0xFB, 0x09}));
    // Little-endian 16-bit scale X, scale Y and angle (0xFFA6 read signed is -90), then one signed
    // byte for width (0xFB is -5) and one byte for conversion.
    const paramrules::AdjustValues values = remoteframes::ParseAdjustReply(reply);
    EXPECT_EQ(values.scaleX, 300);
    EXPECT_EQ(values.scaleY, 100);
    EXPECT_EQ(values.angle, -90);
    EXPECT_EQ(values.widthTenths, -5);
    EXPECT_EQ(values.conversion, 9);
    // The set frame sends 'P', 'A', 'A' and then the reply's layout, 13 bytes after the length
    // field.
    EXPECT_EQ(ToBytes(remoteframes::AdjustSetFrame({200, 100, 0, -5, 0})),
              Join(SetHeader(0x0D),
                   {0x50, 0x41, 0x41, 0xC8, 0x00, 0x64, 0x00, 0x00, 0x00, 0xFB, 0x00, 0x0D, 0x00}));
    // Angle -359 goes out as 0xFE99, low byte first.
    EXPECT_EQ(
        ToBytes(remoteframes::AdjustSetFrame({50, 200, -359, 10, 7})),
        Join(SetHeader(0x0D), {'P', 'A', 'A', 0x32, 0x00, 0xC8, 0x00, 0x99, 0xFE, 0x0A, 0x07, 0x0D, 0x00}));
}

TEST(RemoteSettingFrames, RepeatReplyAndSetFrameWithPriorityLetters) {
    const TReplyFrame reply(
        TReplyFrame::Make('M', 'R', 'R', 'P', {0x01, 0x03, 0x00, 0x00, 0xFA, 0x00, 0x01}));
    // One byte each for the piece counts, a signed little-endian 16-bit value for each space, and
    // one byte for priority.
    const paramrules::RepeatValues values = remoteframes::ParseRepeatReply(reply);
    EXPECT_EQ(values.piecesX, 1);
    EXPECT_EQ(values.piecesY, 3);
    EXPECT_EQ(values.spaceX, 0);
    EXPECT_EQ(values.spaceY, 250);
    EXPECT_EQ(values.priority, 1);
    // 0xD8F1 read signed gives -9999, the same value the set frame below sends.
    EXPECT_EQ(
        remoteframes::ParseRepeatReply(TReplyFrame(TReplyFrame::Make('M', 'R', 'R', 'P', {2, 2, 0xF1, 0xD8})))
            .spaceX,
        -9999);

    // Priority 0 is sent as 'x' and 1 as 'y'; any other value goes out as its low byte, so 0x179
    // becomes 0x79.
    const struct {
        int priority;
        std::uint8_t sent;
    } priorities[] = {{0, 'x'}, {1, 'y'}, {2, 0x02}, {0x179, 0x79}};
    for (const auto& c : priorities) {
        const Bytes frame = ToBytes(remoteframes::RepeatSetFrame({c.priority, 1, 3, 0, 250}));
        EXPECT_EQ(frame, Join(SetHeader(0x0C),
                              {'P', 'K', 'A', 0x01, 0x03, 0x00, 0x00, 0xFA, 0x00, c.sent, 0x0D, 0x00}))
            << "priority " << c.priority;
    }
    // 30 pieces is 0x1E; spaces -9999 and 9999 go out as 0xD8F1 and 0x270F, low byte first.
    EXPECT_EQ(ToBytes(remoteframes::RepeatSetFrame({0, 30, 2, -9999, 9999})),
              Join(SetHeader(0x0C), {'P', 'K', 'A', 0x1E, 0x02, 0xF1, 0xD8, 0x0F, 0x27, 'x', 0x0D, 0x00}));
}

TEST(RemoteSettingFrames, OffsetReplyAndSetFrame) {
    // Each 16-bit value follows a '/' byte, in the reply and in the set frame alike.
    const TReplyFrame reply(TReplyFrame::Make('M', 'P', 'O', 'F', {'/', 0xFB, 0xFF, '/', 0xE8, 0x03}));
    const remoteframes::OffsetValues values = remoteframes::ParseOffsetReply(reply);
    EXPECT_EQ(values.x, -5);
    EXPECT_EQ(values.y, 1000);
    EXPECT_EQ(ToBytes(remoteframes::OffsetSetFrame({-5, 1000})),
              Join(SetHeader(0x0B), {'P', 'O', 'F', '/', 0xFB, 0xFF, '/', 0xE8, 0x03, 0x0D, 0x00}));
    EXPECT_EQ(ToBytes(remoteframes::OffsetSetFrame({9999, -9999})),
              Join(SetHeader(0x0B), {'P', 'O', 'F', '/', 0x0F, 0x27, '/', 0xF1, 0xD8, 0x0D, 0x00}));
}

TEST(RemoteSettingFrames, OriginReplyAndSetFrame) {
    const struct {
        std::uint8_t byte10;
        bool on;
    } cases[] = {{'s', true}, {'r', false}, {'S', false}, {0x00, false}};
    // Only 's' reads as on; 'r', an upper-case 'S' and 0 all read as off.
    for (const auto& c : cases)
        EXPECT_EQ(remoteframes::ParseOriginReply(
                      TReplyFrame(TReplyFrame::Make('M', 'P', 'O', 0xFF, {'/', c.byte10}))),
                  c.on)
            << int(c.byte10);
    // On sends 's' (0x73) after the '/', and off sends 'r' (0x72).
    EXPECT_EQ(ToBytes(remoteframes::OriginSetFrame(true)),
              Join(SetHeader(0x07), {0x50, 0x4F, 0xFF, 0x2F, 0x73, 0x0D, 0x00}));
    EXPECT_EQ(ToBytes(remoteframes::OriginSetFrame(false)),
              Join(SetHeader(0x07), {0x50, 0x4F, 0xFF, 0x2F, 0x72, 0x0D, 0x00}));
}

TEST(RemoteSettingFrames, ShortRepliesReadZerosPastTheirEnd) {
    // A reply cut after its command letters: every value reads as 0.
    const TReplyFrame adjust(TReplyFrame::Make('M', 'R', 'A', 'D'));
    const paramrules::AdjustValues a = remoteframes::ParseAdjustReply(adjust);
    EXPECT_EQ(a.scaleX, 0);
    EXPECT_EQ(a.conversion, 0);
    // Only piece count X arrives, and every field after it reads as 0.
    const paramrules::RepeatValues r =
        remoteframes::ParseRepeatReply(TReplyFrame(TReplyFrame::Make('M', 'R', 'R', 'P', {4})));
    EXPECT_EQ(r.piecesX, 4);
    EXPECT_EQ(r.piecesY, 0);
    EXPECT_EQ(r.priority, 0);
    // Only the low byte of x arrives, so x reads as 0x10.
    EXPECT_EQ(
        remoteframes::ParseOffsetReply(TReplyFrame(TReplyFrame::Make('M', 'P', 'O', 'F', {'/', 0x10}))).x,
        0x10);
    EXPECT_FALSE(remoteframes::ParseOriginReply(TReplyFrame(TReplyFrame::Make('M', 'P', 'O', 0xFF))));
}
