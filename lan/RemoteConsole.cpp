#include "lan/RemoteConsole.h"

#include "lan/MDIChild.h"
#include "lan/MainForm.h"
#include "lan/MessageBoxes.h"
#include "lan/NetPatternList.h"
#include "machine-setup/CreateForm.h"
#include "machine/CommandFrame.h"
#include "messages/Lanmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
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
constexpr int kSendInterrupted = 2;
constexpr int kLongReplyWaitMs = 2000;
constexpr std::size_t kListFirstEntry = 10;
constexpr std::size_t kListEntrySize = 16;
constexpr std::size_t kListMaxEntries = 99;
constexpr std::size_t kNameOffset = 12;
constexpr std::size_t kNameLength = 8;

QString Text(Lanmessage::Id id) {
    return QString::fromStdString(Lanmessage::LoadStr(id));
}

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

TMachineLink::TMachineLink(TMainForm& mainForm, TMDIChild& window) : mainForm_(mainForm), window_(&window) {}

int TMachineLink::SendCommand(unsigned count, const std::uint8_t* bytes) {
    if (!window_ || !mainForm_.SendToMachine(*window_, bytes, count))
        return kSendInterrupted;
    return 0;
}

int TMachineLink::ProbeMachine() {
    if (!window_)
        return kSendInterrupted;
    mainForm_.ProbeMachine(*window_);
    return window_ ? 0 : kSendInterrupted;
}

int TMachineLink::ProbeHoldingInput(QWidget& dialog) {
    QPointer<QWidget> alive(&dialog);
    QPointer<QWidget> focused(dialog.focusWidget());
    dialog.setEnabled(false);
    const int result = ProbeMachine();
    if (!alive)
        return kSendInterrupted;
    dialog.setEnabled(true);
    if (focused)
        focused->setFocus(Qt::OtherFocusReason);
    return result;
}

int TMachineLink::MachineState() const {
    return window_ ? window_->GetMachineState() : TMDIChild::kStateDriving;
}

bool TMachineLink::SetPreamble(TRemoteDialog& dialog) {
    QPointer<TRemoteDialog> alive(&dialog);
    const bool sent = ProbeHoldingInput(dialog) == 0;
    if (!alive)
        return false;
    const int state = MachineState();
    if (!sent || state == TMDIChild::kStateDriving) {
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
    if (dialog.Kind() == RemoteDialogKind::Direct && window_)
        window_->MarkMachineBusy();
    return true;
}

int TMachineLink::ReplyWaitMs(RemoteDialogKind kind, int linkMs) const {
    // The repeat and frame-out replies are long; the network gives them two seconds.
    if (kind == RemoteDialogKind::Repeat || kind == RemoteDialogKind::FrameOut ||
        kind == RemoteDialogKind::Needle)
        return kLongReplyWaitMs;
    return linkMs;
}

void TMachineLink::ReportMissingReply(RemoteDialogKind kind, TRemoteDialog& dialog) {
    const std::string text = Lanmessage::LoadStr(Lanmessage::_SNotGetDataTryAgain);
    if (kind == RemoteDialogKind::Adjust || kind == RemoteDialogKind::Needle)
        ShowInformation(&dialog, text);
    else
        ShowMessageBox(&dialog, text);
}

void TMachineLink::ReportNoData(TRemoteDialog& dialog) {
    dialog.ShowMessage(Text(Lanmessage::_SDataExist));
}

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
    auto addMenu = [&](const char* name, const char* title) {
        QMenu* menu = menuBar->addMenu(title);
        menu->setObjectName(name);
        menu->menuAction()->setObjectName(name);
        menu->menuAction()->setEnabled(false);
        return menu;
    };
    auto addItem = [&](QMenu* menu, const char* name, const char* text, void (TfrmRemoteMain::*slot)()) {
        QAction* item = menu->addAction(text);
        item->setObjectName(name);
        if (slot)
            connect(item, &QAction::triggered, this, slot);
        return item;
    };
    QMenu* prog = addMenu("Prog1", "Prog(&P)");
    addItem(prog, "Pattern1", "Pattern(&P)", &TfrmRemoteMain::tbPatternListClick);
    addItem(prog, "Needle1", "Needle(&N)", &TfrmRemoteMain::Needle1Click);
    addItem(prog, "Adjust1", "Adjust(&A)", &TfrmRemoteMain::Adjust1Click);
    addItem(prog, "Repeat1", "Repeat(&R)", &TfrmRemoteMain::Repeat1Click);
    addItem(prog, "Offset1", "Offset(&O)", &TfrmRemoteMain::Offset1Click);
    addItem(prog, "Frameout1", "Frame out(&F)", &TfrmRemoteMain::Frameout1Click);
    QMenu* func = addMenu("Func1", "Func(&F)");
    addItem(func, "Locate1", "Locate(&L)", &TfrmRemoteMain::tbRemoteLocalClick);
    addItem(func, "Direct1", "Direct(&D)", &TfrmRemoteMain::tbRemoteDirectClick);
    addItem(func, "Create1", "Create(&C)", &TfrmRemoteMain::Create1Click);
    // Origin and Letter are commands of the menu bar itself.
    QAction* origin = menuBar->addAction("Origin(&O)");
    origin->setObjectName("Origin1");
    origin->setEnabled(false);
    connect(origin, &QAction::triggered, this, &TfrmRemoteMain::Origin1Click);
    QAction* letter = menuBar->addAction("Letter(&L)");
    letter->setObjectName("Letter1");
    letter->setEnabled(false);
    connect(letter, &QAction::triggered, this, &TfrmRemoteMain::Letter1Click);

    tbRemote = new QToolBar(this);
    tbRemote->setObjectName("tbRemote");
    tbRemote->setIconSize(QSize(32, 32));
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
    tmRemoteMain->setSingleShot(true);
    connect(tmRemoteMain, &QTimer::timeout, this, &TfrmRemoteMain::tmRemoteMainTimer);
}

