/*
 * Provides the parts a production window needs. A read-only grid runs on its own SQLite
 * connection, and the CSV save dialog returns a chosen path. A file write runs in a job while the
 * operator waits, and its end is mapped to a CsvWrite result. PaintProductionPage lays the page
 * out twice: first to measure the table's columns, then at the fitted font and scale for drawing.
 */
#include "remote/ProductionParts.h"

#include "platform/FileJob.h"
#include "platform/OwnedModal.h"
#include "platform/Storage.h"
#include "widgets/FolderListing.h"
#include "widgets/SaveDialog.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QSqlDatabase>
#include <QSqlQueryModel>
#include <QTableView>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kPrintPointSize = 12;
// The table starts at line 10.
constexpr int kTableLine = 10;

// Gives each grid its own connection name: production-1, production-2, and so on. Two windows open
// at once therefore never share one.
int NextConnectionNumber() {
    static int number = 0;
    return ++number;
}

// The grid's numbers stand right, as in the table file.
class TRightAlignedModel : public QSqlQueryModel {
public:
    using QSqlQueryModel::QSqlQueryModel;
    // Every cell is aligned right and vertically centred, including the text rate columns. All
    // other roles go to the base model.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QSqlQueryModel::data(index, role);
    }
};
} // namespace

// The model and view are parented to parent, and the destructor deletes them explicitly.
TProductionGrid::TProductionGrid(QWidget* parent)
    : connectionName_(QStringLiteral("production-%1").arg(NextConnectionNumber())) {
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    model_ = new TRightAlignedModel(parent);
    view_ = new QTableView(parent);
    view_->setObjectName("DBGrid1");
    view_->setModel(model_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

TProductionGrid::~TProductionGrid() {
    // The model is cleared first so its query lets go of the connection. The view goes before the
    // model it shows, and removeDatabase comes last.
    model_->clear();
    delete view_;
    delete model_;
    QSqlDatabase::removeDatabase(connectionName_);
}

// Passing false means the connection is returned without being opened, so the caller must open it.
QSqlDatabase TProductionGrid::Database() const {
    return QSqlDatabase::database(connectionName_, false);
}

void TProductionGrid::Show(const QString& select, const std::array<std::string, 6>& titles) {
    model_->setQuery(select, Database());
    // The titles are set after setQuery, so they apply to the columns of the new query.
    for (std::size_t c = 0; c < titles.size(); ++c)
        model_->setHeaderData(static_cast<int>(c), Qt::Horizontal, QString::fromStdString(titles[c]));
}

void TProductionGrid::Clear() {
    model_->clear();
}

std::optional<std::filesystem::path> AskCsvPath(QWidget* parent) {
    auto dialog =
        std::make_unique<TSaveDialog>(parent, std::filesystem::path("./"), platform::kNotReadyWait, kCsvSave);
    // This stays empty unless the callback sees Accepted together with a non-empty path.
    std::optional<std::filesystem::path> chosen;
    platform::RunOwnedModal<TSaveDialog>(parent, std::move(dialog),
                                         [&chosen](TSaveDialog& shown, int result) {
                                             if (result == QDialog::Accepted && !shown.ChosenPath().empty())
                                                 chosen = shown.ChosenPath();
                                         });
    return chosen;
}

CsvWrite WriteChosenFile(QWidget* owner, const std::filesystem::path& path,
                         std::function<bool(const std::filesystem::path&)> write) {
    struct TWritten {
        bool answered = false;
        bool written = false;
    };
    const auto waited = platform::WaitForFileWork<TWritten>(
        owner, QString("Writing %1...").arg(QString::fromStdString(path.string())),
        [path, write = std::move(write)](platform::TFileCall& call, TWritten& done) {
            // The folder's real path is resolved inside the job, so a share that answers slowly
            // only delays the job, not the window.
            const std::filesystem::path real = platform::RealPathOf(path.parent_path(), call);
            // If Touch fails, answered stays false, and the caller treats that as NotAnswering.
            if (!call.Touch(real))
                return;
            // The write gets the chosen path, not the resolved one. answered is set only after
            // Untouch.
            done.written = write(path);
            call.Untouch();
            done.answered = true;
        });
    // OwnerGone and Cancelled are checked first, so *owner is used below only when the owner still
    // exists.
    if (waited.end == platform::FileWaitEnd::OwnerGone || waited.end == platform::FileWaitEnd::Cancelled)
        return CsvWrite::Dropped;
    if (!waited.Answered() || !waited.answer->answered) {
        folderlisting::TellNotAccessible(*owner, path.parent_path().string(), true);
        return CsvWrite::NotAnswering;
    }
    return waited.answer->written ? CsvWrite::Written : CsvWrite::Failed;
}

// In the probe pass the line pitch is 1, so a text's Y is its line number and Y >= kTableLine
// picks out the table's texts.
void PaintProductionPage(QPainter& painter, const production::TProductionRecord& record,
                         const production::TPrintTitles& titles, const std::string& clock,
                         const std::string* operatingRate) {
    QPaintDevice* device = painter.device();
    const int pageWidth = device->width();

    painter.save();
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPointSizeF(kPrintPointSize);

    // The widest texts of the table's columns, at the full font on this device
    // (laid out once with a line pitch of 1).
    const production::TProductionPage probe =
        production::ProductionPrintPage(record, titles, clock, 1, pageWidth, 1.0, operatingRate);
    const QFontMetricsF full(font, device);
    // The largest X among the table texts is the last column. Its own widest text is passed to the
    // fit separately.
    int lastColumnX = 0;
    for (const production::TPrintText& text : probe.Texts)
        if (text.Y >= kTableLine)
            lastColumnX = std::max(lastColumnX, text.X);
    double widest = 0;
    double widestLast = 0;
    for (const production::TPrintText& text : probe.Texts) {
        if (text.Y < kTableLine)
            continue;
        const double width = full.horizontalAdvance(QString::fromStdString(text.Text));
        widest = std::max(widest, width);
        if (text.X == lastColumnX)
            widestLast = std::max(widestLast, width);
    }
    // The first value is the device's dpi over the layout dpi; at 600 dpi against 300, the layout
    // doubles. Two spaces' width is the gap the columns need.
    const production::TPrintFit fit = production::FitProductionPrint(
        static_cast<double>(device->logicalDpiX()) / production::kPrintLayoutDpi, pageWidth, widest,
        widestLast, full.horizontalAdvance(QStringLiteral("  ")));
    // The font only shrinks when the columns would touch; it never grows above 12 points.
    if (fit.FontScale < 1.0)
        font.setPointSizeF(kPrintPointSize * fit.FontScale);
    painter.setFont(font);

    // The line pitch: the font's height in device pixels, times 1.4.
    const double pixels = std::round(font.pointSizeF() * device->logicalDpiY() / 72.0);
    // Points are converted to pixels as points × dpi / 72. For example, 12 pt at 600 dpi gives 100
    // px, so the pitch is 140.
    const int linePitch = static_cast<int>(pixels * 1.4);
    const production::TProductionPage page = production::ProductionPrintPage(
        record, titles, clock, linePitch, pageWidth, fit.XScale, operatingRate);
    for (const production::TPrintText& text : page.Texts)
        painter.drawText(QPoint(text.X, text.Y), QString::fromStdString(text.Text));
    for (const production::TPrintLine& line : page.Lines)
        painter.drawLine(line.X1, line.Y1, line.X2, line.Y2);
    painter.restore();
}
