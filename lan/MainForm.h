#pragma once
// The network program's main window: the MDI frame that holds one window per
// connected machine, its menus and tool bar, the connection indicator, the
// machine server (opened at start, "Open" and "Break" in the Connection menu),
// the language choice and the window's size and state across starts.
#include "interfaces/MachineCommands.h"
#include "lan/LogWriter.h"
#include "lan/MachineServer.h"
#include "widgets/LanguageServices.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QAction;
class QMdiSubWindow;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;
class TReplyFrame;

namespace lan {

class TClientConnect;
class TDesignReadPool;
class TIndexKeeper;
class TMDIChild;

class TMainForm : public QMainWindow, private TMachineHandler {
    Q_OBJECT
public:
    // Colours of the connection indicator.
    static constexpr QRgb kSilver = 0xC0C0C0;
    static constexpr QRgb kLime = 0x00FF00;
    static constexpr QRgb kRed = 0xFF0000;
    static constexpr int kBreakSignalMs = 100;
    // How often the main window looks whether the design reads have ended.
    static constexpr int kReadMemoryCheckMs = 1000;
    enum WindowMode { kModeNormal = 0, kModeLanMonitor = 1 };

    // Reads the server's settings and opens the server on the stored port.
    TMainForm();
    // Stores the window's size and state.
    ~TMainForm() override;

    // Window size and the language module, after the constructor.
    void FormCreate();

    QAction* Action(const QString& objectName) const;
    QMenu* Menu(const QString& objectName) const;
    QLabel* ConnectionIndicator() const { return pnlClientConnection_; }
    QTimer& BreakSignalTimer() const { return *tmBreakSignal_; }
    QMdiArea* MdiArea() const { return mdiArea_; }

    // Services of the main window for the program's other windows.
    bool IsServerActive() const;
    quint16 ServerPort() const { return serverPort_; }
    // The port the server listens on when it is opened next.
    void SetServerPort(int port);
    int ChildMode() const { return childMode_; }
    void SetChildMode(int mode) { childMode_ = mode; }
    void RepaintMachineWindows();
    int SendNumber() const { return sendNumber_; }
    void SetSendNumber(int number) { sendNumber_ = number; }
    // A design has been sent since the last machine information reply: the
    // thumbnail index entry of that send waits for its machine to report it.
    bool DesignJustSent() const { return designJustSent_; }
    void SetDesignJustSent(bool sent) { designJustSent_ = sent; }
    // The thumbnail index the machine windows and the design transfer share.
    TIndexKeeper& DesignIndex() { return *designIndex_; }
    // The workers that read the designs the machine windows show.
    TDesignReadPool& DesignReads() { return *designReads_; }
    int Language() const { return language_; }
    // The machine table: "hosts" in the settings folder.
    std::filesystem::path HostsFile() const override;
    int ActiveConnectionCount() const;
    // At most this many machines at once (ETHPORT/maxConnections); one more is closed at once.
    int MaxConnections() const { return ServerSocket1->MaxConnections(); }

    // The machines: connection records in the order of connection, each with its window.
    const std::vector<TClientConnect*>& Connections() const { return ServerSocket1->Connections(); }
    TMDIChild* WindowOf(const TClientConnect& connection) const;
    std::vector<TMDIChild*> MachineWindows() const;

    // Sends bytes to the machine of a window.
    bool SendToMachine(TMDIChild& window, const std::uint8_t* bytes, std::size_t count);

    // The state probe of a window's machine: 68 first, "RJ" FF, then events are
    // processed until that machine answers ready or menu, at most 3 s.
    // Interrupted when the request could not be sent, MachineGone when the
    // machine went meanwhile and its window with all in it is freed; after
    // Asked the caller reads the window's state.
    ProbeOutcome ProbeMachine(TMDIChild& window);
    static constexpr int kProbeWaitMs = 3000;
    // The machines' log files: every machine window's lines go there, and stay
    // there after the window closed until their file holds them.
    TLogWriter& Logs() { return *logs_; }

