/*
 * Runs the USB link to the machine from the main thread, while worker threads do the blocking
 * work: a receive thread reads into the frame assembler, and command threads and a design-send
 * thread write. Threads reach windows and timers only through OnMain. A receive generation or send
 * serial there drops the late news of a superseded thread. tmSync hands assembled frames one at a
 * time to the machine link's dispatcher. tmUSBwatch reopens the pipes once a lost device answers.
 * The destructor runs Shutdown, which joins every thread.
 */
#include "link/UsbLink.h"

#include "link/MachineLink.h"
#include "link/UsbCommandLink.h"
#include "link/UsbLinkControl.h"
#include "machine/DesignTransfer.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <QTimer>
#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <vector>

using platform::UsbOpenResult;
using platform::UsbPipe;

namespace {
constexpr int kAfterReadPauseMs = 1;

// Asks a thread to end, joins it and lets it go.
template <typename Thread> void EndThread(std::unique_ptr<Thread>& thread, int reason = 0) {
    if (!thread)
        return;
    thread->Terminate(reason);
    thread->Join();
    thread.reset();
}

template <typename Thread> bool Running(const std::unique_ptr<Thread>& thread) {
    return thread && thread->Running();
}
// Twelve zero bytes, sent by WriteUsbZeroBlock in place of the caller's data.
constexpr std::array<std::uint8_t, TUsbLink::kZeroBlockSize> kZeroBlock{};

// The command link the send operation and the dispatcher use.
class CommandLink : public TUsbCommandLink {
public:
    explicit CommandLink(TUsbLink& usb) : usb_(usb) {}
    int SendCommand(const std::uint8_t* bytes, unsigned count) override {
        return usb_.SendCommand(bytes, count);
    }
    // An error reply ends a running design send with kSendErrorReply as its reason.
    void EndDesignSend() override { usb_.EndDesignSend(TUsbLink::kSendErrorReply); }

private:
    TUsbLink& usb_;
};

// What the communication choice needs of the link.
class LinkControl : public TUsbLinkControl {
public:
    explicit LinkControl(TUsbLink& usb) : usb_(usb) {}
    bool DeviceFound() const override { return usb_.DeviceFound(); }
    bool StartReceive() override {
        // On failure the operator is told why, under the information caption, before false is
        // returned.
        if (usb_.StartUsbReceive())
            return true;
        usb_.ReportNotReady(Linkmessage::_STitleInformation);
        return false;
    }
    void ReleaseDevice() override { usb_.ReleaseDevice(); }

private:
    TUsbLink& usb_;
};
} // namespace

TUsbLink::TUsbLink(TMachineLink& link, std::unique_ptr<platform::UsbDevice> device, QTimer& tmSync,
                   QTimer& tmUSBwatch, QObject* parent)
    : QObject(parent), link_(link), device_(std::move(device)), tmSync_(tmSync), tmUSBwatch_(tmUSBwatch) {
    connect(&tmSync_, &QTimer::timeout, this, &TUsbLink::tmSyncTimer);
    connect(&tmUSBwatch_, &QTimer::timeout, this, &TUsbLink::tmUSBwatchTimer);
}

TUsbLink::~TUsbLink() {
    Shutdown();
}

std::unique_ptr<TUsbCommandLink> TUsbLink::MakeCommandLink() {
    return std::make_unique<CommandLink>(*this);
}

std::unique_ptr<TUsbLinkControl> TUsbLink::MakeLinkControl() {
    return std::make_unique<LinkControl>(*this);
}

// Runs f on the main thread later, unless the link has shut down by then.
template <typename F> void TUsbLink::OnMain(F&& f) {
    // The call is queued to this object's thread. shutDown_ is checked when the call runs, not
    // when it is queued, so work queued just before Shutdown does nothing afterwards.
    QMetaObject::invokeMethod(
        this,
        [this, f = std::forward<F>(f)]() mutable {
            if (!shutDown_)
                f();
        },
        Qt::QueuedConnection);
}

