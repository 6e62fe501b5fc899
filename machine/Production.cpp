/*
 * Reads a production reply into per-head counts and rates, then lays them out as a text table,
 * table rows, CSV and a print page. ParseProductionReply fills a TProductionRecord whose heads
 * hold production, thread breaks and rates per 1, 8 and 16 hours. TProductionRules switches how
 * the reply's minutes are read and divided. Every output formats rates through FormatRate, so a
 * rate reads the same everywhere. FitProductionPrint computes scales from the same layout
 * constants that ProductionPrintPage places its texts with.
 */
#include "machine/Production.h"

#include "design/DataFile.h"
#include "machine/ReplyFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace production {
namespace {

// Rounds to four significant digits, as the fixed-point formatting of the
// original rates does before it writes the decimals.
double FourSignificantDigits(double value) {
    char text[32];
    // %.3e keeps four significant digits: 12.34567 prints as 1.235e+01 and reads back as 12.35.
    std::snprintf(text, sizeof text, "%.3e", value);
    return std::strtod(text, nullptr);
}

std::string Fixed(double value, int decimals) {
    char text[64];
    // So FormatRate(12.34567) gives "12.3500": every decimal past the fourth significant digit is
    // a zero.
    std::snprintf(text, sizeof text, "%.*f", decimals, FourSignificantDigits(value));
    return text;
}

float Rate(int production, int factor, const TProductionRecord& record, std::int64_t minutes,
           const TProductionRules& rules) {
    // No production, or negative production, gives a zero rate.
    if (production <= 0)
        return 0.0f;
    const double amount = static_cast<double>(production) * factor;
    // With no total time, no minutes or, under the rule, negative minutes, the amount goes out
    // undivided: 30 pieces per hour gives 1800.
    if (record.TotalMinutes <= 0 || minutes == 0 || (rules.DivideOnlyByPositiveRunning && minutes < 0))
        return static_cast<float>(amount);
    // For example, 30 pieces over 120 minutes with factor 60 gives 15 per hour.
    return static_cast<float>(amount / static_cast<double>(minutes));
}

} // namespace

bool IsProductionReply(const TReplyFrame& frame) {
    // Both the information class and all three command bytes must match.
    return frame.Class() == kReplyClassInformation && frame.CommandIs('%', 'C', 0xFF);
}

std::int64_t TProductionRecord::ShownRunningMinutes() const {
    // The flag reports 1 minute in place of RunningMinutes().
    return RunningShownAsOne ? 1 : RunningMinutes();
}

float TProductionRecord::OperatingRate() const {
    const std::int64_t running = ShownRunningMinutes();
    // For example, 90 running and 30 still minutes give 0.75; no running time gives 0.
    const std::int64_t whole = running + StillMinutes;
    if (running <= 0 || whole == 0)
        return 0.0f;
    return static_cast<float>(static_cast<double>(running) / static_cast<double>(whole));
}

TProductionRecord ParseProductionReply(const TReplyFrame& frame, const TProductionRules& rules) {
    TProductionRecord record;
    record.ReportedHeads = frame.Byte(kHeadCountOffset);
    auto minutes = [&](std::size_t offset) -> std::int64_t {
        const std::uint32_t value = frame.U32(offset);
        // The same four bytes 0xFFFFFFFF read as 4294967295 when unsigned and as -1 otherwise.
        return rules.UnsignedMinutes ? std::int64_t{value} : std::int64_t{static_cast<std::int32_t>(value)};
    };
    record.StillMinutes = minutes(kStillTimeOffset);
    record.TotalMinutes = minutes(kTotalTimeOffset);
    // ReportedHeads keeps the count the machine sent, but only the first kMaxHeads heads are read.
    const std::size_t heads = std::min<std::size_t>(record.ReportedHeads, kMaxHeads);
    for (std::size_t i = 0; i < heads; ++i) {
        THeadCounts head;
        head.Head = static_cast<int>(i + 1);
        // The counts are signed 16-bit values, two bytes per head, in head order.
        head.Production = frame.S16(kProductionOffset + 2 * i);
        head.ThreadBreaks = frame.S16(kThreadBreakOffset + 2 * i);
        std::int64_t minutes = 0;
        // Equal total and still times leave no running time. A head that still produced then
        // counts 1 minute, so its amount is divided by one.
        if (record.TotalMinutes != record.StillMinutes) {
            minutes = record.RunningMinutes();
        } else if (head.Production > 0) {
            minutes = 1;
            // Once any head takes this branch, the record carries the rule's value for the whole
            // reply.
            record.RunningShownAsOne = rules.ShowRunningAsOne;
        }
        head.PerHour = Rate(head.Production, 60, record, minutes, rules);
        head.Per8Hours = Rate(head.Production, 480, record, minutes, rules);
        head.Per16Hours = Rate(head.Production, 960, record, minutes, rules);
        record.Heads.push_back(head);
    }
    return record;
}

