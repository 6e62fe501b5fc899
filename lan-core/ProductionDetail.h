#pragma once
// The plain pieces of a machine's production detail: how this program reads
// the production reply, the text table's schema and its fixed-width rows, the
// target quantity file, the chart axes, the log reset and the log printout.
// Plain C++; the detail window (Detail2) shows them.
#include "machine/CommandFrame.h"
#include "machine/Production.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace productiondetail {

// The minutes are unsigned, the running time shown is total less still, and
// a running time of 0 or less divides nothing.
inline constexpr production::TProductionRules kRules{true, false, true};

// The per-head chart holds 30 heads; the reply has room for 32.
inline constexpr std::size_t kChartHeads = 30;

// The machine's files, in the start folder, named after the machine.
inline constexpr const char* kTableExtension = ".qmr";
inline constexpr const char* kSchemaExtension = ".sch";
inline constexpr const char* kLotSizeExtension = ".prd";
inline constexpr const char* kLogExtension = ".lgh";
inline constexpr const char* kLogBackupExtension = ".BAK";
inline constexpr const char* kWorkingTableName = "$temp$.db";

// The schema of the text table, shipped with the program: "[$edc]" and the
// column lines.
inline constexpr const char* kSchemaFileName = "$edc.sch";
inline constexpr std::size_t kSchemaHeaderSize = 6;
// The machine's schema: "[", the name, "]" and every byte of the shipped
// schema after its first six; none when the shipped one is shorter than that.
std::optional<std::string> MachineSchema(const std::string& machine, const std::string& shipped);

// One column of the text table as the schema gives it ("FieldN=Name,Type,Width").
struct TColumn {
    std::string Name;
    std::string Type;
    std::size_t Width = 0;
};
// The columns of a schema, in their order; none when it does not describe
// the six columns of the production table.
std::optional<std::vector<TColumn>> ReadSchema(const std::string& text);
// The rows of a text table: each line cut at the columns' widths, the blanks
// around each field taken off.
std::vector<std::vector<std::string>> ReadTextTable(const std::vector<TColumn>& columns,
                                                    const std::string& text);
// The text table of rows: each field right-aligned in its width (a longer one
// whole), each line ended by CR LF.
std::string WriteTextTable(const std::vector<TColumn>& columns,
                           const std::vector<std::vector<std::string>>& rows);

// The target quantity file: 77 bytes, the quantity first (signed 32 bits, little-endian).
inline constexpr std::size_t kLotSizeFileSize = 77;
std::string LotSizeFileBytes(std::int32_t quantity);
// The quantity of a file's first four bytes; none when the file has fewer.
std::optional<std::int32_t> ReadLotSize(const std::filesystem::path& file);
// Whether a text is decimal digits only (the empty text is).
bool AllDigits(const std::string& text);
// The quantity a text gives: one or more digits of a value within signed 32 bits.
std::optional<std::int32_t> ParseLotSize(const std::string& text);

// The charts' bottom axes: the machine total's reaches the target quantity
// when that is larger; the heads' the largest count and a margin.
std::int64_t TotalAxisMaximum(std::int64_t total, std::optional<std::int32_t> target);
std::int64_t HeadAxisMaximum(std::int64_t largest);

// The log reset: class 'I', 'G' FF FF FF, a blank and 31 zero bytes.
inline constexpr std::size_t kLogResetFrameSize = 50;
std::array<std::uint8_t, kLogResetFrameSize> LogResetFrame();

// The log printout: pages of a log file's rows (message and date of each
// line), in printer pixels for a line pitch and a page laid out for about 300
// dots per inch (xScale turns its positions into the device's).
struct TLogPrintTitles {
    std::string Title;    // "Log message"
    std::string Message;  // "Message"
    std::string DateTime; // "Date Time"
};
std::vector<production::TProductionPage> MachineLogPages(const std::string& log,
                                                         const TLogPrintTitles& titles,
                                                         const std::string& clock, int linePitch,
                                                         int pageWidth, int pageHeight, double xScale = 1.0);

} // namespace productiondetail
