#include "link/MainForm.h"

#include "design/InfoFile.h"
#include "link/CommandLine.h"
#include "link/ExportMessageForm.h"
#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "link/SplashForm.h"
#include "link/UsbLink.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/FileJob.h"
#include "platform/LifeWatch.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
#include "platform/WindowSize.h"
#include "widgets/DesignReadMessages.h"
#include "widgets/ViewForm.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

namespace {
constexpr int kDestroyPauseMs = 500;
constexpr int kWindowStateNormal = 0;
constexpr int kWindowStateMaximized = 2;
// The least side a stored window size gives the main window.
constexpr int kMinimumSide = 100;

bool HasDesignExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".tap" || ext == ".dst" || ext == ".dsb" || ext == ".dsz";
}

// A hand-over path is taken only when it names an existing regular design
// file. Whether it does is asked in a file work the operator may wait for,
// so a share that answers slowly or not at all never holds the window (one
// that does not answer names no design). None when the wait ended otherwise
// (the operator gave it up, the program ends): the hand-over stays.
std::optional<bool> AcceptableHandOver(QWidget* owner, const std::string& path) {
    const std::filesystem::path p(path);
    if (!p.is_absolute() || !HasDesignExtension(p))
        return false;
    const auto looked =
        platform::WaitForFileWork<bool>(owner, QString("Reading %1...").arg(QString::fromStdString(path)),
                                        [p](platform::TFileCall& call, bool& regular) {
                                            const std::filesystem::path real = platform::RealPathOf(p, call);
                                            if (!call.Touch(real))
                                                return;
                                            std::error_code ec;
                                            regular = std::filesystem::is_regular_file(real, ec);
                                            call.Untouch();
                                        });
    if (looked.end == platform::FileWaitEnd::Cancelled || looked.end == platform::FileWaitEnd::OwnerGone)
        return std::nullopt;
    return looked.Answered() && *looked.answer;
}

// Whether the command line's design exists (kDesignExists) or not
// (kDesignMissing, also when its folder does not answer), asked in a file
// work the operator may wait for. None when the wait ended otherwise.
std::optional<int> LookAtCommandLineDesign(QWidget* owner, const std::string& path) {
    const auto looked =
        platform::WaitForFileWork<int>(owner, QString("Reading %1...").arg(QString::fromStdString(path)),
                                       [path](platform::TFileCall& call, int& state) {
                                           state = kDesignMissing;
                                           const std::filesystem::path real =
                                               platform::RealPathOf(path, call);
                                           if (!call.Touch(real))
                                               return;
                                           state = ParseCommandLineDesign(path);
                                           call.Untouch();
                                       });
    if (looked.end == platform::FileWaitEnd::Cancelled || looked.end == platform::FileWaitEnd::OwnerGone)
        return std::nullopt;
    return looked.Answered() ? *looked.answer : kDesignMissing;
}
} // namespace

TMainForm::TMainForm(QWidget* owner) : QMainWindow(owner) {
    // 1. The form and its controls.
    CreateForm();
    // 2. Fields start cleared; the list of open designs is empty.
    // 3. Settings the constructor takes.
    {
        platform::IniSettings settings;
        using namespace LinkSettings;
        qm1Rd_ = settings.ReadInteger(Qm1Rd.section, Qm1Rd.name, Qm1Rd.defaultValue);
        qm1Wr_ = settings.ReadInteger(Qm1Wr.section, Qm1Wr.name, Qm1Wr.defaultValue);
        selectedNeedle_ = settings.ReadInteger(SelNdl.section, SelNdl.name, SelNdl.defaultValue);
        clothColor_ = static_cast<std::uint32_t>(
            settings.ReadInteger(BackColor.section, BackColor.name, BackColor.defaultValue));
        commMethod_ = settings.ReadInteger(CommMethod.section, CommMethod.name, CommMethod.defaultValue);
    }
    // 4.-7. No design path yet, edit panel hidden; the link with no answer
    // from the machine, its buffers and flags cleared, no port, no writer.
    designPath_.clear();
    cberEasyEdit_->hide();
    link_ = std::make_unique<TMachineLink>();
    link_->SetDialogParent(this);
    link_->SetCommMethod(commMethod_);
    usbLink_ = std::make_unique<TUsbLink>(*link_, platform::MakeUsbDevice(), *tmSync_, *tmUSBwatch_);
    usbLink_->SetDialogParent(this);
    link_->SetUsbLink(usbLink_->MakeCommandLink());
    usbControl_ = usbLink_->MakeLinkControl();
    ConnectCommands();
    ConnectUsbLink();
    // 5. The start folder.
    platform::CaptureStartFolder();
    SetDesignHost(this);
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (sub)
            if (auto* view = qobject_cast<TViewForm*>(sub->widget()))
                view->FormActivate();
    });
}

