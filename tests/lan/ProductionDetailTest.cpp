// The production detail of a machine window: its plain pieces, and the window
// opened by the machine window's Detail button against machines on loopback,
// driven through its buttons, fields and the boxes it asks.
#include "lan-core/ProductionDetail.h"
#include "lan/ClientConnect.h"
#include "lan/Detail2.h"
#include "lan/MDIChild.h"
#include "lan/MainForm.h"
#include "platform/Dialogs.h"
#include "platform/StartFolder.h"
#include "tests/lan/ConsoleFixture.h"
#include "tests/remote/ProductionReply.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/widgets/SaveThroughDialog.h"

#include <QAbstractItemModel>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QHorizontalBarSeries>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QValueAxis>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {
using namespace lantest;
using testsupport::Bytes;
using testsupport::PumpUntil;
namespace pd = productiondetail;

// Reads the whole file as raw bytes, so "\r\n" line ends stay as the machine files hold them; a
// file that cannot be opened reads as an empty string.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Writes in binary mode and truncates what was there, so the text lands byte for byte; the tests
// use it to spoil a table file and then see the window write it anew.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
// The schema file in the folder of the program under test; the fixture copies it beside the
// program before each window test.
fs::path ShippedSchema() {
    return fs::path(QIMRALAN_PROGRAM).parent_path() / pd::kSchemaFileName;
}
// Pads text on the left with spaces up to width, e.g. Right("120", 16) is 13 spaces then "120";
// callers keep text no wider than width.
std::string Right(const std::string& text, std::size_t width) {
    return std::string(width - text.size(), ' ') + text;
}
// The table line of a head as the machine's ".qmr" file holds it.
std::string TableLine(int head, int production, int breaks, const char* hour, const char* hours8,
                      const char* hours16) {
    // The widths 6, 16, 18 and three of 20 add up to 100 characters before the "\r\n", the same
    // fixed widths the shipped schema gives its six fields (the test below sees 20 for the last
    // one).
    return Right(std::to_string(head), 6) + Right(std::to_string(production), 16) +
           Right(std::to_string(breaks), 18) + Right(hour, 20) + Right(hours8, 20) + Right(hours16, 20) +
           "\r\n";
}
// Lays the value out least significant byte first whatever the host order, e.g. 77 gives 4D 00 00
// 00 and 65536 gives 00 00 01 00; going through uint32 keeps a negative value's bits without sign
// extension.
std::string Bytes4(std::int32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] =
            static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    return bytes;
}

// ---- The plain pieces ----

TEST(ProductionDetailPieces, TheShippedSchemaDescribesTheTableAndTheTableComesBackWhole) {
    // The shipped file must begin with the header that MachineSchema swaps for the machine's name
    // in brackets, keeping everything after the header as it is.
    const std::string shipped = FileText(ShippedSchema());
    ASSERT_EQ(shipped.substr(0, pd::kSchemaHeaderSize), "[$edc]");
    const auto schema = pd::MachineSchema("EMB 1", shipped);
    ASSERT_TRUE(schema);
    EXPECT_EQ(*schema, "[EMB 1]" + shipped.substr(pd::kSchemaHeaderSize));
    const auto columns = pd::ReadSchema(*schema);
    ASSERT_TRUE(columns);
    ASSERT_EQ(columns->size(), 6u);
    EXPECT_EQ((*columns)[0].Name, "Head");
    EXPECT_EQ((*columns)[5].Width, 20u);
    // A text shorter than the header gives no schema at all, rather than a schema with a cut name.
    EXPECT_FALSE(pd::MachineSchema("M", "[$edc"));

    // What is not the production table's schema is refused.
    const std::string fields = "Field1=Head,integer,6\nField2=P,integer,16\nField3=T,integer,18\n"
                               "Field4=A,decimal,20\nField5=B,decimal,20\n";
    // Each text differs from a valid six-field schema in one point only, so each refusal pins one
    // rule of ReadSchema; the streamed name tells which case slipped through.
    const std::pair<const char*, std::string> refused[] = {
        {"five columns", fields},
        {"a width that is not the table's", fields + "Field6=C,decimal,21\n"},
        {"a field out of order", fields + "Field7=C,decimal,20\n"},
        {"a width that is no number", fields + "Field6=C,decimal,2x\n"},
        {"a field without its width", fields + "Field6=C,decimal\n"},
    };
    for (const auto& [what, text] : refused)
        EXPECT_FALSE(pd::ReadSchema("[M]\n" + text)) << what;
    // The same six fields with CRLF line ends are accepted, so a schema saved that way still
    // reads.
    EXPECT_TRUE(pd::ReadSchema("[M]\r\n" + fields + "Field6=C,decimal,20\r\n"));

    // The table of a reply read into rows and written again is the same bytes.
    const auto record = production::ParseProductionReply(
        TReplyFrame(ProductionReplyBytes(3, {{120, 3}, {-7, 0}, {32767, 255}}, 10, 130)), pd::kRules);
    const std::string table = production::ProductionTableText(record);
    // Splits the text by the schema's fixed widths into rows of strings without their padding: row
    // 1, column 1 reads "-7", not the spaces before it.
    const auto rows = pd::ReadTextTable(*columns, table);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][1], "-7");
    EXPECT_EQ(rows[2][5], std::string(production::FormatRate(record.Heads[2].Per16Hours)));
    // Writing the rows back with the same widths gives the reply's table byte for byte, which is
    // what lets the window rewrite the ".qmr" file from its working table.
    EXPECT_EQ(pd::WriteTextTable(*columns, rows), table);
}

