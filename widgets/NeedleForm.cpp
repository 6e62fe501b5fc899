/*
 * Runs the needle selection dialog over a design's colour stops. BindDesign points the form at the
 * design's lists, colour table and header, which NeedleRefsOf gathers from a view. It then reads
 * the needle colours and copies the design into work lists. The panel, check box and speed
 * handlers change only the current work stop and the per-row workTable_, while palette picks
 * recolour the design's blocks directly. OK applies the work lists to the design, through the
 * information-file path when there is one, and updates the needle indicator; Cancel and Escape
 * close without applying them.
 */
#include "widgets/NeedleForm.h"

#include "design/IndicatorRules.h"
#include "design/InfoFile.h"
#include "widgets/ThreadColorQt.h"
#include "widgets/ViewForm.h"
#include "platform/Settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Width of the stop list and of each drawn item.
constexpr int kListWidth = 220;

// The stop list reports each mouse press to the form before QListWidget handles it, so the form
// hears of the press before it can change the current row.
class TListBox : public QListWidget {
public:
    TListBox(TneedleForm* form, QWidget* parent) : QListWidget(parent), form_(form) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        form_->lbColorChangeMouseDown();
        QListWidget::mousePressEvent(event);
    }

private:
    TneedleForm* form_;
};
} // namespace

// Pointers into the view's design. stopCount is the colour-change count copied as it is now, so a
// later change in the view is not seen.
NeedleDesignRefs NeedleRefsOf(TViewForm& view) {
    NeedleDesignRefs refs;
    refs.stitches = &view.Stitches();
    refs.blocks = &view.Blocks();
    refs.colorTable = &view.NeedleColors();
    refs.header = &view.Header();
    refs.stopCount = view.Info().ColorChangeCount;
    refs.workBlocks = &view.WorkColorBlocks();
    refs.workStitches = &view.WorkStitches();
    refs.editFlag = view.GetEditFlag();
    refs.needleIndicator = view.NeedleIndicatorFlag();
    return refs;
}

// Until a design is bound, the work lists are the form's own spares, so Work() and CurrentBlock()
// always have lists to use.
TneedleForm::TneedleForm(QWidget* owner, int needleCount, bool borer) : QDialog(owner), borer_(borer) {
    setObjectName("needleForm");
    setWindowTitle("Needle selection");
    refs_.workBlocks = &spareBlocks_;
    refs_.workStitches = &spareStitches_;

    // The face builds the widgets, and the fields below keep the form's own names for them. A
    // palette pick goes to CurrentNeedle().
    face_ = std::make_unique<TNeedleFace>(
        this,
        TNeedleFaceNames{"Needle number.  Color", "spdbtnColorSetting", "Open color pallet", "btnColorOk",
                        "Close palette", "bvlNeedle", "bvlStopBorer"},
        new TListBox(this, this), kListWidth,
        [this](QPainter& painter, const QRect& rect, int row) { lbColorChangeDrawItem(painter, rect, row); },
        TNeedleFaceHandlers{[this](int needle) { pnlThreadMouseDown(needle); },
                            [this](int needle) { pnlThreadMouseUp(needle); }, [this] { cbStopSetMouseDown(); },
                            [this] { cbBorerSetMouseDown(); },
                            [this](int x, int y) { PickPaletteColor(CurrentNeedle(), x, y); }});
    strip_ = face_->strip;
    ThreadPanel = strip_;
    pnlThread = strip_->panels;
    lbl = strip_->labels;
    spdbtnColorSetting = face_->paletteButton;
    btnColorOk = face_->returnButton;
    bvlColorPalette = face_->paletteBevel;
    pbxColorPalette = face_->palette;
    lbColorChange = face_->list;
    bvlNeedle = face_->listBevel;
    bvlStopBorer = face_->boxBevel;
    cbStopSet = face_->stop;
    cbBorerSet = face_->borer;
    rgpSpeedChange = face_->speed.box;
    speedGroup_ = face_->speed.group;
    rbSpeed = face_->speed.buttons;

    btnNeedleReset = MakeHintedButton(this, "btnNeedleReset", "Reset", "All needle Number zero");
    btnNeedleOk = MakeButton(this, "btnNeedleOk", "Ok");
    btnNeedleCancel = MakeButton(this, "btnNeedleCancel", "Cancel");
    // The three buttons sit under the speed group and are hidden with the stop controls in palette
    // mode.
    face_->LayOut({btnNeedleReset, btnNeedleOk, btnNeedleCancel});

    // A stop chosen with the mouse or the arrow keys becomes the working stop.
    connect(lbColorChange, &QListWidget::currentRowChanged, this, [this] {
        // Once this is set, ShowFirstStopUntilTouched stops forcing the first stop.
        listTouched_ = true;
        lbColorChangeClick();
    });
    // clicked comes only from the user, not from ShowStop's setChecked, so showing a stop does not
    // write its bits back.
    connect(cbStopSet, &QCheckBox::clicked, this, [this] { cbStopSetClick(); });
    connect(cbBorerSet, &QCheckBox::clicked, this, [this] { cbBorerSetClick(); });
    // idToggled also fires for the button losing the check, and only the gaining one is handled.
    // setChecked from ShowStop or pnlThreadMouseDown fires it too when the check moves, so the
    // shown speed is written back into the current block and row.
    connect(speedGroup_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            rgpSpeedChangeClick();
    });
    connect(spdbtnColorSetting, &QToolButton::clicked, this, [this] { spdbtnColorSettingClick(); });
    connect(btnColorOk, &QPushButton::clicked, this, [this] { btnColorOkClick(); });
    connect(btnNeedleReset, &QPushButton::clicked, this, [this] { btnNeedleResetClick(); });
    connect(btnNeedleOk, &QPushButton::clicked, this, [this] { btnNeedleOkClick(); });
    connect(btnNeedleCancel, &QPushButton::clicked, this, [this] { btnNeedleCancelClick(); });

    // FormCreate (the palette starts hidden).
    cbBorerSet->setEnabled(borer_);
    LayoutNeedlePanels(needleCount);
}

