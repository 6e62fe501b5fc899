/*
 * Builds the piece, space and priority groups on a dialog and keeps each axis's bar, edit and
 * up-down in step. A change on any control runs a handler that rewrites the other controls, and
 * those writes start the other controls' handlers in turn. The chain ends because SetEditText
 * skips an unchanged text and QSlider::setValue sends nothing for an unchanged value. Each handler
 * is written once over an Axis bundle, which holds one axis's widgets and references into values_
 * and the last accepted numbers. Every widget gets its start value before any signal is connected,
 * so building the form runs no handler.
 */
#include "widgets/RepeatControls.h"

#include <QButtonGroup>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int kPiecesMin = 1;
constexpr int kPiecesMax = 30;
constexpr int kPiecePageStep = 5;
// Spaces are held in tenths of a millimetre, so the bars run over plus and minus kTenthsLimit
// tenths.
constexpr int kSpaceLimit = paramrules::kTenthsLimit;
constexpr int kSpacePageStep = 100;
constexpr int kSpaceXArrowStep = 100; // 10.0 mm
constexpr int kSpaceYArrowStep = 1;   // 0.1 mm
// Two characters fit the largest count, 30. Six characters fit a space such as -999.9.
constexpr int kPieceEditMaxLength = 2;
constexpr int kSpaceEditMaxLength = 6;

QSlider* MakeBar(QWidget* parent, const char* name, int limitLow, int limitHigh, int arrowStep, int pageStep,
                 int start) {
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(name);
    // The range is set before the value, so the start is clamped to this range and not to
    // QSlider's default range of 0 to 99.
    bar->setRange(limitLow, limitHigh);
    bar->setSingleStep(arrowStep);
    bar->setPageStep(pageStep);
    bar->setValue(start);
    return bar;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text, int maxLength) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    LimitTyping(edit, maxLength);
    return edit;
}

} // namespace