TEST(ProductionDetailPieces, ReplyRulesOfThisProgram) {
    struct Case {
        const char* what;
        std::int64_t still, total;
        int production;
        const char* perHour;
        std::int64_t running;
        const char* rate;
    } cases[] = {
        {"running 60 of 60", 0, 60, 120, "120.0000", 60, "100.00"},
        {"total 0 divides nothing", 0, 0, 120, "7200.0000", 0, "0.00"},
        {"equal times: running 1 for the rates, 0 shown", 30, 30, 5, "300.0000", 0, "0.00"},
        {"running below 0 divides nothing", 100, 50, 2, "120.0000", -50, "0.00"},
        {"minutes are unsigned", 0, 0xFFFFFFFFll, 1, "0.0000", 4294967295ll, "100.00"},
    };
    // Worked cases: 120 pieces in 60 running minutes give 120 * 60 / 60 = 120.0000 an hour and 60
    // / 60 = 100.00 percent; with total 0 the same 120 pieces are divided by 1 minute, 120 * 60 =
    // 7200.0000, while 0 is shown.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The minutes go into the frame as int32 bits, so 0xFFFFFFFF travels as -1 and the reply
        // rules must read it back as 4294967295 minutes, giving 60 / 4294967295 = 0.0000 an hour.
        const auto record = production::ParseProductionReply(
            TReplyFrame(ProductionReplyBytes(1, {{c.production, 0}}, static_cast<std::int32_t>(c.still),
                                             static_cast<std::int32_t>(c.total))),
            pd::kRules);
        EXPECT_EQ(record.StillMinutes, c.still);
        EXPECT_EQ(record.ShownRunningMinutes(), c.running);
        EXPECT_EQ(production::FormatRate(record.Heads.at(0).PerHour), c.perHour);
        EXPECT_EQ(production::FormatOperatingRate(record.OperatingRate()), c.rate);
    }
    // 255 heads: the 32 the reply has room for.
    EXPECT_EQ(production::ParseProductionReply(TReplyFrame(ProductionReplyBytes(255, {}, 0, 0)), pd::kRules)
                  .Heads.size(),
              32u);
}

TEST(ProductionDetailPieces, TargetQuantityFileTextAndChartAxes) {
    // 77 bytes: a 4-byte count, four fields of 9, 22, 17 and 17 bytes each opened by 'A' and
    // closed by 'I', and two 4-byte values of 65536; 4 + 9 + 22 + 17 + 17 + 8 = 77.
    const std::string file = pd::LotSizeFileBytes(77);
    ASSERT_EQ(file.size(), 77u);
    EXPECT_EQ(file.substr(0, 4), Bytes4(77));
    EXPECT_EQ(file.substr(4, 9), "A       I");
    EXPECT_EQ(file.substr(13, 22), "A" + std::string(20, ' ') + "I");
    EXPECT_EQ(file.substr(35, 17), "A" + std::string(15, ' ') + "I");
    EXPECT_EQ(file.substr(52, 17), "A" + std::string(15, ' ') + "I");
    EXPECT_EQ(file.substr(69, 8), Bytes4(65536) + Bytes4(65536));

    // Only plain decimal digits within int32 make a target: empty text, a sign, a leading space, a
    // letter or a value past 2147483647 give nothing, and 20 digits are refused rather than
    // wrapped.
    const std::pair<const char*, std::optional<std::int32_t>> texts[] = {
        {"", std::nullopt},
        {"0", 0},
        {"77", 77},
        {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"12a", std::nullopt},
        {"-1", std::nullopt},
        {" 5", std::nullopt},
    };
    for (const auto& [text, value] : texts)
        EXPECT_EQ(pd::ParseLotSize(text), value) << text;

    // Pairs of the largest head count and the head chart's axis end, taken on both sides of 20 and
    // of 500; a largest count of 0 still gets an axis of 5.
    const std::pair<std::int64_t, std::int64_t> heads[] = {
        {21, 31}, {501, 601}, {20, 25}, {0, 5}, {500, 510}};
    for (const auto& [largest, maximum] : heads)
        EXPECT_EQ(pd::HeadAxisMaximum(largest), maximum) << largest;
    // The total chart's axis ends at the larger of the first value and the target, and at the
    // first value alone when no target is set.
    EXPECT_EQ(pd::TotalAxisMaximum(60, 77), 77);
    EXPECT_EQ(pd::TotalAxisMaximum(60, 50), 60);
    EXPECT_EQ(pd::TotalAxisMaximum(60, std::nullopt), 60);
}

TEST(ProductionDetailPieces, LogResetFrameAndLogPages) {
    // Compared whole: the 17 leading bytes, zero padding up to 48 and two closing bytes make a
    // 50-byte frame.
    Bytes expected{0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'I', 38, 0, 'G', 0xFF, 0xFF, 0xFF, ' '};
    expected.resize(48, 0);
    expected.push_back(0x0D);
    expected.push_back(0);
    const auto frame = pd::LogResetFrame();
    EXPECT_EQ(Bytes(frame.begin(), frame.end()), expected);

    // Line pitch 10 on a page of 150: 5 rows and one more a page.
    std::string log;
    // Thirteen lines with a tab between message and time, then one line without a tab, then a 0xFF
    // byte; the text after that byte must not show, which leaves 14 rows.
    for (int i = 1; i <= 13; ++i)
        log += "line " + std::to_string(i) + "\t12/13 1:0" + std::to_string(i % 10) + "\r\n";
    log += "E-12 no tab here\r\n\xFF"
           "after the end\r\n";
    // With 6 rows a page, as the comment above works out, 14 rows give pages of 6, 6 and 2.
    const auto pages =
        pd::MachineLogPages(log, {"Log message", "Message", "Date Time"}, "clock", 10, 2400, 150);
    ASSERT_EQ(pages.size(), 3u);
    // Takes each text at x 400 from y 80 down as a row's message and the text right after it as
    // that row's time.
    auto rows = [](const production::TProductionPage& page) {
        std::vector<std::pair<std::string, std::string>> out;
        for (std::size_t i = 0; i + 1 < page.Texts.size(); ++i)
            if (page.Texts[i].Y >= 80 && page.Texts[i].X == 400)
                out.emplace_back(page.Texts[i].Text, page.Texts[i + 1].Text);
        return out;
    };
    EXPECT_EQ(rows(pages[0]).size(), 6u);
    EXPECT_EQ(rows(pages[1]).size(), 6u);
    ASSERT_EQ(rows(pages[2]).size(), 2u);
    EXPECT_EQ(rows(pages[0])[0], std::make_pair(std::string("line 1"), std::string("12/13 1:01")));
    // A line without a tab keeps its whole text as the message and gets an empty time.
    EXPECT_EQ(rows(pages[2])[1], std::make_pair(std::string("E-12 no tab here"), std::string()));
    EXPECT_EQ(pages[0].Texts[0].Text, "Log message");
    for (const auto& page : {pages[1], pages[2]}) {
        EXPECT_EQ(page.Texts[0].Text, "Message"); // no title after the first page
        EXPECT_EQ(page.Lines.size(), 2u);
    }
}

