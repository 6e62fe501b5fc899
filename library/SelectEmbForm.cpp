/*
 * Sends one library design to the machine the operator picks from the host's list. A Send press
 * probes the machine, then runs StartSend away from the window through WaitForCommand; that step
 * copies a floppy design, opens the file and reads the companion's information block. Then tmSend
 * drives the transfer one tick at a time: it waits for the acknowledgement of the last frame,
 * starts a file job that reads the next block, and SendBlock frames and sends that block when the
 * read returns. running_, probing_ and awaiting_ gate the buttons, the list, the timer and
 * closing, and EndTransfer and closeEvent both stop the timer, cancel the read and release the
 * file. Meanwhile tmMachines removes machines that are no longer connected.
 */
#include "library/SelectEmbForm.h"

#include "lan-core/LibraryFiles.h"
#include "library/FileWork.h"
#include "messages/Lanmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/LifeWatch.h"
#include "platform/Storage.h"
#include "base/WholeFile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <thread>

namespace library {

namespace fs = std::filesystem;

namespace {
// The state a probe returns for a machine that must not take a design now; a send that meets it is
// refused with _SMachineBusy.
constexpr int kStateDriving = 68;

// The Send button's picture: a sheet going to a machine.
QIcon SendIcon() {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(Qt::black, 1));
    painter.fillRect(QRect(1, 3, 8, 12), Qt::white);
    painter.drawRect(QRect(1, 3, 8, 12));
    painter.setPen(QPen(QColor(200, 0, 0), 1));
    painter.drawLine(3, 7, 7, 7);
    painter.drawLine(3, 10, 7, 10);
    painter.setPen(QPen(QColor(0, 0, 160), 2));
    painter.drawLine(10, 9, 17, 9);
    painter.drawLine(14, 6, 17, 9);
    painter.drawLine(14, 12, 17, 9);
    return QIcon(pixmap);
}

std::string Text(Lanmessage::Id id) {
    return Lanmessage::LoadStr(id);
}

// What a send takes of its design before the first block, read apart from
// the window: a folder on a share may stop answering.
struct TSendStart {
    // Set only on the last line of StartSend, so any step that refuses leaves it false, and the
    // window then reports the folder as not answering.
    bool answered = false;
    std::vector<fs::path> copies; // made in the floppy copy folder
    fs::path fileToSend;
    int driveType = 0; // of fileToSend, for the record of the send
    bool hasCompanion = false;
    std::shared_ptr<TSendFile> file;
    // The error number returned by Open, 0 on success; the window turns a nonzero value into text
    // through std::generic_category.
    int openError = 0;
    std::vector<std::uint8_t> info; // the information file's block
    // True when the read filled the block or stopped at end of file.
    bool infoRead = false;
};

// The design file is closed on a thread of its own, whichever thread lets it
// go last: the close of a file on a share may wait for the share.
void CloseApart(TSendFile* file) {
    // The thread is detached, so neither the window nor a read job waits for the close; the lambda
    // alone owns the pointer.
    std::thread([file] { delete file; }).detach();
}

// Every path is handed to step before it is touched, and a false answer returns the result as it
// stands with answered still false. A design on floppy storage is copied to floppyCopyFolder and
// sent from the copy. Each copy is listed as soon as it exists, so the window can delete it even
// when a later step fails.
TSendStart StartSend(const fs::path& design, const fs::path& floppyCopyFolder, bool withInfo,
                     platform::TFileCall& call) {
    const TFileStep step = StepOf(call);
    TSendStart start;
    // Where the design lies is asked as its other calls are: its share may be slow.
    const platform::StorageInfo storage = platform::ProbeStorage(design, call);
    if (!step(design))
        return start;
    // An empty path turns the copy off, both for storage that is not a floppy and for an empty
    // floppyCopyFolder.
    const fs::path floppyFolder = storage.floppy ? floppyCopyFolder : fs::path();
    start.driveType = static_cast<int>(storage.type);
    std::error_code ec;
    fs::path companion = CompanionOf(design);
    // The error_code overload does not throw, so a failed check simply counts as no companion.
    start.hasCompanion = fs::is_regular_file(companion, ec);
    start.fileToSend = design;
    // A design on a floppy disk is sent from a copy in the start folder.
    if (!floppyFolder.empty()) {
        // The copies replace whatever is in the folder under their names (a
        // link planted there is replaced, never written through); a folder
        // that is itself a link is not used.
        fs::create_directories(floppyFolder, ec);
        const bool ownFolder = fs::is_directory(fs::symlink_status(floppyFolder, ec));
        const fs::path copy = floppyFolder / design.filename();
        // When the copy fails, the design is sent from its own place. driveType is probed again
        // for the copy, so the record describes the file actually read.
        if (ownFolder && platform::CopyWholeFile(design, copy) == 0) {
            start.copies.push_back(copy);
            start.fileToSend = copy;
            start.driveType = static_cast<int>(platform::ProbeStorage(copy, call).type);
            // The companion copy is optional: if it fails, the information block is still read
            // from the original companion.
            if (start.hasCompanion && platform::CopyWholeFile(companion, floppyFolder / companion.filename()) == 0) {
                start.copies.push_back(floppyFolder / companion.filename());
                companion = floppyFolder / companion.filename();
            }
        }
    }
    // Every block comes from this one open file.
    if (!step(start.fileToSend))
        return start;
    // CloseApart is the deleter, so whichever owner lets go last closes the file on its own
    // thread. That owner may be the window or a block read holding file_.
    start.file = std::shared_ptr<TSendFile>(new TSendFile, CloseApart);
    start.openError = start.file->Open(start.fileToSend);
    // The information block is read only when the design itself opened.
    if (withInfo && start.hasCompanion && start.openError == 0) {
        if (!step(companion))
            return start;
        // The block is kBlockDataSize zero bytes before the read. A shorter companion is sent
        // padded with zeros, and only the first kBlockDataSize bytes of a longer one are read.
        start.info.assign(kBlockDataSize, 0);
        std::ifstream in(companion, std::ios::binary);
        in.read(reinterpret_cast<char*>(start.info.data()), static_cast<std::streamsize>(start.info.size()));
        // A read cut short by end of file sets failbit together with eofbit and still counts as
        // read; any other failure leaves infoRead false.
        start.infoRead = in || in.eof();
    }
    start.answered = true;
    return start;
}

} // namespace

