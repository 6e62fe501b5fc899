#pragma once
// The 256 thread colours that colour indexes (colour-change records, colour
// blocks, needle colour settings) select.
#include <cstdint>

// Windows-style colour reference 0x00BBGGRR: red in the low byte.
using ThreadColor = std::uint32_t;

inline constexpr int kThreadPaletteSize = 256;

// The colour of a palette index; an index outside 0..255 gives entry 0.
ThreadColor ThreadPaletteColor(int index);

inline constexpr int ThreadColorRed(ThreadColor c) {
    return static_cast<int>(c & 0xFFu);
}
inline constexpr int ThreadColorGreen(ThreadColor c) {
    return static_cast<int>((c >> 8) & 0xFFu);
}
inline constexpr int ThreadColorBlue(ThreadColor c) {
    return static_cast<int>((c >> 16) & 0xFFu);
}

// The default palette index of needle n (1..15): column 5 of row block n.
inline constexpr int DefaultNeedlePaletteIndex(int needle) {
    return 21 + 16 * (needle - 1);
}