// The order matters: colours first, since they also fill the colour table, then the stop list,
// then the work lists, and only then the first stop, which reads the work lists. Null work lists
// in refs fall back to the spares.
void TneedleForm::BindDesign(const NeedleDesignRefs& refs) {
    refs_ = refs;
    if (!refs_.workBlocks)
        refs_.workBlocks = &spareBlocks_;
    if (!refs_.workStitches)
        refs_.workStitches = &spareStitches_;
    LoadNeedleColors();
    FillStopList(*lbColorChange, refs_.blocks);
    CopyDesignToWorkLists();
    ShowFirstStopUntilTouched();
}

// Bundles references, so changes made through the result land in the work lists and in workTable_
// themselves.
needlerules::WorkLists TneedleForm::Work() {
    return {*refs_.workBlocks, *refs_.workStitches, workTable_};
}

ColorBlock* TneedleForm::CurrentBlock() const {
    return refs_.workBlocks->CurrentData();
}

void TneedleForm::LayoutNeedlePanels(int needleCount) {
    strip_->ShowNeedles(needlerules::VisibleNeedles(needleCount));
}

void TneedleForm::FillPanel(int needle, int paletteIndex) {
    strip_->Fill(needle, paletteIndex);
}

// Needles 1..kColoredNeedles come from the settings, and needle 16 too when it is selectable. Only
// needles 1..kColoredNeedles go into the table and get their panels filled here; LoadNeedle16Color
// fills needle 16's panel.
void TneedleForm::LoadNeedleColors() {
    colors_ = ReadNeedleColors();
    LoadNeedle16Color();
    if (refs_.colorTable)
        PutNeedleColors(colors_, *refs_.colorTable);
    for (int n = 1; n <= needlerules::kColoredNeedles; ++n)
        FillPanel(n, colors_[static_cast<std::size_t>(n)]);
}

// Writes needles 1..kColoredNeedles to the settings and then, with a design bound, into the design
// and the work lists.
void TneedleForm::StoreNeedleColors() {
    WriteNeedleColors(colors_);
    if (refs_.blocks && refs_.stitches)
        needlerules::StoreColorsToDesign(colors_, *refs_.blocks, *refs_.stitches, Work(), refs_.stopCount);
}

// This method, ApplyWorkLists and ResetWorkLists do nothing until a design with blocks and
// stitches (and a header where needed) is bound.
void TneedleForm::CopyDesignToWorkLists() {
    if (!refs_.blocks || !refs_.stitches || !refs_.header)
        return;
    needlerules::CopyDesignToWork(*refs_.blocks, *refs_.stitches, *refs_.header, Work());
}

