#pragma once
// The machine's design memory as the design list reads and changes it: the
// "PPN" reply (byte 9 the current design, 16-byte records from byte 10 up to
// the first record numbered 0), the texts the list shows and the 29-byte
// "PPP" frame that selects, deletes or renames a design.
#include "machine/ReplyFrame.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace PatternMemory {

inline constexpr std::size_t kNameLength = 8;
inline constexpr std::size_t kRecordSize = 16;
inline constexpr std::size_t kFirstRecord = 10;
// Records a 4096-byte receive buffer can hold after byte 10.
inline constexpr std::size_t kMaxRecords = (kReplyBufferSize - kFirstRecord) / kRecordSize;

// One design of the list: number, 8 name characters (zero bytes as blanks), stitches.
struct Entry {
    std::uint8_t Number = 0;
    std::array<char, kNameLength> Name{};
    std::uint32_t Stitches = 0;
    std::string NameText() const { return std::string(Name.data(), Name.size()); }
};

// The room of the list in the reply: 99 records; the repeat follows it
// ('R' at byte 1594, total and current at bytes 1595-1598).
inline constexpr std::size_t kListRoom = 99;
inline constexpr std::size_t kRepeatOffset = kFirstRecord + kListRoom * kRecordSize;

struct List {
    std::uint8_t Current = 0; // 0: the machine reports no current design
    std::vector<Entry> Entries;
    bool HasRepeat = false;
    std::uint16_t RepeatTotal = 0;
    std::uint16_t RepeatCurrent = 0;
};
// Reads whole records only: the walk stops at a record numbered 0, at the
// frame's end and after maxRecords (at most kMaxRecords).
List ParseList(const TReplyFrame& frame, std::size_t maxRecords = kMaxRecords);

// "07": two digits, numbers of 100 and more in full.
std::string NumberText(std::uint8_t number);
// "07 ABC       1234": number, blank, 8 name characters, two blanks, stitches.
std::string DisplayText(const Entry& entry);

enum class Operation : std::uint8_t { Select = 1, Delete = 2, Rename = 3 };
inline constexpr std::size_t kOperationFrameSize = 29;
using OperationFrame = std::array<std::uint8_t, kOperationFrameSize>;
// name: up to 8 characters, blank-padded.
OperationFrame MakeOperationFrame(Operation operation, std::uint8_t number, const std::string& name);

// A design name the rename edit accepts: empty, a single "-", or ASCII
// letters and digits only.
bool IsAcceptedName(const std::string& text);
// What the rename edit keeps of a text: the last character is taken away
// until the rest is accepted.
std::string AcceptedName(std::string text);

} // namespace PatternMemory
