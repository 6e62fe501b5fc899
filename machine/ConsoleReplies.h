#pragma once
// The replies the remote console shows, read through TReplyFrame: the machine
// information "PI" FF, speed "PX" FF, stitches "PH" FF, both "PXX", the
// current design from the design list "PPN" and the cap indicators of the
// data-creation reply "RCR". Offsets count from the frame's "U>U".
#include "machine/ReplyFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ConsoleReplies {

inline constexpr std::size_t kDesignNameLength = 9;
// A name in the design list's records: eight characters.
inline constexpr std::size_t kListNameLength = 8;

// "PI" FF.
struct MachineInfo {
    bool HasDesign = false;                                  // byte 9
    std::uint8_t DesignNumber = 0;                           // byte 10
    std::array<std::uint8_t, kDesignNameLength> NameBytes{}; // bytes 12-20
    std::uint32_t StitchCount = 0;                           // bytes 22-25
    bool DesignTop = false;                                  // byte 27 'Y'
    bool CapFrame = false;                                   // byte 29 'Y'
    std::uint8_t CapMode = 0;                                // byte 34: 0 normal, 1 wide
    std::uint8_t Needle = 0;                                 // byte 31
    std::uint8_t Model = 0;                                  // byte 32
    bool ConvertCap = false;                                 // byte 33 'Y'
    bool HasRepeat = false;                                  // byte 35 'R'
    std::uint16_t RepeatTotal = 0;                           // bytes 36-37
    std::uint16_t RepeatCurrent = 0;                         // bytes 38-39
    std::uint32_t Position = 0;                              // bytes 41-44
};
inline constexpr std::uint8_t kNormalCap = 0;
inline constexpr std::uint8_t kWideCap = 1;

MachineInfo ParseMachineInfo(const TReplyFrame& frame);
// The name up to its first zero byte, at most maxLength (at most nine) characters.
std::string DesignName(const MachineInfo& info, std::size_t maxLength = kDesignNameLength);
// Number, two blanks, name, one blank, stitch count: "7  ABC 1234".
std::string MachineInfoText(const MachineInfo& info);

// "PX" FF: bytes 10-11.
std::uint16_t ParseSpeed(const TReplyFrame& frame);
// "PH" FF: bytes 10-13, shown signed.
std::int32_t ParseStitches(const TReplyFrame& frame);
// "PXX": speed at bytes 10-11, stitch counter at bytes 14-17.
struct SpeedStitches {
    std::uint16_t Speed = 0;
    std::int32_t Stitches = 0;
};
SpeedStitches ParseSpeedStitches(const TReplyFrame& frame);

// "PPN": the current design's line, or nothing when the machine reports no
// current design (byte 9 = 0). The walk over the 16-byte records from byte 10
// stops at the first record numbered 0 and at the frame's end; when no record
// carries the current number, the line shows the number alone.
struct CurrentDesign {
    bool NoDesign = false;
    bool Found = false;
    std::string Text; // "07 ABC       1234"
};
CurrentDesign ParseCurrentDesign(const TReplyFrame& frame);

// Stitch count of a design-list record: three bytes, little-endian.
std::uint32_t EntryStitchCount(const std::uint8_t* bytes);

// "RCR": cap frame (byte 19), convert cap (byte 32) and wide cap (byte 33).
struct CapIndicators {
    bool Cap = false;
    bool Convert = false;
    bool Wide = false;
};
CapIndicators ParseCapIndicators(const TReplyFrame& frame);

} // namespace ConsoleReplies
