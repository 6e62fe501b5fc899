/*
 * Shows the machine's design list from a console-owned TDblList<PatternEntry> and sends Select,
 * Delete or Rename for the selected row. After BindList, each PPN reply refills the list from
 * parsed entries kept in stored byte form, redraws the rows and the current-design line and
 * enables the operations. Each operation passes through CommonStart, which locks the three
 * operation buttons behind tmPtnListSendWait and runs the set preamble, then sends one frame
 * through SendOperation once a reply has loaded the list. tmPatternList waits for the first reply
 * after showing, or with operation_ set for the wait after Select, and reads Close's enabled state
 * to learn whether the reply came.
 */
#include "remote/PatternList.h"

#include "interfaces/RemoteConsole.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/LifeWatch.h"
#include "platform/OwnedModal.h"
#include "remote/RemoteFormColour.h"
#include "remote/RenameInput.h"
#include "widgets/ParamControls.h"
#include "widgets/TableBox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

using PatternMemory::Operation;

namespace {
// The in-memory entry: number, 8 name characters, a zero, the stitch count (32 bits).
constexpr std::size_t kEntryName = 1;
// The stitch count is little-endian: 1000 (0x3E8) is held as E8 03 00 00 in bytes 10 to 13.
constexpr std::size_t kEntryStitches = 10;

PatternEntry ToStored(const PatternMemory::Entry& entry) {
    PatternEntry stored;
    stored.Bytes[0] = entry.Number;
    for (std::size_t i = 0; i < PatternMemory::kNameLength; ++i)
        stored.Bytes[kEntryName + i] = static_cast<std::uint8_t>(entry.Name[i]);
    // Byte i takes bits 8i to 8i+7, lowest first; FromStored puts them back the same way.
    for (std::size_t i = 0; i < 4; ++i)
        stored.Bytes[kEntryStitches + i] = static_cast<std::uint8_t>(entry.Stitches >> (8 * i));
    return stored;
}

PatternMemory::Entry FromStored(const PatternEntry& stored) {
    PatternMemory::Entry entry;
    entry.Number = stored.Bytes[0];
    for (std::size_t i = 0; i < PatternMemory::kNameLength; ++i)
        entry.Name[i] = static_cast<char>(stored.Bytes[kEntryName + i]);
    for (std::size_t i = 0; i < 4; ++i)
        entry.Stitches |= static_cast<std::uint32_t>(stored.Bytes[kEntryStitches + i]) << (8 * i);
    return entry;
}

} // namespace

TPatternList::TPatternList(TRemoteDialogHost& host, QWidget* owner, int replyWaitMs)
    : TRemoteDialog(host, owner, RemoteDialogKind::PatternList), replyWaitMs_(replyWaitMs) {
    CreateForm();
}

// EntryOf and StoredOf let subclasses use this file's converters.
PatternMemory::Entry TPatternList::EntryOf(const PatternEntry& stored) {
    return FromStored(stored);
}

PatternEntry TPatternList::StoredOf(const PatternMemory::Entry& entry) {
    return ToStored(entry);
}