TRepeatControls::TRepeatControls(QDialog* form, DefaultButtonNames names) : form_(form) {
    auto* pieceBox = new QGroupBox("Piece", form);
    tbPieceX = MakeBar(pieceBox, "tbPieceX", kPiecesMin, kPiecesMax, 1, kPiecePageStep, 1);
    tbPieceY = MakeBar(pieceBox, "tbPieceY", kPiecesMin, kPiecesMax, 1, kPiecePageStep, 1);
    edPieceX = MakeEdit(pieceBox, "edPieceX", "1", kPieceEditMaxLength);
    edPieceY = MakeEdit(pieceBox, "edPieceY", "1", kPieceEditMaxLength);
    // The piece up-downs are bound to their edits. An arrow steps the edit's number, and the
    // edit's handler then moves the bar, so no Clicked handler is connected for these two
    // up-downs.
    udPieceX = MakeUpDown(pieceBox, "udPieceX", kPiecesMin, kPiecesMax, 1, edPieceX);
    udPieceY = MakeUpDown(pieceBox, "udPieceY", kPiecesMin, kPiecesMax, 1, edPieceY);
    pieceDefault_ = MakeButton(pieceBox, names.piece, "Default");
    auto* pieceLayout = new QGridLayout(pieceBox);
    pieceLayout->addWidget(new QLabel("X", pieceBox), 0, 0);
    pieceLayout->addWidget(tbPieceX, 0, 1);
    pieceLayout->addWidget(edPieceX, 0, 2);
    pieceLayout->addWidget(udPieceX, 0, 3);
    pieceLayout->addWidget(new QLabel("Y", pieceBox), 1, 0);
    pieceLayout->addWidget(tbPieceY, 1, 1);
    pieceLayout->addWidget(edPieceY, 1, 2);
    pieceLayout->addWidget(udPieceY, 1, 3);
    pieceLayout->addWidget(new QLabel("1 - 30piece", pieceBox), 2, 1);
    pieceLayout->addWidget(pieceDefault_, 2, 2, 1, 2);

    auto* spaceBox = new QGroupBox("Space", form);
    tbSpaceX = MakeBar(spaceBox, "tbSpaceX", -kSpaceLimit, kSpaceLimit, kSpaceXArrowStep, kSpacePageStep, 0);
    tbSpaceY = MakeBar(spaceBox, "tbSpaceY", -kSpaceLimit, kSpaceLimit, kSpaceYArrowStep, kSpacePageStep, 0);
    edSpaceX = MakeEdit(spaceBox, "edSpaceX", "0", kSpaceEditMaxLength);
    edSpaceY = MakeEdit(spaceBox, "edSpaceY", "0", kSpaceEditMaxLength);
    // A space that is off (one piece) keeps its grey ground but shows its value legibly.
    for (QLineEdit* edit : {edSpaceX, edSpaceY}) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(48, 48, 48));
        edit->setPalette(palette);
    }
    // With no buddy, the space up-downs report Clicked instead. SpaceUpDownClick turns that click
    // into a one-tenth step of the bar.
    udSpaceX = MakeUpDown(spaceBox, "udSpaceX", -kSpaceLimit, kSpaceLimit, 0, nullptr);
    udSpaceY = MakeUpDown(spaceBox, "udSpaceY", -kSpaceLimit, kSpaceLimit, 0, nullptr);
    spaceDefault_ = MakeButton(spaceBox, names.space, "Default");
    auto* spaceLayout = new QGridLayout(spaceBox);
    spaceLayout->addWidget(new QLabel("X", spaceBox), 0, 0);
    spaceLayout->addWidget(tbSpaceX, 0, 1);
    spaceLayout->addWidget(edSpaceX, 0, 2);
    spaceLayout->addWidget(udSpaceX, 0, 3);
    spaceLayout->addWidget(new QLabel("mm", spaceBox), 0, 4);
    spaceLayout->addWidget(new QLabel("Y", spaceBox), 1, 0);
    spaceLayout->addWidget(tbSpaceY, 1, 1);
    spaceLayout->addWidget(edSpaceY, 1, 2);
    spaceLayout->addWidget(udSpaceY, 1, 3);
    spaceLayout->addWidget(new QLabel("mm", spaceBox), 1, 4);
    spaceLayout->addWidget(new QLabel("-999.9 - +999.9mm", spaceBox), 2, 1);
    spaceLayout->addWidget(spaceDefault_, 2, 2, 1, 3);

    auto* priorityBox = new QGroupBox("Priority", form);
    rbPriorityX = new QRadioButton("X", priorityBox);
    rbPriorityX->setObjectName("rbPriorityX");
    rbPriorityY = new QRadioButton("Y", priorityBox);
    rbPriorityY->setObjectName("rbPriorityY");
    // The button ids 0 and 1 are the same numbers values_.priority uses for X and Y.
    priorityGroup_ = new QButtonGroup(form);
    priorityGroup_->addButton(rbPriorityX, 0);
    priorityGroup_->addButton(rbPriorityY, 1);
    priorityDefault_ = MakeButton(priorityBox, names.priority, "Default");
    auto* priorityLayout = new QHBoxLayout(priorityBox);
    priorityLayout->addWidget(rbPriorityX);
    priorityLayout->addWidget(rbPriorityY);
    priorityLayout->addWidget(priorityDefault_);

    formLayout_ = new QVBoxLayout(form);
    formLayout_->addWidget(pieceBox);
    formLayout_->addWidget(spaceBox);
    formLayout_->addWidget(priorityBox);

    // The connections are made after every widget holds its start value, so nothing above runs a
    // handler.
    QObject::connect(edPieceX, &QLineEdit::textChanged, form, [this] { edPieceXChange(edPieceX); });
    QObject::connect(edPieceY, &QLineEdit::textChanged, form, [this] { edPieceYChange(edPieceY); });
    QObject::connect(tbPieceX, &QSlider::valueChanged, form, [this] { tbPieceXChange(tbPieceX); });
    QObject::connect(tbPieceY, &QSlider::valueChanged, form, [this] { tbPieceYChange(tbPieceY); });
    QObject::connect(edSpaceX, &QLineEdit::textChanged, form, [this] { edSpaceXChange(edSpaceX); });
    QObject::connect(edSpaceY, &QLineEdit::textChanged, form, [this] { edSpaceYChange(edSpaceY); });
    QObject::connect(tbSpaceX, &QSlider::valueChanged, form, [this] { tbSpaceXChange(tbSpaceX); });
    QObject::connect(tbSpaceY, &QSlider::valueChanged, form, [this] { tbSpaceYChange(tbSpaceY); });
    QObject::connect(udSpaceX, &TUpDown::Clicked, form, [this](bool up) { udSpaceXClick(udSpaceX, up); });
    QObject::connect(udSpaceY, &TUpDown::Clicked, form, [this](bool up) { udSpaceYClick(udSpaceY, up); });
    QObject::connect(rbPriorityX, &QRadioButton::clicked, form, [this] { rbPriorityXClick(rbPriorityX); });
    QObject::connect(rbPriorityY, &QRadioButton::clicked, form, [this] { rbPriorityYClick(rbPriorityY); });
    QObject::connect(pieceDefault_, &QPushButton::clicked, form,
                     [this] { PieceDefaultClick(pieceDefault_); });
    QObject::connect(spaceDefault_, &QPushButton::clicked, form,
                     [this] { SpaceDefaultClick(spaceDefault_); });
    QObject::connect(priorityDefault_, &QPushButton::clicked, form,
                     [this] { PriorityDefaultClick(priorityDefault_); });
}