void TneedleForm::ApplyWorkLists() {
    if (!refs_.blocks || !refs_.stitches || !refs_.header)
        return;
    needlerules::ApplyWork(*refs_.blocks, *refs_.stitches, *refs_.header, Work());
}

void TneedleForm::ResetWorkLists() {
    if (!refs_.blocks || !refs_.stitches)
        return;
    needlerules::ResetWork(*refs_.blocks, *refs_.stitches, Work());
}

// Entry needle names the needle itself and entry kColorBase + needle holds its colour: needle 4
// with colour 37 sets Entries[4] = 4 and Entries[kColorBase + 4] = 37.
void TneedleForm::SetNeedleColorEntry(int needle) {
    if (!refs_.colorTable || needle < 1 || needle > SelectableNeedles())
        return;
    refs_.colorTable->Entries[static_cast<std::size_t>(needle)] = needle;
    refs_.colorTable->Entries[static_cast<std::size_t>(NeedleColorTable::kColorBase + needle)] =
        colors_[static_cast<std::size_t>(needle)];
}

// workTable_ is indexed by list row; with row -1 (nothing selected) or a row at or past
// kWorkNeedleSlots, nothing is recorded.
void TneedleForm::SetStopNeedle(std::uint8_t byte0) {
    const int row = lbColorChange->currentRow();
    if (row >= 0 && row < needlerules::kWorkNeedleSlots)
        workTable_[static_cast<std::size_t>(row)].Byte0 = byte0;
}

void TneedleForm::SetStopSpeed(std::uint8_t byte1) {
    const int row = lbColorChange->currentRow();
    if (row >= 0 && row < needlerules::kWorkNeedleSlots)
        workTable_[static_cast<std::size_t>(row)].Byte1 = byte1;
}

// The speed is looked up with the frame-out bit masked off and only the low byte kept. When no
// choice matches, the radio group keeps its last check.
void TneedleForm::ShowStop(const ColorBlock& block) {
    cbStopSet->setChecked(false);
    cbBorerSet->setChecked(false);
    const int choice = needlerules::SpeedChoiceOfValue(block.NeedleFlags & ~NeedleEntry::kFrameOutBit & 0xFF);
    if (choice >= 0)
        rbSpeed[static_cast<std::size_t>(choice)]->setChecked(true);
    cbStopSet->setChecked((block.NeedleByte & NeedleEntry::kStopBit) != 0);
    cbBorerSet->setChecked((block.NeedleByte & NeedleEntry::kBorerBit) != 0);
}

// Runs from every item draw, so until the user picks a row each repaint re-selects and re-shows
// stop 0.
void TneedleForm::ShowFirstStopUntilTouched() {
    if (listTouched_)
        return;
    refs_.workBlocks->First();
    needlerules::SelectStop(Work(), 0);
    if (const ColorBlock* block = CurrentBlock())
        ShowStop(*block);
}

// With row -1, or a row that SelectStop rejects, the shown stop stays as it is.
void TneedleForm::lbColorChangeClick() {
    const int row = lbColorChange->currentRow();
    if (row < 0 || !needlerules::SelectStop(Work(), row))
        return;
    if (const ColorBlock* block = CurrentBlock())
        ShowStop(*block);
}

// All 16 panels when needle 16 is selectable, otherwise kColoredNeedles.
int TneedleForm::SelectableNeedles() const {
    return needle16_ ? needlerules::kNeedlePanels : needlerules::kColoredNeedles;
}

void TneedleForm::SetNeedle16(bool selectable) {
    needle16_ = selectable;
    LoadNeedle16Color();
}

// Reads needle 16's own key with its default and paints its panel. When needle 16 is not
// selectable, the panel keeps the green the strip gave it.
void TneedleForm::LoadNeedle16Color() {
    if (!needle16_)
        return;
    const platform::IniSettings settings;
    constexpr int kNeedle16 = needlerules::kNeedlePanels;
    colors_[kNeedle16] = needlerules::ValidPaletteIndex(
        settings.ReadInteger(needlerules::kNeedleColorSection, needlerules::NeedleColorName(kNeedle16),
                             needlerules::NeedleColorDefault(kNeedle16)));
    FillPanel(kNeedle16, colors_[kNeedle16]);
}

