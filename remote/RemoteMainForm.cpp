/*
 * Builds and runs the remote console dialog. CreateForm lays out the menus, toolbar, read-only
 * displays, hidden indicator labels, move buttons and two timers, and connects the commands to
 * their handlers; FormCreate then fits the window to the screen. On first show, a delayed 'R','I'
 * request asks for the machine information. The one-shot watchdog tmRemoteMain then either enables
 * the move buttons or, when no reply came and Close is still disabled, reports this and closes the
 * console. Reply handlers fill the displays and indicators and enable Close and the toolbar, mode
 * handlers choose which menus and buttons are enabled, a repeating timer polls speed or stitches,
 * and closing stops both timers and a running frame move.
 */
#include "remote/RemoteMainForm.h"

#include "machine/CommandFrame.h"
#include "machine/ConsoleReplies.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "remote/RemotePictures.h"
#include "widgets/ActionTable.h"
#include "widgets/TableBox.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

namespace {
// Name and caption of one move button; the name becomes both its objectName and its key in
// moveButtons_.
struct ItemDef {
    const char* name;
    const char* caption;
};

// Starting size; FormCreate rescales it when the screen width differs.
constexpr int kWidth = 640;
constexpr int kHeight = 300;
// Added to the width in FormCreate's divisor, so a rescaled console stays narrower than the
// screen.
constexpr int kScaleMargin = 400;

// SendCommand results that make tmDisplayTimer stop polling and report.
constexpr int kSendInterrupted = 2;
constexpr int kUsbNotReady = 3;

// The dialog tool buttons.
constexpr std::initializer_list<const char*> kDialogButtons = {
    "tbPatternList",    "tbRemoteNeedle",    "tbRemoteAdjust", "tbRemoteRepeat", "tbRemoteOffset",
    "tbRemoteFrameout", "tbRemoteOriginSet", "tbRemoteDirect", "tbRemoteCreate"};

// The move buttons, in the order of the form.
constexpr const char* kMoveButtons[] = {"spdNeedleLeft",  "spdNeedleRight", "spdForward01", "spdForward10",
                                        "spdForwardStop", "spdBack01",      "spdBack10",    "spdPosition",
                                        "spdOrigin",      "spdTop"};

// Only models 1 and 2 get their move buttons enabled by the watchdog and frame operate mode.
bool IsMoveModel(int model) {
    return model == 1 || model == 2;
}
// Models outside 1 to 4 make tbFrmMoveClick and EnableSettingControls return without changing any
// control.
bool IsKnownModel(int model) {
    return model >= 1 && model <= 4;
}
} // namespace

// CreateForm must run first, because EnableMoveButtons walks moveButtons_ and FormCreate uses the
// tbFrmMove action, both of which CreateForm fills. ReplyReceived is cleared so the watchdog can
// tell whether the machine-info reply arrived.
TfrmRemoteMain::TfrmRemoteMain(TRemoteHost& host)
    : QDialog(host.OwnerWidget()), host_(host), session_(std::make_shared<TRemoteSession>()) {
    CreateForm();
    host_.ReplyState().Flags.ReplyReceived = 0;
    host_.ReplyState().Flags.NeedleMovePending = 0;
    EnableMoveButtons(true);
    needleCount_ = host_.NeedleCount();
    FormCreate();
}

TfrmRemoteMain::~TfrmRemoteMain() = default;

// Each call of the returned factory builds a new console for the given host.
TRemoteConsoleFactory TfrmRemoteMain::Factory() {
    return [](TRemoteHost& host) -> std::unique_ptr<TRemoteConsole> {
        return std::make_unique<TfrmRemoteMain>(host);
    };
}

// Looks the name up in actions_, the map filled by the TBuilder in CreateForm.
QAction* TfrmRemoteMain::Action(const QString& name) const {
    return actiontable::Find(actions_, name);
}

// Looks the name up in menus_, filled by the same builder.
QMenu* TfrmRemoteMain::Menu(const QString& name) const {
    return actiontable::Find(menus_, name);
}

