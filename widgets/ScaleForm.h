#pragma once
// The "Adjust" dialog: scale in X and Y, rotation angle, width change and
// conversion of one design, kept in its information header. Each number has a
// track bar, an edit and an up-down that follow one another. OK stores the
// values in the header, marks the design changed, writes its information
// file while that file is in use and sets the adjust indicator.
#include "widgets/ParamControls.h"
#include "design/ParamRules.h"

#include <QDialog>
#include <array>
#include <cstdint>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

class TScaleForm : public QDialog {
    Q_OBJECT
public:
    explicit TScaleForm(QWidget* owner = nullptr);

    // Keeps the three references (owned by the design window) and fills the
    // controls from the header.
    void BindDesign(DesignInfoHeader* header, std::uint8_t* editFlag, std::int32_t* adjustIndicator);
    // The design's information file and the read switch OK follows.
    void SetInfoFile(const InfoFileTarget& target) { infoFile_ = target; }
    // The main window's adjust indicator panel.
    void SetIndicatorPanel(IndicatorPanel panel) { indicatorPanel_ = std::move(panel); }

    // Sets the design's adjust flag and the indicator panel from the values.
    void UpdateAdjustIndicator(int scaleX, int scaleY, int angle, int width, int conversion);
    // Checks the conversion button of code 0..7; other codes change nothing.
    void SelectConvert(int code);

    // Handlers of the controls.
    void edXScaleChange();
    void edYScaleChange();
    void edAngleChange();
    void tbXScaleChange();
    void tbYScaleChange();
    void tbAngleChange();
    void tbWidthChange();
    void UpDown4Click();
    void edWidthChange();
    void rbConvClick(int code);
    void btnScaleResetClick();
    void btnAngleResetClick();
    void btnWidthResetClick();
    void btnConvertResetClick();
    void btnAdjustOKClick();
    void btnAdjustCancelClick();
    void reject() override;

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
    QPushButton* btnAdjustOK = nullptr;
    QPushButton* btnAdjustCancel = nullptr;

    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

private:
    void FormShow();
    void IntegerEditChange(QLineEdit* edit, QSlider* bar, int& accepted, int& value);

    QButtonGroup* convGroup_ = nullptr;
    DesignInfoHeader* header_ = nullptr;
    std::uint8_t* editFlag_ = nullptr;
    std::int32_t* adjustIndicator_ = nullptr;
    InfoFileTarget infoFile_;
    IndicatorPanel indicatorPanel_;

    paramrules::AdjustValues values_;
    double widthMm_ = 0;
    int acceptedXScale_ = 100;
    int acceptedYScale_ = 100;
    int acceptedAngle_ = 0;
};
