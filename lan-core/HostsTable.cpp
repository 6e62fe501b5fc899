/*
 * Keeps the machine table as a list of raw lines and gives the windows their reads and checks on
 * it. Open loads or creates the file, ParseLines and EncodeLines convert between bytes and lines,
 * and Write replaces the whole file. MakeLine builds lines in fixed columns, which AddressOfLine,
 * NameOfLine and CheckAdd read back, while NameOfAddress reads any hosts-file line by its fields.
 */
#include "lan-core/HostsTable.h"

#include "base/WholeFile.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <system_error>

namespace hoststable {
namespace fs = std::filesystem;

namespace {
constexpr mode_t kTableMode = 0644;
constexpr std::size_t kPaddedAddress = 17;
constexpr std::size_t kMaxPortDigits = 4;
// What separates the fields of a line the system would read.
constexpr const char* kFieldGaps = " \t\r\v\f";

std::string Trim(const std::string& text) {
    // Only blanks are trimmed; tabs stay part of the field.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    // Bytes go through unsigned char so tolower gets a valid argument for any byte.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}
} // namespace

OpenResult Open(const fs::path& file, Lines& lines) {
    lines.clear();
    std::error_code ec;
    if (fs::exists(file, ec)) {
        bool cut = false;
        const auto bytes = platform::ReadFileHead(file, kMaxFileBytes, &cut);
        // Only the whole table: what would be written back must lose no line.
        if (!bytes || cut)
            return OpenResult::Failed;
        lines = ParseLines(*bytes);
        return OpenResult::Loaded;
    }
    // An error here is ignored; the write below then fails and gives Failed.
    fs::create_directories(file.parent_path(), ec);
    return platform::WriteWholeFile(file, {}, kTableMode) == 0 ? OpenResult::Created : OpenResult::Failed;
}

Lines ParseLines(const std::string& bytes) {
    Lines lines;
    std::istringstream in(bytes);
    std::string line;
    // A last line without LF is still taken, and Write then gives it one; a final LF adds no empty
    // line.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string EncodeLines(const Lines& lines) {
    std::string content;
    for (const std::string& line : lines)
        content += line + '\n';
    return content;
}

int Write(const fs::path& file, const Lines& lines) {
    return platform::WriteWholeFile(file, EncodeLines(lines), kTableMode);
}

std::string MakeLine(const std::string& address, const std::string& name) {
    std::string line = address + ' ' + name;
    const std::size_t blank = line.find(' ') + 1; // counted from 1
    if (blank < kPaddedAddress)
        line.insert(blank - 1, kPaddedAddress - blank, ' ');
    return line;
}

std::string TextOfLine(const std::string& line) {
    const auto end = line.find_last_not_of('\r');
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

std::string AddressOfLine(const std::string& line) {
    const std::string text = TextOfLine(line);
    return Trim(text.substr(0, std::min(text.size(), kAddressColumns)));
}

std::string NameOfLine(const std::string& line) {
    const std::string text = TextOfLine(line);
    return text.size() > kAddressColumns ? Trim(text.substr(kAddressColumns)) : std::string();
}

std::string NameOfAddress(const Lines& lines, const std::string& address) {
    for (const std::string& line : lines) {
        // Hosts-file lines: the address, then the names, split by blanks or tabs.
        const std::string text = line.substr(0, line.find('#'));
        const auto first = text.find_first_not_of(kFieldGaps);
        if (first == std::string::npos)
            continue;
        const auto end = text.find_first_of(kFieldGaps, first);
        if (text.substr(first, end == std::string::npos ? std::string::npos : end - first) != address)
            continue;
        // An address alone names no machine.
        const auto name = end == std::string::npos ? end : text.find_first_not_of(kFieldGaps, end);
        if (name == std::string::npos)
            continue;
        // When the name runs to the end of the text, find_first_of gives npos and substr takes the
        // rest.
        return text.substr(name, text.find_first_of(kFieldGaps, name) - name);
    }
    return {};
}

AddCheck CheckAdd(const Lines& lines, const std::string& address, const std::string& name) {
    AddCheck check;
    const std::string line = MakeLine(address, name);
    for (const std::string& listed : lines) {
        // The combination is matched against the line MakeLine would build, so only lines in the
        // program's own columns can match it.
        check.combinationTaken = check.combinationTaken || EqualNoCase(TextOfLine(listed), line);
        check.nameTaken = check.nameTaken || EqualNoCase(NameOfLine(listed), name);
        check.addressTaken = check.addressTaken || EqualNoCase(AddressOfLine(listed), address);
    }
    return check;
}

bool IsNameText(const std::string& text) {
    return !text.empty() && text.size() <= kMaxNameLength &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

std::string DigitFieldText(const std::string& text) {
    if (text.empty() || text == "0")
        return text;
    // One leading zero is set aside before the digit test: "007" tests "07" and gives "7", "000"
    // gives "0", "0a" gives "".
    const std::string tested = text.front() == '0' ? text.substr(1) : text;
    if (!AllDigits(tested))
        return {};
    const auto first = text.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : text.substr(first);
}

bool ParsePort(const std::string& text, int& port) {
    const std::string digits = DigitFieldText(text);
    // At most four digits reach std::stoi, so it never gets a number too large for int.
    if (digits.empty() || digits.size() > kMaxPortDigits)
        return false;
    const int value = std::stoi(digits);
    if (value < 7891 || value > 7900)
        return false;
    port = value;
    return true;
}

std::vector<PrintPage> LayOutPrint(const Lines& lines, int pitch, int pageWidth, int pageHeight,
                                   const PrintCaptions& captions) {
    constexpr int kRuleMargin = 200;
    std::vector<PrintPage> pages;
    // A pitch below 1 counts as 1, keeping the division defined.
    const int h = std::max(pitch, 1);
    // With a page 3300 high and h = 60, 55 - 10 + 1 = 46 rows fit; rows start at 8h, so the last
    // sits at 53 * 60 = 3180.
    const int rowsPerPage = std::max(pageHeight / h - 10, 0) + 1;
    std::size_t next = 0;
    // The loop runs once even for an empty table, so at least one page with its captions is laid
    // out.
    do {
        PrintPage page;
        const bool first = pages.empty();
        if (first)
            page.texts.push_back({300, 2 * h, captions.title});
        page.rules.push_back({kRuleMargin, pageWidth - kRuleMargin, 5 * h});
        // Only the first page has the title; later pages place the captions further right.
        page.texts.push_back({first ? 500 : 700, 6 * h, captions.address});
        page.texts.push_back({first ? 900 : 1000, 6 * h, captions.name});
        page.rules.push_back({kRuleMargin, pageWidth - kRuleMargin, 7 * h});
        for (int row = 0; row < rowsPerPage && next < lines.size(); ++row, ++next)
            page.texts.push_back({500, h * (row + 8), TextOfLine(lines[next])});
        pages.push_back(std::move(page));
    } while (next < lines.size());
    return pages;
}

} // namespace hoststable