// Menus, toolbar, move buttons and Close all start disabled, and the indicators start hidden; the
// constructor enables the move buttons, and OnMachineInfo enables Close and the toolbar.
void TfrmRemoteMain::CreateForm() {
    setObjectName("frmRemoteMain");
    setWindowTitle("Remote main");
    resize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName("MainMenu1");
    layout->setMenuBar(menuBar_);

    actiontable::TBuilder build(this, &actions_, &menus_);
    auto makeMenu = [&](const char* name, const char* caption,
                        std::initializer_list<actiontable::Item> items) {
        // The top menu is greyed through its menuAction, which is what SetMenusEnabled later
        // switches.
        build.AddMenu(menuBar_, name, QString::fromUtf8(caption), items)->menuAction()->setEnabled(false);
    };
    // Top-level items are plain actions on the bar with no menu, so SetMenusEnabled finds them
    // through its Action fallback.
    auto makeTopItem = [&](const char* name, const char* caption) {
        QAction* action = build.NewAction(name, QString::fromUtf8(caption));
        menuBar_->addAction(action);
        action->setEnabled(false);
    };
    makeMenu("Prog1", "&Prog",
             {{"Pattern1", "&Pattern"},
              {"Needle1", "&Needle"},
              {"Adjust1", "&Adjust"},
              {"Repeat1", "&Repeat"},
              {"Offset1", "&Offset"},
              {"Frameout1", "&Frame out"}});
    makeMenu("Func1", "&Func", {{"Locate1", "&Locate"}, {"Direct1", "&Direct"}, {"Create1", "&Create"}});
    makeTopItem("Origin1", "&Origin");
    makeMenu("View1", "View", {{"Speed1", "Speed"}, {"Stitches1", "Stitches"}});
    makeTopItem("Production1", "Pro&duction");
    makeTopItem("Letter1", "&Letter");

    // Pictures with the captions as tool tips: every command stays in sight
    // at the console's own size.
    tbRemote_ = new QToolBar(this);
    tbRemote_->setObjectName("tbRemote");
    tbRemote_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbRemote_->setIconSize(QSize(20, 20));
    // Empty entries become separators, which the icon loop below skips.
    build.AddItems(tbRemote_, {
                                  {"tbFrmMove", "Frame"},
                                  {"tbOperate", "Setting"},
                                  {"tbGetSpeed", "Display"},
                                  {},
                                  {"tbPatternList", "Pattern"},
                                  {"tbRemoteNeedle", "Needle"},
                                  {"tbRemoteAdjust", "Adjust"},
                                  {"tbRemoteRepeat", "Repeat"},
                                  {"tbRemoteOffset", "Offset"},
                                  {"tbRemoteFrameout", "Frame out"},
                                  {"tbRemoteOriginSet", "Origin"},
                                  {"tbRemoteLocal", "Locate"},
                                  {"tbRemoteDirect", "Direct"},
                                  {"tbRemoteCreate", "Create"},
                                  {},
                                  {"tbSpeedDisp", "Speed"},
                                  {"tbStitchesDisp", "Stitches"},
                                  {"tbLetterEmb", "Letter"},
                              });
    for (QAction* action : tbRemote_->actions())
        if (!action->isSeparator())
            action->setIcon(ConsoleToolPicture(action->objectName()));
    Action("tbFrmMove")->setToolTip("Frame operate mode");
    Action("tbOperate")->setToolTip("Setting mode");
    Action("tbGetSpeed")->setToolTip("Speed or Stitches display mode");
    // The group is exclusive, so checking one mode button unchecks the other two; FormCreate
    // starts with tbFrmMove checked.
    auto* modes = new QActionGroup(this);
    for (const char* name : {"tbFrmMove", "tbOperate", "tbGetSpeed"}) {
        Action(name)->setCheckable(true);
        modes->addAction(Action(name));
    }
    SetActionsEnabled(kDialogButtons, false);
    // Locate is never offered.
    SetActionsEnabled({"Locate1", "tbRemoteLocal", "tbSpeedDisp", "tbStitchesDisp", "tbLetterEmb"}, false);
    // The whole toolbar stays unusable until OnMachineInfo enables it.
    tbRemote_->setEnabled(false);
    layout->addWidget(tbRemote_);

    // Displays.
    auto makeEdit = [this](const char* name, int width) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        if (width > 0)
            edit->setFixedWidth(width);
        return edit;
    };
    auto* displays = new QHBoxLayout;
    edPatternName_ = makeEdit("edPatternName", 0);
    redNeedle_ = makeEdit("redNeedle", 40);
    edSpeed_ = makeEdit("edSpeed", 70);
    edStitches_ = makeEdit("edStitches", 90);
    displays->addWidget(new QLabel("Pattern", this));
    displays->addWidget(edPatternName_, 1);
    displays->addWidget(new QLabel("Needle", this));
    displays->addWidget(redNeedle_);
    displays->addWidget(new QLabel("Speed", this));
    displays->addWidget(edSpeed_);
    displays->addWidget(new QLabel("Stitches", this));
    displays->addWidget(edStitches_);
    layout->addLayout(displays);

    // Indicators.
    pnlRemoteIndicator_ = new QWidget(this);
    pnlRemoteIndicator_->setObjectName("pnlRemoteIndicator");
    auto* indicators = new QHBoxLayout(pnlRemoteIndicator_);
    indicators->setContentsMargins(0, 0, 0, 0);
    // The labels start hidden; the Show* methods and OnMachineInfo toggle their visibility.
    auto makeIndicator = [this, indicators](const char* name, const char* caption) {
        auto* label = new QLabel(caption, pnlRemoteIndicator_);
        label->setObjectName(name);
        label->setFrameShape(QFrame::Panel);
        label->setAlignment(Qt::AlignCenter);
        label->hide();
        indicators->addWidget(label);
        return label;
    };
    pnlTopIndi_ = makeIndicator("pnlTopIndi", "Top");
    pnlFrmoutIndi_ = makeIndicator("pnlFrmoutIndi", "Frame out");
    pnlWideCapModeIndi_ = makeIndicator("pnlWideCapModeIndi", "Wide cap");
    pnlNormalCapModeIndi_ = makeIndicator("pnlNormalCapModeIndi", "Cap");
    pnlConvertCapIndi_ = makeIndicator("pnlConvertCapIndi", "Convert cap");
    indicators->addStretch();
    layout->addWidget(pnlRemoteIndicator_);

    // Move buttons and Close.
    auto* moves = new QHBoxLayout;
    // This array fixes the on-screen order. moveButtons_ is a std::map, so loops over it run in
    // name order instead.
    const ItemDef moveDefs[] = {{"spdNeedleLeft", "Needle <"}, {"spdNeedleRight", "Needle >"},
                                {"spdBack10", "<<"},           {"spdBack01", "<"},
                                {"spdForwardStop", "Stop"},    {"spdForward01", ">"},
                                {"spdForward10", ">>"},        {"spdPosition", "Position"},
                                {"spdOrigin", "Origin"},       {"spdTop", "Top"}};
    for (const ItemDef& def : moveDefs) {
        auto* button = new QToolButton(this);
        button->setObjectName(def.name);
        button->setText(def.caption);
        button->setEnabled(false);
        // SetMoveGroupEnabled matches these keys against its list of buttons to leave alone.
        moveButtons_[def.name] = button;
        moves->addWidget(button);
    }
    moves->addStretch();
    spdRemoteClose_ = new QPushButton("Close", this);
    spdRemoteClose_->setObjectName("spdRemoteClose");
    spdRemoteClose_->setToolTip("Finish remote mode");
    // Keeps Enter from pressing Close as the dialog's auto-default button.
    spdRemoteClose_->setAutoDefault(false);
    // An enabled Close is how the watchdog knows the machine-info reply was handled, so it must
    // start disabled.
    spdRemoteClose_->setEnabled(false);
    moves->addWidget(spdRemoteClose_);
    layout->addLayout(moves);

    tmRemoteMain_ = new QTimer(this);
    tmRemoteMain_->setObjectName("tmRemoteMain");
    // The watchdog fires once for each ArmWatchdog call; the display timer repeats until
    // StopDisplayPoll.
    tmRemoteMain_->setSingleShot(true);
    tmDisplay_ = new QTimer(this);
    tmDisplay_->setObjectName("tmDisplay");
    tmDisplay_->setSingleShot(false);

    // Commands: a menu item and the tool button of the same command share the handler.
    auto on = [this](const char* name, void (TfrmRemoteMain::*handler)()) {
        connect(Action(name), &QAction::triggered, this, handler);
    };
    on("tbFrmMove", &TfrmRemoteMain::tbFrmMoveClick);
    on("tbOperate", &TfrmRemoteMain::tbOperateClick);
    on("tbGetSpeed", &TfrmRemoteMain::tbGetSpeedClick);
    on("tbSpeedDisp", &TfrmRemoteMain::tbSpeedDispClick);
    on("Speed1", &TfrmRemoteMain::tbSpeedDispClick);
    on("tbStitchesDisp", &TfrmRemoteMain::tbStitchesDispClick);
    on("Stitches1", &TfrmRemoteMain::tbStitchesDispClick);
    on("tbPatternList", &TfrmRemoteMain::tbPatternListClick);
    on("Pattern1", &TfrmRemoteMain::tbPatternListClick);
    on("tbRemoteNeedle", &TfrmRemoteMain::Needle1Click);
    on("Needle1", &TfrmRemoteMain::Needle1Click);
    on("tbRemoteAdjust", &TfrmRemoteMain::Adjust1Click);
    on("Adjust1", &TfrmRemoteMain::Adjust1Click);
    on("tbRemoteRepeat", &TfrmRemoteMain::Repeat1Click);
    on("Repeat1", &TfrmRemoteMain::Repeat1Click);
    on("tbRemoteOffset", &TfrmRemoteMain::Offset1Click);
    on("Offset1", &TfrmRemoteMain::Offset1Click);
    on("tbRemoteFrameout", &TfrmRemoteMain::Frameout1Click);
    on("Frameout1", &TfrmRemoteMain::Frameout1Click);
    on("tbRemoteOriginSet", &TfrmRemoteMain::Origin1Click);
    on("Origin1", &TfrmRemoteMain::Origin1Click);
    on("tbRemoteDirect", &TfrmRemoteMain::Direct1Click);
    on("Direct1", &TfrmRemoteMain::Direct1Click);
    on("tbRemoteCreate", &TfrmRemoteMain::Create1Click);
    on("Create1", &TfrmRemoteMain::Create1Click);
    on("tbLetterEmb", &TfrmRemoteMain::tbLetterEmbClick);
    on("Letter1", &TfrmRemoteMain::tbLetterEmbClick);
    on("Production1", &TfrmRemoteMain::Production1Click);
    ConnectMoveButtons();
    connect(spdRemoteClose_, &QPushButton::clicked, this, &TfrmRemoteMain::spdRemoteCloseClick);
    connect(tmRemoteMain_, &QTimer::timeout, this, &TfrmRemoteMain::tmRemoteMainTimer);
    connect(tmDisplay_, &QTimer::timeout, this, &TfrmRemoteMain::tmDisplayTimer);
}

