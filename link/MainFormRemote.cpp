// Remote mode: the two mode buttons, the machine check before remote
// commands, and the remote console's run with the tool bar kept as it was.
#include "link/MainForm.h"
#include "link/MainFormHost.h"

#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "machine/CommandFrame.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/WaitCursor.h"
#include "widgets/TableBox.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>

namespace {
// The tool buttons whose enabled state remote mode keeps and gives back.
constexpr const char* kKeptButtons[] = {"tbtnPrint",      "tbtnSaveAs", "tbtnPatternSend",
                                        "tbtnFrameCheck", "tbtnNeedle", "tbtnScale",
                                        "tbtnRepeat",     "tbtnFrmout", "tbtnOffset"};
// These are push buttons inside pnlMoveSet_, found by object name rather than actions, and they
// are touched only while the move set action is visible.
constexpr const char* kViewMoveButtons[] = {"moveLeft", "moveRight", "moveUp", "moveDown"};

// What the console uses of the main window.
class TMainFormRemoteHost : public TMainFormHost<TRemoteHost> {
public:
    using TMainFormHost::TMainFormHost;
    // Every member forwards to the main window, so the console and the production window reach its
    // reply targets, printer and production factory through this object alone.
    TReplyTargets& Targets() override { return form_.Link().Targets(); }
    int NeedleCount() override { return form_.NeedleCount(); }
    bool BorerType() const override { return form_.GetBorerType(); }
    void SetProductionOpen(bool open) override { form_.SetProductionOpen(open); }
    QPrinter& Printer() override { return form_.Printer(); }
    void RunPrinterSetup(QWidget* parent) override { form_.RunPrinterSetup(parent); }
    std::unique_ptr<TProductionWindow> NewProductionWindow(QWidget* owner) override {
        return form_.NewProductionWindow(owner);
    }
};

} // namespace

void TMainForm::ConnectRemoteCommands() {
    // NewProductionWindow returns null until this host exists.
    remoteHost_ = std::make_unique<TMainFormRemoteHost>(*this);
    connect(Action("tbtnRemoteMode"), &QAction::triggered, this, &TMainForm::tbtnRemoteModeClick);
    connect(Action("tbtnSendMode"), &QAction::triggered, this, &TMainForm::tbtnSendModeClick);
}

void TMainForm::SetRemoteConsoleFactory(TRemoteConsoleFactory factory) {
    remoteConsoleFactory_ = std::move(factory);
}

void TMainForm::ResetReceiveState() {
    // USB with an active session resets its own receive state; every other case, including USB not
    // active, resets the link's.
    if (commMethod_ == LinkSettings::kCommUsb && usbActive_) {
        ResetUsbReceiveState();
    } else {
        link_->ResetReceiveState();
    }
}

// Returns true only when the probe was asked and the state read after it is kStateReady; on each
// failure leave runs once when given, so a Busy state runs leave and then tells the machine is
// busy, while any other state that is not ready runs leave without a message.
bool TMainForm::CheckMachineReady(const std::function<void()>& leave) {
    auto fail = [&] {
        if (leave)
            leave();
    };
    // USB needs its write pipe before anything can be asked.
    if (commMethod_ == LinkSettings::kCommUsb && !IsUsbOpen()) {
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SUSBnotReady),
                                 Linkmessage::LoadStr(Linkmessage::_STitleError),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
        fail();
        // The USB session is marked inactive only after leave has run.
        SetUsbActive(false);
        return false;
    }
    const ProbeOutcome outcome = ProbeMachine();
    if (outcome != ProbeOutcome::Asked) {
        // A probe that was not asked is told as USB not ready or as a time out, by its outcome.
        LinkBox.Inform(outcome == ProbeOutcome::UsbNotReady ? Linkmessage::_SUSBnotReady : Linkmessage::_STimeOut,
                       Linkmessage::_STitleInformation, this);
        fail();
        return false;
    }
    const int state = MachineStateValue();
    // NoAnswer counts as busy: callers set it before the check, so a machine that did not answer
    // the probe is told busy.
    if (state == TMachineLink::kStateBusy || state == TMachineLink::kStateNoAnswer) {
        fail();
        LinkBox.Inform(Linkmessage::_SMachineBusy, Linkmessage::_STitleInformation, this);
        return false;
    }
    if (state != TMachineLink::kStateReady) {
        fail();
        return false;
    }
    return true;
}

