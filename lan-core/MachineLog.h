#pragma once
// A machine's log: one line per event, newest first, at most 200 lines, kept
// whole in "<machine>.lgh" in the start folder (CR LF between lines). Plain
// C++; the machine window shows the lines.
#include "machine/ReplyFrame.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace machinelog {

inline constexpr std::size_t kMaxLines = 200;
inline constexpr std::size_t kEventTextColumns = 32;
inline constexpr std::size_t kPcEventTextMax = 25;
inline constexpr std::size_t kEventRecordSize = 41;
// The characters marked in the log after a new event line.
inline constexpr int kEventLineMark = 43;
// A log file is read no further than this: the 200 lines the program writes
// take a small part of it, and a damaged or foreign file is never read whole.
inline constexpr std::size_t kMaxFileBytes = 1 << 20;

// The event record of the PC's own events, in the layout the machine sends
// its events in (class 'I', code 'G'): text from byte 11, date at 37..40.
TReplyFrame PcEventRecord(const std::string& text, const std::tm& now);

// The line of an event record: its text padded to 32, TAB, month/day/hour:minute
// (no leading zeros but the minute's). A control byte or 0xFF of the text is a blank.
std::string EventLine(const TReplyFrame& record);

// The date of the other lines: month/day/hh:mm.
std::string StampDate(const std::tm& now);

// The line of an error state (the 16-bit number; the text of its low byte).
std::string ErrorStateLine(std::uint16_t number, const std::string& otherText, const std::tm& now);

// "E-" + number ("???" for 0) + " " + text of an error reply.
std::string ErrorReplyText(std::uint8_t number, const std::string& otherText);

class TMachineLog {
public:
    // Newest first.
    const std::deque<std::string>& Lines() const { return lines_; }
    // Puts a line on top; beyond 200 lines the oldest go.
    void Insert(const std::string& line);
    void Clear() { lines_.clear(); }
    // Reads a log file (its first kMaxFileBytes); a missing or unreadable one,
    // or anything but a file, leaves the log empty.
    void Load(const std::filesystem::path& file);
    // Writes the whole log (through a temporary file); 0 or the system's error number.
    int Save(const std::filesystem::path& file) const;

private:
    std::deque<std::string> lines_;
};

// Whether a machine name may name its files: not empty, only letters,
// digits, blanks, "-" and "_".
bool IsFileName(const std::string& name);

} // namespace machinelog
