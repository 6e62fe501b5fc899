/*
 * Shows one machine's production counters in a dialog. On creation it sends the production request
 * and starts a single-shot reply timer. A reply arriving through ReceiveReply or OnProductionReply
 * is parsed into latest_, writes the table file and raises the host's ReplyReceived flag. When the
 * timer fires, tmProductTimer either copies latest_ into shown_ and fills the grid and summary
 * fields, or reports the failure and closes. The CSV save and the printout both read only shown_.
 * Reset probes the machine, sends the reset frame and re-arms the same timer, so tmProductTimer
 * decides again.
 */
#include "remote/ProductForm.h"
#include "remote/ProductionParts.h"

#include "machine/ReplyFrame.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/LifeWatch.h"
#include "platform/StartFolder.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace fs = std::filesystem;
using Linkmessage::LoadStr;

namespace {

// How long the reply may take before tmProductTimer decides. It goes through ScaledInterval, so
// the real wait is this value scaled.
constexpr int kReplyWaitMs = 900;
constexpr int kClockTickMs = 1000;
// With the AP marker present, Qt shows hh as a 12-hour value. The two spaces separate the date
// from the time.
constexpr const char* kClockFormat = "dd/MM/yyyy  APhh:mm:ss";
constexpr std::size_t kColumnCount = 6;

// FillGrid's headers and PrintProduction's Columns both index this by column number, so the order
// must match the table's column order in BuildControls.
const Linkmessage::Id kColumnTitles[kColumnCount] = {Linkmessage::_STytleHead,        Linkmessage::_STytleProduction,
                                         Linkmessage::_STytleThreadbreak, Linkmessage::_STytleProducthour,
                                         Linkmessage::_STytleProduct8hours, Linkmessage::_STytleProduct16hours};

} // namespace

TfrmProduct::TfrmProduct(TProductionHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    // The flag lives in the host and is shared. Clearing it before the request means only a reply
    // after this point can make tmProductTimer accept.
    host_.ReplyState().Flags.ReplyReceived = 0;
    // BuildControls creates both timers and the clock field, so it must run before the three calls
    // below use them.
    BuildControls();

    // Creation: ask for the counters, start the clock, give the reply 900 ms.
    host_.SendCommand(static_cast<unsigned>(production::kProductionRequest.size()),
                      production::kProductionRequest.data());
    // Called once directly so the clock shows at once instead of only after the first one-second
    // tick.
    TimerTimer();
    Timer->start(platform::ScaledInterval(kClockTickMs));
    // tmProduct is single-shot. When it fires, tmProductTimer decides between showing the reply
    // and giving up.
    tmProduct->start(platform::ScaledInterval(kReplyWaitMs));
}

TfrmProduct::~TfrmProduct() = default;

