// The Send command: the design of the active window goes to the machine over
// the serial link, its information file first, then the stitch data in blocks
// of 512 bytes with a progress window that can cancel the transfer. The USB
// transfer is in MainFormUsb.cpp.
#include "design/InfoFile.h"
#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "link/MainForm.h"
#include "link/ProgForm.h"
#include "link/SendFiles.h"
#include "machine/CommandFrame.h"
#include "machine/DesignTransfer.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/FileJob.h"
#include "platform/LifeWatch.h"
#include "platform/Storage.h"
#include "platform/StartFolder.h"
#include "platform/WaitCursor.h"
#include "widgets/StorageProbe.h"
#include "widgets/TableBox.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QToolBar>
#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;
using namespace DesignTransfer;

namespace {

constexpr std::array<const char*, 8> kTransferMenus = {"File1",       "View1",       "Parameter1", "Send1",
                                                       "SimpleEdit1", "Production1", "Window1",    "Help1"};

// The main window takes no input while the command runs. Its own windows (the
// progress window, the message boxes) stay usable, so only the widgets inside
// the main window are disabled; the ones it disabled are enabled again at the
// end. The mode tool bar is left alone: the command switches it itself.
class WindowInputLock {
public:
    WindowInputLock(QWidget* window, const QWidget* ownState) {
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child == ownState || child->isWindow() || !child->isEnabled())
                continue;
            child->setEnabled(false);
            disabled_.emplace_back(child);
        }
    }
    ~WindowInputLock() {
        for (const QPointer<QWidget>& child : disabled_)
            if (child)
                child->setEnabled(true);
    }
    WindowInputLock(const WindowInputLock&) = delete;
    WindowInputLock& operator=(const WindowInputLock&) = delete;

private:
    std::vector<QPointer<QWidget>> disabled_;
};

// Waits without processing events until the serial writer has finished its
// block; false when it is still busy after timeoutMs.
bool WaitWriterEnded(TMachineLink& link, int timeoutMs) {
    const std::int64_t start = platform::NowMs();
    while (link.WriterBusy()) {
        if (platform::NowMs() - start >= timeoutMs)
            return false;
        platform::SleepMs(1);
    }
    return true;
}

// The same, processing events.
void WaitWriterEndedProcessing(TMachineLink& link, int timeoutMs) {
    const std::int64_t start = platform::NowMs();
    while (link.WriterBusy() && platform::NowMs() - start < timeoutMs)
        platform::WaitProcessingEvents(1);
}

void WaitProcessingUntil(std::int64_t start, int programMs) {
    const std::int64_t left = programMs - (platform::NowMs() - start);
    if (left > 0)
        platform::WaitProcessingEvents(static_cast<int>(left));
}

// The work of a send's reads, on a file call's thread.
void ReadSendFilesWork(platform::TFileCall& call, const fs::path& path, const InfoTempFolders& temps,
                       std::size_t infoLimit, std::size_t pieceSize, TSendFiles& files) {
    if (!call.Touch(platform::RealPathOf(path, call)))
        return;
    files.reached = true;
    files.sources = ChooseTransferSources(path, ProbeStorageFacts(path), temps);
    if (files.sources.CopyToFloppyFolder)
        files.copied = MakeFloppyCopies(path, files.sources, files.infoCopied);
    std::error_code ec;
    if (files.copied) {
        files.infoExists = fs::is_regular_file(files.sources.InfoBeside, ec);
        if (infoLimit > 0 && files.infoExists && files.infoCopied && fs::is_regular_file(files.sources.Info, ec)) {
            std::ifstream file(files.sources.Info, std::ios::binary);
            files.infoOpened = static_cast<bool>(file);
            std::array<char, 4096> chunk{};
            while (file && files.info.size() < infoLimit) {
                const std::size_t wanted = std::min(chunk.size(), infoLimit - files.info.size());
                file.read(chunk.data(), static_cast<std::streamsize>(wanted));
                files.info.insert(files.info.end(), chunk.begin(), chunk.begin() + file.gcount());
            }
            files.infoWhole = files.infoOpened && !file.bad();
        }
        if (pieceSize > 0) {
            TDesignPieceReader reader;
            files.designOpened = reader.Open(files.sources.Design);
            files.designLength = reader.FileLength();
            while (files.designOpened) {
                std::vector<std::uint8_t> piece = reader.ReadPiece(pieceSize);
                if (piece.empty())
                    break;
                files.pieces.push_back(std::move(piece));
                call.Progress();
            }
            files.designWhole = files.designOpened && reader.AllRead();
        }
    }
    call.Untouch();
}

} // namespace