QAction* TfrmRemoteMain::Action(const char* name) const {
    return findChild<QAction*>(name);
}

void TfrmRemoteMain::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (closeFlag_)
        QTimer::singleShot(0, this, &QDialog::reject);
}

void TfrmRemoteMain::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (closeFlag_)
        QTimer::singleShot(0, this, &QDialog::reject);
}

void TfrmRemoteMain::tmRemoteMainTimer() {
    tmRemoteMain->stop();
    if (!spdRemoteClose->isEnabled()) {
        spdRemoteClose->setEnabled(true);
        closeFlag_ = true;
        QPointer<TfrmRemoteMain> self(this);
        ShowInformation(this, Lanmessage::LoadStr(Lanmessage::_SNotGetDataTryAgain));
        if (self) // a machine that went meanwhile took the console along
            reject();
        return;
    }
    const int model = link_.Window() ? link_.Window()->MachineModel() : 0;
    if (model == 1 || model == 2)
        EnableSettingControls(true);
    else if (model == 3 || model == 4)
        EnableSettingControls(false);
}

void TfrmRemoteMain::EnableSettingControls(bool letter) {
    for (const char* name : {"Prog1", "Func1", "Origin1"})
        Action(name)->setEnabled(true);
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

void TfrmRemoteMain::SetPatternText(const QString& text, bool red) {
    QPalette palette = edPatternName->palette();
    palette.setColor(QPalette::Text, red ? Qt::red : Qt::black);
    edPatternName->setPalette(palette);
    edPatternName->setText(text);
}

void TfrmRemoteMain::OnMachineInfo(const TReplyFrame& frame) {
    if (frame.Byte(9) == 0) {
        SetPatternText(Text(Lanmessage::_SPatternNotFound), true);
        spdRemoteClose->setEnabled(true);
        Action("Prog1")->setEnabled(false);
        Action("Func1")->setEnabled(false);
        for (const char* name : {"tbPatternList", "tbRemoteNeedle", "tbRemoteAdjust", "tbRemoteRepeat",
                                 "tbRemoteOffset", "tbRemoteFrameout", "tbRemoteLocal", "tbRemoteDirect"})
            Action(name)->setEnabled(false);
        return;
    }
    THourglass hourglass;
    // The name: at most its 8 characters, up to the first zero byte.
    QString name;
    for (std::size_t i = 0; i < kNameLength && frame.Byte(kNameOffset + i) != 0; ++i)
        name += QChar(frame.Byte(kNameOffset + i));
    SetPatternText(QString::number(frame.Byte(10)) + "  " + name + " " + QString::number(frame.U32(22)),
                   false);
    designTop_ = frame.Byte(27) == 'Y';
    ShowTopIndicator(designTop_);
    if (frame.Byte(29) == 'Y') {
        if (frame.Byte(34) == 0)
            ShowCapModeIndicator(true, false);
        else if (frame.Byte(34) == 1)
            ShowCapModeIndicator(true, true);
    } else {
        ShowCapModeIndicator(false, false);
    }
    model_ = frame.Byte(32);
    if (model_ == 1) {
        Action("tbRemoteLocal")->setVisible(false);
        Action("Locate1")->setVisible(false);
    }
    ShowConvertCapIndicator(frame.Byte(33) == 'Y');
    imgFrmoutIndi->hide();
    spdRemoteClose->setEnabled(true);
    tbRemote->setEnabled(true);
}

void TfrmRemoteMain::OnPatternListReply(const TReplyFrame& frame) {
    spdRemoteClose->setEnabled(true);
    const std::uint8_t current = frame.Byte(9);
    if (current == 0)
        return;
    for (std::size_t i = 0; i < kListMaxEntries; ++i) {
        const std::size_t at = kListFirstEntry + i * kListEntrySize;
        if (at + kListEntrySize > frame.Size() || frame.Byte(at) == 0)
            return; // whole entries inside the frame only
        if (frame.Byte(at) != current)
            continue;
        QString name;
        for (std::size_t c = 2; c < 10; ++c)
            name += frame.Byte(at + c) == 0 ? QChar(' ') : QChar(frame.Byte(at + c));
        const std::uint32_t stitches = frame.U16(at + 12) + 65536u * frame.Byte(at + 14);
        SetPatternText(QString("%1 %2  %3").arg(current, 2, 10, QChar('0')).arg(name).arg(stitches), false);
        return;
    }
}

void TfrmRemoteMain::OnDesignTopReply(const TReplyFrame& frame) {
    if (frame.Byte(8) == 'Y')
        ShowTopIndicator(true);
    else if (frame.Byte(8) == 'N')
        ShowTopIndicator(false);
}

void TfrmRemoteMain::OnCreateSettingsReply(const TReplyFrame& frame) {
    ShowCapModeIndicator(frame.Byte(19) != 0, frame.Byte(33) != 0);
    ShowConvertCapIndicator(frame.Byte(32) != 0);
}

void TfrmRemoteMain::OnMachineStateReply(const TReplyFrame&) {
    if (link_.Window())
        link_.Window()->MarkMachineBusy();
}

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

void TfrmRemoteMain::spdTopClick() {
    designTop_ = !designTop_;
    const std::array<std::uint8_t, 17> frame{
        0,  0,   0,   0,   0,
        0,  'U', '<', 'U', 'O',
        5,  0,   'D', 'T', static_cast<std::uint8_t>(designTop_ ? 'Y' : 'N'),
        13, 0};
    link_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
}

bool TfrmRemoteMain::BusyCheck() {
    TMDIChild* window = link_.Window();
    if (!window)
        return false;
    QPointer<TfrmRemoteMain> self(this);
    setEnabled(false);
    mainForm_.ProbeMachine(*window);
    if (!self)
        return false;
    setEnabled(true);
    window = link_.Window();
    if (!window)
        return false;
    if (window->GetMachineState() == TMDIChild::kStateDriving) {
        ShowInformation(this, Lanmessage::LoadStr(Lanmessage::_SMachineBusy));
        return false;
    }
    if (window->GetMachineState() == TMDIChild::kStateMenu) {
        ShowInformation(this, Lanmessage::LoadStr(Lanmessage::_SMachineIsMenu));
        return false;
    }
    window->MarkMachineBusy();
    return true;
}

void TfrmRemoteMain::RunDialog(std::optional<TLanDialog> which, const RemoteCommand* request,
                               const std::function<TRemoteDialog*()>& create,
                               const std::function<void(TRemoteDialog&, const TReplyFrame&)>& parse) {
    if (!BusyCheck())
        return;
    QPointer<TfrmRemoteMain> self(this);
    QPointer<TRemoteDialog> dialog = create();
    openDialog_ = dialog;
    openKind_ = which;
    parse_ = parse;
    if (request) {
        const auto frame =
            CommandFrame::Request(CommandFrame::kClassRead, (*request)[0], (*request)[1], (*request)[2]);
        link_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
    }
    platform::ExecModal(*dialog);
    // The machine may have gone meanwhile, taking console and dialog with it.
    delete dialog.data();
    if (!self)
        return;
    openDialog_ = nullptr;
    openKind_.reset();
    parse_ = nullptr;
}

bool TfrmRemoteMain::DialogOpen(TLanDialog which) const {
    if (which == TLanDialog::Create)
        return CreateDialogOpen();
    return openDialog_ && openKind_ && *openKind_ == which;
}

void TfrmRemoteMain::OnDialogReply(TLanDialog which, const TReplyFrame& frame) {
    if (which == TLanDialog::Create)
        OnCreateDialogReply(frame);
    // The parse may run events that end the dialog and clear parse_: it runs from a copy.
    if (DialogOpen(which) && parse_) {
        const auto parse = parse_;
        parse(*openDialog_, frame);
    }
}

void TfrmRemoteMain::tbPatternListClick() {
    static constexpr RemoteCommand request{'R', 'D', 0xFF};
    RunDialog(
        TLanDialog::PatternList, &request,
        [this] {
            auto* list = new TNetPatternList(link_, *this);
            list->BindList(buffers_.MachinePatternList, buffers_.EntryBuffer);
            return list;
        },
        [](TRemoteDialog& d, const TReplyFrame& f) { static_cast<TNetPatternList&>(d).OnPatternListReply(f); });
}

void TfrmRemoteMain::Needle1Click() {
    static constexpr RemoteCommand request{'R', 'N', 'D'};
    RunDialog(
        TLanDialog::Needle, &request,
        [this] {
            // The network program has no borer setting: the borer box stays off.
            TMDIChild* window = link_.Window();
            const int needles = window ? window->NeedleCount() : 15;
            auto* dialog = new TfrmNdl(link_, this, [needles] { return needles; }, false);
            dialog->BindStopList(buffers_.StopList, buffers_.NeedleEditList, buffers_.NeedleColors);
            return dialog;
        },
        [](TRemoteDialog& d, const TReplyFrame& f) { static_cast<TfrmNdl&>(d).OnNeedleReply(f); });
}

void TfrmRemoteMain::Adjust1Click() {
    static constexpr RemoteCommand request{'R', 'A', 'D'};
    RunDialog(
        TLanDialog::Adjust, &request, [this] { return new TremoteAdjustForm(link_, this); },
        [](TRemoteDialog& d, const TReplyFrame& f) { static_cast<TremoteAdjustForm&>(d).OnAdjustReply(f); });
}

void TfrmRemoteMain::Repeat1Click() {
    static constexpr RemoteCommand request{'R', 'R', 'P'};
    RunDialog(
        TLanDialog::Repeat, &request, [this] { return new TRemoteRepeatForm(link_, this); },
        [](TRemoteDialog& d, const TReplyFrame& f) { static_cast<TRemoteRepeatForm&>(d).OnRepeatReply(f); });
}

void TfrmRemoteMain::Offset1Click() {
    static constexpr RemoteCommand request{'R', 'O', 'F'};
    RunDialog(
        TLanDialog::Offset, &request, [this] { return new ToffsetForm(link_, this); },
        [](TRemoteDialog& d, const TReplyFrame& f) { static_cast<ToffsetForm&>(d).OnOffsetReply(f); });
}

void TfrmRemoteMain::Frameout1Click() {
    static constexpr RemoteCommand request{'R', 'F', 'O'};
    RunDialog(
        TLanDialog::FrameOut, &request,
        [this] {
            auto* dialog = new TfrmoutForm(link_, this);
            dialog->SetStopData(buffers_.StopList, buffers_.NeedleColors);
            return dialog;
        },
        [](TRemoteDialog& d, const TReplyFrame& f) { static_cast<TfrmoutForm&>(d).OnFrameOutReply(f); });
}

void TfrmRemoteMain::Origin1Click() {
    static constexpr RemoteCommand request{'R', 'O', 'G'};
    RunDialog(
        TLanDialog::Origin, &request, [this] { return new TfrmRemoteOrg(link_, this); },
        [](TRemoteDialog& d, const TReplyFrame& f) { static_cast<TfrmRemoteOrg&>(d).OnOriginReply(f); });
}

void TfrmRemoteMain::tbRemoteDirectClick() {
    static constexpr RemoteCommand request{'R', 'W', 0xFF};
    RunDialog(
        TLanDialog::Direct, &request, [this] { return new TdirectForm(link_, this); },
        [](TRemoteDialog& d, const TReplyFrame& f) { static_cast<TdirectForm&>(d).OnDirectReply(f); });
}

void TfrmRemoteMain::tbRemoteLocalClick() {
    RunDialog(std::nullopt, nullptr, [this] { return new TpositionForm(link_, this); }, {});
}

namespace {
// The window's hooks while its console is shown: the console's rows go to the
// console, everything else to the hooks it had before.
class TConsoleHooks final : public TPassingHooks {
public:
    TConsoleHooks(TfrmRemoteMain& console, TMachineWindowHooks& next) : TPassingHooks(next), console_(&console) {}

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
    bool DialogOpen(TLanDialog which) const override { return console_ && console_->DialogOpen(which); }
    void OnDialogReply(TLanDialog which, const TReplyFrame& f) override {
        if (console_)
            console_->OnDialogReply(which, f);
    }

private:
    QPointer<TfrmRemoteMain> console_;
};
} // namespace

void RunRemoteConsole(TMainForm& mainForm, TMDIChild& window) {
    auto* console = new TfrmRemoteMain(mainForm, window);
    RunWithWindowHooks(window, console, [console](TMachineWindowHooks& present) {
        return std::make_unique<TConsoleHooks>(*console, present);
    });
}

} // namespace lan
