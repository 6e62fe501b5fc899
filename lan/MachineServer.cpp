/*
 * Accepts machine connections up to a limit, wraps each socket in a TClientConnect record named
 * from the hosts table, and passes its frames and its end to the handler. connections_ keeps the
 * records in connection order, and each record's Index is renumbered by Forget to match its
 * position. No two listed records share a FileName: a second connection of the same machine gets
 * an empty one until the older record leaves, and HandOverFiles then passes the name on. A record
 * leaves the list through Disconnected, or through its destroyed signal when a handler frees it.
 */
#include "lan/MachineServer.h"

#include "lan-core/HostsTable.h"
#include "lan-core/MachineLog.h"
#include "lan/ClientConnect.h"
#include "lan/LanSettings.h"
#include "platform/LifeWatch.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace lan {

TMachineServer::TMachineServer(TMachineHandler& handler, QObject* parent)
    : QObject(parent), handler_(handler), listener_(new QTcpServer(this)),
      maxConnections_(LanSettings::MaxConnections.defaultValue) {
    listener_->setObjectName("ServerSocket1");
    connect(listener_, &QTcpServer::newConnection, this, &TMachineServer::Accept);
}

TMachineServer::~TMachineServer() {
    // The records go with the server; the handler hears nothing more of them.
    for (TClientConnect* connection : connections_) {
        disconnect(connection, nullptr, this, nullptr);
        connection->OnFrame = nullptr;
        connection->OnDisconnected = nullptr;
    }
    connections_.clear();
}

bool TMachineServer::Listen(quint16 port) {
    if (listener_->isListening())
        return true;
    return listener_->listen(QHostAddress::Any, port);
}

bool TMachineServer::IsListening() const {
    return listener_->isListening();
}

QString TMachineServer::ErrorString() const {
    return listener_->errorString();
}

void TMachineServer::Close() {
    listener_->close();
    DropAll();
}

void TMachineServer::DropAll() {
    std::vector<TClientConnect*> closing;
    // Emptying the list before aborting means a destroyed signal fired later finds no listed
    // record and does nothing; the cleared callbacks keep the abort from reaching the handler.
    closing.swap(connections_);
    for (TClientConnect* connection : closing) {
        connection->OnFrame = nullptr;
        connection->OnDisconnected = nullptr;
        connection->Socket()->abort();
        connection->deleteLater();
    }
}

void TMachineServer::SetMaxConnections(int limit) {
    // No limit at all or a negative one would refuse every machine but one: the default instead.
    maxConnections_ = limit > 0 ? limit : LanSettings::MaxConnections.defaultValue;
}

std::string TMachineServer::MachineNameOf(const QString& address) const {
    hoststable::Lines lines;
    if (hoststable::Open(handler_.HostsFile(), lines) == hoststable::OpenResult::Failed)
        return {};
    return hoststable::NameOfAddress(lines, address.toStdString());
}

std::string TMachineServer::FileNameFor(const std::string& name) const {
    // Only a name fit for a file, and not one another machine already writes under.
    if (!machinelog::IsFileName(name))
        return {};
    for (const TClientConnect* other : connections_)
        if (other->FileName == name)
            return {};
    return name;
}

void TMachineServer::Accept() {
    while (QTcpSocket* socket = listener_->nextPendingConnection()) {
        // A connection over the limit is aborted without a record and without MachineConnected,
        // but ConnectionsChanged still fires after the loop.
        if (static_cast<int>(connections_.size()) >= maxConnections_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QHostAddress peer = socket->peerAddress();
        if (const auto v4 = peer.toIPv4Address(); v4 != 0)
            peer = QHostAddress(v4);
        // Stored values below 1 give way to the defaults.
        auto positive = [](const platform::IntSetting& setting) {
            const int value = platform::Read(setting);
            return value > 0 ? value : setting.defaultValue;
        };
        const TKeepAlive keepAlive{positive(LanSettings::KeepAliveIdle),
                                   positive(LanSettings::KeepAliveInterval),
                                   positive(LanSettings::KeepAliveCount)};
        auto* connection = new TClientConnect(socket, MachineNameOf(peer.toString()), keepAlive, this);
        connection->FileName = FileNameFor(connection->RemoteHost);
        // The index is the position push_back is about to give the record.
        connection->Index = static_cast<int>(connections_.size());
        connections_.push_back(connection);
        connection->OnFrame = [this, connection](const TReplyFrame& frame) {
            handler_.MachineFrame(*connection, frame);
        };
        connection->OnDisconnected = [this, connection] { Disconnected(connection); };
        // A record a handler frees itself leaves the list with it.
        connect(connection, &QObject::destroyed, this, [this, connection] {
            // A record that Disconnected or DropAll already took off the list is not forgotten
            // twice.
            if (std::find(connections_.begin(), connections_.end(), connection) == connections_.end())
                return;
            Forget(connection);
            handler_.ConnectionsChanged();
        });
        handler_.MachineConnected(*connection);
    }
    handler_.ConnectionsChanged();
}

void TMachineServer::Forget(TClientConnect* connection) {
    // Callers make sure the record is listed. Removing index 1 of three records renumbers the
    // third record from 2 to 1.
    connections_.erase(std::find(connections_.begin(), connections_.end(), connection));
    for (std::size_t i = 0; i < connections_.size(); ++i)
        connections_[i]->Index = static_cast<int>(i);
}

void TMachineServer::Disconnected(TClientConnect* connection) {
    if (std::find(connections_.begin(), connections_.end(), connection) == connections_.end())
        return;
    // These watches let the code tell whether the handler destroyed the server or the record while
    // it ran.
    const platform::LifeWatch life(this);
    const platform::LifeWatch recordLife(connection);
    handler_.MachineDisconnected(*connection);
    // The handler may have broken the server or freed the record meanwhile.
    if (life.Gone() || recordLife.Gone() ||
        std::find(connections_.begin(), connections_.end(), connection) == connections_.end())
        return;
    Forget(connection);
    connection->OnFrame = nullptr;
    connection->OnDisconnected = nullptr;
    // The record is freed only when the event loop runs again, so its FileName can still be read
    // on the next line.
    connection->deleteLater();
    // Forget has already run, so FileNameFor no longer counts the leaving record's name as taken.
    HandOverFiles(connection->FileName);
    handler_.ConnectionsChanged();
}

void TMachineServer::HandOverFiles(const std::string& fileName) {
    // The machine came back while its old connection still stood: its newer
    // connection takes the files the old one leaves.
    if (fileName.empty())
        return;
    for (TClientConnect* other : connections_) {
        // Only a record that has no file name yet, comes from the machine of that name and does
        // not clash with another record's name takes the name; the first such record in connection
        // order wins.
        if (other->FileName.empty() && other->RemoteHost == fileName && FileNameFor(fileName) == fileName) {
            other->FileName = fileName;
            handler_.MachineFilesTaken(*other);
            return;
        }
    }
}

} // namespace lan