// One block of the design, and whether the file is still the one opened.
struct TfrmSelectEmb::TBlockRead {
    // Stays false when Touch refuses the path or the job ends early, and SendBlock then reports
    // the folder as not answering. state starts as Gone, so a read that never ran is not taken as
    // the same file.
    bool answered = false;
    bool read = false;
    TSendFile::State state = TSendFile::State::Gone;
    std::vector<std::uint8_t> bytes;
};

// machines_ is a snapshot of the host's list, and ListBox1 rows match its entries index for index.
// With no machines, the list holds only the no-connection row while machines_ stays empty, so
// every row check is made against machines_.size().
TfrmSelectEmb::TfrmSelectEmb(TTransferHost& host, const fs::path& design, QWidget* parent)
    : QDialog(parent), host_(host), design_(design) {
    CreateForm();
    machines_ = host_.Machines();
    if (machines_.empty())
        ShowNoConnection();
    for (const auto& machine : machines_)
        ListBox1->addItem(QString::fromStdString(machine->Name()));
    bitbtnSend->setEnabled(false);
    tmMachines->start();
}

// The machine's transfer flag and the floppy copies are also handled here, for a window that is
// destroyed without a close event.
TfrmSelectEmb::~TfrmSelectEmb() {
    if (machine_)
        machine_->SetTransferActive(false);
    DeleteCopies();
}

