/*
 * Runs the frame-out dialog: a position panel object owns the X/Y edits, the three preset radio
 * buttons and the reset button, and this dialog forwards their signals to it. Beside it, a list of
 * colour stops and a check box set or clear each stop's frame-out bit. BindDesign must come first:
 * it points the dialog at the design's lists, copies them into working lists and shows the stored
 * position. Checking the box changes the selected working block and the working needle table. OK
 * copies the working lists back into the design, stores the position in the header when allowed,
 * writes the information file and refreshes the frame-out indicator.
 */
#include "widgets/FrmoutForm.h"

#include "widgets/FrameOutPosition.h"

#include "design/IndicatorRules.h"
#include "design/ParamRules.h"
#include "widgets/ThreadColorQt.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
// Size hint each list row is painted at; the width is also the list's minimum width.
constexpr int kItemHeight = 25;
constexpr int kListWidth = 200;

using frmoutrules::Preset;
} // namespace

TfrmFrmout::TfrmFrmout(QWidget* owner) : QDialog(owner) {
    setObjectName("frmFrmout");
    setWindowTitle("FRMOUT");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Until BindDesign supplies the design window's lists, the working-list pointers aim at the
    // dialog's own empty spares, so SelectedBlock and lbFrmoutDrawItem, which dereference them
    // without a check, can run before binding.
    refs_.workBlocks = &spareBlocks_;
    refs_.workStitches = &spareStitches_;

    // The position panel builds the shared controls; the fields below only alias them so handlers
    // and callers can reach them by name.
    position_ = new TFrameOutPosition(this, "btnSendFrmout");
    edFrmoutX = position_->edFrmoutX;
    edFrmoutY = position_->edFrmoutY;
    btnSendFrmout = position_->btnReset;
    presetGroup_ = position_->presetGroup;
    rbLeft = position_->rbLeft;
    rbFront = position_->rbFront;
    rbRight = position_->rbRight;
    imgLeft = position_->imgLeft;
    imgFront = position_->imgFront;
    imgRight = position_->imgRight;

    // A mouse press on the list runs lbFrmoutMouseDown, which sets listTouched_ and so stops the
    // draw routine from re-syncing the check box.
    lbFrmout = new TPressReporting<QListWidget>([this] { lbFrmoutMouseDown(); }, this);
    lbFrmout->setObjectName("lbFrmout");
    lbFrmout->setToolTip("Input Frame out");
    lbFrmout->setLayoutDirection(Qt::RightToLeft);
    // Every row is painted by lbFrmoutDrawItem, with the row number as index, at a fixed 200 by 25
    // size.
    lbFrmout->setItemDelegate(new TDrawnItemDelegate(
        [this](QPainter& painter, const QRect& rect, int row) { lbFrmoutDrawItem(painter, rect, row); },
        QSize(kListWidth, kItemHeight), lbFrmout));
    lbFrmout->setMinimumWidth(kListWidth);
    // A press sets boxMouseDown_; cbFrmoutSetClick acts only when that flag is set, so a toggle
    // that did not start with a mouse press leaves the stop unchanged.
    cbFrmoutSet = new TPressReporting<QCheckBox>([this] { cbFrmoutSetMouseDown(); }, "Frame out", this);
    cbFrmoutSet->setObjectName("cbFrmoutSet");
    cbFrmoutSet->setToolTip("Frame out set");

    btnFrmoutOk = MakeButton(this, "btnFrmoutOk", "Ok");
    btnFrmoutCancel = MakeButton(this, "btnFrmoutCancel", "Cancel");
    // The panel places the list, the box and both buttons around its own controls.
    position_->LayOut(this, lbFrmout, cbFrmoutSet, btnFrmoutOk, btnFrmoutCancel);

    // textChanged also fires when the panel sets the text itself, while textEdited below fires
    // only for the operator's typing, so KeyPress sees operator edits alone.
    connect(edFrmoutX, &QLineEdit::textChanged, this, &TfrmFrmout::edFrmoutXChange);
    connect(edFrmoutY, &QLineEdit::textChanged, this, &TfrmFrmout::edFrmoutYChange);
    connect(edFrmoutX, &QLineEdit::textEdited, this, &TfrmFrmout::edFrmoutKeyPress);
    connect(edFrmoutY, &QLineEdit::textEdited, this, &TfrmFrmout::edFrmoutKeyPress);
    // The group's button ids are Preset values, so the id is cast straight back.
    connect(presetGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { rbPresetClick(static_cast<Preset>(id)); });
    connect(btnSendFrmout, &QPushButton::clicked, this, &TfrmFrmout::btnSendFrmoutClick);
    // A stop chosen with the mouse or the arrow keys shows its mark.
    connect(lbFrmout, &QListWidget::currentRowChanged, this, [this] {
        listTouched_ = true;
        lbFrmoutClick();
    });
    connect(cbFrmoutSet, &QCheckBox::clicked, this, &TfrmFrmout::cbFrmoutSetClick);
    connect(btnFrmoutOk, &QPushButton::clicked, this, &TfrmFrmout::btnFrmoutOkClick);
    connect(btnFrmoutCancel, &QPushButton::clicked, this, &TfrmFrmout::btnFrmoutCancelClick);
}

