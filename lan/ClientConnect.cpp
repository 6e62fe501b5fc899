#include "lan/ClientConnect.h"

#include "platform/Clock.h"
#include "platform/LifeWatch.h"

#include <QHostInfo>
#include <QTcpSocket>
#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/ioctl.h>

namespace lan {

namespace {
void WatchQuietLine(QTcpSocket& socket, const TKeepAlive& keepAlive) {
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0)
        return;
    const int idle = std::max(keepAlive.idle, 1);
    const int interval = std::max(keepAlive.interval, 1);
    const int count = std::max(keepAlive.count, 1);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// Bytes the system holds for the socket that Qt has not read yet.
qint64 WaitingInSystem(const QTcpSocket& socket) {
    int count = 0;
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0 || ::ioctl(static_cast<int>(fd), FIONREAD, &count) != 0)
        return 0;
    return count;
}
} // namespace

TClientConnect::TClientConnect(QTcpSocket* socket, std::string remoteHost, const TKeepAlive& keepAlive,
                               QObject* parent)
    : QObject(parent), RemoteHost(std::move(remoteHost)), socket_(socket) {
    socket_->setParent(this);
    LocalHost = QHostInfo::localHostName().toStdString();
    RemoteAddress = socket_->peerAddress().toString().toStdString();
    if (const auto mapped = socket_->peerAddress().toIPv4Address(); mapped != 0)
        RemoteAddress = QHostAddress(mapped).toString().toStdString();
    RemotePort = socket_->peerPort();
    // Qt takes at most one share of the line per turn of the event loop.
    socket_->setReadBufferSize(kReadShare);
    partialTimer_.setSingleShot(true);
    connect(&partialTimer_, &QTimer::timeout, this, &TClientConnect::PartialTimeUp);
    connect(socket_, &QTcpSocket::readyRead, this, &TClientConnect::ReadBytes);
    WatchQuietLine(*socket_, keepAlive);
    // A machine that closes or resets its end says goodbye; any other error
    // that ends the line (no answer to the probes, the network) aborts it.
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError && !closedHere_)
            endedInError_ = true;
    });
    connect(socket_, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            Ended();
    });
    connect(socket_, &QTcpSocket::disconnected, this, &TClientConnect::Ended);
}

void TClientConnect::Ended() {
    if (ended_)
        return;
    ended_ = true;
    // A handler may clear or replace itself: it runs from a copy of its own.
    if (const auto handler = OnDisconnected)
        handler();
}

TClientConnect::~TClientConnect() {
    socket_->disconnect(this);
}

bool TClientConnect::Connected() const {
    return socket_->state() == QAbstractSocket::ConnectedState;
}

bool TClientConnect::Send(const std::uint8_t* bytes, std::size_t count) {
    if (!Connected())
        return false;
    return socket_->write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(count)) ==
           static_cast<qint64>(count);
}

void TClientConnect::Disconnect() {
    closedHere_ = true;
    socket_->disconnectFromHost();
}

void TClientConnect::TakeArrived() {
    const platform::LifeWatch life(this);
    // One share at a time, as many as the line held when asked: a machine
    // that keeps sending holds the end up no longer.
    const qint64 arrived = socket_->bytesAvailable() + WaitingInSystem(*socket_);
    for (qint64 taken = 0; taken < arrived && !life.Gone(); taken += kReadShare) {
        // Qt reads from the system when it is asked to wait for no time at
        // all, and tells readyRead (ReadBytes) unless it is telling it now.
        if (socket_->bytesAvailable() == 0 &&
            (WaitingInSystem(*socket_) == 0 || !socket_->waitForReadyRead(0) || life.Gone()))
            return;
        if (socket_->bytesAvailable() > 0)
            ReadBytes();
    }
}

void TClientConnect::ReadBytes() {
    // Bytes that waited on the line while the program was busy continue the
    // frame they belong to; a frame still not whole when its time is up is
    // dropped by the partial timer once the line has nothing more. One share
    // at a time: a connection that has more waits for the next turn, so a
    // flood on one line holds up neither the other machines nor new ones.
    readQueued_ = false;
    const QByteArray bytes = socket_->readAll(); // Qt holds at most a share
    largestRead_ = std::max(largestRead_, static_cast<std::size_t>(bytes.size()));
    assembler_.Feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                    static_cast<std::size_t>(bytes.size()), platform::NowMs());
    const platform::LifeWatch life(this);
    DeliverFrames();
    // What came while a handler ran events is read on a later turn.
    if (!life.Gone() && !readQueued_ && socket_->bytesAvailable() > 0) {
        readQueued_ = true;
        QMetaObject::invokeMethod(this, &TClientConnect::ReadBytes, Qt::QueuedConnection);
    }
}

void TClientConnect::DeliverFrames() {
    // A handler may close the connection (and so free it) or run events.
    const platform::LifeWatch life(this);
    while (!life.Gone() && assembler_.HasFrame()) {
        const TReplyFrame frame = assembler_.TakeFrame();
        ++delivered_;
        if (const auto handler = OnFrame)
            handler(frame);
    }
    if (!life.Gone())
        ArmPartialTimer();
}

void TClientConnect::ArmPartialTimer() {
    const std::int64_t deadline = assembler_.PartialDeadlineMs();
    if (deadline < 0) {
        partialTimer_.stop();
        return;
    }
    const std::int64_t left = std::max<std::int64_t>(deadline - platform::NowMs(), 0);
    partialTimer_.start(platform::ScaledInterval(static_cast<int>(left)) + 1);
}

void TClientConnect::PartialTimeUp() {
    // Bytes that came meanwhile count first, also those the system still
    // holds (the program was stopped or busy past the frame's time, and the
    // socket has not been looked at since): they are read on this turn or
    // the next, and the time is looked at again after them.
    if (socket_->bytesAvailable() > 0) {
        ReadBytes();
        return;
    }
    if (WaitingInSystem(*socket_) > 0) {
        partialTimer_.start(platform::ScaledInterval(kRecheckMs));
        return;
    }
    assembler_.DropIfStalled(platform::NowMs());
    ArmPartialTimer();
}

} // namespace lan