void TPatternList::CreateForm() {
    setObjectName("PatternList");
    setWindowTitle("Pattern");
    SetRemoteFormColour(this);

    lvPatternList = new QTreeWidget(this);
    lvPatternList->setObjectName("lvPatternList");
    lvPatternList->setRootIsDecorated(false);
    lvPatternList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvPatternList->setSelectionMode(QAbstractItemView::SingleSelection);
    lvPatternList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvPatternList->setHeaderLabels({"ID", "Name", "Stitches"});
    lvPatternList->setColumnWidth(0, 34);
    lvPatternList->setColumnWidth(1, 126);
    lvPatternList->setColumnWidth(2, 96);
    lbSelPattern = new QListWidget(this);
    lbSelPattern->setObjectName("lbSelPattern");
    // Two text lines high, since ShowEntries puts at most one line, the current design's, in it.
    lbSelPattern->setMaximumHeight(lbSelPattern->fontMetrics().height() * 2);

    bbtnPatternSelect = MakeButton(this, "bbtnPatternSelect", "Select");
    bbtnPatternDelete = MakeButton(this, "bbtnPatternDelete", "Delete");
    bbtnPatternRename = MakeButton(this, "bbtnPatternRename", "Rename");
    btnPatternListClose = MakeButton(this, "btnPatternListClose", "Close");
    auto* buttons = new QHBoxLayout;
    // All four start disabled: a list reply enables Close and, when it has entries, the
    // operations.
    for (QPushButton* button :
         {bbtnPatternSelect, bbtnPatternDelete, bbtnPatternRename, btnPatternListClose}) {
        button->setAutoDefault(false);
        button->setEnabled(false);
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbSelPattern);
    layout->addWidget(lvPatternList, 1);
    layout->addLayout(buttons);
    resize(300, 360);
    SetCloseButton(btnPatternListClose);

    tmPatternList = new QTimer(this);
    tmPatternList->setObjectName("tmPatternList");
    tmPatternList->setSingleShot(true);
    tmPtnListSendWait = new QTimer(this);
    tmPtnListSendWait->setObjectName("tmPtnListSendWait");
    tmPtnListSendWait->setSingleShot(true);

    connect(bbtnPatternSelect, &QPushButton::clicked, this, &TPatternList::bbtnPatternSelectClick);
    connect(bbtnPatternDelete, &QPushButton::clicked, this, &TPatternList::bbtnPatternDeleteClick);
    connect(bbtnPatternRename, &QPushButton::clicked, this, &TPatternList::bbtnPatternRenameClick);
    connect(btnPatternListClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(tmPatternList, &QTimer::timeout, this, &TPatternList::tmPatternListTimer);
    connect(tmPtnListSendWait, &QTimer::timeout, this, &TPatternList::tmPtnListSendWaitTimer);
}

// Only pointers are kept, so the list and buffer must outlive the dialog; until bound, the reply
// skips the list and NodeAt and NodeOf give null.
void TPatternList::BindList(TDblList<PatternEntry>& list, PatternEntry& entryBuffer) {
    list_ = &list;
    entryBuffer_ = &entryBuffer;
}

void TPatternList::showEvent(QShowEvent* event) {
    TRemoteDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    // Only the first showing starts the reply wait.
    tmPatternList->start(platform::ScaledInterval(replyWaitMs_));
}

TDblList<PatternEntry>::Node* TPatternList::NodeAt(int position) const {
    if (!list_ || position < 0)
        return nullptr;
    auto* node = list_->Head();
    // Walks at most position steps, so a position past the end, such as 5 in a three-entry list,
    // gives null.
    for (int at = 0; node && at < position; ++at)
        node = node->next;
    return node;
}

TDblList<PatternEntry>::Node* TPatternList::NodeOf(std::uint8_t number) const {
    if (!list_)
        return nullptr;
    for (auto* node = list_->Head(); node; node = node->next)
        if (node->data && node->data->Bytes[0] == number)
            return node;
    return nullptr;
}

PatternEntry* TPatternList::EntryAt(int position) const {
    auto* node = NodeAt(position);
    return node ? node->data.get() : nullptr;
}

void TPatternList::SetOperationsEnabled(bool enabled) {
    for (QPushButton* button : {bbtnPatternSelect, bbtnPatternDelete, bbtnPatternRename})
        button->setEnabled(enabled);
}

void TPatternList::OnPatternListReply(const TReplyFrame& frame) {
    const PatternMemory::List reply = PatternMemory::ParseList(frame);
    current_ = reply.Current;
    // count_ restarts at zero with every reply, so a reply with no current design or with no list
    // bound leaves it zero and SelectedRow then gives nothing.
    count_ = 0;
    // Close first: the reply timer runs on while a box is read, and an
    // enabled Close tells it the reply came.
    btnPatternListClose->setEnabled(true);
    // No current design: the box is shown and the list and rows are left as they were;
    // MarkReplyReceived is not called here, and the enabled Close is what keeps tmPatternListTimer
    // from reporting a missing reply.
    if (current_ == 0) {
        LinkBox.Inform(Linkmessage::_SPatternNotFound, Linkmessage::_STitleInformation, this);
    } else if (list_) {
        // The list is rebuilt, so nodes found before this reply are gone; Delete and Rename look
        // their entry up again by number for this reason.
        list_->Clear();
        for (const PatternMemory::Entry& entry : reply.Entries) {
            list_->Append(std::make_unique<PatternEntry>(ToStored(entry)));
            ++count_;
        }
        ShowEntries();
        if (count_ > 0) {
            SetOperationsEnabled(true);
            // loaded_ is what lets SendOperation send; only a reply with at least one entry sets
            // it, and nothing here clears it.
            loaded_ = 1;
            SelectCurrent();
        }
        MarkReplyReceived();
    }
}

QString TPatternList::ShowEntries() {
    lvPatternList->clear();
    lbSelPattern->clear();
    currentPosition_ = 0;
    QString currentLine;
    bool found = false;
    int position = 0;
    // Needs list_ bound and data in every node; OnPatternListReply calls it only with a bound list
    // whose nodes it just filled.
    for (auto* node = list_->Head(); node; node = node->next, ++position) {
        const PatternMemory::Entry entry = FromStored(*node->data);
        // Only the first entry with the current number sets the position and the lbSelPattern
        // line; with no match the position stays 0 and the returned line is empty.
        if (!found && entry.Number == current_) {
            found = true;
            currentPosition_ = position;
            currentLine = QString::fromLatin1(PatternMemory::DisplayText(entry).c_str());
            lbSelPattern->addItem(currentLine);
        }
        auto* item = new QTreeWidgetItem(lvPatternList);
        item->setText(0, QString::fromStdString(PatternMemory::NumberText(entry.Number)));
        item->setText(1, QString::fromLatin1(entry.NameText().c_str()));
        item->setText(2, QString::number(entry.Stitches));
    }
    return currentLine;
}

// The current design's item is focused, selected and in view.
void TPatternList::SelectCurrent() {
    // A position past the rows, or rows cleared by Select or Delete, gives null and nothing is
    // selected.
    QTreeWidgetItem* item = lvPatternList->topLevelItem(currentPosition_);
    if (!item)
        return;
    lvPatternList->setCurrentItem(item);
    item->setSelected(true);
    lvPatternList->setFocus();
    lvPatternList->scrollToItem(item);
}

void TPatternList::tmPatternListTimer() {
    tmPatternList->stop();
    // operation_ comes from Select: this timeout ends its wait by giving Close back, with no
    // missing-reply report.
    if (operation_) {
        btnPatternListClose->setEnabled(true);
        operation_ = 0;
        return;
    }
    // A reply the host has recorded, or an enabled Close, means the list answered; otherwise the
    // missing reply is reported and the dialog closed.
    if (Host().ReplyState().Flags.ReplyReceived != 0 || btnPatternListClose->isEnabled())
        return;
    btnPatternListClose->setEnabled(true);
    ReportMissingReply(Host(), this);
    reject();
}

void TPatternList::tmPtnListSendWaitTimer() {
    tmPtnListSendWait->stop();
    // Ends the lock CommonStart set.
    SetOperationsEnabled(true);
}

std::optional<int> TPatternList::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = lvPatternList->selectedItems();
    // A selected row counts only while the last reply loaded entries.
    if (selected.isEmpty() || count_ == 0)
        return std::nullopt;
    const int position = lvPatternList->indexOfTopLevelItem(selected.front());
    // The row must still have a list node; a row beyond the list's length gives nothing.
    if (!EntryAt(position))
        return std::nullopt;
    return position;
}

