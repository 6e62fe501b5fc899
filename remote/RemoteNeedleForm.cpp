/*
 * Shows and edits the machine's colour-stop table: one list row per stop, each stop carrying a
 * needle, stop and borer bits and a speed change, plus a colour per needle kept on the PC. The
 * constructor builds the face and disables editing. BindStopList then attaches the console's stop
 * list, edit list and colour table, and OnNeedleReply fills both lists from the machine's reply
 * and enables the controls. The panels, boxes, speed buttons and palette edit the edit list's
 * current entry. Set copies the edit list into the stop list and sends it in one frame.
 */
#include "remote/RemoteNeedleForm.h"

#include "interfaces/RemoteConsole.h"
#include "machine/RemoteStopFrames.h"
#include "remote/RemoteFormColour.h"
#include "widgets/ParamControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
constexpr int kListWidth = 200;
} // namespace

TfrmNdl::TfrmNdl(TRemoteDialogHost& host, QWidget* owner, std::function<int()> needleCount, bool borer)
    : TRemoteStopDialog(host, owner, RemoteDialogKind::Needle), needleCount_(std::move(needleCount)),
      borer_(borer) {
    setObjectName("frmNdl");
    setWindowTitle("Needle");
    SetRemoteFormColour(this);
    // Until BindStopList runs, the list and table pointers aim at the dialog's own empty members,
    // so they are never null.
    stopList_ = &spareStops_;
    editList_ = &spareEdits_;
    colorTable_ = &spareColors_;

    // The face builds the panels, palette, list, boxes and speed buttons. Its handlers report
    // needles 1-based, hence n - 1 into pnlThread. The two mouse-down handlers set the flags that
    // ToggleNeedleBit consumes.
    face_ = std::make_unique<TNeedleFace>(
        this,
        TNeedleFaceNames{"Needle number .Color", "spdbtnRemoteNeedleColor", "Show color palette",
                         "btnRemoteNeedleColorOk", "Return needle select", "bvlRemoteNeedleSep",
                         "bvlRemoteNeedleStop"},
        new QListWidget(this), kListWidth,
        [this](QPainter& painter, const QRect& rect, int row) { lbColorChangeDrawItem(painter, rect, row); },
        TNeedleFaceHandlers{[this](int n) { pnlThreadMouseDown(pnlThread[static_cast<std::size_t>(n - 1)]); },
                            [this](int n) { pnlThreadMouseUp(pnlThread[static_cast<std::size_t>(n - 1)]); },
                            [this] { stopMouseDown_ = true; }, [this] { borerMouseDown_ = true; },
                            [this](int x, int y) { PickPaletteColor(currentNeedle_, x, y); }});
    strip_ = face_->strip;
    pnlThread = strip_->panels;
    lbl = strip_->labels;
    spdbtnRemoteNeedleColor = face_->paletteButton;
    btnRemoteNeedleColorOk = face_->returnButton;
    bvlColorPalette = face_->paletteBevel;
    pbxColorPalette = face_->palette;
    lbColorChange = face_->list;
    bvlRemoteNeedleSep = face_->listBevel;
    bvlRemoteNeedleStop = face_->boxBevel;
    cbStopSet = face_->stop;
    cbBorerSet = face_->borer;
    speed_ = face_->speed;
    rgpSpeedChange = speed_.box;
    rbSpeed = speed_.buttons;

    btnRemoteNeedleReset = MakeButton(this, "btnRemoteNeedleReset", "All  Zero");
    btnRemoteNeedleOk = MakeButton(this, "btnRemoteNeedleOk", "Set");
    btnRemoteNeedleCancel = MakeButton(this, "btnRemoteNeedleCancel", "Close");
    SetButtons(btnRemoteNeedleOk, btnRemoteNeedleCancel);
    face_->LayOut({btnRemoteNeedleReset, btnRemoteNeedleOk, btnRemoteNeedleCancel});

    // A stop chosen with the mouse or the arrow keys becomes the current stop.
    connect(lbColorChange, &QListWidget::currentRowChanged, this,
            [this] { lbColorChangeClick(lbColorChange); });
    connect(cbStopSet, &QCheckBox::clicked, this, [this] { cbStopSetClick(cbStopSet); });
    connect(cbBorerSet, &QCheckBox::clicked, this, [this] { cbBorerSetClick(cbBorerSet); });
    // idToggled fires for the button turned off as well as the one turned on; only the one turned
    // on updates the entry.
    connect(speed_.group, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            rgpSpeedChangeClick(rgpSpeedChange);
    });
    connect(spdbtnRemoteNeedleColor, &QToolButton::clicked, this, &TfrmNdl::spdbtnRemoteNeedleColorClick);
    connect(btnRemoteNeedleColorOk, &QPushButton::clicked, this, &TfrmNdl::btnRemoteNeedleColorOkClick);
    connect(btnRemoteNeedleReset, &QPushButton::clicked, this, &TfrmNdl::btnRemoteNeedleResetClick);
    connect(btnRemoteNeedleOk, &QPushButton::clicked, this, &TfrmNdl::btnRemoteNeedleOkClick);
    connect(btnRemoteNeedleCancel, &QPushButton::clicked, this, &TfrmNdl::btnRemoteNeedleCancelClick);

    // Everything that edits waits for the machine's table.
    for (QWidget* w :
         std::initializer_list<QWidget*>{lbColorChange, cbStopSet, cbBorerSet, rgpSpeedChange,
                                         btnRemoteNeedleReset, btnRemoteNeedleOk, btnRemoteNeedleCancel})
        w->setEnabled(false);

    // FormCreate (the palette starts hidden): the reply has its time from the creation of the dialog.
    ReplyTimer().setObjectName("tmRemoteNeedle");
    // The reply wait is kReplyWaitMs, 1000 ms.
    ArmReplyTimer(kReplyWaitMs);
}

