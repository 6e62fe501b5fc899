#pragma once
// The link program's main window: an MDI frame holding one window per open
// design; its dialogs reach it as their owner. Its command groups
// live in their own source files (MainFormUi.cpp builds the menus and bars,
// MainFormModes.cpp the command states).
#include "design/DblList.h"
#include "design/DesignReader.h"
#include "widgets/DesignHost.h"
#include "design/StitchRecord.h"
#include "widgets/ParamControls.h"
#include "interfaces/RemoteConsole.h"
#include "link/UsbLinkControl.h"
#include "interfaces/FrameCheckHost.h"

#include <QMainWindow>
#include <QPointer>
#include <QPrinter>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QLineEdit;
class QTimer;
class QToolBar;
class QWidget;

class TViewForm;
class TAboutBox;
namespace platform {
class TFileJob;
} // namespace platform
class TfrmFileOpen;
class TMachineLink;
class TUsbLink;
struct TSendFiles;

// The step of the view-move buttons (mm) that the step field shows at start.
inline constexpr int kInitialMovePitch = 10;

class TMainForm : public QMainWindow, public TDesignHost {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* owner = nullptr);
    ~TMainForm() override;

    // Runs the creation steps: splash, settings, language, communication choice,
    // modes, dropped files, machine link, start folder.
    void FormCreate();

    // The command-line design handed over by the entry (see ParseCommandLineDesign).
    void SetCommandLineDesign(const std::string& text, int state);

    // Opening designs: by full path (command line, hand-over), dropped files,
    // and the Open command.
    // A design that is not a regular file or cannot be read to its end is
    // reported, unless reportFailure is false (a hand-over tried again).
    bool OpenDesignByName(const std::string& path, bool reportFailure = true);
    void OpenDroppedDesign(const QStringList& paths);
    void PatternOpen1Click();
    // How the read of a design for a new window ended: read; failed (result
    // says why); its folder not ready (told); given up by the operator or the
    // program's end; or the main window went meanwhile (touch nothing).
    struct TDesignLoad {
        enum class End { Read, Failed, NotReady, Cancelled, Gone } end = End::Failed;
        DesignReadResult result = DesignReadResult::NotOpened;
    };
    // Reads a design into a new window's objects. The file work runs off the
    // main thread while the operator waits (a wait cursor, then a box with
    // Cancel); the window takes what it read.
    TDesignLoad ReadDesignFile(TViewForm& view, const std::string& path, int designType, int tapeCoding);
    // True when the path is open already; otherwise it joins the list.
    bool IsDesignOpen(const std::string& path);
    // Takes a path off the list of open designs, and nothing else (a design
    // that failed to open: a temporary information copy of that name may
    // belong to another open design).
    void ForgetOpenDesign(const std::string& path);
    void ResetDesignParameters(TViewForm& view);
    void FinishOpen(TViewForm& view, const std::string& path);
    void OpenChosenDesign(TfrmFileOpen& dialog);
    void UpdateStatusBar();
    void UpdateDesignInfo();
    void StoreViewCount();
    TViewForm* ActiveView() const;
    QList<TViewForm*> DesignWindows() const;

    // The design host side of the main window.
    bool SimpleEditActive() const override { return simpleEdit_; }
    void EndSimpleEdit() override;
    int SaveChangedDesign(TViewForm& view) override;
    void RemoveOpenDesign(const std::string& path) override;
    void DesignWindowClosing(bool lastOne) override;
    int DesignWindowCount() const override;
    void SyncViewButtons(bool jumpLines, bool eachBlock, bool needlePoints, bool dotSize) override;
    bool EditPanelVisible() const override;
    void DisableEachBlockButton() override;
    void RaiseEachBlockButton() override;
    std::uint32_t ClothColorSetting() const override;
    void ShowIndicators(const IndicatorState& state) override;
    void HideIndicators(const TViewForm* leaving) override;
    void SetStatusText(const std::string& text) override;

    // Accessors other windows use.
    bool IsNotSingleView() const override;
    void InvalidateActiveView();
    bool GetBorerType() const { return borerType_; }
    void SetBorerType(bool value) { borerType_ = value; }
    int GetInfoReadFlag() const { return qm1Rd_; }
    void SetInfoReadFlag(int value) { qm1Rd_ = value; }
    void SetRemoteMode(bool value);
    bool RemoteMode() const { return remoteMode_; }
    void SetProductionOpen(bool value);
    bool IsPortOpen() const;

    // The machine link: the send operation, the state probe and the state.
    TMachineLink& Link() { return *link_; }
    TMachineReplyState& ReplyState();
    int SendCommand(unsigned count, const std::uint8_t* bytes);
    ProbeOutcome ProbeMachine();
    int MachineStateValue() const;

    // Command states.
    void UpdateCommandStates(bool enable);
    void SetMachineType(int type);
    // SetMachineType without storing the type.
    void ApplyMachineType(int type);
    void ToggleModeToolbar();

    // Modes (MainFormRemote.cpp). The remote-mode button checks the link,
    // probes the machine and runs the remote console modally.
    void tbtnRemoteModeClick();
    void tbtnSendModeClick();
    void SetRemoteModeCommands();
    // Send-mode button down, then the send-mode command.
    void ReturnToSendMode();
    // The machine check of the remote mode, production and frame check
    // commands: the USB write pipe, then the state probe, each failure reported
    // once with the information icon. leave runs on every failure: after the
    // report of the link, before the report of a busy or silent machine.
    // True when the machine is ready.
    bool CheckMachineReady(const std::function<void()>& leave);
    // How remote mode creates its console (handed over by the program entry).
    void SetRemoteConsoleFactory(TRemoteConsoleFactory factory);
    // The production window (P&roduction, and the console's production command).
    void SetProductionWindowFactory(TProductionWindowFactory factory) { productionFactory_ = std::move(factory); }
    std::unique_ptr<TProductionWindow> NewProductionWindow(QWidget* owner);
    void PRoduct1Click();
    // The buffers of the running remote mode; null outside it.
    std::shared_ptr<TRemoteSession> RemoteSession() const { return remoteSession_.lock(); }
    // Forgets what the active receive side holds of a reply that did not come.
    void ResetReceiveState();

    // Frame check (MainFormFrameCheck.cpp): the machine check, the cap-mode
    // request, then the frame check window shown modally.
    void mFramecheckClick();
    // The frame check asks for the design to follow its frame move; the send
    // starts once the frame check has closed.
    void SendAfterFrameCheck() { sendAfterFrameCheck_ = true; }
    // How the frame check command creates its window (handed over by the program entry).
    void SetFrameCheckFactory(TFrameCheckFactory factory);
    // The full path of the active design window's design; empty when none is open.
    std::string FileNameOfActiveDesign() const;

    // Commands of the small windows.
    void SetAboutBox(TAboutBox* box);
    void Version1Click();
    void tbtnBackColorClick();

    // View buttons and view moves.
    void tbtnJumpLineClick();
    void tbtnNdlDownClick();
    void tbtnDotSizeClick();
    void tbtnEachClick();
    void tbtnZoominClick();
    void tbtnZoomoutClick();
    void edPitchMoveChange();
    void moveUpClick();
    void moveDownClick();
    void moveLeftClick();
    void moveRightClick();
    // Key flags a design transfer watches (read and cleared by it).
    std::uint8_t& KeyPressedFlag() { return keyPressed_; }
    std::uint8_t& EscPressedFlag() { return escPressed_; }

    // Port setting and communication choice.
    void N232setting1Click();
    void SetPortSettings(int port, int baud);
    void SetDsrCheck(std::uint8_t on);
    int SerialPortNumber() const { return portNumber_; }
    int SerialBaudRate() const { return baudRate_; }

    // Language modules and help.
    std::string GetSystemLanguageAbbrev() const;
    int FindLanguageModule() const;
    std::string LanguageNameOfLcid(int lcid) const;
    int Language() const { return language_; }
    void English2Click();
    void Japanese2Click();
    void Help2Click();

    // Saving designs: Save As, the save on close (SaveChangedDesign) and the
    // overwrite that ends simple edit. Results: 0 saved, 1 not written, 2 too
    // little free space, 3 the save dialog cancelled, 4 given up while the
    // call that makes it was in flight (whether it was made is told later).
    enum SaveResult : int {
        kSaveDone = 0,
        kSaveNotWritten = 1,
        kSaveDriveFull = 2,
        kSaveCancelled = 3,
        kSaveNotKnownYet = 4
    };
    void tbtnSaveAsClick();
    int SaveEditedDesign();
    int GetDataFormat() const { return dataFormat_; }
    void SetDataFormat(int value) { dataFormat_ = value; }
    int GetDesignType() const { return designType_; }
    void SetDesignType(int value) { designType_ = value; }

    // Options dialog, the communication method and the USB link's part in it; printing.
    void Setting3Click();
    void SetCommMethod(int method);
    int GetCommMethod() const { return commMethod_; }
    int GetUsbComNumber() const { return usbComNumber_; }
    void SetUsbComNumber(int index);
    // Starts the USB link (pipes and receive thread); false when it cannot start.
    bool StartUsbReceive();
    void SetUsbActive(bool active);
    bool UsbActive() const { return usbActive_; }
    bool UsbDeviceFound() const;
    // Lets the USB device go when the operator switches to a serial method.
    void ReleaseUsbDevice();
    void SetUsbLinkControl(std::unique_ptr<TUsbLinkControl> control);
    // The USB link (MainFormUsb.cpp).
    TUsbLink& UsbLink() { return *usbLink_; }
    bool IsUsbOpen() const;
    void StopUsbLink();
    void ResetUsbReceiveState();
    bool WriteUsbPipe(const std::uint8_t* bytes, std::size_t count);
    bool WriteUsbZeroBlock(const void* ignored, std::size_t count);
    // The needle count the needle panels lay out (NDLSPEC/NdlNumber as stored).
    int NeedleCount();
    void Print2Click();
    void Printersetup2Click();
    // The printer set-up dialog over parent (the production window's too).
    void RunPrinterSetup(QWidget* parent);
    void tbtnPrintClick();
    QPrinter& Printer();

    // Design parameter dialogs: adjust, repeat and offset.
    void sScaleClick();
    void sRepeatClick();
    void sOffsetClick();
    // Each of the three, created hidden and bound to the design, sets its indicator.
    void ResetParameterDialogs(TViewForm& view);
    // The information file of the active design (empty when none is open),
    // that design and the read switch, as the parameter dialogs write it.
    InfoFileTarget ParamFileTarget() const;

    // Design transfer (MainFormSend.cpp).
    void PatternSendClick();
    // Results as DesignTransfer::Result.
    int SendDesignSerial(const std::string& path);
    int SendDesignUsb(const std::string& path);
    // The information file over USB: sent whole, not sent (it could not be
    // opened or read, or its separator did not go), or broken off after part of it went.
    enum class UsbInfoSend { Sent, NotSent, Broken };
    UsbInfoSend SendInfoFileUsb(const TSendFiles& files);
    void StepSendProgress(int count);
    void ReportUsbSendResult();
    void btnCancelClick();
    // SendCommand's result.
    int SendZeroBytes(unsigned count);
    bool SendInfoHeader(const TSendFiles& files);
    void DisableCommandsForTransfer();
    void EnableCommandsAfterTransfer();
    void EnableModeToolbar();
    bool TransferRunning() const { return transferRunning_; }

    // Simple edit (MainFormEdit.cpp).
    void EasyEdit1Click();
    void btnEditReturnClick();
    void Easyedit2Click();
    void rgpSearchDataClick();
    void tbtnSearchLeftClick();
    void tbtnSearchNextClick();
    void spbChangeClick();
    void spbInsertClick();
    void spbDeleteClick();
    void spbNullClick();
    void Revert1Click();
    void UpdateDirtyIndicator();
    void SyncSearchMethod();
    void EnableBlockButtons(bool on);
    void ApplySearchStep();
    static int SearchStepSize(std::uint8_t code);
    void ShowStitchLabels(const std::string& number, const std::string& function, const std::string& x,
                          const std::string& y) override;
    class TEasyEditPanel* EditPanel() const { return editPanel_; }

    // Needle selection and frame-out dialogs (MainFormNeedles.cpp).
    void sNeedleClick();
    void sFrameoutClick();
    // Both dialogs, created hidden and bound to the design, set their indicators.
    void ResetNeedleDialogs(TViewForm& view);

    // Window commands.
    void Exit3Click();
    void TileVertical1Click();
    void TileHrizontal1Click();
    void Cascade1Click();
    void ArrangeIcons1Click();
    void Close1Click();

    QMdiArea* MdiArea() const { return mdiArea_; }
    QAction* Action(const QString& objectName) const;
    TDblList<std::string>& OpenDesignList() { return openDesignList_; }
    std::uint32_t ClothColor() const { return clothColor_; }
    const std::array<int, 16>& NeedleColorsTable() const { return needleColors_; }
    bool DesignOpen() const { return designOpen_; }
    const std::string& DesignPath() const { return designPath_; }

