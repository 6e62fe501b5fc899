#pragma once
// The controls of the repeat dialogs, shared by the design's "Repeat" and the
// machine's "Remote Repeat": how many pieces are sewn in X and in Y, the
// space between them and which axis comes first. A piece count of 1 holds the
// space of its axis at 0 and disables its controls. Each group has its
// "Default" button, named by the dialog; the dialogs add their own buttons
// below the groups. Handlers take the control that caused them.
#include "design/ParamRules.h"
#include "widgets/ParamControls.h"

class QButtonGroup;
class QDialog;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QVBoxLayout;

class TRepeatControls {
public:
    virtual ~TRepeatControls() = default;

    // Checks "X" for 0 and "Y" for 1; any other value checks neither.
    void SelectPriority(int priority);

    // Handlers of the controls.
    void edPieceXChange(QObject* Sender = nullptr);
    void edPieceYChange(QObject* Sender = nullptr);
    void tbPieceXChange(QObject* Sender = nullptr);
    void tbPieceYChange(QObject* Sender = nullptr);
    void edSpaceXChange(QObject* Sender = nullptr);
    void edSpaceYChange(QObject* Sender = nullptr);
    void tbSpaceXChange(QObject* Sender = nullptr);
    void tbSpaceYChange(QObject* Sender = nullptr);
    void udSpaceXClick(QObject* Sender, bool up);
    void udSpaceYClick(QObject* Sender, bool up);
    void rbPriorityXClick(QObject* Sender = nullptr);
    void rbPriorityYClick(QObject* Sender = nullptr);
    // The three "Default" buttons: one piece each way, no space, X first.
    void PieceDefaultClick(QObject* Sender = nullptr);
    void SpaceDefaultClick(QObject* Sender = nullptr);
    void PriorityDefaultClick(QObject* Sender = nullptr);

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

protected:
    // Object names of the piece, space and priority "Default" buttons.
    struct DefaultButtonNames {
        const char* piece;
        const char* space;
        const char* priority;
    };
    TRepeatControls(QDialog* form, DefaultButtonNames names);

    QVBoxLayout* FormLayout() const { return formLayout_; }
    QPushButton* PieceDefaultButton() const { return pieceDefault_; }
    QPushButton* SpaceDefaultButton() const { return spaceDefault_; }
    QPushButton* PriorityDefaultButton() const { return priorityDefault_; }

    // Shows the values: an axis of one piece gets no space and disabled space
    // controls; the edits show the numbers (each text runs its handler) and
    // the priority button is checked.
    void ShowValues(const paramrules::RepeatValues& values);
    // "No data" when one of the four edits is empty; true then.
    bool ReportEmptyValues();
    // Disables the space edit (silver), bar and up-down of one axis, or enables them (white).
    void EnableSpaceX(bool enable) { EnableSpace(AxisX(), enable); }
    void EnableSpaceY(bool enable) { EnableSpace(AxisY(), enable); }

    paramrules::RepeatValues values_;

private:
    QDialog* form_;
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
    void EnableSpace(const Axis& axis, bool enable);
    void PieceEditChange(const Axis& axis);
    void PieceBarChange(const Axis& axis);
    void SpaceEditChange(const Axis& axis);
    void SpaceBarChange(const Axis& axis);
    void SpaceUpDownClick(const Axis& axis, bool up);

    QVBoxLayout* formLayout_ = nullptr;
    QButtonGroup* priorityGroup_ = nullptr;
    QPushButton* pieceDefault_ = nullptr;
    QPushButton* spaceDefault_ = nullptr;
    QPushButton* priorityDefault_ = nullptr;
    int acceptedPiecesX_ = 1;
    int acceptedPiecesY_ = 1;
    int acceptedSpaceX_ = 0;
    int acceptedSpaceY_ = 0;
};
