#include "widgets/RepeatForm.h"

#include "design/IndicatorRules.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr int kPiecesMin = 1;
constexpr int kPiecesMax = 30;
constexpr int kPiecePageStep = 5;
constexpr int kSpaceLimit = paramrules::kTenthsLimit;
constexpr int kSpacePageStep = 100;
constexpr int kSpaceXArrowStep = 100; // 10.0 mm
constexpr int kSpaceYArrowStep = 1;   // 0.1 mm
constexpr int kPieceEditMaxLength = 2;
constexpr int kSpaceEditMaxLength = 6;

QSlider* MakeBar(QWidget* parent, const char* name, int limitLow, int limitHigh, int arrowStep, int pageStep,
                 int start) {
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(name);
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

TRepeatForm::TRepeatForm(QWidget* owner) : QDialog(owner) {
    setObjectName("RepeatForm");
    setWindowTitle("Repeat");

    auto* pieceBox = new QGroupBox("Piece", this);
    tbPieceX = MakeBar(pieceBox, "tbPieceX", kPiecesMin, kPiecesMax, 1, kPiecePageStep, 1);
    tbPieceY = MakeBar(pieceBox, "tbPieceY", kPiecesMin, kPiecesMax, 1, kPiecePageStep, 1);
    edPieceX = MakeEdit(pieceBox, "edPieceX", "1", kPieceEditMaxLength);
    edPieceY = MakeEdit(pieceBox, "edPieceY", "1", kPieceEditMaxLength);
    udPieceX = MakeUpDown(pieceBox, "udPieceX", kPiecesMin, kPiecesMax, 1, edPieceX);
    udPieceY = MakeUpDown(pieceBox, "udPieceY", kPiecesMin, kPiecesMax, 1, edPieceY);
    btnPieceReset = MakeButton(pieceBox, "btnPieceReset", "Default");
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
    pieceLayout->addWidget(btnPieceReset, 2, 2, 1, 2);

    auto* spaceBox = new QGroupBox("Space", this);
    tbSpaceX = MakeBar(spaceBox, "tbSpaceX", -kSpaceLimit, kSpaceLimit, kSpaceXArrowStep, kSpacePageStep, 0);
    tbSpaceY = MakeBar(spaceBox, "tbSpaceY", -kSpaceLimit, kSpaceLimit, kSpaceYArrowStep, kSpacePageStep, 0);
    edSpaceX = MakeEdit(spaceBox, "edSpaceX", "0", kSpaceEditMaxLength);
    edSpaceY = MakeEdit(spaceBox, "edSpaceY", "0", kSpaceEditMaxLength);
    udSpaceX = MakeUpDown(spaceBox, "udSpaceX", -kSpaceLimit, kSpaceLimit, 0, nullptr);
    udSpaceY = MakeUpDown(spaceBox, "udSpaceY", -kSpaceLimit, kSpaceLimit, 0, nullptr);
    Button3 = MakeButton(spaceBox, "Button3", "Default");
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
    spaceLayout->addWidget(Button3, 2, 2, 1, 3);

    auto* priorityBox = new QGroupBox("Priority", this);
    rbPriorityX = new QRadioButton("X", priorityBox);
    rbPriorityX->setObjectName("rbPriorityX");
    rbPriorityY = new QRadioButton("Y", priorityBox);
    rbPriorityY->setObjectName("rbPriorityY");
    priorityGroup_ = new QButtonGroup(this);
    priorityGroup_->addButton(rbPriorityX, 0);
    priorityGroup_->addButton(rbPriorityY, 1);
    Button1 = MakeButton(priorityBox, "Button1", "Default");
    auto* priorityLayout = new QHBoxLayout(priorityBox);
    priorityLayout->addWidget(rbPriorityX);
    priorityLayout->addWidget(rbPriorityY);
    priorityLayout->addWidget(Button1);

    btnRepeatOk = MakeButton(this, "btnRepeatOk", "OK");
    btnRepeatOk->setDefault(true);
    btnRepeatCancel = MakeButton(this, "btnRepeatCancel", "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnRepeatOk);
    buttons->addWidget(btnRepeatCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pieceBox);
    layout->addWidget(spaceBox);
    layout->addWidget(priorityBox);
    layout->addLayout(buttons);

    connect(edPieceX, &QLineEdit::textChanged, this, &TRepeatForm::edPieceXChange);
    connect(edPieceY, &QLineEdit::textChanged, this, &TRepeatForm::edPieceYChange);
    connect(tbPieceX, &QSlider::valueChanged, this, &TRepeatForm::tbPieceXChange);
    connect(tbPieceY, &QSlider::valueChanged, this, &TRepeatForm::tbPieceYChange);
    connect(edSpaceX, &QLineEdit::textChanged, this, &TRepeatForm::edSpaceXChange);
    connect(edSpaceY, &QLineEdit::textChanged, this, &TRepeatForm::edSpaceYChange);
    connect(tbSpaceX, &QSlider::valueChanged, this, &TRepeatForm::tbSpaceXChange);
    connect(tbSpaceY, &QSlider::valueChanged, this, &TRepeatForm::tbSpaceYChange);
    connect(udSpaceX, &TUpDown::Clicked, this, &TRepeatForm::udSpaceXClick);
    connect(udSpaceY, &TUpDown::Clicked, this, &TRepeatForm::udSpaceYClick);
    connect(rbPriorityX, &QRadioButton::clicked, this, &TRepeatForm::rbPriorityXClick);
    connect(rbPriorityY, &QRadioButton::clicked, this, &TRepeatForm::rbPriorityYClick);
    connect(btnPieceReset, &QPushButton::clicked, this, &TRepeatForm::btnPieceResetClick);
    connect(Button3, &QPushButton::clicked, this, &TRepeatForm::Button3Click);
    connect(Button1, &QPushButton::clicked, this, &TRepeatForm::Button1Click);
    connect(btnRepeatOk, &QPushButton::clicked, this, &TRepeatForm::btnRepeatOkClick);
    connect(btnRepeatCancel, &QPushButton::clicked, this, &TRepeatForm::btnRepeatCancelClick);
}

TRepeatForm::Axis TRepeatForm::AxisX() {
    return {tbPieceX,        edPieceX,       tbSpaceX,         edSpaceX,       udSpaceX,
            values_.piecesX, values_.spaceX, acceptedPiecesX_, acceptedSpaceX_};
}

TRepeatForm::Axis TRepeatForm::AxisY() {
    return {tbPieceY,        edPieceY,       tbSpaceY,         edSpaceY,       udSpaceY,
            values_.piecesY, values_.spaceY, acceptedPiecesY_, acceptedSpaceY_};
}

void TRepeatForm::BindDesign(DesignInfoHeader* header, std::uint8_t* editFlag,
                             std::int32_t* repeatIndicator) {
    header_ = header;
    editFlag_ = editFlag;
    repeatIndicator_ = repeatIndicator;
    if (header_)
        FormShow();
}

void TRepeatForm::FormShow() {
    const paramrules::RepeatValues shown = paramrules::RepeatValuesOf(*header_);
    values_.priority = shown.priority;
    int spaces[2] = {shown.spaceX, shown.spaceY};
    const int pieces[2] = {shown.piecesX, shown.piecesY};
    const Axis axes[2] = {AxisX(), AxisY()};
    for (int k = 0; k < 2; ++k) {
        if (pieces[k] == 1) {
            spaces[k] = 0;
            axes[k].space = 0;
            axes[k].spaceBar->setValue(0);
            EnableSpace(axes[k], false);
        }
    }
    for (int k = 0; k < 2; ++k) {
        axes[k].acceptedPieces = pieces[k];
        SetEditText(axes[k].pieceEdit, std::to_string(pieces[k]));
    }
    for (int k = 0; k < 2; ++k) {
        SetEditText(axes[k].spaceEdit, paramrules::FormatTenths(spaces[k]));
        axes[k].acceptedSpace = spaces[k];
    }
    SelectPriority(values_.priority);
}

void TRepeatForm::EnableSpace(const Axis& axis, bool enable) {
    SetEditColour(axis.spaceEdit, enable ? kWhite : kSilver);
    axis.spaceEdit->setEnabled(enable);
    axis.spaceBar->setEnabled(enable);
    axis.spaceUpDown->setEnabled(enable);
}

void TRepeatForm::PieceEditChange(const Axis& axis) {
    const paramrules::IntegerEditStep step =
        paramrules::IntegerEdit(axis.pieceEdit->text().toStdString(), axis.acceptedPieces);
    if (!step.act)
        return;
    axis.acceptedPieces = step.accepted;
    if (axis.acceptedPieces == 1) {
        SetEditText(axis.spaceEdit, "0");
        EnableSpace(axis, false);
    } else if (axis.acceptedPieces > 1) {
        EnableSpace(axis, true);
    }
    SetEditText(axis.pieceEdit, std::to_string(axis.acceptedPieces));
    axis.pieceBar->setValue(axis.acceptedPieces);
    axis.pieces = axis.pieceBar->value();
}

void TRepeatForm::PieceBarChange(const Axis& axis) {
    SetEditText(axis.pieceEdit, std::to_string(axis.pieceBar->value()));
    axis.pieces = axis.pieceBar->value();
}

void TRepeatForm::SpaceEditChange(const Axis& axis) {
    const paramrules::TenthsEditStep step =
        paramrules::TenthsEdit(axis.spaceEdit->text().toStdString(), axis.acceptedSpace);
    if (step.kind == paramrules::TenthsEditStep::Ignore)
        return;
    if (step.kind == paramrules::TenthsEditStep::Accept) {
        axis.acceptedSpace = step.accepted;
        if (step.rewrite)
            SetEditText(axis.spaceEdit, *step.rewrite);
        axis.space = axis.acceptedSpace;
    } else {
        SetEditText(axis.spaceEdit, "");
    }
    axis.spaceBar->setValue(axis.acceptedSpace);
}

void TRepeatForm::SpaceBarChange(const Axis& axis) {
    axis.space = axis.spaceBar->value();
    SetEditText(axis.spaceEdit, paramrules::FormatTenths(axis.spaceBar->value()));
}

void TRepeatForm::SpaceUpDownClick(const Axis& axis, bool up) {
    axis.spaceBar->setValue(axis.spaceBar->value() + (up ? 1 : -1));
    SetEditText(axis.spaceEdit, paramrules::FormatTenths(axis.spaceBar->value()));
}

void TRepeatForm::edPieceXChange() {
    PieceEditChange(AxisX());
}
void TRepeatForm::edPieceYChange() {
    PieceEditChange(AxisY());
}
void TRepeatForm::tbPieceXChange() {
    PieceBarChange(AxisX());
}
void TRepeatForm::tbPieceYChange() {
    PieceBarChange(AxisY());
}
void TRepeatForm::edSpaceXChange() {
    SpaceEditChange(AxisX());
}
void TRepeatForm::edSpaceYChange() {
    SpaceEditChange(AxisY());
}
void TRepeatForm::tbSpaceXChange() {
    SpaceBarChange(AxisX());
}
void TRepeatForm::tbSpaceYChange() {
    SpaceBarChange(AxisY());
}
void TRepeatForm::udSpaceXClick(bool up) {
    SpaceUpDownClick(AxisX(), up);
}
void TRepeatForm::udSpaceYClick(bool up) {
    SpaceUpDownClick(AxisY(), up);
}

void TRepeatForm::rbPriorityXClick() {
    values_.priority = 0;
}
void TRepeatForm::rbPriorityYClick() {
    values_.priority = 1;
}

void TRepeatForm::SelectPriority(int priority) {
    if (priority == 0 || priority == 1) {
        (priority == 0 ? rbPriorityX : rbPriorityY)->setChecked(true);
        return;
    }
    priorityGroup_->setExclusive(false);
    rbPriorityX->setChecked(false);
    rbPriorityY->setChecked(false);
    priorityGroup_->setExclusive(true);
}

void TRepeatForm::btnPieceResetClick() {
    tbPieceX->setValue(paramrules::HeaderDefaults().PiecesX);
    tbPieceY->setValue(paramrules::HeaderDefaults().PiecesY);
}

void TRepeatForm::Button3Click() {
    tbSpaceX->setValue(paramrules::HeaderDefaults().SpaceX);
    tbSpaceY->setValue(paramrules::HeaderDefaults().SpaceY);
}

void TRepeatForm::Button1Click() {
    values_.priority = paramrules::HeaderDefaults().Priority;
    SelectPriority(values_.priority);
}

void TRepeatForm::btnRepeatOkClick() {
    if (ReportEmptyEdits({edPieceX, edPieceY, edSpaceX, edSpaceY}, this))
        return;
    if (!header_)
        return;
    if (editFlag_)
        *editFlag_ = 1;
    paramrules::StoreRepeat(*header_, values_);
    if (infoFile_.infoReadFlag == 0 && !infoFile_.path.empty())
        WriteParamInfoFile(infoFile_.path, *header_);
    UpdateRepeatIndicator(header_->Priority, header_->PiecesX, header_->PiecesY, header_->PiecesTotal,
                          header_->SpaceX, header_->SpaceY);
    done(kResultOk);
}

void TRepeatForm::btnRepeatCancelClick() {
    done(kResultCancel);
}

void TRepeatForm::reject() {
    done(kResultCancel);
}

void TRepeatForm::UpdateRepeatIndicator(int priority, int piecesX, int piecesY, int piecesTotal, int spaceX,
                                        int spaceY) {
    (void)piecesX;
    (void)piecesY;
    const bool repeated = RepeatIndicator(priority, piecesTotal, spaceX, spaceY);
    if (repeatIndicator_)
        *repeatIndicator_ = repeated ? 1 : 0;
    if (indicatorPanel_)
        indicatorPanel_(repeated);
}
