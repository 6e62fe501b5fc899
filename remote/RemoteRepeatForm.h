#pragma once
// The "Remote Repeat" dialog: the repeat of the design the connected machine
// holds (pieces and space in X and Y, which axis first), read with "RRP",
// shown in the controls of the design's repeat dialog and written back with
// "PKA". "Set", "Close" and the piece and space "Default" buttons wait for
// the reply; the priority "Default" too when the host says so (qimralan).
#include "interfaces/ReplyTargets.h"
#include "remote/RemoteDialog.h"
#include "widgets/RepeatControls.h"

class QPushButton;
class QShowEvent;

class TRemoteRepeatForm : public TRemoteDialog, public TRepeatControls, public TRemoteRepeatReplies {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 900;
    static constexpr int kSendWaitMs = 500;

    // For the machine `host` reaches, owned by `owner`.
    TRemoteRepeatForm(TRemoteDialogHost& host, QWidget* owner);

    // The machine's "RRP" reply: the piece bars (an axis of one piece gets
    // disabled space controls), the space bars and the priority button.
    void OnRepeatReply(const TReplyFrame& frame) override;

    void btnRemoteRepeatSetClick(QObject* Sender = nullptr);
    void btnRemoteRepeatReturnClick(QObject* Sender = nullptr);

    QPushButton* btnRemotePieceReset = nullptr;
    QPushButton* btnRemoteSpaceCancel = nullptr;
    QPushButton* btnRemotePrioReset = nullptr;
    QPushButton* btnRemoteRepeatReturn = nullptr; // "Close"
    QPushButton* btnRemoteRepeatSet = nullptr;    // "Set"

protected:
    // Defaults in the controls, then the reply timer.
    void showEvent(QShowEvent* event) override;
    // Without a reply the pieces and the priority cannot be edited.
    void OnMissingReply() override;

private:
    void EnableButtons(bool enable);
    // The pieces and the priority: off without a reply, on again with a late one.
    void EnableValueControls(bool enable);
    bool shown_ = false;
};