std::string FormatRate(float rate) {
    return Fixed(rate, 4);
}

std::string FormatOperatingRate(float rate) {
    return Fixed(static_cast<double>(rate) * 100.0, 2);
}

std::string ProductionTextLine(const THeadCounts& head) {
    char line[256];
    // Right-aligned fields of fixed widths keep each head's columns lined up under one another.
    std::snprintf(line, sizeof line, "%6d%16d%18d%20s%20s%20s", head.Head, head.Production, head.ThreadBreaks,
                  FormatRate(head.PerHour).c_str(), FormatRate(head.Per8Hours).c_str(),
                  FormatRate(head.Per16Hours).c_str());
    return line;
}

std::string ProductionTableText(const TProductionRecord& record) {
    std::string text;
    for (const THeadCounts& head : record.Heads)
        text += ProductionTextLine(head) + "\r\n";
    return text;
}

std::vector<std::array<std::string, 6>> ProductionRows(const TProductionRecord& record) {
    std::vector<std::array<std::string, 6>> rows;
    for (const THeadCounts& head : record.Heads)
        rows.push_back({std::to_string(head.Head), std::to_string(head.Production),
                        std::to_string(head.ThreadBreaks), FormatRate(head.PerHour), FormatRate(head.Per8Hours),
                        FormatRate(head.Per16Hours)});
    return rows;
}

std::string CsvField(const std::string& text) {
    // A text without a comma, quote, CR or LF goes out unchanged.
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        // Quotes are doubled inside the quoted field: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string ProductionCsv(const TProductionRecord& record, const TCsvTitles& titles, const TCsvExtras& extras) {
    const std::string end = "\r\n";
    std::string csv;
    // The heading-and-clock line and the blank line after it appear only with a non-empty heading.
    if (!extras.Heading.empty())
        csv += CsvField(extras.Heading) + "," + CsvField(extras.Clock) + end + end;
    csv += CsvField(titles.StillTime) + "," + std::to_string(record.StillMinutes) + end;
    csv += CsvField(titles.RunningTime) + "," + std::to_string(record.RunningMinutes()) + end;
    csv += CsvField(titles.OperatingRate) + "," +
           (extras.OperatingRate ? CsvField(*extras.OperatingRate) : FormatOperatingRate(record.OperatingRate())) +
           end;
    csv += end;
    // The column titles are one text whose commas separate them; a title
    // holding a quote or a line break is quoted on its own.
    std::string columns;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = titles.Columns.find(',', start);
        // When no comma is left, comma is npos and substr takes the rest, so "Head,Count" gives
        // two fields.
        columns += CsvField(titles.Columns.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        columns += ',';
        start = comma + 1;
    }
    csv += columns + end;
    for (const auto& row : ProductionRows(record)) {
        for (std::size_t c = 0; c < row.size(); ++c)
            csv += (c ? "," : "") + CsvField(row[c]);
        csv += end;
    }
    return csv;
}

namespace {
constexpr int kLeft = 300;
constexpr int kColumnPitch = 408;
constexpr int kRuleInset = 200;
constexpr int kClockInset = 850;
constexpr int kColumns = 6;
} // namespace