// ---- The window ----

class ProductionDetailTest : public ::testing::Test, public ConsoleFixture {
public:
    // The reply check is 200 ms of the program's clock: at a tenth of the real
    // speed the machines get 2 s, which they keep on a loaded machine.
    testsupport::TimeScaleScope slowClock{10.0};

    // Each test starts from the shipped schema beside the program; a test that needs it missing
    // removes it again.
    void SetUp() override {
        StartConsoleFixture();
        // The schema beside the program, as it is shipped.
        fs::copy_file(ShippedSchema(), program / pd::kSchemaFileName);
    }

    // A machine named in the machine table (or not) whose production reply is `reply` (none while empty).
    Machine& ConnectMachine(int n, const char* name, const Bytes& reply) {
        // machineTable grows with each named machine and the whole hosts file is rewritten each
        // time, so machines named earlier stay named; a null name leaves the machine out of the
        // table.
        if (name)
            machineTable += "127.0.0." + std::to_string(n) + "       " + name + "\n";
        fs::create_directories(platform::SettingsFolder());
        std::ofstream(platform::SettingsFolder() / "hosts") << machineTable;
        Machine& m = Connect(n, InfoData(1));
        // Without a registered production reply the machine never answers the request, which is
        // how the no-reply test is made.
        if (!reply.empty())
            m.replies[kProductionCommand] = reply;
        return m;
    }
    // Presses the window's Detail button; `script` runs while the detail is shown.
    void PressDetail(Machine& m, std::function<void(lan::Tdetail2&)> script) {
        // ran is cleared first so a detail that never opens fails the check below instead of
        // passing on an earlier run; the script runs inside the click while the dialog is shown,
        // and the cast relies on the dialog registered as "detail2" being a Tdetail2.
        ran = false;
        scripts["detail2"] = [this, script](QDialog& d) {
            ran = true;
            script(static_cast<lan::Tdetail2&>(d));
        };
        QTest::mouseClick(m.window->sbDetail, Qt::LeftButton);
        EXPECT_TRUE(ran);
    }
    static bool WaitShown(lan::Tdetail2& d) {
        // The Close button is enabled once the reply has been shown, and the CSV button must be
        // enabled by then as well; 2000 ms matches the two seconds the slowed clock gives the
        // reply.
        return PumpUntil([&] { return d.btnProductClose->isEnabled(); }, 2000) && d.spbCsvSave->isEnabled();
    }
    static QString Cell(lan::Tdetail2& d, int row, int column) {
        // Reads the display text of the grid's model, so the checks compare what the operator
        // sees, e.g. "1920.0000" with its four decimals.
        QAbstractItemModel* model = d.DBGrid1->model();
        return model->data(model->index(row, column)).toString();
    }
    // Answers the boxes whose text is `text` with `result`, the others with Ok.
    void AnswerBox(const std::string& text, int result) {
        // Every box is still recorded; only boxes with exactly this text get result, and a box
        // with any other text goes on as if Ok were pressed.
        platform::SetMessageBoxHook([text, result](const platform::MessageBoxRequest& box) {
            return box.text == text ? result : int(platform::IdOk);
        });
    }
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : platform::RecordedMessageBoxes())
            texts.push_back(box.text);
        return texts;
    }

    // Command bytes used as keys for the simulated machines' replies and for picking out the
    // frames each machine received.
    inline static const std::string kProductionCommand{'R', 'S', '\xFF'};
    inline static const std::string kResetCommand{'%', 'R', 'S'};
    std::string machineTable;
    bool ran = false;
};

// The whole production request the window must send, compared byte for byte; the line below is the
// whole reset frame, compared the same way.
const Bytes kRequest{0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'R', 5, 0, 'R', 'S', 0xFF, 0x0D, 0};
const Bytes kReset{0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'I', 7, 0, '%', 'R', 'S', 0x0F, 0xFF, 0x0D, 0};