// Bundles the working blocks, working stitches and the dialog's own needle table into the one view
// the rules functions take; the pointers must already be set.
needlerules::WorkLists TfrmFrmout::Work() {
    return {*refs_.workBlocks, *refs_.workStitches, workTable_};
}

// Order matters: colours load, the list is filled from the design's blocks, the work lists are
// copied, then the box follows the current row and the position shows only when a header exists,
// since FormShow dereferences it.
void TfrmFrmout::BindDesign(const NeedleDesignRefs& refs, std::uint8_t* frameOutIndicator) {
    refs_ = refs;
    // A missing list falls back to the spare, so later dereferences stay valid.
    if (!refs_.workBlocks)
        refs_.workBlocks = &spareBlocks_;
    if (!refs_.workStitches)
        refs_.workStitches = &spareStitches_;
    frameOutIndicator_ = frameOutIndicator;
    LoadNeedleColors();
    FillStopList(*lbFrmout, refs_.blocks);
    CopyDesignToWorkLists();
    // With no current row SelectedBlock gives null and the box keeps its state.
    if (const ColorBlock* block = SelectedBlock())
        cbFrmoutSet->setChecked((block->NeedleFlags & NeedleEntry::kFrameOutBit) != 0);
    if (refs_.header)
        FormShow();
}

void TfrmFrmout::LoadNeedleColors() {
    if (refs_.colorTable)
        PutNeedleColors(ReadNeedleColors(), *refs_.colorTable);
}

void TfrmFrmout::CopyDesignToWorkLists() {
    // All three design pointers are needed; otherwise the working lists keep their contents.
    if (refs_.blocks && refs_.stitches && refs_.header)
        needlerules::CopyDesignToWork(*refs_.blocks, *refs_.stitches, *refs_.header, Work());
}

void TfrmFrmout::ApplyWorkLists() {
    if (refs_.blocks && refs_.stitches && refs_.header)
        frmoutrules::ApplyWork(*refs_.blocks, *refs_.stitches, *refs_.header, Work(), refs_.stopCount);
}

void TfrmFrmout::FormShow() {
    // Needs a non-null header; BindDesign calls this only when one is bound.
    position_->Show(refs_.header->FrameOutX, refs_.header->FrameOutY);
}

void TfrmFrmout::edFrmoutXChange() {
    position_->EditChange(edFrmoutX);
}

void TfrmFrmout::edFrmoutYChange() {
    position_->EditChange(edFrmoutY);
}

void TfrmFrmout::edFrmoutKeyPress() {
    position_->KeyPress();
}

void TfrmFrmout::rbPresetClick(Preset preset) {
    position_->PresetClick(preset);
}

Preset TfrmFrmout::CheckedPreset() const {
    return position_->CheckedPreset();
}

bool TfrmFrmout::Highlighted(Preset preset) const {
    return position_->Highlighted(preset);
}

void TfrmFrmout::btnSendFrmoutClick() {
    position_->Reset();
}

// Steps along the working list once per row: row 2 yields head->next->next. Row -1 (no selection)
// or a row past the list's end yields null.
ColorBlock* TfrmFrmout::SelectedBlock() const {
    const int row = lbFrmout->currentRow();
    auto* node = refs_.workBlocks->Head();
    for (int i = 0; node && i < row; ++i)
        node = node->next;
    return row >= 0 && node ? node->data.get() : nullptr;
}

void TfrmFrmout::lbFrmoutClick() {
    if (const ColorBlock* block = SelectedBlock())
        cbFrmoutSet->setChecked((block->NeedleFlags & NeedleEntry::kFrameOutBit) != 0);
}

