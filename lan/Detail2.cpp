/*
 * Shows one machine's production detail in a dialog. Creating it sends the machine a request,
 * starts the clock and starts a single-shot reply wait. While the dialog lives, TDetailHooks hands
 * it the production replies: each one is parsed, written to the machine's text table file and kept
 * as latest_. When the wait ends, tmDetailTimer writes the machine's schema, copies the text table
 * into a SQL working table the grid shows, and fills the summary and charts from the same counts
 * (shown_). Closing through done, and saving a CSV, copies the working table back into the text
 * table. The log page reads the machine's log file to show, save, print or reset it.
 */
#include "lan/Detail2.h"

#include "lan/ClientConnect.h"
#include "lan/MDIChild.h"
#include "lan-core/MachineLog.h"
#include "lan/MainForm.h"
#include "lan/MessageBoxes.h"
#include "machine/CommandFrame.h"
#include "messages/Lanmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/LifeWatch.h"
#include "platform/StartFolder.h"
#include "base/WholeFile.h"
#include "remote/ProductionParts.h"
#include "widgets/LanguageServices.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <sstream>

namespace lan {

namespace fs = std::filesystem;
namespace pd = productiondetail;

namespace {
// A Qt date format, applied with the C locale in TimerTimer so that the AM/PM marker and the
// digits do not follow the user's locale.
constexpr const char* kClockFormat = "MM/dd/yyyy  APhh:mm:ss";
// How many characters from the start of the log are selected when it is shown; showEvent clamps
// this to the log's length.
constexpr int kLogMarkCharacters = 36;
// The production table has this many columns, in one order: the names in kSelectRows, the titles
// in kColumnTitles, the fields bound by the INSERT in CopyIntoWorkingTable and the cells read back
// in UnloadWorkingTable.
constexpr std::size_t kColumnCount = 6;
// Ordering by rowid gives the rows back in the order CopyIntoWorkingTable inserted them into the
// freshly created table, so the text table written back keeps its order.
const QString kSelectRows = QStringLiteral(
    "SELECT head, production, threadbreak, perhour, per8hours, per16hours FROM production ORDER BY rowid");
// Octal rw-r--r--: the owner reads and writes, everyone else reads. Each file written here through
// platform::WriteWholeFile gets it.
constexpr mode_t kFileMode = 0644;
// The name the files of a machine without a file name go by, in the window's own folder.
constexpr const char* kUnnamedMachine = "machine";
// The head chart's bars and two of the Graph button's bars share this colour.
const QColor kHeadBarColour(255, 128, 192);

// Index c names column c of kSelectRows, both in the grid and on the printout.
const Lanmessage::Id kColumnTitles[kColumnCount] = {
    Lanmessage::_STytleHead,        Lanmessage::_STytleProduction,    Lanmessage::_STytleThreadbreak,
    Lanmessage::_STytleProducthour, Lanmessage::_STytleProduct8hours, Lanmessage::_STytleProduct16hours};

// Loads the message text for id, as a std::string.
std::string Text(Lanmessage::Id id) {
    return Lanmessage::LoadStr(id);
}

// The machine's files the window reads: its log, table and schema, and the
// shipped schema, which the program writes far shorter. A damaged or foreign
// file is read no further than the log's limit.
std::optional<std::string> ReadWholeFile(const fs::path& path) {
    return platform::ReadFileHead(path, machinelog::kMaxFileBytes);
}

// The pictures DrawPicture can draw, one for each kind of tool button.
enum class Picture { Save, Print, PrinterSetup, Reset, Graph, LotSize };

// Draws a 24-pixel icon with QPainter on a transparent pixmap, so that only the drawn shapes show
// on the button.
QPixmap DrawPicture(Picture picture) {
    constexpr int side = 24;
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    // Shared by Print and PrinterSetup; PrinterSetup draws its knob over the finished printer.
    auto printer = [&] {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 10, 7)); // paper
        p.setBrush(QColor(150, 150, 150));
        p.drawRect(QRectF(3, 10, 18, 8)); // body
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 15, 10, 6)); // sheet out
    };
    switch (picture) {
    case Picture::Save: // a disk
        p.setBrush(QColor(40, 80, 200));
        p.drawRect(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 10, 7));
        p.setBrush(QColor(200, 200, 200));
        p.drawRect(QRectF(6, 13, 12, 8));
        break;
    case Picture::Print:
        printer();
        break;
    case Picture::PrinterSetup:
        printer();
        p.setBrush(QColor(230, 180, 0));
        p.drawEllipse(QRectF(13, 1, 10, 10)); // a knob
        p.drawLine(QPointF(18, 3), QPointF(18, 9));
        break;
    case Picture::Reset: // a counter back to zero
        p.setPen(QPen(QColor(200, 0, 0), 2.5));
        // Qt arcs are given in sixteenths of a degree, counter-clockwise from three o'clock. The
        // arc starts at 60° and spans 280°, leaving a gap on the right; the arrowhead below sits
        // at the arc's start.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
        p.setBrush(QColor(200, 0, 0));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(14, 1), QPointF(20, 5), QPointF(13, 9)}));
        break;
    case Picture::Graph: // horizontal bars
        p.fillRect(QRectF(3, 4, 16, 4), QColor(220, 0, 0));
        p.fillRect(QRectF(3, 10, 10, 4), kHeadBarColour);
        p.fillRect(QRectF(3, 16, 13, 4), kHeadBarColour);
        p.drawLine(QPointF(2.5, 2), QPointF(2.5, 22));
        break;
    case Picture::LotSize: // a flag on its pole: the target
        p.drawLine(QPointF(6, 2), QPointF(6, 22));
        p.setBrush(QColor(0, 150, 0));
        p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(20, 7), QPointF(6, 11)}));
        break;
    }
    return pixmap;
}

