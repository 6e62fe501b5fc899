#pragma once
// The machine's table of colour stops as it crosses the line: the needle
// reply "PN" FF and the frame-out reply "PF" FF, read through TReplyFrame
// (bytes past a short frame read as 0), and their set frames of 518 and 525
// bytes. A stop is a 2-byte NeedleEntry: needle, borer and stop in the first
// byte, frame out and speed in the second.
#include "design/InfoHeader.h"
#include "machine/ReplyFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace remoteframes {

inline constexpr std::size_t kNeedleSetSize = 518;
inline constexpr std::size_t kFrameOutSetSize = 525;
// Stops a set frame carries.
inline constexpr int kSetFrameStops = kNeedleEntryCount;
// Stops a frame-out reply carries.
inline constexpr int kFrameOutReplyStops = 125;

// "PN" FF: the stop count at byte 9 and that many entries from byte 10.
struct NeedleReply {
    int stopCount = 0;
    std::vector<NeedleEntry> stops; // stopCount entries
};
NeedleReply ParseNeedleReply(const TReplyFrame& frame);

// "PN" FF set: the stop count's low byte at 15, then 250 slots from 16 with
// the stops in order and 00 00 after the last.
std::array<std::uint8_t, kNeedleSetSize> NeedleSetFrame(int stopCount, const std::vector<NeedleEntry>& stops);

// "PF" FF: X at 10, Y at 13 (signed, 0.1 mm), the stop count at 16 and
// always 125 entries from 17.
struct FrameOutReply {
    int x = 0;
    int y = 0;
    int stopCount = 0;
    std::vector<NeedleEntry> stops; // kFrameOutReplyStops entries
};
FrameOutReply ParseFrameOutReply(const TReplyFrame& frame);

// "PF" FF set: "/" X "/" Y "/" from byte 15, at 22 the number of stops sent
// that have a needle, from 23 the stops up to (not including) the first
// whose first byte is 0, then 00 00 to the 250th slot.
std::array<std::uint8_t, kFrameOutSetSize> FrameOutSetFrame(int x, int y,
                                                            const std::vector<NeedleEntry>& stops);

} // namespace remoteframes
