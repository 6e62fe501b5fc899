#pragma once
// The production counters of a machine: the class 'I' "%C" FF reply, the
// rates worked out from it, the fixed-width text table "$edc.qmr" and the CSV
// export. One TProductionRecord is made per reply and feeds every output, so
// the grid, the summary, the CSV file and the printout always show one reply.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/CommandFrame.h"

class TReplyFrame;

namespace production {

// Heads the reply layout holds (the counts of head 33 on would overlap).
inline constexpr std::size_t kMaxHeads = 32;
inline constexpr std::size_t kHeadCountOffset = 9;
inline constexpr std::size_t kThreadBreakOffset = 10;
inline constexpr std::size_t kProductionOffset = 74;
inline constexpr std::size_t kStillTimeOffset = 138;
inline constexpr std::size_t kTotalTimeOffset = 146;

inline constexpr const char* kTableFileName = "$edc.qmr";

// The request the window sends when it opens: class 'R', "RS" FF.
inline constexpr std::array<std::uint8_t, CommandFrame::kRequestSize> kProductionRequest{
    0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'R', 0x05, 0x00, 'R', 'S', 0xFF, 0x0D, 0x00};
// The reset of the machine's counters: class 'I', "%RS" 0F FF.
inline constexpr std::size_t kResetFrameSize = 19;
inline constexpr std::array<std::uint8_t, kResetFrameSize> kResetFrame{
    0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'I', 0x07, 0x00, '%', 'R', 'S', 0x0F, 0xFF, 0x0D, 0x00};

// True for the production reply: class 'I', "%C" FF.
bool IsProductionReply(const TReplyFrame& frame);

struct THeadCounts {
    int Head = 0;           // 1-based
    int Production = 0;     // signed 16 bits in the reply
    int ThreadBreaks = 0;   // signed 16 bits in the reply
    float PerHour = 0;      // production x 60 / running minutes
    float Per8Hours = 0;    // x 480
    float Per16Hours = 0;   // x 960
};

struct TProductionRecord {
    int ReportedHeads = 0;              // byte 9 as the machine sent it
    std::int64_t StillMinutes = 0;      // signed 32 bits in the reply
    std::int64_t TotalMinutes = 0;      // signed 32 bits in the reply
    bool RunningShownAsOne = false;     // equal times while a head produced
    std::vector<THeadCounts> Heads;     // at most kMaxHeads

    // Total less still: what the CSV file and the printout show.
    std::int64_t RunningMinutes() const { return TotalMinutes - StillMinutes; }
    // What the running-time field shows: 1 for equal times with production.
    std::int64_t ShownRunningMinutes() const;
    // Running / (running + still) while running > 0; otherwise 0 (single precision).
    float OperatingRate() const;
};

// How a program reads the reply. The defaults are the link program's: signed
// minutes, a running time of 1 shown for equal times with production, and
// rates divided by any running time but 0. The network program reads the
// minutes unsigned, shows total less still, and divides by a running time
// above 0 only.
struct TProductionRules {
    bool UnsignedMinutes = false;
    bool ShowRunningAsOne = true;
    bool DivideOnlyByPositiveRunning = false;
};

// The record of one reply.
TProductionRecord ParseProductionReply(const TReplyFrame& frame, const TProductionRules& rules = {});

// A rate in fixed-point form with four decimals from its value rounded to four
// significant digits (720 gives "720.0000", 60/7 gives "8.5710").
std::string FormatRate(float rate);
// The operating rate x 100 with two decimals from four significant digits
// (0.75 gives "75.00", 120/130 gives "92.31").
std::string FormatOperatingRate(float rate);

// One line of the text table, without its line end: head (6 characters),
// production (16), thread breaks (18) and the three rates (20 each), each
// right-aligned; a longer text is written whole.
std::string ProductionTextLine(const THeadCounts& head);
// The whole text table, each line ended by CR LF.
std::string ProductionTableText(const TProductionRecord& record);

// The six values of each row, as the grid, the CSV file and the printout show them.
std::vector<std::array<std::string, 6>> ProductionRows(const TProductionRecord& record);

// The titles the CSV file takes from the message table.
struct TCsvTitles {
    std::string StillTime;     // "Still-time"
    std::string RunningTime;   // "Running time"
    std::string OperatingRate; // "Operating rate"
    std::string Columns;       // "Head,Production,...": its commas separate the column titles
};

// What a program may add to the CSV text: a first line of a heading and the
// clock text (then an empty line), and the operating rate as its window shows
// it instead of the record's.
struct TCsvExtras {
    std::string Heading; // none when empty
    std::string Clock;
    const std::string* OperatingRate = nullptr;
};

// One CSV field: quoted when it holds a comma, a quote or a line break, with
// its quotes doubled.
std::string CsvField(const std::string& text);
// The CSV text: the three summary lines, an empty line, the column titles and
// one line per head, each ended by CR LF.
std::string ProductionCsv(const TProductionRecord& record, const TCsvTitles& titles, const TCsvExtras& extras = {});

// The printed page, in printer pixels for a line pitch a and a page width.
struct TPrintText {
    int X = 0;
    int Y = 0;
    std::string Text;
};
struct TPrintLine {
    int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};
struct TPrintTitles {
    std::string ProductionData; // "Production Data"
    std::string StillTime;
    std::string RunningTime;
    std::string OperatingRate;
    std::array<std::string, 6> Columns; // "Head", "Production", ... "Product/16hrs"
};
struct TProductionPage {
    std::vector<TPrintText> Texts;
    std::vector<TPrintLine> Lines;
};
// Title and clock, the three summary lines, the column titles and one row per
// head, between two rules. The page's positions are laid out for a printer of
// about 300 dots per inch; xScale turns them into the device's pixels. The
// operating rate is the record's unless a text is given.
inline constexpr int kPrintLayoutDpi = 300;
TProductionPage ProductionPrintPage(const TProductionRecord& record, const TPrintTitles& titles,
                                    const std::string& clock, int linePitch, int pageWidth,
                                    double xScale = 1.0, const std::string* operatingRate = nullptr);

// How the page is fitted to a device: xScale for the positions, fontScale for
// the 12-point font. Given the device's pixels per layout pixel, the page
// width, the widest text of any column, the widest text of the last column and
// the gap kept between columns (all in device pixels at the full font), the
// table ends inside the right rule and no column's text reaches the next.
struct TPrintFit {
    double XScale = 1.0;
    double FontScale = 1.0;
};
TPrintFit FitProductionPrint(double devicePerLayout, int pageWidth, double widestColumnText,
                             double widestLastColumnText, double gap);

// Writes bytes whole through a temporary file renamed over the target (a link
// planted at the target is replaced, never followed). False when it failed;
// nothing half written stays.
bool WriteWholeFile(const std::filesystem::path& target, const std::string& bytes);

} // namespace production
