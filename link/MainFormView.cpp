// The view buttons of the main window: jump lines, needle points, dot size,
// colour blocks, zoom, and the view moves with their step.
#include "link/MainForm.h"

#include "widgets/DesignDrawing.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {
constexpr int kMoveUnitsPerMm = 10;
}

void TMainForm::tbtnJumpLineClick() {
    if (TViewForm* view = ActiveView()) {
        view->SetShowJumpLines(!view->GetShowJumpLines());
        Action("tbtnJumpLine")->setChecked(view->GetShowJumpLines());
        view->RedrawView();
    }
}

void TMainForm::tbtnNdlDownClick() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    const bool on = !view->GetShowNeedlePoints();
    view->SetShowNeedlePoints(on);
    Action("tbtnNdlDown")->setChecked(on);
    Action("tbtnDotSize")->setEnabled(on);
    dotSizeUsable_ = on;
    view->RedrawView();
}

void TMainForm::tbtnDotSizeClick() {
    TViewForm* view = ActiveView();
    if (!view || !view->GetShowNeedlePoints())
        return;
    view->SetDotSize(!view->GetDotSize());
    Action("tbtnDotSize")->setChecked(view->GetDotSize());
    view->RedrawView();
}

void TMainForm::tbtnEachClick() {
    if (TViewForm* view = ActiveView()) {
        view->SetShowEachBlock(!view->GetShowEachBlock());
        Action("tbtnEach")->setChecked(view->GetShowEachBlock());
        view->RedrawView();
    }
}

void TMainForm::tbtnZoominClick() {
    TViewForm* view = ActiveView();
    if (!view || view->GetZoomLevel() > drawing::kMaxZoomLevel - 1)
        return;
    view->SetZoom(view->GetZoom() * 2.0, view->GetZoomLevel() + 1);
}

void TMainForm::tbtnZoomoutClick() {
    TViewForm* view = ActiveView();
    if (!view || view->GetZoomLevel() < drawing::kMinZoomLevel + 1)
        return;
    view->SetZoom(view->GetZoom() * 0.5, view->GetZoomLevel() - 1);
}

// The step used is always the step the field shows, from the start and also
// when it is changed while no design is open.
void TMainForm::edPitchMoveChange() {
    const QString text = edPitchMove_->text();
    bool digitsOnly = !text.isEmpty();
    for (QChar c : text)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digitsOnly) {
        movePitch_ = text.toInt();
        if (TViewForm* view = ActiveView())
            view->SetMovePitch(movePitch_);
    }
    // Anything else typed gives way to the step in force.
    const QSignalBlocker block(edPitchMove_);
    edPitchMove_->setText(QString::number(movePitch_));
    // The up-down counts on from the step shown in the field.
    const QSignalBlocker blockUpDown(upDown2_);
    upDown2_->setValue(movePitch_);
}

void TMainForm::MoveView(int dx, int dy) {
    TViewForm* view = ActiveView();
    if (!view || movePitch_ == 0)
        return; // nothing moves, so nothing is drawn again
    if (dy > 0)
        view->MoveUp(movePitch_);
    else if (dy < 0)
        view->MoveDown(movePitch_);
    else if (dx > 0)
        view->MoveLeft(movePitch_);
    else
        view->MoveRight(movePitch_);
    view->RedrawView();
}

void TMainForm::moveUpClick() {
    MoveView(0, 1);
}
void TMainForm::moveDownClick() {
    MoveView(0, -1);
}
void TMainForm::moveLeftClick() {
    MoveView(1, 0);
}
void TMainForm::moveRightClick() {
    MoveView(-1, 0);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    keyPressed_ = 1;
    if (event->key() == Qt::Key_Escape)
        escPressed_ = 1;
    QMainWindow::keyPressEvent(event);
}

void TMainForm::ConnectViewCommands() {
    connect(Action("tbtnJumpLine"), &QAction::triggered, this, &TMainForm::tbtnJumpLineClick);
    connect(Action("tbtnNdlDown"), &QAction::triggered, this, &TMainForm::tbtnNdlDownClick);
    connect(Action("tbtnDotSize"), &QAction::triggered, this, &TMainForm::tbtnDotSizeClick);
    connect(Action("tbtnEach"), &QAction::triggered, this, &TMainForm::tbtnEachClick);
    connect(Action("tbtnZoomin"), &QAction::triggered, this, &TMainForm::tbtnZoominClick);
    connect(Action("ZoomIn1"), &QAction::triggered, this, &TMainForm::tbtnZoominClick);
    connect(Action("tbtnZoomout"), &QAction::triggered, this, &TMainForm::tbtnZoomoutClick);
    connect(Action("ZoomOut1"), &QAction::triggered, this, &TMainForm::tbtnZoomoutClick);
    connect(edPitchMove_, &QLineEdit::textChanged, this, &TMainForm::edPitchMoveChange);
    connect(upDown2_, &QSpinBox::valueChanged, this,
            [this](int value) { edPitchMove_->setText(QString::number(value)); });
    auto button = [this](const char* name) { return pnlMoveSet_->findChild<QPushButton*>(name); };
    connect(button("moveUp"), &QPushButton::clicked, this, &TMainForm::moveUpClick);
    connect(button("moveDown"), &QPushButton::clicked, this, &TMainForm::moveDownClick);
    connect(button("moveLeft"), &QPushButton::clicked, this, &TMainForm::moveLeftClick);
    connect(button("moveRight"), &QPushButton::clicked, this, &TMainForm::moveRightClick);
}
