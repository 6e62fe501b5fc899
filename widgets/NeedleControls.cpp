/*
 * Builds the widgets the needle dialogs share and draws a colour stop's list item. TNeedleStrip
 * lays out its needle panels in a grid, right to left. It passes left-button presses and releases
 * on a panel to the form's handlers as a needle number, and the form answers with Lower, Raise and
 * Fill. TNeedleFace builds the strip, the hidden palette box, the stop list's bevel, the Stop and
 * Borer boxes and the speed group. It needs one LayOut call before ShowPalette swaps the two sets
 * of controls. The free functions read and write the needle colours in the settings file and copy
 * them into a needle colour table.
 */
#include "widgets/NeedleControls.h"

#include "platform/Settings.h"
#include "widgets/ParamControls.h"
#include "widgets/ThreadColorQt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Height of each drawn stop item; the stop list's delegate gets its item size as (listWidth, 25).
constexpr int kItemHeight = 25;
// Fixed size of every needle panel, 25 wide and 36 high.
constexpr int kPanelWidth = 25;
constexpr int kPanelHeight = 36;
// Grid row of the panels. The caption sits in row 0, the needle numbers in row 1 just above the
// panels, and AddButtons uses row 3 below them.
constexpr int kPanelsRow = 2;

// Zero-pads to two digits so the object names sort, e.g. needle 7 gives lbl07 and pnlThread07,
// needle 12 gives lbl12.
QString TwoDigits(int n) {
    return QString::asprintf("%02d", n);
}

// A needle panel: reports presses and releases of the left button.
class TNeedlePanel : public QLabel {
public:
    // Both handlers are copied and either may be empty, in which case the matching event is
    // dropped.
    TNeedlePanel(QWidget* parent, int needle, const TNeedleStrip::NeedleHandler& pressed,
                 const TNeedleStrip::NeedleHandler& released)
        : QLabel(parent), needle_(needle), pressed_(pressed), released_(released) {}

protected:
    // Only the left button reports; for any button the base handler is not called.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && pressed_)
            pressed_(needle_);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && released_)
            released_(needle_);
    }

private:
    int needle_;
    TNeedleStrip::NeedleHandler pressed_;
    TNeedleStrip::NeedleHandler released_;
};
} // namespace

// Needle n takes grid column kNeedlePanels - n. With 16 panels, needle 1 is in column 15 at the
// right and needle 16 is in column 0 at the left.
TNeedleStrip::TNeedleStrip(QWidget* parent, const QString& caption, NeedleHandler pressed,
                           NeedleHandler released)
    : QFrame(parent) {
    setObjectName("ThreadPanel");
    setToolTip("Needle number & color");
    setAutoFillBackground(true);
    // A black window colour with auto fill paints the whole strip black, so the caption and the
    // numbers are set white to stay readable.
    setPalette(QPalette(Qt::black));
    grid_ = new QGridLayout(this);
    auto* label16 = new QLabel(caption, this);
    label16->setObjectName("Label16");
    label16->setStyleSheet("color: white");
    grid_->addWidget(label16, 0, 0, 1, needlerules::kNeedlePanels);
    for (int n = 1; n <= needlerules::kNeedlePanels; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        const int column = needlerules::kNeedlePanels - n;
        labels[i] = new QLabel(QString::number(n), this);
        labels[i]->setObjectName("lbl" + TwoDigits(n));
        labels[i]->setStyleSheet("color: white");
        labels[i]->setAlignment(Qt::AlignCenter);
        // Each panel reports its own needle number n, not the array index n - 1.
        panels[i] = new TNeedlePanel(this, n, pressed, released);
        panels[i]->setObjectName("pnlThread" + TwoDigits(n));
        panels[i]->setFixedSize(kPanelWidth, kPanelHeight);
        panels[i]->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panels[i]->setLineWidth(2);
        // Auto fill is what makes the Window colour set by Fill show as the panel's background.
        panels[i]->setAutoFillBackground(true);
        // The raised edge in greys of its own, so a black or dark thread stays
        // a visible swatch on the black strip.
        QPalette edge = panels[i]->palette();
        edge.setColor(QPalette::Light, Qt::white);
        edge.setColor(QPalette::Midlight, QColor(0xC0, 0xC0, 0xC0));
        edge.setColor(QPalette::Mid, QColor(0x80, 0x80, 0x80));
        edge.setColor(QPalette::Dark, QColor(0x80, 0x80, 0x80));
        edge.setColor(QPalette::Shadow, QColor(0x40, 0x40, 0x40));
        panels[i]->setPalette(edge);
        grid_->addWidget(labels[i], kPanelsRow - 1, column);
        grid_->addWidget(panels[i], kPanelsRow, column);
    }
    // The last needle's panel starts green, the colour Fill gives a negative index; the other
    // panels keep their inherited colour until Fill is called for them.
    Fill(needlerules::kNeedlePanels, -1);
}