TMainForm::~TMainForm() {
    // 1. Window placement; a minimized window is stored as normal.
    WriteWindowPlacement();
    // 2. The list of open designs.
    openDesignList_.Clear();
    // 3.-5. The USB threads are joined before anything they use goes; the
    // serial port closes after its writer has ended.
    link_->SetUsbLink(nullptr);
    usbControl_.reset();
    usbLink_.reset();
    link_.reset();
    // 6. A short pause that lets pending events run.
    platform::WaitProcessingEvents(kDestroyPauseMs);
    if (DesignHost() == this)
        SetDesignHost(nullptr);
}

void TMainForm::WriteWindowPlacement() {
    using namespace LinkSettings;
    // A minimized window is stored as a normal one, with its normal size.
    const bool maximized = isMaximized() && !isMinimized();
    const QRect placed = isMinimized() ? normalGeometry() : geometry();
    platform::IniSettings settings;
    settings.WriteInteger(MainHeight.section, MainHeight.name, placed.height());
    settings.WriteInteger(MainWidth.section, MainWidth.name, placed.width());
    settings.WriteInteger(MainState.section, MainState.name,
                          maximized ? kWindowStateMaximized : kWindowStateNormal);
}

void TMainForm::SetCommandLineDesign(const std::string& text, int state) {
    commandLineDesign_ = text;
    commandLineState_ = state;
}

void TMainForm::FormCreate() {
    // 1. Splash for one second.
    ShowSplash();
    // 2. Settings.
    platform::IniSettings settings;
    {
        using namespace LinkSettings;
        startMode_ = settings.ReadString(StartMode.section, StartMode.name, StartMode.defaultValue);
        machineType_ = settings.ReadString(MachineType.section, MachineType.name, MachineType.defaultValue);
        portNumber_ = settings.ReadInteger(PortNumber.section, PortNumber.name, PortNumber.defaultValue);
        baudRate_ = settings.ReadInteger(SpeedBaud.section, SpeedBaud.name, SpeedBaud.defaultValue);
        usbComNumber_ = ReadUsbComNumber();
        windowHeight_ = settings.ReadInteger(MainHeight.section, MainHeight.name, MainHeight.defaultValue);
        windowWidth_ = settings.ReadInteger(MainWidth.section, MainWidth.name, MainWidth.defaultValue);
        borerType_ = settings.ReadBool(BorerType.section, BorerType.name, BorerType.defaultValue);
        commMethod_ = settings.ReadInteger(CommMethod.section, CommMethod.name, CommMethod.defaultValue);
        firstStart_ = settings.ReadBool(FirstStart.section, FirstStart.name, FirstStart.defaultValue);
    }
    // 3. Language.
    ChooseLanguageAtStart();
    // 4. Window size and state.
    platform::ResizeToStored(*this, windowWidth_, windowHeight_, kMinimumSide);
    // The window opens centred on the screen at the size it takes now.
    platform::CentreOnScreen(*this);
    if (settings.ReadInteger(LinkSettings::MainState.section, LinkSettings::MainState.name,
                             LinkSettings::MainState.defaultValue) == kWindowStateMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    // 5. Communication choice unless the operator chose not to be asked.
    if (!LinkSettings::Read(LinkSettings::FromNowOn)) {
        ShowCommunicationChoice();
        commMethod_ = LinkSettings::Read(LinkSettings::CommMethod);
        usbComNumber_ = LinkSettings::Read(LinkSettings::UsbComNumber);
    }
    // 6. Start mode and machine type.
    ApplyStartMode();
    // 7. Dropped files.
    setAcceptDrops(true);
    // 8. The machine link.
    StartMachineLink();
    // 9. The start folder as text.
    platform::CaptureStartFolder();
}

void TMainForm::ShowSplash() {
    TSplash0Form::ShowAtStart(this);
}

void TMainForm::ShowHandOverNotice() {
    TexportMessageForm::ShowNotice(this);
}

void TMainForm::StartMachineLink() {
    using namespace LinkSettings;
    link_->SetCommMethod(commMethod_);
    link_->SetPortSettings(portNumber_, baudRate_);
    link_->SetUsbComNumber(usbComNumber_);
    link_->SetMachineTypePast(machineTypePast_);
    if (commMethod_ == kCommRs232c || commMethod_ == kCommUsbCom)
        link_->StartSerialLink(true);
    else if (commMethod_ == kCommUsb)
        StartUsbLinkAtStart();
}

int TMainForm::SendCommand(unsigned count, const std::uint8_t* bytes) {
    return link_->SendCommand(commMethod_, count, bytes);
}

ProbeOutcome TMainForm::ProbeMachine() {
    return ProbeOutcomeOfSend(link_->ProbeMachine());
}

int TMainForm::MachineStateValue() const {
    return link_->GetMachineState();
}

TMachineReplyState& TMainForm::ReplyState() {
    return link_->ReplyState();
}

bool TMainForm::IsPortOpen() const {
    return link_->IsPortOpen();
}

void TMainForm::SetRemoteMode(bool value) {
    remoteMode_ = value;
    link_->SetRemoteMode(value);
}

void TMainForm::SetProductionOpen(bool value) {
    productionOpen_ = value;
    link_->SetProductionOpen(value);
}

void TMainForm::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    SchedulePaintCheck();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint)
        SchedulePaintCheck();
    return QMainWindow::eventFilter(watched, event);
}

