// The serial reply reader and the routing of machine replies.
#include "machine/MachineErrorText.h"
#include "link/MachineLink.h"
#include "messages/Linkmessage.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>

namespace {
// Marks a third code byte the machine leaves empty, so that is(...) can match two-letter replies
// such as "PI" FF.
constexpr std::uint8_t kNone = 0xFF;
// Bounds one port read only: the loop below reads again until the port returns nothing, so a
// longer burst is taken in several chunks.
constexpr std::size_t kReadChunk = 1024;
// Bytes of the replies the main window reads itself.
constexpr std::size_t kMachineErrorNumberOffset = 9; // 16-bit, "DSE"
constexpr std::size_t kModelOffset = 32;             // "PI" FF
constexpr std::size_t kCapFrameOffset = 19;          // "RCR"
constexpr std::size_t kConvertCapOffset = 32;
constexpr std::size_t kWideCapOffset = 33;

// Gives the title of the machine error and colour change boxes, falling back to a fixed name when
// the application has none set.
std::string ApplicationTitle() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? std::string("qimralink") : name.toStdString();
}
} // namespace

// Stops its own timer first, so the reply loop runs to its end before the timer fires again; it is
// started again only through RestartCommReceive, which leaves it stopped once StopTimers has set
// the interval to 0.
void TMachineLink::tmCommReceiveTimer() {
    tmCommReceive_.stop();
    std::uint8_t chunk[kReadChunk];
    bool anyByte = false;
    for (;;) {
        const std::size_t n = port_.Read(chunk, sizeof chunk);
        if (n == 0)
            break;
        anyByte = true;
        // Each chunk is stamped with the time it arrived, and DropIfStalled measures the line's
        // silence against these stamps.
        assembler_.Feed(chunk, n, platform::NowMs());
    }
    // A partial frame is given up only when the line has stayed silent: bytes
    // that waited while the main thread was held elsewhere still belong to it.
    if (!anyByte)
        assembler_.DropIfStalled(platform::NowMs());
    // Every frame that came in is dispatched, in order. A dispatch may show a
    // box whose event loop runs this reader again; the queue keeps the order.
    while (assembler_.HasFrame())
        DispatchMachineReply(assembler_.TakeFrame());
    // Restarts the timer even when no frame came in: without this, a single pass would end the
    // polling.
    RestartCommReceive();
}

// Routes only frames that carry the reply mark. After a routed reply it clears the USB receive
// buffer and restarts the reader, so a box opened during routing still lets later replies in
// through its event loop.
void TMachineLink::DispatchMachineReply(const TReplyFrame& frame) {
    if (!frame.HasReplyMark())
        return; // not a reply (an echoed command, say): nothing routed, nothing cleared
    RouteReply(frame);
    usbReceiveBuffer_.fill(0);
    RestartCommReceive();
}

