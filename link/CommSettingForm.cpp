/*
 * Shows "Port Setting": a drawing of the two serial sockets, a port group and a baud group built
 * by MakeRadioGroup, and Ok and Cancel. FormCreate reads the stored port number and rate and shows
 * them with SelectItem. Clicks change portNumber_ and baudRate_ only for a valid item. Ok writes
 * both values, hands them to the main form when there is one, and accepts; Cancel stores nothing.
 */
#include "link/CommSettingForm.h"

#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "platform/Settings.h"
#include "platform/WindowSize.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The back panel of the machine with its two serial connectors, so that the
// operator sees which socket is "port1" and which "port2".
class ConnectorPicture : public QWidget {
public:
    // A fixed size, so the layout reserves the whole drawing.
    explicit ConnectorPicture(QWidget* parent) : QWidget(parent) {
        setObjectName("imgConnectors");
        setFixedSize(kWidth, kHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The widget's whole area is painted here, so the background is filled first.
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.setPen(QPen(Qt::darkGray, 2));
        painter.setBrush(QColor(210, 210, 200));
        painter.drawRoundedRect(QRectF(4, 4, kWidth - 8, kHeight - 30), 6, 6);
        const char* labels[2] = {"port1", "port2"};
        for (int i = 0; i < 2; ++i) {
            // The sockets are 90 px apart: port1 spans x 24 to 84 and port2 spans 114 to 174, both
            // inside the 200 px width.
            const qreal left = 24 + i * 90;
            // A D-shaped socket with its two rows of pins.
            QPolygonF shell;
            // A trapezoid 60 px wide at the top and 48 px at the bottom.
            shell << QPointF(left, 22) << QPointF(left + 60, 22) << QPointF(left + 54, 46)
                  << QPointF(left + 6, 46);
            painter.setPen(QPen(Qt::black, 1.5));
            painter.setBrush(QColor(90, 90, 90));
            painter.drawPolygon(shell);
            painter.setBrush(QColor(230, 200, 80));
            painter.setPen(Qt::NoPen);
            // Five pins in the upper row and four in the lower one, each spaced 9 px; the lower
            // row is shifted 4 px to sit between the upper pins.
            for (int pin = 0; pin < 5; ++pin)
                painter.drawEllipse(QPointF(left + 12 + pin * 9, 29), 2, 2);
            for (int pin = 0; pin < 4; ++pin)
                painter.drawEllipse(QPointF(left + 16 + pin * 9, 39), 2, 2);
            painter.setPen(Qt::black);
            painter.drawText(QRectF(left, 50, 60, 16), Qt::AlignCenter, labels[i]);
        }
        painter.drawText(QRectF(0, kHeight - 24, kWidth, 20), Qt::AlignCenter, "Baud rate");
    }

private:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;
};

// Button ids equal item indices, and object names take the form portRadioGroupItem1. The
// QButtonGroup belongs to parent, not to the group box.
QGroupBox* MakeRadioGroup(QWidget* parent, const char* name, const char* caption, QButtonGroup*& buttons,
                          const QStringList& items) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    buttons = new QButtonGroup(parent);
    auto* layout = new QVBoxLayout(group);
    for (int i = 0; i < items.size(); ++i) {
        auto* item = new QRadioButton(items[i], group);
        item->setObjectName(QString("%1Item%2").arg(name).arg(i));
        buttons->addButton(item, i);
        layout->addWidget(item);
    }
    return group;
}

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

} // namespace

