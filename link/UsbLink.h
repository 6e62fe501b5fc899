#pragma once
// The USB side of the machine link: finding the device, its write and read
// pipes, the receive thread and its frame assembler, the hand-over of frames
// to the reply dispatcher (tmSync, 10 ms), the one-shot command threads, the
// watch that brings a lost link back (tmUSBwatch, 3000 ms), and the thread
// that writes a design to the machine.
//
// Threads and what they share:
//  - The pipes are shared objects: a thread works on its own reference, and
//    closing a pipe (under the pipe lock) makes its calls fail without freeing
//    it under the thread.
//  - The receive thread feeds the assembler under the receive lock; the
//    hand-over takes one frame under that lock and dispatches it after
//    letting go, so a message box raised by a reply never holds the thread.
//  - Writes to the write pipe go one at a time (write lock), whichever thread
//    makes them.
//  - No thread ever waits for the main thread: what they do to windows and
//    timers is queued to it. Every thread is joined before the link stops.
#include "link/UsbThreads.h"
#include "machine/UsbFrameAssembler.h"
#include "platform/UsbPipes.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QTimer;
class QWidget;
class TMachineLink;
class TUsbCommandLink;
class TUsbLinkControl;

class TUsbLink : public QObject {
    Q_OBJECT
public:
    static constexpr int kSyncMs = 10;
    static constexpr int kWatchMs = 3000;
    static constexpr std::size_t kCommandBufferSize = 1024;
    static constexpr std::size_t kZeroBlockSize = 12;
    static constexpr std::size_t kDesignPieceSize = 1024;

    // How a design-send thread ended.
    enum SendEnd : int {
        kSendEndOfFile,   // every byte written
        kSendWriteFailed, // a write failed: the write pipe is closed
        kSendReadFailed,  // the design file could not be read to its end
        kSendNotFound,    // the design file could not be opened
        kSendCancelled,   // Cancel on the progress panel
        kSendErrorReply,  // the machine answered with an error
        kSendLinkLost,    // the watch found the write pipe closed
        kSendClosing,     // the main window closes
    };

    // The timers belong to the main window; the link drives them.
    TUsbLink(TMachineLink& link, std::unique_ptr<platform::UsbDevice> device, QTimer& tmSync,
             QTimer& tmUSBwatch, QObject* parent = nullptr);
    // Shuts the link down (threads joined, pipes closed).
    ~TUsbLink() override;
    TUsbLink(const TUsbLink&) = delete;
    TUsbLink& operator=(const TUsbLink&) = delete;

    void SetDialogParent(QWidget* parent) { dialogParent_ = parent; }

    // Device and state.
    bool UsbDevicePresent();
    bool DeviceFound() const { return deviceFound_.load(); }
    bool LinkActive() const { return linkActive_.load(); }
    void SetLinkActive(bool active) { linkActive_.store(active); }
    bool IsUsbOpen() const; // the write pipe is open
    bool IsReadPipeOpen() const;
    // Tells the operator why the link is not up: access to a device that is
    // there was refused, or the device is not ready. Caption by id.
    void ReportNotReady(int captionId);

    // (Re)starts the link: opens the closed pipes; with the read pipe open,
    // starts a new receive thread and the hand-over. True when the read pipe is open.
    bool StartUsbReceive();
    // Stops the timers; an active link ends its receive thread and closes its pipes.
    void StopUsbLink();
    // Switching to a serial method: the write pipe closes while the read pipe
    // is open, and the device counts as not found.
    void ReleaseDevice();
    // The window closes: every thread ends and is joined, both pipes close.
    void Shutdown();
    void StartWatch();
    void tmUSBwatchTimer();
    void tmSyncTimer();
    void ResetUsbReceiveState();

    // Writes on the calling thread.
    bool WriteUsbPipe(const std::uint8_t* bytes, std::size_t count);
    bool WriteUsbZeroBlock(const void* ignored, std::size_t count);
    // A command block for a new command thread: 0 handed over, 2 longer than
    // the command buffer, 3 the write pipe is not open.
    int SendCommand(const std::uint8_t* bytes, unsigned count);

    // The design-send thread.
    void StartDesignSend(const std::filesystem::path& design);
    void EndDesignSend(SendEnd reason);
    bool DesignSendRunning() const;

    // The two seams of the machine link and the main window, served by this link.
    std::unique_ptr<TUsbCommandLink> MakeCommandLink();
    std::unique_ptr<TUsbLinkControl> MakeLinkControl();

signals:
    void IndicatorVisible(bool visible);
    // Green after a frame was handed over, grey otherwise.
    void IndicatorGreen(bool green);
    // The link came up (a new receive thread) or the receive thread lost the device.
    void LinkActiveChanged(bool active);
    // The design-send thread: the bar's maximum, a step of the bar, and its end.
    void DesignOpened(qint64 length);
    void DesignProgress(int bytes);
    void DesignSendEnded(int sendEnd);

private:
    friend class TreceiveUSBThread;
    friend class TsendUSBThread;
    void ReceiveLoop(TreceiveUSBThread& self, const std::shared_ptr<platform::UsbPipe>& pipe,
                     unsigned generation);
    void SendLoop(TsendUSBThread& self, const std::filesystem::path& design, unsigned serial);
    void SendEnded(unsigned serial);
    std::shared_ptr<platform::UsbPipe> WritePipe() const;
    void ClosePipes();
    void CloseWritePipe(const std::shared_ptr<platform::UsbPipe>& ifStill);
    template <typename F> void OnMain(F&& f);

    TMachineLink& link_;
    std::unique_ptr<platform::UsbDevice> device_;
    QTimer& tmSync_;
    QTimer& tmUSBwatch_;
    QWidget* dialogParent_ = nullptr;

    std::atomic<bool> deviceFound_{false};
    std::atomic<bool> linkActive_{false};
    std::atomic<bool> stopFlag_{false};
    platform::UsbOpenResult lastOpen_ = platform::UsbOpenResult::NotFound;

    mutable std::mutex pipeMutex_;
    std::shared_ptr<platform::UsbPipe> writePipe_;
    std::shared_ptr<platform::UsbPipe> readPipe_;
    std::mutex writeMutex_;

    std::mutex receiveMutex_;
    TUsbFrameAssembler assembler_;
    bool dataReady_ = false;
    bool dispatching_ = false;
    unsigned receiveGeneration_ = 0;

    std::unique_ptr<TreceiveUSBThread> receive_;
    std::unique_ptr<TsendCommandUSBThread> command_;
    std::unique_ptr<TsendUSBThread> send_;
    // Design-send threads told to end that have not ended yet.
    std::vector<std::unique_ptr<TsendUSBThread>> ending_;
    unsigned sendSerial_ = 0; // main thread: the latest design-send thread
    bool shutDown_ = false;
};
