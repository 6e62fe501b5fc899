#include "widgets/NeedleForm.h"

#include "design/IndicatorRules.h"
#include "design/InfoFile.h"
#include "widgets/ThreadColorQt.h"
#include "platform/Settings.h"
#include "widgets/StorageProbe.h"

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
constexpr int kPanelWidth = 25;
constexpr int kPanelHeight = 36;
constexpr int kItemHeight = 25;
constexpr int kPaletteWidth = 320;
constexpr int kPaletteHeight = 256;
constexpr int kListWidth = 220;

// A needle panel: reports presses and releases of the left button.
class TNeedlePanel : public QLabel {
public:
    TNeedlePanel(TneedleForm* form, int needle, QWidget* parent)
        : QLabel(parent), form_(form), needle_(needle) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            form_->pnlThreadMouseDown(needle_);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            form_->pnlThreadMouseUp(needle_);
    }

private:
    TneedleForm* form_;
    int needle_;
};

// The palette: drawn and picked from by the form.
class TPaletteBox : public QWidget {
public:
    TPaletteBox(TneedleForm* form, QWidget* parent) : QWidget(parent), form_(form) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        form_->pbxColorPalettePaint(painter);
    }
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint at = event->position().toPoint();
        form_->PickPaletteColor(form_->CurrentNeedle(), at.x(), at.y());
    }

private:
    TneedleForm* form_;
};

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

QPushButton* MakeHintedButton(QWidget* parent, const char* name, const char* text, const char* hint) {
    QPushButton* button = MakeButton(parent, name, text);
    button->setToolTip(hint);
    return button;
}
QFrame* MakeBevel(QWidget* parent, const char* name) {
    auto* bevel = new QFrame(parent);
    bevel->setObjectName(name);
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

QString TwoDigits(int n) {
    return QString::asprintf("%02d", n);
}
} // namespace