// A flat tool button with its caption under the drawn icon. The minimum width keeps a short
// caption such as "Save" from making a narrow button.
QToolButton* MakeTool(QWidget* parent, const char* name, const char* caption, const char* hint,
                      Picture picture) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(hint);
    button->setIcon(QIcon(DrawPicture(picture)));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setMinimumWidth(58);
    return button;
}

// A page of the window with its row of tool buttons on top.
QWidget* NewPage(const char* name, QVBoxLayout*& layout, QHBoxLayout*& buttons) {
    auto* page = new QWidget;
    page->setObjectName(name);
    layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    return page;
}

// A tool button on a page's row, disabled until there is something to work on.
template <class Form>
QToolButton* AddTool(QBoxLayout& row, QWidget& page, Form& form, void (Form::*slot)(), const char* name,
                     const char* caption, const char* hint, Picture picture) {
    // showEvent enables the log tools once the log has been read. tmDetailTimer enables the
    // production tools once a reply has come.
    QToolButton* button = MakeTool(&page, name, caption, hint, picture);
    button->setEnabled(false);
    QObject::connect(button, &QToolButton::clicked, &form, slot);
    row.addWidget(button);
    return button;
}

// The fields hold numbers, so their text is right-aligned.
QLineEdit* MakeField(QWidget* parent, const char* name, bool readOnly) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

// The chart is built without animation, so each refill from new counts shows at once. The legend
// is hidden because each chart has only one unnamed bar set.
QChartView* MakeChart(QWidget* parent, const char* name, const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    QFont font("Arial");
    font.setPixelSize(12);
    font.setBold(true);
    chart->setTitleFont(font);
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 2, 4, 2));
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

// A chart's one horizontal bar series, the first value at the bottom, beside
// `side`; its value axis 0..maximum.
void FillBarChart(QChart& chart, const QList<qreal>& values, const QColor& colour, std::int64_t maximum,
                  QAbstractAxis* side, qreal barWidth) {
    // removeAllSeries deletes the old series. removeAxis only detaches an axis, so each one is
    // deleted here; the `side` axis passed in becomes the chart's own new axis.
    chart.removeAllSeries();
    for (QAbstractAxis* axis : chart.axes()) {
        chart.removeAxis(axis);
        delete axis;
    }
    auto* set = new QBarSet(QString());
    set->append(values);
    set->setColor(colour);
    set->setBorderColor(colour.darker(130));
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    series->setBarWidth(barWidth);
    chart.addSeries(series);
    QFont labels("Arial");
    labels.setPixelSize(10);
    side->setLabelsFont(labels);
    side->setGridLineVisible(false);
    auto* valueAxis = new QValueAxis;
    // A maximum of zero would give the empty range 0..0. With every count at 0, the axis runs from
    // 0 to 1 instead.
    valueAxis->setRange(0, static_cast<qreal>(std::max<std::int64_t>(maximum, 1)));
    valueAxis->setLabelFormat("%d");
    valueAxis->setLabelsFont(labels);
    chart.addAxis(side, Qt::AlignLeft);
    chart.addAxis(valueAxis, Qt::AlignBottom);
    series->attachAxis(side);
    series->attachAxis(valueAxis);
}
} // namespace

// Builds the form, then asks the machine for its counters. The reply goes to OnProductionReply,
// and tmDetailTimer decides what to show.
Tdetail2::Tdetail2(TMainForm& mainForm, TMDIChild& window)
    : QDialog(&window), mainForm_(mainForm), window_(&window), printer_(std::make_unique<QPrinter>()) {
    // A machine the machine table does not name goes by its address.
    machineName_ = window.MachineName();
    if (machineName_.empty() && window.Connection())
        machineName_ = window.Connection()->RemoteAddress;
    // A connection with a file name keeps its files in the start folder under that name. Otherwise
    // the dialog makes a temporary folder of its own and names the files kUnnamedMachine.
    if (TClientConnect* connection = window.Connection(); connection && !connection->FileName.empty()) {
        fileName_ = connection->FileName;
    } else {
        ownFolder_ = std::make_unique<QTemporaryDir>(
            QString::fromStdString((fs::temp_directory_path() / "qimralan-detail-XXXXXX").string()));
        fileName_ = kUnnamedMachine;
    }
    CreateForm();

    // Creation: ask the machine for its counters, start the clock, give the reply 200 ms.
    const auto request = CommandFrame::Request('R', 'R', 'S', 0xFF);
    SendToMachine(request.data(), request.size());
    // Called once at once, so that the clock field is filled before the first tick.
    TimerTimer();
    Timer->start(platform::ScaledInterval(kClockTickMs));
    // tmDetail is single-shot: when it runs out, tmDetailTimer runs once and decides between
    // showing the table and giving up.
    tmDetail->start(platform::ScaledInterval(kReplyWaitMs));
}

Tdetail2::~Tdetail2() {
    // A dialog still up when the machine goes (the print dialog, say) goes
    // before the printer it was given.
    qDeleteAll(findChildren<QDialog*>(Qt::FindDirectChildrenOnly));
}

