/*
 * Decodes the console's reply frames by reading fixed byte offsets through TReplyFrame's Byte,
 * U16, U32 and CopyOut, and formats the lines the console shows. ParseMachineInfo fills a
 * MachineInfo, which DesignName and MachineInfoText turn into text. The counter parsers share
 * offset 10. ParseCurrentDesign walks the design list's 16-byte records looking for the number the
 * machine marks as current. In "PI" the yes/no fields are true only for the exact byte 'Y' (or 'R'
 * for repeat), while the cap indicators treat any non-zero byte as true.
 */
#include "machine/ConsoleReplies.h"

#include <algorithm>

namespace ConsoleReplies {
namespace {
constexpr std::size_t kInfoHasDesign = 9;
constexpr std::size_t kInfoDesignNumber = 10;
constexpr std::size_t kInfoName = 12;
constexpr std::size_t kInfoStitches = 22;
constexpr std::size_t kInfoDesignTop = 27;
constexpr std::size_t kInfoCapFrame = 29;
constexpr std::size_t kInfoNeedle = 31;
constexpr std::size_t kInfoModel = 32;
constexpr std::size_t kInfoConvertCap = 33;
constexpr std::size_t kInfoCapMode = 34;
constexpr std::size_t kInfoRepeat = 35;
constexpr std::size_t kInfoRepeatTotal = 36;
constexpr std::size_t kInfoRepeatCurrent = 38;
constexpr std::size_t kInfoPosition = 41;
constexpr std::uint8_t kRepeatMark = 'R';
constexpr std::uint8_t kYes = 'Y';

// Speed and the single stitch count both start at byte 10; in "PXX" the stitch counter follows at
// byte 14.
constexpr std::size_t kCounterOffset = 10;
constexpr std::size_t kBothStitchesOffset = 14;

// Byte 9 holds the current design number. Records start at byte 10 and are 16 bytes each: the
// number, the name at +2 and the stitch count at +12.
constexpr std::size_t kListCurrent = 9;
constexpr std::size_t kListFirstRecord = 10;
constexpr std::size_t kRecordSize = 16;
constexpr std::size_t kRecordName = 2;
constexpr std::size_t kRecordNameLength = kListNameLength;
constexpr std::size_t kRecordStitches = 12;
constexpr std::size_t kRecordStitchBytes = 3;

constexpr std::size_t kCreateCap = 19;
constexpr std::size_t kCreateConvert = 32;
constexpr std::size_t kCreateWide = 33;
} // namespace

MachineInfo ParseMachineInfo(const TReplyFrame& frame) {
    MachineInfo info;
    info.HasDesign = frame.Byte(kInfoHasDesign) != 0;
    info.DesignNumber = frame.Byte(kInfoDesignNumber);
    frame.CopyOut(kInfoName, info.NameBytes.data(), info.NameBytes.size());
    info.StitchCount = frame.U32(kInfoStitches);
    info.DesignTop = frame.Byte(kInfoDesignTop) == kYes;
    info.CapFrame = frame.Byte(kInfoCapFrame) == kYes;
    info.CapMode = frame.Byte(kInfoCapMode);
    info.Needle = frame.Byte(kInfoNeedle);
    info.Model = frame.Byte(kInfoModel);
    info.ConvertCap = frame.Byte(kInfoConvertCap) == kYes;
    info.HasRepeat = frame.Byte(kInfoRepeat) == kRepeatMark;
    info.RepeatTotal = frame.U16(kInfoRepeatTotal);
    info.RepeatCurrent = frame.U16(kInfoRepeatCurrent);
    info.Position = frame.U32(kInfoPosition);
    return info;
}

std::string DesignName(const MachineInfo& info, std::size_t maxLength) {
    std::string name;
    // Stops at the first zero byte, at maxLength or after the nine stored bytes, whichever comes
    // first.
    for (std::size_t i = 0; i < std::min(maxLength, info.NameBytes.size()) && info.NameBytes[i] != 0; ++i)
        name += static_cast<char>(info.NameBytes[i]);
    return name;
}

std::string MachineInfoText(const MachineInfo& info) {
    return std::to_string(info.DesignNumber) + "  " + DesignName(info) + " " +
           std::to_string(info.StitchCount);
}

std::uint16_t ParseSpeed(const TReplyFrame& frame) {
    return frame.U16(kCounterOffset);
}

std::int32_t ParseStitches(const TReplyFrame& frame) {
    // The unsigned counter is reinterpreted as signed, so 0xFFFFFFFF shows as -1.
    return static_cast<std::int32_t>(frame.U32(kCounterOffset));
}

SpeedStitches ParseSpeedStitches(const TReplyFrame& frame) {
    return {frame.U16(kCounterOffset), static_cast<std::int32_t>(frame.U32(kBothStitchesOffset))};
}

std::uint32_t EntryStitchCount(const std::uint8_t* bytes) {
    // The bytes 0x10, 0x27, 0x00 give 10000.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16);
}

CurrentDesign ParseCurrentDesign(const TReplyFrame& frame) {
    CurrentDesign result;
    const std::uint8_t current = frame.Byte(kListCurrent);
    if (current == 0) {
        result.NoDesign = true;
        return result;
    }
    std::string number = std::to_string(current);
    // The number is padded to two digits: 7 gives "07", and 12 stays "12".
    if (current < 10)
        number = "0" + number;
    // Only whole records inside the frame are looked at.
    for (std::size_t at = kListFirstRecord; at + kRecordSize <= frame.Size(); at += kRecordSize) {
        const std::uint8_t recordNumber = frame.Byte(at);
        // A record numbered 0 marks the end of the used list.
        if (recordNumber == 0)
            break;
        if (recordNumber != current)
            continue;
        std::string name;
        for (std::size_t i = 0; i < kRecordNameLength; ++i) {
            const std::uint8_t byte = frame.Byte(at + kRecordName + i);
            // Zero and non-ASCII bytes become blanks, so the name always takes eight characters
            // and the columns line up.
            name += (byte == 0 || byte >= 0x80) ? ' ' : static_cast<char>(byte);
        }
        std::uint8_t stitches[kRecordStitchBytes];
        frame.CopyOut(at + kRecordStitches, stitches, kRecordStitchBytes);
        result.Found = true;
        result.Text = number;
        result.Text.append(" ").append(name).append("  ").append(std::to_string(EntryStitchCount(stitches)));
        return result;
    }
    // No record matched, so Found stays false and the line holds the number only.
    result.Text = number;
    return result;
}

CapIndicators ParseCapIndicators(const TReplyFrame& frame) {
    // Unlike the "PI" flags, any non-zero byte counts as set here.
    return {frame.Byte(kCreateCap) != 0, frame.Byte(kCreateConvert) != 0, frame.Byte(kCreateWide) != 0};
}

} // namespace ConsoleReplies