TneedleForm::TneedleForm(QWidget* owner, int needleCount, bool borer) : QDialog(owner), borer_(borer) {
    setObjectName("needleForm");
    setWindowTitle("Needle selection");
    refs_.workBlocks = &spareBlocks_;
    refs_.workStitches = &spareStitches_;

    // Needle panels, right to left from needle 1.
    ThreadPanel = new QFrame(this);
    ThreadPanel->setObjectName("ThreadPanel");
    ThreadPanel->setToolTip("Needle number & color");
    ThreadPanel->setAutoFillBackground(true);
    ThreadPanel->setPalette(QPalette(Qt::black));
    auto* panelGrid = new QGridLayout(ThreadPanel);
    auto* label16 = new QLabel("Needle number.  Color", ThreadPanel);
    label16->setObjectName("Label16");
    label16->setStyleSheet("color: white");
    panelGrid->addWidget(label16, 0, 0, 1, needlerules::kNeedlePanels);
    for (int n = 1; n <= needlerules::kNeedlePanels; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        const int column = needlerules::kNeedlePanels - n;
        lbl[i] = new QLabel(QString::number(n), ThreadPanel);
        lbl[i]->setObjectName("lbl" + TwoDigits(n));
        lbl[i]->setStyleSheet("color: white");
        lbl[i]->setAlignment(Qt::AlignCenter);
        pnlThread[i] = new TNeedlePanel(this, n, ThreadPanel);
        pnlThread[i]->setObjectName("pnlThread" + TwoDigits(n));
        pnlThread[i]->setFixedSize(kPanelWidth, kPanelHeight);
        pnlThread[i]->setFrameStyle(QFrame::Panel | QFrame::Raised);
        pnlThread[i]->setLineWidth(2);
        pnlThread[i]->setAutoFillBackground(true);
        panelGrid->addWidget(lbl[i], 1, column);
        panelGrid->addWidget(pnlThread[i], 2, column);
    }
    FillPanel(needlerules::kNeedlePanels, -1); // needle 16 keeps its own colour
    spdbtnColorSetting = new QToolButton(ThreadPanel);
    spdbtnColorSetting->setObjectName("spdbtnColorSetting");
    spdbtnColorSetting->setText("...");
    spdbtnColorSetting->setToolTip("Open color pallet");
    btnColorOk = MakeHintedButton(ThreadPanel, "btnColorOk", "Return", "Close palette");
    btnColorOk->hide();
    panelGrid->addWidget(spdbtnColorSetting, 3, 0, 1, 2);
    panelGrid->addWidget(btnColorOk, 3, 2, 1, 4);

    // The palette, hidden until asked for.
    bvlColorPalette = MakeBevel(this, "bvlColorPalette");
    pbxColorPalette = new TPaletteBox(this, bvlColorPalette);
    pbxColorPalette->setObjectName("pbxColorPalette");
    pbxColorPalette->setFixedSize(kPaletteWidth, kPaletteHeight);
    auto* paletteLayout = new QVBoxLayout(bvlColorPalette);
    paletteLayout->addWidget(pbxColorPalette);

    // The colour stops and their settings.
    bvlNeedle = MakeBevel(this, "bvlNeedle");
    lbColorChange = new TListBox(this, bvlNeedle);
    lbColorChange->setObjectName("lbColorChange");
    lbColorChange->setToolTip("Input needle number");
    lbColorChange->setItemDelegate(new TDrawnItemDelegate(
        [this](QPainter& painter, const QRect& rect, int row) { lbColorChangeDrawItem(painter, rect, row); },
        QSize(kListWidth, kItemHeight), lbColorChange));
    lbColorChange->setMinimumWidth(kListWidth);
    auto* listLayout = new QVBoxLayout(bvlNeedle);
    listLayout->addWidget(lbColorChange);

    bvlStopBorer = MakeBevel(this, "bvlStopBorer");
    cbStopSet = new TPressReporting<QCheckBox>([this] { cbStopSetMouseDown(); }, "Stop", bvlStopBorer);
    cbStopSet->setObjectName("cbStopSet");
    cbStopSet->setToolTip("Set Color change stop");
    cbBorerSet = new TPressReporting<QCheckBox>([this] { cbBorerSetMouseDown(); }, "Borer", bvlStopBorer);
    cbBorerSet->setObjectName("cbBorerSet");
    cbBorerSet->setToolTip("Set Boreor");
    auto* boxLayout = new QVBoxLayout(bvlStopBorer);
    boxLayout->addWidget(cbStopSet);
    boxLayout->addWidget(cbBorerSet);

    rgpSpeedChange = new QGroupBox("SpeedChange", this);
    rgpSpeedChange->setObjectName("rgpSpeedChange");
    speedGroup_ = new QButtonGroup(this);
    auto* speedLayout = new QVBoxLayout(rgpSpeedChange);
    const std::array<const char*, needlerules::kSpeedChoices> speedItems{"normal", "sph", "sp1", "sp2",
                                                                         "spm"};
    for (int i = 0; i < needlerules::kSpeedChoices; ++i) {
        auto* button = new QRadioButton(speedItems[static_cast<std::size_t>(i)], rgpSpeedChange);
        rbSpeed[static_cast<std::size_t>(i)] = button;
        speedGroup_->addButton(button, i);
        speedLayout->addWidget(button);
    }

    btnNeedleReset = MakeHintedButton(this, "btnNeedleReset", "Reset", "All needle Number zero");
    btnNeedleOk = MakeButton(this, "btnNeedleOk", "Ok");
    btnNeedleCancel = MakeButton(this, "btnNeedleCancel", "Cancel");

    auto* side = new QVBoxLayout;
    side->addWidget(bvlStopBorer);
    side->addWidget(rgpSpeedChange);
    side->addStretch();
    side->addWidget(btnNeedleReset);
    side->addWidget(btnNeedleOk);
    side->addWidget(btnNeedleCancel);
    auto* body = new QHBoxLayout;
    body->addWidget(bvlNeedle);
    body->addWidget(bvlColorPalette);
    body->addLayout(side);
    auto* top = new QVBoxLayout(this);
    top->addWidget(ThreadPanel);
    top->addLayout(body);

    // A stop chosen with the mouse or the arrow keys becomes the working stop.
    connect(lbColorChange, &QListWidget::currentRowChanged, this, [this] {
        listTouched_ = true;
        lbColorChangeClick();
    });
    connect(cbStopSet, &QCheckBox::clicked, this, [this] { cbStopSetClick(); });
    connect(cbBorerSet, &QCheckBox::clicked, this, [this] { cbBorerSetClick(); });
    connect(speedGroup_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            rgpSpeedChangeClick();
    });
    connect(spdbtnColorSetting, &QToolButton::clicked, this, [this] { spdbtnColorSettingClick(); });
    connect(btnColorOk, &QPushButton::clicked, this, [this] { btnColorOkClick(); });
    connect(btnNeedleReset, &QPushButton::clicked, this, [this] { btnNeedleResetClick(); });
    connect(btnNeedleOk, &QPushButton::clicked, this, [this] { btnNeedleOkClick(); });
    connect(btnNeedleCancel, &QPushButton::clicked, this, [this] { btnNeedleCancelClick(); });

    // FormCreate.
    pbxColorPalette->hide();
    bvlColorPalette->hide();
    cbBorerSet->setEnabled(borer_);
    LayoutNeedlePanels(needleCount);
}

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