// The machine's file for an extension: fileName_ followed by the extension, e.g. a name A and an
// extension .x give A.x in the start folder, or in the dialog's own folder when it has one.
fs::path Tdetail2::MachineFile(const char* extension) const {
    if (!ownFolder_)
        return platform::StartFolder() / (fileName_ + extension);
    // No folder of its own could be made: a folder that is not there, where every read and write fails.
    const fs::path folder = ownFolder_->isValid()
                                ? fs::path(ownFolder_->path().toStdString())
                                : fs::temp_directory_path() / "qimralan-detail-none" / "none";
    return folder / (fileName_ + extension);
}

// The same path serves every machine. CopyIntoWorkingTable fills it anew from the current
// machine's text table each time.
fs::path Tdetail2::WorkingTable() const {
    return platform::StartFolder() / pd::kWorkingTableName;
}

// Sends nothing and returns false when window_ is null. Otherwise it returns what the main form's
// send returns.
bool Tdetail2::SendToMachine(const std::uint8_t* bytes, std::size_t count) {
    return window_ && mainForm_.SendToMachine(*window_, bytes, count);
}

// ---- Form ----

void Tdetail2::CreateForm() {
    setObjectName("detail2");
    setWindowTitle("Detail");
    // A fixed-size dialog with only a title, a system menu and a close button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* top = new QHBoxLayout;
    edProductClock = new QLineEdit(this);
    edProductClock->setObjectName("edProductClock");
    edProductClock->setReadOnly(true);
    edProductClock->setFixedWidth(190);
    top->addWidget(edProductClock);
    top->addStretch();
    btnProductClose = new QPushButton("Close", this);
    btnProductClose->setObjectName("btnProductClose");
    // Stays disabled until the reply wait has ended, when tmDetailTimer enables it.
    btnProductClose->setEnabled(false);
    btnProductClose->setAutoDefault(false);
    // Goes through the overridden done, so the working table is written back before the dialog
    // closes.
    connect(btnProductClose, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    top->addWidget(btnProductClose);
    layout->addLayout(top);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->addTab(CreateProductionPage(), "Production");
    PageControl1->addTab(CreateLogPage(), "Log");
    layout->addWidget(PageControl1, 1);

    tmDetail = new QTimer(this);
    tmDetail->setObjectName("tmDetail");
    // Each start gives exactly one decision. spbProductResetClick starts it again for a new check.
    tmDetail->setSingleShot(true);
    connect(tmDetail, &QTimer::timeout, this, &Tdetail2::tmDetailTimer);
    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    connect(Timer, &QTimer::timeout, this, &Tdetail2::TimerTimer);

    // The size is fixed; the pages are laid out for kClientWidth by kClientHeight.
    setFixedSize(kClientWidth, kClientHeight);
}

QWidget* Tdetail2::CreateProductionPage() {
    QVBoxLayout* layout = nullptr;
    QHBoxLayout* buttons = nullptr;
    QWidget* page = NewPage("tsProduction", layout, buttons);
    spbCsvSave = AddTool(*buttons, *page, *this, &Tdetail2::spbCsvSaveClick, "spbCsvSave", "Save",
                         "Save (csv)", Picture::Save);
    spbProductPrint = AddTool(*buttons, *page, *this, &Tdetail2::spbProductPrintClick, "spbProductPrint",
                              "Print", "Print", Picture::Print);
    spbProductPrinterSetup =
        AddTool(*buttons, *page, *this, &Tdetail2::RunPrinterSetup, "spbProductPrinterSetup", "Setup",
                "Printer setup", Picture::PrinterSetup);
    spbProductReset = AddTool(*buttons, *page, *this, &Tdetail2::spbProductResetClick, "spbProductReset",
                              "Reset", "Reset the production counters", Picture::Reset);
    buttons->addStretch();

    // The target quantity and the charts.
    auto* Panel1 = new QGroupBox("Target quantity", page);
    Panel1->setObjectName("Panel1");
    auto* panel = new QHBoxLayout(Panel1);
    panel->setContentsMargins(4, 2, 4, 2);
    spdGraph = MakeTool(Panel1, "spdGraph", "Graph", "Charts of the production", Picture::Graph);
    // Its checked state chooses between the charts and the grid, in spdGraphClick and again in
    // ShowTable after each new reply.
    spdGraph->setCheckable(true);
    connect(spdGraph, &QToolButton::clicked, this, &Tdetail2::spdGraphClick);
    spdLotSize = MakeTool(Panel1, "spdLotSize", "Target", "Change the target quantity", Picture::LotSize);
    connect(spdLotSize, &QToolButton::clicked, this, &Tdetail2::spdLotSizeClick);
    edLotSize = MakeField(Panel1, "edLotSize", false);
    // The field is locked until spdLotSizeClick opens it, and btnLotSizeOkClick locks it again.
    edLotSize->setEnabled(false);
    edLotSize->setFixedWidth(90);
    // At most 10 characters; pd::ParseLotSize decides whether the digits are a valid quantity.
    edLotSize->setMaxLength(10);
    // Any edit that is not all digits empties the field, in edLotSizeChange.
    connect(edLotSize, &QLineEdit::textChanged, this, &Tdetail2::edLotSizeChange);
    btnLotSizeOk = new QPushButton("Set", Panel1);
    btnLotSizeOk->setObjectName("btnLotSizeOk");
    btnLotSizeOk->setEnabled(false);
    btnLotSizeOk->setAutoDefault(false);
    connect(btnLotSizeOk, &QPushButton::clicked, this, &Tdetail2::btnLotSizeOkClick);
    panel->addWidget(spdGraph);
    panel->addWidget(spdLotSize);
    panel->addWidget(edLotSize);
    panel->addWidget(btnLotSizeOk);
    buttons->addWidget(Panel1);

    pnlSummary = new QWidget(page);
    auto* summary = new QHBoxLayout(pnlSummary);
    summary->setContentsMargins(0, 0, 0, 0);
    // One captioned box per summary value: a right-aligned field with its unit label beside it.
    auto group = [&](QLineEdit*& edit, const char* name, const char* caption, const char* unit,
                     bool readOnly) {
        auto* box = new QGroupBox(caption, page);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(6, 2, 6, 4);
        edit = MakeField(box, name, readOnly);
        row->addWidget(edit);
        row->addWidget(new QLabel(unit, box));
        summary->addWidget(box);
    };
    group(edStillTime, "edStillTime", "Still-time", "min.", true);
    group(edRunningTime, "edRunningTime", "Running-time", "min.", true);
    // The operator can edit this field. Its text, as it stands, goes into the CSV and the printout
    // instead of the rate worked out from the counts.
    group(edOperatingRate, "edOperatingRate", "Operating-rate", "%", false);
    layout->addWidget(pnlSummary);

    pnlShown = new QStackedWidget(page);
    pnlShown->setObjectName("pnlShown");
    // grid_ owns the SQL model; its view DBGrid1 is the first page of the stack, the one shown by
    // default.
    grid_ = std::make_unique<TProductionGrid>(pnlShown);
    DBGrid1 = grid_->View();
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    pnlShown->addWidget(DBGrid1);

    // spdGraphClick finds this page through Chart2's parent widget and brings it to the front.
    auto* charts = new QWidget(pnlShown);
    charts->setObjectName("pnlCharts");
    auto* chartLayout = new QVBoxLayout(charts);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->setSpacing(2);
    Chart2 = MakeChart(charts, "Chart2", "Products(Machine total)");
    Chart1 = MakeChart(charts, "Chart1", "Each head");
    Chart2->setFixedHeight(118);
    chartLayout->addWidget(Chart2);
    chartLayout->addWidget(Chart1, 1);
    pnlShown->addWidget(charts);
    layout->addWidget(pnlShown, 1);
    return page;
}

QWidget* Tdetail2::CreateLogPage() {
    QVBoxLayout* layout = nullptr;
    QHBoxLayout* buttons = nullptr;
    QWidget* page = NewPage("tsLog", layout, buttons);
    spbLogSave = AddTool(*buttons, *page, *this, &Tdetail2::spbLogSaveClick, "spbLogSave", "Save",
                         "Save the log", Picture::Save);
    spbLogPrint = AddTool(*buttons, *page, *this, &Tdetail2::spbLogPrintClick, "spbLogPrint", "Print",
                          "Print the log", Picture::Print);
    spbLogPrinterSetup = AddTool(*buttons, *page, *this, &Tdetail2::RunPrinterSetup, "spbLogPrinterSetup",
                                 "Setup", "Printer setup", Picture::PrinterSetup);
    spbLogReset = AddTool(*buttons, *page, *this, &Tdetail2::spbLogResetClick, "spbLogReset", "Reset",
                          "Empty the log (the old one is kept as .BAK)", Picture::Reset);
    buttons->addStretch();

    memoLog = new QPlainTextEdit(page);
    memoLog->setObjectName("memoLog");
    memoLog->setReadOnly(true);
    memoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab stops 34 spaces wide, so that the columns of the log, which are separated by tabs, line
    // up.
    memoLog->setTabStopDistance(QFontMetricsF(memoLog->font()).horizontalAdvance(QLatin1Char(' ')) * 34);
    layout->addWidget(memoLog, 1);
    return page;
}

void Tdetail2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event from the window system, such as restoring a minimized window, does not read the
    // files again. Only the program's own show reads them.
    if (event->spontaneous())
        return;
    // The hourglass stays until the reply check has decided.
    if (tmDetail->isActive())
        busyCursor_.Show(true);
    if (window_)
        window_->FlushLog(); // the lines still on their way to the file
    // When the log cannot be read, the memo stays empty and the log tools stay disabled.
    if (const auto log = ReadWholeFile(MachineFile(pd::kLogExtension))) {
        QString text = QString::fromLocal8Bit(log->data(), static_cast<qsizetype>(log->size()));
        // Removing the carriage returns lets CRLF line ends show as plain line breaks.
        text.remove(QLatin1Char('\r'));
        memoLog->setPlainText(text);
        QTextCursor cursor = memoLog->textCursor();
        cursor.setPosition(0);
        // characterCount includes the document's final separator, so the last position is one
        // less. A 10-character log gives a characterCount of 11 and selects 0..10.
        cursor.setPosition(std::min(kLogMarkCharacters, memoLog->document()->characterCount() - 1),
                           QTextCursor::KeepAnchor);
        memoLog->setTextCursor(cursor);
        for (QToolButton* button : {spbLogSave, spbLogPrint, spbLogPrinterSetup, spbLogReset})
            button->setEnabled(true);
    }
    // The grid has the focus; the log's first line is marked for when its page is shown.
    DBGrid1->setFocus();
    // An empty field when there is no target quantity file or it cannot be read; spdLotSizeClick
    // then asks for no confirmation.
    const std::optional<std::int32_t> lotSize = pd::ReadLotSize(MachineFile(pd::kLotSizeExtension));
    edLotSize->setText(lotSize ? QString::number(*lotSize) : QString());
}

