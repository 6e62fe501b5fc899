// The console's commands that open the machine set-up windows for its
// machine: data-creation settings and lettering. Both are the link program's
// windows with the network's ways passed in; they reach only the machine of
// the window that opened the console.
#include "lan/RemoteConsole.h"

#include "lan/MDIChild.h"
#include "lan/MessageBoxes.h"
#include "machine-setup/CreateForm.h"
#include "machine-setup/LetterForm.h"
#include "machine/CommandFrame.h"
#include "messages/Lanmessage.h"
#include "platform/Dialogs.h"
#include "platform/LifeWatch.h"

namespace lan {

namespace {

// Returns the message as std::string, the form the boxes in this file take.
std::string Text(Lanmessage::Id id) {
    return Lanmessage::LoadStr(id);
}

// The console's machine as the set-up windows see it.
class TSetupLink final : public TCreateHost, public TCreateNetwork, public TLetterNetwork {
public:
    // Created on the stack for one click and captured by reference in the dialog's factory, so it
    // is used only while Run is running; sends, probes and state all go through the console's own
    // link.
    explicit TSetupLink(TfrmRemoteMain& console) : console_(console), link_(console.Link()) {}

    int SendCommand(unsigned count, const std::uint8_t* bytes) override {
        return link_.SendCommand(count, bytes);
    }
    ProbeOutcome ProbeMachine() override { return link_.ProbeMachine(); }
    int MachineState() const override { return link_.MachineState(); }
    void ResetReceiveState() override {}
    TMachineReplyState& ReplyState() override { return link_.ReplyState(); }
    // The machine reports each flag as a byte, and any non-zero byte counts as on.
    void ShowCapModeIndicator(std::uint8_t capFrame, std::uint8_t wideCap) override {
        console_.ShowCapModeIndicator(capFrame != 0, wideCap != 0);
    }
    void ShowConvertCapIndicator(std::uint8_t on) override { console_.ShowConvertCapIndicator(on != 0); }
    TCreateNetwork* Network() override { return this; }

    void RequestSettings() override {
        const auto request = CommandFrame::Request(CommandFrame::kClassRead, 'R', 'C', 'R');
        link_.SendCommand(static_cast<unsigned>(request.size()), request.data());
    }
    int MachineModel() override { return console_.GetMachineModel(); }
    // Probes without disabling the dialog; a probe that ends other than Asked, or a window gone,
    // refuses silently. Driving is always refused, and the menu state is refused only when
    // menuRefuses. Only then does a passing machine get marked busy, so a change with menuRefuses
    // false leaves the state untouched.
    bool PollBeforeChange(QWidget& dialog, bool menuRefuses) override {
        // The dialog is the console's: a machine that goes takes both along.
        if (link_.ProbeMachine() != ProbeOutcome::Asked || !link_.Window())
            return false;
        const int state = link_.MachineState();
        if (state == TMDIChild::kStateDriving) {
            ShowInformation(&dialog, Text(Lanmessage::_SMachineBusy));
            return false;
        }
        if (menuRefuses) {
            if (state == TMDIChild::kStateMenu) {
                ShowInformation(&dialog, Text(Lanmessage::_SMachineIsMenu));
                return false;
            }
            link_.Window()->MarkMachineBusy();
        }
        return true;
    }
    // Only Sure can return true, and only when the operator answers yes; each other box returns
    // false after it is shown.
    bool ShowBox(QWidget& dialog, TCreateBox box) override {
        switch (box) {
        case TCreateBox::NoData:
            ShowInformation(&dialog, Text(Lanmessage::_SNoData));
            return false;
        case TCreateBox::DataNotExist:
            ShowError(&dialog, Text(Lanmessage::_SDataExist));
            return false;
        case TCreateBox::MissingReply:
            ShowInformation(&dialog, Text(Lanmessage::_SNotGetDataTryAgain));
            return false;
        case TCreateBox::Sure:
            return ShowQuestionBox(&dialog, Text(Lanmessage::_SSure)) == platform::IdYes;
        }
        return false;
    }

    // True also when the machine went during the probe, so the caller must then leave the dialog
    // alone. A missing window counts as busy, and the menu state does not.
    bool MachineBusy(QWidget& dialog) override {
        if (link_.ProbeHoldingInput(dialog) == ProbeOutcome::MachineGone)
            return true; // the dialog went with its machine
        return !link_.Window() || link_.MachineState() == TMDIChild::kStateDriving;
    }
    // MachineBusy and InputLetter have their own messages, and every other box shows the area-over
    // message.
    void ShowBox(QWidget& dialog, TLetterBox box) override {
        const Lanmessage::Id text = box == TLetterBox::MachineBusy   ? Lanmessage::_SMachineBusy
                                    : box == TLetterBox::InputLetter ? Lanmessage::_SInputLetter
                                                                     : Lanmessage::_SAreaOver;
        ShowInformation(&dialog, Text(text));
    }

private:
    TfrmRemoteMain& console_;
    TMachineLink& link_;
};

} // namespace

// No request is sent up front. Each setting cell is bound to the console's buffers, so the values
// the dialog edits are kept between openings.
void TfrmRemoteMain::Create1Click() {
    // The settings dialog asks for the settings itself.
    TSetupLink setupLink(*this);
    dialogSession_.Run<TfrmCreate>(
        RemoteDialogKind::Create, nullptr,
        [this, &setupLink] {
            auto dialog = std::make_unique<TfrmCreate>(setupLink, this);
            auto cell = [this](CreateSetting which) { return &buffers_.Setting(which); };
            using S = CreateSetting;
            dialog->BindSettingGroup1(cell(S::ThreadBreakBack), cell(S::AllHeadMending), cell(S::SlowMendOut),
                                      cell(S::AutoThreadCut), cell(S::CutAtNullJump), cell(S::CutAtJump));
            dialog->BindSettingGroup2(cell(S::ChangeIsAlwaysCut), cell(S::FullLengthCut));
            dialog->BindSettingGroup3(cell(S::LockStitchAtStart), cell(S::ThreadBackLong));
            dialog->BindSettingGroup4(cell(S::WideCapMode), cell(S::ConvertCap), cell(S::QuickStartMode),
                                      cell(S::WidthLimit));
            dialog->BindSettingGroup5(cell(S::KeepNullData), cell(S::SkipNullData), cell(S::CombJumpData));
            dialog->BindSettingGroup6(cell(S::StitchSweep), cell(S::SweepLength), cell(S::DataFormat));
            dialog->BindSettingGroup7(cell(S::Trace), cell(S::MakeTraceData), cell(S::TraceType),
                                      cell(S::AdjustWidthAllPattern));
            return dialog;
        },
        &TfrmCreate::OnCreateSettingsReply);
}

// The same setup link serves as both the host and the lettering network.
void TfrmRemoteMain::Letter1Click() {
    TSetupLink setupLink(*this);
    dialogSession_.Run<TfrmMojinui>(RemoteDialogKind::Letter, nullptr, [this, &setupLink] {
        return std::make_unique<TfrmMojinui>(setupLink, this, &setupLink);
    });
}

} // namespace lan
