// The console's move commands: needle left and right, frame forward and back,
// stop, position and origin returns, design top, and the needle and
// design-top replies that finish them.
#include "machine/ConsoleMoves.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "remote/RemoteMainForm.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using ConsoleMoves::Move;

// Wires each move button, looked up by object name in moveButtons_, to its handler and sets its
// tool tip. The table keeps each button's name, hint and handler together, so one loop handles all
// ten.
void TfrmRemoteMain::ConnectMoveButtons() {
    const struct {
        const char* name;
        const char* hint;
        void (TfrmRemoteMain::*handler)();
    } buttons[] = {
        {"spdNeedleRight", "Needle move right", &TfrmRemoteMain::spdNeedleRightClick},
        {"spdNeedleLeft", "Needle move left", &TfrmRemoteMain::spdNeedleLeftClick},
        {"spdForward01", nullptr, &TfrmRemoteMain::spdForward01Click},
        {"spdForward10", "Frame forward", &TfrmRemoteMain::spdForward10Click},
        {"spdBack01", nullptr, &TfrmRemoteMain::spdBack01Click},
        {"spdBack10", "Frame back", &TfrmRemoteMain::spdBack10Click},
        {"spdForwardStop", "Forward  stop", &TfrmRemoteMain::spdForwardStopClick},
        {"spdOrigin", "Return frame to origin", &TfrmRemoteMain::spdOriginClick},
        {"spdPosition", "Position return", &TfrmRemoteMain::spdPositionClick},
        {"spdTop", "Design top", &TfrmRemoteMain::spdTopClick},
    };
    for (const auto& b : buttons) {
        QToolButton* button = moveButtons_.at(b.name);
        // The two single-step buttons have no hint in the table, so they keep the tool tip they
        // already carry.
        if (b.hint)
            button->setToolTip(b.hint);
        connect(button, &QToolButton::clicked, this, b.handler);
    }
}

// Builds the wire frame for the move and hands its bytes to the link; each move in this file goes
// out through here.
void TfrmRemoteMain::SendMove(Move move) {
    const ConsoleMoves::MoveFrame frame = ConsoleMoves::Frame(move);
    // A lost frame shows as a missing reply; the result is not examined.
    host_.SendCommand(static_cast<unsigned>(frame.size()), frame.data());
}

// ---- Needle ----

void TfrmRemoteMain::NeedleMove(bool right) {
    // The group is disabled before the preamble, so a second click cannot start another move. If
    // the preamble fails, the group is given back at once.
    THourglass hourglass;
    SetMoveGroupEnabled(false);
    if (!CommandPreamble()) {
        SetMoveGroupEnabled(true);
        return;
    }
    needleMoveMark_ = 1;
    // StepNeedle returns the new needle number and whether a move frame is due, and it is told
    // whether an earlier move still waits for its reply. When no frame is due, the needle is at
    // one end of its range.
    const ConsoleMoves::NeedleStep step =
        ConsoleMoves::StepNeedle(needleNumber_, needleCount_, right, host_.ReplyState().Flags.NeedleMovePending != 0);
    needleNumber_ = step.Number;
    if (step.Send) {
        SendMove(right ? Move::NeedleRight : Move::NeedleLeft);
        // Marks the move as awaiting its reply; OnNeedleReply clears this flag and re-enables the
        // group.
        host_.ReplyState().Flags.NeedleMovePending = 1;
        // The group stays disabled until the needle reply.
        return;
    }
    // At the end: only the way back is offered (the frame and origin buttons
    // stay disabled).
    moveButtons_.at(right ? "spdNeedleRight" : "spdNeedleLeft")->setEnabled(false);
    moveButtons_.at(right ? "spdNeedleLeft" : "spdNeedleRight")->setEnabled(true);
    // Close, Operate and Get speed come back, so the console is not left locked while the frame
    // buttons stay off.
    spdRemoteClose_->setEnabled(true);
    Action("tbOperate")->setEnabled(true);
    Action("tbGetSpeed")->setEnabled(true);
}

void TfrmRemoteMain::spdNeedleRightClick() {
    NeedleMove(true);
}

void TfrmRemoteMain::spdNeedleLeftClick() {
    NeedleMove(false);
}

// Shows the needle number the machine reports, then clears the pending move and re-enables the
// whole group.
void TfrmRemoteMain::OnNeedleReply(const TReplyFrame& frame) {
    redNeedle_->setText(QString::number(ConsoleMoves::ParseNeedleReply(frame)));
    host_.ReplyState().Flags.NeedleMovePending = 0;
    SetMoveGroupEnabled(true);
}

// ---- Frame moves and stop ----