TEST_F(ProductionDetailTest, ShowsTheCountersAndCopiesTheTableBackWhole) {
    Machine& m = ConnectMachine(2, "EMB1", ProductionReplyBytes(1, {{120, 3}}, 0, 60));
    const fs::path table = start / "EMB1.qmr";
    // One head at 120 pieces in 60 running minutes: 120 an hour, 960 in 8 hours and 1920 in 16,
    // laid out as the machine's table line.
    const std::string line = TableLine(1, 120, 3, "120.0000", "960.0000", "1920.0000");
    const fs::path csv = start / "out.csv";
    PressDetail(m, [&](lan::Tdetail2& d) {
        // Until the reply arrives the CSV button stays disabled.
        EXPECT_FALSE(d.spbCsvSave->isEnabled());
        ASSERT_TRUE(WaitShown(d));
        // Exactly one request goes out for one press.
        EXPECT_EQ(Frames(m, kProductionCommand), std::vector<Bytes>{kRequest});
        EXPECT_EQ(d.windowTitle(), "EMB1 detail");
        EXPECT_EQ(FileText(table), line);
        // The machine's own schema copy names the machine in place of the shipped header.
        EXPECT_EQ(FileText(start / "EMB1.sch").substr(0, 7), "[EMB1]\n");
        EXPECT_TRUE(fs::exists(start / "$temp$.db"));
        EXPECT_EQ(d.DBGrid1->model()->rowCount(), 1);
        EXPECT_EQ(Cell(d, 0, 1), "120");
        EXPECT_EQ(Cell(d, 0, 5), "1920.0000");
        EXPECT_EQ(d.DBGrid1->model()->headerData(2, Qt::Horizontal).toString(), "Thread-break");
        Keep(d, "detail-production");
        EXPECT_EQ(d.edStillTime->text(), "0");
        EXPECT_EQ(d.edRunningTime->text(), "60");
        EXPECT_EQ(d.edOperatingRate->text(), "100.00");
        // The clock shows two two-digit fields and a four-digit year split by slashes, two spaces,
        // AM or PM and a six-digit time.
        EXPECT_TRUE(d.edProductClock->text().contains(
            QRegularExpression("^\\d\\d/\\d\\d/\\d{4}  [AP]M\\d\\d:\\d\\d:\\d\\d$")))
            << d.edProductClock->text().toStdString();

        // The table file is written anew from the working table before a CSV file.
        WriteText(table, "something else\r\n");
        // The save dialog's script types the path and saves; the CSV must start with the clock
        // line and a blank line, then hold the counters and the table with its header.
        scripts["CsvSave"] = [&](QDialog& dialog) {
            auto& save = static_cast<TSaveDialog&>(dialog);
            EXPECT_EQ(save.windowTitle(), "Save (csv)");
            testsupport::ShowSaveDialog(save);
            testsupport::TypeAndSave(save, csv.string());
        };
        QTest::mouseClick(d.spbCsvSave, Qt::LeftButton);
        // The spoiled table file holds the reply's line again after the save, so the save writes
        // it from the working table first, and the grid is filled again.
        EXPECT_EQ(FileText(table), line);
        EXPECT_EQ(d.DBGrid1->model()->rowCount(), 1); // shown again
        const std::string text = FileText(csv);
        EXPECT_EQ(text.rfind("Production Data," + d.edProductClock->text().toStdString() + "\r\n\r\n", 0), 0u)
            << text;
        EXPECT_NE(text.find("\r\nStill-time,0\r\nRunning time,60\r\nOperating rate,100.00\r\n\r\n"
                            "Head,Production,Thread-break,Production per hr,Production per 8hrs,"
                            "Production per 16hrs\r\n1,120,3,120.0000,960.0000,1920.0000\r\n"),
                  std::string::npos)
            << text;

        // And when the window closes.
        WriteText(table, "something else\r\n");
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
    // Closing rewrote the spoiled file as well; afterwards the machine window is enabled again and
    // no production detail is marked open for it.
    EXPECT_EQ(FileText(table), line);
    EXPECT_TRUE(m.window->isEnabled());
    EXPECT_FALSE(m.window->Hooks().ProductionOpen());
}

TEST_F(ProductionDetailTest, WithoutAReplyTheWindowSaysSoAndCloses) {
    Machine& m = ConnectMachine(2, "EMB1", {});
    PressDetail(m, [&](lan::Tdetail2& d) {
        // With no reply the window hides itself once the reply check runs out, two seconds on the
        // slowed clock, after one box.
        ASSERT_TRUE(PumpUntil([&] { return !d.isVisible(); }, 2000));
        EXPECT_TRUE(d.btnProductClose->isEnabled());
        EXPECT_FALSE(d.spbCsvSave->isEnabled());
    });
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text, "It could not get data.Please try again.");
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
    // Nothing was received, so no table file is written, and the request is sent once, not
    // repeated.
    EXPECT_FALSE(fs::exists(start / "EMB1.qmr"));
    EXPECT_EQ(Frames(m, kProductionCommand).size(), 1u);
}

TEST_F(ProductionDetailTest, AMissingSchemaOrAnUnwritableTableGivesNoTable) {
    // Without the schema beside the program the window still shows, but with no table, its plain
    // title and one box.
    fs::remove(program / pd::kSchemaFileName);
    Machine& m = ConnectMachine(2, "EMB1", ProductionReplyBytes(1, {{5, 0}}, 0, 10));
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 1000));
        EXPECT_EQ(boxes.back().text, "It could not get data.");
        EXPECT_EQ(boxes.back().caption, "ERROR");
        EXPECT_EQ(d.DBGrid1->model()->rowCount(), 0);
        EXPECT_EQ(d.windowTitle(), "Detail");
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
    // The table file cannot be written: said so, naming it, and no earlier table is shown as this reply.
    fs::copy_file(ShippedSchema(),
                  start / pd::kSchemaFileName); // the copy in the start folder serves as well
    // A folder in place of EMB1.qmr makes the table file unwritable for the next press.
    fs::remove(start / "EMB1.qmr");
    fs::create_directory(start / "EMB1.qmr");
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        ASSERT_TRUE(PumpUntil([&] { return !platform::RecordedMessageBoxes().empty(); }, 1000));
        // The box names the path, and the grid stays empty instead of showing the earlier reply as
        // this one.
        EXPECT_EQ(platform::RecordedMessageBoxes().back().text,
                  (start / "EMB1.qmr").string() + "\nRead only or Cannot create file");
        EXPECT_EQ(platform::RecordedMessageBoxes().back().caption, "ERROR");
        EXPECT_EQ(d.DBGrid1->model()->rowCount(), 0);
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
    // With the folder gone the same reply fills one row again.
    fs::remove(start / "EMB1.qmr");
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        EXPECT_EQ(d.DBGrid1->model()->rowCount(), 1);
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
}