void TMainForm::tbtnRemoteModeClick() {
    // 1. Hourglass; what the tool bar offers now.
    platform::WaitCursor cursor;
    std::map<QString, bool> wasEnabled;
    for (const char* name : kKeptButtons)
        wasEnabled[name] = Action(name)->isEnabled();
    // The send button counts as enabled only while a design window is open.
    wasEnabled["tbtnPatternSend"] = wasEnabled["tbtnPatternSend"] && DesignWindowCount() > 0;
    const bool needleDownWas = Action("tbtnNdlDown")->isChecked();
    const bool dotSizeWas = Action("tbtnDotSize")->isChecked();

    // 2. Nothing of the tool bar can be pressed meanwhile.
    for (const char* name : kKeptButtons)
        Action(name)->setEnabled(false);
    // The mode buttons and Open go off too, so remote mode cannot be entered again while the check
    // or the console runs.
    SetActionsEnabled({"tbtnNdlDown", "tbtnDotSize", "tbtnBackColor", "tbtnJumpLine", "tbtnZoomin",
                       "tbtnZoomout", "tbtnRemoteMode", "tbtnSendMode", "tbtnOpen"},
                      false);
    auto viewMoveButton = [this](const char* name) { return pnlMoveSet_->findChild<QPushButton*>(name); };
    const bool moveSetVisible = moveSetAction_->isVisible();
    if (moveSetVisible) {
        for (const char* name : kViewMoveButtons)
            viewMoveButton(name)->setEnabled(false);
        upDown2_->setEnabled(false);
    }
    tbMode_->setEnabled(false);

    // 3.-6. The machine must be ready; then the console runs.
    link_->SetMachineState(TMachineLink::kStateNoAnswer);
    // On any failure the callback puts the mode buttons back to send mode; the restore below runs
    // either way.
    if (CheckMachineReady([this] { ReturnToSendMode(); })) {
        cursor.Restore();
        RunRemoteConsole();
    }

    // 8. The tool bar as it was.
    if (needleDownWas) {
        Action("tbtnNdlDown")->setChecked(true);
        Action("tbtnDotSize")->setEnabled(true);
    } else {
        Action("tbtnDotSize")->setEnabled(false);
    }
    Action("tbtnDotSize")->setChecked(dotSizeWas);
    for (const char* name : kKeptButtons)
        if (wasEnabled[name])
            Action(name)->setEnabled(true);
    // Recomputed with the design window count now, so it stays off if the last design window
    // closed meanwhile.
    Action("tbtnPatternSend")->setEnabled(wasEnabled["tbtnPatternSend"] && DesignWindowCount() > 0);
    // These three come back on whatever they were before.
    SetActionsEnabled({"tbtnRemoteMode", "tbtnSendMode", "tbtnOpen"}, true);
    if (moveSetAction_->isVisible()) {
        for (const char* name : kViewMoveButtons)
            viewMoveButton(name)->setEnabled(true);
        upDown2_->setEnabled(true);
    }
    tbMode_->setEnabled(true);
}

void TMainForm::RunRemoteConsole() {
    SetRemoteModeCommands();
    // The commands are disabled and the remote start frame is sent even when no console factory is
    // set; send mode then returns at once.
    SendCommand(static_cast<unsigned>(CommandFrame::kRemoteStart.size()), CommandFrame::kRemoteStart.data());
    if (!remoteConsoleFactory_) {
        ReturnToSendMode();
        return;
    }
    std::unique_ptr<TRemoteConsole> console = remoteConsoleFactory_(*remoteHost_);
    SetRemoteMode(true);
    // The console's reply target is set only while the console is shown.
    link_->Targets().frmRemoteMain = &console->Replies();
    remoteSession_ = console->Session();
    platform::ExecModal(console->Dialog());
    // 7. Nothing reaches the console any more once it goes.
    SetRemoteMode(false);
    // Cleared before the console is destroyed, so the reply dispatcher never holds a pointer into
    // it.
    link_->Targets().frmRemoteMain = nullptr;
    console.reset();
    ReturnToSendMode();
}

void TMainForm::ReturnToSendMode() {
    Action("tbtnRemoteMode")->setChecked(false);
    Action("tbtnSendMode")->setChecked(true);
    // Runs the send mode handler as though the button were pressed, after setting both checks by
    // hand.
    tbtnSendModeClick();
}

void TMainForm::SetRemoteModeCommands() {
    // In simple edit neither this nor tbtnSendModeClick changes any command.
    if (simpleEdit_)
        return;
    EnableBlockButtons(false);
    setWindowTitle("QIMRA Link");
    SetActionsEnabled({"Print1", "Printersetup2", "Close1", "sNeedle", "sScale", "sRepeat", "sFrameout",
                       "sOffset", "tbtnOpen", "tbtnJumpLine", "tbtnNdlDown", "tbtnDotSize", "tbtnZoomin",
                       "tbtnZoomout", "tbtnBackColor"},
                      false);
    SetMenusEnabled({"Parameter1", "SimpleEdit1", "Send1"}, false);
}

void TMainForm::tbtnSendModeClick() {
    if (simpleEdit_)
        return;
    Action("tbtnOpen")->setEnabled(true);
    // With no design window only Open comes back; the design commands and the title stay as remote
    // mode left them.
    if (DesignWindowCount() == 0)
        return;
    SetActionsEnabled({"Close1", "Print1", "Printersetup2", "sNeedle", "sScale", "sRepeat", "sFrameout",
                       "sOffset", "tbtnJumpLine", "tbtnNdlDown", "tbtnDotSize", "tbtnZoomin", "tbtnZoomout",
                       "tbtnBackColor"},
                      true);
    SetMenusEnabled({"Parameter1", "Send1", "SimpleEdit1"}, true);
    // The title becomes designPath_.
    setWindowTitle(QString::fromStdString(designPath_));
}
