/*
 * Turns machine event records and error states into log lines and keeps each machine's log, newest
 * line first and capped at kMaxLines, in a CR LF text file. Lines to be logged first collect per
 * file in TLogFiles: Add queues a line, and Clear marks the file to be written empty. Save then
 * reads the file anew through Read, which either loads the file or starts empty after a Clear and
 * puts the queued lines on top. It writes the result with TMachineLog::Save and drops the file's
 * queue only once the write has succeeded.
 */
#include "lan-core/MachineLog.h"

#include "machine/MachineErrorText.h"
#include "base/WholeFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>
#include <system_error>

namespace machinelog {
namespace {
constexpr std::size_t kEventTextOffset = 11;
constexpr std::size_t kDayOffset = 37;
constexpr std::size_t kMonthOffset = 38;
constexpr std::size_t kHourOffset = 39;
constexpr std::size_t kMinuteOffset = 40;
constexpr std::size_t kErrorStateColumns = 31;
constexpr mode_t kLogMode = 0644;

// Values below 10 get a leading zero, so 7 gives "07" and 12 gives "12".
std::string TwoDigits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}
} // namespace

// The record is zero-filled, so any byte not set here stays 0. The text is cut to 25 characters
// and fills bytes 11 to 35, which leaves byte 36 zero to end it for EventLine. tm_mon counts from
// 0, so 9:05 on 14 March gives the bytes 14, 3, 9, 5 at 37 to 40.
TReplyFrame PcEventRecord(const std::string& text, const std::tm& now) {
    std::vector<std::uint8_t> record(kEventRecordSize, 0);
    record[0] = 'U';
    record[1] = '>';
    record[2] = 'U';
    record[3] = 'I';
    record[4] = 43;
    record[6] = 'G';
    record[7] = 0xFF;
    record[8] = 0xFF;
    record[10] = ' ';
    const std::size_t length = std::min(text.size(), kPcEventTextMax);
    std::copy_n(text.begin(), length, record.begin() + kEventTextOffset);
    record[kDayOffset] = static_cast<std::uint8_t>(now.tm_mday);
    record[kMonthOffset] = static_cast<std::uint8_t>(now.tm_mon + 1);
    record[kHourOffset] = static_cast<std::uint8_t>(now.tm_hour);
    record[kMinuteOffset] = static_cast<std::uint8_t>(now.tm_min);
    return TReplyFrame(std::move(record));
}

std::string EventLine(const TReplyFrame& record) {
    std::string text;
    // At most 32 text bytes are read, and the first zero byte ends the text early.
    for (std::size_t i = 0; i < kEventTextColumns; ++i) {
        const std::uint8_t byte = record.Byte(kEventTextOffset + i);
        if (byte == 0)
            break;
        // A control byte or the log's end mark would split the line or end the
        // log when it is read again: a blank stands for it.
        text += byte < 0x20 || byte == 0x7F || byte == 0xFF ? ' ' : static_cast<char>(byte);
    }
    text.resize(kEventTextColumns, ' ');
    // Only the minute gets two digits, so the bytes 14, 3, 9, 5 give "3/14/9:05" after the TAB.
    return text + '\t' + std::to_string(record.Byte(kMonthOffset)) + '/' +
           std::to_string(record.Byte(kDayOffset)) + '/' + std::to_string(record.Byte(kHourOffset)) + ':' +
           TwoDigits(record.Byte(kMinuteOffset));
}

std::string StampDate(const std::tm& now) {
    // Unlike EventLine, the hour has two digits here as well: "3/14/09:05".
    return std::to_string(now.tm_mon + 1) + '/' + std::to_string(now.tm_mday) + '/' + TwoDigits(now.tm_hour) +
           ':' + TwoDigits(now.tm_min);
}

std::string ErrorReplyText(std::uint8_t number, const std::string& otherText) {
    return MachineErrorMessage(number, otherText);
}