void TfrmSelectEmb::CreateForm() {
    setObjectName("frmSelectEmb");
    setWindowTitle("Select");
    setFixedSize(353, 292);
    QFont font("Arial");
    font.setPixelSize(13);
    setFont(font);

    edSelectMessage = new QLineEdit(this);
    edSelectMessage->setObjectName("edSelectMessage");
    edSelectMessage->setReadOnly(true);
    edSelectMessage->setFrame(false);
    QFont bold("Arial");
    bold.setPixelSize(15);
    bold.setBold(true);
    edSelectMessage->setFont(bold);
    edSelectMessage->setGeometry(10, 8, 333, 24);
    QPalette message = edSelectMessage->palette();
    message.setColor(QPalette::Text, Qt::red);
    edSelectMessage->setPalette(message);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setToolTip("Select machine");
    ListBox1->setGeometry(10, 40, 220, 170);
    connect(ListBox1, &QListWidget::itemClicked, this, &TfrmSelectEmb::ListBox1Click);
    // Both signals are connected. A click on the row already current still resets the panel, and
    // currentRowChanged covers moves made from the keyboard.
    connect(ListBox1, &QListWidget::currentRowChanged, this, &TfrmSelectEmb::ListBox1Click);

    bitbtnSend = new QPushButton(SendIcon(), "Send", this);
    bitbtnSend->setObjectName("bitbtnSend");
    bitbtnSend->setToolTip("Send pattern");
    bitbtnSend->setGeometry(244, 40, 99, 30);
    connect(bitbtnSend, &QPushButton::clicked, this, &TfrmSelectEmb::bitbtnSendClick);

    cbQm1Send = new QCheckBox("function send", this);
    cbQm1Send->setObjectName("cbQm1Send");
    // Checked by default, so a design with a companion sends its information file first.
    cbQm1Send->setChecked(true);
    cbQm1Send->setGeometry(244, 80, 105, 20);

    pnlComplete = new QFrame(this);
    pnlComplete->setObjectName("pnlComplete");
    pnlComplete->setFrameShape(QFrame::Panel);
    pnlComplete->setFrameShadow(QFrame::Sunken);
    pnlComplete->setAutoFillBackground(true);
    pnlComplete->setGeometry(244, 120, 99, 30);
    lblComplete = new QLabel("Complete", pnlComplete);
    lblComplete->setObjectName("lblComplete");
    lblComplete->setAlignment(Qt::AlignCenter);
    lblComplete->setGeometry(2, 2, 95, 26);
    // The panel fills its background, which is what lets the colour set by SetComplete show.
    SetComplete(false);

    progPatternSend = new QProgressBar(this);
    progPatternSend->setObjectName("progPatternSend");
    progPatternSend->setGeometry(10, 220, 333, 20);
    progPatternSend->setValue(0);

    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setGeometry(244, 252, 99, 30);
    connect(btnClose, &QPushButton::clicked, this, &TfrmSelectEmb::btnCloseClick);

    tmSend = new QTimer(this);
    tmSend->setObjectName("tmSend");
    tmSend->setInterval(platform::ScaledInterval(kSendMs));
    connect(tmSend, &QTimer::timeout, this, &TfrmSelectEmb::tmSendTimer);

    tmMachines = new QTimer(this);
    tmMachines->setObjectName("tmMachines");
    tmMachines->setInterval(platform::ScaledInterval(kMachineCheckMs));
    connect(tmMachines, &QTimer::timeout, this, &TfrmSelectEmb::DropGoneMachines);
}

void TfrmSelectEmb::ShowNoConnection() {
    // This row has no entry in machines_, so selecting it never enables Send and bitbtnSendClick
    // rejects it.
    ListBox1->addItem(QString::fromStdString(Text(Lanmessage::_SNonConnect)));
    QPalette red = ListBox1->palette();
    red.setColor(QPalette::Text, Qt::red);
    ListBox1->setPalette(red);
}

void TfrmSelectEmb::DropGoneMachines() {
    // The chosen machine is taken before any row goes, so the selection can follow it. For
    // example, with A, B, C and row 1 chosen, A leaving moves B to row 0, and row 0 is selected.
    const int row = ListBox1->currentRow();
    const std::shared_ptr<TTransferMachine> chosen =
        row >= 0 && row < static_cast<int>(machines_.size()) ? machines_[static_cast<std::size_t>(row)] : nullptr;
    bool dropped = false;
    {
        // Another machine's row taking the place of the one chosen would send there.
        const QSignalBlocker blocker(ListBox1);
        // Walking from the end keeps lower indices valid while the row and the entry at the same
        // index are erased together.
        for (std::size_t i = machines_.size(); i-- > 0;) {
            if (machines_[i]->Connected())
                continue;
            // takeItem hands the row over to the caller, who must delete it.
            delete ListBox1->takeItem(static_cast<int>(i));
            machines_.erase(machines_.begin() + static_cast<std::ptrdiff_t>(i));
            dropped = true;
        }
        if (!dropped)
            return;
        const auto still = std::find(machines_.begin(), machines_.end(), chosen);
        if (chosen && still != machines_.end()) {
            ListBox1->setCurrentRow(static_cast<int>(still - machines_.begin()));
        } else {
            // The chosen machine has left, so nothing stays selected. Send is disabled only when
            // idle, because a running transfer or probe already holds machine_ and sets Send
            // itself.
            ListBox1->setCurrentRow(-1);
            ListBox1->clearSelection();
            if (!running_ && !probing_)
                bitbtnSend->setEnabled(false);
        }
        if (machines_.empty())
            ShowNoConnection();
    }
}

