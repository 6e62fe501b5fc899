/*
 * Builds and runs the Options dialog for machine type, needle count, communication method with its
 * USB-COM port, and borer. FormCreate reads the stored values, lets the main form settle the
 * method and port, and shows the result in the radio groups and needle controls; the click
 * handlers then change only the dialog's member copies. The track bar, field and up-down for the
 * needle count all pass through edNeedleTypeChange, and signal blockers stop them from
 * re-triggering one another. Ok writes the settings, applies the method (starting USB or letting
 * the USB device go), and closes the dialog only when that method took effect.
 */
#include "link/ModeSettingForm.h"

#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "link/MainForm.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/WindowSize.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// A machine head seen from the front with its row of needle bars, beside the
// needle count.
class MachineHeadPicture : public QWidget {
public:
    explicit MachineHeadPicture(QWidget* parent) : QWidget(parent) {
        setObjectName("imgMachineHead");
        // The fixed size keeps the layout from stretching the drawing, whose coordinates assume
        // exactly kWidth by kHeight.
        setFixedSize(kWidth, kHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::darkGray, 1.5));
        painter.setBrush(QColor(215, 215, 205));
        painter.drawRoundedRect(QRectF(6, 4, kWidth - 12, 26), 4, 4);
        painter.setBrush(QColor(120, 120, 120));
        // Always fifteen bars, whatever the needle count, spaced over the width less 20 from x =
        // 10: a step of 130 / 15, about 8.7 pixels.
        for (int i = 0; i < 15; ++i) {
            const qreal x = 10 + i * (kWidth - 20) / 15.0;
            painter.drawRect(QRectF(x, 30, 3, 22));
        }
    }

private:
    static constexpr int kWidth = 150;
    static constexpr int kHeight = 56;
};

// Item ids in the button group are the item indexes, so checkedId() and button(i) work with those
// indexes. Items fill column by column.
QGroupBox* MakeRadioGroup(QWidget* parent, const char* name, const QString& caption, QButtonGroup*& buttons,
                          const QStringList& items, int columns) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    buttons = new QButtonGroup(parent);
    auto* layout = new QGridLayout(group);
    // Rows are the item count divided by columns, rounded up. For example, 3 items in 2 columns
    // give 2 rows, so items 0 and 1 fill column 0 and item 2 goes to row 0 of column 1.
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], group);
        item->setObjectName(QString("%1Item%2").arg(name).arg(i));
        buttons->addButton(item, i);
        layout->addWidget(item, i % rows, i / rows);
    }
    return group;
}

// An index with no button, such as -1, leaves every item unchecked.
void SelectItem(QButtonGroup* buttons, int index) {
    if (QAbstractButton* item = buttons->button(index)) {
        item->setChecked(true);
        return;
    }
    // No item for the value: none is shown selected.
    buttons->setExclusive(false);
    for (QAbstractButton* item : buttons->buttons())
        item->setChecked(false);
    buttons->setExclusive(true);
}

// Machine types as SetMachineType takes them.
constexpr int kApplyTwoWay = 0;
constexpr int kApplyPast = 1;

// Empty text passes, so callers check for emptiness themselves.
bool AllDigits(const QString& text) {
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

} // namespace