needlerules::WorkLists TneedleForm::Work() {
    return {*refs_.workBlocks, *refs_.workStitches, workTable_};
}

ColorBlock* TneedleForm::CurrentBlock() const {
    return refs_.workBlocks->CurrentData();
}

void TneedleForm::LayoutNeedlePanels(int needleCount) {
    const int shown = needlerules::VisibleNeedles(needleCount);
    for (int n = 1; n <= needlerules::kNeedlePanels; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        pnlThread[i]->setVisible(n <= shown);
        lbl[i]->setVisible(n <= shown);
    }
}

void TneedleForm::FillPanel(int needle, int paletteIndex) {
    QLabel* panel = pnlThread[static_cast<std::size_t>(needle - 1)];
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, paletteIndex < 0
                                           ? QColor(Qt::green)
                                           : ThreadColorToQColor(ThreadPaletteColor(paletteIndex)));
    panel->setPalette(palette);
}

void TneedleForm::LoadNeedleColors() {
    platform::IniSettings settings;
    for (int n = 1; n <= needlerules::kColoredNeedles; ++n) {
        const int stored =
            settings.ReadInteger(needlerules::kNeedleColorSection, needlerules::NeedleColorName(n),
                                 needlerules::NeedleColorDefault(n));
        const int color = needlerules::ValidPaletteIndex(stored);
        if (refs_.colorTable)
            refs_.colorTable->Entries[static_cast<std::size_t>(NeedleColorTable::kColorBase + n)] = color;
        colors_[static_cast<std::size_t>(n)] = color;
        FillPanel(n, color);
    }
}

void TneedleForm::StoreNeedleColors() {
    platform::IniSettings settings;
    for (int n = 1; n <= needlerules::kColoredNeedles; ++n)
        settings.WriteInteger(needlerules::kNeedleColorSection, needlerules::NeedleColorName(n),
                              colors_[static_cast<std::size_t>(n)]);
    if (refs_.blocks && refs_.stitches)
        needlerules::StoreColorsToDesign(colors_, *refs_.blocks, *refs_.stitches, Work(), refs_.stopCount);
}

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

void TneedleForm::SetNeedleColorEntry(int needle) {
    if (!refs_.colorTable || needle < 1 || needle > needlerules::kColoredNeedles)
        return;
    refs_.colorTable->Entries[static_cast<std::size_t>(needle)] = needle;
    refs_.colorTable->Entries[static_cast<std::size_t>(NeedleColorTable::kColorBase + needle)] =
        colors_[static_cast<std::size_t>(needle)];
}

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

void TneedleForm::ShowStop(const ColorBlock& block) {
    cbStopSet->setChecked(false);
    cbBorerSet->setChecked(false);
    const int choice = needlerules::SpeedChoiceOfValue(block.NeedleFlags & ~NeedleEntry::kFrameOutBit & 0xFF);
    if (choice >= 0)
        rbSpeed[static_cast<std::size_t>(choice)]->setChecked(true);
    cbStopSet->setChecked((block.NeedleByte & NeedleEntry::kStopBit) != 0);
    cbBorerSet->setChecked((block.NeedleByte & NeedleEntry::kBorerBit) != 0);
}

void TneedleForm::ShowFirstStopUntilTouched() {
    if (listTouched_)
        return;
    refs_.workBlocks->First();
    needlerules::SelectStop(Work(), 0);
    if (const ColorBlock* block = CurrentBlock())
        ShowStop(*block);
}

void TneedleForm::lbColorChangeClick() {
    const int row = lbColorChange->currentRow();
    if (row < 0 || !needlerules::SelectStop(Work(), row))
        return;
    if (const ColorBlock* block = CurrentBlock())
        ShowStop(*block);
}

void TneedleForm::pnlThreadMouseDown(int needle) {
    // Needle 16 has a panel but no colour of its own to give.
    if (needle < 1 || needle > needlerules::kColoredNeedles)
        return;
    pnlThread[static_cast<std::size_t>(needle - 1)]->setFrameShadow(QFrame::Sunken);
    currentNeedle_ = needle;
    if (paletteMode_)
        return;
    ColorBlock* block = CurrentBlock();
    if (!block)
        return;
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
    SetStopNeedle(static_cast<std::uint8_t>(block->NeedleByte));
    lbColorChange->viewport()->update();
}

void TneedleForm::pnlThreadMouseUp(int needle) {
    if (needle >= 1 && needle <= needlerules::kNeedlePanels)
        pnlThread[static_cast<std::size_t>(needle - 1)]->setFrameShadow(QFrame::Raised);
}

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

