// The main window's side of the USB link: starting it with the program, its
// indicator, and the USB design transfer. The state request and the
// information file go out from the Send command itself; a send thread writes
// the design while the progress panel shows how far it got, and the end of
// the thread reports the outcome.
#include "link/MainForm.h"

#include "design/InfoFile.h"
#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "link/SendFiles.h"
#include "link/UsbLink.h"
#include "machine/CommandFrame.h"
#include "machine/DesignTransfer.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <filesystem>

namespace fs = std::filesystem;
using namespace DesignTransfer;

namespace {
constexpr int kUsbStateWaitMs = 800;
const QColor kIndicatorGreen(0, 255, 0);
const QColor kIndicatorGrey(192, 192, 192);
} // namespace

void TMainForm::ConnectUsbLink() {
    TUsbLink* usb = usbLink_.get();
    connect(usb, &TUsbLink::IndicatorVisible, this,
            [this](bool visible) { pnlReceive_->setVisible(visible); });
    connect(usb, &TUsbLink::IndicatorGreen, this, [this](bool green) {
        const QColor& colour = green ? kIndicatorGreen : kIndicatorGrey;
        QPalette palette = pnlReceive_->palette();
        if (pnlReceive_->autoFillBackground() && palette.color(QPalette::Window) == colour)
            return;
        palette.setColor(QPalette::Window, colour);
        pnlReceive_->setPalette(palette);
        pnlReceive_->setAutoFillBackground(true);
    });
    connect(usb, &TUsbLink::LinkActiveChanged, this, [this](bool active) { usbActive_ = active; });
    connect(usb, &TUsbLink::DesignOpened, this, [this](qint64 length) {
        progBar2_->setRange(0, static_cast<int>(std::min<qint64>(length, INT_MAX)));
        progBar2_->setValue(0);
    });
    connect(usb, &TUsbLink::DesignProgress, this, &TMainForm::StepSendProgress);
    connect(usb, &TUsbLink::DesignSendEnded, this, &TMainForm::UsbDesignSendEnded);
    connect(btnCancel_, &QPushButton::clicked, this, &TMainForm::btnCancelClick);
}

void TMainForm::StartUsbLinkAtStart() {
    if (usbLink_->UsbDevicePresent() && usbLink_->StartUsbReceive()) {
        SetUsbActive(true);
        return;
    }
    // Not there (or not ours to open): say so and look for it every 3 s.
    SetUsbActive(false);
    usbLink_->ReportNotReady(Linkmessage::_STitleInformation);
    usbLink_->StartWatch();
}

bool TMainForm::IsUsbOpen() const {
    return usbLink_->IsUsbOpen();
}

void TMainForm::StopUsbLink() {
    usbLink_->StopUsbLink();
    usbActive_ = usbLink_->LinkActive();
}

void TMainForm::ResetUsbReceiveState() {
    usbLink_->ResetUsbReceiveState();
}

bool TMainForm::WriteUsbPipe(const std::uint8_t* bytes, std::size_t count) {
    return usbLink_->WriteUsbPipe(bytes, count);
}

bool TMainForm::WriteUsbZeroBlock(const void* ignored, std::size_t count) {
    return usbLink_->WriteUsbZeroBlock(ignored, count);
}

void TMainForm::EnableSendButtonIfDesignOpen() {
    QAction* send = Action("tbtnPatternSend");
    if (DesignWindowCount() > 0 && !send->isEnabled())
        send->setEnabled(true);
}

int TMainForm::SendDesignUsb(const std::string& path) {
    TMachineLink& link = Link();
    usbInfoOutcome_ = 0;
    usbSendOutcome_ = 0;
    auto early = [this](int result) {
        EnableSendButtonIfDesignOpen();
        return result;
    };
    if (!usbLink_->IsUsbOpen())
        SetUsbActive(false);
    if (!usbLink_->LinkActive())
        return early(kUsbNotReady);

    // The machine's state.
    if (machineTypePast_) {
        link.SetMachineState(TMachineLink::kStateReady);
    } else {
        const std::int64_t start = platform::NowMs();
        if (!WriteUsbPipe(CommandFrame::kStateRequest.data(), CommandFrame::kStateRequest.size())) {
            // Nothing can reach the machine: not "busy", the link is not ready.
            usbSendOutcome_ = kUsbNotReady;
            return early(kUsbNotReady);
        }
        const std::int64_t left = kUsbStateWaitMs - (platform::NowMs() - start);
        if (left > 0)
            platform::WaitProcessingEvents(static_cast<int>(left));
    }
    const int state = link.GetMachineState();
    if (state == TMachineLink::kStateBusy || state == TMachineLink::kStateNoAnswer)
        return early(kMachineBusy);

    // The files to send, read before anything of them goes out (a design
    // on a floppy is copied first); the USB link reads the design itself.
    TSendFiles files;
    const SendFilesEnd read = ReadSendFiles(this, path, SIZE_MAX, 0, files);
    if (read == SendFilesEnd::Cancelled || closing_) { // given up, or the program was closed meanwhile
        usbInfoOutcome_ = kBreakOff;
        return early(kBreakOff);
    }
    if (read == SendFilesEnd::NotReady || !files.copied) {
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SDeviceNotReady),
                                 Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                                 platform::BoxButtons::Ok, this);
        usbInfoOutcome_ = kBreakOff;
        return early(kBreakOff);
    }
    const TransferSources& sources = files.sources;

    // The information file goes whenever one lies beside the design (and,
    // for a floppy, its copy could be made).
    if (files.infoExists) {
        // A floppy's information file that could not be copied is one not sent.
        const UsbInfoSend sent = files.infoCopied ? SendInfoFileUsb(files) : UsbInfoSend::NotSent;
        if (sent == UsbInfoSend::Broken) {
            // Part of the settings went: the stream is broken, nothing more may follow.
            usbSendOutcome_ = kInterrupted;
            return early(kInterrupted);
        }
        usbInfoOutcome_ = sent == UsbInfoSend::Sent ? kComplete : kNoSetting;
        usbSendOutcome_ = usbInfoOutcome_;
    }
    // The separator before the design; a link that went meanwhile gets no send thread.
    if (!WriteUsbZeroBlock(nullptr, TUsbLink::kZeroBlockSize) || !usbLink_->LinkActive())
        return early(kUsbNotReady);

    SetUsbActive(true);
    usbReportPending_ = true;
    progBar2_->setValue(0);
    pnlProg_->show();
    pnlProg_->raise();
    usbLink_->StartDesignSend(sources.Design);
    return kComplete;
}

