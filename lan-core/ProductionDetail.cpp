/*
 * Helpers for a machine's production details. ReadSchema checks a machine's schema text (built by
 * MachineSchema) against the six fixed column widths, and the columns it returns drive
 * ReadTextTable and WriteTextTable for the fixed-width production table. Lot sizes are written
 * into and read from a little-endian file record and parsed from typed text. Other helpers give
 * chart axis maxima and a fixed log reset frame. MachineLogPages splits a log into message and
 * date rows and lays them out as printed pages.
 */
#include "lan-core/ProductionDetail.h"

#include "base/NumberText.h"
#include "base/WholeFile.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <sstream>

namespace productiondetail {

namespace {
// The six columns of the production table and their widths.
constexpr std::array<std::size_t, 6> kTableWidths{6, 16, 18, 20, 20, 20};

// Only blanks are stripped, not TABs; text that is empty or all blanks gives an empty string.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Writes the least significant byte first, so 65536 becomes 00 00 01 00. The caller keeps at + 4
// within bytes.
void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int b = 0; b < 4; ++b)
        bytes[at + static_cast<std::size_t>(b)] = static_cast<char>((value >> (8 * b)) & 0xFF);
}

// "A", blanks, "I" in a field of `size` bytes.
void PutMarkedField(std::string& bytes, std::size_t at, std::size_t size) {
    // size must be at least 1. The bytes in between keep what they hold, which are blanks in
    // LotSizeFileBytes.
    bytes[at] = 'A';
    bytes[at + size - 1] = 'I';
}
} // namespace

std::optional<std::string> MachineSchema(const std::string& machine, const std::string& shipped) {
    // The first kSchemaHeaderSize bytes of the shipped schema are replaced by "[machine]"; a
    // shorter text yields nothing.
    if (shipped.size() < kSchemaHeaderSize)
        return std::nullopt;
    return "[" + machine + "]" + shipped.substr(kSchemaHeaderSize);
}

std::optional<std::vector<TColumn>> ReadSchema(const std::string& text) {
    std::vector<TColumn> columns;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // FieldN=Name,Type,Width
        if (line.rfind("Field", 0) != 0)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        std::size_t number = 0;
        const char* digits = line.data() + 5;
        // The digits must run right up to "=". For "Field=" from_chars reads nothing and leaves
        // number at 0, which never matches the expected number.
        if (std::from_chars(digits, line.data() + equals, number).ptr != line.data() + equals ||
            number != columns.size() + 1)
            return std::nullopt;
        std::vector<std::string> parts;
        std::istringstream fields(line.substr(equals + 1));
        for (std::string part; std::getline(fields, part, ',');)
            parts.push_back(Trimmed(part));
        // Exactly three parts are required; the type may be empty but the name may not.
        if (parts.size() != 3 || parts[0].empty())
            return std::nullopt;
        TColumn column{parts[0], parts[1], 0};
        const std::string& width = parts[2];
        // The width must be all digits; a sign, a blank inside or an empty width refuses the whole
        // schema.
        if (std::from_chars(width.data(), width.data() + width.size(), column.Width).ptr !=
            width.data() + width.size())
            return std::nullopt;
        columns.push_back(column);
    }
    // Only the table's exact layout, six columns of widths 6, 16, 18, 20, 20 and 20, is accepted.
    if (columns.size() != kTableWidths.size())
        return std::nullopt;
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c].Width != kTableWidths[c])
            return std::nullopt;
    return columns;
}

std::vector<std::vector<std::string>> ReadTextTable(const std::vector<TColumn>& columns,
                                                    const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    // Each line gives one row, including empty lines in the middle; a final line break adds no
    // row, because the loop stops at the end of the text.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> row;
        std::size_t at = 0;
        for (const TColumn& column : columns) {
            // Fields are cut at running offsets, so with widths 6 and 16 the line "    12Widget"
            // gives "12" and "Widget". Columns that begin past the line's end are empty, and
            // substr clamps a field that runs past the end.
            row.push_back(at < line.size() ? Trimmed(line.substr(at, column.Width)) : std::string());
            at += column.Width;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string WriteTextTable(const std::vector<TColumn>& columns,
                           const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string field = c < row.size() ? row[c] : std::string();
            // Fields are right-aligned by leading blanks, so "12" in width 6 becomes "    12". A
            // field longer than its width is written whole and pushes the following columns right.
            if (field.size() < columns[c].Width)
                text.append(columns[c].Width - field.size(), ' ');
            text += field;
        }
        text += "\r\n";
    }
    return text;
}

std::string LotSizeFileBytes(std::int32_t quantity) {
    // The record is filled with blanks and its fields occupy bytes 0 to 76. A negative quantity
    // keeps its two's complement bits, which ReadLotSize turns back into the same value.
    std::string bytes(kLotSizeFileSize, ' ');
    PutLe32(bytes, 0, static_cast<std::uint32_t>(quantity));
    // The marked fields cover bytes 4 to 12, 13 to 34, 35 to 51 and 52 to 68.
    PutMarkedField(bytes, 4, 9);
    PutMarkedField(bytes, 13, 22);
    PutMarkedField(bytes, 35, 17);
    PutMarkedField(bytes, 52, 17);
    PutLe32(bytes, 69, 65536);
    PutLe32(bytes, 73, 65536);
    return bytes;
}