void Tdetail2::TimerTimer() {
    edProductClock->setText(
        QLocale::c().toString(QDateTime::currentDateTime(), QString::fromLatin1(kClockFormat)));
}

// Both timers stop, so that neither fires into a closing dialog. The working table is then written
// back into the text table before QDialog closes.
void Tdetail2::done(int result) {
    tmDetail->stop();
    Timer->stop();
    busyCursor_.Show(false);
    UnloadWorkingTable();
    QDialog::done(result);
}

// ---- The reply ----

void Tdetail2::OnProductionReply(const TReplyFrame& frame) {
    // Every head is added into totalProduction_, but only the first pd::kChartHeads heads are
    // charted. For example, if that limit were 3 and five heads reported, the chart would show
    // heads 1 to 3 while the total summed all five.
    latest_ = production::ParseProductionReply(frame, pd::kRules);
    chartCounts_.clear();
    totalProduction_ = 0;
    for (const production::THeadCounts& head : latest_.Heads) {
        if (chartCounts_.size() < pd::kChartHeads)
            chartCounts_.push_back(head.Production);
        totalProduction_ += head.Production;
    }
    // The table file is rewritten on every reply. A failed write is remembered so that
    // tmDetailTimer reports it instead of showing an older file.
    tableWriteFailed_ = !production::WriteWholeFile(MachineFile(pd::kTableExtension),
                                                    production::ProductionTableText(latest_));
    replyReceived_ = true;
    // A table already shown follows the reply just written (a reset's zeroed
    // counts come when the machine sends them), so that the view copied back
    // on closing is never older than the file. While the reply check is still
    // to run, it shows the table.
    if (columns_.empty() || tmDetail->isActive() || tableWriteFailed_)
        return;
    if (!ShowTable()) {
        // The older view is not copied back over the newer file (nor shown
        // again); the operator is told once the reply is through.
        CloseWorkingTable();
        columns_.clear();
        // Posted with a zero delay, so that the message box and its event loop open only after the
        // reply handling has returned.
        QTimer::singleShot(0, this, [this] { ShowError(this, Text(Lanmessage::_SNotGetData)); });
    }
}

