// The production window driven as the operator does: the reply arrives as the
// dispatcher hands it over, buttons are clicked, the save and print dialogs
// are answered through the platform's modal hook.
#include "remote/ProductForm.h"

#include "machine/ReplyFrame.h"
#include "platform/Dialogs.h"
#include "platform/StartFolder.h"
#include "tests/remote/ProductionReply.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/widgets/SaveThroughDialog.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <climits>
#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;

namespace {

// Stands in for the form's host. It records each command sent, answers the probe and state queries
// from fields the tests set, counts receive-state resets and printer setups, and lends the form
// its printer and reply state.
struct FakeHost : TProductionHost {
    std::vector<std::vector<std::uint8_t>> sent;
    ProbeOutcome probeResult = ProbeOutcome::Asked;
    // MachineState's answer: 0 in most tests, while 68 makes Reset report a busy machine.
    int state = 0;
    int resets = 0;
    int setups = 0;
    // A high-resolution printer; the print test points it at a PDF file.
    QPrinter printer{QPrinter::HighResolution};
    // Copies the count bytes into sent and always reports 0.
    int SendCommand(unsigned count, const std::uint8_t* bytes) override {
        sent.emplace_back(bytes, bytes + count);
        return 0;
    }
    ProbeOutcome ProbeMachine() override { return probeResult; }
    int MachineState() const override { return state; }
    void ResetReceiveState() override { ++resets; }
    TMachineReplyState& ReplyState() override { return replyState; }
    TMachineReplyState replyState;
    QPrinter& Printer() override { return printer; }
    void RunPrinterSetup(QWidget*) override { ++setups; }
};

// Builds a production reply for n heads. Each pair gives one head's production and thread breaks,
// followed by the still and total times; the grid's columns 1 and 2 show each pair.
TReplyFrame Reply(std::uint8_t n, std::vector<std::pair<int, int>> heads, std::int32_t still, std::int32_t total) {
    return TReplyFrame(ProductionReplyBytes(n, heads, still, total));
}

// For each test, the start folder is a fresh temporary folder, recorded boxes are cleared and
// every box answers OK. The form is then created, which sends the first request, given a head
// count cell, and shown.
struct Fixture {
    TempFolder folder;
    FakeHost host;
    std::unique_ptr<TfrmProduct> form;
    // The head count cell from NewHeadCount; ReceiveReply writes the number of heads into it.
    std::int32_t* cell = nullptr;
    Fixture() {
        platform::SetStartFolder(folder.Path());
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        form = std::make_unique<TfrmProduct>(host, nullptr);
        cell = form->NewHeadCount();
        form->SetHeadCount(cell);
        form->show();
    }
    // The form is destroyed while the hooks are still installed, and clearing them afterwards
    // leaves the next test without hooks.
    ~Fixture() {
        form.reset();
        platform::SetModalHook(nullptr);
        platform::SetMessageBoxHook(nullptr);
    }
    template <class T> T* Child(const char* name) { return form->findChild<T*>(name); }
    QString Edit(const char* name) { return Child<QLineEdit>(name)->text(); }
    void Click(const char* name) { QTest::mouseClick(Child<QPushButton>(name), Qt::LeftButton); }
    // Waits for the reply timer to decide (900 ms on the test clock).
    void WaitForTick() {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Child<QPushButton>("btnProductClose")->isEnabled() || !form->isVisible(); },
            testsupport::Generous(900)));
    }
    // Returns the display text of one cell of the DBGrid1 model.
    QString Cell(int row, int column) {
        auto* model = Child<QTableView>("DBGrid1")->model();
        return model->data(model->index(row, column)).toString();
    }
};

// The request the form sends when it opens.
const std::vector<std::uint8_t> kRequest{0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'R', 5, 0, 'R', 'S', 0xFF, 0x0D, 0};
// The frame that Reset sends.
const std::vector<std::uint8_t> kReset{0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'I', 7, 0, '%', 'R', 'S', 0x0F, 0xFF, 0x0D, 0};

} // namespace

