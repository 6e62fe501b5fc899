#pragma once
// The design in memory: a stitch list of 2-byte records, the colour blocks
// built from it and the design's statistics.
#include <array>
#include <cstdint>

#include "design/DblList.h"

// Codes held in byte 0 of a record that is not a move.
enum class StitchFunction : std::uint8_t {
    End = 0x80,         // end of the design; argument 0
    ColorChange = 0x81, // opens a new colour block; argument: palette index of its thread
    JumpMarker = 0x82,  // the next record is a move without a stitch; argument 0
    Reserved = 0x83,    // created by nothing; passed over by statistics and writers
};

// The largest move one record holds in either axis, in 0.1 mm.
inline constexpr int kMaxStitchMove = 121;

// One record of a stitch list. A move (byte 0 as a signed byte within
// -121..121) is X then Y in 0.1 mm, X to the right and Y upwards, relative to
// the previous needle position; otherwise byte 0 is a StitchFunction code and
// byte 1 its argument.
struct StitchRecord {
    std::uint8_t Byte0 = 0;
    std::uint8_t Byte1 = 0;

    static constexpr StitchRecord Move(int x, int y) {
        return {static_cast<std::uint8_t>(static_cast<std::int8_t>(x)),
                static_cast<std::uint8_t>(static_cast<std::int8_t>(y))};
    }
    static constexpr StitchRecord Function(StitchFunction code, int argument = 0) {
        return {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(argument)};
    }

    constexpr bool IsMove() const {
        int v = static_cast<std::int8_t>(Byte0);
        return v >= -kMaxStitchMove && v <= kMaxStitchMove;
    }
    constexpr bool Is(StitchFunction code) const { return Byte0 == static_cast<std::uint8_t>(code); }
    constexpr int X() const { return static_cast<std::int8_t>(Byte0); }
    constexpr int Y() const { return static_cast<std::int8_t>(Byte1); }
    constexpr int Argument() const { return Byte1; }

    friend constexpr bool operator==(const StitchRecord&, const StitchRecord&) = default;
};
static_assert(sizeof(StitchRecord) == 2);

using StitchList = TDblList<StitchRecord>;
// A stitch-list node: the next link, the slot of the previous node and the record.
static_assert(sizeof(StitchList::Node) == 16);

// One colour stop of a design.
struct ColorBlock {
    std::int32_t ColorIndex = 0;  // palette index from the record that opens the block
    std::int32_t FirstStitch = 0; // the design's stitch count when the block opens
    std::int32_t RecordCount = 0; // stitch-list records counted in this block
    std::int32_t BlockNumber = 0; // from 1
    std::int32_t NeedleByte = 0;  // byte 0 of the stop's needle entry (needle, borer, stop)
    std::int32_t NeedleFlags = 0; // byte 1 of the stop's needle entry (frame out, speed)

    friend bool operator==(const ColorBlock&, const ColorBlock&) = default;
};
static_assert(sizeof(ColorBlock) == 24);

using ColorBlockList = TDblList<ColorBlock>;

// A design's statistics; lengths in 0.1 mm. The extents cover every needle
// position reached by the moves, and always the start point (0, 0).
struct DesignInfo {
    std::int32_t StitchCount = 0;
    std::int32_t ColorChangeCount = 0; // the number of colour blocks
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t MaxX = 0;
    std::int32_t MaxY = 0;
    std::int32_t MinX = 0;
    std::int32_t MinY = 0;

    friend bool operator==(const DesignInfo&, const DesignInfo&) = default;
};

// Per design: entry n (1..16) holds n when needle n is assigned, entry 17 + n
// the palette index chosen for needle n. Entries 0 and 17 are unused.
struct NeedleColorTable {
    static constexpr int kSize = 34;
    static constexpr int kColorBase = 17;
    std::array<std::int32_t, kSize> Entries{};
};
