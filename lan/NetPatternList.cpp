/*
 * Drives the pattern list window over the machine link and mirrors its state to the remote
 * console. Each operation button first probes the machine's state. A machine in its menu or
 * driving is refused with an information box; otherwise the machine is marked busy and a Select,
 * Delete or Rename request is sent. tmPtnListSendWait bounds the wait for an answer, and its
 * timeout clears the pending-operation flags. OnPatternListReply rebuilds the list from the
 * machine's reply and re-enables the operations. After any modal box, a LifeWatch check returns
 * early if the window was freed along with its machine.
 */
#include "lan/NetPatternList.h"

#include "lan/MDIChild.h"
#include "lan/MessageBoxes.h"
#include "lan/RemoteConsole.h"
#include "messages/Lanmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/LifeWatch.h"
#include "platform/OwnedModal.h"
#include "remote/RenameInput.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace lan {

using PatternMemory::Operation;

TNetPatternList::TNetPatternList(TMachineLink& link, TfrmRemoteMain& console)
    : TPatternList(link, &console, kListWaitMs), link_(link), console_(&console) {}

// Stops the send-wait timer and parses at most kMaxEntries entries. A current number of 0 shows
// the red not-found line and flags the console text. Otherwise it rebuilds the list, clears the
// pending flags, marks the list loaded, selects the current entry and re-enables Close.
void TNetPatternList::OnPatternListReply(const TReplyFrame& frame) {
    tmPtnListSendWait->stop();
    count_ = 0;
    const PatternMemory::List reply = PatternMemory::ParseList(frame, kMaxEntries);
    current_ = reply.Current;
    if (console_)
        console_->SetPatternText(console_->edPatternName->text(), false);
    if (current_ == 0) {
        const QString text = QString::fromStdString(Lanmessage::LoadStr(Lanmessage::_SPatternNotFound));
        lbSelPattern->clear();
        lbSelPattern->addItem(text);
        lbSelPattern->item(0)->setForeground(Qt::red);
        if (console_)
            console_->SetPatternText(text, true);
        btnPatternListClose->setEnabled(true);
        return;
    }
    // With no list_, count_ stays 0, so the operations stay disabled.
    if (list_) {
        list_->Clear();
        for (const PatternMemory::Entry& entry : reply.Entries) {
            list_->Append(std::make_unique<PatternEntry>(StoredOf(entry)));
            ++count_;
        }
        const QString line = ShowEntries();
        // An empty line from ShowEntries leaves the console text as just set.
        if (!line.isEmpty() && console_)
            console_->SetPatternText(line, false);
    }
    if (count_ > 0) {
        operation_ = 0;
        deleteSent_ = false;
        renameSent_ = false;
        SetOperationsEnabled(true);
        loaded_ = 1;
        SelectCurrent();
    }
    // Reached only when the machine reported a current pattern; the not-found path returns above.
    MarkReplyReceived();
    btnPatternListClose->setEnabled(true);
}

// Returns nullopt when the machine has gone. Any outcome other than Asked counts as driving, so
// Refused then shows the busy box.
std::optional<int> TNetPatternList::ProbeState() {
    const ProbeOutcome outcome = link_.ProbeMachine();
    if (outcome == ProbeOutcome::MachineGone)
        return std::nullopt;
    return outcome == ProbeOutcome::Asked ? link_.MachineState() : TMDIChild::kStateDriving;
}

void TNetPatternList::MarkBusy() {
    if (link_.Window())
        link_.Window()->MarkMachineBusy();
}

// menuRefuses is true only for delete and rename, so a machine in its menu blocks editing but not
// selection. It returns true once a box has been shown. Because that box is modal, the caller must
// check its LifeWatch afterwards.
bool TNetPatternList::Refused(int state, bool menuRefuses) {
    if (menuRefuses && state == TMDIChild::kStateMenu) {
        MarkBusy();
        ShowInformation(this, Lanmessage::LoadStr(Lanmessage::_SMachineIsMenu));
        return true;
    }
    if (state == TMDIChild::kStateDriving) {
        ShowInformation(this, Lanmessage::LoadStr(Lanmessage::_SMachineBusy));
        return true;
    }
    return false;
}

void TNetPatternList::SendAndWait(Operation operation, std::uint8_t number, const std::string& name) {
    if (!loaded_)
        return;
    // The timer bounds the wait for the reply, and its timeout clears the pending flags. Nothing
    // is sent before the first list has loaded.
    tmPtnListSendWait->start(platform::ScaledInterval(kSendWaitMs));
    SendOperation(operation, number, name);
}