TEST_F(ProductionDetailTest, ResetsGoOutOnlyAfterOk) {
    Machine& m = ConnectMachine(2, "EMB1", ProductionReplyBytes(1, {{120, 3}}, 0, 60));
    m.replies[kResetCommand] = ProductionReplyBytes(1, {{0, 0}}, 0, 0);
    // The machine window's Log-in writes EMB1.lgh; its text is kept to compare with the saved copy
    // and with the backup.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(start / "EMB1.lgh"); }, 2000)); // the window's Log-in
    const std::string formerLog = FileText(start / "EMB1.lgh");
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        // Production: Cancel sends nothing, OK the reset frame; the table is read again after each.
        AnswerBox("Sure? Delete", platform::IdCancel);
        QTest::mouseClick(d.spbProductReset, Qt::LeftButton);
        // Even after Cancel the re-read timer runs, and it stops on its own within a second having
        // sent no reset.
        EXPECT_TRUE(d.tmDetail->isActive());
        ASSERT_TRUE(PumpUntil([&] { return !d.tmDetail->isActive(); }, 1000));
        EXPECT_TRUE(Frames(m, kResetCommand).empty());
        EXPECT_EQ(d.DBGrid1->model()->rowCount(), 1);
        // With the charts shown: they follow the new counts.
        QTest::mouseClick(d.spdGraph, Qt::LeftButton);
        // The first bar of the total chart, or -1 while the chart has no bar series.
        auto totalBar = [&] {
            auto* bars = qobject_cast<QHorizontalBarSeries*>(d.Chart2->chart()->series().value(0));
            return bars ? bars->barSets().value(0)->at(0) : -1.0;
        };
        EXPECT_EQ(totalBar(), 120);
        AnswerBox("Sure? Delete", platform::IdOk);
        QTest::mouseClick(d.spbProductReset, Qt::LeftButton);
        // OK sends the reset frame once; the machine's zeroed reply then shows as 0 both in the
        // grid and in the total bar.
        ASSERT_TRUE(PumpUntil([&] { return !Frames(m, kResetCommand).empty(); }, 2000));
        EXPECT_EQ(Frames(m, kResetCommand), std::vector<Bytes>{kReset});
        ASSERT_TRUE(PumpUntil([&] { return Cell(d, 0, 1) == "0"; }, 2000));
        EXPECT_EQ(totalBar(), 0);
        // The chart button pressed again brings the table back.
        QTest::mouseClick(d.spdGraph, Qt::LeftButton);

        // The log page shows the machine's log; its reset after OK only.
        d.PageControl1->setCurrentIndex(1);
        Keep(d, "detail-log");
        EXPECT_TRUE(d.spbLogReset->isEnabled());
        EXPECT_TRUE(d.memoLog->toPlainText().contains("Log-in"));
        EXPECT_EQ(d.memoLog->textCursor().selectedText().size(), 36);
        // Saved as it is.
        const fs::path copy = start / "log copy.txt";
        scripts["CsvSave"] = [&](QDialog& dialog) {
            auto& save = static_cast<TSaveDialog&>(dialog);
            testsupport::ShowSaveDialog(save);
            testsupport::TypeAndSave(save, copy.string());
        };
        // The log is saved as the file holds it, byte for byte the text read before the detail
        // opened.
        QTest::mouseClick(d.spbLogSave, Qt::LeftButton);
        EXPECT_EQ(FileText(copy), formerLog);
        AnswerBox("Sure? Delete", platform::IdCancel);
        QTest::mouseClick(d.spbLogReset, Qt::LeftButton);
        // Log reset frames are picked out by this command text.
        const std::string logReset{'G', '\xFF', '\xFF'};
        EXPECT_TRUE(Frames(m, logReset).empty());
        EXPECT_FALSE(d.memoLog->toPlainText().isEmpty());
        AnswerBox("Sure? Delete", platform::IdOk);
        // Two resets after OK: each sends the frame and empties the memo, the .lgh file, the
        // window's log and its memo, and the backup still holds the log from before the first
        // reset.
        for (int reset = 0; reset < 2; ++reset) {
            QTest::mouseClick(d.spbLogReset, Qt::LeftButton);
            ASSERT_TRUE(
                PumpUntil([&] { return Frames(m, logReset).size() == std::size_t(reset + 1); }, 2000));
            const auto frame = pd::LogResetFrame();
            EXPECT_EQ(Frames(m, logReset).back(), Bytes(frame.begin(), frame.end()));
            EXPECT_TRUE(d.memoLog->toPlainText().isEmpty());
            EXPECT_EQ(FileText(start / "EMB1.BAK"), formerLog); // a second reset keeps the first backup
            EXPECT_TRUE(fs::exists(start / "EMB1.lgh"));
            EXPECT_EQ(FileText(start / "EMB1.lgh"), "");
            EXPECT_TRUE(m.window->Log().Lines().empty());
            EXPECT_TRUE(m.window->memoLog->toPlainText().isEmpty());
        }
        // Lines logged since then are the next reset's backup.
        Bytes event(32, 0);
        event[1] = ' ';
        const std::string text = "THREAD BREAK";
        std::copy(text.begin(), text.end(), event.begin() + 2);
        m.sim->Send(TReplyFrame::Make('I', 'G', 0, 0, event));
        ASSERT_TRUE(PumpUntil([&] { return !FileText(start / "EMB1.lgh").empty(); }, 2000));
        const std::string newer = FileText(start / "EMB1.lgh");
        EXPECT_NE(newer.find(text), std::string::npos);
        QTest::mouseClick(d.spbLogReset, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return Frames(m, logReset).size() == 3u; }, 2000));
        EXPECT_EQ(FileText(start / "EMB1.BAK"), newer);
        EXPECT_EQ(FileText(start / "EMB1.lgh"), "");
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
}

TEST_F(ProductionDetailTest, TheViewFollowsEveryReplySoClosingNeverWritesBackAnOlderTable) {
    Machine& m = ConnectMachine(2, "EMB1", ProductionReplyBytes(1, {{120, 3}}, 0, 60));
    const fs::path table = start / "EMB1.qmr";
    std::string newest;
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        EXPECT_EQ(Cell(d, 0, 1), "120");
        // A reset whose zeroed counts come after the table was read again.
        AnswerBox("Sure? Delete", platform::IdOk);
        QTest::mouseClick(d.spbProductReset, Qt::LeftButton);
        // Waits for the reset frame and for the re-read timer to stop, so the reply sent next
        // comes after the table was read again.
        ASSERT_TRUE(PumpUntil([&] { return !Frames(m, kResetCommand).empty() && !d.tmDetail->isActive(); },
                              2000));
        const std::string before = FileText(table);
        // A reply the window did not ask for must still be written to the table file and shown.
        m.sim->Send(ProductionReplyBytes(1, {{0, 0}}, 0, 0));
        ASSERT_TRUE(PumpUntil([&] { return FileText(table) != before; }, 2000));
        EXPECT_EQ(Cell(d, 0, 1), "0");
        EXPECT_EQ(d.edRunningTime->text(), "0");
        // Any reply while the detail is open, the charts shown with it.
        QTest::mouseClick(d.spdGraph, Qt::LeftButton);
        const std::string zeroed = FileText(table);
        // Two heads of 7 and 5 with 10 still minutes of 70: the grid gets two rows, still time 10,
        // and the total bar 7 + 5 = 12.
        m.sim->Send(ProductionReplyBytes(2, {{7, 1}, {5, 0}}, 10, 70));
        ASSERT_TRUE(PumpUntil([&] { return FileText(table) != zeroed; }, 2000));
        newest = FileText(table);
        EXPECT_EQ(d.DBGrid1->model()->rowCount(), 2);
        EXPECT_EQ(Cell(d, 1, 1), "5");
        EXPECT_EQ(d.edStillTime->text(), "10");
        auto* bars = qobject_cast<QHorizontalBarSeries*>(d.Chart2->chart()->series().value(0));
        ASSERT_NE(bars, nullptr);
        EXPECT_EQ(bars->barSets().value(0)->at(0), 12);
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
    // Closing writes the newest reply, not the table read when the detail opened.
    EXPECT_EQ(FileText(table), newest);
}

