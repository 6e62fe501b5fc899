#pragma once
// The machine link of the main window: the serial port with its watch and its
// writer threads, the send operation, the serial reply reader, the reply
// dispatcher with the machine state, and the state probe. The main window owns
// one TMachineLink and forwards its link operations to it; the USB side plugs
// in through TUsbCommandLink.
#include "link/CommThread.h"
#include "machine/ReplyFrame.h"
#include "interfaces/ReplyTargets.h"
#include "link/UsbCommandLink.h"
#include "platform/SerialPort.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QWidget;

class TMachineLink : public QObject {
    Q_OBJECT
public:
    // MachineState values.
    static constexpr int kStateNoAnswer = 255;
    static constexpr int kStateBusy = 68;
    static constexpr int kStateReady = 0;
    // SendCommand results.
    static constexpr int kSendHandedOver = 0;
    static constexpr int kSendInterrupted = 2;
    static constexpr int kSendUsbNotReady = 3;
    // Timer intervals and waits (program milliseconds).
    static constexpr int kComWatchIdleMs = 1000;
    static constexpr int kComWatchBusyMs = 5000;
    static constexpr int kComWatchClosedMs = 100;
    static constexpr int kCommReceiveMs = 30;
    static constexpr int kWriterWaitMs = 5000;
    static constexpr int kPastPauseMs = 200;
    static constexpr int kPastPauseMinBaud = 19200;
    static constexpr int kProbeAnswerWaitMs = 2000;
    static constexpr int kProbeMinimumMs = 900;
    static constexpr int kIdleCloseWaitMs = 3000;
    static constexpr int kHalfReplyQuietMs = 100;
    static constexpr int kUsbComCloseSettleMs = 5;

    // MachineState no answer, receive buffer cleared, reply flags cleared.
    explicit TMachineLink(QObject* parent = nullptr);
    // Stops the timers, ends and joins the serial writer, drops the USB link,
    // then closes the port.
    ~TMachineLink() override;

    // Settings: PortNumber, SpeedBaud, UsbComNumber, CommMethod and MachineType.
    void ReadSettings();
    void SetCommMethod(int method) { commMethod_ = method; }
    int CommMethod() const { return commMethod_; }
    void SetPortNumber(int number) { portNumber_ = number; }
    int PortNumber() const { return portNumber_; }
    void SetBaudRate(int baud) { speedBaud_ = baud; }
    int BaudRate() const { return speedBaud_; }
    void SetPortSettings(int port, int baud);
    void SetUsbComNumber(int index) { usbComNumber_ = index; }
    int UsbComNumber() const { return usbComNumber_; }
    // The machine type is "PAST" (pause before serial blocks at 19200 baud and more).
    void SetMachineTypePast(bool past) { machineTypePast_ = past; }
    bool MachineTypePast() const { return machineTypePast_; }

    // Starts the link of the serial methods: the port watch (1000 ms) and,
    // when withReader, the 30 ms reply reader.
    void StartSerialLink(bool withReader);
    // Stops the reply reader (interval 0) and the port watch.
    void StopTimers();
    QTimer& ComWatchTimer() { return tmComWatch_; }
    QTimer& CommReceiveTimer() { return tmCommReceive_; }
    // Interval of the reply reader; 0 means it does not run even when started.
    int CommReceiveIntervalMs() const { return commReceiveIntervalMs_; }

    // Serial port.
    bool OpenComPort(int number);
    void tmComWatchTimer();
    // Before the port setting and options dialogs: for at most 3 s, close the
    // port once its queues are empty, no reply is coming in and no writer
    // exists. True when closed. Bytes that come meanwhile are read and kept
    // for the reply reader; a half reply whose line has gone quiet for
    // kHalfReplyQuietMs (a stray byte, line noise) is dropped and does not
    // hold the port.
    bool CloseIdleComPort();
    bool IsPortOpen() const { return portOpen_ != 0; }
    void SetPortOpen(bool open) { portOpen_ = open ? 1 : 0; }
    bool OpenCommPort() { return false; }
    bool CloseCommPort() { return true; }
    bool IsDsrHold() const;
    bool CheckDsr() const { return IsDsrHold(); }
    void SetDsrCheck(std::uint8_t on) { dsrCheck_ = on; }
    platform::SerialPort& Port() { return port_; }

    // Serial writer.
    bool PrepareCommThread();
    bool PauseBeforeSerialSend();
    bool StartCommThread();
    std::uint8_t SerialErrorFlag() const { return serialError_.load(); }
    void SetSerialErrorFlag(std::uint8_t value) { serialError_.store(value); }
    // A writer exists that has not finished its block.
    bool WriterBusy() const;
    // Ends the writer where it stands and drops what the port has not sent:
    // nothing of a broken stream goes out after it has been reported.
    void AbandonSerialOutput();