// The title names the machine only after both the schema and the table loaded; on failure the
// caller tells the operator.
bool Tdetail2::ShowTable() {
    if (!MakeMachineSchema() || !LoadProductionTable())
        return false;
    setWindowTitle(QString::fromStdString(machineName_ + " " + Text(Lanmessage::_SDetail)));
    if (spdGraph->isChecked())
        spdGraphClick(); // the charts shown follow the new counts
    return true;
}

// The reply wait has ended: the production tools and Close are enabled only when a reply has come.
void Tdetail2::tmDetailTimer() {
    busyCursor_.Show(false);
    if (replyReceived_) {
        for (QToolButton* button : {spbCsvSave, spbProductPrint, spbProductPrinterSetup, spbProductReset})
            button->setEnabled(true);
        btnProductClose->setEnabled(true);
        if (tableWriteFailed_) {
            // The file holds an earlier reply, if any: it is not shown as this one.
            tableWriteFailed_ = false;
            ReportWriteFailure(MachineFile(pd::kTableExtension));
            return;
        }
        if (!ShowTable())
            ShowError(this, Text(Lanmessage::_SNotGetData));
        return;
    }
    // No reply came: Close is enabled, the operator is told, and the dialog closes unless it was
    // destroyed while the box was up.
    btnProductClose->setEnabled(true);
    // The machine may go, and this window with it, while the box is read.
    const platform::LifeWatch life(this);
    platform::ShowMessageBox(Text(Lanmessage::_SNotGetDataTryAgain), Text(Lanmessage::_STitleError),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    if (!life.Gone())
        done(QDialog::Rejected);
}

// ---- The table ----

bool Tdetail2::MakeMachineSchema() {
    // The shipped schema beside the program, else in the start folder.
    std::optional<std::string> shipped;
    // The first folder that holds a readable shipped schema wins.
    for (const fs::path& folder : language::ModuleFolders())
        if ((shipped = ReadWholeFile(folder / pd::kSchemaFileName)))
            break;
    if (!shipped)
        return false;
    // No machine schema (pd::MachineSchema gives none) means no table. WriteWholeFile returns 0
    // when the write succeeds.
    const std::optional<std::string> schema = pd::MachineSchema(fileName_, *shipped);
    return schema && platform::WriteWholeFile(MachineFile(pd::kSchemaExtension), *schema, kFileMode) == 0;
}

bool Tdetail2::LoadProductionTable() {
    // The table file holds the last reply now: the working table is made anew from it.
    CloseWorkingTable();
    // shown_ becomes the reply whose file is copied just below, so the summary, CSV, printout and
    // table all show the same counts.
    shown_ = latest_;
    if (!CopyIntoWorkingTable())
        return false;
    OpenWorkingTable();
    edStillTime->setText(QString::number(shown_.StillMinutes));
    edRunningTime->setText(QString::number(shown_.RunningMinutes()));
    edOperatingRate->setText(QString::fromStdString(production::FormatOperatingRate(shown_.OperatingRate())));
    return true;
}

bool Tdetail2::CopyIntoWorkingTable() {
    const auto schema = ReadWholeFile(MachineFile(pd::kSchemaExtension));
    const auto columns = schema ? pd::ReadSchema(*schema) : std::nullopt;
    const auto table = ReadWholeFile(MachineFile(pd::kTableExtension));
    if (!columns || !table)
        return false;
    // columns_ is set before any database step. Elsewhere, a non-empty columns_ marks that a table
    // has been loaded: OnProductionReply and spbCsvSaveClick rely on this.
    columns_ = *columns;
    QSqlDatabase db = grid_->Database();
    QSqlQuery query;
    // The database is opened on first use. Inside one transaction the table is dropped and created
    // again and the insert is prepared; any failure rolls back and reports false.
    const auto startTable = [&] {
        if (!db.isOpen()) {
            db.setDatabaseName(QString::fromStdString(WorkingTable().string()));
            if (!db.open())
                return false;
        }
        query = QSqlQuery(db);
        if (db.transaction() && query.exec(QStringLiteral("DROP TABLE IF EXISTS production")) &&
            query.exec(
                QStringLiteral("CREATE TABLE production (head TEXT, production TEXT, threadbreak TEXT, "
                               "perhour TEXT, per8hours TEXT, per16hours TEXT)")) &&
            query.prepare(QStringLiteral("INSERT INTO production VALUES (?, ?, ?, ?, ?, ?)")))
            return true;
        db.rollback();
        return false;
    };
    if (!startTable()) {
        // The working table holds nothing the text table does not: a damaged
        // one is made anew rather than standing in the way of every detail.
        query = QSqlQuery();
        db.close();
        std::error_code ec;
        // The damaged file is removed only when it is a regular file. A failed removal, or a
        // second failure to start, gives up.
        if (!fs::is_regular_file(WorkingTable(), ec) || !fs::remove(WorkingTable(), ec) || !startTable())
            return false;
    }
    // Each row's fields are bound in column order and then inserted. A failed insert rolls back
    // the whole transaction, drop and create included.
    for (const auto& row : pd::ReadTextTable(columns_, *table)) {
        for (const std::string& field : row)
            query.addBindValue(QString::fromStdString(field));
        if (!query.exec()) {
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

// tableOpen_ tells UnloadWorkingTable that the grid holds rows to write back.
void Tdetail2::OpenWorkingTable() {
    std::array<std::string, kColumnCount> titles;
    for (std::size_t c = 0; c < kColumnCount; ++c)
        titles[c] = Text(kColumnTitles[c]);
    grid_->Show(kSelectRows, titles);
    DBGrid1->resizeColumnsToContents();
    tableOpen_ = true;
}

void Tdetail2::CloseWorkingTable() {
    tableOpen_ = false;
    grid_->Clear();
}

// The text table is rewritten in rowid order from what the working table holds. If the select
// fails, the file is left as it was.
void Tdetail2::UnloadWorkingTable() {
    if (!tableOpen_)
        return;
    CloseWorkingTable();
    // The text table is written anew from the working table.
    QSqlQuery query(grid_->Database());
    if (!query.exec(kSelectRows))
        return;
    std::vector<std::vector<std::string>> rows;
    while (query.next()) {
        std::vector<std::string> row;
        for (std::size_t c = 0; c < kColumnCount; ++c)
            row.push_back(query.value(static_cast<int>(c)).toString().toStdString());
        rows.push_back(std::move(row));
    }
    const fs::path table = MachineFile(pd::kTableExtension);
    if (!production::WriteWholeFile(table, pd::WriteTextTable(columns_, rows)))
        ReportWriteFailure(table);
}

// The path on one line, then the message, in a stop box.
void Tdetail2::ReportWriteFailure(const fs::path& path) {
    platform::ShowMessageBox(path.string() + "\n" + Text(Lanmessage::_SReadOnlyNotFound),
                             Text(Lanmessage::_STitleError), platform::BoxIcon::Stop,
                             platform::BoxButtons::Ok, this);
}

// ---- Production page ----

std::string Tdetail2::ProductionCsvText() const {
    const production::TCsvTitles titles{
        Text(Lanmessage::_STytleStillTime), Text(Lanmessage::_STytleRunningTime),
        Text(Lanmessage::_STytleOperatingRate), Text(Lanmessage::_SFileSvcContents)};
    const std::string rate = edOperatingRate->text().toStdString();
    production::TCsvExtras extras;
    extras.Heading = Text(Lanmessage::_STytleProductionData);
    extras.Clock = edProductClock->text().toStdString();
    extras.OperatingRate = &rate;
    return production::ProductionCsv(shown_, titles, extras);
}

void Tdetail2::spbCsvSaveClick() {
    // The dialog may be destroyed while the file dialog runs, so life is checked after each step
    // that can wait on the operator.
    const platform::LifeWatch life(this);
    const std::optional<fs::path> path = AskCsvPath(this);
    if (life.Gone())
        return;
    if (path) {
        // Writes the working table back into the text table and closes the grid. The grid is
        // opened again at the end, because columns_ is still set.
        UnloadWorkingTable();
        const std::string csv = ProductionCsvText();
        const CsvWrite written = WriteChosenFile(
            this, *path, [csv](const fs::path& target) { return production::WriteWholeFile(target, csv); });
        if (life.Gone())
            return;
        if (written == CsvWrite::Failed)
            ReportWriteFailure(*path);
        if (life.Gone())
            return;
    }
    // Also reached when the file dialog was cancelled. The grid was never closed then, so
    // tableOpen_ is still true and nothing happens.
    if (!tableOpen_ && !columns_.empty())
        OpenWorkingTable();
}

// The global setup function works on printer_, so production and log prints share one printer's
// settings.
void Tdetail2::RunPrinterSetup() {
    ::RunPrinterSetup(*printer_, "dlgProductPrinterSetup", this);
}

void Tdetail2::PrintProduction(QPainter& painter) const {
    production::TPrintTitles titles;
    titles.ProductionData = Text(Lanmessage::_STytleProductionData);
    titles.StillTime = Text(Lanmessage::_STytleStillTime);
    titles.RunningTime = Text(Lanmessage::_STytleRunningTime);
    titles.OperatingRate = Text(Lanmessage::_STytleOperatingRate);
    for (std::size_t c = 0; c < kColumnCount; ++c)
        titles.Columns[c] = Text(kColumnTitles[c]);
    const std::string rate = edOperatingRate->text().toStdString();
    PaintProductionPage(painter, shown_, titles, edProductClock->text().toStdString(), &rate);
}

void Tdetail2::spbProductPrintClick() {
    QPainter painter;
    // When BeginPrinting fails nothing is painted; ending the painter finishes the print job.
    if (!BeginPrinting(painter, *printer_, "dlgProductPrint", Text(Lanmessage::_STitleError), this))
        return;
    PrintProduction(painter);
    painter.end();
}

// True only when the operator chose OK.
bool Tdetail2::Confirm(const std::string& text) {
    return platform::ShowMessageBox(text, Text(Lanmessage::_STitleInformation),
                                    platform::BoxIcon::Information, platform::BoxButtons::OkCancel,
                                    this) == platform::IdOk;
}

void Tdetail2::spbProductResetClick() {
    const platform::LifeWatch life(this);
    // Even when the operator cancels, the wait restarts below. replyReceived_ stays true from the
    // earlier reply, so tmDetailTimer shows the table file again. OnProductionReply, seeing
    // tmDetail active, leaves showing to it.
    const bool reset = Confirm(Text(Lanmessage::_SFileDelete));
    if (life.Gone())
        return;
    if (reset)
        SendToMachine(production::kResetFrame.data(), production::kResetFrame.size());
    // The check runs again: the table is read anew from its file, which a
    // production reply may have rewritten meanwhile.
    tmDetail->start(platform::ScaledInterval(kReplyWaitMs));
}

// ---- Log page ----

void Tdetail2::spbLogSaveClick() {
    const platform::LifeWatch life(this);
    const std::optional<fs::path> path = AskCsvPath(this);
    if (life.Gone() || !path)
        return;
    // The log's bytes are copied as they are; when the log cannot be read, nothing is written.
    const std::optional<std::string> log = ReadWholeFile(MachineFile(pd::kLogExtension));
    if (!log)
        return;
    const CsvWrite written = WriteChosenFile(this, *path, [log = *log](const fs::path& target) {
        return platform::WriteWholeFile(target, log, kFileMode) == 0;
    });
    if (!life.Gone() && written == CsvWrite::Failed)
        ReportWriteFailure(*path);
}

void Tdetail2::PrintMachineLog(QPainter& painter) const {
    QPrinter& printer = *printer_;
    QFont font = painter.font();
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The line pitch: the font's height in device pixels, times 1.4.
    const double pixels = std::abs(std::round(font.pointSizeF() * printer.logicalDpiY() / 72.0));
    const int linePitch = static_cast<int>(pixels * 1.4);
    const pd::TLogPrintTitles titles{Text(Lanmessage::_SLogTitle), Text(Lanmessage::_SMessage),
                                     Text(Lanmessage::_SDateTime)};
    const auto pages = pd::MachineLogPages(
        ReadWholeFile(MachineFile(pd::kLogExtension)).value_or(std::string()), titles,
        edProductClock->text().toStdString(), linePitch, printer.width(), printer.height(),
        static_cast<double>(printer.logicalDpiX()) / production::kPrintLayoutDpi);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // A new page comes before every page but the first, so the job never begins with a blank
        // page.
        if (p > 0)
            printer.newPage();
        for (const production::TPrintText& text : pages[p].Texts)
            painter.drawText(QPoint(text.X, text.Y), QString::fromLocal8Bit(text.Text.c_str()));
        for (const production::TPrintLine& line : pages[p].Lines)
            painter.drawLine(line.X1, line.Y1, line.X2, line.Y2);
    }
}

void Tdetail2::spbLogPrintClick() {
    QPainter painter;
    if (!BeginPrinting(painter, *printer_, "dlgLogPrint", Text(Lanmessage::_STitleError), this))
        return;
    PrintMachineLog(painter);
    painter.end();
}

void Tdetail2::spbLogResetClick() {
    if (!Confirm(Text(Lanmessage::_SFileDelete)))
        return;
    const auto frame = pd::LogResetFrame();
    SendToMachine(frame.data(), frame.size());
    // The order below: the machine is told to reset, the memo is emptied, pending lines are
    // flushed, the log is renamed to the backup, an empty log is created, and the window's own log
    // is cleared.
    memoLog->clear();
    // The backup takes the lines still on their way to the file too.
    if (window_)
        window_->FlushLog();
    const fs::path log = MachineFile(pd::kLogExtension);
    fs::path backup = log;
    backup.replace_extension(pd::kLogBackupExtension);
    // The backup is the log as it was before this reset; an empty log (a
    // second reset with nothing logged since) leaves the earlier backup.
    std::error_code ec;
    // When file_size fails it returns the largest uintmax_t, which is also > 0, so ec must be
    // checked too. The rename replaces any earlier backup.
    if (fs::file_size(log, ec) > 0 && !ec)
        fs::rename(log, backup, ec);
    const platform::LifeWatch life(this);
    if (platform::WriteWholeFile(log, std::string(), kFileMode) != 0)
        ReportWriteFailure(log);
    if (!life.Gone() && window_)
        window_->ClearLog();
}

// ---- Target quantity and charts ----

void Tdetail2::spdLotSizeClick() {
    // The text before editing is remembered, to be restored when the change is declined. It also
    // decides in btnLotSizeOkClick whether to ask for confirmation.
    lotSizeBefore_ = edLotSize->text();
    edLotSize->setEnabled(true);
    btnLotSizeOk->setEnabled(true);
    edLotSize->setFocus();
    edLotSize->selectAll();
}

void Tdetail2::edLotSizeChange(const QString& text) {
    if (!pd::AllDigits(text.toStdString()))
        edLotSize->clear();
}

void Tdetail2::btnLotSizeOkClick() {
    const std::string text = edLotSize->text().toStdString();
    auto inform = [this](Lanmessage::Id id) {
        platform::ShowMessageBox(Text(id), Text(Lanmessage::_STitleInformation),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    };
    // An empty field and a quantity that does not parse each get their own message, and the field
    // stays open for another try.
    if (text.empty()) {
        inform(Lanmessage::_SDataExist);
        return;
    }
    const std::optional<std::int32_t> quantity = pd::ParseLotSize(text);
    if (!quantity) {
        inform(Lanmessage::_SLotSizeRange);
        return;
    }
    const platform::LifeWatch life(this);
    // A first target, when the field held none before, is set without asking.
    const bool change = lotSizeBefore_.isEmpty() || Confirm(Text(Lanmessage::_SSureChange));
    if (life.Gone())
        return;
    if (change) {
        // The new target goes onto the connection and into the target quantity file. A write
        // failure is reported, but the connection keeps the value.
        if (window_ && window_->Connection())
            window_->Connection()->TargetQuantity = *quantity;
        const fs::path file = MachineFile(pd::kLotSizeExtension);
        if (platform::WriteWholeFile(file, pd::LotSizeFileBytes(*quantity), kFileMode) != 0)
            ReportWriteFailure(file);
        if (life.Gone())
            return;
    } else {
        edLotSize->setText(lotSizeBefore_);
    }
    edLotSize->setEnabled(false);
    btnLotSizeOk->setEnabled(false);
}

void Tdetail2::spdGraphClick() {
    // The charts take the summary's room while they are shown.
    pnlSummary->setVisible(!spdGraph->isChecked());
    // Unchecking shows the grid again; the charts keep their last contents until they are next
    // filled.
    if (!spdGraph->isChecked()) {
        pnlShown->setCurrentWidget(DBGrid1);
        return;
    }
    // A field that does not parse passes no target, and pd::TotalAxisMaximum scales the total's
    // axis from the count alone.
    const std::optional<std::int32_t> target = pd::ParseLotSize(edLotSize->text().toStdString());
    auto* total = new QBarCategoryAxis;
    total->append(QStringLiteral("total"));
    total->setLabelsVisible(false); // one bar needs no name
    FillBarChart(*Chart2->chart(), {static_cast<qreal>(totalProduction_)}, Qt::red,
                 pd::TotalAxisMaximum(totalProduction_, target), total, 1.0);
    // Head 1 on top: the heads from the last up, the first and every fifth named.
    const int n = static_cast<int>(chartCounts_.size());
    QList<qreal> counts;
    auto* heads = new QCategoryAxis;
    // Each bar sits on an integer position, so the axis spans half a step on either side. With no
    // heads, the range is -0.5..0.5.
    heads->setRange(-0.5, std::max(n, 1) - 0.5);
    heads->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    int largest = 0;
    // For 12 heads, head 12 is added first, at position 0 at the bottom, and head 1 last, at
    // position 11 at the top. Labels go to head 12 at position 0, 10 at 2, 5 at 7 and 1 at 11.
    for (int head = n; head >= 1; --head) {
        const int count = chartCounts_[static_cast<std::size_t>(head - 1)];
        counts << count;
        largest = std::max(largest, count);
        if (head == 1 || head % 5 == 0)
            heads->append(QString::number(head), n - head);
    }
    FillBarChart(*Chart1->chart(), counts, kHeadBarColour, pd::HeadAxisMaximum(largest), heads, 0.7);
    pnlShown->setCurrentWidget(Chart2->parentWidget());
}

// ---- The window's hooks ----

namespace {
// The window's hooks while its detail is shown: production replies go to the
// detail, everything else to the hooks it had before.
class TDetailHooks final : public TPassingHooks {
public:
    // Every hook except the two below passes to `next`, the hooks the window had before.
    TDetailHooks(Tdetail2& detail, TMachineWindowHooks& next) : TPassingHooks(next), detail_(&detail) {}

    // True while the dialog exists: the QPointer becomes null once the dialog is destroyed, and
    // replies then reach nothing.
    bool ProductionOpen() const override { return detail_ != nullptr; }
    void OnProductionReply(const TReplyFrame& f) override {
        if (detail_)
            detail_->OnProductionReply(f);
    }

private:
    QPointer<Tdetail2> detail_;
};
} // namespace

// The dialog is made on the heap with the window as its parent. RunWithWindowHooks gets a factory
// that wraps the window's present hooks in TDetailHooks.
void RunProductionDetail(TMainForm& mainForm, TMDIChild& window) {
    auto* detail = new Tdetail2(mainForm, window);
    RunWithWindowHooks(window, detail, [detail](TMachineWindowHooks& present) {
        return std::make_unique<TDetailHooks>(*detail, present);
    });
}

} // namespace lan
