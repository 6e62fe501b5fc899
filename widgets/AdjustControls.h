#pragma once
// The controls of the adjust dialogs, shared by the design's "Adjust" and the
// machine's "Remote Adjust": scale in X and Y, rotation angle, width change
// and conversion. Each number has a track bar, an edit and an up-down that
// follow one another; each group has its "Default" button. The controls are
// built into the dialog that inherits them, which adds its own buttons below
// the groups. Handlers take the control that caused
// them, so that every dialog of this family wires them the same way.
#include "design/ParamRules.h"
#include "widgets/ParamControls.h"

#include <array>

class QButtonGroup;
class QDialog;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QVBoxLayout;

class TAdjustControls {
public:
    virtual ~TAdjustControls() = default;

    // Checks the conversion button of code 0..7; another code checks none.
    void SelectConvert(int code);

    // Handlers of the controls.
    void edXScaleChange(QObject* Sender = nullptr);
    void edYScaleChange(QObject* Sender = nullptr);
    void edAngleChange(QObject* Sender = nullptr);
    void tbXScaleChange(QObject* Sender = nullptr);
    void tbYScaleChange(QObject* Sender = nullptr);
    void tbAngleChange(QObject* Sender = nullptr);
    void tbWidthChange(QObject* Sender = nullptr);
    void UpDown4Click(QObject* Sender = nullptr);
    void edWidthChange(QObject* Sender = nullptr);
    void rbConvClick(QObject* Sender);
    void btnScaleResetClick(QObject* Sender = nullptr);
    void btnAngleResetClick(QObject* Sender = nullptr);
    void btnWidthResetClick(QObject* Sender = nullptr);
    void btnConvertResetClick(QObject* Sender = nullptr);

    // The values as the dialog holds them.
    const paramrules::AdjustValues& Values() const { return values_; }

    QSlider* tbXScale = nullptr;
    QSlider* tbYScale = nullptr;
    QSlider* tbAngle = nullptr;
    QSlider* tbWidth = nullptr;
    QLineEdit* edXScale = nullptr;
    QLineEdit* edYScale = nullptr;
    QLineEdit* edAngle = nullptr;
    QLineEdit* edWidth = nullptr;
    TUpDown* UpDown1 = nullptr;
    TUpDown* UpDown2 = nullptr;
    TUpDown* UpDown3 = nullptr;
    TUpDown* UpDown4 = nullptr;
    std::array<QRadioButton*, 8> rbConv{};
    QPushButton* btnScaleReset = nullptr;
    QPushButton* btnAngleReset = nullptr;
    QPushButton* btnWidthReset = nullptr;
    QPushButton* btnConvertReset = nullptr;

protected:
    // Builds the controls into the form, which owns them.
    explicit TAdjustControls(QDialog* form);
    // The dialog's layout: the four groups, then what the dialog adds.
    QVBoxLayout* FormLayout() const { return formLayout_; }
    // Shows the values in the edits (each text runs its handler, the bars
    // hold them to their ranges) and checks their conversion button; the
    // dialog's conversion becomes the code.
    void ShowValues(const paramrules::AdjustValues& values);
    // "No data" when one of the four edits is empty; true then.
    bool ReportEmptyValues();

    paramrules::AdjustValues values_;

private:
    QDialog* form_;
    void IntegerEditChange(QLineEdit* edit, QSlider* bar, int& accepted, int& value);

    QVBoxLayout* formLayout_ = nullptr;
    QButtonGroup* convGroup_ = nullptr;
    double widthMm_ = 0;
    int acceptedXScale_ = 100;
    int acceptedYScale_ = 100;
    int acceptedAngle_ = 0;
    bool showing_ = false;
    bool keepTyped_ = false;
};
