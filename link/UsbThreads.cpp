/*
 * Runs each USB thread body once on a std::thread and carries the end request, the end reason and
 * the finished flag as atomics that the body reads between its steps. The receive thread passes
 * its pipe and generation to the link's receive loop. The design thread passes its path and serial
 * to the link's send loop, which writes through WriteUsbChunk. Command writes and chunk writes
 * each hold a mutex around the pipe write.
 */
#include "link/UsbThreads.h"

#include "link/UsbLink.h"
#include "platform/UsbPipes.h"

#include <algorithm>

TUsbThread::~TUsbThread() {
    // The derived thread has joined already; this only catches a thread that
    // was never started.
    Join();
}

void TUsbThread::Start() {
    if (started_)
        return;
    started_ = true;
    // The body checks terminate_ first, so a thread asked to end before it ran skips Execute;
    // ended_ is set either way, and Running reads it.
    thread_ = std::thread([this] {
        if (!terminate_.load())
            Execute();
        ended_.store(true);
    });
}

void TUsbThread::Terminate(int reason) {
    // A Terminate after the body has finished leaves the earlier reason in place.
    if (!ended_.load())
        reason_.store(reason);
    terminate_.store(true);
}

void TUsbThread::Join() {
    if (thread_.joinable())
        thread_.join();
}

TreceiveUSBThread::TreceiveUSBThread(TUsbLink& link, std::shared_ptr<platform::UsbPipe> pipe,
                                     unsigned generation)
    : link_(link), pipe_(std::move(pipe)), generation_(generation) {}

void TreceiveUSBThread::Execute() {
    link_.ReceiveLoop(*this, pipe_, generation_);
}

void TsendCommandUSBThread::SetTarget(std::shared_ptr<platform::UsbPipe> target, std::size_t count) {
    target_ = std::move(target);
    // A count above the buffer is cut, e.g. 2000 writes only 1024 bytes.
    count_ = std::min(count, Buffer.size());
}

void TsendCommandUSBThread::Execute() {
    if (!target_)
        return;
    std::lock_guard lock(writeMutex_);
    target_->Write(Buffer.data(), count_); // a failed command write is not reported
}

bool TsendUSBThread::WriteUsbChunk(const std::uint8_t* bytes, std::size_t count) {
    // The local shared_ptr keeps the pipe alive for this write even if the link closes it
    // meanwhile.
    const std::shared_ptr<platform::UsbPipe> pipe = link_.WritePipe();
    bool written = false;
    if (pipe) {
        std::lock_guard lock(link_.writeMutex_);
        written = pipe->Write(bytes, count);
    }
    // With no pipe, written stays false, so CloseWritePipe is also called with an empty pointer.
    if (!written)
        link_.CloseWritePipe(pipe);
    return written;
}

void TsendUSBThread::Execute() {
    link_.SendLoop(*this, design_, serial_);
}