namespace {
// Maps each frame move to the group that leaves only its own button enabled; for example, Back10
// disables all but spdBack10. Any other move maps to the whole group.
TfrmRemoteMain::MoveGroup GroupOf(Move move) {
    switch (move) {
    case Move::Forward01:
        return TfrmRemoteMain::MoveGroup::AllButForward01;
    case Move::Forward10:
        return TfrmRemoteMain::MoveGroup::AllButForward10;
    case Move::Back01:
        return TfrmRemoteMain::MoveGroup::AllButBack01;
    case Move::Back10:
        return TfrmRemoteMain::MoveGroup::AllButBack10;
    default:
        return TfrmRemoteMain::MoveGroup::All;
    }
}
} // namespace

void TfrmRemoteMain::FrameMove(Move move) {
    THourglass hourglass;
    // If the preamble fails, nothing is sent and no button changes.
    if (!CommandPreamble())
        return;
    SendMove(move);
    // The code is recorded so Stop knows which group to give back; after Forward01, Stop
    // re-enables the AllButForward01 group.
    moveCode_ = ConsoleMoves::MoveCodeOf(move);
    // The pressed button and Stop stay usable.
    SetMoveGroupEnabled(false, GroupOf(move));
}

void TfrmRemoteMain::spdForward01Click() {
    FrameMove(Move::Forward01);
}
void TfrmRemoteMain::spdForward10Click() {
    FrameMove(Move::Forward10);
}
void TfrmRemoteMain::spdBack01Click() {
    FrameMove(Move::Back01);
}
void TfrmRemoteMain::spdBack10Click() {
    FrameMove(Move::Back10);
}

// True while moveCode_ holds the code of one of the four frame moves, that is, between FrameMove
// and Stop.
bool TfrmRemoteMain::FrameMoveRunning() const {
    for (Move move : {Move::Forward10, Move::Forward01, Move::Back10, Move::Back01})
        if (moveCode_ == ConsoleMoves::MoveCodeOf(move))
            return true;
    return false;
}

void TfrmRemoteMain::spdForwardStopClick() {
    // Stop is sent even when no frame move is recorded; in that case no group is re-enabled.
    SendMove(Move::Stop);
    for (Move move : {Move::Forward10, Move::Forward01, Move::Back10, Move::Back01})
        if (moveCode_ == ConsoleMoves::MoveCodeOf(move))
            SetMoveGroupEnabled(true, GroupOf(move));
    // Resetting the code makes FrameMoveRunning false and keeps a second Stop from re-enabling
    // anything.
    moveCode_ = ConsoleMoves::kMoveStopped;
}

// ---- Position and origin returns ----

void TfrmRemoteMain::ReturnMove(bool position) {
    THourglass hourglass;
    // The needle mark is cleared before the preamble and the question, so it is cleared even if
    // the operator answers No.
    needleMoveMark_ = 0;
    if (!CommandPreamble())
        return;
    const int answer = platform::ShowMessageBox(
        Linkmessage::LoadStr(Linkmessage::_SSure),
        Linkmessage::LoadStr(position ? Linkmessage::_SPosition : Linkmessage::_SOrigin),
        platform::BoxIcon::Question, platform::BoxButtons::YesNo, this);
    // Any answer but Yes leaves the machine and the buttons untouched.
    if (answer != platform::IdYes)
        return;
    SendMove(position ? Move::Position : Move::Origin);
    (position ? positionReturnMark_ : originReturnMark_) = 1;
    // Only the pressed return button stays usable while the frame travels.
    SetMoveGroupEnabled(false, position ? MoveGroup::AllButPosition : MoveGroup::AllButOrigin);
    // The watchdog gives the group back; no reply is awaited.
    ArmWatchdog(kReturnWaitMs);
}

void TfrmRemoteMain::spdPositionClick() {
    ReturnMove(true);
}

void TfrmRemoteMain::spdOriginClick() {
    ReturnMove(false);
}

// ---- Design top ----

void TfrmRemoteMain::spdTopClick() {
    THourglass hourglass;
    if (!CommandPreamble())
        return;
    // All but the Top button stay disabled until OnDesignTopReply re-enables them.
    SetMoveGroupEnabled(false, MoveGroup::AllButTop);
    // Flips between 0 and 1, and the new value picks the frame, so a first press from 0 sends
    // TopOn.
    designTop_ = designTop_ ? 0 : 1;
    SendMove(designTop_ ? Move::TopOn : Move::TopOff);
}

void TfrmRemoteMain::OnDesignTopReply(const TReplyFrame& frame) {
    // Any other flag leaves the indicator as it is.
    if (const std::optional<bool> top = ConsoleMoves::ParseDesignTop(frame))
        ShowTopIndicator(*top);
    // The group is re-enabled whatever the reply carried.
    SetMoveGroupEnabled(true, MoveGroup::AllButTop);
}