// A console narrower or wider than the screen takes the screen's scale and its top-left corner.
void TfrmRemoteMain::FormCreate() {
    if (QScreen* screen = this->screen()) {
        const int screenWidth = screen->geometry().width();
        if (screenWidth != width()) {
            // Example: a 1280-pixel screen and the starting width of 640 give a factor of 1280 /
            // 1040, about 1.23, which resizes the console to about 787 by 369.
            const double factor = static_cast<double>(screenWidth) / (width() + kScaleMargin);
            resize(static_cast<int>(width() * factor), static_cast<int>(height() * factor));
            move(0, 0);
        }
    }
    // setChecked emits no triggered signal, so tbFrmMoveClick does not run here.
    Action("tbFrmMove")->setChecked(true);
}

// The request is delayed by the scaled kShowPauseMs through a single-shot timer.
void TfrmRemoteMain::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A restore after minimising shows the console again; only its first show asks.
    if (showRequested_)
        return;
    showRequested_ = true;
    // The machine information is asked for once the console has been shown
    // for a moment.
    QTimer::singleShot(platform::ScaledInterval(kShowPauseMs), this, &TfrmRemoteMain::FormShowRequest);
}

void TfrmRemoteMain::FormShowRequest() {
    // The delayed call can arrive after the console was closed; closed_ stops it from sending
    // anything then.
    if (closed_)
        return;
    SendRequest({'R', 'I', CommandFrame::kNoValue});
    // If closeMark_ is already set, the console closes instead of arming the watchdog; otherwise
    // the watchdog gets kWatchdogMs to see the reply.
    if (closeMark_)
        close();
    else
        ArmWatchdog(kWatchdogMs);
}

