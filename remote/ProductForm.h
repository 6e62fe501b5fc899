#pragma once
// The "Production" window: the production counters of the connected machine
// per head, the still and running time and the operating rate; saved as CSV,
// printed, and reset on the machine. Opened modally by the main window's
// production command and by the remote console.
#include "interfaces/ProductionWindow.h"
#include "machine/Production.h"
#include "platform/WaitCursor.h"
#include "remote/ProductionParts.h"

#include <QDialog>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class QLineEdit;
class QPainter;
class QPrinter;
class QPushButton;
class QTableView;
class QTimer;

class TfrmProduct : public QDialog, public TProductReplies, public TProductionWindow {
    Q_OBJECT
public:
    TfrmProduct(TProductionHost& host, QWidget* parent);
    ~TfrmProduct() override;

    // The head-count cell: made and kept by the window, freed when it closes.
    std::int32_t* NewHeadCount() override;
    void SetHeadCount(std::int32_t* cell) override;
    QDialog& Dialog() override { return *this; }
    TProductReplies& Replies() override { return *this; }

    // What the program entry hands to the main window.
    static TProductionWindowFactory Factory();

    void OnProductionReply(const TReplyFrame& frame) override;
    void ReceiveReply(const TReplyFrame& frame) override;

    // Shows the last reply: grid and the three summary fields.
    void LoadProductionTable();
    // False (nothing left half written) when the file cannot be written.
    std::string ProductionCsvText() const;
    // The printout on the painter's device: the page laid out for about 300
    // dots per inch, scaled to the device's resolution and fitted to its width.
    void PrintProduction(QPainter& painter) const;

    // The record the grid, the fields, the CSV file and the printout show.
    const production::TProductionRecord& ShownRecord() const { return shown_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void tmProductTimer();
    void TimerTimer();
    void spbCsvSaveClick();
    void spbProductPrintClick();
    void spbProductPrinterSetupClick();
    void spbProductResetClick();
    void btnProductCloseClick();

private:
    void BuildControls();
    void EnableButtons(bool all);
    void FillGrid();
    void ReportWriteFailure(const std::filesystem::path& path);

    TProductionHost& host_;
    production::TProductionRecord latest_; // the last reply
    production::TProductionRecord shown_;  // the reply on the screen
    bool tableWriteFailed_ = false;
    std::unique_ptr<std::int32_t> ownCell_;
    std::int32_t* headCount_ = nullptr;
    platform::WaitCursor busyCursor_{false}; // the hourglass while a reply is awaited

    QPushButton* spbCsvSave = nullptr;
    QPushButton* spbProductPrint = nullptr;
    QPushButton* spbProductPrinterSetup = nullptr;
    QPushButton* spbProductReset = nullptr;
    QPushButton* btnProductClose = nullptr;
    std::unique_ptr<TProductionGrid> grid_;
    QTableView* DBGrid1 = nullptr;
    QLineEdit* edStillTime = nullptr;
    QLineEdit* edRunningTime = nullptr;
    QLineEdit* edOperatingRate = nullptr;
    QLineEdit* edProductClock = nullptr;
    QTimer* tmProduct = nullptr;
    QTimer* Timer = nullptr;
};
