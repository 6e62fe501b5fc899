#pragma once
// The frame-out position as both frame-out dialogs (the design's and the
// remote console's) show it: edits X and Y in millimetres (six characters,
// the offset dialog's number handling), a "Reset" button and the three
// presets left, front and right, each a radio button under its picture. A
// typed position is no preset; a preset's picture is drawn opaque, the
// others faint.
#include "design/NeedleRules.h"

#include <QObject>

class QAbstractButton;
class QButtonGroup;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

class TFrameOutPosition : public QObject {
public:
    // The controls are made children of form; resetName names the Reset button.
    TFrameOutPosition(QWidget* form, const char* resetName);

    // Edits X, Y and Reset, and the presets under their pictures, for the form's layout.
    QGridLayout* positionLayout = nullptr;
    QGridLayout* presetLayout = nullptr;

    // Lays out the form: position and presets on the left, the list of stops
    // with its check box on the right, the two buttons below.
    void LayOut(QWidget* form, QWidget* list, QWidget* box, QAbstractButton* ok, QAbstractButton* cancel);

    // The edits' change handlers (the number handling of the offset dialog).
    void EditChange(QLineEdit* edit);
    // A key typed into an edit: no preset is checked or highlighted.
    void KeyPress();
    // A preset chosen: its position in both edits, its picture highlighted.
    void PresetClick(frmoutrules::Preset preset);
    // Position 0, 0, no preset.
    void Reset();
    // Shows a position from outside (header or machine): the edits show it
    // and the preset it is, if any, is checked.
    void Show(int x, int y);

    int X() const { return x_; }
    int Y() const { return y_; }
    frmoutrules::Preset CheckedPreset() const;
    bool Highlighted(frmoutrules::Preset preset) const;

    QLineEdit* edFrmoutX = nullptr;
    QLineEdit* edFrmoutY = nullptr;
    QPushButton* btnReset = nullptr;
    QRadioButton* rbLeft = nullptr;
    QRadioButton* rbFront = nullptr;
    QRadioButton* rbRight = nullptr;
    QLabel* imgLeft = nullptr;
    QLabel* imgFront = nullptr;
    QLabel* imgRight = nullptr;
    QButtonGroup* presetGroup = nullptr;

private:
    void ShowPreset(frmoutrules::Preset preset);

    int x_ = 0;
    int y_ = 0;
};