void TfrmFrmout::cbFrmoutSetClick() {
    if (!boxMouseDown_)
        return;
    // Cleared at once, so the next clicked signal needs a new press.
    boxMouseDown_ = false;
    ColorBlock* block = SelectedBlock();
    if (!block)
        return;
    // Only the low byte of the flags goes through WithFrameOut, and the result replaces the whole
    // field.
    block->NeedleFlags =
        frmoutrules::WithFrameOut(static_cast<std::uint8_t>(block->NeedleFlags), cbFrmoutSet->isChecked());
    const int row = lbFrmout->currentRow();
    // Stops beyond the working table are shown but keep no mark.
    if (row < needlerules::kWorkNeedleSlots)
        workTable_[static_cast<std::size_t>(row)].Byte1 = static_cast<std::uint8_t>(block->NeedleFlags);
    // Repaint so the row's drawn mark follows the new flag.
    lbFrmout->viewport()->update();
}

void TfrmFrmout::btnFrmoutOkClick() {
    // When ReportEmptyEdits finds an empty edit, the dialog stays open and nothing is stored.
    if (ReportEmptyEdits({edFrmoutX, edFrmoutY}, this))
        return;
    // The edit flag is raised before any writing, even if the file write below then fails.
    if (refs_.editFlag)
        *refs_.editFlag = 1;
    // With a writer, the position goes into the header first; the writer gets a callback that
    // applies the working lists and stores the stop count in Word20.
    if (infoFile_.writer && refs_.header) {
        refs_.header->FrameOutX = static_cast<std::int16_t>(position_->X());
        refs_.header->FrameOutY = static_cast<std::int16_t>(position_->Y());
        infoFile_.writer({[this] {
                              ApplyWorkLists();
                              refs_.header->Word20 = static_cast<std::int16_t>(refs_.stopCount);
                          },
                          false});
        UpdateFrmoutIndicator();
        done(kResultOk);
        return;
    }
    // Without a writer, the working lists apply at once; the position reaches the header only
    // while infoReadFlag is 0.
    ApplyWorkLists();
    if (infoFile_.infoReadFlag == 0 && refs_.header) {
        refs_.header->FrameOutX = static_cast<std::int16_t>(position_->X());
        refs_.header->FrameOutY = static_cast<std::int16_t>(position_->Y());
        // With an empty path, the position is stored but Word20 stays as it was and no file is
        // written.
        if (!infoFile_.path.empty()) {
            refs_.header->Word20 = static_cast<std::int16_t>(refs_.stopCount);
            // A failed write keeps the dialog open with the indicator unchanged, though the lists
            // and header are already updated.
            if (!WriteParamInfoFile(this, infoFile_, *refs_.header))
                return;
        }
    }
    UpdateFrmoutIndicator();
    done(kResultOk);
}

void TfrmFrmout::btnFrmoutCancelClick() {
    done(kResultCancel);
}

// Escape and the close box give result 2; nothing is applied to the design's lists.
void TfrmFrmout::reject() {
    done(kResultCancel);
}

void TfrmFrmout::UpdateFrmoutIndicator() {
    // The indicator is off whenever no header is bound.
    const bool on = refs_.header && FrameOutIndicator(*refs_.header, refs_.stopCount);
    if (frameOutIndicator_)
        *frameOutIndicator_ = on ? 1 : 0;
    if (indicatorPanel_)
        indicatorPanel_(on);
}

// Finds the block for the row the same way as SelectedBlock; a row with no block is painted plain
// white.
void TfrmFrmout::lbFrmoutDrawItem(QPainter& painter, const QRect& rect, int index) {
    auto* node = refs_.workBlocks->Head();
    for (int i = 0; node && i < index; ++i)
        node = node->next;
    if (!node) {
        painter.fillRect(rect, Qt::white);
        return;
    }
    const ColorBlock& block = *node->data;
    // Only the low byte of ColorIndex picks the palette entry.
    const ThreadColor swatch = ThreadPaletteColor(block.ColorIndex & 0xFF);
    // XOR with 0xFFFFFF flips all 24 low colour bits, giving the swatch's complement as the second
    // colour.
    DrawStopItem(painter, rect, needlerules::kFrameOutItemLayout, swatch, swatch ^ 0xFFFFFF,
                 needlerules::ItemTexts(block, needlerules::kFrameOutItemLayout));
    // Until the operator touches the list, each paint re-syncs the box with the current row, so a
    // selection set from code still shows its mark.
    if (!listTouched_)
        lbFrmoutClick();
}

int TfrmFrmout::FrameOutX() const {
    return position_->X();
}

int TfrmFrmout::FrameOutY() const {
    return position_->Y();
}