// ---- Device and pipes ----

bool TUsbLink::UsbDevicePresent() {
    // The probe result is kept in lastOpen_, so ReportNotReady can tell a refused access from a
    // missing device.
    lastOpen_ = device_ ? device_->Probe() : UsbOpenResult::NotFound;
    return lastOpen_ == UsbOpenResult::Opened;
}

bool TUsbLink::IsUsbOpen() const {
    std::lock_guard lock(pipeMutex_);
    return writePipe_ != nullptr;
}

bool TUsbLink::IsReadPipeOpen() const {
    std::lock_guard lock(pipeMutex_);
    return readPipe_ != nullptr;
}

std::shared_ptr<UsbPipe> TUsbLink::WritePipe() const {
    std::lock_guard lock(pipeMutex_);
    return writePipe_;
}

void TUsbLink::ClosePipes() {
    std::lock_guard lock(pipeMutex_);
    if (writePipe_)
        writePipe_->Close();
    if (readPipe_)
        readPipe_->Close();
    writePipe_.reset();
    readPipe_.reset();
}

void TUsbLink::CloseWritePipe(const std::shared_ptr<UsbPipe>& ifStill) {
    std::lock_guard lock(pipeMutex_);
    // A null ifStill closes whatever write pipe is open. A non-null one closes the pipe only if it
    // is still that same pipe, so news about an old pipe cannot close a newer one.
    if (writePipe_ && (!ifStill || writePipe_ == ifStill)) {
        writePipe_->Close();
        writePipe_.reset();
    }
}

void TUsbLink::ReportNotReady(int captionId) {
    if (lastOpen_ == UsbOpenResult::AccessDenied) {
        platform::ShowMessageBox("USB Open failed\n" + (device_ ? device_->Identity() : std::string()) +
                                     ": access denied",
                                 Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                                 platform::BoxButtons::Ok, dialogParent_);
        return;
    }
    platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SUSBnotReady),
                             Linkmessage::LoadStr(static_cast<Linkmessage::Id>(captionId)),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, dialogParent_);
}

// ---- Start, stop, watch ----

bool TUsbLink::StartUsbReceive() {
    if (shutDown_)
        return false;
    std::shared_ptr<UsbPipe> readPipe;
    {
        std::lock_guard lock(pipeMutex_);
        UsbOpenResult result = UsbOpenResult::Opened;
        // Only the pipes that are closed are opened. Both opens share result, so lastOpen_ records
        // the read pipe's open.
        if (!writePipe_ && device_)
            writePipe_ = device_->OpenPipe(platform::kUsbWritePipe, result);
        if (!readPipe_ && device_) {
            readPipe_ = device_->OpenPipe(platform::kUsbReadPipe, result);
            lastOpen_ = result;
        }
        readPipe = readPipe_;
    }
    // The write pipe may stay open even when this returns false.
    if (!readPipe)
        return false;
    stopFlag_.store(false);
    linkActive_.store(true);
    deviceFound_.store(true);
    emit IndicatorVisible(true);
    emit LinkActiveChanged(true);
    // The old receive thread is joined before the assembler is reset, so none of its bytes can
    // slip into the frames of the new thread.
    EndThread(receive_);
    {
        std::lock_guard lock(receiveMutex_);
        assembler_.Reset();
        dataReady_ = false;
    }
    // Example: when thread 3 reports a lost device after thread 4 has started, thread 3's queued
    // timer changes see generation 4 and do nothing.
    const unsigned generation = ++receiveGeneration_;
    receive_ = std::make_unique<TreceiveUSBThread>(*this, readPipe, generation);
    receive_->Start();
    tmSync_.start(platform::ScaledInterval(kSyncMs));
    return true;
}