TEST(ProductionWindow, ReplyFillsGridFieldsAndTableFile) {
    Fixture f;
    // Opening sent exactly one command, the request, before any reply arrived.
    ASSERT_EQ(f.host.sent.size(), 1u);
    EXPECT_EQ(f.host.sent[0], kRequest);
    // CSV save stays disabled until a reply is shown.
    EXPECT_FALSE(f.Child<QPushButton>("spbCsvSave")->isEnabled());
    EXPECT_TRUE(f.Edit("edProductClock").contains("M")); // "dd/MM/yyyy  AMhh:mm:ss"

    f.form->ReceiveReply(Reply(2, {{120, 3}, {0, 1}}, 10, 130));
    // ReceiveReply writes the head count at once, before the tick shows anything.
    EXPECT_EQ(*f.cell, 2);
    f.WaitForTick();
    for (const char* name : {"spbCsvSave", "spbProductPrint", "spbProductPrinterSetup", "spbProductReset"})
        EXPECT_TRUE(f.Child<QPushButton>(name)->isEnabled()) << name;
    // Still time 10 and total 130 give running time 120 = 130 − 10, and the rate is 120 / 130 =
    // 92.31 %.
    EXPECT_EQ(f.Edit("edStillTime"), "10");
    EXPECT_EQ(f.Edit("edRunningTime"), "120");
    EXPECT_EQ(f.Edit("edOperatingRate"), "92.31");
    ASSERT_EQ(f.Child<QTableView>("DBGrid1")->model()->rowCount(), 2);
    EXPECT_EQ(f.Cell(0, 1), "120");
    // Head 1 made 120 pieces in running time 120, giving 120 × 60 / 120 = 60 per hour and 60 × 8 =
    // 480 per 8 hours.
    EXPECT_EQ(f.Cell(0, 4), "480.0000");
    EXPECT_EQ(f.Cell(1, 5), "0.0000");
    const auto table = ReadFileBytes(f.folder / "$edc.qmr");
    // The table file holds 102 bytes per head, and there are two heads here.
    EXPECT_EQ(table.size(), 2 * 102u);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST(ProductionWindow, CsvComesFromTheShownReplyNotFromTheEditableField) {
    Fixture f;
    f.form->ReceiveReply(Reply(1, {{5, 0}}, 30, 30)); // equal times: 1 on screen, 0 in the file
    f.WaitForTick();
    EXPECT_EQ(f.Edit("edRunningTime"), "1");
    // A typed rate must not reach the CSV. The file shows 3.23 instead: running time 1 on screen
    // with still time 30 gives 1 / 31 = 3.23 %.
    f.Child<QLineEdit>("edOperatingRate")->setText("12,5");
    // A later reply is written to the table file but not shown until the next load.
    f.form->ReceiveReply(Reply(1, {{9, 0}}, 0, 60));

    const fs::path csv = f.folder / "out.csv";
    int dialogs = 0;
    // The hook answers the save dialog with the CSV path, counts how often it opens and checks its
    // title.
    platform::SetModalHook(testsupport::AnswerSaveDialog(csv.string(), [&](TSaveDialog& save) {
        ++dialogs;
        EXPECT_EQ(save.windowTitle(), "Save (csv)");
        testsupport::Keep(save, "csv-save-dialog");
    }));
    f.Click("spbCsvSave");
    EXPECT_EQ(dialogs, 1);
    const auto bytes = ReadFileBytes(csv);
    // In the head row, 5 pieces in running time 1 give 5 × 60 = 300 per hour, 2400 per 8 hours and
    // 4800 per 16 hours. All values come from the first reply, not from the later one.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "Still-time,30\r\nRunning time,0\r\nOperating rate,3.23\r\n\r\n"
              "Head,Production,Thread-break,Production per hr,Production per 8hrs,Production per 16hrs\r\n"
              "1,5,0,300.0000,2400.0000,4800.0000\r\n");

    // Cancel writes nothing; a folder that cannot be written is reported under ERROR.
    platform::SetModalHook(testsupport::AnswerSaveDialog({}));
    f.Click("spbCsvSave");
    // The "no" folder does not exist; the form reports this and does not create the folder.
    platform::SetModalHook(testsupport::AnswerSaveDialog((f.folder / "no" / "x.csv").string()));
    f.Click("spbCsvSave");
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
    EXPECT_FALSE(fs::exists(f.folder / "no"));
}

// The operator saves the CSV file into a share that stops answering as the
// file is made there: the window is never held (the dialog's list and look,
// then the write, wait off the main thread), and he is told that the folder
// does not answer.
TEST(ProductionWindow, ACsvSavedIntoAShareThatStopsAnsweringNeverHoldsTheWindow) {
    // When TStuckFolder cannot run here, it explains why in a non-empty string and the test is
    // skipped.
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    Fixture f;
    f.form->ReceiveReply(Reply(1, {{5, 0}}, 30, 30));
    f.WaitForTick();
    // The share's create call blocks until it is released, so a save made on the main thread would
    // hang right there.
    share.HoldAtCall("create");
    // If the share is still held at the deadline, the guard releases it and records that it fired,
    // so a held window cannot stall the test for good.
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    platform::SetModalHook(testsupport::AnswerSaveDialog((share.Path() / "out.csv").string()));
    // Records the main thread's waits from here on, so the longest can be compared with the
    // allowed maximum.
    testsupport::MainThreadWaits waits;
    f.Click("spbCsvSave");
    const double longest = waits.LongestMs();
    // The share is released and the guard ended before the checks, so Fired shows whether the
    // deadline came first.
    share.Release();
    guard.End();
    EXPECT_FALSE(guard.Fired()) << "the window waited for the share";
    EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text,
              share.Path().string() + " is not accessible.\nThe device is not ready.");
    EXPECT_TRUE(f.form->isVisible());
}

