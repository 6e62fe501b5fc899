// The machine server as the main window runs it: opening and closing it, one
// record and one window per connected machine, the frames of each connection
// to its own window, the requests and the state probe.
#include "lan/MainForm.h"

#include "lan/ClientConnect.h"
#include "lan/IndexKeeper.h"
#include "lan/MDIChild.h"
#include "lan/MessageBoxes.h"
#include "machine/CommandFrame.h"
#include "messages/Lanmessage.h"
#include "platform/Clock.h"
#include "platform/LifeWatch.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTcpSocket>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace lan {

namespace {
constexpr const char* kLinesKept = "Its lines are kept and saved as soon as the file can be written.";
constexpr const char* kChangesKept = "Its changes are kept and saved as soon as the file can be written.";

// The box of a file that cannot be written: the file, why, and what is kept.
std::string NotSavedText(const std::filesystem::path& file, int error, const char* kept) {
    return file.string() + "\n" + Lanmessage::LoadStr(Lanmessage::_SReadOnlyNotFound) + "\n" + std::strerror(error) +
           "\n" + kept;
}
} // namespace

bool TMainForm::IsServerActive() const {
    return ServerSocket1->IsListening();
}

void TMainForm::SetServerPort(int port) {
    serverPort_ = static_cast<quint16>(port);
}

int TMainForm::ActiveConnectionCount() const {
    // The window is made before its server.
    return ServerSocket1 ? ServerSocket1->ConnectionCount() : 0;
}