TfrmModeSetting::TfrmModeSetting(TMainForm* owner) : QDialog(owner), mainForm_(owner) {
    setObjectName("frmModeSetting");
    setWindowTitle("Options");

    rgType = MakeRadioGroup(this, "rgType", "Machine type", typeButtons_,
                            {"Compatible with QIMRA Link", "Incompatible with QIMRA Link"}, 1);

    gbNeedleType = new QGroupBox("Number of Needle", this);
    gbNeedleType->setObjectName("gbNeedleType");
    tbNeedleType = new QSlider(Qt::Horizontal, gbNeedleType);
    tbNeedleType->setObjectName("tbNeedleType");
    tbNeedleType->setRange(kMinNeedles, kMaxNeedles);
    tbNeedleType->setValue(kMaxNeedles);
    tbNeedleType->setTickPosition(QSlider::TicksBelow);
    tbNeedleType->setPageStep(1);
    // These starting values are replaced by FormCreate with the stored count.
    edNeedleType = new QLineEdit("15", gbNeedleType);
    edNeedleType->setObjectName("edNeedleType");
    // Two characters at most keep the typed count to two digits.
    edNeedleType->setMaxLength(2);
    edNeedleType->setFixedWidth(36);
    udNeedleType = new QSpinBox(gbNeedleType);
    udNeedleType->setObjectName("udNeedleType");
    udNeedleType->setRange(kMinNeedles, kMaxNeedles);
    udNeedleType->setValue(kMaxNeedles);
    auto* needleLayout = new QGridLayout(gbNeedleType);
    needleLayout->addWidget(tbNeedleType, 0, 0, 1, 3);
    needleLayout->addWidget(edNeedleType, 1, 0);
    needleLayout->addWidget(udNeedleType, 1, 1);
    needleLayout->addWidget(new MachineHeadPicture(gbNeedleType), 2, 0, 1, 3, Qt::AlignHCenter);

    rgCommunication = MakeRadioGroup(this, "rgCommunication", "Communication", commButtons_,
                                     {"RS232C", "USB", "USB-COM"}, 2);
    UsbComBox = new QComboBox(this);
    UsbComBox->setObjectName("UsbComBox");
    // Item i - 1 is COMi, and the combo index itself is what gets stored as the USB-COM number.
    for (int i = 1; i <= kUsbComPorts; ++i)
        UsbComBox->addItem(QString("COM%1").arg(i));
    UsbComBox->setEnabled(false);

    rgBorer = MakeRadioGroup(this, "rgBorer", "Borer", borerButtons_, {"Borer", "No Borer"}, 1);

    btnModSetOk = new QPushButton("Ok", this);
    btnModSetOk->setObjectName("btnModSetOk");
    btnModSetOk->setDefault(true);
    btnModeSetCancel = new QPushButton("Cancel", this);
    btnModeSetCancel->setObjectName("btnModeSetCancel");

    auto* communication = new QHBoxLayout;
    communication->addWidget(rgCommunication, 1);
    communication->addWidget(UsbComBox, 0, Qt::AlignBottom);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnModSetOk);
    buttons->addWidget(btnModeSetCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rgType);
    layout->addWidget(gbNeedleType);
    layout->addLayout(communication);
    layout->addWidget(rgBorer);
    layout->addLayout(buttons);

    // idClicked comes only from user clicks, not from setChecked, so SelectItem in FormCreate does
    // not run these handlers.
    connect(typeButtons_, &QButtonGroup::idClicked, this, [this] { rgTypeClick(); });
    connect(tbNeedleType, &QSlider::valueChanged, this, [this] { tbNeedleTypeChange(); });
    connect(edNeedleType, &QLineEdit::textChanged, this, [this] { edNeedleTypeChange(); });
    connect(udNeedleType, &QSpinBox::valueChanged, this, [this] { udNeedleTypeChange(); });
    connect(borerButtons_, &QButtonGroup::idClicked, this, [this] { rgBorerClick(); });
    connect(commButtons_, &QButtonGroup::idClicked, this, [this] { rgCommunicationClick(); });
    connect(btnModSetOk, &QPushButton::clicked, this, [this] { btnModSetOkClick(); });
    connect(btnModeSetCancel, &QPushButton::clicked, this, [this] { btnModeSetCancelClick(); });

    // Values are loaded only after every widget exists, because FormCreate sets all of them.
    FormCreate();

    adjustSize();
    platform::CentreOnScreen(*this, QGuiApplication::primaryScreen());
}

// Builds the whole dialog without showing it, so FormCreate reads the stored count; doing so also
// calls SetCommMethod on the main form.
int TfrmModeSetting::ReadNeedleCount(TMainForm* owner) {
    TfrmModeSetting dialog(owner);
    return dialog.NeedleCount();
}

