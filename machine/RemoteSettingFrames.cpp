/*
 * Converts the adjust, repeat, offset and auto-origin settings between reply frames and fixed-size
 * set frames. Each parser reads fixed offsets through TReplyFrame, so a short reply yields zeros
 * rather than stale bytes. Each builder lists its command letters and value bytes, low byte first,
 * and hands them to SettingFrame, which wraps them with CommandFrame::Build and copies the result
 * into an array of the set frame's size.
 */
#include "machine/RemoteSettingFrames.h"

#include "machine/CommandFrame.h"

#include <algorithm>

namespace remoteframes {
namespace {

using CommandFrame::Bytes;
using CommandFrame::kFieldSeparator;
using CommandFrame::kNoValue;

constexpr std::uint8_t kOriginOn = 's';
constexpr std::uint8_t kOriginOff = 'r';
constexpr std::uint8_t kPriorityXLetter = 'x';
constexpr std::uint8_t kPriorityYLetter = 'y';

// Keeps the low eight bits of the two's-complement value: -3 gives FD, and High(-3) gives FF.
std::uint8_t Low(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
std::uint8_t High(int value) {
    return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// A byte read as a signed number (two's complement).
int SignedByte(std::uint8_t byte) {
    // 0xFB gives 251 - 256 = -5; 0x05 stays 5.
    return byte < 0x80 ? byte : byte - 0x100;
}

// Copies at most N bytes of the built frame: bytes Build does not produce stay zero, and any
// beyond N are cut off.
template <std::size_t N> std::array<std::uint8_t, N> SettingFrame(const Bytes& body) {
    std::array<std::uint8_t, N> out{};
    const Bytes frame = CommandFrame::Build(CommandFrame::kClassSetting, body);
    std::copy_n(frame.begin(), std::min(N, frame.size()), out.begin());
    return out;
}

} // namespace

paramrules::AdjustValues ParseAdjustReply(const TReplyFrame& frame) {
    paramrules::AdjustValues values;
    values.scaleX = frame.S16(9);
    values.scaleY = frame.S16(11);
    values.angle = frame.S16(13);
    // The width change is a single signed byte, so 0xFF reads as -1 tenths.
    values.widthTenths = SignedByte(frame.Byte(15));
    values.conversion = frame.Byte(16);
    return values;
}

// Only Low() is taken of the width change and the conversion, so each goes as one byte.
std::array<std::uint8_t, kAdjustSetSize> AdjustSetFrame(const paramrules::AdjustValues& values) {
    return SettingFrame<kAdjustSetSize>(
        {'P', 'A', 'A', Low(values.scaleX), High(values.scaleX), Low(values.scaleY), High(values.scaleY),
         Low(values.angle), High(values.angle), Low(values.widthTenths), Low(values.conversion)});
}

paramrules::RepeatValues ParseRepeatReply(const TReplyFrame& frame) {
    paramrules::RepeatValues values;
    values.piecesX = frame.Byte(9);
    values.piecesY = frame.Byte(10);
    values.spaceX = frame.S16(11);
    values.spaceY = frame.S16(13);
    values.priority = frame.Byte(15);
    return values;
}

std::array<std::uint8_t, kRepeatSetSize> RepeatSetFrame(const paramrules::RepeatValues& values) {
    // Priority 0 goes as 'x' and 1 as 'y'; any other value, say 2, goes as the byte 0x02.
    std::uint8_t priority = Low(values.priority);
    if (values.priority == 0)
        priority = kPriorityXLetter;
    else if (values.priority == 1)
        priority = kPriorityYLetter;
    return SettingFrame<kRepeatSetSize>({'P', 'K', 'A', Low(values.piecesX), Low(values.piecesY),
                                         Low(values.spaceX), High(values.spaceX), Low(values.spaceY),
                                         High(values.spaceY), priority});
}

OffsetValues ParseOffsetReply(const TReplyFrame& frame) {
    // Byte 12, which lies between the two values, is not read.
    return {frame.S16(10), frame.S16(13)};
}

std::array<std::uint8_t, kOffsetSetSize> OffsetSetFrame(const OffsetValues& values) {
    return SettingFrame<kOffsetSetSize>({'P', 'O', 'F', kFieldSeparator, Low(values.x), High(values.x),
                                         kFieldSeparator, Low(values.y), High(values.y)});
}

bool ParseOriginReply(const TReplyFrame& frame) {
    // Any other byte, including the 0 a short reply gives, reads as off.
    return frame.Byte(10) == kOriginOn;
}

std::array<std::uint8_t, kOriginSetSize> OriginSetFrame(bool on) {
    return SettingFrame<kOriginSetSize>({'P', 'O', kNoValue, kFieldSeparator, on ? kOriginOn : kOriginOff});
}

} // namespace remoteframes
