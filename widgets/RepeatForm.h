#pragma once
// The "Repeat" dialog: how many pieces of a design are sewn in X and in Y,
// the space between them and which axis comes first, kept in the design's
// information header. OK stores the values, marks the design changed, writes
// its information file while that file is in use and sets the repeat indicator.
#include "widgets/ParamControls.h"
#include "design/ParamRules.h"

#include <QDialog>
#include <cstdint>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

class TRepeatForm : public QDialog {
    Q_OBJECT
public:
    explicit TRepeatForm(QWidget* owner = nullptr);

    // Keeps the three references (owned by the design window) and fills the
    // controls from the header.
    void BindDesign(DesignInfoHeader* header, std::uint8_t* editFlag, std::int32_t* repeatIndicator);
    void SetInfoFile(const InfoFileTarget& target) { infoFile_ = target; }
    void SetIndicatorPanel(IndicatorPanel panel) { indicatorPanel_ = std::move(panel); }

    // Sets the design's repeat flag and the indicator panel from the values.
    void UpdateRepeatIndicator(int priority, int piecesX, int piecesY, int piecesTotal, int spaceX,
                               int spaceY);
    // Checks "X" for 0 and "Y" for 1; any other value checks neither.
    void SelectPriority(int priority);

    // Handlers of the controls.
    void edPieceXChange();
    void edPieceYChange();
    void tbPieceXChange();
    void tbPieceYChange();
    void edSpaceXChange();
    void edSpaceYChange();
    void tbSpaceXChange();
    void tbSpaceYChange();
    void udSpaceXClick(bool up);
    void udSpaceYClick(bool up);
    void rbPriorityXClick();
    void rbPriorityYClick();
    void btnPieceResetClick();
    void Button3Click();
    void Button1Click();
    void btnRepeatOkClick();
    void btnRepeatCancelClick();
    void reject() override;

    const paramrules::RepeatValues& Values() const { return values_; }

    QSlider* tbPieceX = nullptr;
    QSlider* tbPieceY = nullptr;
    QLineEdit* edPieceX = nullptr;
    QLineEdit* edPieceY = nullptr;
    TUpDown* udPieceX = nullptr;
    TUpDown* udPieceY = nullptr;
    QSlider* tbSpaceX = nullptr;
    QSlider* tbSpaceY = nullptr;
    QLineEdit* edSpaceX = nullptr;
    QLineEdit* edSpaceY = nullptr;
    TUpDown* udSpaceX = nullptr;
    TUpDown* udSpaceY = nullptr;
    QRadioButton* rbPriorityX = nullptr;
    QRadioButton* rbPriorityY = nullptr;
    QPushButton* btnPieceReset = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* btnRepeatOk = nullptr;
    QPushButton* btnRepeatCancel = nullptr;

    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;

private:
    struct Axis {
        QSlider* pieceBar;
        QLineEdit* pieceEdit;
        QSlider* spaceBar;
        QLineEdit* spaceEdit;
        TUpDown* spaceUpDown;
        int& pieces;
        int& space;
        int& acceptedPieces;
        int& acceptedSpace;
    };
    Axis AxisX();
    Axis AxisY();
    void FormShow();
    void EnableSpace(const Axis& axis, bool enable);
    void PieceEditChange(const Axis& axis);
    void PieceBarChange(const Axis& axis);
    void SpaceEditChange(const Axis& axis);
    void SpaceBarChange(const Axis& axis);
    void SpaceUpDownClick(const Axis& axis, bool up);

    QButtonGroup* priorityGroup_ = nullptr;
    DesignInfoHeader* header_ = nullptr;
    std::uint8_t* editFlag_ = nullptr;
    std::int32_t* repeatIndicator_ = nullptr;
    InfoFileTarget infoFile_;
    IndicatorPanel indicatorPanel_;

    paramrules::RepeatValues values_;
    int acceptedPiecesX_ = 1;
    int acceptedPiecesY_ = 1;
    int acceptedSpaceX_ = 0;
    int acceptedSpaceY_ = 0;
};