void TfrmModeSetting::FormCreate() {
    using namespace LinkSettings;
    int usbComIndex = 0;
    {
        platform::IniSettings settings;
        machineType_ = settings.ReadString(MachineType.section, MachineType.name, MachineType.defaultValue);
        needleCount_ = settings.ReadInteger(NdlNumber.section, NdlNumber.name, NdlNumber.defaultValue);
        borer_ = settings.ReadBool(BorerType.section, BorerType.name, BorerType.defaultValue);
        commMethod_ = settings.ReadInteger(CommMethod.section, CommMethod.name, CommMethod.defaultValue);
        usbComIndex =
            settings.ReadInteger(UsbComNumber.section, UsbComNumber.name, UsbComNumber.defaultValue);
    }
    // A stored method the link does not know would leave it sending nothing.
    if (commMethod_ < kCommRs232c || commMethod_ > kCommUsbCom)
        commMethod_ = kCommRs232c;
    if (mainForm_) {
        mainForm_->SetCommMethod(commMethod_);
        commMethod_ = mainForm_->GetCommMethod();
        usbComIndex = mainForm_->GetUsbComNumber();
    }
    SelectCommunication(commMethod_);
    // A port index outside the combo's range shows no port at all (-1) instead of a wrong one.
    UsbComBox->setCurrentIndex(usbComIndex >= 0 && usbComIndex < kUsbComPorts ? usbComIndex : -1);

    // An unknown type text checks neither item, but machineType_ keeps that text until Ok.
    if (machineType_ == kMachineTwoWay)
        SelectItem(typeButtons_, kTypeCompatible);
    else if (machineType_ == kMachinePast)
        SelectItem(typeButtons_, kTypeIncompatible);
    else
        SelectItem(typeButtons_, -1);
    // The track bar and the up-down keep their range; the field and the count
    // keep the value as stored.
    SetNeedleControls(needleCount_, QString::number(needleCount_));
    SelectItem(borerButtons_, borer_ ? kBorerItem : kNoBorerItem);
}

void TfrmModeSetting::SelectCommunication(int method) {
    SelectItem(commButtons_, method);
    UsbComBox->setEnabled(method == LinkSettings::kCommUsbCom);
}

// All three controls are blocked so that none of the change handlers run. The field text is
// separate from the count, so a stored count outside the range shows as stored while the track bar
// and up-down clamp it; the text is set only when it differs.
void TfrmModeSetting::SetNeedleControls(int count, const QString& fieldText) {
    const QSignalBlocker blockTrack(tbNeedleType);
    const QSignalBlocker blockField(edNeedleType);
    const QSignalBlocker blockUpDown(udNeedleType);
    tbNeedleType->setValue(count);
    udNeedleType->setValue(count);
    if (edNeedleType->text() != fieldText)
        edNeedleType->setText(fieldText);
}

// -1 when no item is checked; the handlers below ignore that case.
int TfrmModeSetting::TypeItemIndex() const {
    return typeButtons_->checkedId();
}

int TfrmModeSetting::BorerItemIndex() const {
    return borerButtons_->checkedId();
}

int TfrmModeSetting::CommunicationItemIndex() const {
    return commButtons_->checkedId();
}

QRadioButton* TfrmModeSetting::TypeItem(int index) const {
    return static_cast<QRadioButton*>(typeButtons_->button(index));
}

QRadioButton* TfrmModeSetting::BorerItemButton(int index) const {
    return static_cast<QRadioButton*>(borerButtons_->button(index));
}

QRadioButton* TfrmModeSetting::CommunicationItem(int index) const {
    return static_cast<QRadioButton*>(commButtons_->button(index));
}

// With no item checked, the type text read at start stays.
void TfrmModeSetting::rgTypeClick() {
    const int item = TypeItemIndex();
    if (item == kTypeCompatible)
        machineType_ = LinkSettings::kMachineTwoWay;
    else if (item == kTypeIncompatible)
        machineType_ = LinkSettings::kMachinePast;
}

// This setText is not blocked, so edNeedleTypeChange runs and does the clamping.
void TfrmModeSetting::tbNeedleTypeChange() {
    // The field shows the position, and its change handler takes it over.
    edNeedleType->setText(QString::number(tbNeedleType->value()));
}