TEST_F(ProductionDetailTest, TargetQuantityIsDigitsWithinItsRangeAndKeptInItsFile) {
    Machine& m = ConnectMachine(2, "EMB1", ProductionReplyBytes(1, {{120, 3}}, 0, 60));
    const fs::path file = start / "EMB1.prd";
    // Clears the field, types text and presses OK, leaving the field's enabled state to the
    // window.
    auto type = [](lan::Tdetail2& d, const char* text) {
        d.edLotSize->clear();
        QTest::keyClicks(d.edLotSize, text);
        QTest::mouseClick(d.btnLotSizeOk, Qt::LeftButton);
    };
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        EXPECT_TRUE(d.edLotSize->text().isEmpty());
        // The field can be edited only after the Lot Size button.
        EXPECT_FALSE(d.edLotSize->isEnabled());
        QTest::mouseClick(d.spdLotSize, Qt::LeftButton);
        ASSERT_TRUE(d.edLotSize->isEnabled() && d.btnLotSizeOk->isEnabled());
        QTest::keyClicks(d.edLotSize, "7x");
        // Typing a character that is not a digit empties the whole field.
        EXPECT_TRUE(d.edLotSize->text().isEmpty()); // not all digits: emptied
        QTest::mouseClick(d.btnLotSizeOk, Qt::LeftButton);
        // OK on an empty field shows a box and keeps the field open.
        EXPECT_EQ(BoxTexts().back(), "Data do not exist.");
        EXPECT_TRUE(d.edLotSize->isEnabled());
        type(d, "2147483648");
        // One past INT32_MAX is refused with a box, and no file is written.
        EXPECT_EQ(BoxTexts().back(), "The target quantity must be a whole number from 0 to 2147483647.");
        EXPECT_TRUE(d.edLotSize->isEnabled());
        EXPECT_FALSE(fs::exists(file));
        const std::size_t asked = BoxTexts().size();
        type(d, "77");
        // The first target of a machine goes in without a confirmation box.
        EXPECT_EQ(BoxTexts().size(), asked); // no question the first time
        EXPECT_FALSE(d.edLotSize->isEnabled());
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
    // Both the file and the connection's TargetQuantity carry the new target.
    EXPECT_EQ(FileText(file), pd::LotSizeFileBytes(77));
    EXPECT_EQ(m.window->Connection()->TargetQuantity, 77);

    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        EXPECT_EQ(d.edLotSize->text(), "77");
        AnswerBox("Sure? Data Change", platform::IdCancel);
        QTest::mouseClick(d.spdLotSize, Qt::LeftButton);
        type(d, "80");
        // Changing an existing target asks first; Cancel leaves 77 in the field.
        EXPECT_EQ(BoxTexts().back(), "Sure? Data Change");
        EXPECT_EQ(d.edLotSize->text(), "77");
        AnswerBox("Sure? Data Change", platform::IdOk);
        QTest::mouseClick(d.spdLotSize, Qt::LeftButton);
        type(d, "2147483647");
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
    // The file's count follows, least significant byte first as Bytes4 lays it out.
    EXPECT_EQ(FileText(file).substr(0, 4), Bytes4(INT32_MAX));
    EXPECT_EQ(m.window->Connection()->TargetQuantity, INT32_MAX);
}

TEST_F(ProductionDetailTest, APipeInPlaceOfTheTargetQuantityFileIsNoTargetAndNotWaitedOn) {
    Machine& m = ConnectMachine(2, "EMB1", ProductionReplyBytes(1, {{120, 3}}, 0, 60));
    // A FIFO with no writer blocks an open for reading, so the detail must show with an empty
    // target instead of waiting on it.
    ASSERT_EQ(::mkfifo((start / "EMB1.prd").c_str(), 0644), 0);
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        EXPECT_TRUE(d.edLotSize->text().isEmpty());
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
}

