#pragma once
// "Port Setting": the serial port (1 or 2) and the baud rate of the RS232C
// link; the baud rate serves the USB-COM link too. OK stores both in the
// settings and hands them to the main window; the port watch then opens the
// port with them.
#include <QDialog>
#include <array>

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;
class TMainForm;

class TcommSettingForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPortItems = 2;
    static constexpr std::array<int, 6> kBaudRates{4800, 9600, 19200, 38400, 57600, 115200};

    // Reads the stored values; owner (may be null) receives them on OK.
    explicit TcommSettingForm(TMainForm* owner = nullptr);

    void FormCreate();
    void portRadioGroupClick();
    void baudRadioGroupClick();
    void btnCommSetOkClick();
    void btnCommSetCancelClick();

    // The values the dialog holds, and the selected items (-1: none).
    int PortNumber() const { return portNumber_; }
    int BaudRate() const { return baudRate_; }
    int PortItemIndex() const;
    int BaudItemIndex() const;
    QRadioButton* PortItem(int index) const;
    QRadioButton* BaudItem(int index) const;

    QGroupBox* portRadioGroup = nullptr;
    QGroupBox* baudRadioGroup = nullptr;
    QPushButton* btnCommSetOk = nullptr;
    QPushButton* btnCommSetCancel = nullptr;

private:
    TMainForm* mainForm_ = nullptr;
    QButtonGroup* portButtons_ = nullptr;
    QButtonGroup* baudButtons_ = nullptr;
    int portNumber_ = 1;
    int baudRate_ = 38400;
};
