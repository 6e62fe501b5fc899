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
#include "remote/RemoteSession.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class QToolBar;
class TfrmCreate;

namespace lan {

class TMainForm;
class TMDIChild;

// One machine window's machine as the remote dialogs see it: its sends and
// probe go through the main window to that machine, its state is the
// window's, its reply state its own. Refusals of a Set are shown in the
// dialog's message field and a dialog without a reply stays open.
class TMachineLink final : public TMachineCommands, public TRemoteDialogHost {
public:
    TMachineLink(TMainForm& mainForm, TMDIChild& window);

    int SendCommand(unsigned count, const std::uint8_t* bytes) override;
    int ProbeMachine() override;
    // The probe with `dialog` closed to the operator meanwhile, so a command
    // pressed twice quickly runs once; interrupted when the dialog went.
    int ProbeHoldingInput(QWidget& dialog);
    int MachineState() const override;
    void ResetReceiveState() override {}
    TMachineReplyState& ReplyState() override { return replyState_; }

    TMachineCommands& Machine() override { return *this; }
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
    bool DialogOpen(TLanDialog which) const;
    void OnDialogReply(TLanDialog which, const TReplyFrame& frame);

    void ShowCapModeIndicator(bool cap, bool wide);
    void ShowConvertCapIndicator(bool on);
    void ShowTopIndicator(bool on);
    int GetMachineModel() const { return model_; }
    bool DesignTop() const { return designTop_; }
    // The dialog shown now, null between dialogs.
    TRemoteDialog* OpenDialog() const { return openDialog_; }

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
    bool CreateDialogOpen() const;
    void OnCreateDialogReply(const TReplyFrame& frame);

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
    // The busy check, then the dialog made by `create`, shown modally with its
    // request sent; its replies reach it through `parse` while it is shown.
    void RunDialog(std::optional<TLanDialog> which, const RemoteCommand* request,
                   const std::function<TRemoteDialog*()>& create,
                   const std::function<void(TRemoteDialog&, const TReplyFrame&)>& parse);
    bool BusyCheck();

    TMainForm& mainForm_;
    TMachineLink link_;
    TRemoteSession buffers_;
    QPointer<TRemoteDialog> openDialog_;
    std::optional<TLanDialog> openKind_;
    std::function<void(TRemoteDialog&, const TReplyFrame&)> parse_;
    QPointer<TfrmCreate> createDialog_;
    bool closeFlag_ = false;
    bool designTop_ = false;
    int model_ = 0;
};

// Runs the console of `window`'s machine modally (the Remote button, after its
// probe): the window's hooks route the console's replies meanwhile. Ends
// quietly when the machine goes while the console is shown.
void RunRemoteConsole(TMainForm& mainForm, TMDIChild& window);

} // namespace lan
