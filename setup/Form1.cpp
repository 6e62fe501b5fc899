/*
 * Builds the main setup window: a fixed 693×369 gradient dialog of white frames and labels, with
 * transparent tool buttons laid over the same rectangles and wired to the click handlers.
 * FormCreate must run after construction so that a loaded language module can replace the built-in
 * English texts. Driver buttons go through DecideDriverGate, and on this host only the USB access
 * rule path goes on: the remove-connect dialog, the rule install, then the on-insert dialog or an
 * error or restart box. The two program buttons build a command under the source root, which is
 * captured at construction, and start it detached.
 */
#include "setup/Form1.h"

#include "messages/LanguageModule.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/WaitCursor.h"
#include "platform/WindowSize.h"
#include "setup/OnInsertForm.h"
#include "setup/RemoveConnectForm.h"
#include "setup/SetupLanguage.h"
#include "setup/SetupTexts.h"
#include "setup/UninstallForm.h"
#include "setup/UsbAccessRule.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QToolButton>
#include <cerrno>

using namespace Cdexemessage;

namespace {
constexpr int kClientWidth = 693;
constexpr int kClientHeight = 369;
// WaitSeconds(0.5) waits 500 ms.
constexpr double kShortWait = 0.5;
constexpr int kMsPerSecond = 1000;

// The frame is a child of parent, which owns and deletes it; its transparent background lets the
// window gradient show through.
void AddWhiteFrame(QWidget* parent, const QRect& geometry) {
    auto* frame = new QFrame(parent);
    frame->setGeometry(geometry);
    frame->setStyleSheet("QFrame { border: 1px solid white; background: transparent; }");
}

QLabel* AddColoredLabel(QWidget* parent, const char* name, const char* text, const QRect& geometry,
                        const char* color, int pointSize = 0) {
    QLabel* label = AddSetupLabel(parent, name, text, geometry);
    label->setStyleSheet(QString("color: %1; background: transparent;").arg(color));
    // Mouse events pass through the label to whatever lies beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // pointSize 0 keeps the inherited font; any positive size also makes the text bold.
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPointSize(pointSize);
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}
} // namespace

TForm1::TForm1(SetupPorts ports, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      ports_(std::move(ports)) {
    std::error_code ec;
    // If the current folder can't be read, ec is set and the root is empty, so JoinSourcePath
    // gives paths such as "/linkenu/setup.exe".
    sourceRoot_ = std::filesystem::current_path(ec).string();
    setObjectName("Form1");
    setFixedSize(kClientWidth, kClientHeight);
    QFont arial("Arial");
    setFont(arial);
    QPalette background = palette();
    // The gradient runs from top to bottom over the full client height.
    QLinearGradient gradient(0, 0, 0, kClientHeight);
    gradient.setColorAt(0, QColor(0x6a, 0x9c, 0xd0));
    gradient.setColorAt(1, QColor(0x2a, 0x55, 0x88));
    background.setBrush(QPalette::Window, gradient);
    setPalette(background);
    setAutoFillBackground(true);
    BuildControls();
    // The window is centred only after BuildControls, once its fixed size and children are in
    // place.
    platform::CentreOnScreen(*this, QGuiApplication::primaryScreen());
}

// handler is a member pointer connected on this, so a click calls that TForm1 method. The button
// covers the whole geometry and shows a white border only while hovered.
QToolButton* TForm1::AddSpeedButton(const char* name, const QRect& geometry, void (TForm1::*handler)()) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QToolButton { background: transparent; border: none; }"
                          "QToolButton:hover { border: 2px solid white; }");
    connect(button, &QToolButton::clicked, this, handler);
    return button;
}

