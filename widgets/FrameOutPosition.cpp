/*
 * Builds the frame-out position controls on a given form and keeps the position they show in x_
 * and y_, the integers that FormatTenths writes. ShowPreset keeps the radio buttons and their
 * pictures in step. Choosing a preset fills both edits, a typed key clears all presets, and Show
 * checks the preset that a given position matches, if any.
 */
#include "widgets/FrameOutPosition.h"

#include "design/ParamRules.h"
#include "widgets/ParamControls.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <tuple>

namespace {
constexpr int kEditMaxLength = 6;

using frmoutrules::Preset;

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* hint) {
    return MakeLimitedEdit(parent, name, hint, kEditMaxLength);
}

QLabel* MakePicture(QWidget* parent, const char* name, const QString& text) {
    auto* picture = new QLabel(text, parent);
    picture->setObjectName(name);
    picture->setAlignment(Qt::AlignCenter);
    picture->setEnabled(false); // drawn faint until its preset is chosen
    return picture;
}
} // namespace

TFrameOutPosition::TFrameOutPosition(QWidget* form, const char* resetName) : QObject(form) {
    edFrmoutX = MakeEdit(form, "edFrmoutX", "Input X distance");
    edFrmoutY = MakeEdit(form, "edFrmoutY", "Input Y distance");
    btnReset = MakeButton(form, resetName, "Reset");
    positionLayout = new QGridLayout;
    positionLayout->addWidget(new QLabel("X:", form), 0, 0);
    positionLayout->addWidget(edFrmoutX, 0, 1);
    positionLayout->addWidget(new QLabel("Y:", form), 1, 0);
    positionLayout->addWidget(edFrmoutY, 1, 1);
    positionLayout->addWidget(btnReset, 2, 0, 1, 2);

    presetGroup = new QButtonGroup(form);
    // The group is non-exclusive and each button has autoExclusive off, so all three can be
    // unchecked at once. Which one is on is decided through ShowPreset.
    presetGroup->setExclusive(false); // a typed position unchecks all three
    imgLeft = MakePicture(form, "imgLeft", QString::fromUtf8("\u2196"));
    imgFront = MakePicture(form, "imgFront", QString::fromUtf8("\u2191"));
    imgRight = MakePicture(form, "imgRight", QString::fromUtf8("\u2197"));
    presetLayout = new QGridLayout;
    int column = 0;
    // button is the address of a member pointer, so the loop stores each new radio button in
    // rbLeft, rbFront or rbRight. The group id is the Preset value, so a group click maps back to
    // its preset.
    for (auto [button, name, picture, preset] : {std::tuple{&rbLeft, "rbLeft", imgLeft, Preset::Left},
                                                 std::tuple{&rbFront, "rbFront", imgFront, Preset::Front},
                                                 std::tuple{&rbRight, "rbRight", imgRight, Preset::Right}}) {
        *button = new QRadioButton(form);
        (*button)->setObjectName(name);
        (*button)->setAutoExclusive(false);
        presetGroup->addButton(*button, static_cast<int>(preset));
        presetLayout->addWidget(picture, 0, column);
        presetLayout->addWidget(*button, 1, column, Qt::AlignHCenter);
        ++column;
    }
}

void TFrameOutPosition::LayOut(QWidget* form, QWidget* list, QWidget* box, QAbstractButton* ok,
                               QAbstractButton* cancel) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* left = new QVBoxLayout;
    left->addLayout(positionLayout);
    left->addLayout(presetLayout);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(list);
    right->addWidget(box);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(right);
    // Creating the outer layout with form installs it on the form. The two grids made in the
    // constructor become the left column here.
    auto* layout = new QVBoxLayout(form);
    layout->addLayout(body);
    layout->addLayout(buttons);
}

void TFrameOutPosition::EditChange(QLineEdit* edit) {
    // Any edit other than edFrmoutX updates y_.
    TenthsEditChange(edit, edit == edFrmoutX ? x_ : y_);
}

void TFrameOutPosition::KeyPress() {
    ShowPreset(Preset::None);
}

void TFrameOutPosition::ShowPreset(Preset preset) {
    for (auto [button, picture, which] :
         {std::tuple{rbLeft, imgLeft, Preset::Left}, std::tuple{rbFront, imgFront, Preset::Front},
          std::tuple{rbRight, imgRight, Preset::Right}}) {
        // With Preset::None no entry matches, so every button is unchecked and every picture is
        // drawn faint.
        button->setChecked(which == preset);
        picture->setEnabled(which == preset);
    }
}

void TFrameOutPosition::PresetClick(Preset preset) {
    // The edits and the fields are set before ShowPreset. Afterwards the edits, x_, y_ and the
    // highlighted picture all agree with the preset.
    const frmoutrules::Position p = frmoutrules::PresetPosition(preset);
    SetEditText(edFrmoutX, paramrules::FormatTenths(p.x));
    SetEditText(edFrmoutY, paramrules::FormatTenths(p.y));
    x_ = p.x;
    y_ = p.y;
    ShowPreset(preset);
}

void TFrameOutPosition::Reset() {
    x_ = 0;
    y_ = 0;
    SetEditText(edFrmoutX, "0");
    SetEditText(edFrmoutY, "0");
    ShowPreset(Preset::None);
}

void TFrameOutPosition::Show(int x, int y) {
    x_ = x;
    y_ = y;
    SetEditText(edFrmoutX, paramrules::FormatTenths(x));
    SetEditText(edFrmoutY, paramrules::FormatTenths(y));
    const Preset preset = frmoutrules::PresetOf(x, y);
    // For a preset position, PresetClick rewrites the edits from the preset's own position and
    // checks its button. Otherwise the edits keep x and y as given, and no preset is checked.
    if (preset != Preset::None)
        PresetClick(preset);
    else
        ShowPreset(Preset::None);
}

Preset TFrameOutPosition::CheckedPreset() const {
    // When more than one button is checked, the first in the order left, front, right wins.
    if (rbLeft->isChecked())
        return Preset::Left;
    if (rbFront->isChecked())
        return Preset::Front;
    if (rbRight->isChecked())
        return Preset::Right;
    return Preset::None;
}

// Reads the highlight from the picture's enabled state, the flag ShowPreset sets. None has no
// picture and gives false.
bool TFrameOutPosition::Highlighted(Preset preset) const {
    switch (preset) {
    case Preset::Left:
        return imgLeft->isEnabled();
    case Preset::Front:
        return imgFront->isEnabled();
    case Preset::Right:
        return imgRight->isEnabled();
    case Preset::None:
        break;
    }
    return false;
}