void TUsbLink::ReceiveLoop(TreceiveUSBThread& self, const std::shared_ptr<UsbPipe>& pipe,
                           unsigned generation) {
    // The link is up: no re-detection while this thread reads.
    OnMain([this, generation] {
        if (generation == receiveGeneration_)
            tmUSBwatch_.stop();
    });
    std::array<std::uint8_t, platform::kUsbReadMax> buffer{};
    while (!self.Terminated() && !stopFlag_.load()) {
        const int n = pipe->Read(buffer.data(), buffer.size());
        // A failed read: a stop asked for by the link just ends the loop. Otherwise, after a
        // pause, the device counts as lost: both pipes close under the pipe lock, and the main
        // thread stops the hand-over, hides the indicator and starts the watch that reopens them.
        if (n < 0) {
            if (self.Terminated() || stopFlag_.load())
                break; // closed by the link itself
            platform::SleepMs(kAfterReadPauseMs);
            {
                std::lock_guard lock(pipeMutex_);
                // A newer StartUsbReceive has put in other pipes; those must not be closed.
                if (readPipe_ != pipe)
                    break; // the link has moved on to other pipes
                deviceFound_.store(false);
                linkActive_.store(false);
                for (std::shared_ptr<UsbPipe>* open : {&writePipe_, &readPipe_}) {
                    if (*open)
                        (*open)->Close();
                    open->reset();
                }
            }
            OnMain([this, generation] {
                if (generation != receiveGeneration_)
                    return;
                tmSync_.stop();
                emit IndicatorVisible(false);
                emit LinkActiveChanged(false);
                tmUSBwatch_.start(platform::ScaledInterval(kWatchMs));
            });
            break;
        }
        // A read that returns no bytes goes straight to the next read.
        if (n == 0)
            continue;
        {
            std::lock_guard lock(receiveMutex_);
            assembler_.Feed(buffer.data(), static_cast<std::size_t>(n));
            dataReady_ = true;
        }
        OnMain([this, generation] {
            // While a frame is being dispatched, tmSyncTimer restarts the timer itself after the
            // dispatch if data is waiting, so it is not started here.
            if (generation == receiveGeneration_ && !dispatching_ && !tmSync_.isActive())
                tmSync_.start(platform::ScaledInterval(kSyncMs));
        });
        platform::SleepMs(kAfterReadPauseMs);
    }
}

void TUsbLink::tmSyncTimer() {
    // The dispatch can run a nested event loop, for example while a message box is open. The guard
    // keeps a second frame from being dispatched inside it.
    if (dispatching_)
        return; // a box raised by the previous frame is still open
    std::optional<TReplyFrame> frame;
    bool more = false;
    {
        std::lock_guard lock(receiveMutex_);
        if (dataReady_ && assembler_.HasFrame()) {
            frame = assembler_.TakeFrame();
            more = assembler_.HasFrame();
        }
        // dataReady_ stays true only while another whole frame is already waiting.
        dataReady_ = more;
    }
    if (!frame) {
        emit IndicatorGreen(false);
        // Without a running receive thread no more data can come in, so the timer stops polling
        // until a new thread starts it.
        if (!Running(receive_))
            tmSync_.stop(); // nothing more can come
        return;
    }
    // The timer is stopped and the lock is released before dispatching, so the receive thread
    // keeps feeding while the reply is handled.
    tmSync_.stop();
    dispatching_ = true;
    link_.DispatchMachineReply(*frame);
    dispatching_ = false;
    // The dispatch may have shut the link down, for example by closing the window; nothing more is
    // touched then.
    if (shutDown_)
        return;
    emit IndicatorGreen(true);
    // Frames that came in the same read follow at the next ticks.
    bool waiting = false;
    {
        std::lock_guard lock(receiveMutex_);
        waiting = dataReady_ || assembler_.HasFrame();
        if (waiting)
            dataReady_ = true;
    }
    if (waiting)
        tmSync_.start(platform::ScaledInterval(kSyncMs));
}

void TUsbLink::ResetUsbReceiveState() {
    std::lock_guard lock(receiveMutex_);
    assembler_.Reset();
    dataReady_ = false;
}

void TUsbLink::StartWatch() {
    tmUSBwatch_.start(platform::ScaledInterval(kWatchMs));
}