std::string ErrorStateLine(std::uint16_t number, const std::string& otherText, const std::tm& now) {
    // Only the low byte chooses the text, so 0x0105 is written as "E-261 " followed by the text of
    // number 5.
    std::string text = "E-" + (number == 0 ? std::string("???") : std::to_string(number)) + ' ';
    AppendMachineErrorText(static_cast<std::uint8_t>(number & 0xFF), text, otherText);
    // A short text is padded to 31 columns and a longer one gets a single blank, so a blank always
    // comes before the TAB.
    if (text.size() < kErrorStateColumns)
        text.resize(kErrorStateColumns, ' ');
    else
        text += ' ';
    return text + '\t' + StampDate(now);
}

void TMachineLog::Insert(const std::string& line) {
    lines_.push_front(line);
    while (lines_.size() > kMaxLines)
        lines_.pop_back();
}

int TMachineLog::Load(const std::filesystem::path& file) {
    // Emptied first, so every error return leaves the log empty.
    lines_.clear();
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    // A missing file is checked before ec, so its absence counts as an empty log whatever code ec
    // holds.
    if (status.type() == std::filesystem::file_type::not_found)
        return 0;
    if (ec)
        return ec.value();
    if (!std::filesystem::is_regular_file(status))
        return std::filesystem::is_directory(status) ? EISDIR : EINVAL;
    // errno is cleared so that only a value the read itself leaves is reported; a failed read that
    // sets none gives EIO.
    errno = 0;
    const auto bytes = platform::ReadFileHead(file, kMaxFileBytes);
    if (!bytes)
        return errno != 0 ? errno : EIO;
    std::istringstream in(*bytes);
    std::string line;
    // The file holds the newest line first, so reading stops at kMaxLines and drops the oldest
    // lines. The CR is stripped because Save ends every line with CR LF.
    while (std::getline(in, line) && lines_.size() < kMaxLines) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines_.push_back(line);
    }
    return 0;
}

int TMachineLog::Save(const std::filesystem::path& file) const {
    std::string content;
    for (const std::string& line : lines_)
        content += line + "\r\n";
    return platform::WriteWholeFile(file, content, kLogMode, platform::WriteSync::Unsynced);
}

void TLogFiles::Add(const std::filesystem::path& file, const std::string& line) {
    // operator[] creates the file's entry, with no lines and not cleared, on its first line.
    std::deque<std::string>& lines = files_[file].lines;
    lines.push_back(line);
    // More than a log holds could never reach the file.
    if (lines.size() > kMaxLines)
        lines.pop_front();
}

int TLogFiles::Read(const std::filesystem::path& file, TMachineLog& log) const {
    const auto waiting = files_.find(file);
    int error = 0;
    // After a Clear the file's contents are ignored. Each queued line, oldest first, then goes on
    // top, so a file holding A, B with X, Y queued gives Y, X, A, B.
    if (waiting != files_.end() && waiting->second.cleared)
        log.Clear();
    else
        error = log.Load(file);
    if (waiting != files_.end())
        for (const std::string& line : waiting->second.lines)
            log.Insert(line);
    return error;
}

void TLogFiles::Clear(const std::filesystem::path& file) {
    // The entry stays even without lines, so the next Save writes the file empty.
    files_[file] = TWaiting{{}, true};
}

int TLogFiles::Save(const std::filesystem::path& file) {
    if (files_.find(file) == files_.end())
        return 0;
    // What the file holds is read anew each time: another program or a
    // folder that was away may have changed it since.
    TMachineLog log;
    // A failed read returns before any write, so a file that cannot be read is never overwritten,
    // and its queue stays for the next try.
    if (const int error = Read(file, log); error != 0)
        return error;
    if (const int error = log.Save(file); error != 0)
        return error;
    // The queue is erased only after a successful write, so lines added before this point are
    // never lost.
    files_.erase(file);
    return 0;
}

std::vector<std::filesystem::path> TLogFiles::Waiting() const {
    std::vector<std::filesystem::path> waiting;
    // std::map iterates in key order, which gives the paths in name order.
    for (const auto& entry : files_)
        waiting.push_back(entry.first);
    return waiting;
}

bool IsFileName(const std::string& name) {
    // Each character is taken as unsigned char, so std::isalnum never gets a negative value; an
    // empty name is refused.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == ' ' || c == '-' || c == '_';
    });
}

} // namespace machinelog
