#pragma once
// "Options": the machine type, the number of needles, the borer and the
// communication method with the COM port of "USB-COM". OK stores them and
// applies them to the main window at once. Created without being shown, the
// dialog also serves to read the needle count that the needle panels lay out.
#include <QDialog>
#include <string>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class TMainForm;

class TfrmModeSetting : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinNeedles = 6;
    static constexpr int kMaxNeedles = 15;
    static constexpr int kUsbComPorts = 30;
    // Items of rgType.
    enum TypeItem : int { kTypeCompatible = 0, kTypeIncompatible = 1 };
    // Items of rgBorer.
    enum BorerItem : int { kBorerItem = 0, kNoBorerItem = 1 };

    // Reads the stored options (running FormCreate); owner (may be null)
    // receives the communication method at once and the rest on OK.
    explicit TfrmModeSetting(TMainForm* owner = nullptr);

    // The needle count as stored (NDLSPEC/NdlNumber, default 15, not limited to
    // 6..15), read the way the needle dialogs read it: a dialog created, not shown.
    static int ReadNeedleCount(TMainForm* owner);

    void FormCreate();
    void rgTypeClick();
    void tbNeedleTypeChange();
    void edNeedleTypeChange();
    void udNeedleTypeChange();
    void rgBorerClick();
    void rgCommunicationClick();
    void btnModSetOkClick();
    void btnModeSetCancelClick();

    // What the dialog holds.
    const std::string& MachineTypeText() const { return machineType_; }
    int NeedleCount() const { return needleCount_; }
    bool Borer() const { return borer_; }
    int CommMethodValue() const { return commMethod_; }
    // Selected items, -1 when none.
    int TypeItemIndex() const;
    int BorerItemIndex() const;
    int CommunicationItemIndex() const;
    QRadioButton* TypeItem(int index) const;
    QRadioButton* BorerItemButton(int index) const;
    QRadioButton* CommunicationItem(int index) const;

    QGroupBox* rgType = nullptr;
    QGroupBox* gbNeedleType = nullptr;
    QSlider* tbNeedleType = nullptr;
    QLineEdit* edNeedleType = nullptr;
    QSpinBox* udNeedleType = nullptr;
    QGroupBox* rgCommunication = nullptr;
    QComboBox* UsbComBox = nullptr;
    QGroupBox* rgBorer = nullptr;
    QPushButton* btnModSetOk = nullptr;
    QPushButton* btnModeSetCancel = nullptr;

private:
    void SelectCommunication(int method);
    void SetNeedleControls(int count, const QString& fieldText);

    TMainForm* mainForm_ = nullptr;
    QButtonGroup* typeButtons_ = nullptr;
    QButtonGroup* commButtons_ = nullptr;
    QButtonGroup* borerButtons_ = nullptr;
    std::string machineType_;
    int needleCount_ = kMaxNeedles;
    bool borer_ = false;
    int commMethod_ = 0;
};
