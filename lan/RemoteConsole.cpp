/*
 * Builds the remote console dialog for one machine window, and the link through which the console
 * and its dialogs reach that machine. The constructor lays out the menus, toolbar, design line and
 * indicators, sends a read request and starts a one-shot watchdog. The replies handled by
 * OnMachineInfo and OnPatternListReply enable the Close button, so a watchdog that finds Close
 * still disabled reports the missing data and closes the console; otherwise it enables the setting
 * controls by model. Each command hands dialogSession_ a request, a factory and the dialog's reply
 * handler, and TMachineLink's preambles probe the machine and refuse busy or menu states.
 * RunRemoteConsole installs TConsoleHooks, whose QPointer drops replies once the console is gone.
 */
#include "lan/RemoteConsole.h"

#include "lan/MDIChild.h"
#include "lan/MainForm.h"
#include "lan/MessageBoxes.h"
#include "lan/NetPatternList.h"
#include "machine-setup/CreateForm.h"
#include "machine/CommandFrame.h"
#include "machine/ConsoleReplies.h"
#include "machine/PatternMemory.h"
#include "messages/Lanmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/LifeWatch.h"
#include "remote/DirectForm.h"
#include "remote/PositionForm.h"
#include "remote/RemoteAdjustForm.h"
#include "remote/RemoteFormColour.h"
#include "remote/RemoteFrmoutForm.h"
#include "remote/RemoteNeedleForm.h"
#include "remote/RemoteOffsetForm.h"
#include "remote/RemoteOrgForm.h"
#include "remote/RemotePictures.h"
#include "remote/RemoteRepeatForm.h"
#include "widgets/ActionTable.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <array>
#include <map>
#include <string>