TMainForm::UsbInfoSend TMainForm::SendInfoFileUsb(const TSendFiles& files) {
    platform::WaitCursor wait;
    bool sent = files.infoOpened && WriteUsbZeroBlock(nullptr, TUsbLink::kZeroBlockSize);
    bool broken = false;
    for (std::size_t at = 0; sent && at < files.info.size(); at += TUsbLink::kDesignPieceSize) {
        const std::size_t count = std::min<std::size_t>(TUsbLink::kDesignPieceSize, files.info.size() - at);
        sent = WriteUsbPipe(files.info.data() + at, count);
        broken = !sent;
    }
    // A file that could not be read to its end is not sent either.
    if (sent && !files.infoWhole)
        sent = false;
    if (!sent && files.infoOpened)
        pnlReceive_->hide();
    wait.Restore();
    keyPressed_ = 0;
    escPressed_ = 0;
    return sent ? UsbInfoSend::Sent : broken ? UsbInfoSend::Broken : UsbInfoSend::NotSent;
}

void TMainForm::StepSendProgress(int count) {
    progBar2_->setValue(std::min(progBar2_->value() + count, progBar2_->maximum()));
}

void TMainForm::UsbDesignSendEnded(int sendEnd) {
    switch (sendEnd) {
    case TUsbLink::kSendNotFound:
        // Nothing was sent: the panel goes and the commands come back.
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SPatternNotFound),
                                 QCoreApplication::applicationName().toStdString(), platform::BoxIcon::None,
                                 platform::BoxButtons::Ok, this);
        usbReportPending_ = false;
        pnlProg_->hide();
        EnableSendButtonIfDesignOpen();
        break;
    case TUsbLink::kSendEndOfFile:
    case TUsbLink::kSendWriteFailed:
    case TUsbLink::kSendReadFailed:
    case TUsbLink::kSendLinkLost:
        if (sendEnd == TUsbLink::kSendEndOfFile)
            usbSendOutcome_ = kComplete;
        else if (sendEnd == TUsbLink::kSendReadFailed)
            usbSendOutcome_ = kNotOpen;
        else
            usbSendOutcome_ = kUsbNotReady;
        if (sendEnd == TUsbLink::kSendWriteFailed)
            pnlReceive_->hide();
        if (usbReportPending_) {
            usbReportPending_ = false;
            EnableSendButtonIfDesignOpen();
            ReportUsbSendResult();
        }
        break;
    case TUsbLink::kSendErrorReply:
        // The machine's error has been shown: no report of our own.
        usbReportPending_ = false;
        pnlProg_->hide();
        break;
    default:
        break;
    }
    EnableModeToolbar();
    EnableCommandsAfterTransfer();
}

void TMainForm::ReportUsbSendResult() {
    pnlProg_->hide();
    int result = usbSendOutcome_;
    if (usbSendOutcome_ == kUsbNotReady) {
        // A design that did not go out whole is never reported as sent.
        result = kUsbNotReady;
    } else if (usbInfoOutcome_ == kComplete || usbInfoOutcome_ == kNoSetting) {
        if (usbSendOutcome_ != kComplete)
            result = kNotOpen;
        else
            result = usbInfoOutcome_;
        if (Link().ErrorReplyReceived() != 0)
            result = kBreakOff;
    }
    usbSendOutcome_ = result;
    Link().SetErrorReplyReceived(0);
    if (result == kUsbNotReady) {
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SUSBnotReady),
                                 Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Stop, platform::BoxButtons::Ok, this);
    } else {
        ShowTransferResult(result);
    }
    EnableCommandsAfterTransfer();
    EnableModeToolbar();
}

void TMainForm::btnCancelClick() {
    usbReportPending_ = false;
    if (usbLink_->DesignSendRunning())
        usbLink_->EndDesignSend(TUsbLink::kSendCancelled);
    pnlProg_->hide();
    if (!Action("tbtnPatternSend")->isEnabled()) {
        EnableSendButtonIfDesignOpen();
        EnableCommandsAfterTransfer();
        EnableModeToolbar();
    }
}
