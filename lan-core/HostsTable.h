#pragma once
// The machine table: the names and addresses of the workshop's machines, kept
// in the program's own file in hosts-file format ("hosts" in its settings
// folder). The table is a list of text lines; every line is kept, comments and
// foreign entries included. Plain C++: no Qt.
#include <filesystem>
#include <string>
#include <vector>

namespace hoststable {

using Lines = std::vector<std::string>;

// Columns of a line the program adds: the address padded to 16 characters,
// one blank, the name from column 18.
inline constexpr std::size_t kAddressColumns = 15;
inline constexpr std::size_t kNameColumn = 18;
inline constexpr std::size_t kMaxNameLength = 15;
inline constexpr std::size_t kMaxFileBytes = 1 << 20;

enum class OpenResult { Loaded, Created, Failed };

// Reads the table's lines, split at LF. A line keeps every other byte it has,
// the CRs before its LF included, so that writing the table back gives each
// line as it was; the readers of a line below pass over such CRs. A missing
// file is created empty (its folder too); Failed when neither reading nor
// creating works, and for a file longer than any table (kMaxFileBytes), which
// is left as it is.
OpenResult Open(const std::filesystem::path& file, Lines& lines);

// Writes the whole table, each line followed by LF: to a temporary file in the same folder, renamed over
// the table, so a failure leaves the file as it was. 0, else the system's
// error number.
int Write(const std::filesystem::path& file, const Lines& lines);

// The lines of a table's bytes, as Open reads them, and the bytes Write writes.
Lines ParseLines(const std::string& bytes);
std::string EncodeLines(const Lines& lines);

// The line for an address in dotted form and a machine name.
std::string MakeLine(const std::string& address, const std::string& name);

// A line as the operator reads it: without the CRs that end it.
std::string TextOfLine(const std::string& line);

// The address and name a line holds by the table's columns (1 to 15, and 16
// to the end), trimmed.
std::string AddressOfLine(const std::string& line);
std::string NameOfLine(const std::string& line);

struct AddCheck {
    bool combinationTaken = false; // the very line is listed (any case)
    bool addressTaken = false;
    bool nameTaken = false;
    bool Free() const { return !combinationTaken && !addressTaken && !nameTaken; }
};
// The name of the first line whose address is the given one and that names
// it; empty when none. The fields of a line are separated by blanks or TABs,
// and a "#" begins a comment.
std::string NameOfAddress(const Lines& lines, const std::string& address);

// What stands in the way of adding the address and name (both compared without regard to case).
AddCheck CheckAdd(const Lines& lines, const std::string& address, const std::string& name);

// The name typed for a machine: 1 to 15 letters, digits and underscores.
bool IsNameText(const std::string& text);

// A field of digits as the options show it: "" and "0" stay; digits (one
// leading "0" aside) lose their leading zeros; anything else gives "".
std::string DigitFieldText(const std::string& text);

// A port text: true with the number when it is a whole number within the
// server's ports (7891 to 7900); a text too long for a number is no port.
bool ParsePort(const std::string& text, int& port);

// The printed table, laid out in units of 1/300 inch. h is the line pitch.
struct PrintText {
    int x;
    int y;
    std::string text;
};
struct PrintRule {
    int x1;
    int x2;
    int y;
};
struct PrintPage {
    std::vector<PrintText> texts;
    std::vector<PrintRule> rules;
};
struct PrintCaptions {
    std::string title;
    std::string address;
    std::string name;
};
std::vector<PrintPage> LayOutPrint(const Lines& lines, int pitch, int pageWidth, int pageHeight,
                                   const PrintCaptions& captions);

} // namespace hoststable
