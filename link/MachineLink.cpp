#include "link/MachineLink.h"

#include "machine/CommandFrame.h"
#include "link/LinkSettings.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <thread>

TMachineLink::TMachineLink(QObject* parent) : QObject(parent) {
    tmComWatch_.setSingleShot(false);
    tmComWatch_.setInterval(platform::ScaledInterval(kComWatchIdleMs));
    tmCommReceive_.setSingleShot(false);
    connect(&tmComWatch_, &QTimer::timeout, this, &TMachineLink::tmComWatchTimer);
    connect(&tmCommReceive_, &QTimer::timeout, this, &TMachineLink::tmCommReceiveTimer);
}

TMachineLink::~TMachineLink() {
    StopTimers();
    usb_.reset();
    if (commThread_) {
        commThread_->RequestEnd();
        commThread_->Join();
        commThread_.reset();
    }
    port_.Close();
}

void TMachineLink::ReadSettings() {
    portNumber_ = LinkSettings::Read(LinkSettings::PortNumber);
    speedBaud_ = LinkSettings::Read(LinkSettings::SpeedBaud);
    usbComNumber_ = LinkSettings::ReadUsbComNumber();
    commMethod_ = LinkSettings::Read(LinkSettings::CommMethod);
    machineTypePast_ = LinkSettings::Read(LinkSettings::MachineType) == LinkSettings::kMachinePast;
}

void TMachineLink::SetPortSettings(int port, int baud) {
    portNumber_ = port;
    speedBaud_ = baud;
}

void TMachineLink::StartSerialLink(bool withReader) {
    tmComWatch_.setInterval(platform::ScaledInterval(kComWatchIdleMs));
    tmComWatch_.start();
    if (withReader) {
        commReceiveIntervalMs_ = kCommReceiveMs;
        tmCommReceive_.start(platform::ScaledInterval(commReceiveIntervalMs_));
    }
}

void TMachineLink::StopTimers() {
    tmComWatch_.stop();
    tmCommReceive_.stop();
    commReceiveIntervalMs_ = 0;
}

void TMachineLink::RestartCommReceive() {
    if (commReceiveIntervalMs_ > 0)
        tmCommReceive_.start(platform::ScaledInterval(commReceiveIntervalMs_));
}

// ---- Serial port ----

bool TMachineLink::OpenComPort(int number) {
    if (port_.IsOpen())
        return true;
    return port_.Open(platform::SerialDevicePath(number), speedBaud_);
}

void TMachineLink::tmComWatchTimer() {
    tmComWatch_.stop();
    tmComWatch_.setInterval(platform::ScaledInterval(kComWatchIdleMs));
    if (commMethod_ == LinkSettings::kCommUsbCom && port_.IsOpen()) {
        // A reply the reader has begun counts as input still waiting: closing
        // now would purge its rest.
        if (port_.InputQueued() > 0 || assembler_.HasPartial() || port_.OutputQueued() > 0 || WriterBusy()) {
            tmComWatch_.setInterval(platform::ScaledInterval(kComWatchBusyMs));
        } else {
            // Idle: close and reopen, so that a virtual port unplugged and
            // plugged in again is picked up.
            port_.Close();
            platform::SleepMs(kUsbComCloseSettleMs);
        }
    }
    if (!port_.IsOpen()) {
        const int number = commMethod_ == LinkSettings::kCommUsbCom ? usbComNumber_ + 1 : portNumber_;
        SetPortOpen(OpenComPort(number));
    }
    if (commMethod_ == LinkSettings::kCommRs232c || commMethod_ == LinkSettings::kCommUsbCom)
        tmComWatch_.start();
}

bool TMachineLink::CloseIdleComPort() {
    const std::int64_t start = platform::NowMs();
    for (;;) {
        if (!port_.IsOpen())
            return true;
        // No event runs here, so the reader does not: what comes in is read
        // now and its whole replies wait for the reader. A reply still coming
        // in holds the port; one whose bytes have stopped does not.
        std::uint8_t chunk[kReplyBufferSize];
        while (const std::size_t n = port_.Read(chunk, sizeof chunk))
            assembler_.Feed(chunk, n, platform::NowMs());
        assembler_.DropIfStalled(platform::NowMs(), kHalfReplyQuietMs);
        if (port_.InputQueued() == 0 && !assembler_.HasPartial() && port_.OutputQueued() == 0 &&
            !WriterBusy()) {
            port_.Close();
            return true;
        }
        if (platform::NowMs() - start >= kIdleCloseWaitMs)
            return false;
        platform::SleepMs(1);
    }
}