void TForm1::BuildControls() {
    SetFormText(this, "Install   Software and USB Driver");
    AddColoredLabel(this, "lblAdministrator",
                    "You must have Administrator privileges to corrctly install the XP 2000 Driver",
                    QRect(20, 8, 653, 22), "red");

    // Each rectangle serves both as a frame and as the button's area, so a click anywhere in the
    // frame hits the button.
    const QRect link(20, 40, 210, 120);
    const QRect lan(20, 175, 210, 120);
    AddWhiteFrame(this, link);
    AddWhiteFrame(this, lan);
    AddColoredLabel(this, "lblLinkName", "QIMRA Link", QRect(35, 60, 180, 40), "white", 18);
    AddColoredLabel(this, "lblLinkVersion", "Install Ver.A3.09", QRect(35, 110, 180, 25), "white");
    AddColoredLabel(this, "lblLanName", "QIMRA LAN", QRect(35, 195, 180, 40), "white", 18);
    AddColoredLabel(this, "lblLanVersion", "Install Ver.A1.09", QRect(35, 245, 180, 25), "white");
    AddSpeedButton("spdQmLinkInstall", link, &TForm1::spdQmLinkInstallClick);
    AddSpeedButton("spdQmLanInstall", lan, &TForm1::spdQmLanInstallClick);

    AddColoredLabel(this, "lblUsbUser", "for USB user", QRect(250, 40, 420, 20), "white");
    struct DriverCell {
        const char* button;
        const char* family;
        const char* name;
        const char* color;
        QRect rect;
        void (TForm1::*handler)();
    };
    // Each cell's 205×80 rectangle gets a family label at adjusted(10, 8, -10, -45), which is
    // 185×27 at the top, and an install label at adjusted(10, 45, -10, -8), which is 185×27 below
    // it.
    const DriverCell cells[] = {
        {"spdDriver", "lblXp", "XP 2000", "aqua", QRect(250, 65, 205, 80), &TForm1::spdDriverClick},
        {"spdDriver98", "lbl98", "98 98SE Me", "white", QRect(468, 65, 205, 80), &TForm1::spdDriver98Click},
        {"spdDriverVista32", "lblVista32", "Vista  Win.7 (32Bit)", "navy", QRect(250, 155, 205, 80),
         &TForm1::spdDriverVista32Click},
        {"spdDriverVista64", "lblVista64", "Vista  Win.7 (64Bit)", "yellow", QRect(468, 155, 205, 80),
         &TForm1::spdDriverVista64Click},
    };
    for (const DriverCell& cell : cells) {
        AddWhiteFrame(this, cell.rect);
        AddColoredLabel(this, cell.family, cell.name, cell.rect.adjusted(10, 8, -10, -45), cell.color, 12);
        // The install label's object name is the button name plus "Label", for example
        // "spdDriverLabel". Since module texts are looked up by object name, each cell's label
        // gets its own entry.
        const std::string install = std::string(cell.button) + "Label";
        AddColoredLabel(this, install.c_str(), "USB Driver Install", cell.rect.adjusted(10, 45, -10, -8),
                        "white");
        AddSpeedButton(cell.button, cell.rect, cell.handler);
    }

    const QRect close(468, 250, 205, 45);
    AddWhiteFrame(this, close);
    // The Close label is 185×25 inside the 205×45 rectangle, centred.
    AddColoredLabel(this, "lblClose", "Close", close.adjusted(10, 10, -10, -10), "white", 12)
        ->setAlignment(Qt::AlignCenter);
    AddSpeedButton("spdClose", close, &TForm1::spdCloseClick);

    AddColoredLabel(this, "lblNote", "Note:", QRect(20, 318, 50, 20), "red");
    AddColoredLabel(this, "lblNote1", "If there is another program running in the PC, ",
                    QRect(70, 318, 600, 20), "white");
    AddColoredLabel(this, "lblNote2", "exit all programs that are running.", QRect(70, 340, 600, 20),
                    "white");
}

// FormCreate looks up the language from the locale abbreviation. The module name is empty when the
// language is 0 and the abbreviation is not alphabetic. Texts are reapplied only when a module
// loads; otherwise the built-in texts stay.
void TForm1::FormCreate() {
    const std::string abbrev = ports_.system.LocaleAbbrev();
    language_ = SetupLanguageOf(abbrev);
    const std::string module = SetupModuleFileName(language_, abbrev);
    if (!module.empty() && LoadLanguageModule(ports_.moduleFolder / module))
        ReapplyFormTexts(this);
}

// Each call asks the system for a new version record.
std::uint8_t TForm1::DetectOsCode() {
    return OsCode(ports_.system.QueryVersion());
}

int TForm1::WindowsPlatform() {
    return ports_.system.QueryVersion().platformId;
}

void TForm1::WaitSeconds(double seconds) {
    // The seconds are turned into milliseconds and truncated toward zero: 0.5 gives 500.
    platform::WaitProcessingEvents(static_cast<int>(seconds * kMsPerSecond));
}

