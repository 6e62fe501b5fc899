/*
 * A small modal dialog asks for a height in millimetres of at most two digits. The caller binds a
 * string with BindHeightText, and the field starts at the leading number of that text. Each edit
 * is rewritten to the last accepted number. OK writes the field's text into the bound string and
 * closes with kResultOk; Cancel closes with kResultCancel and leaves the string as it was. OK on
 * an empty field shows an information box and keeps the dialog open.
 */
#include "machine-setup/CapSizeInputDialog.h"

#include "machine-setup/FrameGeometry.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kHeightDigits = 2;
}

TdlgCapSizeInput::TdlgCapSizeInput(QWidget* owner) : QDialog(owner) {
    setObjectName("dlgCapSizeInput");
    setWindowTitle("Input");
    setFixedSize(265, 112);
    QFont font("Arial");
    font.setPixelSize(12);
    setFont(font);

    edSizeCap_ = new QLineEdit("0", this);
    edSizeCap_->setObjectName("edSizeCap");
    // Two digits cap a typed height at 99.
    edSizeCap_->setMaxLength(kHeightDigits);
    edSizeCap_->setAttribute(Qt::WA_InputMethodEnabled, false);
    OKBtn_ = new QPushButton("OK", this);
    OKBtn_->setObjectName("OKBtn");
    OKBtn_->setDefault(true);
    CancelBtn_ = new QPushButton("Cancel", this);
    CancelBtn_->setObjectName("CancelBtn");

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Size Height:", this));
    row->addWidget(edSizeCap_);
    row->addWidget(new QLabel("mm", this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn_);
    buttons->addWidget(CancelBtn_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);

    connect(edSizeCap_, &QLineEdit::textChanged, this, &TdlgCapSizeInput::edSizeCapChange);
    connect(OKBtn_, &QPushButton::clicked, this, &TdlgCapSizeInput::OKBtnClick);
    connect(CancelBtn_, &QPushButton::clicked, this, [this] { done(kResultCancel); });
}

void TdlgCapSizeInput::BindHeightText(std::string* text) {
    heightText_ = text;
    // A null string leaves the field at 0, and OK then writes nothing back.
    value_ = text ? LeadingNumber(*text) : 0;
    edSizeCap_->setText(QString::number(value_));
}

void TdlgCapSizeInput::edSizeCapChange() {
    // changing_ ignores the textChanged that the setText below raises.
    if (changing_)
        return;
    const std::string text = edSizeCap_->text().toStdString();
    // An emptied field is left empty so the operator can retype; OK refuses it.
    if (text.empty())
        return;
    // value_ keeps the last accepted number, so a rejected keystroke shows that number again.
    if (IsDigitsText(text))
        value_ = LeadingNumber(text);
    // A keystroke that left other than digits is undone; leading zeros go.
    changing_ = true;
    edSizeCap_->setText(QString::number(value_));
    changing_ = false;
}

void TdlgCapSizeInput::OKBtnClick() {
    // The field's text, not value_, goes back to the caller.
    if (!edSizeCap_->text().isEmpty()) {
        if (heightText_)
            *heightText_ = edSizeCap_->text().toStdString();
        done(kResultOk);
        return;
    }
    platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SDataInput),
                             Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    // Focus returns to the empty field after the box closes.
    edSizeCap_->setFocus();
}