TEST_F(ProductionDetailTest, ADamagedWorkingTableIsMadeAnewAndTheCountersShown) {
    Machine& m = ConnectMachine(2, "EMB1", ProductionReplyBytes(1, {{120, 3}}, 0, 60));
    // 8192 bytes of one value leave the working table unreadable; the window must build it anew
    // without a box.
    std::ofstream(start / "$temp$.db", std::ios::binary) << std::string(8192, '\x5A');
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        ASSERT_EQ(d.DBGrid1->model()->rowCount(), 1);
        EXPECT_EQ(Cell(d, 0, 1), "120");
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ProductionDetailTest, ThirtyTwoHeadsInTheTableThirtyInTheChart) {
    // 40 heads reported: the 32 the reply holds; the largest of the first 30 is 21.
    std::vector<std::pair<int, int>> heads;
    // Heads 1 to 32: head 5 is 21, heads 31 and 32 are 900, the rest i % 7 at most 6, so the
    // largest of the first 30 is 21 and the head axis ends at 31.
    for (int i = 0; i < 32; ++i)
        heads.emplace_back(i == 4 ? 21 : (i >= 30 ? 900 : i % 7), 0);
    // 40 heads are claimed, the 32 the reply carries are read.
    Machine& m = ConnectMachine(2, "EMB1", ProductionReplyBytes(40, heads, 0, 60));
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        EXPECT_EQ(d.DBGrid1->model()->rowCount(), 32);
        EXPECT_EQ(Cell(d, 31, 0), "32");
        // The chart counts hold the first 30 heads only.
        EXPECT_EQ(d.ChartCounts().size(), 30u);
        // A target of 5000: the heads add to 102 for the first 30 plus 1800 for the last two, 1902
        // in all, so the total axis ends at the target.
        QTest::mouseClick(d.spdLotSize, Qt::LeftButton);
        QTest::keyClicks(d.edLotSize, "5000");
        QTest::mouseClick(d.btnLotSizeOk, Qt::LeftButton);

        QTest::mouseClick(d.spdGraph, Qt::LeftButton);
        EXPECT_TRUE(d.Chart1->isVisible());
        EXPECT_FALSE(d.DBGrid1->isVisible());
        auto axis = [](QChartView* view, Qt::Orientation orientation) {
            return view->chart()->axes(orientation).value(0);
        };
        auto* heads1 = qobject_cast<QValueAxis*>(axis(d.Chart1, Qt::Horizontal));
        ASSERT_NE(heads1, nullptr);
        EXPECT_EQ(heads1->max(), 31);
        // 30 bars, head 1 on top.
        auto* names = qobject_cast<QCategoryAxis*>(axis(d.Chart1, Qt::Vertical));
        ASSERT_NE(names, nullptr);
        // Labels run from 30 down to 1, with head 1 on top ending at 29.
        EXPECT_EQ(names->categoriesLabels(), QStringList({"30", "25", "20", "15", "10", "5", "1"}));
        EXPECT_EQ(names->endValue("1"), 29);
        auto* bars = qobject_cast<QHorizontalBarSeries*>(d.Chart1->chart()->series().value(0));
        ASSERT_NE(bars, nullptr);
        ASSERT_EQ(bars->barSets().value(0)->count(), 30);
        // Head h sits at bar index 30 - h, so head 1 is at 29 and head 5 at 25.
        EXPECT_EQ(bars->barSets()[0]->at(29), heads[0].first);
        EXPECT_EQ(bars->barSets()[0]->at(25), 21); // head 5
        std::int64_t total = 0;
        for (const auto& head : heads)
            total += head.first;
        // The total counts all 32 heads, the two 900s beyond the chart included.
        EXPECT_EQ(d.TotalProduction(), total);
        EXPECT_EQ(qobject_cast<QValueAxis*>(axis(d.Chart2, Qt::Horizontal))->max(),
                  5000); // the target is larger
        Keep(d, "detail-charts");

        QTest::mouseClick(d.spdGraph, Qt::LeftButton); // back to the table
        EXPECT_TRUE(d.DBGrid1->isVisible());
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
    const std::string table = FileText(start / "EMB1.qmr");
    // The table file holds all 32 head lines.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 32);
}

TEST_F(ProductionDetailTest, BoundToItsOwnMachine) {
    Machine& one = ConnectMachine(2, "EMB1", ProductionReplyBytes(1, {{11, 0}}, 0, 60));
    Machine& two = ConnectMachine(3, "EMB2", ProductionReplyBytes(1, {{22, 0}}, 0, 60));
    two.replies[kResetCommand] = ProductionReplyBytes(1, {{0, 0}}, 0, 0);
    PressDetail(two, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        // Another machine's window becomes active, another machine reports: none of it reaches here.
        form->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(one.window->parentWidget()));
        one.sim->Send(ProductionReplyBytes(1, {{999, 0}}, 0, 60));
        // Pressed with no answer hook set; the checks after the dialog expect one reset frame to
        // EMB2 only.
        QTest::mouseClick(d.spbProductReset, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return Cell(d, 0, 1) == "0"; }, 2000));
        QTest::mouseClick(d.spdLotSize, Qt::LeftButton);
        QTest::keyClicks(d.edLotSize, "12");
        QTest::mouseClick(d.btnLotSizeOk, Qt::LeftButton);
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
    // Only EMB2 got the reset and the target; EMB1 got neither request nor reset, and its reply of
    // 999 wrote no table file.
    EXPECT_EQ(Frames(two, kResetCommand).size(), 1u);
    EXPECT_TRUE(Frames(one, kResetCommand).empty());
    EXPECT_TRUE(Frames(one, kProductionCommand).empty());
    EXPECT_EQ(two.window->Connection()->TargetQuantity, 12);
    EXPECT_EQ(one.window->Connection()->TargetQuantity, 0);
    EXPECT_TRUE(fs::exists(start / "EMB2.prd"));
    EXPECT_FALSE(fs::exists(start / "EMB1.qmr"));
}

TEST_F(ProductionDetailTest, AMachineWithoutAFileNameKeepsItsFilesInAFolderOfTheWindow) {
    Machine& m = ConnectMachine(2, nullptr, ProductionReplyBytes(1, {{120, 3}}, 0, 60));
    fs::path table;
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        // MachineFile gives the path of the machine's file with that extension; with no file name
        // it lies outside the start folder.
        table = d.MachineFile(".qmr");
        EXPECT_NE(table.parent_path(), start.Path());
        EXPECT_EQ(FileText(table), TableLine(1, 120, 3, "120.0000", "960.0000", "1920.0000"));
        EXPECT_EQ(d.DBGrid1->model()->rowCount(), 1);
        // The title falls back to the machine's address.
        EXPECT_EQ(d.windowTitle(), "127.0.0.2 detail");
        EXPECT_FALSE(d.spbLogSave->isEnabled()); // its log is in the window only
        QTest::mouseClick(d.spdLotSize, Qt::LeftButton);
        QTest::keyClicks(d.edLotSize, "9");
        QTest::mouseClick(d.btnLotSizeOk, Qt::LeftButton);
        EXPECT_TRUE(fs::exists(d.MachineFile(".prd")));
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
    // Closing removes that folder, and none of the machine files land in the start folder.
    EXPECT_FALSE(fs::exists(table.parent_path()));
    for (const auto& entry : fs::directory_iterator(start.Path())) {
        const std::string extension = entry.path().extension().string();
        EXPECT_TRUE(extension != ".qmr" && extension != ".sch" && extension != ".prd") << entry.path();
    }

    // The machine goes while its detail is shown: the detail ends with its window, and so does its folder.
    QPointer<QDialog> shown;
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        shown = &d;
        table = d.MachineFile(".qmr");
        // Resetting the transport drops the connection; the detail is destroyed, which nulls the
        // QPointer, and the folder goes once the connection list is empty.
        static_cast<testsupport::TcpTransport&>(m.sim->Transport()).Reset();
        EXPECT_TRUE(PumpUntil([&] { return !shown; }, 3000));
    });
    EXPECT_TRUE(
        PumpUntil([&] { return form->Connections().empty() && !fs::exists(table.parent_path()); }, 3000));
}