// An Axis holds references into values_ and the accepted fields. Writes through it land in this
// object, so an Axis is valid only while this object lives.
TRepeatControls::Axis TRepeatControls::AxisX() {
    return {tbPieceX,        edPieceX,       tbSpaceX,         edSpaceX,       udSpaceX,
            values_.piecesX, values_.spaceX, acceptedPiecesX_, acceptedSpaceX_};
}

TRepeatControls::Axis TRepeatControls::AxisY() {
    return {tbPieceY,        edPieceY,       tbSpaceY,         edSpaceY,       udSpaceY,
            values_.piecesY, values_.spaceY, acceptedPiecesY_, acceptedSpaceY_};
}

void TRepeatControls::ShowValues(const paramrules::RepeatValues& shown) {
    // The priority is stored directly because checking a radio button in code does not emit
    // clicked, so the rbPriority handlers would not run.
    values_.priority = shown.priority;
    int spaces[2] = {shown.spaceX, shown.spaceY};
    const int pieces[2] = {shown.piecesX, shown.piecesY};
    const Axis axes[2] = {AxisX(), AxisY()};
    for (int k = 0; k < 2; ++k) {
        // A single piece forces its axis's space to 0 before any text is shown. If the bar held
        // another value, setting it to 0 runs SpaceBarChange, which also rewrites the space edit.
        if (pieces[k] == 1) {
            spaces[k] = 0;
            axes[k].space = 0;
            axes[k].spaceBar->setValue(0);
            EnableSpace(axes[k], false);
        }
    }
    for (int k = 0; k < 2; ++k) {
        // The accepted count is set before the text, so the edit handler that SetEditText may
        // start judges the new text against it. When that handler acts, it moves the bar and sets
        // the piece count in values_.
        axes[k].acceptedPieces = pieces[k];
        SetEditText(axes[k].pieceEdit, std::to_string(pieces[k]));
    }
    for (int k = 0; k < 2; ++k) {
        SetEditText(axes[k].spaceEdit, paramrules::FormatTenths(spaces[k]));
        // Here the accepted space is set after the text. Whatever the edit handler accepted, the
        // accepted space ends equal to the shown value.
        axes[k].acceptedSpace = spaces[k];
    }
    SelectPriority(values_.priority);
}

bool TRepeatControls::ReportEmptyValues() {
    return ReportEmptyEdits({edPieceX, edPieceY, edSpaceX, edSpaceY}, form_);
}

void TRepeatControls::EnableSpace(const Axis& axis, bool enable) {
    SetEditColour(axis.spaceEdit, enable ? kWhite : kSilver);
    axis.spaceEdit->setEnabled(enable);
    axis.spaceBar->setEnabled(enable);
    axis.spaceUpDown->setEnabled(enable);
}

void TRepeatControls::PieceEditChange(const Axis& axis) {
    // IntegerEdit judges the text against the last accepted count. When it does not act, the edit
    // stays as typed and nothing else changes.
    const paramrules::IntegerEditStep step =
        paramrules::IntegerEdit(axis.pieceEdit->text().toStdString(), axis.acceptedPieces);
    if (!step.act)
        return;
    axis.acceptedPieces = step.accepted;
    // Exactly one piece zeroes and disables the space. A count below one matches neither branch
    // and leaves the space controls as they were.
    if (axis.acceptedPieces == 1) {
        // When the text differs, writing "0" starts SpaceEditChange, so the space value and its
        // bar are judged from it like typed input.
        SetEditText(axis.spaceEdit, "0");
        EnableSpace(axis, false);
    } else if (axis.acceptedPieces > 1) {
        EnableSpace(axis, true);
    }
    SetEditText(axis.pieceEdit, std::to_string(axis.acceptedPieces));
    // setValue clamps to the bar's range of 1 to 30, and pieces is read back from the bar, so it
    // stays in that range. For example, an accepted 45 leaves the bar and pieces at 30, and the
    // bar's handler writes "30" back into the edit.
    axis.pieceBar->setValue(axis.acceptedPieces);
    axis.pieces = axis.pieceBar->value();
}

void TRepeatControls::PieceBarChange(const Axis& axis) {
    // When the text differs, writing it starts PieceEditChange, which applies the space enable
    // rule for the new count. The piece count is then taken from the bar.
    SetEditText(axis.pieceEdit, std::to_string(axis.pieceBar->value()));
    axis.pieces = axis.pieceBar->value();
}

