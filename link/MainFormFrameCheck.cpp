// The frame check command: the machine check, the cap-mode request, then the
// frame check window with the active design and the user frames, shown
// modally while "PFP" and "RCR" replies go to it.
#include "link/MainForm.h"
#include "link/MainFormHost.h"

#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "machine/CommandFrame.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/StartFolder.h"
#include "platform/WaitCursor.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QDialog>
#include <QImage>
#include <QToolBar>
#include <fstream>

namespace {

constexpr int kCapModeWaitMs = 800;
constexpr int kPictureSize = 320;

// What the frame check uses of the main window.
class TMainFormFrameCheckHost : public TMainFormHost<TFrameCheckHost> {
public:
    using TMainFormHost::TMainFormHost;
    bool UsbLinkActive() const override { return form_.UsbActive(); }
    bool IsPortOpen() const override { return form_.IsPortOpen(); }
    void ReloadPortSettings() override {
        form_.SetPortSettings(LinkSettings::Read(LinkSettings::PortNumber),
                              LinkSettings::Read(LinkSettings::SpeedBaud));
    }
    void StopUsbLink() override { form_.StopUsbLink(); }
    void PatternSendClick() override { form_.SendAfterFrameCheck(); }
    std::string FileNameOfActiveDesign() const override { return form_.FileNameOfActiveDesign(); }
    int GetDataFormat() const override { return form_.GetDataFormat(); }
};

// Reads at most the table's bytes from the start of the user frame file; a
// missing or short file leaves zeros.
void ReadUserFrames(TUserFrameTable& table) {
    table.fill(0);
    std::ifstream in(platform::StartFolder() / kUserFrameFileName, std::ios::binary);
    if (in)
        in.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(table.size()));
}

} // namespace

void TMainForm::ConnectFrameCheckCommands() {
    frameCheckHost_ = std::make_unique<TMainFormFrameCheckHost>(*this);
    connect(Action("mFramecheck"), &QAction::triggered, this, &TMainForm::mFramecheckClick);
    connect(Action("tbtnFrameCheck"), &QAction::triggered, this, &TMainForm::mFramecheckClick);
}

void TMainForm::SetFrameCheckFactory(TFrameCheckFactory factory) {
    frameCheckFactory_ = std::move(factory);
}

std::string TMainForm::FileNameOfActiveDesign() const {
    const TViewForm* view = ActiveView();
    return view ? view->GetFileName() : std::string();
}

void TMainForm::mFramecheckClick() {
    TViewForm* view = ActiveView();
    if (!view || !frameCheckFactory_)
        return;
    platform::WaitCursor cursor;
    tbMode_->setEnabled(false);
    link_->SetMachineState(TMachineLink::kStateNoAnswer);
    if (CheckMachineReady(nullptr)) {
        // The reply to the cap-mode request, dispatched while we wait, leaves
        // the machine's cap flags with the link.
        link_->SetCapModeQuery(true);
        SendCommand(static_cast<unsigned>(CommandFrame::kCapModeRequest.size()),
                    CommandFrame::kCapModeRequest.data());
        platform::WaitProcessingEvents(kCapModeWaitMs);

        std::unique_ptr<TFrameCheckServices> frameCheck = frameCheckFactory_(*frameCheckHost_);
        link_->Targets().FrameCheck = frameCheck.get();
        link_->SetFrameCheckOpen(true);
        TUserFrameTable& userFrames = frameCheck->NewUserFrames();
        // The design window may have gone while the reply was awaited.
        view = ActiveView();
        if (view) {
            frameCheck->SetDesign(
                &view->Header(), std::make_unique<QImage>(kPictureSize, kPictureSize, QImage::Format_RGB32),
                std::make_unique<QImage>(kPictureSize, kPictureSize, QImage::Format_RGB32), userFrames,
                link_->CapFrame() ? 1 : 0, link_->ConvertCap() ? 1 : 0, link_->WideCap() ? 1 : 0);
            ReadUserFrames(userFrames);
            sendAfterFrameCheck_ = false;
            platform::ExecModal(frameCheck->Form());
        }
        link_->Targets().FrameCheck = nullptr;
        frameCheck.reset();
        // The design follows the frame move only now: with the frame check gone
        // nothing of it can send between the design's blocks, and the
        // transfer's Cancel can be reached. The transfer still counts as one
        // the frame check started.
        if (sendAfterFrameCheck_) {
            sendAfterFrameCheck_ = false;
            PatternSendClick();
        }
        link_->SetFrameCheckOpen(false);
    }
    tbMode_->setEnabled(true);
}