namespace lan {

namespace {
// Returned by SendCommand when the bytes did not go out; zero means they did.
constexpr int kSendInterrupted = 2;
// The wait ReplyWaitMs gives the Repeat, FrameOut and Needle dialogs in place of the link's own
// wait.
constexpr int kLongReplyWaitMs = 2000;

// Loads a message as a QString for widgets and message fields.
QString Text(Lanmessage::Id id) {
    return QString::fromStdString(Lanmessage::LoadStr(id));
}

// The toolbar entries in display order: the name is the action's object name, the key into the
// handler map and the picture looked up, and the hint is both its text and its tooltip.
struct ToolItem {
    const char* name;
    const char* hint;
};
constexpr ToolItem kTools[] = {
    {"tbPatternList", "Pattern select"},
    {"tbRemoteNeedle", "Needle select"},
    {"tbRemoteAdjust", "Adjustment"},
    {"tbRemoteRepeat", "Repeat setting"},
    {"tbRemoteOffset", "Offset"},
    {"tbRemoteFrameout", "Frame out"},
    {"tbRemoteOriginSet", "Auto Origin setting"},
    {"tbRemoteLocal", "Position setting"},
    {"tbRemoteDirect", "Direct frame move"},
    {"tbRemoteCreate", "Embroidery setting"},
    {"tbLetterEmb", "Letter"},
};
} // namespace

// The window is held in a QPointer, so every use below reads null once that window has been
// destroyed.
TMachineLink::TMachineLink(TMainForm& mainForm, TMDIChild& window) : mainForm_(mainForm), window_(&window) {}

// Fails without sending when the window is already gone, or when the main form's SendToMachine
// returns false.
int TMachineLink::SendCommand(unsigned count, const std::uint8_t* bytes) {
    if (!window_ || !mainForm_.SendToMachine(*window_, bytes, count))
        return kSendInterrupted;
    return 0;
}

ProbeOutcome TMachineLink::ProbeMachine() {
    // What the wait needs is copied first: the machine may go meanwhile and
    // take this link along with its console.
    TMDIChild* window = window_;
    TMainForm& mainForm = mainForm_;
    // A window that is already gone is reported as Interrupted without probing at all.
    if (!window)
        return ProbeOutcome::Interrupted;
    // A probe that could not be sent leaves the machine marked busy, which refuses the command.
    return mainForm.ProbeMachine(*window) == ProbeOutcome::MachineGone ? ProbeOutcome::MachineGone
                                                                        : ProbeOutcome::Asked;
}

// Disables the dialog for the whole probe, so clicks made during the wait are not acted on, and
// remembers the focused widget through a LifeWatch so it is refocused only if it survived.
ProbeOutcome TMachineLink::ProbeHoldingInput(QWidget& dialog) {
    QWidget* focused = dialog.focusWidget();
    const platform::LifeWatch focusedLife(focused);
    dialog.setEnabled(false);
    const ProbeOutcome outcome = ProbeMachine();
    // The dialog may have been freed along with the machine, so it is not touched again.
    if (outcome == ProbeOutcome::MachineGone)
        return outcome;
    dialog.setEnabled(true);
    if (!focusedLife.Gone())
        focused->setFocus(Qt::OtherFocusReason);
    return outcome;
}

// With no window, the driving state is reported, so every preamble refuses as busy.
int TMachineLink::MachineState() const {
    return window_ ? window_->GetMachineState() : TMDIChild::kStateDriving;
}

// The order matters: probe, then the busy refusal for every kind, then the menu refusal for Direct
// only, and last the busy mark for Direct. For example, Adjust passes with the machine in the menu
// state, while Direct is refused.
bool TMachineLink::SetPreamble(TRemoteDialog& dialog) {
    const ProbeOutcome outcome = ProbeHoldingInput(dialog);
    if (outcome == ProbeOutcome::MachineGone)
        return false;
    const int state = MachineState();
    // An Interrupted probe (window gone) is refused the same way as a driving machine.
    if (outcome != ProbeOutcome::Asked || state == TMDIChild::kStateDriving) {
        // Direct refuses in the information box, locate in the plain box, the others in their own field.
        if (dialog.Kind() == RemoteDialogKind::Direct)
            ShowInformation(&dialog, Lanmessage::LoadStr(Lanmessage::_SMachineBusy));
        else if (dialog.Kind() == RemoteDialogKind::Position)
            ShowMessageBox(&dialog, Lanmessage::LoadStr(Lanmessage::_SMachineBusy));
        else
            dialog.ShowMessage(Text(Lanmessage::_SMachineBusy));
        return false;
    }
    if (dialog.Kind() == RemoteDialogKind::Direct && state == TMDIChild::kStateMenu) {
        ShowInformation(&dialog, Lanmessage::LoadStr(Lanmessage::_SMachineIsMenu));
        return false;
    }
    // Only Direct marks the machine busy before its Set; the other kinds leave the state as the
    // probe found it.
    if (dialog.Kind() == RemoteDialogKind::Direct && window_)
        window_->MarkMachineBusy();
    return true;
}

// For example, Needle gets 2000 ms whatever linkMs is, and Adjust gets linkMs unchanged.
int TMachineLink::ReplyWaitMs(RemoteDialogKind kind, int linkMs) const {
    // The repeat and frame-out replies are long; the network gives them two seconds.
    if (kind == RemoteDialogKind::Repeat || kind == RemoteDialogKind::FrameOut ||
        kind == RemoteDialogKind::Needle)
        return kLongReplyWaitMs;
    return linkMs;
}

// Adjust and Needle report in the information box, and every other kind reports in the plain
// message box.
void TMachineLink::ReportMissingReply(RemoteDialogKind kind, TRemoteDialog& dialog) {
    const std::string text = Lanmessage::LoadStr(Lanmessage::_SNotGetDataTryAgain);
    if (kind == RemoteDialogKind::Adjust || kind == RemoteDialogKind::Needle)
        ShowInformation(&dialog, text);
    else
        ShowMessageBox(&dialog, text);
}

// Shown in the dialog's own message field, not in a box.
void TMachineLink::ReportNoData(TRemoteDialog& dialog) {
    dialog.ShowMessage(Text(Lanmessage::_SDataExist));
}

// CreateForm runs first because the timer started below is created there. The window is marked
// ready before the request goes out, and the send result is not checked: a request that gets no
// handled reply leaves Close disabled, and the watchdog then closes the console.
TfrmRemoteMain::TfrmRemoteMain(TMainForm& mainForm, TMDIChild& window)
    : QDialog(&window), mainForm_(mainForm), link_(mainForm, window) {
    CreateForm();
    window.SetMachineState(TMDIChild::kStateReady);
    // Asks the machine who it is; the watchdog decides whether it answered.
    const auto request = CommandFrame::Request(CommandFrame::kClassRead, 'R', 'I', 'R');
    link_.SendCommand(static_cast<unsigned>(request.size()), request.data());
    tmRemoteMain->start(platform::ScaledInterval(kWatchdogMs));
}

TfrmRemoteMain::~TfrmRemoteMain() = default;

void TfrmRemoteMain::CreateForm() {
    setObjectName("frmRemoteMain");
    setWindowTitle("Remote");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    SetRemoteFormColour(this);

    auto* menuBar = new QMenuBar(this);
    actiontable::TBuilder build(this);
    // Prog1 holds the setting dialogs; Func1 holds locate, direct and create.
    QMenu* prog = build.AddMenu(menuBar, "Prog1", "Prog(&P)",
                                {{"Pattern1", "Pattern(&P)"},
                                 {"Needle1", "Needle(&N)"},
                                 {"Adjust1", "Adjust(&A)"},
                                 {"Repeat1", "Repeat(&R)"},
                                 {"Offset1", "Offset(&O)"},
                                 {"Frameout1", "Frame out(&F)"}});
    QMenu* func =
        build.AddMenu(menuBar, "Func1", "Func(&F)",
                      {{"Locate1", "Locate(&L)"}, {"Direct1", "Direct(&D)"}, {"Create1", "Create(&C)"}});
    for (QMenu* menu : {prog, func})
        menu->menuAction()->setObjectName(menu->objectName());
    // Origin and Letter are commands of the menu bar itself.
    build.AddItems(menuBar, {{"Origin1", "Origin(&O)"}, {"Letter1", "Letter(&L)"}});
    // The menu actions reach the same slots as the toolbar buttons, for example Pattern1 and
    // tbPatternList both reach tbPatternListClick.
    const std::pair<const char*, void (TfrmRemoteMain::*)()> commands[] = {
        {"Pattern1", &TfrmRemoteMain::tbPatternListClick}, {"Needle1", &TfrmRemoteMain::Needle1Click},
        {"Adjust1", &TfrmRemoteMain::Adjust1Click},        {"Repeat1", &TfrmRemoteMain::Repeat1Click},
        {"Offset1", &TfrmRemoteMain::Offset1Click},        {"Frameout1", &TfrmRemoteMain::Frameout1Click},
        {"Locate1", &TfrmRemoteMain::tbRemoteLocalClick},  {"Direct1", &TfrmRemoteMain::tbRemoteDirectClick},
        {"Create1", &TfrmRemoteMain::Create1Click},        {"Origin1", &TfrmRemoteMain::Origin1Click},
        {"Letter1", &TfrmRemoteMain::Letter1Click},
    };
    for (const auto& [name, slot] : commands)
        connect(Action(name), &QAction::triggered, this, slot);
    // Menus and the Origin and Letter actions start disabled; tmRemoteMainTimer or
    // EnableSettingControls switches them on once the model is known.
    Action("Origin1")->setEnabled(false);
    Action("Letter1")->setEnabled(false);
    EnableMenu("Prog1", false);
    EnableMenu("Func1", false);

    tbRemote = new QToolBar(this);
    tbRemote->setObjectName("tbRemote");
    tbRemote->setIconSize(QSize(32, 32));
    // A tool without an entry here would be added but never connected; each name in kTools has
    // one.
    const std::map<std::string, void (TfrmRemoteMain::*)()> handlers{
        {"tbPatternList", &TfrmRemoteMain::tbPatternListClick},
        {"tbRemoteNeedle", &TfrmRemoteMain::Needle1Click},
        {"tbRemoteAdjust", &TfrmRemoteMain::Adjust1Click},
        {"tbRemoteRepeat", &TfrmRemoteMain::Repeat1Click},
        {"tbRemoteOffset", &TfrmRemoteMain::Offset1Click},
        {"tbRemoteFrameout", &TfrmRemoteMain::Frameout1Click},
        {"tbRemoteOriginSet", &TfrmRemoteMain::Origin1Click},
        {"tbRemoteLocal", &TfrmRemoteMain::tbRemoteLocalClick},
        {"tbRemoteDirect", &TfrmRemoteMain::tbRemoteDirectClick},
        {"tbRemoteCreate", &TfrmRemoteMain::Create1Click},
        {"tbLetterEmb", &TfrmRemoteMain::Letter1Click},
    };
    for (const ToolItem& tool : kTools) {
        QAction* action = tbRemote->addAction(ConsoleToolPicture(tool.name), tool.hint);
        action->setObjectName(tool.name);
        action->setToolTip(tool.hint);
        if (const auto it = handlers.find(tool.name); it != handlers.end())
            connect(action, &QAction::triggered, this, it->second);
    }

    auto* titles = new QHBoxLayout;
    // Column titles above the single design line that SetPatternText fills.
    for (const char* title : {" ID    ", "Name", "Stitches"}) {
        auto* label = new QLabel(title, this);
        titles->addWidget(label);
    }
    edPatternName = new QLineEdit(this);
    edPatternName->setObjectName("edPatternName");
    edPatternName->setReadOnly(true);
    edPatternName->setToolTip("Pattern name");
    edPatternName->setMinimumWidth(300);

    auto* indicators = new QWidget(this);
    indicators->setObjectName("pnlRemoteIndicator");
    auto* indicatorRow = new QHBoxLayout(indicators);
    // Every indicator starts hidden and is shown only by the Show*Indicator methods.
    auto makeIndicator = [&](const char* name, const char* text) {
        auto* label = new QLabel(text, indicators);
        label->setObjectName(name);
        label->setFrameShape(QFrame::Box);
        label->hide();
        indicatorRow->addWidget(label);
        return label;
    };
    imgTopIndi = makeIndicator("imgTopIndi", "TOP");
    imgFrmoutIndi = makeIndicator("imgFrmoutIndi", "FRAME OUT");
    imgNormalCapModeIndi = makeIndicator("imgNormalCapModeIndi", "CAP");
    imgWideCapModeIndi = makeIndicator("imgWideCapModeIndi", "WIDE CAP");
    imgConvertCapIndi = makeIndicator("imgConvertCapIndi", "CONVERT CAP");
    indicatorRow->addStretch();

    spdTop = new QPushButton("Design top", this);
    spdTop->setObjectName("spdTop");
    spdTop->setAutoDefault(false);
    connect(spdTop, &QPushButton::clicked, this, &TfrmRemoteMain::spdTopClick);
    spdRemoteClose = new QPushButton("Close", this);
    spdRemoteClose->setObjectName("spdRemoteClose");
    spdRemoteClose->setToolTip("Finish remote mode");
    spdRemoteClose->setAutoDefault(false);
    // Close stays disabled until a machine-info or pattern-list reply arrives, and the watchdog
    // reads exactly this state.
    spdRemoteClose->setEnabled(false);
    connect(spdRemoteClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(spdTop);
    buttons->addStretch();
    buttons->addWidget(spdRemoteClose);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(tbRemote);
    layout->addLayout(titles);
    layout->addWidget(edPatternName);
    layout->addWidget(indicators);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    tmRemoteMain = new QTimer(this);
    tmRemoteMain->setObjectName("tmRemoteMain");
    // Single shot: the watchdog fires once, after the interval started in the constructor.
    tmRemoteMain->setSingleShot(true);
    connect(tmRemoteMain, &QTimer::timeout, this, &TfrmRemoteMain::tmRemoteMainTimer);
}

// Finds an action by object name and returns null when there is none; callers dereference the
// result directly, so the names must match those set in CreateForm.
QAction* TfrmRemoteMain::Action(const char* name) const {
    return findChild<QAction*>(name);
}

void TfrmRemoteMain::EnableMenu(const char* name, bool on) {
    // The menu itself is switched too: a menu left enabled would switch its
    // title on again whenever the console is enabled after a command.
    auto* menu = findChild<QMenu*>(name);
    menu->setEnabled(on);
    menu->menuAction()->setEnabled(on);
}

void TfrmRemoteMain::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once closeFlag_ is set, each show or paint queues a reject through the event loop instead of
    // closing inside the event handler.
    if (closeFlag_)
        QTimer::singleShot(0, this, &QDialog::reject);
}

void TfrmRemoteMain::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (closeFlag_)
        QTimer::singleShot(0, this, &QDialog::reject);
}