void TRepeatControls::SpaceEditChange(const Axis& axis) {
    const paramrules::TenthsEditStep step =
        paramrules::TenthsEdit(axis.spaceEdit->text().toStdString(), axis.acceptedSpace);
    // An ignored text leaves the edit, the bar and the space value untouched.
    if (step.kind == paramrules::TenthsEditStep::Ignore)
        return;
    if (step.kind == paramrules::TenthsEditStep::Accept) {
        axis.acceptedSpace = step.accepted;
        if (step.rewrite)
            SetEditText(axis.spaceEdit, *step.rewrite);
        axis.space = axis.acceptedSpace;
    } else {
        // A rejected text empties the edit, while the space value keeps its last accepted number.
        SetEditText(axis.spaceEdit, "");
    }
    // After an accept or a rejection, the bar moves to the last accepted space. After a rejection,
    // that is the value from before the bad text.
    axis.spaceBar->setValue(axis.acceptedSpace);
}

void TRepeatControls::SpaceBarChange(const Axis& axis) {
    // The bar is the source here: its value in tenths goes to the space value and, formatted, to
    // the edit, whose handler then judges that text.
    axis.space = axis.spaceBar->value();
    SetEditText(axis.spaceEdit, paramrules::FormatTenths(axis.spaceBar->value()));
}

void TRepeatControls::SpaceUpDownClick(const Axis& axis, bool up) {
    // Each click moves the bar by one tenth, whatever step the bar's own arrows use. The bar's
    // handler then updates the space value and the edit.
    axis.spaceBar->setValue(axis.spaceBar->value() + (up ? 1 : -1));
    // At either end of the range the bar does not move and sends no signal, so the edit is
    // rewritten here from the bar. This replaces any part-typed text.
    SetEditText(axis.spaceEdit, paramrules::FormatTenths(axis.spaceBar->value()));
}

void TRepeatControls::edPieceXChange(QObject*) {
    PieceEditChange(AxisX());
}
void TRepeatControls::edPieceYChange(QObject*) {
    PieceEditChange(AxisY());
}
void TRepeatControls::tbPieceXChange(QObject*) {
    PieceBarChange(AxisX());
}
void TRepeatControls::tbPieceYChange(QObject*) {
    PieceBarChange(AxisY());
}
void TRepeatControls::edSpaceXChange(QObject*) {
    SpaceEditChange(AxisX());
}
void TRepeatControls::edSpaceYChange(QObject*) {
    SpaceEditChange(AxisY());
}
void TRepeatControls::tbSpaceXChange(QObject*) {
    SpaceBarChange(AxisX());
}
void TRepeatControls::tbSpaceYChange(QObject*) {
    SpaceBarChange(AxisY());
}
void TRepeatControls::udSpaceXClick(QObject*, bool up) {
    SpaceUpDownClick(AxisX(), up);
}
void TRepeatControls::udSpaceYClick(QObject*, bool up) {
    SpaceUpDownClick(AxisY(), up);
}

void TRepeatControls::rbPriorityXClick(QObject*) {
    // Only the operator's clicks reach these two handlers, because SelectPriority checks buttons
    // without emitting clicked.
    values_.priority = 0;
}
void TRepeatControls::rbPriorityYClick(QObject*) {
    values_.priority = 1;
}

void TRepeatControls::SelectPriority(int priority) {
    if (priority == 0 || priority == 1) {
        (priority == 0 ? rbPriorityX : rbPriorityY)->setChecked(true);
        return;
    }
    // An exclusive group always keeps one button checked, so exclusivity is turned off while both
    // buttons are cleared and turned back on afterwards.
    priorityGroup_->setExclusive(false);
    rbPriorityX->setChecked(false);
    rbPriorityY->setChecked(false);
    priorityGroup_->setExclusive(true);
}

void TRepeatControls::PieceDefaultClick(QObject*) {
    // Moving the bars runs their handlers, which set the edits, the counts and the space enable
    // rule. A bar that is already at the default sends nothing.
    tbPieceX->setValue(paramrules::HeaderDefaults().PiecesX);
    tbPieceY->setValue(paramrules::HeaderDefaults().PiecesY);
}

void TRepeatControls::SpaceDefaultClick(QObject*) {
    // On an axis of one piece the space bar is disabled, but setValue still moves it and runs its
    // handler.
    tbSpaceX->setValue(paramrules::HeaderDefaults().SpaceX);
    tbSpaceY->setValue(paramrules::HeaderDefaults().SpaceY);
}

void TRepeatControls::PriorityDefaultClick(QObject*) {
    // The value is stored first because checking the button in code does not run rbPriorityXClick
    // or rbPriorityYClick.
    values_.priority = paramrules::HeaderDefaults().Priority;
    SelectPriority(values_.priority);
}