// A count of 0 hides every panel and number, and a count of kNeedlePanels or more shows them all.
void TNeedleStrip::ShowNeedles(int count) {
    for (int n = 1; n <= needlerules::kNeedlePanels; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        panels[i]->setVisible(n <= count);
        labels[i]->setVisible(n <= count);
    }
}

// Needles outside 1..kNeedlePanels are ignored. A negative index paints green, and any other index
// goes through ThreadPaletteColor.
void TNeedleStrip::Fill(int needle, int paletteIndex) {
    if (needle < 1 || needle > needlerules::kNeedlePanels)
        return;
    QLabel* panel = panels[static_cast<std::size_t>(needle - 1)];
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, paletteIndex < 0
                                           ? QColor(Qt::green)
                                           : ThreadColorToQColor(ThreadPaletteColor(paletteIndex)));
    panel->setPalette(palette);
}

// Lower and Raise only flip the frame shadow to give the pressed look; needles outside the strip
// are ignored.
void TNeedleStrip::Lower(int needle) {
    if (needle >= 1 && needle <= needlerules::kNeedlePanels)
        panels[static_cast<std::size_t>(needle - 1)]->setFrameShadow(QFrame::Sunken);
}

void TNeedleStrip::Raise(int needle) {
    if (needle >= 1 && needle <= needlerules::kNeedlePanels)
        panels[static_cast<std::size_t>(needle - 1)]->setFrameShadow(QFrame::Raised);
}

// Row 3, under the panels: the palette button spans columns 0-1 and Return spans columns 2-5, at
// the left end where the highest needles sit.
void TNeedleStrip::AddButtons(QWidget* paletteButton, QWidget* returnButton) {
    grid_->addWidget(paletteButton, kPanelsRow + 1, 0, 1, 2);
    grid_->addWidget(returnButton, kPanelsRow + 1, 2, 1, 4);
}

// A fixed size keeps press coordinates in the same pixels that Paint fills.
TPaletteBox::TPaletteBox(QWidget* parent, Picked picked) : QWidget(parent), picked_(std::move(picked)) {
    setFixedSize(kWidth, kHeight);
}

// Static so that a form can draw the palette on its own painter too. Index i goes to row i / 16
// and column i % 16: index 37 lands in row 2, column 5, at x = 5 * kPaletteCellWidth and y = 2 *
// kPaletteCellHeight.
void TPaletteBox::Paint(QPainter& painter) {
    for (int index = 0; index < kThreadPaletteSize; ++index) {
        const int row = index / 16;
        const int column = index % 16;
        painter.fillRect(column * needlerules::kPaletteCellWidth, row * needlerules::kPaletteCellHeight,
                         needlerules::kPaletteCellWidth, needlerules::kPaletteCellHeight,
                         ThreadColorToQColor(ThreadPaletteColor(index)));
    }
}

void TPaletteBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Paint(painter);
}

// Reports a press of any button as widget coordinates. Turning them into a palette index is left
// to the handler; the needle form passes them to PaletteIndexAt.
void TPaletteBox::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (picked_)
        picked_(at.x(), at.y());
}

// A value with no matching item gives choice -1 and leaves the current check as it is. Checking a
// button emits the group's idToggled just as a click does.
void TSpeedChoice::Show(int speedValue) const {
    const int choice = needlerules::SpeedChoiceOfValue(speedValue);
    if (choice >= 0)
        buttons[static_cast<std::size_t>(choice)]->setChecked(true);
}

// checkedId is -1 while no button is checked; SpeedValueOfChoice maps the id back to a speed
// value.
int TSpeedChoice::Value() const {
    return needlerules::SpeedValueOfChoice(group->checkedId());
}

