#pragma once
// Pieces shared by the design parameter dialogs: the up-down control, the
// typing limit of their edits, and the write of the design's information file
// after OK.
#include "design/InfoFile.h"
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <initializer_list>

class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

// Two arrow buttons holding a position within a range. Bound to an edit, an
// arrow steps the number the edit shows (and so runs the edit's handler);
// unbound, it steps its own position and reports the click.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);
    void SetRange(int minimum, int maximum);
    void SetBuddy(QLineEdit* edit) { buddy_ = edit; }
    int Position() const { return position_; }
    // Clamped to the range; reports nothing.
    void SetPosition(int position);
    // What a press on an arrow does.
    void Step(bool up);

    QToolButton* upButton = nullptr;
    QToolButton* downButton = nullptr;

signals:
    void Clicked(bool up);

private:
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
    QLineEdit* buddy_ = nullptr;
};

// The operator may type at most maxLength characters; texts the program
// writes into the edit are not cut.
void LimitTyping(QLineEdit* edit, int maxLength);
// An edit named objectName with its hint, taking typed characters only
// (no input method) and at most maxLength of them.
QLineEdit* MakeLimitedEdit(QWidget* parent, const char* name, const char* hint, int maxLength);

// An up-down named objectName, with its range and start, tied to buddy.
TUpDown* MakeUpDown(QWidget* parent, const char* name, int minimum, int maximum, int start, QLineEdit* buddy);
// A push button that is never pressed by Enter on its own (the dialogs choose their default).
QPushButton* MakeButton(QWidget* parent, const char* name, const char* text);

// Changes the text only when it differs (so the edit's handler runs once).
void SetEditText(QLineEdit* edit, const std::string& text);

// The change handler of an edit of tenths of a millimetre shown in
// millimetres: value takes what the text allows, a disallowed text empties
// the edit, an accepted one may be rewritten.
void TenthsEditChange(QLineEdit* edit, int& value);

// The background of a space edit: silver while disabled, white otherwise.
inline constexpr unsigned kSilver = 0xC0C0C0;
inline constexpr unsigned kWhite = 0xFFFFFF;
void SetEditColour(QLineEdit* edit, unsigned rgb);
unsigned EditColour(const QLineEdit* edit);

// A program's own write of the information file after OK, in place of the
// read switch and the write rule: store puts the dialog's values into the
// header right before the whole header is written (it does not run when the
// program's rules refuse the write); errorIcon: a file that cannot be opened
// is reported with the error icon, else the warning icon. True when written.
struct InfoFileWrite {
    std::function<void()> store;
    bool errorIcon = false;
};
using InfoFileWriter = std::function<bool(const InfoFileWrite&)>;

// Where and whether OK writes the information file: the file of the design
// being changed (and that design), and the read switch Qm1Rd (0: the file is
// in use and written); a writer given replaces both.
struct InfoFileTarget {
    InfoFileTarget() = default;
    InfoFileTarget(std::filesystem::path file, int readFlag, std::filesystem::path designFile)
        : path(std::move(file)), infoReadFlag(readFlag), design(std::move(designFile)) {}
    InfoFileTarget(std::filesystem::path file, InfoFileWriter write)
        : path(std::move(file)), writer(std::move(write)) {}

    std::filesystem::path path;
    int infoReadFlag = 1;
    std::filesystem::path design;
    InfoFileWriter writer;
};

// Writes the header by the information-file write rule and shows its
// messages; a file that cannot be created is answered with
// "Cancel write protection, and try again." under "ERROR", a design no
// longer there (deleted or renamed meanwhile) with "Pattern is not found."
// The design's folder is looked at and written off the main thread while
// the operator waits in owner (a wait cursor, then a box with Cancel): a
// folder that stops answering is told not ready, a write he gave up is told
// not saved, or, once made, saved as soon as the folder answers. prepare,
// when given, runs once the rule is known, before the header is taken for
// the write. False when owner went meanwhile (nothing of it may be touched).
bool WriteParamInfoFile(QWidget* owner, const InfoFileTarget& target, const DesignInfoHeader& header,
                        const std::function<void(const InfoWritePlan&)>& prepare = {});

// OK's first check: when any of the edits is empty, "No data" is shown and
// true returned (the dialog then stays open).
bool ReportEmptyEdits(std::initializer_list<const QLineEdit*> edits, QWidget* parent);

// A widget that reports a mouse press before it handles it, so that a form
// can tell the operator's changes from its own.
template <typename Base> class TPressReporting : public Base {
public:
    template <typename... Args>
    explicit TPressReporting(std::function<void()> pressed, Args&&... args)
        : Base(std::forward<Args>(args)...), pressed_(std::move(pressed)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        pressed_();
        Base::mousePressEvent(event);
    }

private:
    std::function<void()> pressed_;
};

// A list item delegate whose drawing belongs to the form: each row is drawn
// by the callback at a fixed size.
class TDrawnItemDelegate : public QStyledItemDelegate {
public:
    using Draw = std::function<void(QPainter& painter, const QRect& rect, int row)>;
    TDrawnItemDelegate(Draw draw, QSize itemSize, QObject* parent)
        : QStyledItemDelegate(parent), draw_(std::move(draw)), itemSize_(itemSize) {}
    // The form draws the row; the selected row gets a frame in the highlight
    // colour and the current row of a focused list the focus frame, so the
    // operator sees which row the dialog's buttons act on.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return itemSize_; }

private:
    Draw draw_;
    QSize itemSize_;
};

// Fills a list of colour stops with the first stitch of each block and makes
// the first stop current, without reporting a change of row (the dialog is
// binding its design, not the operator choosing a stop).
void FillStopList(QListWidget& list, const ColorBlockList* blocks);

// Shows or hides one indicator panel of the main window.
using IndicatorPanel = std::function<void(bool on)>;