TcommSettingForm::TcommSettingForm(TMainForm* owner) : QDialog(owner), mainForm_(owner) {
    setObjectName("commSettingForm");
    setWindowTitle("Port Setting");

    auto* picture = new ConnectorPicture(this);
    auto* serialLabel = new QLabel("Serial port", this);
    serialLabel->setObjectName("lbSerialPort");
    portRadioGroup = MakeRadioGroup(this, "portRadioGroup", "Port No.", portButtons_, {"Port 1", "Port 2"});
    auto* speedLabel = new QLabel("Communicate Speed", this);
    speedLabel->setObjectName("lbCommunicateSpeed");
    baudRadioGroup = MakeRadioGroup(this, "baudRadioGroup", "Baud rate", baudButtons_,
                                    {" 4800", " 9600", "19200", "38400", "57600", "115200"});

    btnCommSetOk = new QPushButton("Ok", this);
    btnCommSetOk->setObjectName("btnCommSetOk");
    btnCommSetOk->setDefault(true);
    btnCommSetCancel = new QPushButton("Cancel", this);
    btnCommSetCancel->setObjectName("btnCommSetCancel");

    auto* groups = new QGridLayout;
    groups->addWidget(serialLabel, 0, 0);
    groups->addWidget(portRadioGroup, 1, 0, Qt::AlignTop);
    groups->addWidget(speedLabel, 0, 1);
    groups->addWidget(baudRadioGroup, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCommSetOk);
    buttons->addWidget(btnCommSetCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    connect(portButtons_, &QButtonGroup::idClicked, this, [this] { portRadioGroupClick(); });
    connect(baudButtons_, &QButtonGroup::idClicked, this, [this] { baudRadioGroupClick(); });
    connect(btnCommSetOk, &QPushButton::clicked, this, [this] { btnCommSetOkClick(); });
    connect(btnCommSetCancel, &QPushButton::clicked, this, [this] { btnCommSetCancelClick(); });

    FormCreate();

    adjustSize();
    platform::CentreOnScreen(*this, QGuiApplication::primaryScreen());
}

void TcommSettingForm::FormCreate() {
    platform::IniSettings settings;
    const auto& port = LinkSettings::PortNumber;
    const auto& baud = LinkSettings::SpeedBaud;
    portNumber_ = settings.ReadInteger(port.section, port.name, port.defaultValue);
    baudRate_ = settings.ReadInteger(baud.section, baud.name, baud.defaultValue);
    // A stored value without an item selects none and stays the dialog's value.
    SelectItem(portButtons_, portNumber_ - 1);
    // The item whose kBaudRates entry equals the stored rate is selected; a rate not in the table
    // leaves -1 and no item selected.
    int baudItem = -1;
    for (int i = 0; i < static_cast<int>(kBaudRates.size()); ++i)
        if (kBaudRates[i] == baudRate_)
            baudItem = i;
    SelectItem(baudButtons_, baudItem);
}

int TcommSettingForm::PortItemIndex() const {
    return portButtons_->checkedId();
}

int TcommSettingForm::BaudItemIndex() const {
    return baudButtons_->checkedId();
}

QRadioButton* TcommSettingForm::PortItem(int index) const {
    return static_cast<QRadioButton*>(portButtons_->button(index));
}

QRadioButton* TcommSettingForm::BaudItem(int index) const {
    return static_cast<QRadioButton*>(baudButtons_->button(index));
}

void TcommSettingForm::portRadioGroupClick() {
    const int item = PortItemIndex();
    // -1 (nothing checked) and out-of-range ids leave the held value unchanged.
    if (item >= 0 && item < kPortItems)
        portNumber_ = item + 1;
}

void TcommSettingForm::baudRadioGroupClick() {
    const int item = BaudItemIndex();
    if (item >= 0 && item < static_cast<int>(kBaudRates.size()))
        baudRate_ = kBaudRates[item];
}

void TcommSettingForm::btnCommSetOkClick() {
    {
        platform::IniSettings settings;
        const auto& port = LinkSettings::PortNumber;
        const auto& baud = LinkSettings::SpeedBaud;
        settings.WriteInteger(port.section, port.name, portNumber_);
        settings.WriteInteger(baud.section, baud.name, baudRate_);
    }
    // Without a main form only the settings file changes; otherwise SetDsrCheck(0) runs before the
    // new port and rate are passed on.
    if (mainForm_) {
        mainForm_->SetDsrCheck(0);
        mainForm_->SetPortSettings(portNumber_, baudRate_);
    }
    accept();
}

void TcommSettingForm::btnCommSetCancelClick() {
    // The values held since FormCreate are dropped, and nothing is written.
    reject();
}