// The button group is a child of the box, so it goes with the box. Button ids equal their index in
// items, so checkedId, buttons[] and SpeedValueOfChoice all use the same choice number.
TSpeedChoice MakeSpeedChoice(QWidget* parent) {
    TSpeedChoice speed;
    speed.box = new QGroupBox("SpeedChange", parent);
    speed.box->setObjectName("rgpSpeedChange");
    speed.group = new QButtonGroup(speed.box);
    auto* layout = new QVBoxLayout(speed.box);
    const std::array<const char*, needlerules::kSpeedChoices> items{"normal", "sph", "sp1", "sp2", "spm"};
    for (int i = 0; i < needlerules::kSpeedChoices; ++i) {
        auto* button = new QRadioButton(items[static_cast<std::size_t>(i)], speed.box);
        speed.buttons[static_cast<std::size_t>(i)] = button;
        speed.group->addButton(button, i);
        layout->addWidget(button);
    }
    return speed;
}

// Entry 0 and the entries above kColoredNeedles stay 0 here; the form reads needle 16's colour
// itself. Each read falls back to the needle's default and passes through ValidPaletteIndex.
needlerules::NeedleColors ReadNeedleColors() {
    const platform::IniSettings settings;
    needlerules::NeedleColors colors{};
    for (int n = 1; n <= needlerules::kColoredNeedles; ++n)
        colors[static_cast<std::size_t>(n)] = needlerules::ValidPaletteIndex(
            settings.ReadInteger(needlerules::kNeedleColorSection, needlerules::NeedleColorName(n),
                                 needlerules::NeedleColorDefault(n)));
    return colors;
}

// Writes needles 1..kColoredNeedles only, entry n under the key NeedleColorName(n), with no range
// check.
void WriteNeedleColors(const needlerules::NeedleColors& colors) {
    platform::IniSettings settings;
    for (int n = 1; n <= needlerules::kColoredNeedles; ++n)
        settings.WriteInteger(needlerules::kNeedleColorSection, needlerules::NeedleColorName(n),
                              colors[static_cast<std::size_t>(n)]);
}

// The colour of needle n goes to entry kColorBase + n, e.g. needle 3 to kColorBase + 3; entries
// below kColorBase + 1 are left alone.
void PutNeedleColors(const needlerules::NeedleColors& colors, NeedleColorTable& table) {
    for (int n = 1; n <= needlerules::kColoredNeedles; ++n)
        table.Entries[static_cast<std::size_t>(NeedleColorTable::kColorBase + n)] =
            colors[static_cast<std::size_t>(n)];
}

// Reads back what PutNeedleColors or the form's SetNeedleColorEntry wrote, clamped by
// ValidPaletteIndex.
int TableColorOfNeedle(const NeedleColorTable& table, int needle) {
    if (needle < 1 || needle > needlerules::kNeedlePanels)
        return 0;
    return needlerules::ValidPaletteIndex(
        table.Entries[static_cast<std::size_t>(NeedleColorTable::kColorBase + needle)]);
}

// Builds every control but places none, so LayOut must follow once. The strip, the bevels and the
// speed box are children of the form, while the palette button and Return are children of the
// strip and go into its grid.
TNeedleFace::TNeedleFace(QWidget* form, const TNeedleFaceNames& names, QListWidget* stopList, int listWidth,
                         std::function<void(QPainter&, const QRect&, int)> drawItem,
                         const TNeedleFaceHandlers& handlers)
    : list(stopList), form_(form) {
    strip = new TNeedleStrip(form, names.caption, handlers.panelPressed, handlers.panelReleased);
    paletteButton = new QToolButton(strip);
    paletteButton->setObjectName(names.paletteButton);
    paletteButton->setText("...");
    paletteButton->setToolTip(names.paletteHint);
    returnButton = MakeHintedButton(strip, names.returnButton, "Return", names.returnHint);
    // Return only appears while the palette is shown (see ShowPalette).
    returnButton->hide();
    strip->AddButtons(paletteButton, returnButton);

    // The palette, hidden until asked for.
    paletteBevel = MakeBevel(form, "bvlColorPalette");
    palette = new TPaletteBox(paletteBevel, handlers.palettePicked);
    palette->setObjectName("pbxColorPalette");
    auto* paletteLayout = new QVBoxLayout(paletteBevel);
    paletteLayout->addWidget(palette);
    palette->hide();
    paletteBevel->hide();

    // The colour stops and their settings.
    listBevel = MakeBevel(form, names.listBevel);
    list->setObjectName("lbColorChange");
    list->setToolTip("Input needle number");
    // The form's drawItem draws every row at a fixed 25-pixel height; the list owns the delegate.
    list->setItemDelegate(new TDrawnItemDelegate(std::move(drawItem), QSize(listWidth, kItemHeight), list));
    list->setMinimumWidth(listWidth);
    auto* listLayout = new QVBoxLayout(listBevel);
    listLayout->addWidget(list);

    boxBevel = MakeBevel(form, names.boxBevel);
    stop = new TPressReporting<QCheckBox>(handlers.stopPressed, "Stop", boxBevel);
    stop->setObjectName("cbStopSet");
    stop->setToolTip("Set Color change stop");
    borer = new TPressReporting<QCheckBox>(handlers.borerPressed, "Borer", boxBevel);
    borer->setObjectName("cbBorerSet");
    borer->setToolTip("Set Boreor");
    auto* boxLayout = new QVBoxLayout(boxBevel);
    boxLayout->addWidget(stop);
    boxLayout->addWidget(borer);

    speed = MakeSpeedChoice(form);
}