    // Sends count bytes by method (0 and 2 serial, 1 USB; others send nothing):
    // 0 handed over, 2 the serial link could not take the block, 3 USB not ready.
    int SendCommand(int method, unsigned count, const std::uint8_t* bytes);
    int SendCommand(int method, unsigned count, const std::uint8_t* bytes, int ignored);

    // Sends the state request and waits for the state reply: 0 handed over (the
    // answer is in MachineState), else SendCommand's result.
    int ProbeMachine();

    // Replies. The reader dispatches every frame that has come in, in order, and
    // keeps a partial frame until it is complete or 3 s pass without a byte.
    void tmCommReceiveTimer();
    // Routes one frame on the main thread. Clears the USB receive buffer after
    // every reply; the USB hand-over calls it after letting go of its receive lock.
    void DispatchMachineReply(const TReplyFrame& frame);
    void SetMachineState(int value) { machineState_ = value; }
    int GetMachineState() const { return machineState_; }
    std::uint8_t ErrorReplyReceived() const { return errorReplyReceived_; }
    void SetErrorReplyReceived(std::uint8_t value) { errorReplyReceived_ = value; }
    void ShowMachineError(const TReplyFrame& frame);
    void ShowColorChange(const TReplyFrame& frame);
    void StoreMachineModel(const TReplyFrame& frame);
    void StoreCapMode(const TReplyFrame& frame);
    bool CapFrame() const { return capFrame_; }
    bool ConvertCap() const { return convertCap_; }
    bool WideCap() const { return wideCap_; }
    // Nothing the serial reader keeps needs resetting when a reply is missing.
    void ResetReceiveState() {}

    // Flags of the main window that the routing consults.
    void SetRemoteMode(bool on) { remoteMode_ = on ? 1 : 0; }
    bool RemoteMode() const { return remoteMode_ != 0; }
    void SetProductionOpen(bool on) { productionOpen_ = on ? 1 : 0; }
    void SetFrameCheckOpen(bool on) { frameCheckOpen_ = on ? 1 : 0; }
    bool FrameCheckOpen() const { return frameCheckOpen_ != 0; }
    void SetCapModeQuery(bool on) { capModeQuery_ = on ? 1 : 0; }
    bool CapModeQuery() const { return capModeQuery_ != 0; }
    TReplyTargets& Targets() { return targets_; }
    // The reply flags, model query mark and model of the one machine this link reaches.
    TMachineReplyState& ReplyState() { return replyState_; }

    // The USB receive buffer and its mutex, shared with the USB receive thread.
    std::array<std::uint8_t, kReplyBufferSize>& UsbReceiveBuffer() { return usbReceiveBuffer_; }
    std::mutex& UsbReceiveMutex() { return usbReceiveMutex_; }
    void SetUsbLink(std::unique_ptr<TUsbCommandLink> usb) { usb_ = std::move(usb); }
    TUsbCommandLink* UsbLink() { return usb_.get(); }

    // Parent of the message boxes the link shows.
    void SetDialogParent(QWidget* parent) { dialogParent_ = parent; }

signals:
    // An error reply was shown: the main window enables its Send button again
    // when it is disabled and a design window is open.
    void ErrorReplyShown();

private:
    void RouteReply(const TReplyFrame& frame);
    void ShowErrorReply(const TReplyFrame& frame);
    void RestartCommReceive();
    TRemoteMainReplies* Console() const { return remoteMode_ ? targets_.frmRemoteMain : nullptr; }

    // Settings and flags of the main window.
    int commMethod_ = 0;
    int portNumber_ = 1;
    int speedBaud_ = 38400;
    int usbComNumber_ = 0;
    bool machineTypePast_ = false;
    std::uint8_t portOpen_ = 0;
    std::uint8_t dsrCheck_ = 0;
    std::uint8_t remoteMode_ = 0;
    std::uint8_t productionOpen_ = 0;
    std::uint8_t frameCheckOpen_ = 0;
    std::uint8_t capModeQuery_ = 0;
    bool capFrame_ = false;
    bool convertCap_ = false;
    bool wideCap_ = false;
    int machineState_ = kStateNoAnswer;
    std::uint8_t errorReplyReceived_ = 0;
    TReplyTargets targets_;
    TMachineReplyState replyState_;
    QWidget* dialogParent_ = nullptr;

    // Serial link. The port outlives every writer (declared first, freed last).
    platform::SerialPort port_;
    std::mutex sendMutex_;
    std::atomic<std::uint8_t> serialError_{0};
    std::unique_ptr<CommThread> commThread_;
    TReplyAssembler assembler_;
    QTimer tmComWatch_;
    QTimer tmCommReceive_;
    int commReceiveIntervalMs_ = 0;

    // USB side.
    std::array<std::uint8_t, kReplyBufferSize> usbReceiveBuffer_{};
    std::mutex usbReceiveMutex_;
    std::unique_ptr<TUsbCommandLink> usb_;
};
