#pragma once
// The machine's adjust, repeat, offset and auto-origin settings as they cross
// the line: the replies to the requests "RAD", "RRP", "ROF" and "ROG", read
// through TReplyFrame, and the set frames "PAA", "PKA", "POF/" and "PO" FF
// built from fixed templates. Numbers are little-endian; lengths in 0.1 mm.
#include "design/ParamRules.h"
#include "machine/ReplyFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace remoteframes {

inline constexpr std::size_t kAdjustSetSize = 25;
inline constexpr std::size_t kRepeatSetSize = 24;
inline constexpr std::size_t kOffsetSetSize = 23;
inline constexpr std::size_t kOriginSetSize = 19;

// "RAD": scale X and Y (percent) and angle (degrees) as signed 16 bits at 9,
// 11 and 13, the width change as a signed byte at 15, the conversion at 16.
paramrules::AdjustValues ParseAdjustReply(const TReplyFrame& frame);
// "PAA": the reply's eight value bytes in the same order (each value's low
// bytes), from byte 15.
std::array<std::uint8_t, kAdjustSetSize> AdjustSetFrame(const paramrules::AdjustValues& values);

// "RRP": pieces X and Y as bytes at 9 and 10, the spaces as signed 16 bits at
// 11 and 13, the priority (0 X first, 1 Y first) at 15.
paramrules::RepeatValues ParseRepeatReply(const TReplyFrame& frame);
// "PKA": pieces X, pieces Y, space X, space Y from byte 15, then the priority
// as 'x' or 'y'; any other priority goes as its own low byte.
std::array<std::uint8_t, kRepeatSetSize> RepeatSetFrame(const paramrules::RepeatValues& values);

// "POF/": X as signed 16 bits at 10, '/', Y at 13.
struct OffsetValues {
    int x = 0;
    int y = 0;
};
OffsetValues ParseOffsetReply(const TReplyFrame& frame);
// "POF/" X '/' Y, the values laid in as in the reply.
std::array<std::uint8_t, kOffsetSetSize> OffsetSetFrame(const OffsetValues& values);

// "PO" FF: byte 10 is 's' while the automatic origin is on; anything else is off.
bool ParseOriginReply(const TReplyFrame& frame);
// "PO" FF '/' then 's' (on) or 'r' (off).
std::array<std::uint8_t, kOriginSetSize> OriginSetFrame(bool on);

} // namespace remoteframes