// Must run exactly once, after the constructor, because it gives form_ its top layout and a widget
// takes only one. The buttons are kept so ShowPalette can hide them with the stop controls, and
// the stretch pushes them to the bottom of the side column.
void TNeedleFace::LayOut(std::initializer_list<QWidget*> buttons) {
    buttons_.assign(buttons.begin(), buttons.end());
    auto* side = new QVBoxLayout;
    side->addWidget(boxBevel);
    side->addWidget(speed.box);
    side->addStretch();
    for (QWidget* button : buttons_)
        side->addWidget(button);
    auto* body = new QHBoxLayout;
    body->addWidget(listBevel);
    body->addWidget(paletteBevel);
    body->addLayout(side);
    auto* top = new QVBoxLayout(form_);
    top->addWidget(strip);
    top->addLayout(body);
}

// With on set, the palette and Return are shown and the list, Stop, Borer, both bevels, the speed
// group, the palette button and the buttons given to LayOut are hidden; false does the reverse.
void TNeedleFace::ShowPalette(bool on) {
    std::vector<QWidget*> stopControls{list, stop, borer, listBevel, boxBevel, speed.box, paletteButton};
    stopControls.insert(stopControls.end(), buttons_.begin(), buttons_.end());
    const std::vector<QWidget*> paletteControls{palette, paletteBevel, returnButton};
    // What goes is hidden before what comes is shown: each widget shown lays
    // the form out at once, and with both sides in it the form would grow.
    for (QWidget* w : on ? stopControls : paletteControls)
        w->setVisible(false);
    for (QWidget* w : on ? paletteControls : stopControls)
        w->setVisible(true);
}

QFrame* MakeBevel(QWidget* parent, const char* name) {
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(name);
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

QPushButton* MakeHintedButton(QWidget* parent, const char* name, const char* text, const char* hint) {
    QPushButton* button = MakeButton(parent, name, text);
    button->setToolTip(hint);
    return button;
}

// The swatch covers layout.swatchLeft to layout.swatchRight across the full row height, with the
// white ground on either side.
void DrawStopItem(QPainter& painter, const QRect& rect, const needlerules::ItemLayout& layout,
                  ThreadColor swatch, ThreadColor fontOnSwatch,
                  const std::vector<needlerules::ItemText>& texts) {
    painter.fillRect(rect, Qt::white);
    painter.fillRect(QRect(rect.left() + layout.swatchLeft, rect.top(),
                           layout.swatchRight - layout.swatchLeft, rect.height()),
                     ThreadColorToQColor(swatch));
    QFont regular = painter.font();
    regular.setBold(false);
    QFont bold = regular;
    bold.setBold(true);
    // Each text's y is the top of the text, and adding the regular font's ascent gives the
    // baseline drawText needs. With y 4 and an ascent of 12, a row with its top at 50 draws its
    // baseline at 66. Bold texts use the same ascent.
    const int ascent = QFontMetrics(regular).ascent();
    for (const needlerules::ItemText& text : texts) {
        painter.setFont(text.onSwatch ? bold : regular);
        painter.setPen(text.onSwatch ? ThreadColorToQColor(fontOnSwatch) : QColor(Qt::black));
        painter.drawText(rect.left() + text.x, rect.top() + text.y + ascent,
                         QString::fromStdString(text.text));
    }
}