void TfrmProduct::BuildControls() {
    setObjectName("frmProduct");
    setWindowTitle("Production");
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    // Each button starts disabled, and EnableButtons decides later. Turning off autoDefault keeps
    // Enter from pressing one.
    auto makeButton = [&](QPushButton*& button, const char* name, const char* caption, void (TfrmProduct::*slot)()) {
        button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->setEnabled(false);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
    };
    makeButton(spbCsvSave, "spbCsvSave", "Save(CSV)", &TfrmProduct::spbCsvSaveClick);
    makeButton(spbProductPrint, "spbProductPrint", "Print", &TfrmProduct::spbProductPrintClick);
    makeButton(spbProductPrinterSetup, "spbProductPrinterSetup", "Printer setup",
               &TfrmProduct::spbProductPrinterSetupClick);
    makeButton(spbProductReset, "spbProductReset", "Reset", &TfrmProduct::spbProductResetClick);
    buttons->addStretch();
    edProductClock = new QLineEdit(this);
    edProductClock->setObjectName("edProductClock");
    edProductClock->setReadOnly(true);
    edProductClock->setMinimumWidth(170);
    buttons->addWidget(edProductClock);
    layout->addLayout(buttons);

    auto* summary = new QHBoxLayout;
    // Only the operating-rate field is created editable. Still time and running time are
    // read-only.
    auto makeGroup = [&](QLineEdit*& edit, const char* name, const char* caption, const char* unit,
                         bool readOnly) {
        auto* group = new QGroupBox(caption, this);
        auto* row = new QHBoxLayout(group);
        edit = new QLineEdit(group);
        edit->setObjectName(name);
        edit->setReadOnly(readOnly);
        edit->setAlignment(Qt::AlignRight);
        row->addWidget(edit);
        row->addWidget(new QLabel(unit, group));
        summary->addWidget(group);
    };
    makeGroup(edStillTime, "edStillTime", "Still-time", "min.", true);
    makeGroup(edRunningTime, "edRunningTime", "Running time", "min.", true);
    makeGroup(edOperatingRate, "edOperatingRate", "Operating rate", "%", false);
    layout->addLayout(summary);

    // The grid: an in-memory table of its own, rows inserted with bound values.
    grid_ = std::make_unique<TProductionGrid>(this);
    // Database() does not open the connection, so it is opened here. The table is created only if
    // the open succeeds; otherwise the later queries fail and the grid stays empty.
    QSqlDatabase db = grid_->Database();
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (db.open())
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE production (head INTEGER, production INTEGER, "
                                          "threadbreak INTEGER, perhour TEXT, per8hours TEXT, per16hours TEXT)"));
    // The view is created with this dialog as parent, but grid_ deletes it in its destructor.
    DBGrid1 = grid_->View();
    DBGrid1->setMinimumSize(640, 260);
    layout->addWidget(DBGrid1, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btnProductClose = new QPushButton("Close", this);
    btnProductClose->setObjectName("btnProductClose");
    btnProductClose->setEnabled(false);
    btnProductClose->setAutoDefault(false);
    connect(btnProductClose, &QPushButton::clicked, this, &TfrmProduct::btnProductCloseClick);
    bottom->addWidget(btnProductClose);
    layout->addLayout(bottom);

    // tmProduct fires once per request or reset. Timer repeats every second for the clock.
    tmProduct = new QTimer(this);
    tmProduct->setObjectName("tmProduct");
    tmProduct->setSingleShot(true);
    connect(tmProduct, &QTimer::timeout, this, &TfrmProduct::tmProductTimer);
    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    connect(Timer, &QTimer::timeout, this, &TfrmProduct::TimerTimer);
}

// The factory builds a fresh window on each call, bound to the given host and owner.
TProductionWindowFactory TfrmProduct::Factory() {
    return [](TProductionHost& host, QWidget* owner) -> std::unique_ptr<TProductionWindow> {
        return std::make_unique<TfrmProduct>(host, owner);
    };
}

// Any earlier own cell is replaced and freed. The returned pointer stays valid until closeEvent or
// the next call.
std::int32_t* TfrmProduct::NewHeadCount() {
    ownCell_ = std::make_unique<std::int32_t>(0);
    headCount_ = ownCell_.get();
    return headCount_;
}

// The cell belongs to the caller, and the window only writes into it. ownCell_ is left as it is.
void TfrmProduct::SetHeadCount(std::int32_t* cell) {
    headCount_ = cell;
}

// The table file is written on every reply, but a failure is only recorded here. tmProductTimer
// reports it, after the window is enabled.
void TfrmProduct::OnProductionReply(const TReplyFrame& frame) {
    latest_ = production::ParseProductionReply(frame);
    if (headCount_)
        *headCount_ = latest_.ReportedHeads;
    tableWriteFailed_ = !production::WriteWholeFile(fs::path(platform::StartFolder()) / production::kTableFileName,
                                                    production::ProductionTableText(latest_));
    // Set last, so tmProductTimer never sees the flag before latest_ and the file result are in
    // place.
    host_.ReplyState().Flags.ReplyReceived = 1;
}

void TfrmProduct::ReceiveReply(const TReplyFrame& frame) {
    OnProductionReply(frame);
}