TEST(ProductionWindow, NoReplyShowsTheErrorAndCloses) {
    Fixture f;
    // With no reply, the tick shows the error and closes the form.
    f.WaitForTick();
    EXPECT_FALSE(f.form->isVisible());
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text, "It could not get data.Please try again.");
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
    // The failed wait resets the host's receive state once.
    EXPECT_EQ(f.host.resets, 1);
}

TEST(ProductionWindow, ResetSendsTheResetFrameOrClosesOnABusyMachine) {
    Fixture f;
    f.form->ReceiveReply(Reply(1, {{4, 0}}, 0, 10));
    f.WaitForTick();
    f.Click("spbProductReset");
    // Reset sends one more command, which is the reset frame.
    ASSERT_EQ(f.host.sent.size(), 2u);
    EXPECT_EQ(f.host.sent[1], kReset);
    // The next tick reloads what the machine sent meanwhile.
    f.form->ReceiveReply(Reply(1, {{0, 0}}, 0, 0));
    // The reply sent after the reset only shows at the next tick, which is why the test waits.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Edit("edRunningTime") == "0"; }, testsupport::Generous(900)));
    EXPECT_EQ(f.Cell(0, 1), "0");

    // State 68 makes Reset meet a busy machine: nothing is sent, the box comes under INFORMATION
    // and the form closes.
    f.host.state = 68;
    f.Click("spbProductReset");
    EXPECT_EQ(f.host.sent.size(), 2u);
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text, "Machine is busy");
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "INFORMATION");
    EXPECT_FALSE(f.form->isVisible());
}