void TfrmNdl::BindStopList(TDblList<NeedleEntry>& stopList, TDblList<NeedleEntry>& editList,
                           NeedleColorTable& colors) {
    stopList_ = &stopList;
    editList_ = &editList;
    colorTable_ = &colors;
    // The needle count is read at binding, not at construction, so the shown panels follow the
    // count the callback gives then.
    LayoutNeedlePanels(QueryNeedleCount());
    LoadNeedleColors();
    // If the list already has rows, selecting row 0 runs lbColorChangeClick for the first stop.
    if (lbColorChange->count() > 0)
        lbColorChange->setCurrentRow(0);
}

int TfrmNdl::QueryNeedleCount() {
    return needleCount_();
}

void TfrmNdl::LayoutNeedlePanels(int needleCount) {
    strip_->ShowNeedles(needlerules::RemoteVisibleNeedles(needleCount));
}

void TfrmNdl::LoadNeedleColors() {
    // The PC-side colours are read, copied into the console's colour table, and painted on each
    // coloured needle's panel.
    colors_ = ReadNeedleColors();
    PutNeedleColors(colors_, *colorTable_);
    for (int n = 1; n <= needlerules::kColoredNeedles; ++n)
        strip_->Fill(n, colors_[static_cast<std::size_t>(n)]);
}

void TfrmNdl::StoreNeedleColors() {
    WriteNeedleColors(colors_);
}

void TfrmNdl::OnNeedleReply(const TReplyFrame& frame) {
    THourglass hourglass;
    lbColorChange->setEnabled(true);
    const remoteframes::NeedleReply reply = remoteframes::ParseNeedleReply(frame);
    stopCount_ = reply.stopCount;
    stopList_->Clear();
    editList_->Clear();
    // The edit list's cursor ends on the last stop: it is the current stop
    // until the operator chooses one.
    for (const NeedleEntry& stop : reply.stops) {
        // Each list gets its own copy of the stop, so edits to the edit list leave the stop list
        // as received until Set.
        stopList_->Append(std::make_unique<NeedleEntry>(stop));
        editList_->Append(std::make_unique<NeedleEntry>(stop));
    }
    FillList();
    // The borer box is enabled only when the constructor was told it can be used.
    cbBorerSet->setEnabled(borer_);
    MarkReplyReceived();
    for (QWidget* w : std::initializer_list<QWidget*>{btnRemoteNeedleOk, btnRemoteNeedleReset, rgpSpeedChange,
                                                      cbStopSet, btnRemoteNeedleCancel})
        w->setEnabled(true);
}

void TfrmNdl::FillList() {
    // Signals are blocked so that clearing and refilling do not run lbColorChangeClick. With
    // stopCount_ 3 the rows are 1, 2, 3.
    const QSignalBlocker filling(lbColorChange);
    lbColorChange->clear();
    for (int i = 1; i <= stopCount_; ++i)
        lbColorChange->addItem(QString::number(i));
    // No stop is current until the operator chooses one (focus alone does not choose).
    lbColorChange->setCurrentIndex(QModelIndex());
}