TEST_F(ProductionDetailTest, PrintsTheTableAndTheLogToThePrinter) {
    Machine& m = ConnectMachine(2, "EMB1", ProductionReplyBytes(2, {{120, 3}, {7, 1}}, 10, 130));
    // A log of 90 lines: more than one page.
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(start / "EMB1.lgh"); }, 2000));
    std::string log;
    // 90 tab-separated lines, more than one printed page holds.
    for (int i = 0; i < 90; ++i)
        log += "event " + std::to_string(i) + std::string(20, ' ') + "\t12/13 1:00\r\n";
    const fs::path production = start / "production.pdf";
    const fs::path machineLog = start / "log.pdf";
    int setups = 0;
    // Both print dialogs are accepted as shown; each setup dialog is counted.
    scripts["dlgProductPrint"] =
        scripts["dlgLogPrint"] = [](QDialog& dialog) { dialog.done(QDialog::Accepted); };
    scripts["dlgProductPrinterSetup"] = [&](QDialog& dialog) {
        ++setups;
        dialog.done(QDialog::Accepted);
    };
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        // Printing goes to PDF files instead of a device.
        d.Printer().setOutputFormat(QPrinter::PdfFormat);
        d.Printer().setOutputFileName(QString::fromStdString(production.string()));
        QTest::mouseClick(d.spbProductPrint, Qt::LeftButton);
        QTest::mouseClick(d.spbProductPrinterSetup, Qt::LeftButton);
        d.PageControl1->setCurrentIndex(1);
        // Written after the log page is shown and before Print; only these 90 lines can give more
        // than one page, so the print reads the file when pressed.
        WriteText(start / "EMB1.lgh", log);
        d.Printer().setOutputFileName(QString::fromStdString(machineLog.string()));
        QTest::mouseClick(d.spbLogPrint, Qt::LeftButton);
        QTest::mouseClick(d.spbLogPrinterSetup, Qt::LeftButton);
        QTest::mouseClick(d.btnProductClose, Qt::LeftButton);
    });
    // One setup from each page.
    EXPECT_EQ(setups, 2);
    // Counts page objects: each "/Type /Page" not followed by 's', so the page tree's "/Type
    // /Pages" nodes are left out.
    auto pages = [](const std::string& pdf) {
        int count = 0;
        for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos;
             at = pdf.find("/Type /Page", at + 1))
            count += pdf.compare(at, 12, "/Type /Pages") != 0;
        return count;
    };
    const std::string productionPdf = FileText(production);
    EXPECT_EQ(productionPdf.rfind("%PDF", 0), 0u);
    // The two-row table fits one page.
    EXPECT_EQ(pages(productionPdf), 1);
    const std::string logPdf = FileText(machineLog);
    EXPECT_EQ(logPdf.rfind("%PDF", 0), 0u);
    EXPECT_GT(pages(logPdf), 1);
}

} // namespace

TEST_F(ProductionDetailTest, AMachineThatGoesWhileADialogOfItsDetailIsOpenLeavesThatDialogCancelled) {
    Machine& m = ConnectMachine(2, "EMB1", ProductionReplyBytes(1, {{120, 3}}, 0, 60));
    const fs::path pdf = start / "production.pdf";
    // The operator has the print dialog open when the machine goes; nobody presses Print.
    scripts["dlgProductPrint"] = [&](QDialog& dialog) {
        // The dialog is held by QPointer so the wait sees it destroyed as well as hidden; the
        // transport reset drops the machine while the dialog is open.
        QPointer<QDialog> open(&dialog);
        static_cast<testsupport::TcpTransport&>(m.sim->Transport()).Reset();
        EXPECT_TRUE(PumpUntil([&] { return !open || !open->isVisible(); }, 3000));
    };
    QPointer<QDialog> shown;
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        shown = &d;
        d.Printer().setOutputFormat(QPrinter::PdfFormat);
        d.Printer().setOutputFileName(QString::fromStdString(pdf.string()));
        QTest::mouseClick(d.spbProductPrint, Qt::LeftButton);
    });
    // The detail goes with its connection, and the cancelled print writes no file.
    EXPECT_TRUE(PumpUntil([&] { return !shown && form->Connections().empty(); }, 3000));
    EXPECT_FALSE(fs::exists(pdf));
}

// The machine goes while the operator waits for its CSV file to be written
// on a share that stopped answering: the detail goes with it, and nothing
// more is told.
TEST_F(ProductionDetailTest, AMachineThatGoesWhileItsCsvFileWaitsForAShareTakesTheDetailAlong) {
    // Skipped, with the reason, where a stuck folder cannot be made.
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    // The guard releases the share at the deadline so a wait on it cannot hang the test; Fired
    // tells whether it had to.
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    Machine& m = ConnectMachine(2, "EMB1", ProductionReplyBytes(1, {{120, 3}}, 0, 60));
    // Creating a file in the share blocks until Release.
    share.HoldAtCall("create");
    scripts["CsvSave"] = [&](QDialog& dialog) {
        auto& save = static_cast<TSaveDialog&>(dialog);
        testsupport::ShowSaveDialog(save);
        testsupport::TypeAndSave(save, (share.Path() / "out.csv").string());
    };
    QPointer<QDialog> shown;
    bool left = false;
    PressDetail(m, [&](lan::Tdetail2& d) {
        ASSERT_TRUE(WaitShown(d));
        shown = &d;
        // The operator reads the wait's box; the machine goes meanwhile.
        QTimer leave;
        // Polls every 10 ms until the file wait's box shows, then drops the connection; left keeps
        // it to one reset.
        QObject::connect(&leave, &QTimer::timeout, [&] {
            if (left || !testsupport::FileWaitBox())
                return;
            left = true;
            static_cast<testsupport::TcpTransport&>(m.sim->Transport()).Reset();
        });
        leave.start(10);
        QTest::mouseClick(d.spbCsvSave, Qt::LeftButton);
    });
    EXPECT_TRUE(left);
    // This must happen while the share is still held, within the same deadline the guard keeps.
    EXPECT_TRUE(PumpUntil([&] { return !shown && form->Connections().empty(); }, testsupport::kMustHappenMs));
    share.Release();
    guard.End();
    EXPECT_FALSE(guard.Fired()) << "the program waited for the share";
    // No box was recorded at all: neither the wait nor the lost machine told the operator anything
    // more.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
}
