/*
 * Builds the "Communication select" dialog: three method buttons in a group box and a COM1 to
 * COM30 list. FormCreate then loads the stored method and port, and writes a default back at once
 * when a stored value has no item. A method click updates method_ and enables the port list only
 * for USB-COM. OK writes the method, the port index and the check box, then accepts.
 */
#include "link/CommSelectForm.h"

#include "link/LinkSettings.h"
#include "platform/Settings.h"
#include "platform/WindowSize.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmFromNowOn::TfrmFromNowOn(QWidget* owner)
    // No title-bar buttons: the operator answers with OK.
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmFromNowOn");
    setWindowTitle("Communication select");

    rgCommuniSel = new QGroupBox("Communication select", this);
    rgCommuniSel->setObjectName("rgCommuniSel");
    methodButtons_ = new QButtonGroup(this);
    // Two columns, filled column by column: RS232C and USB, then USB-COM.
    auto* methods = new QGridLayout(rgCommuniSel);
    const char* items[kMethodItems] = {"RS232C", "USB", "USB-COM"};
    for (int i = 0; i < kMethodItems; ++i) {
        auto* item = new QRadioButton(items[i], rgCommuniSel);
        item->setObjectName(QString("rgCommuniSelItem%1").arg(i));
        // Each button's id is its index (0 RS232C, 1 USB, 2 USB-COM), which both button(method_)
        // and checkedId() rely on.
        methodButtons_->addButton(item, i);
        // i % 2 is the row and i / 2 the column: RS232C at (0,0), USB at (1,0), USB-COM at (0,1).
        methods->addWidget(item, i % 2, i / 2);
    }

    UsbComBox2 = new QComboBox(this);
    UsbComBox2->setObjectName("UsbComBox2");
    for (int port = 1; port <= kComPorts; ++port)
        UsbComBox2->addItem(QString("COM%1").arg(port));

    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    auto* later = new QLabel("It can be set up with Options Menu later.", this);
    later->setObjectName("lbLater");
    cbFronOnNow = new QCheckBox("From now on, this Tip won't be done", this);
    cbFronOnNow->setObjectName("cbFronOnNow");
    // Checked by default, so OK pressed without a change stores that the dialog is not shown
    // again.
    cbFronOnNow->setChecked(true);

    auto* choice = new QHBoxLayout;
    choice->addWidget(rgCommuniSel, 1);
    choice->addWidget(UsbComBox2, 0, Qt::AlignBottom);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(later, 1);
    bottom->addWidget(btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addLayout(bottom);
    layout->addWidget(cbFronOnNow);

    connect(methodButtons_, &QButtonGroup::idClicked, this, [this] { rgCommuniSelClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });

    FormCreate();

    adjustSize();
    // Centred after adjustSize, so the final size is what gets centred.
    platform::CentreOnScreen(*this, QGuiApplication::primaryScreen());
}

void TfrmFromNowOn::FormCreate() {
    platform::IniSettings settings;
    using namespace LinkSettings;
    // 1. The stored method and COM port; a port without an item becomes COM1
    //    in the settings at once.
    method_ = settings.ReadInteger(CommMethod.section, CommMethod.name, CommMethod.defaultValue);
    const int comIndex =
        settings.ReadInteger(UsbComNumber.section, UsbComNumber.name, UsbComNumber.defaultValue);
    // Index 0 is COM1, so a stored 29 selects COM30; a stored 30 or -1 selects COM1, and 0 is
    // written back.
    if (comIndex >= 0 && comIndex < kComPorts) {
        UsbComBox2->setCurrentIndex(comIndex);
    } else {
        UsbComBox2->setCurrentIndex(0);
        settings.WriteInteger(UsbComNumber.section, UsbComNumber.name, 0);
    }
    // 2. The method's item; an unknown method becomes RS232C in the settings at once.
    if (method_ < kCommRs232c || method_ > kCommUsbCom) {
        method_ = kCommRs232c;
        settings.WriteInteger(CommMethod.section, CommMethod.name, kCommRs232c);
    }
    // Safe to index here because the method was just forced into the button range.
    methodButtons_->button(method_)->setChecked(true);
    UsbComBox2->setEnabled(method_ == kCommUsbCom);
}

int TfrmFromNowOn::ComIndex() const {
    return UsbComBox2->currentIndex();
}

QRadioButton* TfrmFromNowOn::MethodItem(int index) const {
    return static_cast<QRadioButton*>(methodButtons_->button(index));
}

void TfrmFromNowOn::rgCommuniSelClick() {
    using namespace LinkSettings;
    // Any id other than USB or USB-COM, including -1 for none checked, becomes RS232C.
    switch (methodButtons_->checkedId()) {
    case kCommUsb:
        method_ = kCommUsb;
        break;
    case kCommUsbCom:
        method_ = kCommUsbCom;
        break;
    default:
        method_ = kCommRs232c;
        break;
    }
    UsbComBox2->setEnabled(method_ == kCommUsbCom);
}

void TfrmFromNowOn::btnOkClick() {
    {
        platform::IniSettings settings;
        using namespace LinkSettings;
        settings.WriteInteger(CommMethod.section, CommMethod.name, method_);
        // The port index is stored even when the method is not USB-COM.
        settings.WriteInteger(UsbComNumber.section, UsbComNumber.name, ComIndex());
        settings.WriteBool(FromNowOn.section, FromNowOn.name, cbFronOnNow->isChecked());
    }
    accept();
}