// A restart replaces any pending timeout, so only the latest interval counts.
void TfrmRemoteMain::ArmWatchdog(int intervalMs) {
    tmRemoteMain_->start(platform::ScaledInterval(intervalMs));
}

// The checks run in priority order: a pending needle move ends the tick without re-arming; a
// position or origin return re-enables all but its own button and clears its mark; a missing reply
// with Close still disabled is reported and closes the console; otherwise the move buttons follow
// the model.
void TfrmRemoteMain::tmRemoteMainTimer() {
    tmRemoteMain_->stop();
    if (needleMoveMark_)
        return;
    if (positionReturnMark_) {
        SetMoveGroupEnabled(true, MoveGroup::AllButPosition);
        positionReturnMark_ = 0;
        return;
    }
    if (originReturnMark_) {
        SetMoveGroupEnabled(true, MoveGroup::AllButOrigin);
        originReturnMark_ = 0;
        return;
    }
    // OnMachineInfo enables Close even when no design exists, so that case is not reported as a
    // missing reply.
    if (host_.ReplyState().Flags.ReplyReceived == 0 && !spdRemoteClose_->isEnabled()) {
        spdRemoteClose_->setEnabled(true);
        ReportMissingReply(host_, this);
        // Closed right after the report, outside any paint.
        closeMark_ = 1;
        // The zero-delay timer runs close() from the event loop after this handler returns.
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    // Models other than 1 and 2 get their move buttons disabled here.
    EnableMoveButtons(IsMoveModel(host_.ReplyState().MachineModel));
}

// Escape does not end remote mode; Close and the window's close box do.
void TfrmRemoteMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Ignoring the key keeps QDialog from handling Escape as reject.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

// close(), accept() and reject() all pass through done, so FormClose runs on each of these ways
// out.
void TfrmRemoteMain::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TfrmRemoteMain::FormClose() {
    // Set first so that a pending FormShowRequest does nothing.
    closed_ = true;
    StopDisplayPoll();
    tmRemoteMain_->stop();
    // The close box is open while the frame moves (Close is not): the move is
    // stopped as Stop stops it, or the frame would go on with nothing left to stop it.
    if (FrameMoveRunning()) {
        SendMove(ConsoleMoves::Move::Stop);
        // Records that the move was stopped, as Stop does.
        moveCode_ = ConsoleMoves::kMoveStopped;
    }
}

void TfrmRemoteMain::spdRemoteCloseClick() {
    close();
}

ProbeOutcome TfrmRemoteMain::ProbeMachine() {
    return host_.ProbeMachine();
}

TMachineCommands& TLinkDialogHost::Machine() {
    return console_.Host();
}

// The widget argument is unused; the console's own preamble runs.
bool TLinkDialogHost::CommandPreamble(QWidget&) {
    return console_.CommandPreamble();
}

// The dialog argument is unused; this is the same preamble as CommandPreamble.
bool TLinkDialogHost::SetPreamble(TRemoteDialog&) {
    return console_.CommandPreamble();
}

// The global function is named with :: because this member shadows it; the dialog becomes the
// owner of the report.
void TLinkDialogHost::ReportMissingReply(RemoteDialogKind, TRemoteDialog& dialog) {
    ::ReportMissingReply(console_.Host(), &dialog);
}

// The message box is owned by the dialog.
void TLinkDialogHost::ReportNoData(TRemoteDialog& dialog) {
    // "Data do not exist." with the caption "ERROR".
    LinkBox.Inform(Linkmessage::_SDataExist, Linkmessage::_STitleError, &dialog);
}

// Gives the host's preamble this console as the widget for its report.
bool TfrmRemoteMain::CommandPreamble() {
    return RunCommandPreamble(host_, this);
}

int TfrmRemoteMain::SendRequest(const RemoteCommand& command) {
    // The three command elements become the request's fields; kNoValue fills the third for plain
    // reads.
    const auto frame = CommandFrame::Request(CommandFrame::kClassRead, command[0], command[1], command[2]);
    return host_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
}

// A reply with 'P' in bytes 6, 7 and 8 goes to the operation handler; any other reply is treated
// as a list.
void DeliverReply(TPatternListReplies& r, const TReplyFrame& f) {
    if (f.Byte(6) == 'P' && f.Byte(7) == 'P' && f.Byte(8) == 'P')
        r.OnPatternOperationReply(f);
    else
        r.OnPatternListReply(f);
}

// ---- Enabling operations ----

void TfrmRemoteMain::SetMenusEnabled(std::initializer_list<const char*> names, bool enabled) {
    // The menu lookup comes first, so one list can mix top menus and top-level items; names found
    // in neither are skipped.
    for (const char* name : names) {
        if (QMenu* menu = Menu(name))
            menu->menuAction()->setEnabled(enabled);
        else if (QAction* action = Action(name))
            action->setEnabled(enabled);
    }
}

// Names without an action are skipped.
void TfrmRemoteMain::SetActionsEnabled(std::initializer_list<const char*> names, bool enabled) {
    for (const char* name : names)
        if (QAction* action = Action(name))
            action->setEnabled(enabled);
}

void TfrmRemoteMain::SetDialogButtonsEnabled(bool enabled) {
    SetActionsEnabled(kDialogButtons, enabled);
}

void TfrmRemoteMain::EnableMoveButtons(bool enabled) {
    for (auto& [name, button] : moveButtons_)
        button->setEnabled(enabled);
}

// Buttons named in `untouched` keep their current state, while the rest follow `enabled`. Example:
// AllButForward10 with false disables all move buttons except spdForward10 and spdForwardStop.
// Close, tbOperate and tbGetSpeed follow `enabled` in every variant.
void TfrmRemoteMain::SetMoveGroupEnabled(bool enabled, MoveGroup variant) {
    std::vector<const char*> untouched;
    switch (variant) {
    case MoveGroup::All:
        untouched = {};
        break;
    case MoveGroup::AllButForward10:
        untouched = {"spdForward10", "spdForwardStop"};
        break;
    case MoveGroup::AllButForward01:
        untouched = {"spdForward01", "spdForwardStop"};
        break;
    case MoveGroup::AllButBack10:
        untouched = {"spdBack10", "spdForwardStop"};
        break;
    case MoveGroup::AllButBack01:
        untouched = {"spdBack01", "spdForwardStop"};
        break;
    case MoveGroup::AllButPosition:
        untouched = {"spdPosition"};
        break;
    case MoveGroup::AllButOrigin:
        untouched = {"spdOrigin"};
        break;
    case MoveGroup::AllButTop:
        untouched = {"spdTop", "spdForwardStop"};
        break;
    }
    // Compares the QString key with each plain name in turn.
    auto kept = [&](const QString& name) {
        for (const char* n : untouched)
            if (name == n)
                return true;
        return false;
    };
    for (auto& [name, button] : moveButtons_)
        if (!kept(name))
            button->setEnabled(enabled);
    spdRemoteClose_->setEnabled(enabled);
    Action("tbOperate")->setEnabled(enabled);
    Action("tbGetSpeed")->setEnabled(enabled);
}

// Example: model 3 with true enables Prog, Func, Origin, Production and the dialog buttons, and
// disables View, Letter, tbGetSpeed and the move buttons. With false, models 1 and 2 get their
// move buttons back.
void TfrmRemoteMain::EnableSettingControls(bool enabled, int model) {
    if (!IsKnownModel(model))
        return;
    SetMenusEnabled({"Prog1", "Func1", "Origin1", "Production1"}, enabled);
    SetDialogButtonsEnabled(enabled);
    SetMenusEnabled({"View1"}, !enabled);
    // Locate and the two display commands stay disabled in both directions.
    SetActionsEnabled({"Locate1", "tbRemoteLocal", "tbSpeedDisp", "tbStitchesDisp"}, false);
    edSpeed_->clear();
    edStitches_->clear();
    // These are the same models as IsMoveModel.
    const bool letter = model == 1 || model == 2;
    SetMenusEnabled({"Letter1"}, letter && enabled);
    Action("tbLetterEmb")->setEnabled(letter && enabled);
    if (model != 1)
        Action("tbGetSpeed")->setEnabled(false);
    EnableMoveButtons(letter && !enabled);
}

// ---- Modes ----

void TfrmRemoteMain::StopDisplayPoll() {
    // Clearing displayRunning_ lets the next StartDisplayPoll start the timer again.
    tmDisplay_->stop();
    displayRunning_ = 0;
}

// Polling stops even when the model is unknown and the rest of the controls stay unchanged.
void TfrmRemoteMain::tbFrmMoveClick() {
    StopDisplayPoll();
    const int model = host_.ReplyState().MachineModel;
    if (!IsKnownModel(model))
        return;
    EnableMoveButtons(IsMoveModel(model));
    SetMenusEnabled({"Prog1", "Func1", "View1", "Origin1", "Production1", "Letter1"}, false);
    SetDialogButtonsEnabled(false);
    SetActionsEnabled({"tbRemoteLocal", "tbLetterEmb", "tbSpeedDisp", "tbStitchesDisp"}, false);
}

// When the preamble fails, the check moves back to frame operate mode. Model 1 is passed so the
// close routine runs whatever the machine's model, which also re-enables the move buttons;
// setChecked does not run tbFrmMoveClick.
void TfrmRemoteMain::tbOperateClick() {
    if (!CommandPreamble()) {
        Action("tbFrmMove")->setChecked(true);
        EnableSettingControls(false, 1);
        return;
    }
    StopDisplayPoll();
    EnableSettingControls(true, host_.ReplyState().MachineModel);
}

// This only enables the display commands; polling begins with Speed or Stitches.
void TfrmRemoteMain::tbGetSpeedClick() {
    EnableMoveButtons(false);
    SetMenusEnabled({"Prog1", "Func1", "Origin1", "Production1", "Letter1"}, false);
    SetDialogButtonsEnabled(false);
    SetActionsEnabled({"tbRemoteLocal", "tbLetterEmb"}, false);
    SetMenusEnabled({"View1"}, true);
    SetActionsEnabled({"tbSpeedDisp", "tbStitchesDisp"}, true);
}

// The other display is blanked. displayRunning_ is set only on the first tick, so a second click
// before then restarts the timer, while a click during polling only changes what the next tick
// asks for.
void TfrmRemoteMain::StartDisplayPoll(int selection) {
    displaySelection_ = selection;
    (selection == kDisplaySpeed ? edStitches_ : edSpeed_)->setText(" ");
    if (!displayRunning_)
        tmDisplay_->start(platform::ScaledInterval(kDisplayPollMs));
}

void TfrmRemoteMain::tbSpeedDispClick() {
    StartDisplayPoll(kDisplaySpeed);
}

void TfrmRemoteMain::tbStitchesDispClick() {
    StartDisplayPoll(kDisplayStitches);
}

// Each tick asks for speed ('R','K') or stitches ('R','H'), depending on displaySelection_.
void TfrmRemoteMain::tmDisplayTimer() {
    displayRunning_ = 1;
    const int result =
        SendRequest(displaySelection_ == kDisplaySpeed ? RemoteCommand{'R', 'K', CommandFrame::kNoValue}
                                                       : RemoteCommand{'R', 'H', CommandFrame::kNoValue});
    if (result == kSendInterrupted || result == kUsbNotReady) {
        StopDisplayPoll();
        // A failed send ends polling before its single report.
        ReportPollResult(ProbeOutcomeOfSend(result), 0, this);
    }
}

// ---- Replies ----

void TfrmRemoteMain::OnMachineInfo(const TReplyFrame& frame) {
    const ConsoleReplies::MachineInfo info = ConsoleReplies::ParseMachineInfo(frame);
    // Without a design the toolbar stays disabled and only Close becomes usable.
    if (!info.HasDesign) {
        // Close first: the watchdog runs on while the box is read, and an
        // enabled Close tells it the reply came.
        spdRemoteClose_->setEnabled(true);
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SPatternNotFound),
                                 Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
        return;
    }
    THourglass hourglass;
    designName_ = info.NameBytes;
    designStitches_ = info.StitchCount;
    edPatternName_->setText(QString::fromLatin1(ConsoleReplies::MachineInfoText(info).c_str()));
    designTop_ = info.DesignTop ? 1 : 0;
    ShowTopIndicator(info.DesignTop);
    // A cap frame with a mode that is neither normal nor wide leaves both cap indicators as they
    // were.
    if (!info.CapFrame)
        ShowCapModeIndicator(false, false);
    else if (info.CapMode == ConsoleReplies::kNormalCap || info.CapMode == ConsoleReplies::kWideCap)
        ShowCapModeIndicator(true, info.CapMode == ConsoleReplies::kWideCap);
    needleNumber_ = info.Needle;
    redNeedle_->clear();
    redNeedle_->setText(QString::number(needleNumber_));
    // The watchdog and the mode handlers read the model from here.
    host_.ReplyState().MachineModel = info.Model;
    ShowConvertCapIndicator(info.ConvertCap);
    pnlFrmoutIndi_->hide();
    spdRemoteClose_->setEnabled(true);
    // From here the operator can choose a mode.
    tbRemote_->setEnabled(true);
}