void TUsbLink::tmUSBwatchTimer() {
    // With a communication method other than 1, the watch only hides the indicator. The timer
    // keeps running.
    if (link_.CommMethod() != 1) {
        emit IndicatorVisible(false);
        return;
    }
    // With the write pipe closed, a running design send ends as kSendLinkLost and the command
    // thread is joined. When the read pipe is also closed, the receive thread is ended, and a
    // fresh one starts only if the device probes as opened.
    if (!IsUsbOpen()) {
        if (Running(send_))
            EndDesignSend(kSendLinkLost);
        EndThread(command_);
    }
    if (!IsReadPipeOpen()) {
        EndThread(receive_);
        if (UsbDevicePresent())
            StartUsbReceive();
    }
}

void TUsbLink::StopUsbLink() {
    tmUSBwatch_.stop();
    tmSync_.stop();
    link_.StopTimers();
    // Only an active link does anything here. The pipes are closed only when a receive thread was
    // still running. stopFlag_ stays set until StartUsbReceive clears it.
    if (linkActive_.load()) {
        if (Running(receive_)) {
            stopFlag_.store(true);
            EndThread(receive_);
            ClosePipes();
        }
        stopFlag_.store(true);
        linkActive_.store(false);
    }
}

void TUsbLink::ReleaseDevice() {
    // Only the write pipe closes, and only while the read pipe is open; the read pipe and the
    // receive thread stay.
    if (IsReadPipeOpen())
        CloseWritePipe(nullptr);
    deviceFound_.store(false);
}

void TUsbLink::Shutdown() {
    // Running it a second time does nothing. shutDown_ is set before the joins, so anything the
    // threads queue meanwhile is dropped. Writers are joined first, then the receive thread, and
    // the pipes close last.
    if (shutDown_)
        return;
    stopFlag_.store(true);
    tmSync_.stop();
    tmUSBwatch_.stop();
    shutDown_ = true;
    EndThread(send_, kSendClosing);
    for (auto& ending : ending_)
        EndThread(ending, kSendClosing);
    ending_.clear();
    EndThread(command_);
    EndThread(receive_);
    ClosePipes();
    linkActive_.store(false);
}

// ---- Writes ----

bool TUsbLink::WriteUsbPipe(const std::uint8_t* bytes, std::size_t count) {
    // The pipe reference is taken under the pipe lock and kept, so a concurrent close makes Write
    // fail rather than free the pipe. The write lock lets one writer at a time use the pipe.
    const std::shared_ptr<UsbPipe> pipe = WritePipe();
    if (!pipe)
        return false;
    std::lock_guard lock(writeMutex_);
    return pipe->Write(bytes, count);
}

bool TUsbLink::WriteUsbZeroBlock(const void* /*ignored*/, std::size_t count) {
    // The caller's bytes are ignored: a count of 20 sends 12 zeros, and a count of 5 sends 5
    // zeros.
    return WriteUsbPipe(kZeroBlock.data(), std::min(count, kZeroBlock.size()));
}

int TUsbLink::SendCommand(const std::uint8_t* bytes, unsigned count) {
    // A block longer than the 1024-byte command buffer is refused with kSendInterrupted, before
    // anything is joined or written.
    if (count > kCommandBufferSize)
        return TMachineLink::kSendInterrupted;
    // The previous command goes out whole before the next: it never waits for
    // this thread, and its write ends within the write time-out.
    if (command_) {
        command_->Join();
        command_.reset();
    }
    const std::shared_ptr<UsbPipe> pipe = WritePipe();
    if (!pipe)
        return TMachineLink::kSendUsbNotReady;
    command_ = std::make_unique<TsendCommandUSBThread>(writeMutex_);
    // The bytes are copied into the thread's own buffer, so the caller's block need not outlive
    // this call.
    std::copy(bytes, bytes + count, command_->Buffer.begin());
    command_->SetTarget(pipe, count);
    command_->Start();
    return TMachineLink::kSendHandedOver;
}