void TneedleForm::pnlThreadMouseDown(int needle) {
    // Needle 16 has a panel but, unless it is made selectable, no colour of its own to give.
    if (needle < 1 || needle > SelectableNeedles())
        return;
    // The panel is lowered in palette mode too, where the press only chooses the needle to colour.
    strip_->Lower(needle);
    currentNeedle_ = needle;
    if (paletteMode_)
        return;
    ColorBlock* block = CurrentBlock();
    if (!block)
        return;
    // ChooseNeedle sets the needle on the current work block and stitch. A true result means the
    // stop's other settings were cleared, so the boxes and the speed radio are shown cleared as
    // well.
    const bool cleared = needlerules::ChooseNeedle(*block, refs_.workStitches->CurrentData(), needle,
                                                   colors_[static_cast<std::size_t>(needle)]);
    if (cleared) {
        cbStopSet->setChecked(false);
        cbBorerSet->setChecked(false);
        rbSpeed[0]->setChecked(true);
        // The frame-out bit survives the change of needle.
        SetStopSpeed(static_cast<std::uint8_t>(block->NeedleFlags));
    }
    SetNeedleColorEntry(needle);
    // The row's Byte0 takes the low byte of NeedleByte.
    SetStopNeedle(static_cast<std::uint8_t>(block->NeedleByte));
    lbColorChange->viewport()->update();
}

// Raises any released panel, even one whose press was ignored; Raise skips needles outside the
// strip.
void TneedleForm::pnlThreadMouseUp(int needle) {
    strip_->Raise(needle);
}

// Acts only while stopMouseDown_ is set and clears it at once, so each press changes the stop at
// most once; the row's Byte0 then follows the block.
void TneedleForm::cbStopSetClick() {
    if (!stopMouseDown_)
        return;
    stopMouseDown_ = false;
    ColorBlock* block = CurrentBlock();
    if (!block)
        return;
    if (cbStopSet->isChecked())
        block->NeedleByte |= NeedleEntry::kStopBit;
    else
        block->NeedleByte &= ~NeedleEntry::kStopBit;
    SetStopNeedle(static_cast<std::uint8_t>(block->NeedleByte));
    lbColorChange->viewport()->update();
}

// Works like cbStopSetClick, for the borer bit.
void TneedleForm::cbBorerSetClick() {
    if (!borerMouseDown_)
        return;
    borerMouseDown_ = false;
    ColorBlock* block = CurrentBlock();
    if (!block)
        return;
    if (cbBorerSet->isChecked())
        block->NeedleByte |= NeedleEntry::kBorerBit;
    else
        block->NeedleByte &= ~NeedleEntry::kBorerBit;
    SetStopNeedle(static_cast<std::uint8_t>(block->NeedleByte));
    lbColorChange->viewport()->update();
}

// A checkedId of -1 (nothing checked) changes nothing. WithSpeed puts the chosen speed value into
// the flags, and the row's Byte1 follows.
void TneedleForm::rgpSpeedChangeClick() {
    ColorBlock* block = CurrentBlock();
    const int choice = speedGroup_->checkedId();
    if (!block || choice < 0)
        return;
    block->NeedleFlags = needlerules::WithSpeed(static_cast<std::uint8_t>(block->NeedleFlags),
                                                needlerules::SpeedValueOfChoice(choice));
    SetStopSpeed(static_cast<std::uint8_t>(block->NeedleFlags));
    lbColorChange->viewport()->update();
}

// With no current row (-1), stop 0 is reselected.
void TneedleForm::btnNeedleResetClick() {
    ResetWorkLists();
    const int row = std::max(0, lbColorChange->currentRow());
    needlerules::SelectStop(Work(), row);
    if (const ColorBlock* block = CurrentBlock())
        ShowStop(*block);
    lbColorChange->viewport()->update();
}

// paletteMode_ is set after the swap; pnlThreadMouseDown reads it to decide whether a press only
// chooses a needle.
void TneedleForm::SetNeedleMode(bool needleMode) {
    face_->ShowPalette(!needleMode);
    paletteMode_ = !needleMode;
}

void TneedleForm::spdbtnColorSettingClick() {
    SetNeedleMode(false);
}

