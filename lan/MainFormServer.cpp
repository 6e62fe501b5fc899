// The machine server as the main window runs it: opening and closing it, the
// connections it holds and what the window shows of them.
#include "lan/MainForm.h"

#include "lan/LanSettings.h"
#include "lan/MessageBoxes.h"
#include "messages/Lanmessage.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace lan {

bool TMainForm::IsServerActive() const {
    return ServerSocket1->isListening();
}

void TMainForm::SetServerPort(int port) {
    serverPort_ = static_cast<quint16>(port);
}

int TMainForm::ActiveConnectionCount() const {
    return static_cast<int>(
        std::count_if(connections_.begin(), connections_.end(), [](const QPointer<QTcpSocket>& s) {
            return s && s->state() == QAbstractSocket::ConnectedState;
        }));
}

bool TMainForm::ActivateServer() {
    if (ServerSocket1->isListening())
        return true;
    if (ServerSocket1->listen(QHostAddress::Any, serverPort_))
        return true;
    const std::string reason = ServerSocket1->errorString().toStdString();
    ShowError(this, Lanmessage::LoadStr(Lanmessage::_SServerNotOpened) + std::to_string(serverPort_) + ": " +
                        reason);
    return false;
}

void TMainForm::OpenO1Click() {
    // A port that cannot be listened on leaves the server closed and the signal running.
    if (!ActivateServer())
        return;
    tmBreakSignal_->stop();
    SetIndicatorColour(kSilver);
}

void TMainForm::BreakB1Click() {
    ServerSocket1->close();
    CloseAllMachineWindows();
    SetIndicatorColour(kSilver);
    UpdateConnectionState();
    tmBreakSignal_->start();
}

void TMainForm::tmBreakSignalTimer() {
    SetIndicatorColour(IndicatorColour() == kSilver ? kRed : kSilver);
}

void TMainForm::SetIndicatorColour(QRgb colour) {
    indicatorColour_ = colour;
    pnlClientConnection_->setStyleSheet(QString("QLabel { background-color: #%1; color: black; }")
                                            .arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0')));
}

void TMainForm::ServerSocket1ClientConnect() {
    while (QTcpSocket* socket = ServerSocket1->nextPendingConnection()) {
        SetIndicatorColour(kLime);
        socket->setParent(this);
        connections_.emplace_back(socket);
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { ServerSocket1ClientDisconnect(socket); });
    }
    UpdateConnectionState();
}

void TMainForm::ServerSocket1ClientDisconnect(QTcpSocket* socket) {
    connections_.erase(std::remove(connections_.begin(), connections_.end(), socket), connections_.end());
    socket->deleteLater();
    UpdateConnectionState();
}

void TMainForm::CloseAllMachineWindows() {
    std::vector<QPointer<QTcpSocket>> closing;
    closing.swap(connections_);
    for (const QPointer<QTcpSocket>& socket : closing) {
        if (!socket)
            continue;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (mdiArea_)
        mdiArea_->closeAllSubWindows();
}

void TMainForm::UpdateConnectionState() {
    const int active = ActiveConnectionCount();
    if (active == 0) {
        if (!tmBreakSignal_->isActive())
            SetIndicatorColour(kSilver);
    }
    Action("Language2")->setEnabled(active == 0);
    for (const char* name : {"TileVertical", "TileHorizontal", "TileCascade"})
        Action(name)->setEnabled(active > 0);
    pnlClientConnection_->setText(QString::number(active));
}

} // namespace lan
