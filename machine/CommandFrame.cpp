/*
 * Builds command frames: Build lays out the leading zeros, header, body and trailer, and Request
 * and FcFrame copy its result into fixed-size arrays for the two common body shapes.
 */
#include "machine/CommandFrame.h"

#include <algorithm>

namespace CommandFrame {
namespace {
constexpr std::size_t kTrailerSize = 2; // CR and the final zero
constexpr std::size_t kMaxLength = 0xFFFF;
} // namespace

Bytes Build(char classLetter, const Bytes& body) {
    // The length counts the body plus CR and the final zero: a 3-byte request body gives 5, so the
    // frame is 6 + 6 + 5 = 17 bytes, which is kRequestSize.
    const std::size_t length = body.size() + kTrailerSize;
    if (length > kMaxLength)
        return {}; // cannot be described by the length field
    Bytes frame(kLeadingZeroCount, 0);
    frame.insert(frame.end(),
                 {'U', '<', 'U', static_cast<std::uint8_t>(classLetter),
                  static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)});
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back(kCarriageReturn);
    frame.push_back(0);
    return frame;
}

std::array<std::uint8_t, kRequestSize> Request(char classLetter, std::uint8_t c1, std::uint8_t c2,
                                               std::uint8_t c3) {
    std::array<std::uint8_t, kRequestSize> out{};
    const Bytes frame = Build(classLetter, {c1, c2, c3});
    std::copy(frame.begin(), frame.end(), out.begin());
    return out;
}

std::array<std::uint8_t, kFcFrameSize> FcFrame(char letter, std::uint8_t value) {
    std::array<std::uint8_t, kFcFrameSize> out{};
    // The six body bytes give a length of 8 and a 20-byte frame, exactly kFcFrameSize, so the copy
    // fills the whole array.
    const Bytes frame =
        Build(kClassSetting, {'F', 'C', kNoValue, kFieldSeparator, static_cast<std::uint8_t>(letter), value});
    std::copy(frame.begin(), frame.end(), out.begin());
    return out;
}

} // namespace CommandFrame