    // Menu commands.
    void OpenO1Click();
    void BreakB1Click();
    void tmBreakSignalTimer();
    void EnvironmentoptionO1Click();
    // The design library, modal over the main window.
    void PatternP2Click();
    void English2Click();
    void Japanese2Click();
    void TileVerticalClick();
    void TileHorizontalClick();
    void TileCascadeClick();
    void HelpClick();
    void HelpAbout1Execute();
    void FileExit1Execute();
    // A system shutdown, the session's end or Ctrl+C: the program ends as by
    // File > Exit, without a box. The boxes and dialogs open now are closed
    // unanswered; what cannot be saved is told to whoever started the program.
    void EndAtShutdown();

    // The language look-up of this program.
    std::string GetSystemLanguageAbbrev() const;
    int FindLanguageModule() const;
    std::string LanguageNameOfLcid(int lcid) const;

protected:
    void showEvent(QShowEvent* event) override;
    // Ends every machine's session in its log, writes the logs and names
    // those that cannot be written.
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateForm();
    void CreateMenus();
    void CreateToolBar();
    // The Window menu's list of the machine windows, made afresh as it opens.
    void UpdateWindowMenu();
    void ChooseLanguageAtStart();
    language::LanguageMenu LanguageMenu() const;
    void StoreLanguageAndClose(int language);
    void WriteWindowPlacement();
    // Activates the server on the stored port; a port that cannot be listened
    // on is reported, naming it, and leaves the server closed.
    bool ActivateServer();
    void SetIndicatorColour(QRgb colour);
    QRgb IndicatorColour() const { return indicatorColour_; }
    // The machine server's handler: one window per machine, its frames to it.
    void MachineConnected(TClientConnect& connection) override;
    void MachineFrame(TClientConnect& connection, const TReplyFrame& frame) override;
    void MachineDisconnected(TClientConnect& connection) override;
    void MachineFilesTaken(TClientConnect& connection) override;
    void ConnectionsChanged() override;
    void OpenMachineWindow(TClientConnect& connection);
    // Logs "Log-out" in each machine window (the machine goes or the server
    // drops it) and closes the windows.
    void CloseAllMachineWindows();
    void EndMachineWindow(TMDIChild& window, bool aborted);
    // A machine log that cannot be saved is reported once, in a box that
    // leaves the server running, until it has been saved again.
    void LogNotSaved(const std::filesystem::path& file, int error);
    // The same for the thumbnail index's file.
    void IndexNotSaved(const std::filesystem::path& file, int error);
    // Tells the operator, or at a shutdown whoever started the program, which
    // files could not take what the program ends with.
    void NameUnsavedAtEnd(const std::vector<std::filesystem::path>& logs, bool index);
    // What the window shows of the connections: the indicator's count and,
    // with none left, silver, the language menu back and the tile items off.
    void UpdateConnectionState();
    // Gives the memory the design reads freed back to the system once no read
    // runs or waits: each worker's allocations lie in an arena of its own,
    // which keeps what was freed in it otherwise.
    void ReturnReadMemory();

    QMdiArea* mdiArea_ = nullptr;
    QLabel* pnlClientConnection_ = nullptr;
    QTimer* tmBreakSignal_ = nullptr;
    TMachineServer* ServerSocket1 = nullptr;
    std::unique_ptr<TLogWriter> logs_;
    std::set<std::filesystem::path> unsavedLogs_;
    bool indexUnsaved_ = false;
    bool designJustSent_ = false;
    std::map<QString, QAction*> actions_;
    std::map<QString, QMenu*> menus_;
    std::vector<QAction*> windowListActions_;
    QRgb indicatorColour_ = kSilver;

    quint16 serverPort_ = 7891;
    int childMode_ = kModeNormal;
    int sendNumber_ = 1;
    int windowHeight_ = 600;
    int windowWidth_ = 800;
    bool firstStart_ = true;
    int language_ = 0;
    bool closing_ = false;
    bool atShutdown_ = false;
    // Made after the start folder is known; they go after the machine windows.
    std::unique_ptr<TIndexKeeper> designIndex_;
    std::unique_ptr<TDesignReadPool> designReads_;
    QTimer* readMemoryTimer_ = nullptr;
    std::uint64_t readsReturned_ = 0; // reads started until the memory was last given back
    std::future<void> returning_;     // the memory being given back; waited for at the end
};

} // namespace lan