void TneedleForm::pbxColorPalettePaint(QPainter& painter) {
    TPaletteBox::Paint(painter);
}

// PaletteIndexAt maps the press to a cell. A negative index (outside the palette), needle 16, or
// any needle outside 1..kColoredNeedles changes nothing. The colour goes straight into the
// design's blocks as well as into the work blocks.
void TneedleForm::PickPaletteColor(int needle, int x, int y) {
    const int index = needlerules::PaletteIndexAt(x, y);
    if (index < 0 || needle < 1 || needle > needlerules::kColoredNeedles)
        return;
    colors_[static_cast<std::size_t>(needle)] = index;
    SetNeedleColorEntry(needle);
    FillPanel(needle, index);
    if (refs_.blocks)
        needlerules::RecolorNeedle(*refs_.blocks, needle, index);
    needlerules::RecolorNeedle(*refs_.workBlocks, needle, index);
    lbColorChange->viewport()->update();
}

// Leaving the palette stores the colours in the settings and the design, then lets the owner
// repaint the design.
void TneedleForm::btnColorOkClick() {
    SetNeedleMode(true);
    StoreNeedleColors();
    if (repaintDesign_)
        repaintDesign_();
    lbColorChange->viewport()->update();
}

// With a writer callback, the apply step becomes its job. Otherwise, unless infoReadFlag is 1, the
// design is marked edited and, when there is no information-file path, applied directly. With
// infoReadFlag 1 and no writer neither branch runs, and the dialog closes with kResultOk without
// applying the work lists.
void TneedleForm::btnNeedleOkClick() {
    if (infoFile_.writer && refs_.header) {
        infoFile_.writer({[this] {
                              ApplyWorkLists();
                              // Word20 takes the stop count, narrowed to 16 bits.
                              refs_.header->Word20 = static_cast<std::int16_t>(refs_.stopCount);
                          },
                          false});
    } else if (infoFile_.infoReadFlag != 1 && refs_.header) {
        if (refs_.editFlag)
            *refs_.editFlag = 1;
        if (infoFile_.path.empty()) {
            ApplyWorkLists();
        } else {
            // The design takes the new needles only where its information file is written
            // beside it (or its CD copy); a drive that is not ready, full or unknown keeps them.
            const bool here = WriteParamInfoFile(this, infoFile_, *refs_.header, [this](const InfoWritePlan& plan) {
                if (plan.WriteBeside || plan.WriteCdTemp)
                    ApplyWorkLists();
                refs_.header->Word20 = static_cast<std::int16_t>(refs_.stopCount);
            });
            // A false result keeps the dialog open.
            if (!here)
                return;
        }
    }
    UpdateNeedleIndicator();
    done(kResultOk);
}

void TneedleForm::btnNeedleCancelClick() {
    done(kResultCancel);
}

// Escape and the window's close button end like Cancel: the work lists are not applied, though
// palette picks have already reached the design's blocks.
void TneedleForm::reject() {
    done(kResultCancel);
}

// The view's flag takes 1 or 0, and the owner's panel callback, when set, is told the same.
void TneedleForm::UpdateNeedleIndicator() {
    const bool on = refs_.header && NeedleIndicator(*refs_.header, refs_.stopCount);
    if (refs_.needleIndicator)
        *refs_.needleIndicator = on ? 1 : 0;
    if (indicatorPanel_)
        indicatorPanel_(on);
}

// For each row drawn, walks index steps from the head of the work blocks' linked list; a row past
// the end is drawn plain white.
void TneedleForm::lbColorChangeDrawItem(QPainter& painter, const QRect& rect, int index) {
    auto* node = refs_.workBlocks->Head();
    for (int i = 0; node && i < index; ++i)
        node = node->next;
    if (!node) {
        painter.fillRect(rect, Qt::white);
        return;
    }
    const ColorBlock& block = *node->data;
    // Only the low byte of ColorIndex picks the palette colour, and SwatchFontColor derives the
    // text colour on the swatch from that swatch.
    const ThreadColor swatch = ThreadPaletteColor(block.ColorIndex & 0xFF);
    DrawStopItem(painter, rect, needlerules::kNeedleItemLayout, swatch, needlerules::SwatchFontColor(swatch),
                 needlerules::ItemTexts(block, needlerules::kNeedleItemLayout));
    ShowFirstStopUntilTouched();
}