void TfrmSelectEmb::LockForProbe(bool locked) {
    probing_ = locked;
    // The check box is locked as well, so the information choice cannot change while the start is
    // prepared.
    for (QWidget* control : {static_cast<QWidget*>(bitbtnSend), static_cast<QWidget*>(cbQm1Send),
                             static_cast<QWidget*>(ListBox1), static_cast<QWidget*>(btnClose)})
        control->setEnabled(!locked);
}

void TfrmSelectEmb::SetComplete(bool complete) {
    lblComplete->setEnabled(complete);
    QPalette palette = pnlComplete->palette();
    palette.setColor(QPalette::Window, complete ? QColor(0, 255, 0) : QColor(212, 208, 200));
    pnlComplete->setPalette(palette);
    // The word stays legible on the panel's colour either way.
    QPalette text = lblComplete->palette();
    text.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    text.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    text.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    lblComplete->setPalette(text);
}

// Ignored during a probe or transfer, so a click cannot wipe the progress of a send under way.
void TfrmSelectEmb::ListBox1Click() {
    if (running_ || probing_)
        return;
    SetComplete(false);
    progPatternSend->setValue(0);
    edSelectMessage->clear();
    bitbtnSend->setEnabled(!machines_.empty());
}

// The acknowledgement wait starts only when the send succeeds; tmSendTimer measures
// kAcknowledgeWaitMs from sentAt_.
bool TfrmSelectEmb::SendFrame(const TBlockFrame& frame) {
    if (!machine_->Send(frame.data(), frame.size()))
        return false;
    awaiting_ = true;
    sentAt_ = platform::NowMs();
    return true;
}