bool TMainForm::ActivateServer() {
    if (ServerSocket1->Listen(serverPort_))
        return true;
    const std::string reason = ServerSocket1->ErrorString().toStdString();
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
    CloseAllMachineWindows();
    ServerSocket1->Close();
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

// ---- Connections ----

void TMainForm::MachineConnected(TClientConnect& connection) {
    SetIndicatorColour(kLime);
    OpenMachineWindow(connection);
}

void TMainForm::ConnectionsChanged() {
    UpdateConnectionState();
}

void TMainForm::OpenMachineWindow(TClientConnect& connection) {
    auto* window = new TMDIChild(*this, connection);
    connection.Window = window;
    window->BindMachine();
    QMdiSubWindow* sub =
        mdiArea_->addSubWindow(window, Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowTitle(window->windowTitle());
    window->FitFrame();
    window->Edit3->setText(QString::number(connection.Socket()->localPort()));
    QHostAddress local = connection.Socket()->localAddress();
    if (const auto v4 = local.toIPv4Address(); v4 != 0)
        local = QHostAddress(v4);
    window->Edit4->setText(local.toString());
    sub->show();
    mdiArea_->setActiveSubWindow(sub);
    TileVerticalClick();
    // The new machine is asked who it is.
    const auto request = CommandFrame::Request(CommandFrame::kClassRead, 'R', 'I', 'R');
    connection.Send(request.data(), request.size());
    window->StartReceiveWait();
}

TMDIChild* TMainForm::WindowOf(const TClientConnect& connection) const {
    return qobject_cast<TMDIChild*>(connection.Window.data());
}

std::vector<TMDIChild*> TMainForm::MachineWindows() const {
    std::vector<TMDIChild*> windows;
    for (QMdiSubWindow* sub : mdiArea_->subWindowList())
        if (auto* window = qobject_cast<TMDIChild*>(sub->widget()))
            windows.push_back(window);
    return windows;
}

void TMainForm::MachineFrame(TClientConnect& connection, const TReplyFrame& frame) {
    // Frames go to the window of the connection they came on.
    if (TMDIChild* window = WindowOf(connection))
        window->DispatchMachineReply(frame, connection.TransferActive ? TMDIChild::TDispatchMode::Transfer
                                                                      : TMDIChild::TDispatchMode::Normal);
}

void TMainForm::MachineDisconnected(TClientConnect& connection) {
    TMDIChild* window = WindowOf(connection);
    if (!window)
        return;
    EndMachineWindow(*window, connection.EndedInError());
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        sub->close();
    else
        window->close();
}

void TMainForm::EndMachineWindow(TMDIChild& window, bool aborted) {
    window.EndMachine();
    if (aborted)
        window.LogConnectionAborted(Lanmessage::LoadStr(Lanmessage::_SAbortedMachine));
    window.LogEvent(Lanmessage::LoadStr(Lanmessage::_SLogOut));
    // The session's end is on disk at once.
    window.FlushLog();
}

void TMainForm::MachineFilesTaken(TClientConnect&) {
    // The log goes by the machine's name whichever connection holds its
    // files; the production detail takes the record's name when it opens.
}

void TMainForm::CloseAllMachineWindows() {
    if (ServerSocket1) {
        for (TClientConnect* connection : ServerSocket1->Connections())
            if (TMDIChild* window = WindowOf(*connection))
                EndMachineWindow(*window, false);
        ServerSocket1->DropAll();
    }
    if (mdiArea_)
        mdiArea_->closeAllSubWindows();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // From now on a file that cannot be written is named in one box, here.
    closing_ = true;
    // What the machines sent until now reaches their logs before "Log-out".
    for (const QPointer<TClientConnect>& connection : std::vector<QPointer<TClientConnect>>(
             ServerSocket1->Connections().begin(), ServerSocket1->Connections().end()))
        if (connection)
            connection->TakeArrived();
    CloseAllMachineWindows();
    // No machine connects any more: one that came while the box below is read
    // would be logged nowhere.
    ServerSocket1->Close();
    const std::vector<std::filesystem::path> unsaved = logs_->SaveAll();
    const bool indexUnsaved = designIndex_->Save() != 0;
    if (!unsaved.empty() || indexUnsaved)
        NameUnsavedAtEnd(unsaved, indexUnsaved);
    QMainWindow::closeEvent(event);
}

void TMainForm::NameUnsavedAtEnd(const std::vector<std::filesystem::path>& logs, bool index) {
    std::string names;
    for (const std::filesystem::path& file : logs)
        names.append("\n").append(file.string());
    if (index)
        names.append("\n").append(designIndex_->File().string());
    const std::string lost = logs.empty() ? "The last changes of the thumbnail index could not be saved."
                             : index      ? "The last lines of these machine logs and the last changes of the "
                                            "thumbnail index could not be saved."
                                          : "The last lines of these machine logs could not be saved.";
    const std::string text = Lanmessage::LoadStr(Lanmessage::_SReadOnlyNotFound) + names + "\n" + lost;
    if (atShutdown_)
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        ShowError(this, text);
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

void TMainForm::LogNotSaved(const std::filesystem::path& file, int error) {
    if (closing_ || !unsavedLogs_.insert(file).second)
        return;
    ShowErrorModeless(this, NotSavedText(file, error, kLinesKept));
}

void TMainForm::IndexNotSaved(const std::filesystem::path& file, int error) {
    if (closing_ || indexUnsaved_)
        return;
    indexUnsaved_ = true;
    ShowErrorModeless(this, NotSavedText(file, error, kChangesKept));
}

// ---- Sending ----

bool TMainForm::SendToMachine(TMDIChild& window, const std::uint8_t* bytes, std::size_t count) {
    TClientConnect* connection = window.Connection();
    return connection && connection->Send(bytes, count);
}

ProbeOutcome TMainForm::ProbeMachine(TMDIChild& window) {
    const platform::LifeWatch life(&window);
    window.MarkMachineBusy();
    const auto request = CommandFrame::Request('R', 'R', 'J', 0xFF);
    if (!SendToMachine(window, request.data(), request.size()))
        return ProbeOutcome::Interrupted;
    const std::int64_t end = platform::NowMs() + kProbeWaitMs;
    // Only the probed machine's answer ends the wait. Once the time is up,
    // what waits is taken once more before the state is judged: an answer
    // that came in time while the program was held still counts.
    for (bool timeUp = false;;) {
        const int state = window.GetMachineState();
        if (state == TMDIChild::kStateReady || state == TMDIChild::kStateMenu || timeUp)
            return ProbeOutcome::Asked;
        timeUp = platform::NowMs() >= end;
        if (timeUp)
            platform::ProcessWaitingEvents();
        else
            platform::WaitProcessingEvents(5);
        if (life.Gone())
            return ProbeOutcome::MachineGone;
    }
}

} // namespace lan
