#pragma once
// The window of one connected machine inside the main window: what the
// machine reports (model, current design, progress, repeat, state), its log,
// and the buttons that open the windows working on that machine. Its reply
// dispatcher routes every frame of its own connection.
#include "lan/ClientConnect.h"
#include "lan-core/MachineLog.h"
#include "lan/MachineWindowHooks.h"
#include "machine/ReplyFrame.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QFrame;

namespace lan {

class TClientConnect;
class TMachineDesign;
class TMainForm;

class TMDIChild : public QWidget {
    Q_OBJECT
public:
    // Machine states as the state replies give them.
    static constexpr int kStateDriving = 68;
    static constexpr int kStateMenu = 4;
    static constexpr int kStateError = 3;
    static constexpr int kStateChange = 1;
    static constexpr int kStateReady = 0;
    static constexpr int kReceiveWaitMs = 250;
    static constexpr int kReceiveWaitTicks = 12;
    static constexpr int kBlinkMs = 200;

    TMDIChild(TMainForm& mainForm, TClientConnect& connection);
    ~TMDIChild() override;

    // The log of the machine's earlier connections, and the connection rows.
    void BindMachine();
    void StartReceiveWait();
    // The machine has gone: the window's timers stop, nothing more is logged but its last line.
    void EndMachine();
    // Lays the window out by the program's window mode.
    void ApplyWindowMode(int mode);
    // The frame around the window takes the window's size.
    void FitFrame();

    TClientConnect* Connection() const { return connection_; }
    std::string MachineName() const;

    // The machine's state: 68 driving (or no answer since the last request), 4 menu, 3 error, 1, 0 ready.
    int GetMachineState() const { return machineState_; }
    void SetMachineState(int value) { machineState_ = value; }
    void MarkMachineBusy() { machineState_ = kStateDriving; }
    int MachineModel() const { return machineModel_; }
    int NeedleCount() const { return needleCount_; }

    // Routes one frame of this window's machine. In transfer mode (a design
    // transfer runs) the table differs: no error lines, no DSM, no push, the
    // design list only to the pattern list, and PPR marks the transfer ready.
    enum class TDispatchMode { Normal, Transfer };
    void DispatchMachineReply(const TReplyFrame& frame, TDispatchMode mode = TDispatchMode::Normal);
    bool TransferReady() const { return transferReady_; }
    void SetTransferReady(bool ready) { transferReady_ = ready; }

    void SetHooks(std::unique_ptr<TMachineWindowHooks> hooks);
    TMachineWindowHooks& Hooks() { return *hooks_; }
    // Puts `hooks` in place (null: the defaults) and hands back the former ones.
    std::unique_ptr<TMachineWindowHooks> ExchangeHooks(std::unique_ptr<TMachineWindowHooks> hooks);

    // The log.
    const machinelog::TMachineLog& Log() const { return log_; }
    void LogEvent(const std::string& text);
    void AddMachineLog(const TReplyFrame& record);
    void ShowMachineError(const std::string& text);
    void LogMachineErrorState(const TReplyFrame& reply);
    void LogConnectionAborted(const std::string& text);
    void LogErrorRelease();
    // Shows the new lines and writes the file now rather than after the current events.
    void FlushLog();
    // Empties the log, its memo and its file.
    void ClearLog();

    // Controls.
    QToolButton* sbDetail = nullptr;
    QToolButton* sbRemote = nullptr;
    QToolButton* sbPattern = nullptr;
    QToolButton* spdLogScoop = nullptr;
    QToolButton* sbDesign = nullptr;
    QLabel* Image1Drive = nullptr;
    QLabel* Image2Stop = nullptr;
    QLabel* Image3Change = nullptr;
    QLabel* Image4Stop = nullptr;
    QFrame* pnlMacState = nullptr;
    QLabel* ImageRepeat = nullptr;
    QLineEdit* edRepeat2 = nullptr;
    QProgressBar* progProgress = nullptr;
    QWidget* paintThumbnail = nullptr;
    QLabel* lblPatternName = nullptr;
    QLabel* lblMacType = nullptr;
    QPlainTextEdit* memoLog = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QPushButton* btnProgReset = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* tmReceiveWait = nullptr;
    QTimer* tmBlink = nullptr;

    void sbDetailClick();
    void sbRemoteClick();
    void sbDesignClick();
    void spdLogScoopClick();
    void btnProgResetClick();
    void btnCloseClick();
    void memoLogClick();

    // Reply handlers.
    void OnMachineInfo(const TReplyFrame& frame);
    void OnMachineState(const TReplyFrame& frame, bool transfer = false);
    void OnProgress(const TReplyFrame& frame);
    void OnRepeatReply(const TReplyFrame& frame);
    void OnDesignListReply(const TReplyFrame& frame);
    void OnDesignTopReply(const TReplyFrame& frame);

    bool DesignPresent() const;
    // The machine's design on the PC: the index entry, its preview, the push.
    TMachineDesign& Design() { return *design_; }
    bool StatePanelRed() const { return panelRed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateForm();
    void tmReceiveWaitTimer();
    void tmBlinkTimer();
    void ShowStateImage(QLabel* shown);
    void ScheduleRefresh();
    void Refresh();
    void SetRepeatText(const QString& text, bool icon);
    void SetProgressMaximum(int maximum);
    void SetProgressValue(int value);
    void SetPositionText(const QString& text);
    void SetModelText(const QString& text);
    void SetPanelRed(bool red);
    void SetLogRed(bool red);
    void ShowRepeat(std::uint16_t total, std::uint16_t current);
    void ShowNoDesign();
    void SetPatternText(const QString& text, bool red);
    // Runs the state probe for a button; false (with its box shown) when the
    // machine refuses or the window went meanwhile.
    bool ProbeForCommand();
    void PutLogLine(const std::string& line, int mark);
    void ScheduleLogFlush();
    void ShowLog();
    void ShowLogChanges();
    void MarkTopLine(int characters);
    std::tm Now() const;

    TMainForm& mainForm_;
    QPointer<TClientConnect> connection_;
    std::unique_ptr<TMachineDesign> design_;
    std::unique_ptr<TMachineWindowHooks> hooks_;
    machinelog::TMachineLog log_;
    std::filesystem::path logFile_;
    bool logFlushQueued_ = false;
    // Lines put on top of the log since the memo last showed it; or the memo
    // is to show the log anew.
    std::size_t memoNewLines_ = 0;
    bool memoRebuild_ = false;
    int markCharacters_ = machinelog::kEventLineMark;
    bool logRed_ = false;

    // What the controls are to show.
    struct TShown {
        QString repeat;
        bool repeatIcon = false;
        int progressMaximum = 100;
        int progressValue = 0;
        QString position;
        QString model = "Unknown";
        QLabel* stateImage = nullptr;
        QColor colour;
        QString pattern;
        bool patternRed = false;
    } shown_;
    bool refreshQueued_ = false;
    bool shownPanelRed_ = false;
    bool panelPainted_ = false;
    bool shownPatternRed_ = false;

    int machineState_ = kStateDriving;
    int machineModel_ = 0;
    int needleCount_ = 15;
    int designNumber_ = 0;
    std::uint16_t repeatCurrent_ = 0;
    int savedPosition_ = 0;
    int receiveTicks_ = 0;
    bool blink_ = false;
    bool panelRed_ = false;
    bool transferReady_ = false;
};

} // namespace lan
