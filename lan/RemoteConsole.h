#pragma once
// The network remote console: opened by a machine window's Remote button, it
// shows that machine's design and indicators, switches its design top and
// opens the remote setting dialogs for it. Everything it and its dialogs send
// goes to that one machine, and only that machine's replies reach them (its
// window's dispatcher hands them over through the window's hooks).
#include "lan/MachineWindowHooks.h"
#include "machine/ReplyFrame.h"
#include "remote/RemoteDialog.h"
#include "remote/RemoteDialogHost.h"
#include "remote/RemoteDialogSession.h"
#include "remote/RemoteSession.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;

namespace lan {

class TMainForm;
class TMDIChild;

// One machine window's machine as the remote dialogs see it: its sends and
// probe go through the main window to that machine, its state is the
// window's, its reply state its own. Refusals of a Set are shown in the
// dialog's message field and a dialog without a reply stays open.
// The link is a part of its console: a probe may end with the machine gone
// and the console, this link among its parts, freed; the probe then reads
// nothing of the link any more and says so in its outcome.
class TMachineLink final : public TMachineCommands, public TRemoteDialogHost {
public:
    TMachineLink(TMainForm& mainForm, TMDIChild& window);

    int SendCommand(unsigned count, const std::uint8_t* bytes) override;
    // Interrupted when the window is no more; MachineGone when the machine
    // went during the wait, taking its window, console and this link along.
    ProbeOutcome ProbeMachine() override;
    // The probe with `dialog` (the console or one of its dialogs) closed to
    // the operator meanwhile, so a command pressed twice quickly runs once.
    ProbeOutcome ProbeHoldingInput(QWidget& dialog);
    int MachineState() const override;
    void ResetReceiveState() override {}
    TMachineReplyState& ReplyState() override { return replyState_; }

    TMachineCommands& Machine() override { return *this; }
    // The busy check before a console command: the probe with the console
    // closed to input, then "Machine is busy" or "Machine is "MENU"." in a box.
    bool CommandPreamble(QWidget& console) override;
    bool SetPreamble(TRemoteDialog& dialog) override;
    void ReportMissingReply(RemoteDialogKind kind, TRemoteDialog& dialog) override;
    bool DialogsStayOpen() const override { return true; }
    int ReplyWaitMs(RemoteDialogKind kind, int linkMs) const override;
    void ReportNoData(TRemoteDialog& dialog) override;
    bool DefaultsWaitForReply() const override { return true; }
    bool NeedleZeroHasSwatch() const override { return false; }

    TMDIChild* Window() const { return window_; }
    TMainForm& MainForm() const { return mainForm_; }

private:
    TMainForm& mainForm_;
    QPointer<TMDIChild> window_;
    TMachineReplyState replyState_;
};

class TfrmRemoteMain : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWatchdogMs = 1000;

    TfrmRemoteMain(TMainForm& mainForm, TMDIChild& window);
    ~TfrmRemoteMain() override;

    TMachineLink& Link() { return link_; }

    // The replies the window's dispatcher hands over while the console is open.
    void OnMachineInfo(const TReplyFrame& frame);
    void OnPatternListReply(const TReplyFrame& frame);
    void OnDesignTopReply(const TReplyFrame& frame);
    void OnCreateSettingsReply(const TReplyFrame& frame);
    void OnMachineStateReply(const TReplyFrame& frame);
    // The dialogs run through the session; the window's hooks ask it and hand it their replies.
    TRemoteDialogSession& DialogSession() { return dialogSession_; }

    void ShowCapModeIndicator(bool cap, bool wide);
    void ShowConvertCapIndicator(bool on);
    void ShowTopIndicator(bool on);
    int GetMachineModel() const { return model_; }
    bool DesignTop() const { return designTop_; }
    // The dialog shown now, null between dialogs.
    TRemoteDialog* OpenDialog() const { return qobject_cast<TRemoteDialog*>(dialogSession_.Shown()); }

    // The design line, black or red.
    void SetPatternText(const QString& text, bool red);

    // Commands.
    void tbPatternListClick();
    void Needle1Click();
    void Adjust1Click();
    void Repeat1Click();
    void Offset1Click();
    void Frameout1Click();
    void Origin1Click();
    void tbRemoteLocalClick();
    void tbRemoteDirectClick();
    void spdTopClick();
    // The machine set-up windows (lan/RemoteConsoleSetup.cpp).
    void Create1Click();
    void Letter1Click();

    QLineEdit* edPatternName = nullptr;
    QPushButton* spdRemoteClose = nullptr;
    QPushButton* spdTop = nullptr;
    QToolBar* tbRemote = nullptr;
    QTimer* tmRemoteMain = nullptr;
    QLabel* imgTopIndi = nullptr;
    QLabel* imgFrmoutIndi = nullptr;
    QLabel* imgNormalCapModeIndi = nullptr;
    QLabel* imgWideCapModeIndi = nullptr;
    QLabel* imgConvertCapIndi = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void CreateForm();
    QAction* Action(const char* name) const;
    // Prog1 or Func1 on or off, staying so while the console is disabled and enabled again.
    void EnableMenu(const char* name, bool on);
    void tmRemoteMainTimer();
    void EnableSettingControls(bool letter);

    TMainForm& mainForm_;
    TMachineLink link_;
    TRemoteSession buffers_;
    TRemoteDialogSession dialogSession_{*this, link_};
    bool closeFlag_ = false;
    bool designTop_ = false;
    int model_ = 0;
};

// Runs the console of `window`'s machine modally (the Remote button, after its
// probe): the window's hooks route the console's replies meanwhile. Ends
// quietly when the machine goes while the console is shown.
void RunRemoteConsole(TMainForm& mainForm, TMDIChild& window);

} // namespace lan