// Close still disabled means no handled reply arrived in time, so the console closes. Otherwise
// model 1 or 2 enables the settings with lettering, and model 3 or 4 enables them without
// lettering. Any other model, including 0 when the window is gone, enables nothing.
void TfrmRemoteMain::tmRemoteMainTimer() {
    tmRemoteMain->stop();
    if (!spdRemoteClose->isEnabled()) {
        spdRemoteClose->setEnabled(true);
        // The flag is set before the modal box, so a repaint while the box is up also queues the
        // close.
        closeFlag_ = true;
        const platform::LifeWatch life(this);
        ShowInformation(this, Lanmessage::LoadStr(Lanmessage::_SNotGetDataTryAgain));
        if (!life.Gone()) // a machine that went meanwhile took the console along
            reject();
        return;
    }
    const int model = link_.Window() ? link_.Window()->MachineModel() : 0;
    if (model == 1 || model == 2)
        EnableSettingControls(true);
    else if (model == 3 || model == 4)
        EnableSettingControls(false);
}

// Turns on both menus, Origin and the setting tools, keeps Locate and Direct off in both the menu
// and the toolbar, and lets `letter` decide the two lettering entries.
void TfrmRemoteMain::EnableSettingControls(bool letter) {
    EnableMenu("Prog1", true);
    EnableMenu("Func1", true);
    Action("Origin1")->setEnabled(true);
    Action("Letter1")->setEnabled(letter);
    Action("Locate1")->setEnabled(false);
    Action("Direct1")->setEnabled(false);
    for (const char* name : {"tbPatternList", "tbRemoteNeedle", "tbRemoteAdjust", "tbRemoteRepeat",
                             "tbRemoteOffset", "tbRemoteFrameout", "tbRemoteOriginSet", "tbRemoteCreate"})
        Action(name)->setEnabled(true);
    Action("tbLetterEmb")->setEnabled(letter);
    Action("tbRemoteLocal")->setEnabled(false);
    Action("tbRemoteDirect")->setEnabled(false);
}