std::optional<int> TPatternList::CommonStart(int lockMs) {
    // Nothing to act on: nothing is sent and nothing changes.
    const std::optional<int> position = SelectedRow();
    if (!position)
        return std::nullopt;
    // The lock starts before the preamble and is cancelled when it fails, but only after LifeWatch
    // confirms the dialog still exists, as the preamble may have destroyed it.
    tmPtnListSendWait->start(platform::ScaledInterval(lockMs));
    SetOperationsEnabled(false);
    const platform::LifeWatch life(this);
    if (!RunSetPreamble()) {
        if (!life.Gone())
            tmPtnListSendWait->stop();
        return std::nullopt;
    }
    return position;
}

void TPatternList::SendOperation(Operation operation, std::uint8_t number, const std::string& name) {
    // Without a loaded list nothing is sent, though the caller's changes to the view have already
    // happened.
    if (!loaded_)
        return;
    THourglass hourglass;
    const PatternMemory::OperationFrame frame = PatternMemory::MakeOperationFrame(operation, number, name);
    Host().SendCommand(static_cast<unsigned>(frame.size()), frame.data());
}

void TPatternList::bbtnPatternSelectClick() {
    const std::optional<int> position = CommonStart(kSelectLockMs);
    if (!position)
        return;
    const PatternMemory::Entry entry = FromStored(*EntryAt(*position));
    // With operation_ set the next tmPatternList timeout only gives Close back; current_ moves to
    // the chosen design and the views stay empty until the next PPN.
    operation_ = 1;
    btnPatternListClose->setEnabled(false);
    current_ = entry.Number;
    lbSelPattern->clear();
    lvPatternList->clear();
    tmPatternList->start(platform::ScaledInterval(kSelectWaitMs));
    SendOperation(Operation::Select, entry.Number, entry.NameText());
}