SendFilesEnd ReadSendFiles(QWidget* owner, const std::string& path, std::size_t infoLimit, std::size_t pieceSize,
                           TSendFiles& files) {
    InfoTempFolders temps;
    temps.StartFolder = platform::StartFolder();
    const fs::path design = path;
    platform::TFileWaited<TSendFiles> waited = platform::WaitForFileWork<TSendFiles>(
        owner, QStringLiteral("Reading the design..."),
        [design, temps, infoLimit, pieceSize](platform::TFileCall& call, TSendFiles& read) {
            ReadSendFilesWork(call, design, temps, infoLimit, pieceSize, read);
        });
    switch (waited.end) {
    case platform::FileWaitEnd::Answered:
        files = std::move(*waited.answer);
        return files.reached ? SendFilesEnd::Read : SendFilesEnd::NotReady;
    case platform::FileWaitEnd::NotReady:
        return SendFilesEnd::NotReady;
    case platform::FileWaitEnd::Cancelled:
    case platform::FileWaitEnd::OwnerGone:
        break;
    }
    return SendFilesEnd::Cancelled;
}

void TMainForm::ConnectSendCommands() {
    connect(Action("PatternSend1"), &QAction::triggered, this, &TMainForm::PatternSendClick);
    connect(Action("tbtnPatternSend"), &QAction::triggered, this, &TMainForm::PatternSendClick);
}

void TMainForm::DisableCommandsForTransfer() {
    for (const char* name : kTransferMenus) {
        auto it = menus_.find(name);
        if (it != menus_.end() && it->second->menuAction()->isEnabled())
            it->second->menuAction()->setEnabled(false);
    }
}

void TMainForm::EnableCommandsAfterTransfer() {
    for (const char* name : kTransferMenus) {
        auto it = menus_.find(name);
        if (it != menus_.end() && !it->second->menuAction()->isEnabled())
            it->second->menuAction()->setEnabled(true);
    }
}

void TMainForm::EnableModeToolbar() {
    if (!tbMode_->isEnabled())
        tbMode_->setEnabled(true);
}

void TMainForm::ShowTransferResult(int result) {
    for (const ResultBox& box : ResultBoxes(result))
        LinkBox.Show(box.TextId, box.CaptionId, platform::BoxIcon::Information, this);
}

void TMainForm::PatternSendClick() {
    // One transfer at a time: the events processed during a transfer must not start another.
    if (transferRunning_)
        return;
    transferRunning_ = true;
    {
        WindowInputLock inputLock(this, tbMode_);
        TViewForm* view = ActiveView();
        if (DesignWindowCount() == 0 || !view) {
            LinkBox.Show(Linkmessage::_SNotOpen, Linkmessage::_STitleInformation,
                         platform::BoxIcon::Exclamation, this);
            transferRunning_ = false;
            return;
        }

        // The commands as they were, for a refused send.
        std::array<bool, kTransferMenus.size()> menusBefore{};
        for (std::size_t i = 0; i < kTransferMenus.size(); ++i) {
            auto it = menus_.find(kTransferMenus[i]);
            menusBefore[i] = it != menus_.end() && it->second->menuAction()->isEnabled();
        }
        const bool modeBarBefore = tbMode_->isEnabled();
        DisableCommandsForTransfer();
        ToggleModeToolbar();

        if (!Link().FrameCheckOpen())
            Link().SetErrorReplyReceived(0);
        Link().SetMachineState(TMachineLink::kStateNoAnswer);
        const std::string path = view->GetFileName();

        if (simpleEdit_) {
            LinkBox.Show(Linkmessage::_SNowEditing, Linkmessage::_STitleInformation,
                         platform::BoxIcon::Exclamation, this);
            // Nothing was sent: the commands come back as they were.
            for (std::size_t i = 0; i < kTransferMenus.size(); ++i) {
                auto it = menus_.find(kTransferMenus[i]);
                if (it != menus_.end())
                    it->second->menuAction()->setEnabled(menusBefore[i]);
            }
            tbMode_->setEnabled(modeBarBefore);
        } else {
            const bool usb = commMethod_ == LinkSettings::kCommUsb;
            int result = kComplete;
            {
                platform::WaitCursor wait;
                if (usb) {
                    Action("tbtnPatternSend")->setEnabled(false);
                    result = SendDesignUsb(path);
                } else {
                    result = SendDesignSerial(path);
                }
            }
            if (!usb) {
                ShowTransferResult(result);
                EnableCommandsAfterTransfer();
                EnableModeToolbar();
            } else if (result == kUsbNotReady || result == kBreakOff || result == kMachineBusy ||
                       result == kInterrupted) {
                // A started USB transfer reports at its end.
                ShowTransferResult(result);
                EnableModeToolbar();
                EnableCommandsAfterTransfer();
            }
        }
        Link().SetErrorReplyReceived(0);
    }
    transferRunning_ = false;
}