// The steps run in order: pick the machine, lock, check the connection, probe, prepare the start
// off the window, plan, and start the timer. Every refusal goes through refuse, which shows the
// message and unlocks the controls.
void TfrmSelectEmb::bitbtnSendClick() {
    // One transfer at a time: a press while the machine is asked or blocks go does nothing.
    if (running_ || probing_)
        return;
    edSelectMessage->setFocus();
    const int row = ListBox1->currentRow();
    if (machines_.empty() || row < 0 || row >= static_cast<int>(machines_.size())) {
        edSelectMessage->setText(QString::fromStdString(Text(Lanmessage::_SPleaseSelectMachine)));
        return;
    }
    // Set before any check and kept after a refusal; only the destructor and closeEvent read it
    // afterwards.
    machine_ = machines_[static_cast<std::size_t>(row)];
    edSelectMessage->clear();
    progPatternSend->setValue(0);
    SetComplete(false);
    auto refuse = [this](Lanmessage::Id id) {
        edSelectMessage->setText(QString::fromStdString(Text(id)));
        LockForProbe(false);
    };
    LockForProbe(true);
    if (!machine_->Connected()) {
        refuse(Lanmessage::_SNonConnect);
        return;
    }
    // The wait processes events: the window may be closed or freed meanwhile.
    const platform::LifeWatch life(this);
    // A negative state means no answer came.
    const int state = machine_->Probe();
    // Checked before any member is touched, because the window may have been freed while events
    // were processed.
    if (life.Gone())
        return;
    // A window hidden during the probe starts nothing.
    if (!isVisible()) {
        LockForProbe(false);
        return;
    }
    if (state < 0 || !machine_->Connected()) {
        refuse(Lanmessage::_SNonConnect);
        return;
    }
    if (state == kStateDriving) {
        refuse(Lanmessage::_SMachineBusy);
        return;
    }

    const bool withInfo = cbQm1Send->isChecked();
    // The lambda captures copies of the design path, the floppy folder and the flag, not this, so
    // StartSend can run on after the window is gone.
    platform::TFileWaited<TSendStart> waited = WaitForCommand<TSendStart>(
        this, design_.parent_path(),
        [design = design_, floppyFolder = host_.FloppyCopyFolder(), withInfo](platform::TFileCall& call) {
            return StartSend(design, floppyFolder, withInfo, call);
        });
    if (waited.end == platform::FileWaitEnd::OwnerGone)
        return;
    if (waited.end == platform::FileWaitEnd::Cancelled) {
        LockForProbe(false);
        return;
    }
    std::optional<TSendStart>& start = waited.answer;
    // Copies are kept before the answer is checked, so DeleteCopies removes them even when this
    // send is refused.
    if (start)
        copies_.insert(copies_.end(), start->copies.begin(), start->copies.end());
    if (!start || !start->answered) {
        ShowNotAnswering(design_.parent_path(), this);
        refuse(Lanmessage::_SNotOpen);
        return;
    }
    fileToSend_ = start->fileToSend;
    file_ = start->file;
    if (const int error = start->openError) {
        file_.reset();
        platform::ShowMessageBox(std::generic_category().message(error), "", platform::BoxIcon::None,
                                 platform::BoxButtons::Ok, this);
        refuse(Lanmessage::_SNotOpen);
        return;
    }
    const bool hasCompanion = start->hasCompanion;
    // A plan larger than kMaxBlocks is refused before any frame is sent, and the file is released
    // at once.
    plan_ = PlanSend(fileToSend_, file_->Size());
    if (plan_.blocks > kMaxBlocks) {
        file_.reset();
        refuse(Lanmessage::_SDesignTooLarge);
        return;
    }

    LockForProbe(false);
    bitbtnSend->setEnabled(false);
    cbQm1Send->setEnabled(false);
    running_ = true;
    awaiting_ = false;
    blocksSent_ = 0;
    // Discards an acknowledgement left over from earlier, so the first wait counts only a frame of
    // this transfer.
    machine_->TakeAcknowledge();
    machine_->SetTransferActive(true);
    btnClose->setEnabled(false);
    // At least 1, so a plan of zero blocks still gets a valid bar. The first tick with no wait
    // pending then records the send at once.
    progPatternSend->setMaximum(static_cast<int>(std::max<std::uint64_t>(plan_.blocks, 1)));
    // The information file first, as block 1 of 1.
    if (withInfo && hasCompanion) {
        if (!start->infoRead) {
            EndTransfer(Lanmessage::_SNotOpen);
            return;
        }
        // The machine's acknowledgement of this frame is awaited on the first tick, before design
        // block 1 is read.
        if (!SendFrame(DesignBlockFrame(1, 1, start->info.data(), start->info.size()))) {
            EndTransfer(Lanmessage::_SNotOpen);
            return;
        }
    }
    // Recorded once the machine has acknowledged the last block: a transfer that
    // ends before leaves the machine's own design to its next report.
    record_ = TSendRecord{};
    record_.DesignName = design_.stem().string();
    record_.DesignPath = design_;
    record_.DriveType = start->driveType;
    record_.Address = machine_->Address();
    record_.MachineName = machine_->Name();
    tmSend->start();
}

// Each tick checks the connection, takes or keeps waiting for the acknowledgement, finishes when
// every block is acknowledged, and otherwise starts the read of the next block.
void TfrmSelectEmb::tmSendTimer() {
    if (!running_)
        return;
    if (!machine_->Connected()) {
        EndTransfer(Lanmessage::_SNonConnect);
        return;
    }
    if (awaiting_) {
        if (!machine_->TakeAcknowledge()) {
            if (platform::NowMs() - sentAt_ >= kAcknowledgeWaitMs)
                EndTransfer(Lanmessage::_STimeOut);
            return;
        }
        awaiting_ = false;
    }
    // blocksSent_ reaches plan_.blocks only after the last block was sent, and this line is
    // reached only once its acknowledgement is taken, so the record is written for complete sends
    // only.
    if (blocksSent_ >= plan_.blocks) {
        host_.RecordSend(record_);
        EndTransfer(0);
        SetComplete(true);
        return;
    }
    // With 3072-byte blocks and dataSize 7000, the third read (blocksSent_ 2) starts at headerSkip
    // + 6144 and wants min(3072, 7000 - 6144) = 856 bytes.
    const std::uint64_t offset = plan_.headerSkip + blocksSent_ * kBlockDataSize;
    const std::uint64_t wanted = std::min<std::uint64_t>(kBlockDataSize, plan_.dataSize - blocksSent_ * kBlockDataSize);
    // Read apart from the window: the design's folder may answer slowly or
    // stop answering. The next tick sends nothing while the read is on its way.
    if (blockJob_ && !blockJob_->Ended() && !blockJob_->Cancelled())
        return;
    blockJob_ = platform::StartFileJob<TBlockRead>(
        this,
        [file = file_, path = fileToSend_, offset, wanted](platform::TFileCall& call, TBlockRead& block) {
            // The buffer always has a full block, and the read and the frame use only wanted bytes
            // of it.
            block.bytes.assign(kBlockDataSize, 0);
            if (!call.Touch(path))
                return;
            block.read = file->Read(offset, block.bytes.data(), static_cast<std::size_t>(wanted));
            // Checked after the read: what was read is the file as it was opened.
            block.state = file->Check();
            block.answered = true;
            call.Untouch();
        },
        [this, wanted](std::optional<TBlockRead> block, const fs::path&) {
            if (running_)
                SendBlock(block, wanted);
        });
}