// The paint checks may show windows and open designs, which a paint event
// must not do: they run right after the paint.
void TMainForm::SchedulePaintCheck() {
    if (paintCheckScheduled_ || closing_)
        return;
    paintCheckScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        paintCheckScheduled_ = false;
        FormPaint();
    });
}

void TMainForm::FormPaint() {
    if (closing_)
        return;
    // 1. Status line and command states.
    UpdateStatusBar();
    if (DesignWindowCount() == 0)
        UpdateCommandStates(false);
    // 2. A design handed over by another program.
    CheckDesignHandOver();
    // 3. The command-line design, at the first paint only.
    if (!firstPaintDone_) {
        firstPaintDone_ = true;
        if (commandLineState_ == kDesignNamed) {
            // Looked at now, off the main thread; the look waits with events,
            // so the program may have been closed meanwhile.
            const std::optional<int> state = LookAtCommandLineDesign(this, commandLineDesign_);
            if (!state || closing_)
                return;
            commandLineState_ = *state;
        }
        if (commandLineState_ == kDesignExists) {
            OpenDesignByName(commandLineDesign_);
        } else if (commandLineState_ == kDesignMissing) {
            platform::ShowMessageBox("Pattern is not found!", "Warning", platform::BoxIcon::Exclamation,
                                     platform::BoxButtons::Ok, this);
        }
    }
}

void TMainForm::CheckDesignHandOver() {
    handOverPath_ = LinkSettings::Read(LinkSettings::ExportPtn);
    handOverPending_ = LinkSettings::Read(LinkSettings::IsExportPtn);
    if (handOverPath_.empty() || !handOverPending_) {
        lastHandOverTried_.clear();
        return;
    }
    if (inHandOver_)
        return;
    // A handed-over design that could not be read stays pending and is tried
    // again at every paint (the other program may still be writing it). The
    // notice and the messages come with the first try of each value only:
    // a box or notice at every try would bring the next paint, and the next try.
    const bool firstTry = handOverPath_ != lastHandOverTried_;
    const std::string path = handOverPath_;
    if (!firstTry && IsDesignAlreadyOpen(path))
        return; // said once already
    inHandOver_ = true;
    lastHandOverTried_ = path;
    emit DesignHandOverTried(QString::fromStdString(path));
    const platform::LifeWatch life(this);
    const std::optional<bool> acceptable = AcceptableHandOver(this, path);
    // The look waits with events: the program may have been closed meanwhile.
    if (life.Gone())
        return;
    if (!acceptable || closing_) {
        inHandOver_ = false;
        return;
    }
    if (!*acceptable) {
        if (firstTry)
            ShowPatternNotFound(this);
        inHandOver_ = false;
        return;
    }
    if (firstTry)
        ShowHandOverNotice();
    // The notice waits with events: the program may have been closed (the
    // design then stays handed over for the next start), or another design
    // handed over in this one's place (the next paint takes that one). The
    // read waits so too, and OpenDesignByName looks again after it.
    if (!closing_ && LinkSettings::Read(LinkSettings::ExportPtn) == path &&
        LinkSettings::Read(LinkSettings::IsExportPtn))
        OpenDesignByName(path, firstTry);
    inHandOver_ = false;
}

