/*
 * Checks the production readout. A "%C" reply is parsed into per-head production and thread-break
 * counts plus still and total times, from which the record derives running minutes, per-hour rates
 * and an operating rate. These feed a fixed-width table, a CSV with configurable titles, and a
 * whole-file write. Reply builds a 150-byte frame, placing values at the frame offsets given by
 * the module's constants, and each test compares parser and formatter output with hand-computed
 * numbers.
 */
#include "machine/Production.h"
#include "machine/ReplyFrame.h"
#include "tests/support/core/TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace production;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

struct HeadValues {
    int production;
    int breaks;
};

// A "%C" FF reply of n heads with the given counts and times.
TReplyFrame Reply(int n, const std::vector<HeadValues>& heads, std::int32_t still, std::int32_t total) {
    // 141 data bytes plus Make's nine give a 150-byte frame; data[0], frame offset 9, holds the
    // head count.
    std::vector<std::uint8_t> data(150 - 9, 0);
    data[0] = static_cast<std::uint8_t>(n);
    // Takes a frame offset, subtracts 9 to get the data index, and writes the value little-endian.
    auto put16 = [&](std::size_t at, int v) {
        data[at - 9] = static_cast<std::uint8_t>(v & 0xFF);
        data[at - 8] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    };
    for (std::size_t i = 0; i < heads.size(); ++i) {
        put16(kThreadBreakOffset + 2 * i, heads[i].breaks);
        put16(kProductionOffset + 2 * i, heads[i].production);
    }
    // The 32-bit times go in as two 16-bit halves, low half first.
    put16(kStillTimeOffset, still & 0xFFFF);
    put16(kStillTimeOffset + 2, (still >> 16) & 0xFFFF);
    put16(kTotalTimeOffset, total & 0xFFFF);
    put16(kTotalTimeOffset + 2, (total >> 16) & 0xFFFF);
    return TReplyFrame(TReplyFrame::Make('I', '%', 'C', 0xFF, data));
}

const TCsvTitles kEnglish{"Still-time", "Running time", "Operating rate",
                          "Head,Production,Thread-break,Production per hr,Production per 8hrs,Production per 16hrs"};

} // namespace

TEST(Production, FramesByteForByte) {
    const std::vector<std::uint8_t> reset{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x49, 0x07,
                                          0x00, 0x25, 0x52, 0x53, 0x0F, 0xFF, 0x0D, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(kResetFrame.begin(), kResetFrame.end()), reset);
    // A class 'R' request with the letters 'R', 'S', 0xFF.
    const auto request = CommandFrame::Request('R', 'R', 'S', 0xFF);
    EXPECT_EQ(request, kProductionRequest);
    // The two frames differ only in the class letter, and only the 'I' one counts as a production
    // reply.
    EXPECT_TRUE(IsProductionReply(Reply(0, {}, 0, 0)));
    EXPECT_FALSE(IsProductionReply(TReplyFrame(TReplyFrame::Make('M', '%', 'C', 0xFF))));
}

TEST(Production, ExampleReplyGivesLinesRatesAndCsv) {
    // Running minutes are 120 = total 130 - still 10, and 120/130 = 92.307 shows as "92.31". Head
    // 1 made 120 in 120 minutes: 60 an hour, 480 per 8 hours, 960 per 16.
    const TProductionRecord r = ParseProductionReply(Reply(2, {{120, 3}, {0, 1}}, 10, 130));
    ASSERT_EQ(r.Heads.size(), 2u);
    EXPECT_EQ(r.RunningMinutes(), 120);
    EXPECT_EQ(FormatOperatingRate(r.OperatingRate()), "92.31");
    char expected[256];
    std::snprintf(expected, sizeof expected, "%6d%16d%18d%20s%20s%20s", 1, 120, 3, "60.0000", "480.0000",
                  "960.0000");
    EXPECT_EQ(ProductionTextLine(r.Heads[0]), expected);
    // Each of the two rows is widths 6, 16 and 18, three 20-wide rates and two more characters.
    EXPECT_EQ(ProductionTableText(r).size(), 2 * (6 + 16 + 18 + 60 + 2u));
    EXPECT_EQ(ProductionCsv(r, kEnglish),
              "Still-time,10\r\nRunning time,120\r\nOperating rate,92.31\r\n\r\n"
              "Head,Production,Thread-break,Production per hr,Production per 8hrs,Production per 16hrs\r\n"
              "1,120,3,60.0000,480.0000,960.0000\r\n2,0,1,0.0000,0.0000,0.0000\r\n");
}