TPrintFit FitProductionPrint(double devicePerLayout, int pageWidth, double widestColumnText,
                             double widestLastColumnText, double gap) {
    TPrintFit fit;
    // The last column's left edge in layout units: 300 + 408 * 5 = 2340.
    const double lastColumn = kLeft + kColumnPitch * (kColumns - 1);
    const double right = pageWidth - kRuleInset * devicePerLayout;
    auto widest = [&](double fontScale) {
        // The scale puts the widest last-column text, at the given font scale, just inside the
        // right rule, and never exceeds devicePerLayout.
        return std::min(devicePerLayout, (right - widestLastColumnText * fontScale) / lastColumn);
    };
    fit.XScale = widest(1.0);
    // Columns too close for their texts: the font gives way, and the table
    // may then spread again up to the device's own scale.
    const double needed = widestColumnText + gap;
    // Example with devicePerLayout 1, page width 2600 and a last-column text of 100: XScale is
    // 2300 / 2340 = 0.983. A needed width of 450 exceeds 408 * 0.983 = 401, so FontScale becomes
    // 401 / 450 * 0.98 = 0.873. XScale is then recomputed as (2400 - 87.3) / 2340 = 0.988.
    if (needed > 0 && kColumnPitch * fit.XScale < needed) {
        // The factor 0.98 sets the font two percent below an exact fit.
        fit.FontScale = std::max(0.0, kColumnPitch * fit.XScale / needed * 0.98);
        fit.XScale = widest(fit.FontScale);
    }
    // A page too narrow for the last column would give a negative scale; it is held at zero.
    fit.XScale = std::max(0.0, fit.XScale);
    return fit;
}

TProductionPage ProductionPrintPage(const TProductionRecord& record, const TPrintTitles& titles,
                                    const std::string& clock, int a, int pageWidth, double xScale,
                                    const std::string* operatingRate) {
    // Layout x positions are scaled and rounded to device units; y positions are multiples of the
    // row height a.
    auto x = [xScale](int layout) { return static_cast<int>(std::lround(layout * xScale)); };
    TProductionPage page;
    page.Texts.push_back({x(kLeft), 2 * a, titles.ProductionData});
    // The clock stands kClockInset scaled units left of the page's right edge, one row below the
    // title.
    page.Texts.push_back({pageWidth - x(kClockInset), 3 * a, clock});
    // The rules run from kRuleInset to the same inset from the right edge, at rows 5 and 35.
    page.Lines.push_back({x(kRuleInset), 5 * a, pageWidth - x(kRuleInset), 5 * a});
    page.Texts.push_back({x(kLeft), 6 * a, titles.StillTime + "  " + std::to_string(record.StillMinutes)});
    page.Texts.push_back(
        {x(kLeft), 7 * a, titles.RunningTime + "  " + std::to_string(record.RunningMinutes())});
    page.Texts.push_back(
        {x(kLeft), 8 * a,
         titles.OperatingRate + "  " + (operatingRate ? *operatingRate : FormatOperatingRate(record.OperatingRate()))});
    for (int c = 0; c < kColumns; ++c)
        page.Texts.push_back(
            {x(kLeft + kColumnPitch * c), 10 * a, titles.Columns[static_cast<std::size_t>(c)]});
    const auto rows = ProductionRows(record);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < kColumns; ++c)
            page.Texts.push_back({x(kLeft + kColumnPitch * c), (11 + static_cast<int>(r)) * a,
                                  rows[r][static_cast<std::size_t>(c)]});
    page.Lines.push_back({x(kRuleInset), 35 * a, pageWidth - x(kRuleInset), 35 * a});
    return page;
}

bool WriteWholeFile(const std::filesystem::path& target, const std::string& bytes) {
    TDataWrite file;
    if (!file.Open(target))
        return false;
    // An empty text still opens and closes the target, leaving an empty file.
    if (!bytes.empty())
        file.Write(bytes.data(), bytes.size()); // a failed write makes Close keep the target
    return file.Close();
}

} // namespace production