void TForm1::RunDriverButton(DriverButton button) {
    // A refused gate's boxes are shown in order before the early return; a taken gate has no
    // boxes.
    const DriverGate gate = DecideDriverGate(button, ports_.system.QueryVersion());
    for (const GateBox& box : gate.boxes)
        ShowGateBox(box, this);
    if (gate.install == DriverInstall::None)
        return;
    if (gate.install != DriverInstall::UsbAccessRule) {
        // The Windows copies, registrations and package installers have no meaning here.
        ShowSetupBox(_SCannotUseThisWindows, GateCaption::Warning, GateIcon::Warning, this);
        return;
    }
    WaitSeconds(kShortWait);
    // hideNote from the gate hides the XP note in the removal dialog.
    TfrmRemoveConnect removeConnect(gate.hideNote, this);
    WaitSeconds(kShortWait);
    // Any result other than kNext counts as a cancel.
    if (platform::ExecModal(removeConnect) != TfrmRemoveConnect::kNext) {
        ShowSetupBox(_SInstallationCancel, GateCaption::Information, GateIcon::Information, this);
        return;
    }
    WaitSeconds(kShortWait);
    InstallUsbRule();
}

void TForm1::InstallUsbRule() {
    RuleInstallResult result;
    {
        // The wait cursor lasts only for the install call, so it is gone before any result box is
        // shown.
        platform::WaitCursor busy;
        result = InstallUsbAccessRule(ports_.system, ports_.processes, ports_.rulesFolder);
    }
    switch (result.kind) {
    case RuleInstallResult::Installed: {
        WaitSeconds(kShortWait);
        TfrmOnInsert onInsert(this);
        platform::ExecModal(onInsert);
        break;
    }
    case RuleInstallResult::NotAdministrator:
        ShowSetupBox(_SNeedAdministrator, GateCaption::Error, GateIcon::Error, this);
        break;
    case RuleInstallResult::NoDevice:
        ShowSetupBox(_SNoUsbDevice, GateCaption::Error, GateIcon::Error, this);
        break;
    case RuleInstallResult::WriteFailed:
        // ENOENT gets its own message; any other errno is shown as its bare number.
        if (result.error == ENOENT)
            ShowSetupBox(_SSetupCopyOEMInfError, GateCaption::Error, GateIcon::Error, this);
        else
            ShowSetupBox(std::to_string(result.error), GateCaption::Error, GateIcon::Error, this);
        break;
    case RuleInstallResult::ReloadFailed:
        // The rule is in place but the running system has not taken it: a restart applies it.
        AskRestart();
        break;
    }
}

void TForm1::AskRestart() {
    ShowSetupBox(_SDriverComplete, GateCaption::Information, GateIcon::Information, this);
    // Because of &&, the second question is asked only after Yes to the first; a restart is tried
    // only after two Yes answers.
    const bool restart = ShowSetupBox(_SReboot, GateCaption::Information, GateIcon::Information, this,
                                      true) == platform::IdYes &&
                         ShowSetupBox(_SRebootStart, GateCaption::Information, GateIcon::Information, this,
                                      true) == platform::IdYes;
    // The late-restart box shows both when the user declines and when the restart request fails.
    if (!restart || !ports_.restarter.Restart())
        ShowSetupBox(_SRestartLate, GateCaption::Information, GateIcon::Information, this);
}

void TForm1::StartProgramInstaller(InstallProduct product) {
    // On this host the code is 0, so UsesSetupProgram is true and the command runs the product's
    // setup program under the source root.
    const InstallCommand install = ProgramInstallCommand(product, language_, DetectOsCode(), sourceRoot_);
    bool started = false;
    {
        platform::WaitCursor busy;
        std::error_code ec;
        // The installer file must exist as a regular file before anything starts; a failed check
        // sets ec and gives false.
        started = std::filesystem::is_regular_file(install.installerPath, ec) &&
                  ports_.processes.StartDetached(install.command);
    }
    if (!started)
        ShowSetupBox(LoadStr(_SCannotStartInstaller) + "\n" + install.commandLine, GateCaption::Error,
                     GateIcon::Error, this);
}

void TForm1::spdQmLinkInstallClick() {
    // Only the Link button asks about uninstalling first; any result other than kContinue cancels.
    // The Lan button starts its installer directly.
    TfrmUninstall uninstall(this);
    if (platform::ExecModal(uninstall) != TfrmUninstall::kContinue) {
        ShowSetupBox(_SInstallationCancel, GateCaption::Information, GateIcon::Information, this);
        return;
    }
    StartProgramInstaller(InstallProduct::Link);
}

void TForm1::spdQmLanInstallClick() {
    StartProgramInstaller(InstallProduct::Lan);
}

void TForm1::spdDriverClick() {
    RunDriverButton(DriverButton::Xp2000);
}

void TForm1::spdDriver98Click() {
    RunDriverButton(DriverButton::Win98Me);
}

void TForm1::spdDriverVista32Click() {
    RunDriverButton(DriverButton::Vista32);
}

void TForm1::spdDriverVista64Click() {
    RunDriverButton(DriverButton::Vista64);
}

void TForm1::spdCloseClick() {
    close();
}
