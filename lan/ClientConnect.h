#pragma once
// One accepted machine connection: its record (names, address, port, index,
// target quantity), its socket and its own reply assembler. Bytes are read as
// they arrive (readyRead, main thread, no blocking read); every complete frame
// is handed on, in order, to the connection's frame handler, one share of the
// line per turn of the event loop. A frame not whole when its time is up is
// dropped once neither Qt nor the system holds anything more for it. The
// line is watched while it is quiet (TCP keepalive): a machine whose power or
// cable went without a word ends its connection in error.
#include "machine/ReplyFrame.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QTcpSocket;

namespace lan {

// How a quiet line is watched, in seconds: the first probe after `idle`, then
// one each `interval`; `count` probes unanswered end the connection.
struct TKeepAlive {
    int idle = 60;
    int interval = 10;
    int count = 5;
};

class TClientConnect : public QObject {
    Q_OBJECT
public:
    // The most bytes of one connection taken in one turn of the event loop.
    static constexpr qint64 kReadShare = 64 * 1024;
    // Program time after which a frame whose time is up is looked at again
    // when bytes for it still wait in the system.
    static constexpr int kRecheckMs = 10;

    // Takes the socket over (as a child).
    TClientConnect(QTcpSocket* socket, std::string remoteHost, const TKeepAlive& keepAlive, QObject* parent);
    ~TClientConnect() override;

    std::string LocalHost;
    std::string RemoteHost;
    std::string RemoteAddress;
    int RemotePort = 0;
    int Index = 0;
    std::int32_t TargetQuantity = 0;
    // The name the machine's production files go by; empty: none (its log
    // goes by its name, whichever of its connections holds this).
    std::string FileName;

    QTcpSocket* Socket() const { return socket_; }
    bool Connected() const;
    // Writes a frame to the machine; false when the connection cannot take it.
    bool Send(const std::uint8_t* bytes, std::size_t count);
    // Closes the connection; the disconnected handler follows.
    void Disconnect();
    // Reads at once what the machine sent until now (what Qt and the system
    // hold for the line, no more) and hands its frames on, as the program
    // ends: a machine's last frames still count.
    void TakeArrived();
    // The connection ended in error (no answer, the network), not closed by
    // either side nor reset by the machine.
    bool EndedInError() const { return endedInError_; }

    // A design transfer to this machine runs: its frames take the transfer's table.
    bool TransferActive = false;

    // The machine's window, while it is open.
    QPointer<QWidget> Window;

    // Either handler may clear or replace itself, or free the record, while it runs.
    std::function<void(const TReplyFrame&)> OnFrame;
    std::function<void()> OnDisconnected;
    // Frames dropped by the assembler (bad headers, late parts).
    std::size_t DroppedFrames() const { return assembler_.DroppedFrames(); }
    std::size_t DeliveredFrames() const { return delivered_; }
    bool HasPartialFrame() const { return assembler_.HasPartial(); }
    // The most bytes taken from the line in one turn of the event loop.
    std::size_t LargestRead() const { return largestRead_; }

private:
    void ReadBytes();
    void PartialTimeUp();
    void ArmPartialTimer();
    void DeliverFrames();
    void Ended();

    QTcpSocket* socket_;
    TReplyAssembler assembler_{kLanReplyLimits};
    QTimer partialTimer_;
    bool readQueued_ = false;
    std::size_t largestRead_ = 0;
    std::size_t delivered_ = 0;
    bool ended_ = false;
    bool endedInError_ = false;
    bool closedHere_ = false;
};

} // namespace lan
