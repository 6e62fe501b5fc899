#pragma once
// This program's "Options" form of the machine settings: it reads the stored
// machine type, needle count, borer and communication method when it is
// created. The pattern-setting window creates it, unseen, when the frame-out
// dialog is bound; nothing reads it and nothing on it is stored.
#include <QDialog>
#include <string>

class QButtonGroup;
class QGroupBox;
class QPushButton;

namespace library {

class TNeedleCountBox;

class TfrmModeSetting : public QDialog {
    Q_OBJECT
public:
    explicit TfrmModeSetting(QWidget* owner = nullptr);

    void FormCreate();
    void rgCommunicationClick();

    const std::string& MachineTypeText() const { return machineType_; }
    int NeedleCount() const { return needleCount_; }
    bool Borer() const { return borer_; }
    int CommMethodValue() const { return commMethod_; }

    QGroupBox* rgType = nullptr;
    TNeedleCountBox* gbNeedleType = nullptr;
    QGroupBox* rgCommunication = nullptr;
    QGroupBox* rgBorer = nullptr;
    QPushButton* btnModSetOk = nullptr;
    QPushButton* btnModeSetCancel = nullptr;

private:
    QButtonGroup* typeButtons_ = nullptr;
    QButtonGroup* commButtons_ = nullptr;
    QButtonGroup* borerButtons_ = nullptr;
    std::string machineType_;
    std::string startMode_;
    int needleCount_ = 15;
    bool borer_ = false;
    int commMethod_ = 0;
};

} // namespace library
