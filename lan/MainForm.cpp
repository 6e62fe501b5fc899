#include "lan/MainForm.h"

#include "lan/DesignReadPool.h"
#include "lan/EnvironmentForm.h"
#include "lan/IndexKeeper.h"
#include "lan/LanSettings.h"
#include "lan/MDIChild.h"
#include "lan/MessageBoxes.h"
#include "messages/Lanmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"
#include "platform/WindowSize.h"
#include "widgets/AboutBox.h"
#include "widgets/LanguageChoice.h"
#include "widgets/LanguageServices.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <malloc.h>

namespace lan {

namespace {
constexpr int kMinimumSide = 100;
constexpr const char* kModuleProgram = "qimralan";
constexpr const char* kHelpFile = "LANHELP.HLP";
constexpr const char* kHostsFileName = "hosts";
} // namespace

TMainForm::TMainForm() {
    // The start folder is the folder current now; logs and help lie under it.
    platform::CaptureStartFolder();
    designIndex_ = std::make_unique<TIndexKeeper>(
        [this](const std::filesystem::path& file, int error) { IndexNotSaved(file, error); },
        [this](const std::filesystem::path&) { indexUnsaved_ = false; });
    designReads_ = std::make_unique<TDesignReadPool>();
    readMemoryTimer_ = new QTimer(this);
    connect(readMemoryTimer_, &QTimer::timeout, this, &TMainForm::ReturnReadMemory);
    readMemoryTimer_->start(platform::ScaledInterval(kReadMemoryCheckMs));
    language::SetProgramFiles(kModuleProgram, kHelpFile);
    CreateForm();
    logs_ = std::make_unique<TLogWriter>(
        [this](const std::filesystem::path& file, int error) { LogNotSaved(file, error); },
        [this](const std::filesystem::path& file) { unsavedLogs_.erase(file); });

    using namespace LanSettings;
    // A stored port no machine could reach (0 would listen on one the system
    // picks) gives way to the default.
    const int port = Read(EthPortNumber);
    serverPort_ = static_cast<quint16>(port >= 1 && port <= 65535 ? port : EthPortNumber.defaultValue);
    childMode_ = Read(LanSettings::ChildMode);
    sendNumber_ = Read(LanSettings::SendNumber);

    ServerSocket1 = new TMachineServer(*this, this);
    ServerSocket1->SetMaxConnections(Read(LanSettings::MaxConnections));
    // Machines may connect from now on; their events wait for the message loop.
    if (!ActivateServer()) {
        // Closed as by "Break", so the operator sees it and may choose another port.
        tmBreakSignal_->start();
    }
}

TMainForm::~TMainForm() {
    // No box now: the window is going.
    closing_ = true;
    WriteWindowPlacement();
    CloseAllMachineWindows();
    logs_->SaveAll();
}

QAction* TMainForm::Action(const QString& objectName) const {
    auto it = actions_.find(objectName);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* TMainForm::Menu(const QString& objectName) const {
    auto it = menus_.find(objectName);
    return it == menus_.end() ? nullptr : it->second;
}

void TMainForm::FormCreate() {
    using namespace LanSettings;
    windowHeight_ = Read(MainHeight);
    windowWidth_ = Read(MainWidth);
    firstStart_ = Read(FirstStart);
    ChooseLanguageAtStart();

    if (Read(MainState) == kWindowStateMaximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    platform::ResizeToStored(*this, windowWidth_, windowHeight_, kMinimumSide);
    platform::CentreOnScreen(*this);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!tmBreakSignal_->isActive())
        SetIndicatorColour(kSilver);
}

void TMainForm::WriteWindowPlacement() {
    using namespace LanSettings;
    // A minimized window is stored as a maximized one.
    const bool maximized = isMaximized() || isMinimized();
    QRect placed = geometry();
    if (isMinimized()) {
        if (QScreen* screen = this->screen())
            placed = screen->availableGeometry();
    }
    Write(MainHeight, placed.height());
    Write(MainWidth, placed.width());
    Write(MainState, maximized ? kWindowStateMaximized : kWindowStateNormal);
}

// ---- Language and help ----

std::string TMainForm::GetSystemLanguageAbbrev() const {
    return language::SystemDefaultLocale().abbrev;
}

int TMainForm::FindLanguageModule() const {
    return language::FindModule(language::SystemDefaultLcid());
}

std::string TMainForm::LanguageNameOfLcid(int lcid) const {
    return language::NameOfLcid(lcid);
}

void TMainForm::ChooseLanguageAtStart() {
    using namespace LanSettings;
    const language::StartInput input{firstStart_, GetSystemLanguageAbbrev(), Read(LangLocale),
                                     FindLanguageModule()};
    const language::StartChoice choice = language::ApplyLanguageAtStart(input, LanguageMenu());
    if (choice.clearFirstStart) {
        Write(FirstStart, false);
        firstStart_ = false;
    }
    if (choice.storeLanguage)
        Write(LangLocale, *choice.storeLanguage);
    language_ = choice.language;
}

language::LanguageMenu TMainForm::LanguageMenu() const {
    return {*Action("English2"), *Action("Japanese2")};
}

void TMainForm::StoreLanguageAndClose(int language) {
    language_ = language;
    LanSettings::Write(LanSettings::LangLocale, language);
    ShowInformation(this, Lanmessage::LoadStr(Lanmessage::_SProgramReset));
    close();
}

void TMainForm::English2Click() {
    StoreLanguageAndClose(language::ChooseEnglish(LanguageMenu()));
}

void TMainForm::Japanese2Click() {
    StoreLanguageAndClose(language::ChooseOther(LanguageMenu()));
}

void TMainForm::HelpClick() {
    // A help file that is not there, or that nothing opens, is said so.
    const std::filesystem::path file = language::HelpFilePath(platform::StartFolder(), language_);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        ShowError(this, "The help file " + file.string() + " is not there.");
        return;
    }
    if (!language::OpenHelpFile(file))
        ShowError(this, "The help file " + file.string() + " could not be opened.");
}

void TMainForm::HelpAbout1Execute() {
    TAboutBox about(this, LanAboutTexts());
    about.ShowModalBox();
}

void TMainForm::FileExit1Execute() {
    close();
}

void TMainForm::EndAtShutdown() {
    atShutdown_ = true;
    closing_ = true;
    // Nothing waits for an answer: each box and dialog ends as cancelled once
    // its loop has the turn again.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    // Exit's own box may be open: its close goes on where it waits.
    close();
}

// ---- Windows ----

namespace {
// Lays the machine windows side by side or one under the other, each at
// its own size (a machine window has a fixed size), wrapping to a new row or
// column where the frame ends.
void TileWindows(QMdiArea& area, bool sideBySide) {
    const QRect room = area.viewport()->rect();
    QPoint at(0, 0);
    int lineExtent = 0;
    for (QMdiSubWindow* window : area.subWindowList()) {
        window->showNormal();
        window->adjustSize();
        const QSize size = window->size();
        if (sideBySide && at.x() > 0 && at.x() + size.width() > room.width()) {
            at = QPoint(0, at.y() + lineExtent);
            lineExtent = 0;
        } else if (!sideBySide && at.y() > 0 && at.y() + size.height() > room.height()) {
            at = QPoint(at.x() + lineExtent, 0);
            lineExtent = 0;
        }
        window->move(at);
        if (sideBySide) {
            at.rx() += size.width();
            lineExtent = std::max(lineExtent, size.height());
        } else {
            at.ry() += size.height();
            lineExtent = std::max(lineExtent, size.width());
        }
    }
}
} // namespace

void TMainForm::TileVerticalClick() {
    TileWindows(*mdiArea_, true);
}

void TMainForm::TileHorizontalClick() {
    TileWindows(*mdiArea_, false);
}

void TMainForm::TileCascadeClick() {
    mdiArea_->cascadeSubWindows();
}

void TMainForm::RepaintMachineWindows() {
    // The windows take the layout of the window mode.
    for (TMDIChild* window : MachineWindows()) {
        window->ApplyWindowMode(childMode_);
        window->update();
    }
}

void TMainForm::EnvironmentoptionO1Click() {
    TfrmEnvironment dialog(*this);
    platform::ExecModal(dialog);
}

void TMainForm::ReturnReadMemory() {
    const TDesignReadPool::TCounts reads = designReads_->Counts(TDesignReadPool::TLane::Read);
    if (reads.started == readsReturned_ || reads.queued > 0 || reads.running > 0)
        return;
    // Giving a gigabyte back takes the system a while: not on the main thread.
    if (returning_.valid() && returning_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    readsReturned_ = reads.started;
    returning_ = std::async(std::launch::async, [] { ::malloc_trim(0); });
}

std::filesystem::path TMainForm::HostsFile() const {
    return platform::SettingsFolder() / kHostsFileName;
}

} // namespace lan
