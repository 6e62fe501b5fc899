#pragma once
// "Communication select": asked at start how the PC reaches the machine
// (RS232C, USB, or USB seen as a serial port COM1 to COM30). OK stores the
// choice and whether to ask again; the main window reads it back before it
// starts the link. Closed any other way, it stores nothing.
#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

class TfrmFromNowOn : public QDialog {
    Q_OBJECT
public:
    static constexpr int kComPorts = 30;
    static constexpr int kMethodItems = 3;

    explicit TfrmFromNowOn(QWidget* owner = nullptr);

    void FormCreate();
    void rgCommuniSelClick();
    void btnOkClick();

    // The method the dialog holds (0 RS232C, 1 USB, 2 USB-COM) and the index
    // of the selected COM item (COM1 is 0; -1 none).
    int Method() const { return method_; }
    int ComIndex() const;
    QRadioButton* MethodItem(int index) const;

    QGroupBox* rgCommuniSel = nullptr;
    QComboBox* UsbComBox2 = nullptr;
    QPushButton* btnOk = nullptr;
    QCheckBox* cbFronOnNow = nullptr;

private:
    QButtonGroup* methodButtons_ = nullptr;
    int method_ = 0;
};
