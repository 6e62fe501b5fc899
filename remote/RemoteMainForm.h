#pragma once
// The remote console: the modal window through which the operator runs the
// connected machine in remote mode. It shows the machine's design, needle and
// indicators, offers frame operate, setting and display modes, polls speed or
// stitches, and opens the remote setting dialogs (RemoteDialog.h) one at a
// time. It owns the session buffers (RemoteSession.h) the dialogs share.
#include "interfaces/RemoteConsole.h"
#include "interfaces/ReplyTargets.h"
#include "machine/ConsoleMoves.h"
#include "remote/RemoteDialog.h"
#include "remote/RemoteDialogSession.h"
#include "remote/RemoteSession.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;
class QToolBar;
class QToolButton;
class TfrmRemoteMain;

// The console's side of the remote dialogs: the main window's link, the
// console's state poll and report, the link program's boxes.
class TLinkDialogHost final : public TRemoteDialogHost {
public:
    explicit TLinkDialogHost(TfrmRemoteMain& console) : console_(console) {}
    TMachineCommands& Machine() override;
    bool CommandPreamble(QWidget& console) override;
    bool SetPreamble(TRemoteDialog& dialog) override;
    void ReportMissingReply(RemoteDialogKind kind, TRemoteDialog& dialog) override;
    void ReportNoData(TRemoteDialog& dialog) override;

private:
    TfrmRemoteMain& console_;
};

// A reply handed to a dialog's parser, by the parser's interface.
inline void DeliverReply(TRemoteAdjustReplies& r, const TReplyFrame& f) { r.OnAdjustReply(f); }
inline void DeliverReply(TRemoteRepeatReplies& r, const TReplyFrame& f) { r.OnRepeatReply(f); }
inline void DeliverReply(TRemoteNeedleReplies& r, const TReplyFrame& f) { r.OnNeedleReply(f); }
inline void DeliverReply(TRemoteOffsetReplies& r, const TReplyFrame& f) { r.OnOffsetReply(f); }
inline void DeliverReply(TRemoteFrameOutReplies& r, const TReplyFrame& f) { r.OnFrameOutReply(f); }
inline void DeliverReply(TRemoteOriginReplies& r, const TReplyFrame& f) { r.OnOriginReply(f); }
inline void DeliverReply(TRemoteDirectReplies& r, const TReplyFrame& f) { r.OnDirectReply(f); }
inline void DeliverReply(TCreateReplies& r, const TReplyFrame& f) { r.OnCreateSettingsReply(f); }
inline void DeliverReply(TProductReplies& r, const TReplyFrame& f) { r.OnProductionReply(f); }
// The design list gets the operation replies ("PPP") and the lists.
void DeliverReply(TPatternListReplies& r, const TReplyFrame& f);

class TfrmRemoteMain : public QDialog, public TRemoteConsole, public TRemoteMainReplies {
    Q_OBJECT
public:
    // Timer intervals and waits (program milliseconds).
    static constexpr int kShowPauseMs = 500;
    static constexpr int kWatchdogMs = 900;
    static constexpr int kDisplayPollMs = 3000;
    static constexpr int kReturnWaitMs = 2000;

    // Display selection.
    static constexpr int kDisplaySpeed = 0;
    static constexpr int kDisplayStitches = 1;

    // Created by the main window with remote mode on; clears ReplyReceived and
    // NeedleMovePending, enables the move buttons and reads the needle count.
    explicit TfrmRemoteMain(TRemoteHost& host);
    // Frees the session buffers; the guarded pointer expires.
    ~TfrmRemoteMain() override;

    // The factory the program entry hands to the main window.
    static TRemoteConsoleFactory Factory();

    // TRemoteConsole.
    QDialog& Dialog() override { return *this; }
    TRemoteMainReplies& Replies() override { return *this; }
    std::weak_ptr<TRemoteSession> Session() const override { return session_; }
    // The session's buffers, for binding them to the console's dialogs.
    TRemoteSession& Buffers() { return *session_; }

    TRemoteHost& Host() const { return host_; }
    // What the console's dialogs reach the machine through.
    TRemoteDialogHost& DialogHost() { return dialogHost_; }
    // The dialogs run through the session; the reply routing asks it.
    TRemoteDialogSession& DialogSession() { return dialogSession_; }

    // The status poll of every remote command (the main window's probe):
    // 0 sent (the outcome is in Host().MachineState()), 2 or 3 when it could not be sent.
    ProbeOutcome ProbeMachine();
    // Preamble of a console command: poll and its one report; true when ready.
    bool CommandPreamble();