void TneedleForm::btnNeedleResetClick() {
    ResetWorkLists();
    const int row = std::max(0, lbColorChange->currentRow());
    needlerules::SelectStop(Work(), row);
    if (const ColorBlock* block = CurrentBlock())
        ShowStop(*block);
    lbColorChange->viewport()->update();
}

void TneedleForm::SetNeedleMode(bool needleMode) {
    for (QWidget* w : std::initializer_list<QWidget*>{lbColorChange, cbStopSet, cbBorerSet, btnNeedleOk,
                                                      btnNeedleReset, btnNeedleCancel, bvlNeedle,
                                                      bvlStopBorer, rgpSpeedChange, spdbtnColorSetting})
        w->setVisible(needleMode);
    pbxColorPalette->setVisible(!needleMode);
    bvlColorPalette->setVisible(!needleMode);
    btnColorOk->setVisible(!needleMode);
    paletteMode_ = !needleMode;
}

void TneedleForm::spdbtnColorSettingClick() {
    pbxColorPalette->setFixedSize(kPaletteWidth, kPaletteHeight);
    SetNeedleMode(false);
}

void TneedleForm::pbxColorPalettePaint(QPainter& painter) {
    for (int index = 0; index < kThreadPaletteSize; ++index) {
        const int row = index / 16;
        const int column = index % 16;
        painter.fillRect(column * needlerules::kPaletteCellWidth, row * needlerules::kPaletteCellHeight,
                         needlerules::kPaletteCellWidth, needlerules::kPaletteCellHeight,
                         ThreadColorToQColor(ThreadPaletteColor(index)));
    }
}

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

void TneedleForm::btnColorOkClick() {
    SetNeedleMode(true);
    StoreNeedleColors();
    if (repaintDesign_)
        repaintDesign_();
    lbColorChange->viewport()->update();
}

void TneedleForm::WriteInfoHeaderFile() {
    refs_.header->Word20 = static_cast<std::int16_t>(refs_.stopCount);
    WriteParamInfoFile(infoFile_.path, *refs_.header);
}

void TneedleForm::btnNeedleOkClick() {
    if (infoFile_.infoReadFlag != 1 && refs_.header) {
        if (refs_.editFlag)
            *refs_.editFlag = 1;
        if (infoFile_.path.empty()) {
            ApplyWorkLists();
        } else {
            // The design takes the new needles only where its information file is written
            // beside it (or its CD copy); a drive that is not ready, full or unknown keeps them.
            const InfoWritePlan plan = InfoFileWriteRule(ProbeInfoWriteFacts(infoFile_.path));
            if (plan.WriteBeside || plan.WriteCdTemp)
                ApplyWorkLists();
            WriteInfoHeaderFile();
        }
    }
    UpdateNeedleIndicator();
    done(kResultOk);
}

void TneedleForm::btnNeedleCancelClick() {
    done(kResultCancel);
}

void TneedleForm::reject() {
    done(kResultCancel);
}

void TneedleForm::UpdateNeedleIndicator() {
    const bool on = refs_.header && NeedleIndicator(*refs_.header, refs_.stopCount);
    if (refs_.needleIndicator)
        *refs_.needleIndicator = on ? 1 : 0;
    if (indicatorPanel_)
        indicatorPanel_(on);
}

void TneedleForm::lbColorChangeDrawItem(QPainter& painter, const QRect& rect, int index) {
    auto* node = refs_.workBlocks->Head();
    for (int i = 0; node && i < index; ++i)
        node = node->next;
    painter.fillRect(rect, Qt::white);
    if (!node)
        return;
    const ColorBlock& block = *node->data;
    const ThreadColor swatch = ThreadPaletteColor(block.ColorIndex & 0xFF);
    const needlerules::ItemLayout& layout = needlerules::kNeedleItemLayout;
    const QRect swatchRect(rect.left() + layout.swatchLeft, rect.top(),
                           layout.swatchRight - layout.swatchLeft, rect.height());
    painter.fillRect(swatchRect, ThreadColorToQColor(swatch));
    QFont regular = painter.font();
    regular.setBold(false);
    QFont bold = regular;
    bold.setBold(true);
    const int ascent = QFontMetrics(regular).ascent();
    for (const needlerules::ItemText& text : needlerules::ItemTexts(block, layout)) {
        painter.setFont(text.onSwatch ? bold : regular);
        painter.setPen(text.onSwatch ? ThreadColorToQColor(needlerules::SwatchFontColor(swatch))
                                     : QColor(Qt::black));
        painter.drawText(rect.left() + text.x, rect.top() + text.y + ascent,
                         QString::fromStdString(text.text));
    }
    ShowFirstStopUntilTouched();
}