// Only the text colour of the palette changes; the rest of the line's palette is kept.
void TfrmRemoteMain::SetPatternText(const QString& text, bool red) {
    QPalette palette = edPatternName->palette();
    palette.setColor(QPalette::Text, red ? Qt::red : Qt::black);
    edPatternName->setPalette(palette);
    edPatternName->setText(text);
}

// Without a design, the line turns red, Close is enabled and the menus and the listed tools go
// off; Origin, Create and Letter tools are left as they were. With a design, the line reads
// number, name and stitches: design 3 named ABC with 1200 stitches shows "3  ABC 1200".
void TfrmRemoteMain::OnMachineInfo(const TReplyFrame& frame) {
    const ConsoleReplies::MachineInfo info = ConsoleReplies::ParseMachineInfo(frame);
    if (!info.HasDesign) {
        SetPatternText(Text(Lanmessage::_SPatternNotFound), true);
        spdRemoteClose->setEnabled(true);
        EnableMenu("Prog1", false);
        EnableMenu("Func1", false);
        for (const char* name : {"tbPatternList", "tbRemoteNeedle", "tbRemoteAdjust", "tbRemoteRepeat",
                                 "tbRemoteOffset", "tbRemoteFrameout", "tbRemoteLocal", "tbRemoteDirect"})
            Action(name)->setEnabled(false);
        return;
    }
    THourglass hourglass;
    // The name: at most its 8 characters, up to the first zero byte.
    const QString name =
        QString::fromLatin1(ConsoleReplies::DesignName(info, ConsoleReplies::kListNameLength).c_str());
    SetPatternText(QString::number(info.DesignNumber) + "  " + name + " " + QString::number(info.StitchCount),
                   false);
    designTop_ = info.DesignTop;
    ShowTopIndicator(designTop_);
    // A cap frame whose mode is neither normal nor wide leaves both cap indicators unchanged.
    if (info.CapFrame) {
        if (info.CapMode == ConsoleReplies::kNormalCap)
            ShowCapModeIndicator(true, false);
        else if (info.CapMode == ConsoleReplies::kWideCap)
            ShowCapModeIndicator(true, true);
    } else {
        ShowCapModeIndicator(false, false);
    }
    model_ = info.Model;
    // Model 1 hides the Locate entries in both the toolbar and the menu.
    if (model_ == 1) {
        Action("tbRemoteLocal")->setVisible(false);
        Action("Locate1")->setVisible(false);
    }
    ShowConvertCapIndicator(info.ConvertCap);
    imgFrmoutIndi->hide();
    spdRemoteClose->setEnabled(true);
    tbRemote->setEnabled(true);
}

