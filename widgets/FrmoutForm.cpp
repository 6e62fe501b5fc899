#include "widgets/FrmoutForm.h"

#include "design/IndicatorRules.h"
#include "design/ParamRules.h"
#include "widgets/ThreadColorQt.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"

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
constexpr int kEditMaxLength = 6;
constexpr int kItemHeight = 25;
constexpr int kListWidth = 200;

using frmoutrules::Preset;

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* hint) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setToolTip(hint);
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    LimitTyping(edit, kEditMaxLength);
    return edit;
}

QLabel* MakePicture(QWidget* parent, const char* name, const QString& text) {
    auto* picture = new QLabel(text, parent);
    picture->setObjectName(name);
    picture->setAlignment(Qt::AlignCenter);
    picture->setEnabled(false); // drawn faint until its preset is chosen
    return picture;
}
} // namespace

TfrmFrmout::TfrmFrmout(QWidget* owner) : QDialog(owner) {
    setObjectName("frmFrmout");
    setWindowTitle("FRMOUT");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    refs_.workBlocks = &spareBlocks_;
    refs_.workStitches = &spareStitches_;

    edFrmoutX = MakeEdit(this, "edFrmoutX", "Input X distance");
    edFrmoutY = MakeEdit(this, "edFrmoutY", "Input Y distance");
    btnSendFrmout = MakeButton(this, "btnSendFrmout", "Reset");
    auto* position = new QGridLayout;
    position->addWidget(new QLabel("X:", this), 0, 0);
    position->addWidget(edFrmoutX, 0, 1);
    position->addWidget(new QLabel("Y:", this), 1, 0);
    position->addWidget(edFrmoutY, 1, 1);
    position->addWidget(btnSendFrmout, 2, 0, 1, 2);

    presetGroup_ = new QButtonGroup(this);
    presetGroup_->setExclusive(false); // a typed position unchecks all three
    imgLeft = MakePicture(this, "imgLeft", QString::fromUtf8("\u2196"));
    imgFront = MakePicture(this, "imgFront", QString::fromUtf8("\u2191"));
    imgRight = MakePicture(this, "imgRight", QString::fromUtf8("\u2197"));
    auto* presets = new QGridLayout;
    int column = 0;
    for (auto [button, name, picture, preset] : {std::tuple{&rbLeft, "rbLeft", imgLeft, Preset::Left},
                                                 std::tuple{&rbFront, "rbFront", imgFront, Preset::Front},
                                                 std::tuple{&rbRight, "rbRight", imgRight, Preset::Right}}) {
        *button = new QRadioButton(this);
        (*button)->setObjectName(name);
        (*button)->setAutoExclusive(false);
        presetGroup_->addButton(*button, static_cast<int>(preset));
        presets->addWidget(picture, 0, column);
        presets->addWidget(*button, 1, column, Qt::AlignHCenter);
        ++column;
    }

    lbFrmout = new TPressReporting<QListWidget>([this] { lbFrmoutMouseDown(); }, this);
    lbFrmout->setObjectName("lbFrmout");
    lbFrmout->setToolTip("Input Frame out");
    lbFrmout->setLayoutDirection(Qt::RightToLeft);
    lbFrmout->setItemDelegate(new TDrawnItemDelegate(
        [this](QPainter& painter, const QRect& rect, int row) { lbFrmoutDrawItem(painter, rect, row); },
        QSize(kListWidth, kItemHeight), lbFrmout));
    lbFrmout->setMinimumWidth(kListWidth);
    cbFrmoutSet = new TPressReporting<QCheckBox>([this] { cbFrmoutSetMouseDown(); }, "Frame out", this);
    cbFrmoutSet->setObjectName("cbFrmoutSet");
    cbFrmoutSet->setToolTip("Frame out set");

    btnFrmoutOk = MakeButton(this, "btnFrmoutOk", "Ok");
    btnFrmoutCancel = MakeButton(this, "btnFrmoutCancel", "Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnFrmoutOk);
    buttons->addWidget(btnFrmoutCancel);

    auto* left = new QVBoxLayout;
    left->addLayout(position);
    left->addLayout(presets);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(lbFrmout);
    right->addWidget(cbFrmoutSet);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addLayout(buttons);

    connect(edFrmoutX, &QLineEdit::textChanged, this, &TfrmFrmout::edFrmoutXChange);
    connect(edFrmoutY, &QLineEdit::textChanged, this, &TfrmFrmout::edFrmoutYChange);
    connect(edFrmoutX, &QLineEdit::textEdited, this, &TfrmFrmout::edFrmoutKeyPress);
    connect(edFrmoutY, &QLineEdit::textEdited, this, &TfrmFrmout::edFrmoutKeyPress);
    connect(presetGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { rbPresetClick(static_cast<Preset>(id)); });
    connect(btnSendFrmout, &QPushButton::clicked, this, &TfrmFrmout::btnSendFrmoutClick);
    connect(lbFrmout, &QListWidget::itemClicked, this, [this] { lbFrmoutClick(); });
    connect(cbFrmoutSet, &QCheckBox::clicked, this, &TfrmFrmout::cbFrmoutSetClick);
    connect(btnFrmoutOk, &QPushButton::clicked, this, &TfrmFrmout::btnFrmoutOkClick);
    connect(btnFrmoutCancel, &QPushButton::clicked, this, &TfrmFrmout::btnFrmoutCancelClick);
}

needlerules::WorkLists TfrmFrmout::Work() {
    return {*refs_.workBlocks, *refs_.workStitches, workTable_};
}

void TfrmFrmout::BindDesign(const NeedleDesignRefs& refs, std::uint8_t* frameOutIndicator) {
    refs_ = refs;
    if (!refs_.workBlocks)
        refs_.workBlocks = &spareBlocks_;
    if (!refs_.workStitches)
        refs_.workStitches = &spareStitches_;
    frameOutIndicator_ = frameOutIndicator;
    LoadNeedleColors();
    lbFrmout->clear();
    if (refs_.blocks)
        for (auto* node = refs_.blocks->Head(); node; node = node->next)
            lbFrmout->addItem(QString::number(node->data->FirstStitch));
    if (lbFrmout->count() > 0)
        lbFrmout->setCurrentRow(0);
    CopyDesignToWorkLists();
    if (const ColorBlock* block = SelectedBlock())
        cbFrmoutSet->setChecked((block->NeedleFlags & NeedleEntry::kFrameOutBit) != 0);
    if (refs_.header)
        FormShow();
}

void TfrmFrmout::LoadNeedleColors() {
    if (!refs_.colorTable)
        return;
    platform::IniSettings settings;
    for (int n = 1; n <= needlerules::kColoredNeedles; ++n) {
        const int stored =
            settings.ReadInteger(needlerules::kNeedleColorSection, needlerules::NeedleColorName(n),
                                 needlerules::NeedleColorDefault(n));
        refs_.colorTable->Entries[static_cast<std::size_t>(NeedleColorTable::kColorBase + n)] =
            needlerules::ValidPaletteIndex(stored);
    }
}

void TfrmFrmout::CopyDesignToWorkLists() {
    if (refs_.blocks && refs_.stitches && refs_.header)
        needlerules::CopyDesignToWork(*refs_.blocks, *refs_.stitches, *refs_.header, Work());
}

void TfrmFrmout::ApplyWorkLists() {
    if (refs_.blocks && refs_.stitches && refs_.header)
        frmoutrules::ApplyWork(*refs_.blocks, *refs_.stitches, *refs_.header, Work(), refs_.stopCount);
}

void TfrmFrmout::FormShow() {
    frameOutX_ = refs_.header->FrameOutX;
    frameOutY_ = refs_.header->FrameOutY;
    SetEditText(edFrmoutX, paramrules::FormatTenths(frameOutX_));
    SetEditText(edFrmoutY, paramrules::FormatTenths(frameOutY_));
    const Preset preset = frmoutrules::PresetOf(refs_.header->FrameOutX, refs_.header->FrameOutY);
    if (preset != Preset::None)
        rbPresetClick(preset);
    else
        ShowPreset(Preset::None);
}

void TfrmFrmout::EditChange(QLineEdit* edit, int& value) {
    const paramrules::TenthsEditStep step = paramrules::TenthsEdit(edit->text().toStdString(), value);
    switch (step.kind) {
    case paramrules::TenthsEditStep::Ignore:
        return;
    case paramrules::TenthsEditStep::Clear:
        SetEditText(edit, "");
        return;
    case paramrules::TenthsEditStep::Accept:
        value = step.accepted;
        if (step.rewrite)
            SetEditText(edit, *step.rewrite);
        return;
    }
}

void TfrmFrmout::edFrmoutXChange() {
    EditChange(edFrmoutX, frameOutX_);
}

void TfrmFrmout::edFrmoutYChange() {
    EditChange(edFrmoutY, frameOutY_);
}

void TfrmFrmout::edFrmoutKeyPress() {
    ShowPreset(Preset::None);
}

void TfrmFrmout::ShowPreset(Preset preset) {
    for (auto [button, picture, which] :
         {std::tuple{rbLeft, imgLeft, Preset::Left}, std::tuple{rbFront, imgFront, Preset::Front},
          std::tuple{rbRight, imgRight, Preset::Right}}) {
        button->setChecked(which == preset);
        picture->setEnabled(which == preset);
    }
}

void TfrmFrmout::rbPresetClick(Preset preset) {
    const frmoutrules::Position p = frmoutrules::PresetPosition(preset);
    SetEditText(edFrmoutX, paramrules::FormatTenths(p.x));
    SetEditText(edFrmoutY, paramrules::FormatTenths(p.y));
    frameOutX_ = p.x;
    frameOutY_ = p.y;
    ShowPreset(preset);
}

Preset TfrmFrmout::CheckedPreset() const {
    if (rbLeft->isChecked())
        return Preset::Left;
    if (rbFront->isChecked())
        return Preset::Front;
    if (rbRight->isChecked())
        return Preset::Right;
    return Preset::None;
}

bool TfrmFrmout::Highlighted(Preset preset) const {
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

void TfrmFrmout::btnSendFrmoutClick() {
    frameOutX_ = 0;
    frameOutY_ = 0;
    SetEditText(edFrmoutX, "0");
    SetEditText(edFrmoutY, "0");
    ShowPreset(Preset::None);
}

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
    boxMouseDown_ = false;
    ColorBlock* block = SelectedBlock();
    if (!block)
        return;
    block->NeedleFlags =
        frmoutrules::WithFrameOut(static_cast<std::uint8_t>(block->NeedleFlags), cbFrmoutSet->isChecked());
    const int row = lbFrmout->currentRow();
    // Stops beyond the working table are shown but keep no mark.
    if (row < needlerules::kWorkNeedleSlots)
        workTable_[static_cast<std::size_t>(row)].Byte1 = static_cast<std::uint8_t>(block->NeedleFlags);
    lbFrmout->viewport()->update();
}

void TfrmFrmout::btnFrmoutOkClick() {
    if (ReportEmptyEdits({edFrmoutX, edFrmoutY}, this))
        return;
    if (refs_.editFlag)
        *refs_.editFlag = 1;
    ApplyWorkLists();
    if (infoFile_.infoReadFlag == 0 && refs_.header) {
        refs_.header->FrameOutX = static_cast<std::int16_t>(frameOutX_);
        refs_.header->FrameOutY = static_cast<std::int16_t>(frameOutY_);
        if (!infoFile_.path.empty()) {
            refs_.header->Word20 = static_cast<std::int16_t>(refs_.stopCount);
            WriteParamInfoFile(infoFile_.path, *refs_.header);
        }
    }
    UpdateFrmoutIndicator();
    done(kResultOk);
}

void TfrmFrmout::btnFrmoutCancelClick() {
    done(kResultCancel);
}

void TfrmFrmout::reject() {
    done(kResultCancel);
}

void TfrmFrmout::UpdateFrmoutIndicator() {
    const bool on = refs_.header && FrameOutIndicator(*refs_.header, refs_.stopCount);
    if (frameOutIndicator_)
        *frameOutIndicator_ = on ? 1 : 0;
    if (indicatorPanel_)
        indicatorPanel_(on);
}

void TfrmFrmout::lbFrmoutDrawItem(QPainter& painter, const QRect& rect, int index) {
    auto* node = refs_.workBlocks->Head();
    for (int i = 0; node && i < index; ++i)
        node = node->next;
    if (!node) {
        painter.fillRect(rect, Qt::white);
        return;
    }
    const ColorBlock& block = *node->data;
    const ThreadColor swatch = ThreadPaletteColor(block.ColorIndex & 0xFF);
    DrawStopItem(painter, rect, needlerules::kFrameOutItemLayout, swatch, swatch ^ 0xFFFFFF,
                 needlerules::ItemTexts(block, needlerules::kFrameOutItemLayout));
    if (!listTouched_)
        lbFrmoutClick();
}