// Text that is empty, "-" or not all digits keeps the previous count, and the field is then
// rewritten to that count. Digits above kMaxNeedles, for example, become kMaxNeedles through the
// track bar and show as such.
void TfrmModeSetting::edNeedleTypeChange() {
    const QString text = edNeedleType->text();
    if (!text.isEmpty() && text != "-" && AllDigits(text))
        needleCount_ = text.toInt(); // at most two digits
    // The track bar's range clamps the count, and the field follows the track bar.
    const QSignalBlocker blockTrack(tbNeedleType);
    tbNeedleType->setValue(needleCount_);
    // Read back so that needleCount_ holds the clamped value.
    needleCount_ = tbNeedleType->value();
    SetNeedleControls(needleCount_, QString::number(needleCount_));
}

// The up-down takes the same route through the field as the track bar.
void TfrmModeSetting::udNeedleTypeChange() {
    edNeedleType->setText(QString::number(udNeedleType->value()));
}

void TfrmModeSetting::rgBorerClick() {
    const int item = BorerItemIndex();
    if (item == kBorerItem)
        borer_ = true;
    else if (item == kNoBorerItem)
        borer_ = false;
}

void TfrmModeSetting::rgCommunicationClick() {
    const int item = CommunicationItemIndex();
    // -1 (no item checked) is ignored, so commMethod_ stays in range.
    if (item < LinkSettings::kCommRs232c || item > LinkSettings::kCommUsbCom)
        return;
    commMethod_ = item;
    UsbComBox->setEnabled(item == LinkSettings::kCommUsbCom);
}

// Type, count, borer and port are stored first, whatever becomes of the method; the method is
// stored afterwards, once its outcome is known.
void TfrmModeSetting::btnModSetOkClick() {
    using namespace LinkSettings;
    bool resultOk = false;
    const int usbComIndex = UsbComBox->currentIndex();
    {
        platform::IniSettings settings;
        settings.WriteString(MachineType.section, MachineType.name, machineType_);
        // The track bar's value is stored, so the count saved is always within its range.
        settings.WriteInteger(NdlNumber.section, NdlNumber.name, tbNeedleType->value());
        settings.WriteBool(BorerType.section, BorerType.name, borer_);
        settings.WriteInteger(UsbComNumber.section, UsbComNumber.name, usbComIndex);
    }
    if (mainForm_)
        mainForm_->SetUsbComNumber(usbComIndex);

    // RS232C and USB-COM take effect at once. If a USB device is found it is let go and the link
    // is marked inactive, and the COM watch timer starts in either case.
    if (commMethod_ == kCommRs232c || commMethod_ == kCommUsbCom) {
        resultOk = true;
        if (mainForm_) {
            mainForm_->SetCommMethod(commMethod_);
            if (mainForm_->UsbDeviceFound()) {
                // The USB device is let go; the operator may unplug it once done.
                mainForm_->ReleaseUsbDevice();
                mainForm_->SetUsbActive(false);
                platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SUSBcablePull),
                                         Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                         platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
            }
            mainForm_->Link().ComWatchTimer().start();
        }
    } else if (commMethod_ == kCommUsb) {
        // USB that is already the method needs no start; switching to USB counts only if
        // StartUsbReceive succeeds.
        if (!mainForm_ || mainForm_->GetCommMethod() == kCommUsb) {
            resultOk = true;
        } else if (mainForm_->StartUsbReceive()) {
            mainForm_->SetCommMethod(kCommUsb);
            resultOk = true;
        } else {
            // USB could not start: the previous method stays, and so does the dialog.
            commMethod_ = mainForm_->GetCommMethod();
            // The radio group shows the method actually in force, so the user sees that the change
            // did not take.
            SelectCommunication(commMethod_);
        }
    }

    {
        platform::IniSettings settings;
        // After a failed USB start this stores the previous method, not the one chosen.
        settings.WriteInteger(CommMethod.section, CommMethod.name, commMethod_);
    }
    if (mainForm_) {
        // A type text that is neither value is applied, and stored, as "TWOWAY".
        mainForm_->SetMachineType(machineType_ == kMachinePast ? kApplyPast : kApplyTwoWay);
        mainForm_->SetBorerType(borer_);
    }
    // Only a failed USB start leaves resultOk false, keeping the dialog open even though the other
    // settings have been written.
    if (resultOk)
        accept();
}

void TfrmModeSetting::btnModeSetCancelClick() {
    // Cancel writes nothing, but whatever FormCreate already passed to the main form stays
    // applied.
    reject();
}