TEST(ProductionWindow, PrintsToThePrinterAndOpensTheSetup) {
    Fixture f;
    f.form->ReceiveReply(Reply(2, {{120, 3}, {0, 1}}, 10, 130));
    f.WaitForTick();
    const fs::path pdf = f.folder / "production.pdf";
    // The printer writes a PDF file instead of printing on paper.
    f.host.printer.setOutputFormat(QPrinter::PdfFormat);
    f.host.printer.setOutputFileName(QString::fromStdString(pdf.string()));
    // Accepts only the print dialog and rejects any other dialog.
    platform::SetModalHook([](QDialog& dialog) {
        return qobject_cast<QPrintDialog*>(&dialog) ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    f.Click("spbProductPrint");
    const auto bytes = ReadFileBytes(pdf);
    // min guards against a file shorter than five bytes, since only its "%PDF-" start is read.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::min<std::size_t>(5, bytes.size())), "%PDF-");
    f.Click("spbProductPrinterSetup");
    // Printer setup goes to the host, which counts it.
    EXPECT_EQ(f.host.setups, 1);
}

namespace {
// A printable page of A4 less the margins at a resolution, recording the box
// of every text drawn on it.
class RecordingEngine : public QPaintEngine {
public:
    // Claims every feature so that QPainter draws through this engine without emulating any of it.
    explicit RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    std::vector<std::pair<QString, QRectF>> texts;
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawLines(const QLineF*, int) override {}
    // Records each text with its box: the left edge at the drawing point, the top at baseline
    // minus ascent, the width as the text's advance and the height as the font's height. All are
    // measured on the paint device, so they scale with its resolution.
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        const QFontMetricsF metrics(item.font(), paintDevice());
        texts.emplace_back(item.text(), QRectF(at.x(), at.y() - metrics.ascent(),
                                               metrics.horizontalAdvance(item.text()), metrics.height()));
    }
    Type type() const override { return QPaintEngine::User; }
};

// A page sized for the given resolution, whose painter draws through the engine above.
class RecordingPage : public QPaintDevice {
public:
    explicit RecordingPage(int dpi) : dpi_(dpi) {}
    // paintEngine is const, so it returns the mutable engine.
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<std::pair<QString, QRectF>>& Texts() { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            // The width in device pixels scales with dpi from 2395 at 300, giving 4790 at 600 and
            // 9580 at 1200; the integer division is exact for these three values.
            return 2395 * dpi_ / 300; // 203 mm
        case PdmHeight:
            return 3424 * dpi_ / 300; // 290 mm
        case PdmWidthMM:
            return 203;
        case PdmHeightMM:
            return 290;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi_;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Returns Qt's own scale so that the device pixel ratio works out as 1.
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    int dpi_;
    mutable RecordingEngine engine_;
};
} // namespace

// At any printer resolution every text lies inside the page, the columns'
// texts keep apart, and the page reads the same (positions in inches).
TEST(ProductionWindow, ThePrintoutFitsThePageAtAnyResolution) {
    Fixture f;
    // Three heads with six- and five-digit numbers widen the columns.
    f.form->ReceiveReply(Reply(3, {{123456, 1234}, {98765, 3}, {0, 1}}, 10, 130));
    f.WaitForTick();
    std::map<QString, double> inchesAt300;
    for (const int dpi : {300, 600, 1200}) {
        SCOPED_TRACE(dpi);
        RecordingPage page(dpi);
        // The painter draws through RecordingPage's engine, and its texts are read after end().
        QPainter painter(&page);
        f.form->PrintProduction(painter);
        painter.end();
        const auto& texts = page.Texts();
        ASSERT_EQ(texts.size(), 5u + 6u * 4u); // title, clock, summary, headings, three heads
        // Every box must lie within the page's pixel bounds at this resolution.
        const QRectF sheet(0, 0, page.width(), page.height());
        // Groups boxes by their bottom edge, which texts drawn on one line with one font share.
        std::map<qreal, std::vector<QRectF>> lines; // by baseline
        for (const auto& [text, box] : texts) {
            EXPECT_TRUE(sheet.contains(box))
                << text.toStdString() << " at " << box.x() << "," << box.y() << " width " << box.width();
            lines[box.bottom()].push_back(box);
            // Three texts spread across the page act as markers: their left edges in inches at 300
            // dpi are the reference for 600 and 1200, within 0.02 inch.
            if (text == "Product/16hrs" || text == "Production Data" || text == "Head") {
                const double inches = box.x() / dpi;
                if (dpi == 300)
                    inchesAt300[text] = inches;
                else
                    EXPECT_NEAR(inches, inchesAt300[text], 0.02) << text.toStdString();
            }
        }
        for (auto& [baseline, boxes] : lines) {
            std::sort(boxes.begin(), boxes.end(),
                      [](const QRectF& a, const QRectF& b) { return a.x() < b.x(); });
            // After sorting by left edge, each box must end before the next one starts.
            for (std::size_t i = 1; i < boxes.size(); ++i)
                EXPECT_LT(boxes[i - 1].right(), boxes[i].left())
                    << "texts overprint on the line at " << baseline;
        }
    }
    // All three markers were found at 300 dpi.
    EXPECT_EQ(inchesAt300.size(), 3u);
}

TEST(ProductionPage, TitleClockSummaryAndTableAtTheirPlaces) {
    // Checks the page layout in fixed coordinates, without any printer.
    const production::TProductionRecord record =
        production::ParseProductionReply(Reply(2, {{120, 3}, {0, 1}}, 10, 130));
    production::TPrintTitles titles{"Production Data",
                                    "Still-time",
                                    "Running time",
                                    "Operating rate",
                                    {"Head", "Production", "Thread-break", "Product./hr", "Product./8hrs",
                                     "Product/16hrs"}};
    const auto page = production::ProductionPrintPage(record, titles, "12/12/2026  PM05:00:00", 100, 4000);
    auto at = [&](int x, int y) {
        for (const auto& text : page.Texts)
            if (text.X == x && text.Y == y)
                return text.Text;
        return std::string("<none>");
    };
    EXPECT_EQ(at(300, 200), "Production Data");
    EXPECT_EQ(at(3150, 300), "12/12/2026  PM05:00:00");
    // Summary lines are 100 apart, each title followed by two spaces and its value.
    EXPECT_EQ(at(300, 600), "Still-time  10");
    EXPECT_EQ(at(300, 700), "Running time  120");
    EXPECT_EQ(at(300, 800), "Operating rate  92.31");
    // Columns sit 408 apart from x = 300, so column 5 lies at 300 + 2040 = 2340. The heading row
    // is at y = 1000, with each head 100 lower.
    EXPECT_EQ(at(300 + 408 * 5, 1000), "Product/16hrs");
    EXPECT_EQ(at(300 + 408 * 4, 1100), "480.0000");
    // Head 2's thread breaks, 1, appear in column 2 on its row at y = 1200.
    EXPECT_EQ(at(300 + 408 * 2, 1200), "1");
    ASSERT_EQ(page.Lines.size(), 2u);
    EXPECT_EQ(page.Lines[1].Y1, 3500);
    EXPECT_EQ(page.Lines[1].X2, 3800);
}
