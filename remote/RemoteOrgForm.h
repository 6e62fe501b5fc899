#pragma once
// The "Auto origin" dialog: whether the connected machine returns to its
// origin by itself, read with "ROG" (reply "PO" FF) and switched with the set
// frame "PO" FF "/" 's' or 'r'. Everything waits for the reply; "Set" can be
// pressed at most once per send wait.
#include "interfaces/ReplyTargets.h"
#include "remote/RemoteDialog.h"

class QButtonGroup;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QShowEvent;

class TfrmRemoteOrg : public TRemoteDialog, public TRemoteOriginReplies {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 900;
    static constexpr int kSendWaitMs = 500;
    // Items of rgpRemoteOrg.
    static constexpr int kItemOn = 0;
    static constexpr int kItemOff = 1;

    // For the machine `host` reaches, owned by `owner`.
    TfrmRemoteOrg(TRemoteDialogHost& host, QWidget* owner);

    // The machine's "PO" FF reply: "  ON" when byte 10 is 's', else "  OFF".
    void OnOriginReply(const TReplyFrame& frame) override;

    void btnRemoteOrgReturnClick(QObject* Sender = nullptr); // "Set"
    void btnRemoteOrgCancelClick(QObject* Sender = nullptr); // "Close"

    // The selected item of rgpRemoteOrg, -1 for none.
    int ItemIndex() const;

    QGroupBox* rgpRemoteOrg = nullptr;
    QRadioButton* rbOn = nullptr;  // "  ON"
    QRadioButton* rbOff = nullptr; // "  OFF"
    QPushButton* btnRemoteOrgReturn = nullptr;
    QPushButton* btnRemoteOrgCancel = nullptr;

protected:
    // Arms the reply timer.
    void showEvent(QShowEvent* event) override;

private:
    QButtonGroup* items_ = nullptr;
    bool shown_ = false;
};
