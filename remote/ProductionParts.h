#pragma once
// What both programs' production windows share: the read-only grid on its
// table, the CSV save dialog, and the printout (printed through
// widgets/Printing.h, which comes with this header).
#include "machine/Production.h"
#include "widgets/Printing.h"

#include <QString>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QPainter;
class QPrinter;
class QSqlDatabase;
class QSqlQueryModel;
class QTableView;
class QWidget;

// The grid `DBGrid1` (numbers standing right, rows chosen whole, nothing
// edited) on an SQLite connection of its own. The model lets go of its query
// before the connection is removed.
class TProductionGrid {
public:
    explicit TProductionGrid(QWidget* parent);
    ~TProductionGrid();
    TProductionGrid(const TProductionGrid&) = delete;
    TProductionGrid& operator=(const TProductionGrid&) = delete;

    QTableView* View() const { return view_; }
    QSqlDatabase Database() const;
    // Shows the rows of a query under the six column titles.
    void Show(const QString& select, const std::array<std::string, 6>& titles);
    void Clear();

private:
    QString connectionName_;
    QSqlQueryModel* model_ = nullptr;
    QTableView* view_ = nullptr;
};

// The dialog `CsvSave` ("Save (csv)", asking before it replaces a file),
// the Save dialog of widgets/SaveDialog.h: the folders are listed off the
// main thread. The chosen file, none when cancelled.
std::optional<std::filesystem::path> AskCsvPath(QWidget* parent);

// How a file chosen in the CSV dialog was written.
enum class CsvWrite {
    Written,
    Failed,       // written by nobody: the caller tells it
    NotAnswering, // its folder made no progress for the wait's patience: told here
    Dropped,      // the operator gave up the wait, or owner went: nothing more to do
};
// Writes a file chosen in the CSV dialog with write (true: written) in a
// file job while the operator waits (a wait cursor, then a box with Cancel),
// so that a share that answers slowly or not at all never holds the window.
// After Dropped or NotAnswering, owner may be gone.
CsvWrite WriteChosenFile(QWidget* owner, const std::filesystem::path& path,
                         std::function<bool(const std::filesystem::path&)> write);

// The production printout: the page of machine/Production laid out for about
// 300 dots per inch, scaled to the device's resolution and fitted to its
// width, with the 12-point font (smaller where the columns would touch),
// the pen black; the painter's state is kept. The operating rate is the
// record's unless a text is given.
void PaintProductionPage(QPainter& painter, const production::TProductionRecord& record,
                         const production::TPrintTitles& titles, const std::string& clock,
                         const std::string* operatingRate = nullptr);