std::optional<std::int32_t> ReadLotSize(const std::filesystem::path& file) {
    // Only a file, and only its first bytes: a pipe in its place is never waited on.
    const auto head = platform::ReadFileHead(file, 4);
    // A file shorter than 4 bytes, or one that cannot be read, gives no lot size.
    if (!head || head->size() < 4)
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(head->data());
    const std::uint32_t value =
        bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t{bytes[3]} << 24);
    return static_cast<std::int32_t>(value);
}

bool AllDigits(const std::string& text) {
    // An empty text counts as all digits here; ParseLotSize refuses it separately.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int32_t> ParseLotSize(const std::string& text) {
    long long value = 0;
    // Only ASCII digits are taken, so there is no sign and no blanks. "2147483648" is above
    // INT32_MAX and is refused.
    if (text.empty() || !AllDigits(text) || !numbertext::ParseInteger(text, value) || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int64_t TotalAxisMaximum(std::int64_t total, std::optional<std::int32_t> target) {
    // The target widens the axis only when it exceeds the total: total 120 with target 150 gives
    // 150, and no target gives 120.
    return target && *target > total ? *target : total;
}

std::int64_t HeadAxisMaximum(std::int64_t largest) {
    // Headroom grows with the value: 600 gives 700, 100 gives 110, and 20 gives 25, because 20 is
    // not above 20.
    if (largest > 500)
        return largest + 100;
    if (largest > 20)
        return largest + 10;
    return largest + 5;
}

std::array<std::uint8_t, kLogResetFrameSize> LogResetFrame() {
    // The frame must hold the 17 head bytes. Every byte besides the head and the 0x0D second from
    // the end stays 0, including the last one.
    std::array<std::uint8_t, kLogResetFrameSize> frame{};
    const std::uint8_t head[] = {0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'I', 38, 0, 'G', 0xFF, 0xFF, 0xFF, ' '};
    std::copy(std::begin(head), std::end(head), frame.begin());
    frame[kLogResetFrameSize - 2] = 0x0D;
    return frame;
}

namespace {
// Horizontal positions are in layout units scaled by xScale; vertical positions are multiples of
// the line height h.
constexpr int kLeft = 300;
constexpr int kRuleInset = 200;
constexpr int kClockInset = 850;
constexpr int kMessageX = 400;
constexpr int kDateTitleX = 1300;
constexpr int kDateX = 1308;
constexpr int kFirstRowLine = 8;
constexpr int kPageMargin = 10;

struct TLogRow {
    std::string Message;
    std::string Date;
};

// The rows of a log: a TAB ends the message, a line break the date and the
// row; TABs at the start of a part are skipped; a byte 0xFF ends the log. A
// line without a TAB is all message.
std::vector<TLogRow> LogRows(const std::string& log) {
    // The text "Start\t3/14/9:05\r\n" gives the message "Start" and the date "3/14/9:05". Once the
    // date has begun, further TABs are dropped.
    std::vector<TLogRow> rows;
    TLogRow row;
    bool inDate = false;
    bool any = false;
    for (const char c : log) {
        if (static_cast<unsigned char>(c) == 0xFF)
            break;
        if (c == '\r')
            continue;
        if (c == '\n') {
            rows.push_back(row);
            row = {};
            inDate = false;
            any = false;
            continue;
        }
        any = true;
        std::string& part = inDate ? row.Date : row.Message;
        if (c == '\t') {
            if (!part.empty())
                inDate = true;
            continue;
        }
        part += c;
    }
    // Text after the last line break still becomes a row, and a log ending in a line break adds no
    // empty row.
    if (any)
        rows.push_back(row);
    return rows;
}
} // namespace

std::vector<production::TProductionPage> MachineLogPages(const std::string& log,
                                                         const TLogPrintTitles& titles,
                                                         const std::string& clock, int h, int pageWidth,
                                                         int pageHeight, double xScale) {
    // Rounds the scaled position, so with xScale 0.5 kLeft 300 becomes 150.
    auto x = [xScale](int layout) { return static_cast<int>(std::lround(layout * xScale)); };
    // Ten lines of the page are kept for the header and margins, and at least one row is allowed
    // even when h is 0 or less. Since a page breaks only when row exceeds perPage, a page 6600
    // high with h 100 takes rows 0 to 56, which are 57 rows from y 800 to y 6400.
    const int perPage = std::max(1, (h > 0 ? pageHeight / h : 0) - kPageMargin);
    std::vector<production::TProductionPage> pages;
    auto newPage = [&](bool title) {
        production::TProductionPage page;
        if (title) {
            page.Texts.push_back({x(kLeft), 2 * h, titles.Title});
            page.Texts.push_back({pageWidth - x(kClockInset), 3 * h, clock});
        }
        page.Lines.push_back({x(kRuleInset), 5 * h, pageWidth - x(kRuleInset), 5 * h});
        page.Texts.push_back({x(kMessageX), 6 * h, titles.Message});
        page.Texts.push_back({x(kDateTitleX), 6 * h, titles.DateTime});
        page.Lines.push_back({x(kRuleInset), 7 * h, pageWidth - x(kRuleInset), 7 * h});
        pages.push_back(std::move(page));
    };
    // A log without rows still gives one titled page with its headers.
    newPage(true);
    const std::vector<TLogRow> rows = LogRows(log);
    int row = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (row > perPage) {
            newPage(false);
            row = 0;
        }
        const int y = h * (row + kFirstRowLine);
        pages.back().Texts.push_back({x(kMessageX), y, rows[r].Message});
        pages.back().Texts.push_back({x(kDateX), y, rows[r].Date});
        ++row;
    }
    return pages;
}

} // namespace productiondetail