// A current design number of 0 leaves the line unchanged, and so does a list that has no entry
// with that number. The number is zero-padded to two digits: current 7 named ABC with 1500
// stitches shows "07 ABC  1500". The name uses every byte of the entry's name field.
void TfrmRemoteMain::OnPatternListReply(const TReplyFrame& frame) {
    spdRemoteClose->setEnabled(true);
    const PatternMemory::List list = PatternMemory::ParseList(frame, PatternMemory::kListRoom);
    const std::uint8_t current = list.Current;
    if (current == 0)
        return;
    for (const PatternMemory::Entry& entry : list.Entries) {
        if (entry.Number != current)
            continue;
        SetPatternText(QString("%1 %2  %3")
                           .arg(current, 2, 10, QChar('0'))
                           .arg(QString::fromLatin1(entry.Name.data(), static_cast<qsizetype>(entry.Name.size())))
                           .arg(entry.Stitches),
                       false);
        return;
    }
}

// Byte 8 'Y' shows the top indicator, 'N' hides it, and any other byte leaves it unchanged.
void TfrmRemoteMain::OnDesignTopReply(const TReplyFrame& frame) {
    if (frame.Byte(8) == 'Y')
        ShowTopIndicator(true);
    else if (frame.Byte(8) == 'N')
        ShowTopIndicator(false);
}