TEST(Production, TimesAndRateRules) {
    struct Case {
        const char* what;
        int n;
        std::vector<HeadValues> heads;
        std::int32_t still, total;
        std::int64_t shownRunning, csvRunning;
        const char* perHour;
        const char* operatingRate;
    } cases[] = {
        {"equal times with production", 1, {{5, 0}}, 30, 30, 1, 0, "300.0000", "3.23"},
        {"equal times, nothing produced", 1, {{0, 0}}, 30, 30, 0, 0, "0.0000", "0.00"},
        {"total time 0", 1, {{7, 0}}, 0, 0, 1, 0, "420.0000", "100.0"},
        {"rate rounded to four digits", 1, {{1, 0}}, 0, 7, 7, 7, "8.5710", "100.0"},
        {"counts are signed 16 bits", 1, {{384, 0}}, 0, 60, 60, 60, "384.0000", "100.0"},
        {"negative production has no rate", 1, {{-2, 0}}, 0, 60, 60, 60, "0.0000", "100.0"},
        {"running plus still 0", 1, {{3, 0}}, 5, 0, -5, -5, "180.0000", "0.00"},
        {"extreme times stay exact", 1, {{10, 0}}, INT32_MIN, INT32_MAX, 4294967295, 4294967295, "0.0000", "200.0"},
    };
    // Equal still and total give 0 running minutes in the CSV but 1 on screen, so 5 pieces rate
    // 300 an hour. One piece in 7 minutes expects "8.5710". Still INT32_MIN with total INT32_MAX
    // gives 4294967295 running minutes, which needs more than 32 bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TProductionRecord r = ParseProductionReply(Reply(c.n, c.heads, c.still, c.total));
        EXPECT_EQ(r.ShownRunningMinutes(), c.shownRunning);
        EXPECT_EQ(r.RunningMinutes(), c.csvRunning);
        EXPECT_EQ(FormatRate(r.Heads.at(0).PerHour), c.perHour);
        // Only as many characters as the expected string has are compared, so "100.0" matches
        // whatever digits follow.
        EXPECT_EQ(FormatOperatingRate(r.OperatingRate()).substr(0, std::string(c.operatingRate).size()),
                  c.operatingRate);
    }
}

TEST(Production, HeadCountsAreBoundedByTheLayoutAndTheFrame) {
    // n 0: no rows, an empty table.
    TProductionRecord none = ParseProductionReply(Reply(0, {}, 1, 2));
    EXPECT_TRUE(none.Heads.empty());
    EXPECT_EQ(ProductionTableText(none), "");
    // n 255: at most 32 rows.
    EXPECT_EQ(ParseProductionReply(Reply(255, {}, 0, 0)).Heads.size(), kMaxHeads);
    // A short frame reads zeros past its end.
    const TProductionRecord shortFrame =
        ParseProductionReply(TReplyFrame(TReplyFrame::Make('I', '%', 'C', 0xFF, {3})));
    // Only the head count byte is sent, so each head's counts and the times read as zero past the
    // frame's end.
    ASSERT_EQ(shortFrame.Heads.size(), 3u);
    EXPECT_EQ(shortFrame.Heads[2].Production, 0);
    EXPECT_EQ(shortFrame.TotalMinutes, 0);
}

// A field holding a comma or a quote is wrapped in quotes with inner quotes doubled. The column
// line is split at commas and each part is quoted on its own, so only the second column title
// changes.
TEST(Production, CsvQuotesFieldsThatNeedIt) {
    TCsvTitles titles = kEnglish;
    titles.StillTime = "Stillstand, Zeit";
    titles.RunningTime = "Lauf \"Zeit\"";
    titles.Columns = "Kopf,Pro\"duktion,A,B,C,D";
    // Still 1 and total 2 give 1 running minute and a 50.00 operating rate; with no heads, no rows
    // follow the column line.
    const std::string csv = ProductionCsv(ParseProductionReply(Reply(0, {}, 1, 2)), titles);
    EXPECT_EQ(csv, "\"Stillstand, Zeit\",1\r\n\"Lauf \"\"Zeit\"\"\",1\r\nOperating rate,50.00\r\n\r\n"
                   "Kopf,\"Pro\"\"duktion\",A,B,C,D\r\n");
}

TEST(Production, TableFileIsReplacedWholeAndALinkIsNotFollowed) {
    TempFolder folder;
    const auto victim = folder / "victim.txt";
    testsupport::WriteFileBytes(victim, {'k', 'e', 'e', 'p'});
    const auto table = folder / kTableFileName;
    // Before the write, the table's name is a link to another file.
    std::filesystem::create_symlink(victim, table);
    ASSERT_TRUE(WriteWholeFile(table, "line\r\n"));
    // The write leaves a plain file holding the new text in place of the link, and the link's
    // target keeps its bytes.
    EXPECT_FALSE(std::filesystem::is_symlink(table));
    EXPECT_EQ(ReadFileBytes(table), (std::vector<unsigned char>{'l', 'i', 'n', 'e', '\r', '\n'}));
    EXPECT_EQ(ReadFileBytes(victim), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
    // A folder that does not exist: reported, nothing left.
    EXPECT_FALSE(WriteWholeFile(folder / "missing" / kTableFileName, "x"));
}
