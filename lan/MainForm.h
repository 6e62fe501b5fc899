#pragma once
// The network program's main window: the MDI frame that holds one window per
// connected machine, its menus and tool bar, the connection indicator, the
// machine server (opened at start, "Open" and "Break" in the Connection menu),
// the language choice and the window's size and state across starts.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <map>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace lan {

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Colours of the connection indicator.
    static constexpr QRgb kSilver = 0xC0C0C0;
    static constexpr QRgb kLime = 0x00FF00;
    static constexpr QRgb kRed = 0xFF0000;
    static constexpr int kBreakSignalMs = 100;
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
    int Language() const { return language_; }
    // The machine table: "hosts" in the settings folder.
    std::filesystem::path HostsFile() const;
    int ActiveConnectionCount() const;

    // Menu commands.
    void OpenO1Click();
    void BreakB1Click();
    void tmBreakSignalTimer();
    void EnvironmentoptionO1Click();
    void English2Click();
    void Japanese2Click();
    void TileVerticalClick();
    void TileHorizontalClick();
    void TileCascadeClick();
    void HelpClick();
    void HelpAbout1Execute();
    void FileExit1Execute();

    // The language look-up of this program.
    std::string GetSystemLanguageAbbrev() const;
    int FindLanguageModule() const;
    std::string LanguageNameOfLcid(int lcid) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateForm();
    void CreateMenus();
    void CreateToolBar();
    void ChooseLanguageAtStart();
    void StoreLanguageAndClose(int language);
    void WriteWindowPlacement();
    // Activates the server on the stored port; a port that cannot be listened
    // on is reported, naming it, and leaves the server closed.
    bool ActivateServer();
    void SetIndicatorColour(QRgb colour);
    QRgb IndicatorColour() const { return indicatorColour_; }
    void ServerSocket1ClientConnect();
    void ServerSocket1ClientDisconnect(QTcpSocket* socket);
    void CloseAllMachineWindows();
    // What the window shows of the connections: the indicator's count and,
    // with none left, silver, the language menu back and the tile items off.
    void UpdateConnectionState();

    QMdiArea* mdiArea_ = nullptr;
    QLabel* pnlClientConnection_ = nullptr;
    QTimer* tmBreakSignal_ = nullptr;
    QTcpServer* ServerSocket1 = nullptr;
    std::vector<QPointer<QTcpSocket>> connections_;
    std::map<QString, QAction*> actions_;
    std::map<QString, QMenu*> menus_;
    QRgb indicatorColour_ = kSilver;

    quint16 serverPort_ = 7891;
    int childMode_ = kModeNormal;
    int sendNumber_ = 1;
    int windowHeight_ = 600;
    int windowWidth_ = 800;
    bool firstStart_ = true;
    int language_ = 0;
    bool closing_ = false;
};

} // namespace lan
