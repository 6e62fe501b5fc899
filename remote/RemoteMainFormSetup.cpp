// The console's commands that open the machine set-up windows and the
// production record: data-creation settings, lettering, production.
#include "remote/RemoteMainForm.h"

#include "machine-setup/CreateForm.h"
#include "machine-setup/LetterForm.h"
#include "platform/Dialogs.h"

#include <QDialog>

namespace {

// The console as the set-up windows reach it: the link through the main
// window, the state poll and the cap indicators through the console.
class TConsoleSetupHost : public TCreateHost {
public:
    // Adapts the console to the set-up windows' host interface. Link traffic, the machine state
    // and the reply state go straight to the remote host; the probe and the cap indicators go to
    // the console window.
    TConsoleSetupHost(TfrmRemoteMain& console, TRemoteHost& host) : console_(console), host_(host) {}
    int SendCommand(unsigned count, const std::uint8_t* bytes) override { return host_.SendCommand(count, bytes); }
    ProbeOutcome ProbeMachine() override { return console_.ProbeMachine(); }
    int MachineState() const override { return host_.MachineState(); }
    void ResetReceiveState() override { host_.ResetReceiveState(); }
    TMachineReplyState& ReplyState() override { return host_.ReplyState(); }
    // The interface passes byte flags, and any nonzero byte counts as on.
    void ShowCapModeIndicator(std::uint8_t capFrame, std::uint8_t wideCap) override {
        console_.ShowCapModeIndicator(capFrame != 0, wideCap != 0);
    }
    void ShowConvertCapIndicator(std::uint8_t on) override { console_.ShowConvertCapIndicator(on != 0); }

private:
    TfrmRemoteMain& console_;
    TRemoteHost& host_;
};

} // namespace

void TfrmRemoteMain::Create1Click() {
    // The adapter lives on this call's stack and the factory captures it by reference, so it is
    // valid only while OpenRemoteDialog runs.
    TConsoleSetupHost setupHost(*this, host_);
    OpenRemoteDialog<TfrmCreate>(
        RemoteDialogKind::Create, {'R', 'C', 'R'},
        [this](TfrmCreate& dialog) {
            // The session's cells, handed out in the order of the seven groups.
            auto cell = [this](CreateSetting which) { return &session_->Setting(which); };
            using S = CreateSetting;
            dialog.BindSettingGroup1(cell(S::ThreadBreakBack), cell(S::AllHeadMending), cell(S::SlowMendOut),
                                     cell(S::AutoThreadCut), cell(S::CutAtNullJump), cell(S::CutAtJump));
            dialog.BindSettingGroup2(cell(S::ChangeIsAlwaysCut), cell(S::FullLengthCut));
            dialog.BindSettingGroup3(cell(S::LockStitchAtStart), cell(S::ThreadBackLong));
            dialog.BindSettingGroup4(cell(S::WideCapMode), cell(S::ConvertCap), cell(S::QuickStartMode),
                                     cell(S::WidthLimit));
            dialog.BindSettingGroup5(cell(S::KeepNullData), cell(S::SkipNullData), cell(S::CombJumpData));
            dialog.BindSettingGroup6(cell(S::StitchSweep), cell(S::SweepLength), cell(S::DataFormat));
            dialog.BindSettingGroup7(cell(S::Trace), cell(S::MakeTraceData), cell(S::TraceType),
                                     cell(S::AdjustWidthAllPattern));
        },
        [this, &setupHost] { return std::make_unique<TfrmCreate>(setupHost, this); });
}

void TfrmRemoteMain::tbLetterEmbClick() {
    // The same stack-held adapter serves the lettering window and is valid only during Run.
    TConsoleSetupHost setupHost(*this, host_);
    dialogSession_.Run<TfrmMojinui>(RemoteDialogKind::Letter, nullptr,
                                    [this, &setupHost] { return std::make_unique<TfrmMojinui>(setupHost, this); });
}

void TfrmRemoteMain::Production1Click() {
    const auto outcome = dialogSession_.Run<QDialog>(
        RemoteDialogKind::Production, nullptr,
        [this]() -> std::unique_ptr<QDialog> {
            std::unique_ptr<TProductionWindow> window = host_.NewProductionWindow(this);
            // If no window is created, the factory returns null and no production state is set.
            if (!window)
                return nullptr;
            window->SetHeadCount(window->NewHeadCount());
            host_.SetProductionOpen(true);
            // Registering the window's reply target lets the reply handler below route production
            // replies to it.
            host_.Targets().frmProduct = &window->Replies();
            // The window is its dialog: the dialog's owner frees the window.
            return std::unique_ptr<QDialog>(&window.release()->Dialog());
        },
        [this](QDialog&, const TReplyFrame& frame) {
            // Replies are delivered only while a target is registered.
            if (host_.Targets().frmProduct)
                host_.Targets().frmProduct->OnProductionReply(frame);
        },
        TRemoteDialogSession::Check::Skip);
    // If the console itself went away, its host and targets are not touched.
    if (outcome == TRemoteDialogSession::Outcome::ConsoleGone)
        return;
    // Once the window closes, the target and the open flag are cleared, so later production
    // replies are dropped.
    host_.Targets().frmProduct = nullptr;
    host_.SetProductionOpen(false);
}