NeedleEntry* TfrmNdl::CurrentEntry() const {
    return editList_->CurrentData();
}

void TfrmNdl::RepaintList() {
    lbColorChange->viewport()->update();
}

void TfrmNdl::ShowEntry(const NeedleEntry& entry) {
    // Both boxes are unchecked before the entry's bits are applied. setChecked does not emit
    // clicked, and the mouse-down flags stay clear, so showing a stop does not edit it.
    cbStopSet->setChecked(false);
    cbBorerSet->setChecked(false);
    speed_.Show(entry.Speed());
    cbStopSet->setChecked(entry.Stop());
    cbBorerSet->setChecked(entry.Borer());
}

void TfrmNdl::lbColorChangeClick(QObject*) {
    const int row = lbColorChange->currentRow();
    // Only the stops the machine sent can be chosen.
    if (row < 0 || row >= stopCount_)
        return;
    // Walks row steps from the head so that the edit list's cursor matches the chosen row. If the
    // list is shorter, no node is found and nothing changes.
    auto* node = editList_->Head();
    for (int i = 0; node && i < row; ++i)
        node = node->next;
    if (!node)
        return;
    editList_->SetCurrent(node);
    ShowEntry(*node->data);
    RepaintList();
}

int TfrmNdl::NeedleOfPanel(QObject* sender) const {
    const auto found = std::find(pnlThread.begin(), pnlThread.end(), sender);
    // Panels map to 1-based needles: the third panel gives 3, and an unknown sender gives 0.
    return found == pnlThread.end() ? 0 : static_cast<int>(found - pnlThread.begin()) + 1;
}

void TfrmNdl::pnlThreadMouseDown(QObject* sender) {
    const int needle = NeedleOfPanel(sender);
    if (needle == 0)
        return;
    strip_->Lower(needle);
    // This is set even in palette mode, where it names the needle that PickPaletteColor recolours.
    currentNeedle_ = needle;
    // Needle 16 has a panel but takes no stop and no colour.
    if (paletteMode_ || needle > needlerules::kColoredNeedles)
        return;
    NeedleEntry* entry = CurrentEntry();
    if (!entry)
        return;
    // Choosing another needle rewrites byte 0 to the bare needle number, which drops the stop and
    // borer bits, and zeroes the speed. The boxes and the speed buttons are reset to match.
    // Pressing the needle already set changes nothing.
    if (entry->Needle() != needle) {
        entry->Byte0 = static_cast<std::uint8_t>(needle);
        entry->Byte1 = needlerules::WithSpeed(entry->Byte1, 0);
        cbStopSet->setChecked(false);
        cbBorerSet->setChecked(false);
        rbSpeed[0]->setChecked(true);
    }
    RepaintList();
}

void TfrmNdl::pnlThreadMouseUp(QObject* sender) {
    strip_->Raise(NeedleOfPanel(sender));
}

void TfrmNdl::ToggleNeedleBit(bool& mouseDown, const QCheckBox* box, std::uint8_t bit) {
    // Only the operator's click counts, not the dialog showing a stop.
    if (!mouseDown)
        return;
    mouseDown = false;
    if (NeedleEntry* entry = CurrentEntry()) {
        // Sets or clears only the given bit to match the box, leaving the rest of byte 0 as it is.
        entry->Byte0 = static_cast<std::uint8_t>(box->isChecked() ? entry->Byte0 | bit : entry->Byte0 & ~bit);
        RepaintList();
    }
}

void TfrmNdl::cbStopSetClick(QObject*) {
    ToggleNeedleBit(stopMouseDown_, cbStopSet, NeedleEntry::kStopBit);
}

void TfrmNdl::cbBorerSetClick(QObject*) {
    ToggleNeedleBit(borerMouseDown_, cbBorerSet, NeedleEntry::kBorerBit);
}

void TfrmNdl::rgpSpeedChangeClick(QObject*) {
    NeedleEntry* entry = CurrentEntry();
    // Nothing changes without a current entry or with no speed button checked; otherwise only the
    // speed field of byte 1 is replaced.
    if (!entry || speed_.group->checkedId() < 0)
        return;
    entry->Byte1 = needlerules::WithSpeed(entry->Byte1, speed_.Value());
    RepaintList();
}

