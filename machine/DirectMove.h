#pragma once
// The direct frame move: the machine's starting values in its "FD" FF reply
// and the 28-byte "FD" FF frame that moves the frame to a stitch (method 1)
// or to a colour change (method 2).
#include "machine/ReplyFrame.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace DirectMove {

inline constexpr std::size_t kFrameSize = 28;
using Frame = std::array<std::uint8_t, kFrameSize>;

// "FD" FF: stitch number at bytes 10-13, colour-change number at bytes 15-16.
struct Values {
    std::int32_t Stitch = 0;
    std::int32_t Change = 0;
};
Values ParseReply(const TReplyFrame& frame);

enum class Method { ByStitch, ByChange };
// The move frame; the colour-change number goes out as its low 16 bits.
Frame MoveFrame(Method method, std::int32_t stitch, std::int32_t change);

// The number an edit's text stands for: an optional leading "-" and decimal
// digits only, within the signed 32-bit range; nothing for any other text
// (the empty text and a lone "-" included).
std::optional<std::int32_t> EditNumber(const std::string& text);

} // namespace DirectMove
