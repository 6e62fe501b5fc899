#pragma once
// The machine server: the listening socket, one TClientConnect record per
// connected machine (in the order of connection) and the routing of what
// each connection brings to the program's handler: a machine that connected,
// each complete frame in order, a machine that went. The records' names
// come from the machine table; a machine's production files go by its name,
// which one connection at a time holds.
#include <QObject>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

class QTcpServer;
class TReplyFrame;

namespace lan {

class TClientConnect;

// What the program does with the machines the server holds. The server calls
// it on the main thread; a handler may run events, close a connection or
// break the server while it runs.
class TMachineHandler {
public:
    virtual ~TMachineHandler() = default;
    // The machine table the records' names are read from.
    virtual std::filesystem::path HostsFile() const = 0;
    // A machine connected: its record is listed (names, file name, index).
    virtual void MachineConnected(TClientConnect& connection) = 0;
    // A complete frame of the machine, in the order of the line.
    virtual void MachineFrame(TClientConnect& connection, const TReplyFrame& frame) = 0;
    // The machine's connection ended, once per record; the record is still
    // listed and is freed later.
    virtual void MachineDisconnected(TClientConnect& connection) = 0;
    // The record took the files of its name, which an older connection of
    // the same machine held until now.
    virtual void MachineFilesTaken(TClientConnect& connection) = 0;
    // The list of connections changed (machines came or went).
    virtual void ConnectionsChanged() = 0;
};

class TMachineServer : public QObject {
    Q_OBJECT
public:
    TMachineServer(TMachineHandler& handler, QObject* parent);
    ~TMachineServer() override;

    // Listens on the port; false with ErrorString() when it cannot.
    bool Listen(quint16 port);
    bool IsListening() const;
    QString ErrorString() const;
    // Stops listening and drops every connection without a word to the handler.
    void Close();
    // Drops every connection without a word to the handler; the server listens on.
    void DropAll();

    // At most this many machines at once; one more is closed at once. A limit
    // of 0 or below gives way to the default.
    void SetMaxConnections(int limit);
    int MaxConnections() const { return maxConnections_; }

    // The machines: connection records in the order of connection.
    const std::vector<TClientConnect*>& Connections() const { return connections_; }
    int ConnectionCount() const { return static_cast<int>(connections_.size()); }

private:
    void Accept();
    void Disconnected(TClientConnect* connection);
    void Forget(TClientConnect* connection);
    void HandOverFiles(const std::string& fileName);
    std::string MachineNameOf(const QString& address) const;
    std::string FileNameFor(const std::string& name) const;

    TMachineHandler& handler_;
    QTcpServer* listener_;
    std::vector<TClientConnect*> connections_;
    int maxConnections_;
};

} // namespace lan
