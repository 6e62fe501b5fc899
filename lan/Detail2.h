#pragma once
// The production detail of one machine window's machine: its production
// counters per head and in total with the still and running time and the
// operating rate, saved as CSV, printed and reset on the machine; the
// machine's log, saved, printed and reset; the target quantity; the counts as
// two bar charts. Everything it sends goes to that one machine, and only that
// machine's production replies reach it (through its window's hooks). A
// machine without a file name keeps its production files in a folder of the
// window's own, removed when the window goes.
#include "lan-core/ProductionDetail.h"
#include "machine/Production.h"
#include "machine/ReplyFrame.h"
#include "platform/WaitCursor.h"
#include "remote/ProductionParts.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QChart;
class QChartView;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QTemporaryDir;
class QTimer;
class QToolButton;

namespace lan {

class TMainForm;
class TMDIChild;

class Tdetail2 : public QDialog {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 200;
    static constexpr int kClockTickMs = 1000;
    static constexpr int kClientWidth = 610;
    static constexpr int kClientHeight = 513;

    // Asks the window's machine for its counters and starts the clock and the reply check.
    Tdetail2(TMainForm& mainForm, TMDIChild& window);
    ~Tdetail2() override;

    // The production reply of the window's machine: kept, and written to the table file.
    void OnProductionReply(const TReplyFrame& frame);
    bool ReplyReceived() const { return replyReceived_; }

    // The machine's file with an extension: in the start folder, named after
    // the machine, or in the window's own folder for a machine without a name.
    std::filesystem::path MachineFile(const char* extension) const;
    // The working table the grid shows.
    std::filesystem::path WorkingTable() const;

    // The printer both printouts go to (the print dialog's choice).
    QPrinter& Printer() { return *printer_; }
    // The outputs, as the buttons make them.
    std::string ProductionCsvText() const;
    void PrintProduction(QPainter& painter) const;
    // The log's pages on a painter begun on the printer.
    void PrintMachineLog(QPainter& painter) const;

    // The chart values of the last reply: the production of the first 30
    // heads and the total of all heads.
    const std::vector<int>& ChartCounts() const { return chartCounts_; }
    std::int64_t TotalProduction() const { return totalProduction_; }

    QLineEdit* edProductClock = nullptr;
    QPushButton* btnProductClose = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QToolButton* spbCsvSave = nullptr;
    QToolButton* spbProductPrint = nullptr;
    QToolButton* spbProductPrinterSetup = nullptr;
    QToolButton* spbProductReset = nullptr;
    QWidget* pnlSummary = nullptr;
    QLineEdit* edStillTime = nullptr;
    QLineEdit* edRunningTime = nullptr;
    QLineEdit* edOperatingRate = nullptr;
    QStackedWidget* pnlShown = nullptr;
    QTableView* DBGrid1 = nullptr;
    QToolButton* spdGraph = nullptr;
    QToolButton* spdLotSize = nullptr;
    QLineEdit* edLotSize = nullptr;
    QPushButton* btnLotSizeOk = nullptr;
    QPlainTextEdit* memoLog = nullptr;
    QToolButton* spbLogSave = nullptr;
    QToolButton* spbLogPrint = nullptr;
    QToolButton* spbLogPrinterSetup = nullptr;
    QToolButton* spbLogReset = nullptr;
    QChartView* Chart1 = nullptr;
    QChartView* Chart2 = nullptr;
    QTimer* tmDetail = nullptr;
    QTimer* Timer = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateForm();
    QWidget* CreateProductionPage();
    QWidget* CreateLogPage();
    void tmDetailTimer();
    void TimerTimer();
    bool MakeMachineSchema();
    bool LoadProductionTable();
    // The table file in the grid, the title and the charts shown; false when it cannot be shown.
    bool ShowTable();
    // The working table: filled from the text table, shown, and copied back.
    bool CopyIntoWorkingTable();
    void OpenWorkingTable();
    void CloseWorkingTable();
    void UnloadWorkingTable();
    void ReportWriteFailure(const std::filesystem::path& path);
    bool Confirm(const std::string& text);
    void RunPrinterSetup();
    bool SendToMachine(const std::uint8_t* bytes, std::size_t count);

    void spbCsvSaveClick();
    void spbProductPrintClick();
    void spbProductResetClick();
    void spbLogSaveClick();
    void spbLogPrintClick();
    void spbLogResetClick();
    void spdGraphClick();
    void spdLotSizeClick();
    void edLotSizeChange(const QString& text);
    void btnLotSizeOkClick();

    TMainForm& mainForm_;
    QPointer<TMDIChild> window_;
    std::string machineName_;
    std::string fileName_; // the machine's files go by it
    std::unique_ptr<QTemporaryDir> ownFolder_;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<TProductionGrid> grid_;
    std::vector<productiondetail::TColumn> columns_;
    bool tableOpen_ = false;

    production::TProductionRecord latest_; // the last reply
    production::TProductionRecord shown_;  // the reply on the screen
    std::vector<int> chartCounts_;
    std::int64_t totalProduction_ = 0;
    bool replyReceived_ = false;
    bool tableWriteFailed_ = false;
    platform::WaitCursor busyCursor_{false}; // the hourglass while a reply is awaited
    QString lotSizeBefore_ = QStringLiteral("      ");
};

// Runs the production detail of `window`'s machine modally (the Detail
// button, after its probe): the window's hooks route the production replies
// to it meanwhile. Ends quietly when the machine goes while it is shown.
void RunProductionDetail(TMainForm& mainForm, TMDIChild& window);

} // namespace lan