void TNetPatternList::bbtnPatternSelectClick() {
    SetOperationsEnabled(false);
    const std::optional<int> state = ProbeState();
    if (!state)
        return;
    // The timer is started before the refusal check, so a refused select still has its pending
    // state cleared when the timer runs out.
    tmPtnListSendWait->start(platform::ScaledInterval(kSendWaitMs));
    btnPatternListClose->setEnabled(false);
    const platform::LifeWatch life(this);
    if (Refused(*state, false)) {
        if (life.Gone())
            return; // its machine went while the box was read
        // The operations wait for the next list; Close is at hand at once.
        btnPatternListClose->setEnabled(true);
        SelectCurrent();
        return;
    }
    MarkBusy();
    const std::optional<int> row = SelectedRow();
    if (!row) {
        // Nothing chosen: nothing is sent.
        btnPatternListClose->setEnabled(true);
        SetOperationsEnabled(true);
        return;
    }
    // current_ takes the chosen number before the reply arrives. Both lists are emptied, and
    // tmPatternList re-enables Close if no reply comes within kListWaitMs.
    const PatternMemory::Entry entry = EntryOf(*EntryAt(*row));
    current_ = entry.Number;
    lbSelPattern->clear();
    lvPatternList->clear();
    tmPatternList->start(platform::ScaledInterval(kListWaitMs));
    // Before the first list has loaded, the lists are cleared but no select is sent.
    if (loaded_) {
        SendOperation(Operation::Select, entry.Number, entry.NameText());
        if (console_)
            console_->ShowTopIndicator(true);
    }
}

// Clears the caller's sent flag, passed by reference, so a refused or gone machine leaves it
// false. Gone covers both the probe finding no machine and the window being freed while the
// refusal box was shown.
TNetPatternList::EditStart TNetPatternList::BeginEdit(bool& sent) {
    SetOperationsEnabled(false);
    sent = false;
    const std::optional<int> state = ProbeState();
    if (!state)
        return EditStart::Gone;
    const platform::LifeWatch life(this);
    if (Refused(*state, true))
        return life.Gone() ? EditStart::Gone : EditStart::Refused;
    MarkBusy();
    return EditStart::Go;
}

void TNetPatternList::bbtnPatternDeleteClick() {
    const EditStart start = BeginEdit(deleteSent_);
    if (start == EditStart::Gone)
        return;
    if (start == EditStart::Go) {
        if (const std::optional<int> row = SelectedRow()) {
            const PatternMemory::Entry entry = EntryOf(*EntryAt(*row));
            const platform::LifeWatch life(this);
            const int answer = ShowQuestionBox(this, Lanmessage::LoadStr(Lanmessage::_SSure));
            if (life.Gone())
                return;
            // Only Yes sends; any other answer reselects the current entry and leaves nothing
            // pending.
            if (answer == platform::IdYes) {
                deleteSent_ = true;
                lbSelPattern->clear();
                lvPatternList->clear();
                SendAndWait(Operation::Delete, entry.Number, entry.NameText());
            } else {
                SelectCurrent();
            }
        }
    }
    // While a delete is pending, the operations stay disabled until the next list reply. The
    // send-wait timeout clears the flag but does not re-enable them.
    if (!deleteSent_)
        SetOperationsEnabled(true);
}

void TNetPatternList::bbtnPatternRenameClick() {
    const EditStart start = BeginEdit(renameSent_);
    if (start == EditStart::Gone)
        return;
    if (start == EditStart::Go) {
        if (const std::optional<int> row = SelectedRow()) {
            const PatternMemory::Entry entry = EntryOf(*EntryAt(*row));
            // The list owns the dialog: a machine that goes while it is shown takes both.
            auto dialog = std::make_unique<TfrmRenameInput>(this);
            // The stored name is read as Latin-1, and trimmed() removes its space padding before
            // editing.
            dialog->edRename->setText(QString::fromLatin1(entry.NameText().c_str()).trimmed());
            QString typed;
            const platform::ModalOutcome outcome = platform::RunOwnedModal<TfrmRenameInput>(
                this, std::move(dialog), [&typed](TfrmRenameInput& d, int) { typed = d.edRename->text(); });
            if (outcome.ownerGone)
                return;
            if (outcome.result == QDialog::Accepted) {
                renameSent_ = true;
                // The name is cut to the dialog's length, then padded with spaces to the stored
                // length. For example, "ABC" becomes "ABC" followed by spaces.
                std::string name = typed.left(TfrmRenameInput::kNameLength).toStdString();
                name.resize(PatternMemory::kNameLength, ' ');
                // A list reply may have replaced the entries while the box was open.
                if (auto* node = NodeOf(entry.Number)) {
                    PatternMemory::Entry renamed = EntryOf(*node->data);
                    std::copy(name.begin(), name.end(), renamed.Name.begin());
                    *node->data = StoredOf(renamed);
                }
                SendAndWait(Operation::Rename, entry.Number, name);
            } else {
                SelectCurrent();
            }
        }
    }
    if (!renameSent_)
        SetOperationsEnabled(true);
}

// Used once per select: if no reply has arrived by now, Close is usable again.
void TNetPatternList::tmPatternListTimer() {
    tmPatternList->stop();
    btnPatternListClose->setEnabled(true);
}

// Ends the pending operation when no answer came in time. The operation buttons are left as they
// are.
void TNetPatternList::tmPtnListSendWaitTimer() {
    tmPtnListSendWait->stop();
    operation_ = 0;
    deleteSent_ = false;
    renameSent_ = false;
}

} // namespace lan