void TfrmNdl::ZeroNeedleList() {
    // Every entry in the edit list is emptied, including any beyond stopCount_; the rows are then
    // rebuilt.
    for (auto* node = editList_->Head(); node; node = node->next)
        *node->data = NeedleEntry{};
    FillList();
    editList_->First();
    // Choosing the first stop shows it (now empty) in the boxes.
    lbColorChange->setCurrentRow(0);
    RepaintList();
}

void TfrmNdl::btnRemoteNeedleResetClick() {
    ZeroNeedleList();
}

void TfrmNdl::SetNeedleMode(bool needleMode) {
    face_->ShowPalette(!needleMode);
    // While this is true, panel presses only choose the needle to colour and do not edit the
    // current stop.
    paletteMode_ = !needleMode;
}

void TfrmNdl::spdbtnRemoteNeedleColorClick() {
    SetNeedleMode(false);
}

void TfrmNdl::PickPaletteColor(int needle, int x, int y) {
    const int index = needlerules::PaletteIndexAt(x, y);
    // A click outside the palette (negative index) or on a needle without a colour is ignored.
    if (index < 0 || needle < 1 || needle > needlerules::kColoredNeedles)
        return;
    colors_[static_cast<std::size_t>(needle)] = index;
    // The console table keeps the needle in slot n and its colour at kColorBase + n. For example,
    // needle 2 given colour 7 sets Entries[2] = 2 and Entries[kColorBase + 2] = 7.
    colorTable_->Entries[static_cast<std::size_t>(needle)] = needle;
    colorTable_->Entries[static_cast<std::size_t>(NeedleColorTable::kColorBase + needle)] = index;
    strip_->Fill(needle, index);
    RepaintList();
}

void TfrmNdl::btnRemoteNeedleColorOkClick() {
    SetNeedleMode(true);
    StoreNeedleColors();
    RepaintList();
}

void TfrmNdl::CommitNeedleList() {
    stopList_->Clear();
    int copied = 0;
    // At most stopCount_ entries are copied, so extra edit entries are not sent. Each copy is a
    // new entry, so the two lists share no data.
    for (auto* node = editList_->Head(); node && copied < stopCount_; node = node->next, ++copied)
        stopList_->Append(std::make_unique<NeedleEntry>(*node->data));
}

void TfrmNdl::btnRemoteNeedleOkClick() {
    // If BeginSet refuses, nothing is committed or sent; otherwise the send wait is kSendWaitMs,
    // 1300 ms.
    if (!BeginSet(kSendWaitMs))
        return;
    CommitNeedleList();
    // The frame is built from the stop list just committed, not from the edit list.
    const auto frame = remoteframes::NeedleSetFrame(stopCount_, StopsOf(*stopList_));
    SendSetFrame(frame.data(), frame.size());
}

void TfrmNdl::btnRemoteNeedleCancelClick() {
    reject();
}

void TfrmNdl::lbColorChangeDrawItem(QPainter& painter, const QRect& rect, int index) {
    // Rows without an entry in the edit list are painted plain white.
    const NeedleEntry* entry = StopAt(*editList_, index);
    if (!entry) {
        painter.fillRect(rect, Qt::white);
        return;
    }
    if (entry->Needle() == 0 && !DialogHost().NeedleZeroHasSwatch()) {
        // No colour box for a stop without a needle: its texts stand in black on white.
        needlerules::ItemLayout layout = needlerules::kRemoteNeedleItemLayout;
        // Setting the swatch's right edge to its left edge gives it no width, so the texts take
        // its place.
        layout.swatchRight = layout.swatchLeft;
        std::vector<needlerules::ItemText> texts = needlerules::StopItemTexts(*entry, index + 1);
        for (needlerules::ItemText& text : texts)
            text.onSwatch = false;
        DrawStopItem(painter, rect, layout, 0, 0, texts);
        return;
    }
    const ThreadColor swatch = ThreadPaletteColor(TableColorOfNeedle(*colorTable_, entry->Needle()));
    // The swatch shows the needle's colour from the console table, and the text colour is chosen
    // against that swatch. The row texts use the 1-based stop number.
    DrawStopItem(painter, rect, needlerules::kRemoteNeedleItemLayout, swatch,
                 needlerules::SwatchFontColor(swatch), needlerules::StopItemTexts(*entry, index + 1));
}