void TfrmRemoteMain::OnCreateSettingsReply(const TReplyFrame& frame) {
    const ConsoleReplies::CapIndicators caps = ConsoleReplies::ParseCapIndicators(frame);
    ShowCapModeIndicator(caps.Cap, caps.Wide);
    ShowConvertCapIndicator(caps.Convert);
}

// Any state reply marks the machine busy; the frame's content is not read.
void TfrmRemoteMain::OnMachineStateReply(const TReplyFrame&) {
    if (link_.Window())
        link_.Window()->MarkMachineBusy();
}

// Without a cap both indicators hide; with one, `wide` picks which of the two shows.
void TfrmRemoteMain::ShowCapModeIndicator(bool cap, bool wide) {
    imgWideCapModeIndi->setVisible(cap && wide);
    imgNormalCapModeIndi->setVisible(cap && !wide);
}

void TfrmRemoteMain::ShowConvertCapIndicator(bool on) {
    imgConvertCapIndi->setVisible(on);
}

void TfrmRemoteMain::ShowTopIndicator(bool on) {
    imgTopIndi->setVisible(on);
}

// The flag flips before the frame is built, and its new value fills the 'Y'/'N' byte. The top
// indicator is not changed here; it follows OnDesignTopReply.
void TfrmRemoteMain::spdTopClick() {
    designTop_ = !designTop_;
    const std::array<std::uint8_t, 17> frame{
        0,  0,   0,   0,   0,
        0,  'U', '<', 'U', 'O',
        5,  0,   'D', 'T', static_cast<std::uint8_t>(designTop_ ? 'Y' : 'N'),
        13, 0};
    link_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
}

