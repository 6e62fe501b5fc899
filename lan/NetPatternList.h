#pragma once
// The machine's design memory as the network console shows it: the design
// list dialog of the link program, with this program's waits (five seconds
// for the list and after an operation), at most the 99 entries a list reply
// holds, its refusals in the information box, "Sure?" before a delete, and
// the current design's line shown in the console too.
#include "remote/PatternList.h"

#include <QPointer>

#include <optional>

namespace lan {

class TMachineLink;
class TfrmRemoteMain;

class TNetPatternList final : public TPatternList {
    Q_OBJECT
public:
    static constexpr int kListWaitMs = 5000;
    static constexpr int kSendWaitMs = 5000;
    // Entries a list reply holds before its repeat marker.
    static constexpr std::size_t kMaxEntries = 99;

    TNetPatternList(TMachineLink& link, TfrmRemoteMain& console);

    void OnPatternListReply(const TReplyFrame& frame) override;

protected:
    void bbtnPatternSelectClick() override;
    void bbtnPatternDeleteClick() override;
    void bbtnPatternRenameClick() override;
    void tmPatternListTimer() override;
    void tmPtnListSendWaitTimer() override;

private:
    // Polls the machine; its state afterwards (busy when the poll did not go
    // out), none when the machine went and took this list along.
    std::optional<int> ProbeState();
    void MarkBusy();
    // "Machine is busy" / "Machine is "MENU"." for states that refuse; true when refused.
    bool Refused(int state, bool menuRefuses);
    // The first steps of Delete and Rename: the operations off, `sent` cleared,
    // the poll and its refusals; a machine that takes the operation is marked busy.
    enum class EditStart { Gone, Refused, Go };
    EditStart BeginEdit(bool& sent);
    void SendAndWait(PatternMemory::Operation operation, std::uint8_t number, const std::string& name);

    TMachineLink& link_;
    QPointer<TfrmRemoteMain> console_;
    bool deleteSent_ = false;
    bool renameSent_ = false;
};

} // namespace lan