    // Dialog-open flags: 1 exactly while the dialog is shown (the session's word).
    std::uint8_t IsOpen(RemoteDialogKind kind) const { return dialogSession_.IsOpen(kind) ? 1 : 0; }
    std::uint8_t IsPatternListOpen() const override { return IsOpen(RemoteDialogKind::PatternList); }
    std::uint8_t IsNeedleOpen() const override { return IsOpen(RemoteDialogKind::Needle); }
    std::uint8_t IsCreateOpen() const override { return IsOpen(RemoteDialogKind::Create); }
    std::uint8_t IsProductionOpen() const override { return IsOpen(RemoteDialogKind::Production); }
    std::uint8_t IsAdjustOpen() const override { return IsOpen(RemoteDialogKind::Adjust); }
    std::uint8_t IsRepeatOpen() const override { return IsOpen(RemoteDialogKind::Repeat); }
    std::uint8_t IsOffsetOpen() const override { return IsOpen(RemoteDialogKind::Offset); }
    std::uint8_t IsFrameOutOpen() const override { return IsOpen(RemoteDialogKind::FrameOut); }
    std::uint8_t IsOriginOpen() const override { return IsOpen(RemoteDialogKind::Origin); }
    std::uint8_t IsDirectOpen() const override { return IsOpen(RemoteDialogKind::Direct); }
    // A reply of the shown dialog of `kind`, handed on by the session.
    void OnDialogReply(RemoteDialogKind kind, const TReplyFrame& frame) override {
        dialogSession_.Deliver(kind, frame);
    }

    // Sends a 17-byte class 'R' request; SendCommand's result.
    int SendRequest(const RemoteCommand& command);

    // Opens one remote setting dialog through the session: preamble (stops on
    // failure), create with the console as owner (Dialog(DialogHost(), this),
    // or `create` for a dialog made otherwise), bind (the dialog's binding
    // operations), its replies handed to it while it is shown (the one
    // parser of its DeliverReply), the read request, modal show, the dialog
    // freed. Returns false when the preamble stopped it.
    template <typename Dialog>
    bool OpenRemoteDialog(RemoteDialogKind kind, const RemoteCommand& request,
                          const std::function<void(Dialog&)>& bind = {},
                          const std::function<std::unique_ptr<Dialog>()>& create = {}) {
        const auto outcome = dialogSession_.Run<Dialog>(
            kind, &request,
            [&]() -> std::unique_ptr<Dialog> {
                std::unique_ptr<Dialog> dialog;
                if (create)
                    dialog = create();
                else if constexpr (std::is_constructible_v<Dialog, TRemoteDialogHost&, QWidget*>)
                    dialog = std::make_unique<Dialog>(dialogHost_, this);
                if (dialog && bind)
                    bind(*dialog);
                return dialog;
            },
            [](Dialog& dialog, const TReplyFrame& frame) { DeliverReply(dialog, frame); });
        return outcome != TRemoteDialogSession::Outcome::Refused;
    }

    // Enabling operations.
    enum class MoveGroup {
        All,
        AllButForward10,
        AllButForward01,
        AllButBack10,
        AllButBack01,
        AllButPosition,
        AllButOrigin,
        AllButTop
    };
    void EnableMoveButtons(bool enabled);
    void SetMoveGroupEnabled(bool enabled, MoveGroup variant = MoveGroup::All);
    // Opens (true) or closes (false) setting mode by the routine of the model;
    // a model outside 1 to 4 changes nothing.
    void EnableSettingControls(bool enabled, int model);

    // Modes and display polling.
    void tbFrmMoveClick();
    void tbOperateClick();
    void tbGetSpeedClick();
    void tbSpeedDispClick();
    void tbStitchesDispClick();
    void tmDisplayTimer();
    void StopDisplayPoll();
    bool DisplayRunning() const { return displayRunning_ != 0; }
    int DisplaySelection() const { return displaySelection_; }

    // Dialog commands. Each opens its dialog through OpenRemoteDialog once
    // the dialog exists; until then they do nothing. Production runs through
    // the session without preamble and request (plus the main window's
    // production-open mark through Host()); Letter runs the preamble and shows
    // its window without request.
    void tbPatternListClick();
    void Needle1Click();
    void Adjust1Click();
    void Repeat1Click();
    void Offset1Click();
    void Frameout1Click();
    void Origin1Click();
    void Direct1Click();
    void Create1Click();
    void tbLetterEmbClick();
    void Production1Click();
    void spdRemoteCloseClick();