// A probe that ends other than Asked, or a window gone, refuses without a box. A driving machine
// and one in the menu state are refused with their boxes. A machine that passes is marked busy
// before the command runs.
bool TMachineLink::CommandPreamble(QWidget& console) {
    if (ProbeHoldingInput(console) != ProbeOutcome::Asked || !window_)
        return false; // not sent, or the machine went and took the console along
    if (window_->GetMachineState() == TMDIChild::kStateDriving) {
        ShowInformation(&console, Lanmessage::LoadStr(Lanmessage::_SMachineBusy));
        return false;
    }
    if (window_->GetMachineState() == TMDIChild::kStateMenu) {
        ShowInformation(&console, Lanmessage::LoadStr(Lanmessage::_SMachineIsMenu));
        return false;
    }
    window_->MarkMachineBusy();
    return true;
}

// The list is bound to buffers the console owns, so its contents outlive each opening of the
// dialog.
void TfrmRemoteMain::tbPatternListClick() {
    static constexpr RemoteCommand request{'R', 'D', 0xFF};
    dialogSession_.Run<TNetPatternList>(
        RemoteDialogKind::PatternList, &request,
        [this] {
            auto list = std::make_unique<TNetPatternList>(link_, *this);
            list->BindList(buffers_.MachinePatternList, buffers_.EntryBuffer);
            return list;
        },
        &TNetPatternList::OnPatternListReply);
}

// The needle count is read from the window while the dialog is built, and is 15 when the window is
// gone; the lambda keeps a copy of it.
void TfrmRemoteMain::Needle1Click() {
    static constexpr RemoteCommand request{'R', 'N', 'D'};
    dialogSession_.Run<TfrmNdl>(
        RemoteDialogKind::Needle, &request,
        [this] {
            // The network program has no borer setting: the borer box stays off.
            TMDIChild* window = link_.Window();
            const int needles = window ? window->NeedleCount() : 15;
            auto dialog = std::make_unique<TfrmNdl>(link_, this, [needles] { return needles; }, false);
            dialog->BindStopList(buffers_.StopList, buffers_.NeedleEditList, buffers_.NeedleColors);
            return dialog;
        },
        &TfrmNdl::OnNeedleReply);
}

// Adjust, Repeat, Offset and Origin each send their three-byte request and route replies to their
// dialog's own handler.
void TfrmRemoteMain::Adjust1Click() {
    static constexpr RemoteCommand request{'R', 'A', 'D'};
    dialogSession_.Run<TremoteAdjustForm>(
        RemoteDialogKind::Adjust, &request, [this] { return std::make_unique<TremoteAdjustForm>(link_, this); },
        &TremoteAdjustForm::OnAdjustReply);
}

void TfrmRemoteMain::Repeat1Click() {
    static constexpr RemoteCommand request{'R', 'R', 'P'};
    dialogSession_.Run<TRemoteRepeatForm>(
        RemoteDialogKind::Repeat, &request, [this] { return std::make_unique<TRemoteRepeatForm>(link_, this); },
        &TRemoteRepeatForm::OnRepeatReply);
}

void TfrmRemoteMain::Offset1Click() {
    static constexpr RemoteCommand request{'R', 'O', 'F'};
    dialogSession_.Run<ToffsetForm>(
        RemoteDialogKind::Offset, &request, [this] { return std::make_unique<ToffsetForm>(link_, this); },
        &ToffsetForm::OnOffsetReply);
}

