/*
 * The remote frame-out dialog starts with its list, check box and buttons disabled and arms its
 * reply timer in the constructor. Until SetStopData supplies the console's list and colour table,
 * it works on its own spare ones. OnFrameOutReply fills the stop list and the position, lists one
 * numbered line per stop, marks the reply and enables the controls. The list delegate draws each
 * line from the stop list, and the check box edits the frame-out bit of the selected stop. Set
 * checks the edits, runs the shared Set preamble with its send wait, and sends the position and
 * every stop in one frame.
 */
#include "remote/RemoteFrmoutForm.h"

#include "interfaces/RemoteConsole.h"
#include "machine/RemoteStopFrames.h"
#include "remote/RemoteFormColour.h"
#include "widgets/FrameOutPosition.h"
#include "widgets/NeedleControls.h"
#include "widgets/ParamControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
constexpr int kItemHeight = 25;
constexpr int kListWidth = 120;
using frmoutrules::Preset;
} // namespace

TfrmoutForm::TfrmoutForm(TRemoteDialogHost& host, QWidget* owner)
    : TRemoteStopDialog(host, owner, RemoteDialogKind::FrameOut) {
    setObjectName("frmoutForm");
    setWindowTitle("FRMOUT");
    SetRemoteFormColour(this);
    // These spare members keep both pointers valid before SetStopData is called.
    stopList_ = &spareStops_;
    colorTable_ = &spareColors_;

    // TFrameOutPosition creates the position controls; the form keeps pointers to them so its
    // handlers can compare senders.
    position_ = new TFrameOutPosition(this, "btnOffsetReset");
    edFrmoutX = position_->edFrmoutX;
    edFrmoutY = position_->edFrmoutY;
    btnOffsetReset = position_->btnReset;
    rbLeft = position_->rbLeft;
    rbFront = position_->rbFront;
    rbRight = position_->rbRight;

    lbFrmout = new QListWidget(this);
    lbFrmout->setObjectName("lbFrmout");
    lbFrmout->setLayoutDirection(Qt::RightToLeft);
    lbFrmout->setItemDelegate(new TDrawnItemDelegate(
        [this](QPainter& painter, const QRect& rect, int row) { lbFrmoutDrawItem(painter, rect, row); },
        QSize(kListWidth, kItemHeight), lbFrmout));
    lbFrmout->setMinimumWidth(kListWidth);
    // cbFrmoutClick acts only after a press has been reported here, and it clears the flag each
    // time it acts.
    cbFrmout = new TPressReporting<QCheckBox>([this] { boxMouseDown_ = true; }, "Frame out", this);
    cbFrmout->setObjectName("cbFrmout");

    btnFrmoutOk = MakeButton(this, "btnFrmoutOk", "Set");
    btnFrmoutCancel = MakeButton(this, "btnFrmoutCancel", "Close");
    SetButtons(btnFrmoutOk, btnFrmoutCancel);
    position_->LayOut(this, lbFrmout, cbFrmout, btnFrmoutOk, btnFrmoutCancel);

    connect(edFrmoutX, &QLineEdit::textChanged, this, [this] { edFrmoutChange(edFrmoutX); });
    connect(edFrmoutY, &QLineEdit::textChanged, this, [this] { edFrmoutChange(edFrmoutY); });
    connect(edFrmoutX, &QLineEdit::textEdited, this, [this] { edFrmoutKeyPress(edFrmoutX); });
    connect(edFrmoutY, &QLineEdit::textEdited, this, [this] { edFrmoutKeyPress(edFrmoutY); });
    connect(position_->presetGroup, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* button) { rbPresetClick(button); });
    connect(btnOffsetReset, &QPushButton::clicked, this, &TfrmoutForm::btnOffsetResetClick);
    // A stop chosen with the mouse or the arrow keys shows its mark.
    connect(lbFrmout, &QListWidget::currentRowChanged, this, [this] { lbFrmoutClick(lbFrmout); });
    connect(cbFrmout, &QCheckBox::clicked, this, [this] { cbFrmoutClick(cbFrmout); });
    connect(btnFrmoutOk, &QPushButton::clicked, this, &TfrmoutForm::btnFrmoutOkClick);
    connect(btnFrmoutCancel, &QPushButton::clicked, this, &TfrmoutForm::btnFrmoutCancelClick);

    // The position edits are left out of this list. They stay usable until a missing reply
    // disables them.
    for (QWidget* w : std::initializer_list<QWidget*>{lbFrmout, cbFrmout, btnFrmoutOk, btnFrmoutCancel})
        w->setEnabled(false);

    // FormCreate: position 0, 0; the reply has its time from the creation of the dialog.
    position_->Reset();
    ReplyTimer().setObjectName("tmRemoteFrmout");
    // The timer is armed here rather than in showEvent, so the wait counts from the dialog's
    // creation.
    ArmReplyTimer(kReplyWaitMs);
}

void TfrmoutForm::SetStopData(TDblList<NeedleEntry>& stopList, NeedleColorTable& colors) {
    stopList_ = &stopList;
    colorTable_ = &colors;
    PutNeedleColors(ReadNeedleColors(), *colorTable_);
    // Signals are not blocked here, so selecting row 0 runs lbFrmoutClick and syncs the check box.
    if (lbFrmout->count() > 0)
        lbFrmout->setCurrentRow(0);
}