// Chooses a target first by the frame's class, then by the three code bytes at offsets 6 to 8. A
// remote console gets replies only while remote mode is on and a remote main target is set.
void TMachineLink::RouteReply(const TReplyFrame& frame) {
    TRemoteMainReplies* console = Console();
    const bool remote = console != nullptr;
    const TReplyTargets& t = targets_;
    // For example, the bytes 'D', 'S', 'N' match is('D','S','N') and set the machine state to 0
    // (ready), which ends ProbeMachine's first wait.
    const std::uint8_t c1 = frame.Byte(6), c2 = frame.Byte(7), c3 = frame.Byte(8);
    auto is = [&](std::uint8_t a, std::uint8_t b, std::uint8_t c) { return c1 == a && c2 == b && c3 == c; };

    switch (frame.Class()) {
    case kReplyClassError:
        ShowErrorReply(frame);
        return;
    case kReplyClassInformation:
        if (is('%', 'C', kNone)) {
            // A production reply goes to the remote console when its production dialog is open;
            // otherwise it goes to the local production form, and only when remote mode is off.
            if (remote && console->IsProductionOpen()) {
                console->OnDialogReply(RemoteDialogKind::Production, frame);
            } else if (!remoteMode_ && productionOpen_) {
                if (t.frmProduct)
                    t.frmProduct->ReceiveReply(frame);
            }
        }
        return;
    case kReplyClassOperation:
        if (c1 == 'D' && c2 == 'T' && remote)
            console->OnDesignTopReply(frame);
        return;
    case kReplyClassMachine:
        break;
    default:
        return;
    }

    // These two branches set the states that ProbeMachine polls: 68 (busy) and 0 (ready).
    if (is('D', 'D', 'D') || is('D', 'S', 'M'))
        SetMachineState(kStateBusy);
    else if (is('D', 'S', 'N'))
        SetMachineState(kStateReady);
    else if (is('D', 'S', 'E'))
        ShowMachineError(frame);
    else if (is('D', 'S', 'S'))
        ShowColorChange(frame);
    else if (is('F', 'D', kNone)) {
        if (remote && console->IsDirectOpen())
            console->OnDialogReply(RemoteDialogKind::Direct, frame);
    } else if (is('P', 'F', kNone)) {
        if (remote && console->IsFrameOutOpen())
            console->OnDialogReply(RemoteDialogKind::FrameOut, frame);
    } else if (is('P', 'F', 'P')) {
        if (frameCheckOpen_ && t.FrameCheck)
            t.FrameCheck->OnFramePositionReply(frame);
    } else if (is('P', 'H', kNone)) {
        if (remote)
            console->OnStitchesReply(frame);
    } else if (is('P', 'I', kNone)) {
        // While a model query is pending, the model is stored and the query mark cleared;
        // otherwise the reply is machine information for the console.
        if (replyState_.ModelQueryMark == kModelQueryPending)
            StoreMachineModel(frame);
        else if (remote)
            console->OnMachineInfo(frame);
    } else if (is('P', 'L', kNone)) {
        if (remote)
            console->OnNeedleReply(frame);
    } else if (is('P', 'N', kNone)) {
        if (remote && console->IsNeedleOpen())
            console->OnDialogReply(RemoteDialogKind::Needle, frame);
    } else if (is('P', 'O', 'F')) {
        if (remote && console->IsOffsetOpen())
            console->OnDialogReply(RemoteDialogKind::Offset, frame);
    } else if (is('P', 'O', kNone)) {
        if (remote && console->IsOriginOpen())
            console->OnDialogReply(RemoteDialogKind::Origin, frame);
    } else if (is('P', 'P', 'P')) {
        // Only a list that is shown is reached; the reply needs nothing else.
        if (remote)
            console->OnDialogReply(RemoteDialogKind::PatternList, frame);
    } else if (is('P', 'P', 'N')) {
        if (remote) {
            // The console is looked up again after this call, because handling the list reply may
            // have removed it.
            if (console->IsPatternListOpen())
                console->OnDialogReply(RemoteDialogKind::PatternList, frame);
            // The console may have gone while the list handled the reply.
            if (TRemoteMainReplies* still = Console())
                still->OnPatternListReply(frame);
        }
    } else if (is('P', 'X', kNone)) {
        if (remote)
            console->OnSpeedReply(frame);
    } else if (is('P', 'X', 'X')) {
        if (remote)
            console->OnSpeedStitchesReply(frame);
    } else if (is('R', 'A', 'D')) {
        if (remote && console->IsAdjustOpen())
            console->OnDialogReply(RemoteDialogKind::Adjust, frame);
    } else if (is('R', 'R', 'P')) {
        if (remote && console->IsRepeatOpen())
            console->OnDialogReply(RemoteDialogKind::Repeat, frame);
    } else if (is('R', 'C', 'R')) {
        // An "RCR" reply goes to the first of these that applies: the create dialog, the console,
        // a pending cap mode query (answered once and then cleared), or the frame check window.
        if (remote && console->IsCreateOpen()) {
            console->OnDialogReply(RemoteDialogKind::Create, frame);
        } else if (remote) {
            console->OnCreateSettingsReply(frame);
        } else if (!remoteMode_ && capModeQuery_) {
            StoreCapMode(frame);
            capModeQuery_ = 0;
        } else if (!remoteMode_ && frameCheckOpen_) {
            if (t.FrameCheck)
                t.FrameCheck->OnCapModeReply(frame);
        }
    }
    // Every other reply ("PK" among them) is ignored.
}

void TMachineLink::ShowErrorReply(const TReplyFrame& frame) {
    // Ends the USB design send before the modal box, so no more blocks go out while the error is
    // shown.
    if (usb_)
        usb_->EndDesignSend();
    const std::string text = MachineErrorMessage(frame.Byte(kReplyErrorNumberOffset));
    errorReplyReceived_ = 1;
    platform::ShowMessageBox(text, Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                             platform::BoxButtons::Ok, dialogParent_);
    usbReceiveBuffer_.fill(0);
    emit ErrorReplyShown();
}

void TMachineLink::ShowMachineError(const TReplyFrame& frame) {
    // The 16-bit machine error number is shown in decimal.
    const std::string text = "Machine error:" + std::to_string(frame.U16(kMachineErrorNumberOffset));
    platform::ShowMessageBox(text, ApplicationTitle(), platform::BoxIcon::None, platform::BoxButtons::Ok,
                             dialogParent_);
}

void TMachineLink::ShowColorChange(const TReplyFrame& /*frame*/) {
    platform::ShowMessageBox("Color Change", ApplicationTitle(), platform::BoxIcon::None,
                             platform::BoxButtons::Ok, dialogParent_);
}

void TMachineLink::StoreMachineModel(const TReplyFrame& frame) {
    replyState_.MachineModel = frame.Byte(kModelOffset);
    replyState_.ModelQueryMark = 0;
}

void TMachineLink::StoreCapMode(const TReplyFrame& frame) {
    // Each cap flag is true when its byte is nonzero.
    capFrame_ = frame.Byte(kCapFrameOffset) != 0;
    convertCap_ = frame.Byte(kConvertCapOffset) != 0;
    wideCap_ = frame.Byte(kWideCapOffset) != 0;
}
