#pragma once
// The "OFFSET" dialog: the offset of the design the connected machine holds,
// read with "ROF", shown in the edits of the design's offset dialog and
// written back with "POF/". "Set", "Close" and "Reset" wait for the reply.
#include "interfaces/ReplyTargets.h"
#include "remote/RemoteDialog.h"
#include "widgets/OffsetControls.h"

class QShowEvent;

class ToffsetForm : public TRemoteDialog, public TOffsetControls, public TRemoteOffsetReplies {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 900;

    // For the machine `host` reaches, owned by `owner`.
    ToffsetForm(TRemoteDialogHost& host, QWidget* owner);

    // The machine's "POF" reply: both edits show the offsets in millimetres.
    void OnOffsetReply(const TReplyFrame& frame) override;

    // "Set" and "Close".
    void btnOffsetOkClick(QObject* Sender = nullptr);
    void btnOffsetCancelClick(QObject* Sender = nullptr);

protected:
    // Both offsets 0, then the reply timer.
    void showEvent(QShowEvent* event) override;

private:
    void EnableButtons(bool enable);
    bool shown_ = false;
};