// The hourglass goes on only if the reply is still awaited. tmProductTimer turns it off either
// way.
void TfrmProduct::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The hourglass stays until the reply timer has decided.
    if (tmProduct->isActive())
        busyCursor_.Show(true);
}

void TfrmProduct::EnableButtons(bool all) {
    for (QPushButton* button : {spbCsvSave, spbProductPrint, spbProductPrinterSetup, spbProductReset})
        button->setEnabled(all);
    // Close is enabled even when all is false, so the window can always be left after a failed
    // request.
    btnProductClose->setEnabled(true);
}

void TfrmProduct::tmProductTimer() {
    busyCursor_.Show(false);
    // The reply came in time: the four buttons are enabled and the reply is shown. A recorded file
    // failure is reported once, then cleared.
    if (host_.ReplyState().Flags.ReplyReceived) {
        EnableButtons(true);
        LoadProductionTable();
        if (tableWriteFailed_) {
            tableWriteFailed_ = false;
            ReportWriteFailure(fs::path(platform::StartFolder()) / production::kTableFileName);
        }
        return;
    }
    // No reply in time: only Close stays usable, the host's receive state is reset, the operator
    // is told, and the window closes.
    EnableButtons(false);
    host_.ResetReceiveState();
    platform::ShowMessageBox(LoadStr(Linkmessage::_SNotGetDataTryAgain), LoadStr(Linkmessage::_STitleError),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    close();
}

void TfrmProduct::TimerTimer() {
    edProductClock->setText(QDateTime::currentDateTime().toString(QString::fromLatin1(kClockFormat)));
}

void TfrmProduct::LoadProductionTable() {
    // The copy freezes what is on screen. A reply that arrives later changes latest_ but not the
    // grid, the CSV or the printout until the next load.
    shown_ = latest_;
    FillGrid();
    edStillTime->setText(QString::number(shown_.StillMinutes));
    edRunningTime->setText(QString::number(shown_.ShownRunningMinutes()));
    edOperatingRate->setText(QString::fromStdString(production::FormatOperatingRate(shown_.OperatingRate())));
}

void TfrmProduct::FillGrid() {
    QSqlQuery query(grid_->Database());
    // Old rows are removed first, so each load shows only the current heads.
    query.exec(QStringLiteral("DELETE FROM production"));
    // Prepared once and run per head. The six addBindValue calls bind positionally, in the table's
    // column order; the three rates go in as formatted text.
    query.prepare(QStringLiteral("INSERT INTO production VALUES (?, ?, ?, ?, ?, ?)"));
    for (const production::THeadCounts& head : shown_.Heads) {
        query.addBindValue(head.Head);
        query.addBindValue(head.Production);
        query.addBindValue(head.ThreadBreaks);
        query.addBindValue(QString::fromStdString(production::FormatRate(head.PerHour)));
        query.addBindValue(QString::fromStdString(production::FormatRate(head.Per8Hours)));
        query.addBindValue(QString::fromStdString(production::FormatRate(head.Per16Hours)));
        query.exec();
    }
    // Show re-runs the SELECT, so the model picks up the new rows, and it puts these titles on the
    // six columns.
    std::array<std::string, kColumnCount> titles;
    for (std::size_t c = 0; c < kColumnCount; ++c)
        titles[c] = LoadStr(kColumnTitles[c]);
    grid_->Show(QStringLiteral("SELECT * FROM production"), titles);
}

// Built from shown_ with the translated titles, so the CSV matches the screen.
std::string TfrmProduct::ProductionCsvText() const {
    production::TCsvTitles titles{LoadStr(Linkmessage::_STytleStillTime), LoadStr(Linkmessage::_STytleRunningTime),
                                  LoadStr(Linkmessage::_STytleOperatingRate),
                                  LoadStr(Linkmessage::_SFileSvcContents)};
    return production::ProductionCsv(shown_, titles);
}

void TfrmProduct::ReportWriteFailure(const fs::path& path) {
    platform::ShowMessageBox(path.string() + "\n" + LoadStr(Linkmessage::_SReadOnlyNotFound),
                             LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop, platform::BoxButtons::Ok,
                             this);
}

void TfrmProduct::spbCsvSaveClick() {
    // The file dialog and the write both wait, and the window may be destroyed meanwhile.
    // life.Gone() is checked after each wait before anything touches this.
    const platform::LifeWatch life(this);
    const std::optional<fs::path> path = AskCsvPath(this);
    if (life.Gone() || !path)
        return;
    // The text is made before the write and captured by value, so the write job does not read the
    // window.
    const std::string csv = ProductionCsvText();
    const CsvWrite written = WriteChosenFile(
        this, *path, [csv](const fs::path& target) { return production::WriteWholeFile(target, csv); });
    // Only Failed is reported here. WriteChosenFile reports NotAnswering itself, and Dropped needs
    // nothing.
    if (!life.Gone() && written == CsvWrite::Failed)
        ReportWriteFailure(*path);
}

// The column titles come from the same kColumnTitles as the grid. The clock text printed is the
// one currently shown in edProductClock.
void TfrmProduct::PrintProduction(QPainter& painter) const {
    production::TPrintTitles titles;
    titles.ProductionData = LoadStr(Linkmessage::_STytleProductionData);
    titles.StillTime = LoadStr(Linkmessage::_STytleStillTime);
    titles.RunningTime = LoadStr(Linkmessage::_STytleRunningTime);
    titles.OperatingRate = LoadStr(Linkmessage::_STytleOperatingRate);
    for (std::size_t c = 0; c < kColumnCount; ++c)
        titles.Columns[c] = LoadStr(kColumnTitles[c]);
    PaintProductionPage(painter, shown_, titles, edProductClock->text().toStdString());
}

void TfrmProduct::spbProductPrintClick() {
    QPainter painter;
    // If BeginPrinting returns false, nothing is painted.
    if (!BeginPrinting(painter, host_.Printer(), "dlgProductPrint", LoadStr(Linkmessage::_STitleError), this))
        return;
    PrintProduction(painter);
    painter.end();
}

void TfrmProduct::spbProductPrinterSetupClick() {
    host_.RunPrinterSetup(this);
}

// Asks the host to probe the machine, then sends the reset only if the probe succeeded and the
// machine state is neither 68 nor 255.
void TfrmProduct::spbProductResetClick() {
    busyCursor_.Show(true);
    const ProbeOutcome outcome = host_.ProbeMachine();
    // On MachineGone it returns at once, without touching any member.
    if (outcome == ProbeOutcome::MachineGone)
        return; // the window went with its machine
    Linkmessage::Id message{};
    // Each refused case picks its message, shows it and closes the window.
    bool refused = true;
    if (outcome == ProbeOutcome::Interrupted)
        message = Linkmessage::_STimeOut;
    else if (outcome == ProbeOutcome::UsbNotReady)
        message = Linkmessage::_SUSBnotReady;
    else if (host_.MachineState() == 68 || host_.MachineState() == 255)
        message = Linkmessage::_SMachineBusy;
    else
        refused = false;
    if (refused) {
        busyCursor_.Show(false);
        platform::ShowMessageBox(LoadStr(message), LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
        close();
        return;
    }
    // After the reset frame, the reply timer is armed as for the first request, and tmProductTimer
    // decides again when it fires.
    host_.SendCommand(static_cast<unsigned>(production::kResetFrame.size()), production::kResetFrame.data());
    tmProduct->start(platform::ScaledInterval(kReplyWaitMs));
    busyCursor_.Show(false);
}

void TfrmProduct::btnProductCloseClick() {
    close();
}

// Both timers stop so neither fires into a closed window.
void TfrmProduct::closeEvent(QCloseEvent* event) {
    tmProduct->stop();
    Timer->stop();
    busyCursor_.Show(false);
    // The pointer is cleared before the cell is freed, so a reply arriving later finds headCount_
    // null in OnProductionReply and writes nothing.
    headCount_ = nullptr;
    ownCell_.reset();
    QDialog::closeEvent(event);
}
