/*
 * A progress dialog for a serial design transfer, driven entirely from outside: the transfer sets
 * the maximum, position and step and calls StepIt. Cancel only sets a flag that the transfer polls
 * through IsCancelled, and closing from the window system is refused, so the dialog never stops
 * anything itself.
 */
#include "link/ProgForm.h"

#include <QCloseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kProgressMaximum = 300;
}

TprogForm::TprogForm(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName("progForm");
    setWindowTitle("Progress");
    setCursor(Qt::BusyCursor);

    ProgBar = new QProgressBar(this);
    ProgBar->setObjectName("ProgBar");
    // Until the transfer calls SetMax, the bar runs from 0 to 300.
    ProgBar->setRange(0, kProgressMaximum);
    ProgBar->setValue(0);
    ProgBar->setTextVisible(false);

    btnCansel = new QPushButton("Cancel", this);
    btnCansel->setObjectName("btnCansel");
    // The button gets the arrow cursor back, so Cancel does not look busy under the dialog's busy
    // cursor.
    btnCansel->setCursor(Qt::ArrowCursor);
    connect(btnCansel, &QPushButton::clicked, this, &TprogForm::btnCanselClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ProgBar);
    layout->addWidget(btnCansel, 0, Qt::AlignHCenter);
    setFixedSize(330, 100);
    if (owner)
        move(owner->geometry().center() - rect().center());
}

void TprogForm::SetMax(int maximum) {
    ProgBar->setMaximum(maximum);
}
void TprogForm::SetPosition(int position) {
    ProgBar->setValue(position);
}
void TprogForm::SetStep(int step) {
    step_ = step;
}

void TprogForm::StepIt() {
    // Like a stepping bar: past the maximum it wraps round to the minimum.
    int next = ProgBar->value() + step_;
    // With a maximum of 300, a value of 295 and a step of 10, next is 305, which becomes 0 + (305
    // - 300) = 5.
    if (next > ProgBar->maximum())
        next = ProgBar->minimum() + (next - ProgBar->maximum());
    ProgBar->setValue(next);
}

void TprogForm::btnCanselClick() {
    cancelFlag_ = 1;
}

void TprogForm::closeEvent(QCloseEvent* event) {
    // Spontaneous closes come from the window system and are ignored; a close() called from code
    // still closes the dialog.
    if (event->spontaneous())
        event->ignore();
    else
        QDialog::closeEvent(event);
}