// ---- Design send ----

void TUsbLink::EndDesignSend(SendEnd reason) {
    if (!send_)
        return;
    // A send that has already stopped is joined now. One still running is moved to ending_, and
    // SendEnded joins it later.
    send_->Terminate(reason);
    // A write under way may take up to its time-out: the thread is not waited
    // for here; it is joined once it has said it ended (SendEnded).
    if (send_->Running())
        ending_.push_back(std::move(send_));
    else
        EndThread(send_, reason);
}

void TUsbLink::SendEnded(unsigned serial) {
    // A serial not found in ending_ is ignored, as for a thread that ended on its own and is still
    // held in send_.
    for (auto it = ending_.begin(); it != ending_.end(); ++it) {
        if ((*it)->Serial() == serial) {
            // Its last step was to queue this call: the join is immediate.
            (*it)->Join();
            ending_.erase(it);
            return;
        }
    }
}

bool TUsbLink::DesignSendRunning() const {
    return Running(send_) || !ending_.empty();
}

void TUsbLink::StartDesignSend(const std::filesystem::path& design) {
    // A previous send is cancelled and joined before the new one starts. The incremented serial
    // makes that thread's queued reports stale.
    EndThread(send_, kSendCancelled);
    send_ = std::make_unique<TsendUSBThread>(*this, design, ++sendSerial_);
    send_->Start();
}

void TUsbLink::SendLoop(TsendUSBThread& self, const std::filesystem::path& design, unsigned serial) {
    // What the thread reports of itself reaches the main window only while no
    // later transfer has begun.
    auto report = [this, serial](auto&& signal) {
        OnMain([this, serial, signal = std::forward<decltype(signal)>(signal)] {
            // The serial is compared on the main thread, where sendSerial_ is changed.
            if (serial == sendSerial_)
                signal();
        });
    };
    using namespace DesignTransfer;
    TDesignPieceReader reader;
    if (!reader.Open(design)) {
        report([this] { emit DesignSendEnded(kSendNotFound); });
        return;
    }
    const std::uint64_t length = reader.FileLength();
    const std::uint64_t offset = DesignDataOffset(design);
    // A header at or past the end leaves nothing to send. For example, a length of 5000 with an
    // offset of 512 gives 4488 bytes.
    const std::uint64_t toSend = offset < length ? length - offset : 0;
    // Lengths above INT_MAX are clamped before the step is worked out.
    const int step = ProgressStep(static_cast<int>(std::min<std::uint64_t>(length, INT_MAX)));
    report([this, length] { emit DesignOpened(static_cast<qint64>(length)); });

    SendEnd end = kSendEndOfFile;
    std::uint64_t sent = 0;
    int sinceStep = 0;
    for (;;) {
        if (self.Terminated()) {
            end = static_cast<SendEnd>(self.TerminateReason());
            break;
        }
        const std::vector<std::uint8_t> piece = reader.ReadPiece(kDesignPieceSize);
        if (piece.empty()) {
            // An empty piece ends the loop. For example, 4488 bytes in 1024-byte pieces are sent
            // as four full pieces and one of 392; sent then equals toSend, so the send ends as end
            // of file. A short count ends it as a read failure.
            end = sent == toSend ? kSendEndOfFile : kSendReadFailed;
            break;
        }
        if (!self.WriteUsbChunk(piece.data(), piece.size())) {
            end = kSendWriteFailed;
            break;
        }
        sent += piece.size();
        // Each piece counts as a full 1024 bytes, the short last one too. With a step of 3000, the
        // third piece reports 3072.
        sinceStep += static_cast<int>(kDesignPieceSize);
        if (sinceStep >= step) {
            report([this, sinceStep] { emit DesignProgress(sinceStep); });
            sinceStep = 0;
        }
    }
    report([this, end] { emit DesignSendEnded(end); });
    // Unfiltered: a thread that was told to end is joined in any case.
    OnMain([this, serial] { SendEnded(serial); });
}