// The answer, then the file's state, then the read result are checked. Only then is blocksSent_
// raised, so a failed block is never counted.
void TfrmSelectEmb::SendBlock(const std::optional<TBlockRead>& block, std::uint64_t wanted) {
    if (!block || !block->answered) {
        // Ends with no error box, because the not-answering message below is shown instead.
        EndTransfer(0);
        ShowNotAnswering(fileToSend_.parent_path(), this);
        return;
    }
    switch (block->state) {
    case TSendFile::State::Gone:
        EndTransfer(Lanmessage::_SNotOpen);
        return;
    case TSendFile::State::Changed:
        EndTransfer(Lanmessage::_SDesignChangedInSend);
        return;
    case TSendFile::State::Same:
        break;
    }
    if (!block->read) {
        EndTransfer(Lanmessage::_SNotOpen);
        return;
    }
    const std::vector<std::uint8_t>& bytes = block->bytes;
    ++blocksSent_;
    // Block numbers start at 1, since blocksSent_ has just been raised, and each frame carries the
    // total count.
    if (!SendFrame(DesignBlockFrame(static_cast<std::uint16_t>(blocksSent_), static_cast<std::uint16_t>(plan_.blocks),
                                    bytes.data(), static_cast<std::size_t>(wanted)))) {
        EndTransfer(Lanmessage::_SNotOpen);
        return;
    }
    progPatternSend->setValue(static_cast<int>(blocksSent_));
}

// Send and the check box are enabled again after success too; the progress bar and the Complete
// panel keep what they show.
void TfrmSelectEmb::EndTransfer(int message) {
    tmSend->stop();
    if (blockJob_)
        blockJob_->Cancel();
    running_ = false;
    awaiting_ = false;
    // Releases only the window's share; a read job still holding the file keeps it open until the
    // job ends.
    file_.reset();
    if (machine_)
        machine_->SetTransferActive(false);
    btnClose->setEnabled(true);
    bitbtnSend->setEnabled(true);
    cbQm1Send->setEnabled(true);
    if (message != 0)
        platform::ShowMessageBox(Text(static_cast<Lanmessage::Id>(message)), Text(Lanmessage::_STitleError),
                                 platform::BoxIcon::Stop, platform::BoxButtons::Ok, this);
}

void TfrmSelectEmb::btnCloseClick() {
    close();
}

// Escape goes through close, so a running or probing transfer gets the same handling as the Close
// button.
void TfrmSelectEmb::reject() {
    close();
}

void TfrmSelectEmb::closeEvent(QCloseEvent* event) {
    // The state is asked for at most a few seconds; the window stays until it answers.
    if (probing_) {
        event->ignore();
        return;
    }
    if (running_) {
        const int answer = platform::ShowMessageBox(Text(Lanmessage::_SStopTransfer), "",
                                                    platform::BoxIcon::Question, platform::BoxButtons::YesNo, this);
        // The transfer may have ended while the question was read.
        if (running_ && answer != platform::IdYes) {
            event->ignore();
            return;
        }
    }
    // Same cleanup as EndTransfer, without its message, plus the deletion of the floppy copies.
    tmSend->stop();
    if (blockJob_)
        blockJob_->Cancel();
    running_ = false;
    file_.reset();
    if (machine_)
        machine_->SetTransferActive(false);
    DeleteCopies();
    QDialog::closeEvent(event);
    // Ends a modal run with Rejected whether or not a transfer completed.
    done(QDialog::Rejected);
}

void TfrmSelectEmb::DeleteCopies() {
    // Only the copies this window made.
    std::error_code ec;
    // Errors are ignored, and clearing the list makes the second call from the destructor do
    // nothing.
    for (const fs::path& copy : copies_)
        fs::remove(copy, ec);
    copies_.clear();
}

} // namespace library
