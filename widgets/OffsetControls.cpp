/*
 * Builds the offset panel into the dialog it is given and keeps offsetX_ and offsetY_ in step with
 * the two edits. Each change of an edit's text reaches TenthsEditChange through textChanged and
 * its handler, whether the text was typed, shown by ShowValues or written by Reset;
 * TenthsEditChange decides whether the value is taken. Only Reset is wired here; the derived
 * dialog connects the accept and close buttons itself.
 */
#include "widgets/OffsetControls.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Six characters fit the widest value of the range, "-999.9"; the limit applies to typed text
// only.
constexpr int kEditMaxLength = 6;

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* hint) {
    return MakeLimitedEdit(parent, name, hint, kEditMaxLength);
}

} // namespace

TOffsetControls::TOffsetControls(QDialog* form, const char* okCaption, const char* cancelCaption)
    : form_(form) {
    // Leaves only the title bar and the close box on the dialog's frame.
    form->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);

    auto* panel = new QWidget(form);
    panel->setObjectName("Panel1");
    edOfsX = MakeEdit(panel, "edOfsX", "Input X distance");
    edOfsY = MakeEdit(panel, "edOfsY", "Input Y distance");
    auto* picture = new QLabel(QString::fromUtf8("\u2194 \u2195"), panel);
    picture->setObjectName("Image1");
    picture->setAlignment(Qt::AlignCenter);
    auto* panelLayout = new QGridLayout(panel);
    // The picture spans both rows, to the left of the X and Y edits.
    panelLayout->addWidget(picture, 0, 0, 2, 1);
    panelLayout->addWidget(new QLabel("X:", panel), 0, 1);
    panelLayout->addWidget(edOfsX, 0, 2);
    panelLayout->addWidget(new QLabel("Y:", panel), 1, 1);
    panelLayout->addWidget(edOfsY, 1, 2);

    btnOffsetReset = MakeButton(form, "btnOffsetReset", "Reset");
    btnOffsetOk = MakeButton(form, "btnOffsetOk", okCaption);
    // MakeButton turns auto-default off on each button, so Enter goes to OK and not to the focused
    // button.
    btnOffsetOk->setDefault(true);
    btnOffsetCancel = MakeButton(form, "btnOffsetCancel", cancelCaption);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOffsetReset);
    buttons->addStretch();
    buttons->addWidget(btnOffsetOk);
    buttons->addWidget(btnOffsetCancel);

    auto* layout = new QVBoxLayout(form);
    layout->addWidget(panel);
    layout->addLayout(buttons);

    // The form is the context of each connection, so the connections end when the form is
    // destroyed.
    QObject::connect(edOfsX, &QLineEdit::textChanged, form, [this] { edOfsXChange(edOfsX); });
    QObject::connect(edOfsY, &QLineEdit::textChanged, form, [this] { edOfsYChange(edOfsY); });
    QObject::connect(btnOffsetReset, &QPushButton::clicked, form,
                     [this] { btnOffsetResetClick(btnOffsetReset); });
}

void TOffsetControls::ShowValues(int offsetX, int offsetY) {
    offsetX_ = offsetX;
    offsetY_ = offsetY;
    SetEditText(edOfsX, paramrules::FormatTenths(offsetX_));
    SetEditText(edOfsY, paramrules::FormatTenths(offsetY_));
}

bool TOffsetControls::ReportEmptyValues() {
    return ReportEmptyEdits({edOfsX, edOfsY}, form_);
}

void TOffsetControls::EditChange(QLineEdit* edit, int& value) {
    TenthsEditChange(edit, value);
}

void TOffsetControls::edOfsXChange(QObject*) {
    EditChange(edOfsX, offsetX_);
}

void TOffsetControls::edOfsYChange(QObject*) {
    EditChange(edOfsY, offsetY_);
}

void TOffsetControls::btnOffsetResetClick(QObject*) {
    // The values are set before the texts; writing "0" runs an edit's handler only when that edit
    // did not already show "0".
    offsetX_ = paramrules::HeaderDefaults().OffsetX;
    offsetY_ = paramrules::HeaderDefaults().OffsetY;
    SetEditText(edOfsX, "0");
    SetEditText(edOfsY, "0");
}