bool TMachineLink::IsDsrHold() const {
    if (!dsrCheck_)
        return true;
    return port_.IsOpen() && port_.DsrHold();
}

// ---- Serial writer ----

bool TMachineLink::WriterBusy() const {
    return commThread_ && !commThread_->HasEnded();
}

void TMachineLink::AbandonSerialOutput() {
    if (commThread_) {
        commThread_->RequestEnd();
        commThread_.reset(); // joins it
    }
    if (port_.IsOpen())
        port_.DiscardOutput();
}

bool TMachineLink::PrepareCommThread() {
    tmComWatch_.stop();
    tmComWatch_.setInterval(platform::ScaledInterval(port_.IsOpen() ? kComWatchBusyMs : kComWatchClosedMs));
    tmComWatch_.start();

    // The previous writer gets 5 s from the call or from its last piece out,
    // whichever is later: a long block on a slow line is still moving.
    const std::int64_t start = platform::NowMs();
    for (;;) {
        if (!WriterBusy()) {
            // The previous writer has finished: join it before it goes.
            commThread_.reset();
            commThread_ = std::make_unique<CommThread>(port_, serialError_);
            return true;
        }
        const std::int64_t since = std::max(start, commThread_->LastProgressMs());
        if (platform::NowMs() - since >= kWriterWaitMs)
            return false;
        platform::SleepMs(1);
    }
}

bool TMachineLink::PauseBeforeSerialSend() {
    if (port_.IsOpen() && commMethod_ == LinkSettings::kCommRs232c && machineTypePast_ &&
        speedBaud_ >= kPastPauseMinBaud)
        platform::WaitProcessingEvents(kPastPauseMs);
    return true;
}

bool TMachineLink::StartCommThread() {
    if (!commThread_ || !commThread_->IsSuspended())
        return false;
    return commThread_->Start();
}

int TMachineLink::SendCommand(int method, unsigned count, const std::uint8_t* bytes) {
    if (method == LinkSettings::kCommRs232c || method == LinkSettings::kCommUsbCom) {
        if (count > CommThread::kBufferSize)
            return kSendInterrupted;
        if (!PrepareCommThread())
            return kSendInterrupted;
        PauseBeforeSerialSend();
        {
            std::lock_guard lock(sendMutex_);
            if (count > 0)
                std::memcpy(commThread_->Buffer.data(), bytes, count);
            commThread_->Count = static_cast<int>(count);
            // The serial error flag is not cleared here: a block that failed
            // before stays failed until the design transfer has looked.
        }
        return StartCommThread() ? kSendHandedOver : kSendInterrupted;
    }
    if (method == LinkSettings::kCommUsb) {
        if (!usb_)
            return kSendUsbNotReady;
        return usb_->SendCommand(bytes, count);
    }
    return kSendHandedOver; // unknown method: nothing is sent
}

int TMachineLink::SendCommand(int method, unsigned count, const std::uint8_t* bytes, int /*ignored*/) {
    return SendCommand(method, count, bytes);
}

// ---- State probe ----

int TMachineLink::ProbeMachine() {
    std::array<std::uint8_t, CommandFrame::kRequestSize> request = CommandFrame::kStateRequest;
    SetMachineState(kStateNoAnswer);
    const std::int64_t start = platform::NowMs();
    const int result = SendCommand(commMethod_, static_cast<unsigned>(request.size()), request.data());
    if (result != kSendHandedOver)
        return result;
    // First wait: let the reply reader and the dispatcher run until the machine
    // says ready or busy, at most 2 s.
    while (platform::NowMs() - start < kProbeAnswerWaitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (machineState_ == kStateReady || machineState_ == kStateBusy)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // A busy PC may not run this thread for a while: an answer that came
    // while it waited is taken before the machine counts as silent.
    if (machineState_ != kStateReady && machineState_ != kStateBusy)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Second wait, without processing events: the probe lasts at least 0.9 s.
    const std::int64_t left = kProbeMinimumMs - (platform::NowMs() - start);
    if (left > 0)
        platform::SleepMs(static_cast<int>(left));
    return kSendHandedOver;
}
