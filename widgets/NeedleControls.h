#pragma once
// The face the needle dialogs share (the design's needle selection and the
// remote console's needle dialog) and the drawing of a colour stop that the
// needle and frame-out lists share: the strip of needle panels with their
// numbers, the 256-colour palette, the speed-change radio group and the
// swatch with its texts.
#include "design/NeedleRules.h"

#include <QFrame>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QListWidget;
class QToolButton;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPainter;
class QPushButton;
class QRadioButton;
class QRect;

// The black strip of needle panels, right to left from needle 1, each with
// its number above it. A left press lowers nothing by itself: the form
// decides (Lower, Raise) in its handlers.
class TNeedleStrip : public QFrame {
public:
    using NeedleHandler = std::function<void(int needle)>;
    // caption: the text over the panels; pressed and released: left button on panel n.
    TNeedleStrip(QWidget* parent, const QString& caption, NeedleHandler pressed, NeedleHandler released);

    // Shows the panels and numbers of needles 1..count, hides the others.
    void ShowNeedles(int count);
    // Fills panel n with palette colour index; a negative index gives needle
    // 16's own colour.
    void Fill(int needle, int paletteIndex);
    void Lower(int needle);
    void Raise(int needle);
    // The palette button and "Return" go under the panels.
    void AddButtons(QWidget* paletteButton, QWidget* returnButton);

    std::array<QLabel*, needlerules::kNeedlePanels> panels{};
    std::array<QLabel*, needlerules::kNeedlePanels> labels{};

private:
    QGridLayout* grid_ = nullptr;
};

// The palette: 16 rows of 16 cells of 20 x 16 pixels, index 16 row + column;
// a press of any button reports where.
class TPaletteBox : public QWidget {
public:
    using Picked = std::function<void(int x, int y)>;
    TPaletteBox(QWidget* parent, Picked picked);
    static void Paint(QPainter& painter);
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 256;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Picked picked_;
};

// The radio group "SpeedChange" with its five items; Show checks the item of
// a speed value and leaves the group as it is for any other value.
struct TSpeedChoice {
    QGroupBox* box = nullptr;
    QButtonGroup* group = nullptr;
    std::array<QRadioButton*, needlerules::kSpeedChoices> buttons{};

    void Show(int speedValue) const;
    // The value of the checked item (0 while none is checked).
    int Value() const;
};
TSpeedChoice MakeSpeedChoice(QWidget* parent);

// The thread colours of needles 1..15 from NDLCOL/NdlCol1..NdlCol15 (a value
// outside the palette reads as 0), and their write-back.
needlerules::NeedleColors ReadNeedleColors();
void WriteNeedleColors(const needlerules::NeedleColors& colors);
// Entries 17 + n of a needle colour table take the colours of needles 1..15.
void PutNeedleColors(const needlerules::NeedleColors& colors, NeedleColorTable& table);
// The palette index a needle colour table gives needle n (1..16); 0 for any
// other needle and for a value outside the palette.
int TableColorOfNeedle(const NeedleColorTable& table, int needle);

// Names and texts in which the needle dialogs' faces differ.
struct TNeedleFaceNames {
    QString caption; // over the panels
    const char* paletteButton;
    const char* paletteHint;
    const char* returnButton;
    const char* returnHint;
    const char* listBevel;
    const char* boxBevel;
};
struct TNeedleFaceHandlers {
    TNeedleStrip::NeedleHandler panelPressed;
    TNeedleStrip::NeedleHandler panelReleased;
    std::function<void()> stopPressed;
    std::function<void()> borerPressed;
    TPaletteBox::Picked palettePicked;
};

// A needle dialog's face: the strip with the palette button and "Return",
// the palette in its bevel (hidden), the form's list of stops (drawn by the
// form, items 25 high) in its bevel, "Stop" and "Borer" (reporting presses)
// in theirs, and the speed group. LayOut puts the form's buttons under the
// speed group; ShowPalette swaps the stop controls and those buttons for the
// palette and "Return".
class TNeedleFace {
public:
    TNeedleFace(QWidget* form, const TNeedleFaceNames& names, QListWidget* list, int listWidth,
                std::function<void(QPainter&, const QRect&, int)> drawItem,
                const TNeedleFaceHandlers& handlers);
    void LayOut(std::initializer_list<QWidget*> buttons);
    void ShowPalette(bool on);

    TNeedleStrip* strip = nullptr;
    QToolButton* paletteButton = nullptr;
    QPushButton* returnButton = nullptr;
    QFrame* paletteBevel = nullptr;
    TPaletteBox* palette = nullptr;
    QListWidget* list = nullptr;
    QFrame* listBevel = nullptr;
    QFrame* boxBevel = nullptr;
    QCheckBox* stop = nullptr;
    QCheckBox* borer = nullptr;
    TSpeedChoice speed;

private:
    QWidget* form_;
    std::vector<QWidget*> buttons_;
};

QFrame* MakeBevel(QWidget* parent, const char* name);
QPushButton* MakeHintedButton(QWidget* parent, const char* name, const char* text, const char* hint);

// A colour stop's list item: white ground, the swatch from layout.swatchLeft
// to layout.swatchRight in the swatch colour, the texts off the swatch in
// black, those on it bold in fontOnSwatch.
void DrawStopItem(QPainter& painter, const QRect& rect, const needlerules::ItemLayout& layout,
                  ThreadColor swatch, ThreadColor fontOnSwatch,
                  const std::vector<needlerules::ItemText>& texts);