void TfrmoutForm::FillStopList(const TReplyFrame& frame) {
    const remoteframes::FrameOutReply reply = remoteframes::ParseFrameOutReply(frame);
    stopCount_ = reply.stopCount;
    // stopCount_ comes from the reply and may differ from the number of entries appended.
    stopList_->Clear();
    for (const NeedleEntry& stop : reply.stops)
        stopList_->Append(std::make_unique<NeedleEntry>(stop));
}

void TfrmoutForm::OnFrameOutReply(const TReplyFrame& frame) {
    THourglass hourglass;
    lbFrmout->setEnabled(true);
    FillStopList(frame);
    dataReceived_ = true;
    // The frame is parsed a second time to get the position.
    const remoteframes::FrameOutReply reply = remoteframes::ParseFrameOutReply(frame);
    position_->Show(reply.x, reply.y);
    {
        // The reply carries 125 stops; a larger count gets no lines without a stop.
        const QSignalBlocker filling(lbFrmout);
        lbFrmout->clear();
        const int lines = std::min(stopCount_, remoteframes::kFrameOutReplyStops);
        for (int i = 1; i <= lines; ++i)
            lbFrmout->addItem(QString::number(i));
        // No stop is current until the operator chooses one (focus alone does not choose).
        lbFrmout->setCurrentIndex(QModelIndex());
    }
    MarkReplyReceived();
    // An enabled Close makes a later firing of the reply timer do nothing.
    for (QWidget* w : std::initializer_list<QWidget*>{cbFrmout, btnFrmoutOk, btnFrmoutCancel, lbFrmout})
        w->setEnabled(true);
    // This re-enables the position controls when a late reply follows OnMissingReply.
    EnablePositionControls(true);
}

void TfrmoutForm::EnablePositionControls(bool enable) {
    for (QWidget* control : std::initializer_list<QWidget*>{edFrmoutX, edFrmoutY, btnOffsetReset})
        control->setEnabled(enable);
}

void TfrmoutForm::OnMissingReply() {
    EnablePositionControls(false);
}

void TfrmoutForm::edFrmoutChange(QObject* sender) {
    if (auto* edit = qobject_cast<QLineEdit*>(sender))
        position_->EditChange(edit);
}

void TfrmoutForm::edFrmoutKeyPress(QObject*) {
    position_->KeyPress();
}

void TfrmoutForm::rbPresetClick(QObject* sender) {
    if (sender == rbLeft)
        position_->PresetClick(Preset::Left);
    else if (sender == rbFront)
        position_->PresetClick(Preset::Front);
    else if (sender == rbRight)
        position_->PresetClick(Preset::Right);
}

void TfrmoutForm::btnOffsetResetClick() {
    position_->Reset();
}

int TfrmoutForm::FrameOutX() const {
    return position_->X();
}

int TfrmoutForm::FrameOutY() const {
    return position_->Y();
}

NeedleEntry* TfrmoutForm::SelectedEntry() const {
    // With no current row this may yield null, and every caller checks for it.
    return StopAt(*stopList_, lbFrmout->currentRow());
}

void TfrmoutForm::lbFrmoutClick(QObject*) {
    if (const NeedleEntry* entry = SelectedEntry())
        cbFrmout->setChecked(entry->FrameOut());
    lbFrmout->viewport()->update();
}

void TfrmoutForm::cbFrmoutClick(QObject*) {
    if (!boxMouseDown_)
        return;
    boxMouseDown_ = false;
    NeedleEntry* entry = SelectedEntry();
    if (!entry)
        return;
    // Only the frame-out bit of Byte1 is rewritten; the repaint shows the new mark.
    entry->Byte1 = frmoutrules::WithFrameOut(entry->Byte1, cbFrmout->isChecked());
    lbFrmout->viewport()->update();
}

void TfrmoutForm::btnFrmoutOkClick() {
    // If X or Y is empty, it is reported and nothing is sent.
    if (ReportEmptyEdits({edFrmoutX, edFrmoutY}, this))
        return;
    // On false the dialog may already be closed or destroyed, so nothing of it is touched.
    if (!BeginSet(kSendWaitMs))
        return;
    const auto frame = remoteframes::FrameOutSetFrame(position_->X(), position_->Y(), StopsOf(*stopList_));
    SendSetFrame(frame.data(), frame.size());
}

void TfrmoutForm::btnFrmoutCancelClick() {
    reject();
}

void TfrmoutForm::lbFrmoutDrawItem(QPainter& painter, const QRect& rect, int index) {
    const NeedleEntry* entry = StopAt(*stopList_, index);
    if (!entry) {
        // Rows without a stop are painted plain white.
        painter.fillRect(rect, Qt::white);
        return;
    }
    const ThreadColor swatch = ThreadPaletteColor(TableColorOfNeedle(*colorTable_, entry->Needle()));
    // The text colour is the swatch with every channel inverted, so the text stands out against
    // its box. The label is index + 1, matching the list's 1-based lines.
    DrawStopItem(painter, rect, frmoutrules::kRemoteItemLayout, swatch, swatch ^ 0xFFFFFF,
                 frmoutrules::RemoteItemTexts(*entry, index + 1));
}