    // Replies (TRemoteMainReplies).
    void OnMachineInfo(const TReplyFrame& frame) override;
    void OnSpeedReply(const TReplyFrame& frame) override;
    void OnStitchesReply(const TReplyFrame& frame) override;
    void OnSpeedStitchesReply(const TReplyFrame& frame) override;
    void OnPatternListReply(const TReplyFrame& frame) override;
    void OnCreateSettingsReply(const TReplyFrame& frame) override;
    // The needle and design-top replies finish the move commands.
    void OnNeedleReply(const TReplyFrame& frame) override;
    void OnDesignTopReply(const TReplyFrame& frame) override;

    // Indicators; ShowCapModeIndicator returns wide.
    bool ShowCapModeIndicator(bool cap, bool wide);
    void ShowConvertCapIndicator(bool on);
    void ShowTopIndicator(bool on);

    // State the move commands share with the watchdog.
    std::uint8_t& DesignTopFlag() { return designTop_; }
    std::uint8_t& NeedleMoveMark() { return needleMoveMark_; }
    std::uint8_t& PositionReturnMark() { return positionReturnMark_; }
    std::uint8_t& OriginReturnMark() { return originReturnMark_; }
    std::string& MoveCode() { return moveCode_; }
    int& NeedleNumber() { return needleNumber_; }
    int NeedleCount() const { return needleCount_; }
    // Arms the one-shot watchdog (tmRemoteMain) with intervalMs.
    void ArmWatchdog(int intervalMs);

    // Move commands (RemoteMainFormMoves.cpp).
    void spdNeedleRightClick();
    void spdNeedleLeftClick();
    void spdForward01Click();
    void spdForward10Click();
    void spdBack01Click();
    void spdBack10Click();
    void spdForwardStopClick();
    void spdPositionClick();
    void spdOriginClick();
    void spdTopClick();

    // Controls by object name (menu items, tool buttons, top menus).
    QAction* Action(const QString& name) const;
    QMenu* Menu(const QString& name) const;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void CreateForm();
    void FormCreate();
    void FormShowRequest();
    void tmRemoteMainTimer();
    void FormClose();
    void SetDialogButtonsEnabled(bool enabled);
    void SetMenusEnabled(std::initializer_list<const char*> names, bool enabled);
    void SetActionsEnabled(std::initializer_list<const char*> names, bool enabled);
    void StartDisplayPoll(int selection);
    // Move commands (RemoteMainFormMoves.cpp).
    void ConnectMoveButtons();
    void SendMove(ConsoleMoves::Move move);
    bool FrameMoveRunning() const;
    void NeedleMove(bool right);
    void FrameMove(ConsoleMoves::Move move);
    void ReturnMove(bool position);

    TRemoteHost& host_;
    TLinkDialogHost dialogHost_{*this};
    TRemoteDialogSession dialogSession_{*this, dialogHost_};
    std::shared_ptr<TRemoteSession> session_;

    // Controls.
    QMenuBar* menuBar_ = nullptr;
    QToolBar* tbRemote_ = nullptr;
    QLineEdit* edPatternName_ = nullptr;
    QLineEdit* edSpeed_ = nullptr;
    QLineEdit* edStitches_ = nullptr;
    QLineEdit* redNeedle_ = nullptr;
    QWidget* pnlRemoteIndicator_ = nullptr;
    QLabel* pnlTopIndi_ = nullptr;
    QLabel* pnlFrmoutIndi_ = nullptr;
    QLabel* pnlWideCapModeIndi_ = nullptr;
    QLabel* pnlNormalCapModeIndi_ = nullptr;
    QLabel* pnlConvertCapIndi_ = nullptr;
    std::map<QString, QToolButton*> moveButtons_;
    QPushButton* spdRemoteClose_ = nullptr;
    QTimer* tmRemoteMain_ = nullptr;
    QTimer* tmDisplay_ = nullptr;
    std::map<QString, QAction*> actions_;
    std::map<QString, QMenu*> menus_;

    // State.
    int needleCount_ = 0;
    std::uint8_t designTop_ = 0;
    std::uint8_t needleMoveMark_ = 0;
    std::uint8_t positionReturnMark_ = 0;
    std::uint8_t originReturnMark_ = 0;
    int displaySelection_ = kDisplaySpeed;
    std::uint8_t displayRunning_ = 0;
    std::uint8_t closeMark_ = 0;
    bool closed_ = false;
    bool showRequested_ = false;
    std::string moveCode_;
    int needleNumber_ = 0;
    std::array<std::uint8_t, 9> designName_{};
    std::uint32_t designStitches_ = 0;
};