void TfrmRemoteMain::OnSpeedReply(const TReplyFrame& frame) {
    // The display shows the parsed speed as a plain number.
    edSpeed_->setText(QString::number(ConsoleReplies::ParseSpeed(frame)));
}

void TfrmRemoteMain::OnStitchesReply(const TReplyFrame& frame) {
    edStitches_->setText(QString::number(ConsoleReplies::ParseStitches(frame)));
}

// This reply fills both displays at once.
void TfrmRemoteMain::OnSpeedStitchesReply(const TReplyFrame& frame) {
    const ConsoleReplies::SpeedStitches both = ConsoleReplies::ParseSpeedStitches(frame);
    edSpeed_->setText(QString::number(both.Speed));
    edStitches_->setText(QString::number(both.Stitches));
}

void TfrmRemoteMain::OnPatternListReply(const TReplyFrame& frame) {
    const ConsoleReplies::CurrentDesign current = ConsoleReplies::ParseCurrentDesign(frame);
    // Close is enabled whether or not a design exists.
    spdRemoteClose_->setEnabled(true);
    if (current.NoDesign) {
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SPatternNotFound),
                                 Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    } else {
        edPatternName_->setText(QString::fromLatin1(current.Text.c_str()));
    }
}

// The reply updates the cap indicators and the convert-cap indicator.
void TfrmRemoteMain::OnCreateSettingsReply(const TReplyFrame& frame) {
    const ConsoleReplies::CapIndicators caps = ConsoleReplies::ParseCapIndicators(frame);
    ShowCapModeIndicator(caps.Cap, caps.Wide);
    ShowConvertCapIndicator(caps.Convert);
}

// The wide value is returned even when cap is false and both labels are hidden.
bool TfrmRemoteMain::ShowCapModeIndicator(bool cap, bool wide) {
    pnlWideCapModeIndi_->setVisible(cap && wide);
    pnlNormalCapModeIndi_->setVisible(cap && !wide);
    return wide;
}

void TfrmRemoteMain::ShowConvertCapIndicator(bool on) {
    pnlConvertCapIndi_->setVisible(on);
}

void TfrmRemoteMain::ShowTopIndicator(bool on) {
    pnlTopIndi_->setVisible(on);
}