int TMainForm::SendZeroBytes(unsigned count) {
    static constexpr std::array<std::uint8_t, kSerialPieceSize> kZeros{};
    return SendCommand(std::min<unsigned>(count, kZeros.size()), kZeros.data());
}

bool TMainForm::SendInfoHeader(const TSendFiles& files) {
    keyPressed_ = 0;
    escPressed_ = 0;
    if (!files.infoOpened)
        return false;
    const std::vector<std::uint8_t>& bytes = files.info;
    // A block the link refuses breaks the stream as a failed write does: the
    // transfer learns of it from the serial error flag.
    bool sent = false;
    if (!bytes.empty()) {
        sent =
            SendCommand(static_cast<unsigned>(bytes.size()), bytes.data()) == TMachineLink::kSendHandedOver;
        if (!sent)
            Link().SetSerialErrorFlag(1);
    }
    if (SendZeroBytes(kSeparatorSize) != TMachineLink::kSendHandedOver)
        Link().SetSerialErrorFlag(1);
    keyPressed_ = 0;
    escPressed_ = 0;
    return sent;
}

int TMainForm::SendDesignSerial(const std::string& path) {
    platform::WaitCursor wait;
    TMachineLink& link = Link();
    // The design window may close while events are processed.
    TViewForm* view = ActiveView();
    const platform::LifeWatch viewLife(view);
    keyPressed_ = 0;
    escPressed_ = 0;
    if (view)
        view->SetKeyWatch(0, 0, true);
    link.SetSerialErrorFlag(0);
    auto disarmKeyWatch = [&] {
        keyPressed_ = 0;
        escPressed_ = 0;
        if (!viewLife.Gone())
            view->SetKeyWatch(0, 0, false);
    };

    // The machine's state: a busy or silent machine gets nothing.
    if (machineTypePast_) {
        link.SetMachineState(TMachineLink::kStateReady);
    } else {
        std::array<std::uint8_t, CommandFrame::kRequestSize> request = CommandFrame::kStateRequest;
        const std::int64_t start = platform::NowMs();
        const int sent =
            link.SendCommand(commMethod_, static_cast<unsigned>(request.size()), request.data(), 0);
        if (sent == TMachineLink::kSendInterrupted) {
            disarmKeyWatch();
            return kInterrupted;
        }
        if (sent == TMachineLink::kSendHandedOver) {
            WaitProcessingUntil(start, kStateWaitMs);
            const int state = link.GetMachineState();
            if (state == TMachineLink::kStateBusy || state == TMachineLink::kStateNoAnswer) {
                disarmKeyWatch();
                return kMachineBusy;
            }
        }
    }
    // Without an open port nothing can be sent: say so rather than "Complete".
    if (!link.IsPortOpen()) {
        disarmKeyWatch();
        return kInterrupted;
    }

    // The files to send, read before anything of them goes out (a design
    // on a floppy is copied first), so that a missing design never leaves the
    // machine with its settings alone.
    TSendFiles files;
    const SendFilesEnd read = ReadSendFiles(this, path, DesignTransfer::kInfoHeaderSize, kSerialPieceSize, files);
    if (read == SendFilesEnd::Cancelled || closing_) { // given up, or the program was closed meanwhile
        disarmKeyWatch();
        return kBreakOff;
    }
    if (read == SendFilesEnd::NotReady || !files.copied) {
        LinkBox.Show(Linkmessage::_SDeviceNotReady, Linkmessage::_STitleError, platform::BoxIcon::Stop, this);
        disarmKeyWatch();
        return kBreakOff;
    }
    if (!files.designOpened) {
        LinkBox.Show(Linkmessage::_SPatternNotFound, Linkmessage::_STitleInformation,
                     platform::BoxIcon::Information, this);
        disarmKeyWatch();
        return kBreakOff;
    }

    // The sewing parameters.
    // A design whose information file could not be copied goes as one without.
    bool headerSent = false;
    if (qm1Wr_ == 0 && files.infoExists && files.infoCopied)
        headerSent = SendInfoHeader(files);
    WaitWriterEndedProcessing(link, kHeaderWriterWaitMs);

    int result = kComplete;
    bool aborted = false;
    if (link.SerialErrorFlag() != 0 || SendZeroBytes(kSeparatorSize) != TMachineLink::kSendHandedOver) {
        result = kInterrupted;
        aborted = true;
    }

    if (!aborted) {
        // The stitch data in blocks, with the progress window.
        const int length = static_cast<int>(std::min<std::uint64_t>(files.designLength, INT_MAX));
        const int step = ProgressStep(length);
        auto progress = std::make_unique<TprogForm>(this);
        progress->SetPosition(0);
        progress->SetMax(length);
        progress->SetStep(step);
        progress->show();
        platform::WaitCursor busy(Qt::BusyCursor);
        int sinceStep = 0;
        for (std::size_t next = 0;; ++next) {
            QCoreApplication::processEvents();
            if (next == files.pieces.size()) {
                // A read error or a file cut short is no end of the design.
                if (!files.designWhole) {
                    result = kInterrupted;
                    aborted = true;
                }
                break;
            }
            const std::vector<std::uint8_t>& piece = files.pieces[next];
            // The writer of the previous block reports its failure only once it has ended.
            if (!WaitWriterEnded(link, TMachineLink::kWriterWaitMs) || link.SerialErrorFlag() != 0) {
                result = kInterrupted;
                aborted = true;
                break;
            }
            if (SendCommand(static_cast<unsigned>(piece.size()), piece.data()) !=
                TMachineLink::kSendHandedOver) {
                // A block that was not handed over must not leave a gap in the design.
                result = kInterrupted;
                aborted = true;
                break;
            }
            if (progress->IsCancelled()) {
                result = kBreakOff;
                aborted = true;
                break;
            }
            if (link.ErrorReplyReceived() != 0) {
                // The dispatcher has shown the machine's error already.
                result = kBreakOff;
                aborted = true;
                link.SetErrorReplyReceived(0);
                break;
            }
            sinceStep += static_cast<int>(piece.size());
            if (sinceStep >= step) {
                progress->SetPosition(std::min(progress->ProgBar->value() + sinceStep, length));
                sinceStep = 0;
            }
        }
        if (!aborted) {
            // The last block must have gone out whole before the end mark follows.
            if (!WaitWriterEnded(link, TMachineLink::kWriterWaitMs) || link.SerialErrorFlag() != 0 ||
                SendZeroBytes(kSeparatorSize) != TMachineLink::kSendHandedOver) {
                result = kInterrupted;
                aborted = true;
            }
        }
        progress.reset();
        if (!aborted)
            result = headerSent ? kComplete : kNoSetting;
        platform::WaitProcessingEvents(kFinalWaitMs);
        // The end mark's writer must have succeeded too.
        if (!aborted && (!WaitWriterEnded(link, TMachineLink::kWriterWaitMs) || link.SerialErrorFlag() != 0))
            result = kInterrupted;
    }

    disarmKeyWatch();
    link.SetErrorReplyReceived(0);
    // A broken stream ends here: no block of it, nor the separator queued
    // behind a failed one, reaches the machine after the operator is told.
    if (result == kInterrupted)
        link.AbandonSerialOutput();
    return result;
}
