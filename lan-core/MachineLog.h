#pragma once
// A machine's log: one line per event, newest first, at most 200 lines, kept
// whole in "<machine>.lgh" in the start folder (CR LF between lines). Plain
// C++; the machine window shows the lines.
#include "machine/ReplyFrame.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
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
    // Reads a log file (its first kMaxFileBytes). 0 when it was read or is not
    // there at all (the log is empty); otherwise the system's error number
    // (anything but a file, a file that cannot be read), and the log is empty.
    int Load(const std::filesystem::path& file);
    // Writes the whole log (through a temporary file); 0 or the system's error number.
    int Save(const std::filesystem::path& file) const;

private:
    std::deque<std::string> lines_;
};

// The machines' log files and the lines on their way to them. A line stays
// here from the moment it is logged until its file holds it, however long
// the file cannot be written; a file that cannot be read is never written
// over. The lines of one file, whichever connection logged them, go on top
// of what the file holds in the order they were added.
class TLogFiles {
public:
    // Puts a line on top of the file's log.
    void Add(const std::filesystem::path& file, const std::string& line);
    // The file's log as it will be written: what the file holds with the
    // lines still to be written on top. 0, or the error of the file's read
    // (the log then holds only the lines still to be written).
    int Read(const std::filesystem::path& file, TMachineLog& log) const;
    // Empties the file's log: its lines still to be written go, and the file
    // is written empty (with what is logged from now on) at its next save.
    void Clear(const std::filesystem::path& file);
    // Writes the file's lines on top of what it holds now. 0 (nothing was
    // waiting, or the file holds them now) or the system's error number of the
    // read or the write; the lines then wait for the next try.
    int Save(const std::filesystem::path& file);
    // The files with something still to be written, in name order.
    std::vector<std::filesystem::path> Waiting() const;

private:
    struct TWaiting {
        std::deque<std::string> lines; // oldest first, at most kMaxLines
        bool cleared = false;
    };
    std::map<std::filesystem::path, TWaiting> files_;
};

// Whether a machine name may name its files: not empty, only letters,
// digits, blanks, "-" and "_".
bool IsFileName(const std::string& name);

} // namespace machinelog
