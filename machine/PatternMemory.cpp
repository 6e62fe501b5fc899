/*
 * Reads the design memory list and builds its operation frame. ParseList walks the reply's
 * fixed-size records into Entry values, and NumberText and DisplayText format those entries for
 * the list. MakeOperationFrame packs a number and a name into the fixed 29-byte frame.
 * IsAcceptedName and AcceptedName hold the rename text to letters, digits or a single "-".
 */
#include "machine/PatternMemory.h"

#include "machine/CommandFrame.h"
#include "machine/ConsoleReplies.h"

#include <algorithm>

namespace PatternMemory {
namespace {
constexpr std::size_t kCurrentOffset = 9;
constexpr std::size_t kRecordName = 2;
constexpr std::size_t kRecordStitches = 12;

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
} // namespace

List ParseList(const TReplyFrame& frame, std::size_t maxRecords) {
    // A larger request is clamped, so the walk never goes past what the receive buffer can hold.
    maxRecords = std::min(maxRecords, kMaxRecords);
    List list;
    list.Current = frame.Byte(kCurrentOffset);
    // The bound check keeps a partial record at the frame's end from being read.
    for (std::size_t at = kFirstRecord; at + kRecordSize <= frame.Size() && list.Entries.size() < maxRecords;
         at += kRecordSize) {
        Entry entry;
        entry.Number = frame.Byte(at);
        // A record numbered 0 ends the list, even when records follow it.
        if (entry.Number == 0)
            break;
        for (std::size_t i = 0; i < kNameLength; ++i) {
            const std::uint8_t byte = frame.Byte(at + kRecordName + i);
            entry.Name[i] = byte == 0 ? ' ' : static_cast<char>(byte);
        }
        std::uint8_t stitches[3];
        frame.CopyOut(at + kRecordStitches, stitches, sizeof stitches);
        // The stitch count comes from the three bytes at offset 12 of the record.
        entry.Stitches = ConsoleReplies::EntryStitchCount(stitches);
        list.Entries.push_back(entry);
    }
    // The repeat fields are read at their fixed offset, however many records came before.
    list.HasRepeat = frame.Byte(kRepeatOffset) == 'R';
    list.RepeatTotal = frame.U16(kRepeatOffset + 1);
    list.RepeatCurrent = frame.U16(kRepeatOffset + 3);
    return list;
}

std::string NumberText(std::uint8_t number) {
    std::string text = std::to_string(number);
    // 7 gives "07"; numbers of 10 and above stay as they are.
    return number < 10 ? "0" + text : text;
}

std::string DisplayText(const Entry& entry) {
    return NumberText(entry.Number) + " " + entry.NameText() + "  " + std::to_string(entry.Stitches);
}

OperationFrame MakeOperationFrame(Operation operation, std::uint8_t number, const std::string& name) {
    CommandFrame::Bytes body{'P', 'P', 'P', static_cast<std::uint8_t>(operation), number, 0};
    for (std::size_t i = 0; i < kNameLength; ++i)
        body.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ');
    body.push_back(0);
    const CommandFrame::Bytes built = CommandFrame::Build(CommandFrame::kClassSetting, body);
    OperationFrame frame{};
    // The copy is cut or zero-filled to the 29-byte frame.
    std::copy_n(built.begin(), std::min(built.size(), frame.size()), frame.begin());
    return frame;
}

bool IsAcceptedName(const std::string& text) {
    // Letters and digits are tested by ASCII ranges, so the result does not depend on the locale.
    return text.empty() || text == "-" || std::all_of(text.begin(), text.end(), IsLetterOrDigit);
}

std::string AcceptedName(std::string text) {
    // The loop ends because the empty text is accepted; "AB-C" gives "AB" and "-x" gives "-".
    while (!IsAcceptedName(text))
        text.pop_back();
    return text;
}

} // namespace PatternMemory
