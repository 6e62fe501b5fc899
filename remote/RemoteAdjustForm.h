#pragma once
// The "Remote Adjust" dialog: the adjustment of the design the connected
// machine holds (scale X and Y, angle, width change, conversion), read with
// "RAD", shown in the controls of the design's adjust dialog and written back
// with "PAA". "Set", "Close" and the "Default" buttons wait for the reply.
#include "interfaces/ReplyTargets.h"
#include "remote/RemoteDialog.h"
#include "widgets/AdjustControls.h"

class QPushButton;
class QShowEvent;

class TremoteAdjustForm : public TRemoteDialog, public TAdjustControls, public TRemoteAdjustReplies {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 900;
    static constexpr int kSendWaitMs = 500;

    // For the machine `host` reaches, owned by `owner`.
    TremoteAdjustForm(TRemoteDialogHost& host, QWidget* owner);

    // The machine's "RAD" reply: the bars take scale and angle (within their
    // ranges), the width edit the width, the conversion its button.
    void OnAdjustReply(const TReplyFrame& frame) override;

    void btnRemoteAdjustSetClick(QObject* Sender = nullptr);
    void btnRemoteAdjustRetClick(QObject* Sender = nullptr);

    QPushButton* btnRemoteAdjustRet = nullptr; // "Close"
    QPushButton* btnRemoteAdjustSet = nullptr; // "Set"

protected:
    // Defaults in the controls, then the reply timer.
    void showEvent(QShowEvent* event) override;

private:
    void EnableButtons(bool enable);
    bool shown_ = false;
};