bool TMainForm::IsDesignAlreadyOpen(const std::string& path) const {
    if (DesignWindowCount() == 0)
        return false;
    for (auto* node = openDesignList_.Head(); node; node = node->next)
        if (*node->data == path)
            return true;
    return false;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A running transfer keeps the program open until it ends.
    if (transferRunning_) {
        event->ignore();
        return;
    }
    // A save given up while the call that makes it was in flight is waited
    // for (with a box the operator may cancel): its design counts as saved
    // only once it is known made, and is asked for otherwise.
    if (!allSavesKnown_) {
        const QPointer<TMainForm> self = this;
        const platform::FileWaitEnd end =
            platform::RunFileWait(this, QStringLiteral("Waiting for the folder to answer a save..."), allSavesKnown_);
        if (!self || end == platform::FileWaitEnd::OwnerGone)
            return;
    }
    // Every design window is asked first; one that refuses keeps the program
    // open with all its design windows (none closes before all have agreed).
    for (TViewForm* view : DesignWindows()) {
        if (!view->FormCloseQuery()) {
            event->ignore();
            return;
        }
    }
    FormClose();
    event->accept();
}

void TMainForm::FormClose() {
    closing_ = true;
    // 1. No more USB re-detection.
    tmUSBwatch_->stop();
    // 2. The temporary information files of the open designs, by the kind of
    // drive each design lies on. The drives are asked off the main thread,
    // and a design whose share does not answer keeps the program no longer
    // than its drive is waited for: the program ends in any case.
    if (DesignWindowCount() > 0) {
        InfoTempFolders temps;
        temps.StartFolder = platform::StartFolder();
        std::vector<std::filesystem::path> designs;
        for (auto* node = openDesignList_.Head(); node; node = node->next)
            designs.emplace_back(*node->data);
        const QPointer<TMainForm> self = this;
        platform::WaitForFileWork<bool>(
            this, QStringLiteral("Closing the designs..."),
            [designs, temps](platform::TFileCall& call, bool&) {
                for (const std::filesystem::path& design : designs) {
                    if (!call.Touch(design))
                        continue; // its drive does not answer: nothing of it is known
                    const storage::DriveType drive = platform::DriveTypeOf(design);
                    call.Untouch();
                    if (!call.Touch(temps.StartFolder))
                        return;
                    DeleteTempInfoFile(design, drive, temps);
                    call.Untouch();
                }
            });
        if (!self)
            return;
    }
    // 3. The design windows go without further questions.
    for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
        mdiArea_->removeSubWindow(sub);
        delete sub;
    }
    // 4.-6. The link's timers stop; the USB threads end and are joined, and
    // both USB pipes close.
    link_->StopTimers();
    usbLink_->Shutdown();
    tmDsrCheckMsg_->stop();
}

bool TMainForm::IsNotSingleView() const {
    return DesignWindowCount() != 1;
}

void TMainForm::InvalidateActiveView() {
    if (TViewForm* view = ActiveView())
        view->update();
}

void TMainForm::Exit3Click() {
    close();
}

void TMainForm::TileVertical1Click() {
    // Windows one above the other.
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
    if (windows.isEmpty())
        return;
    const QRect area = mdiArea_->viewport()->rect();
    const int h = area.height() / static_cast<int>(windows.size());
    int y = 0;
    for (QMdiSubWindow* w : windows) {
        w->showNormal();
        w->setGeometry(0, y, area.width(), h);
        y += h;
    }
}

void TMainForm::TileHrizontal1Click() {
    // Windows side by side.
    const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
    if (windows.isEmpty())
        return;
    const QRect area = mdiArea_->viewport()->rect();
    const int w = area.width() / static_cast<int>(windows.size());
    int x = 0;
    for (QMdiSubWindow* sub : windows) {
        sub->showNormal();
        sub->setGeometry(x, 0, w, area.height());
        x += w;
    }
}

void TMainForm::Cascade1Click() {
    mdiArea_->cascadeSubWindows();
}

void TMainForm::ArrangeIcons1Click() {
    // Minimized design windows line up along the bottom of the frame.
    const QRect area = mdiArea_->viewport()->rect();
    int x = 0;
    for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
        if (!sub->isMinimized())
            continue;
        QSize size = sub->size();
        sub->move(x, area.height() - size.height());
        x += size.width();
    }
}

void TMainForm::Close1Click() {
    if (QMdiSubWindow* sub = mdiArea_->activeSubWindow())
        sub->close();
    if (DesignWindowCount() == 0)
        UpdateCommandStates(false);
    update();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    OpenDroppedDesign(paths);
}