signals:
    void DesignHandOverTried(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class MainFormUi;
    void CreateForm();
    void ConnectCommands();
    void ConnectViewCommands();
    void MoveView(int dx, int dy);
    void FormPaint();
    void FormClose();
    void SchedulePaintCheck();
    void CheckDesignHandOver();
    // The path is the file of an open design window.
    bool IsDesignAlreadyOpen(const std::string& path) const;
    void ApplyStartMode();
    void StartMachineLink();
    void ShowSplash();
    void ShowHandOverNotice();
    void SetActionsEnabled(std::initializer_list<const char*> names, bool enabled);
    void SetMenusEnabled(std::initializer_list<const char*> names, bool enabled);
    void ChooseLanguageAtStart();
    void ShowCommunicationChoice();
    void WriteWindowPlacement();

    // Controls.
    QMdiArea* mdiArea_ = nullptr;
    QPointer<TAboutBox> aboutBox_;
    QToolBar* tbMode_ = nullptr;
    QLabel* statusInfo_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QWidget* pnlIndicator_ = nullptr;
    QLabel* pnlReceive_ = nullptr;
    QWidget* cberEasyEdit_ = nullptr;
    QWidget* pnlProg_ = nullptr;
    QProgressBar* progBar2_ = nullptr;
    QPushButton* btnCancel_ = nullptr;
    QWidget* pnlMoveSet_ = nullptr;
    QAction* moveSetAction_ = nullptr;
    QLineEdit* edPitchMove_ = nullptr;
    QSpinBox* upDown2_ = nullptr;
    std::map<QString, QAction*> actions_;
    std::map<QString, QMenu*> menus_;
    std::map<QString, QLabel*> indicators_;

    // Timers of the USB link (the serial link's port watch and reader are the link's own).
    QTimer* tmSync_ = nullptr;
    QTimer* tmUSBwatch_ = nullptr;
    QTimer* tmDsrCheckMsg_ = nullptr;

    // Working fields.
    TDblList<std::string> openDesignList_;
    std::string designPath_;
    int commMethod_ = 0;
    int usbComNumber_ = 0;
    int portNumber_ = 1;
    int baudRate_ = 38400;
    std::unique_ptr<TMachineLink> link_;
    std::string startMode_;
    std::string machineType_;
    std::string appliedMachineType_;
    bool machineTypePast_ = false;
    bool borerType_ = false;
    int qm1Rd_ = 1;
    int qm1Wr_ = 1;
    int dataFormat_ = 0;
    std::uint32_t clothColor_ = 0xFFFFFF;
    std::array<int, 16> needleColors_{}; // palette index of needles 1..16, as last read
    int language_ = 1033;
    int windowHeight_ = 600;
    int windowWidth_ = 800;
    std::string handOverPath_;
    bool handOverPending_ = true;
    bool firstStart_ = true;
    bool designOpen_ = false;
    bool simpleEdit_ = false;
    bool remoteMode_ = false;
    bool productionOpen_ = false;
    int selectedNeedle_ = 1;
    int movePitch_ = kInitialMovePitch; // the step the step field shows
    bool dotSizeUsable_ = false;
    std::uint8_t keyPressed_ = 0;
    std::uint8_t escPressed_ = 0;

    // Language modules and help.
    void ConnectLanguageCommands();
    void StoreLanguageAndClose(int language);

    // Saving designs.
    void ConnectSaveCommands();
    // The save dialog; an empty text when it was cancelled.
    std::string AskSavePath(const std::string& proposed);
    // The design as a tape in the data format of the save; nothing when that
    // is no tape coding.
    std::shared_ptr<const std::vector<std::uint8_t>> EncodeDesignTape(TViewForm& view) const;
    // A save given up while the call that makes it was in flight (the
    // operator was told that the outcome is told once its folder answers):
    // its design stays modified, and the program's close waits for it, until
    // the outcome comes; made, saved runs; then told(made, this) tells the
    // operator.
    void AwaitSaveOutcome(platform::TFileJob& job, std::function<void()> saved,
                          std::function<void(bool made, QWidget* parent)> told);
    // What a save of view (of oldPath) as path given up so does once it
    // turns out made: the window stands for path, unless it was closed or
    // saved elsewhere meanwhile, and its changes count as saved unless it was
    // changed since (a save as also makes them what "Edit revert" returns to).
    std::function<void()> SavedLater(TViewForm& view, const std::string& oldPath, const std::string& path,
                                     std::shared_ptr<const std::vector<std::uint8_t>> tape, bool revertPoint);
    // The window of oldPath stands for the design saved as path, saved.
    void TakeSavedDesign(TViewForm& view, const std::string& oldPath, const std::string& path, bool revertPoint);
    int savesNotKnown_ = 0;
    bool allSavesKnown_ = true;
    bool InfoFileIsWritten() const;
    // The design's header as its information file saved as target holds it.
    DesignInfoHeader SavedHeader(TViewForm& view, const std::filesystem::path& target) const;
    void MarkDesignSaved(TViewForm& view, const std::string& path);
    void RenameOpenDesign(TViewForm& view, const std::string& oldPath, const std::string& path);
    int designType_ = 1; // DesignType of the design opened or saved last (1: tape)

    // Options dialog and printing.
    void ConnectOptionsCommands();
    void ConnectPrintCommands();
    std::unique_ptr<TUsbLinkControl> usbControl_;
    bool usbActive_ = false;
    std::unique_ptr<QPrinter> printer_;
    bool printFromButton_ = false;

    // Design parameter dialogs.
    void ConnectParamCommands();
    void ShowIndicatorPanel(const char* name, bool on);

    // The USB link and its design transfer (MainFormUsb.cpp).
    void ConnectUsbLink();
    void StartUsbLinkAtStart();
    void UsbDesignSendEnded(int sendEnd);
    void EnableSendButtonIfDesignOpen();
    std::unique_ptr<TUsbLink> usbLink_;
    int usbInfoOutcome_ = 0;
    int usbSendOutcome_ = 0;
    bool usbReportPending_ = false; // the send thread reports at its end (no Cancel, no error reply)

    // Design transfer (MainFormSend.cpp).
    void ConnectSendCommands();
    void ShowTransferResult(int result);
    bool transferRunning_ = false;
    bool sendAfterFrameCheck_ = false;

    // Simple edit (MainFormEdit.cpp).
    void ConnectEditCommands();
    void AttachEditMenu(TViewForm* view, bool attach);
    void EditViewActivated();
    class TEasyEditPanel* editPanel_ = nullptr;
    std::uint8_t* searchMethod_ = nullptr;

    // Needle selection and frame-out dialogs.
    void ConnectNeedleCommands();

    // Frame check (MainFormFrameCheck.cpp).
    void ConnectFrameCheckCommands();
    TFrameCheckFactory frameCheckFactory_;
    std::unique_ptr<TFrameCheckHost> frameCheckHost_;

    // Remote mode (MainFormRemote.cpp).
    void ConnectRemoteCommands();
    void ConnectProductionCommand();
    void RunRemoteConsole();
    TRemoteConsoleFactory remoteConsoleFactory_;
    TProductionWindowFactory productionFactory_;
    std::unique_ptr<TRemoteHost> remoteHost_;
    std::weak_ptr<TRemoteSession> remoteSession_;

    // Paint-time checks.
    bool paintCheckScheduled_ = false;
    bool inHandOver_ = false;
    bool firstPaintDone_ = false;
    std::string lastHandOverTried_;
    DesignInfo activeInfo_{};
    std::string commandLineDesign_;
    int commandLineState_ = 0;
    bool closing_ = false;
};
