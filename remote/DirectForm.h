#pragma once
// The "DIRECT" dialog: moves the machine's frame straight to a stitch
// ("Method 1") or to a colour change ("Method 2") of its current design. The
// machine's "FD" FF reply gives the starting numbers; "Action" asks for a
// confirmation and sends one 28-byte "FD" FF frame.
#include "interfaces/ReplyTargets.h"
#include "machine/DirectMove.h"
#include "remote/RemoteDialog.h"

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTimer;
class QWidget;

class TdirectForm : public TRemoteDialog, public TRemoteDirectReplies {
    Q_OBJECT
public:
    static constexpr int kReplyWaitMs = 1000;
    static constexpr int kActionWaitMs = 500;
    static constexpr int kButtonWaitMs = 1000;
    static constexpr int kStitchDigits = 6;
    static constexpr int kChangeDigits = 3;

    // For the machine `host` reaches, owned by `owner`.
    TdirectForm(TRemoteDialogHost& host, QWidget* owner);

    // The machine's "FD" FF reply: the starting numbers; the buttons open.
    void OnDirectReply(const TReplyFrame& frame) override;

    std::int32_t StitchNumber() const { return stitch_; }
    std::int32_t ChangeNumber() const { return change_; }
    DirectMove::Method Method() const { return method_; }

    QPushButton* btnMethod1 = nullptr;
    QPushButton* btnMethod2 = nullptr;
    QWidget* pnlDirectSth = nullptr;
    QLabel* lblDirectSth = nullptr;
    QLineEdit* edDirectSth = nullptr;
    QWidget* pnlDirectChg = nullptr;
    QLabel* lblDirectChg = nullptr;
    QLineEdit* edDirectChg = nullptr;
    QPushButton* btnDirectGo = nullptr;
    QPushButton* btnDirectClose = nullptr;
    QTimer* tmDirect = nullptr;
    QTimer* tmDirectWait = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Without a reply the stitch cannot be edited.
    void OnMissingReply() override;

private:
    void FormShow();
    void NumberEditChange(QLineEdit* edit, std::int32_t& number);
    void btnMethod1Click();
    void btnMethod2Click();
    void ChooseMethod(DirectMove::Method method);
    // The action of "Action": on its click, on Enter in an edit and when the
    // operator moves the focus onto it.
    void Button1Click();
    void tmDirectTimer();
    void tmDirectWaitTimer();

    std::int32_t stitch_ = 0;
    std::int32_t change_ = 1;
    DirectMove::Method method_ = DirectMove::Method::ByStitch;
    bool actionPending_ = false;
    bool shown_ = false;
};
