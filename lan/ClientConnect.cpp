#include "lan/ClientConnect.h"

#include "platform/Clock.h"

#include <QHostInfo>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace lan {

namespace {
constexpr qint64 kReadBufferBytes = 64 * 1024;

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
    partialTimer_.setSingleShot(true);
    connect(&partialTimer_, &QTimer::timeout, this, &TClientConnect::PartialTimeUp);
    // What waits beyond this stays with the system until the frames read are
    // handed on: a machine that floods the line costs no more memory than this.
    socket_->setReadBufferSize(kReadBufferBytes);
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
    if (OnDisconnected)
        OnDisconnected();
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

void TClientConnect::ReadBytes() {
    // Bytes that waited on the line while the program was busy continue the
    // frame they belong to; a frame still not whole when its time is up is
    // dropped by the partial timer once the line has nothing more.
    const QByteArray bytes = socket_->readAll();
    assembler_.Feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                    static_cast<std::size_t>(bytes.size()), platform::NowMs());
    DeliverFrames();
}

void TClientConnect::DeliverFrames() {
    // A handler may close the connection (and so free it) or run events.
    QPointer<TClientConnect> self(this);
    while (self && assembler_.HasFrame()) {
        const TReplyFrame frame = assembler_.TakeFrame();
        ++delivered_;
        if (OnFrame)
            OnFrame(frame);
    }
    if (self)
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
    // Bytes that came meanwhile count first.
    if (socket_->bytesAvailable() > 0) {
        ReadBytes();
        return;
    }
    assembler_.DropIfStalled(platform::NowMs());
    ArmPartialTimer();
}

} // namespace lan