void TPatternList::bbtnPatternDeleteClick() {
    const std::optional<int> position = CommonStart(kEditLockMs);
    if (!position)
        return;
    const PatternMemory::Entry entry = FromStored(*EntryAt(*position));
    // The current design cannot be deleted: the box is shown, nothing is sent and the operation
    // buttons wait for tmPtnListSendWait.
    if (entry.Number == current_) {
        LinkBox.Inform(Linkmessage::_SSelectDelete, Linkmessage::_STitleInformation, this);
        return;
    }
    const int answer = platform::ShowMessageBox(
        Linkmessage::LoadStr(Linkmessage::_SSure), Linkmessage::LoadStr(Linkmessage::_STitleInformation),
        platform::BoxIcon::Question, platform::BoxButtons::YesNo, this);
    // Any answer but Yes selects the current row again.
    if (answer != platform::IdYes) {
        SelectCurrent();
        return;
    }
    // A list reply may have arrived while the question was open: the entry is
    // found again by its number, and one that has gone is left alone.
    auto* node = NodeOf(entry.Number);
    if (!node)
        return;
    // The entry leaves the console's list at once and the views are cleared until the machine's
    // next PPN.
    list_->SetCurrent(node);
    list_->DeleteCurrent();
    --count_;
    lbSelPattern->clear();
    lvPatternList->clear();
    SendOperation(Operation::Delete, entry.Number, entry.NameText());
}

void TPatternList::bbtnPatternRenameClick() {
    const std::optional<int> position = CommonStart(kEditLockMs);
    if (!position)
        return;
    const PatternMemory::Entry entry = FromStored(*EntryAt(*position));
    auto dialog = std::make_unique<TfrmRenameInput>(this);
    dialog->edRename->setText(QString::fromLatin1(entry.NameText().c_str()));
    QString entered;
    const platform::ModalOutcome outcome = platform::RunOwnedModal<TfrmRenameInput>(
        this, std::move(dialog), [&entered](TfrmRenameInput& d, int) { entered = d.edRename->text(); });
    // The lambda has copied the text before the box is gone; if this dialog itself was destroyed
    // meanwhile, nothing of it is touched.
    if (outcome.ownerGone)
        return;
    if (outcome.result != QDialog::Accepted) {
        SelectCurrent();
        return;
    }
    // resize both pads and cuts to the stored length, so with 8 characters "ROSE" is sent as
    // "ROSE" and four spaces.
    std::string name = entered.left(TfrmRenameInput::kNameLength).toStdString();
    name.resize(PatternMemory::kNameLength, ' ');
    // A list reply may have replaced the entries while the box was open.
    auto* node = NodeOf(entry.Number);
    if (!node)
        return;
    // Only the name bytes change; the number and stitch count come from the node as it is now.
    PatternMemory::Entry renamed = FromStored(*node->data);
    std::copy(name.begin(), name.end(), renamed.Name.begin());
    *node->data = ToStored(renamed);
    // The padded name is sent, and the rows are not redrawn here.
    SendOperation(Operation::Rename, entry.Number, name);
}