// The frame-out dialog shares the stop list and needle colours the needle dialog edits.
void TfrmRemoteMain::Frameout1Click() {
    static constexpr RemoteCommand request{'R', 'F', 'O'};
    dialogSession_.Run<TfrmoutForm>(
        RemoteDialogKind::FrameOut, &request,
        [this] {
            auto dialog = std::make_unique<TfrmoutForm>(link_, this);
            dialog->SetStopData(buffers_.StopList, buffers_.NeedleColors);
            return dialog;
        },
        &TfrmoutForm::OnFrameOutReply);
}

void TfrmRemoteMain::Origin1Click() {
    static constexpr RemoteCommand request{'R', 'O', 'G'};
    dialogSession_.Run<TfrmRemoteOrg>(
        RemoteDialogKind::Origin, &request, [this] { return std::make_unique<TfrmRemoteOrg>(link_, this); },
        &TfrmRemoteOrg::OnOriginReply);
}

// Direct's SetPreamble also refuses the menu state and marks the machine busy.
void TfrmRemoteMain::tbRemoteDirectClick() {
    static constexpr RemoteCommand request{'R', 'W', 0xFF};
    dialogSession_.Run<TdirectForm>(
        RemoteDialogKind::Direct, &request, [this] { return std::make_unique<TdirectForm>(link_, this); },
        &TdirectForm::OnDirectReply);
}

// Position sends no request and takes no reply handler.
void TfrmRemoteMain::tbRemoteLocalClick() {
    dialogSession_.Run<TpositionForm>(RemoteDialogKind::Position, nullptr,
                                [this] { return std::make_unique<TpositionForm>(link_, this); });
}

namespace {
// The window's hooks while its console is shown: the console's rows go to the
// console, everything else to the hooks it had before.
class TConsoleHooks final : public TPassingHooks {
public:
    // Built around the hooks the window had, which TPassingHooks receives as `next`; the calls not
    // overridden here reach those hooks.
    TConsoleHooks(TfrmRemoteMain& console, TMachineWindowHooks& next) : TPassingHooks(next), console_(&console) {}

    // False once the console is destroyed, because the QPointer then reads null; every forward
    // below checks the same pointer, so late replies are dropped.
    bool ConsoleOpen() const override { return console_ != nullptr; }
    void OnConsoleStateReply(const TReplyFrame& f) override {
        if (console_)
            console_->OnMachineStateReply(f);
    }
    void OnConsoleMachineInfo(const TReplyFrame& f) override {
        if (console_)
            console_->OnMachineInfo(f);
    }
    void OnConsolePatternList(const TReplyFrame& f) override {
        if (console_)
            console_->OnPatternListReply(f);
    }
    void OnConsoleCreateSettings(const TReplyFrame& f) override {
        if (console_)
            console_->OnCreateSettingsReply(f);
    }
    void OnConsoleDesignTop(const TReplyFrame& f) override {
        if (console_)
            console_->OnDesignTopReply(f);
    }
    // Only the console's session decides which dialog kind is open.
    bool DialogOpen(RemoteDialogKind which) const override {
        return console_ && console_->DialogSession().IsOpen(which);
    }
    void OnDialogReply(RemoteDialogKind which, const TReplyFrame& f) override {
        if (console_)
            console_->DialogSession().Deliver(which, f);
    }

private:
    QPointer<TfrmRemoteMain> console_;
};
} // namespace

// The console is parented to the window, so destroying the window destroys the console as well.
// The factory receives the hooks present at that moment, and the new hooks pass on to them.
void RunRemoteConsole(TMainForm& mainForm, TMDIChild& window) {
    auto* console = new TfrmRemoteMain(mainForm, window);
    RunWithWindowHooks(window, console, [console](TMachineWindowHooks& present) {
        return std::make_unique<TConsoleHooks>(*console, present);
    });
}

} // namespace lan
