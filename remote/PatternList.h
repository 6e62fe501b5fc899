#pragma once
// The machine's design memory ("Pattern"): the designs the machine holds,
// read with "RD" FF and shown from its "PPN" reply with the current design
// marked; Select makes another design current, Delete removes one and Rename
// gives one a new name, each with one "PPP" frame. Select and Delete empty
// the list until the machine's next "PPN" fills it again.
#include "interfaces/ReplyTargets.h"
#include "machine/PatternMemory.h"
#include "remote/RemoteDialog.h"
#include "remote/RemoteSession.h"

#include <cstdint>
#include <optional>

class QListWidget;
class QPushButton;
class QShowEvent;
class QTimer;
class QTreeWidget;

class TPatternList : public TRemoteDialog, public TPatternListReplies {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 2000;
    static constexpr int kSelectWaitMs = 800;
    static constexpr int kSelectLockMs = 1300;
    static constexpr int kEditLockMs = 500;

    // For the machine `host` reaches, owned by `owner`; the reply is awaited
    // `replyWaitMs` from the showing.
    TPatternList(TRemoteDialogHost& host, QWidget* owner, int replyWaitMs);

    // The console's design list and entry buffer (the buffer is kept, not used).
    void BindList(TDblList<PatternEntry>& list, PatternEntry& entryBuffer);

    void OnPatternListReply(const TReplyFrame& frame) override;
    // "PPP" needs nothing.
    void OnPatternOperationReply(const TReplyFrame&) override {}

    std::uint8_t CurrentNumber() const { return current_; }

    QTreeWidget* lvPatternList = nullptr;
    QListWidget* lbSelPattern = nullptr;
    QPushButton* bbtnPatternSelect = nullptr;
    QPushButton* bbtnPatternDelete = nullptr;
    QPushButton* bbtnPatternRename = nullptr;
    QPushButton* btnPatternListClose = nullptr;
    QTimer* tmPatternList = nullptr;
    QTimer* tmPtnListSendWait = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

    // The operations and timers; a program whose machines answer otherwise
    // gives its own steps.
    virtual void bbtnPatternSelectClick();
    virtual void bbtnPatternDeleteClick();
    virtual void bbtnPatternRenameClick();
    virtual void tmPatternListTimer();
    virtual void tmPtnListSendWaitTimer();

    void SetOperationsEnabled(bool enabled);
    // The list's entries as rows; the current design's line in lbSelPattern
    // (returned, empty when no entry is current).
    QString ShowEntries();
    void SelectCurrent();
    void SendOperation(PatternMemory::Operation operation, std::uint8_t number, const std::string& name);
    PatternEntry* EntryAt(int position) const;
    TDblList<PatternEntry>::Node* NodeOf(std::uint8_t number) const;
    // The row chosen in lvPatternList; nothing when no row is selected.
    std::optional<int> SelectedRow() const;
    // The design list entry as the list shows it, and back.
    static PatternMemory::Entry EntryOf(const PatternEntry& stored);
    static PatternEntry StoredOf(const PatternMemory::Entry& entry);

    TDblList<PatternEntry>* list_ = nullptr;
    PatternEntry* entryBuffer_ = nullptr;
    std::uint8_t current_ = 0;
    int count_ = 0;
    int currentPosition_ = 0;
    std::uint8_t loaded_ = 0;
    std::uint8_t operation_ = 0;

private:
    // Lock, poll and the chosen entry's position; nothing when the list has
    // no entry selected or the poll failed (the list is then closed).
    std::optional<int> CommonStart(int lockMs);
    TDblList<PatternEntry>::Node* NodeAt(int position) const;
    void CreateForm();

    int replyWaitMs_ = kReplyWaitMs;
    bool shown_ = false;
};
