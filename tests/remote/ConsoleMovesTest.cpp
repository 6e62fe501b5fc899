// The console's move commands against the simulated machine: the frames they
// send, the controls each leaves usable until its reply, stop or hold ends,
// the needle bounds and resend rule, and the returns' confirmation.
#include "machine/ConsoleMoves.h"
#include "tests/remote/AnsweringFixture.h"

#include <QGuiApplication>
#include <QLabel>
#include <set>

namespace {

// The enabled state of these eleven names is compared as a whole set by Enabled and All: the ten
// move buttons plus the console's Close button.
constexpr const char* kGroup[] = {"spdNeedleLeft",  "spdNeedleRight", "spdForward01",  "spdForward10",
                                  "spdForwardStop", "spdBack01",      "spdBack10",     "spdPosition",
                                  "spdOrigin",      "spdTop",         "spdRemoteClose"};

// Builds the complete seventeen-byte frame the machine should receive for an operation, in which
// only the three command bytes at indices 12 to 14 vary, so tests compare whole frames byte for
// byte.
Bytes Operation(std::uint8_t c1, std::uint8_t c2, std::uint8_t c3) {
    return {0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x4F, 0x05, 0x00, c1, c2, c3, 0x0D, 0x00};
}

class ConsoleMovesTest : public AnsweringFixture {
protected:
    // The needle goes both into the machine information the console reads and into the simulated
    // move answers, so the console's starting needle and the machine's replies agree; StartForm
    // comes last so the form starts with these settings.
    void Start(std::uint8_t needle) {
        auto info = SampleInfo();
        info.needle = needle;
        machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(info));
        machine->SetMoveAnswers(true, needle);
        StartForm();
    }

    // Runs the script on the console once its information and first watchdog tick are in.
    void OnConsole(const std::function<void(TfrmRemoteMain&)>& run) {
        // ran stays false if an ASSERT inside the script returns early from the lambda, or if the
        // lambda is never called, so the check below still fails the test.
        bool ran = false;
        PressRemoteMode([&](TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitUntilReady(console));
            // Once the watchdog timer has stopped, its first tick has handled the machine
            // information, so the move buttons are in their settled state before the script checks
            // them.
            ASSERT_TRUE(
                PumpUntil([&] { return !console.findChild<QTimer*>("tmRemoteMain")->isActive(); }, 3000));
            run(console);
            ran = true;
            QTest::mouseClick(console.findChild<QPushButton*>("spdRemoteClose"), Qt::LeftButton);
        });
        EXPECT_TRUE(ran);
    }

    // Comparing whole sets shows at once which button is wrongly enabled or disabled, instead of
    // stopping at the first mismatch.
    static std::set<std::string> Enabled(TfrmRemoteMain& console) {
        std::set<std::string> out;
        for (const char* name : kGroup)
            if (console.findChild<QAbstractButton*>(name)->isEnabled())
                out.insert(name);
        return out;
    }
    static std::set<std::string> All() { return {std::begin(kGroup), std::end(kGroup)}; }
    static std::set<std::string> AllBut(std::initializer_list<const char*> names) {
        std::set<std::string> out = All();
        for (const char* name : names)
            out.erase(name);
        return out;
    }

    static void Click(TfrmRemoteMain& console, const char* name) {
        auto* button = console.findChild<QAbstractButton*>(name);
        // A click on a disabled button does nothing and would only show up later as a missing
        // frame; asserting first names the button in the failure.
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Operation frames (class 'O') the machine received, in order.
    std::vector<Bytes> OperationFrames() const {
        std::vector<Bytes> out;
        for (const testsupport::ReceivedFrame& frame : machine->ReceivedFrames())
            if (frame.Class() == 'O')
                out.push_back(frame.bytes);
        return out;
    }
    // Callers clear the received frames first, so count is counted from zero; gives up after 3000
    // ms.
    bool WaitForOperations(std::size_t count) {
        return PumpUntil([&] { return OperationFrames().size() >= count; }, 3000);
    }
};

// Each frame move sends its frame and leaves only its own button and Stop enabled; Stop sends the
// stop frame and enables the whole group again.
TEST_F(ConsoleMovesTest, FrameMovesSendTheirFramesAndKeepTheirButtonAndStopUntilTheStop) {
    Start(3);
    const struct {
        const char* button;
        Bytes frame;
        std::set<std::string> during;
    } cases[] = {
        {"spdForward01", Operation(0x44, 0x46, 0x01), {"spdForward01", "spdForwardStop"}},
        {"spdForward10", Operation(0x44, 0x46, 0x0A), {"spdForward10", "spdForwardStop"}},
        {"spdBack01", Operation(0x44, 0x42, 0x01), {"spdBack01", "spdForwardStop"}},
        {"spdBack10", Operation(0x44, 0x42, 0x0A), {"spdBack10", "spdForwardStop"}},
    };
    OnConsole([&](TfrmRemoteMain& console) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.button);
            // Clearing before each case makes the move frame index 0 and the stop frame index 1.
            machine->ClearReceived();
            Click(console, c.button);
            ASSERT_TRUE(WaitForOperations(1));
            EXPECT_EQ(OperationFrames().front(), c.frame);
            EXPECT_EQ(Enabled(console), c.during);
            Click(console, "spdForwardStop");
            ASSERT_TRUE(WaitForOperations(2));
            EXPECT_EQ(OperationFrames()[1], Operation(0x44, 0x3B, 0x2F));
            EXPECT_EQ(Enabled(console), All());
        }
        // A stop with no frame move running sends the stop alone and gives nothing back.
        EXPECT_EQ(console.MoveCode(), "000");
        // Only part of the group is left enabled, so the check after the stop can show that a stop
        // with nothing running leaves the enabled set as it was, instead of enabling every button.
        console.SetMoveGroupEnabled(false, TfrmRemoteMain::MoveGroup::AllButForward10);
        machine->ClearReceived();
        Click(console, "spdForwardStop");
        ASSERT_TRUE(WaitForOperations(1));
        EXPECT_EQ(OperationFrames(), std::vector<Bytes>{Operation(0x44, 0x3B, 0x2F)});
        EXPECT_EQ(Enabled(console), (std::set<std::string>{"spdForward10", "spdForwardStop"}));
        // A single received command means the stop went out without a state poll before it.
        EXPECT_EQ(Commands(), (std::vector<std::string>{"OD;/"})) << "no state poll before a stop";
    });
    EXPECT_TRUE(boxes.empty());
}

// The window's close box stays open while the frame moves (Close does not):
// closing there stops the move as Stop would, before the console goes.
TEST_F(ConsoleMovesTest, TheCloseBoxStopsARunningFrameMoveBeforeTheConsoleGoes) {
    Start(3);
    const struct {
        const char* button;
        Bytes frame;
    } cases[] = {{"spdForward10", Operation(0x44, 0x46, 0x0A)},
                 {"spdForward01", Operation(0x44, 0x46, 0x01)},
                 {"spdBack10", Operation(0x44, 0x42, 0x0A)},
                 {"spdBack01", Operation(0x44, 0x42, 0x01)}};
    // Each case needs a fresh console, because closing ends the current one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        bool closed = false;
        PressRemoteMode([&](TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitUntilReady(console));
            ASSERT_TRUE(
                PumpUntil([&] { return !console.findChild<QTimer*>("tmRemoteMain")->isActive(); }, 3000));
            machine->ClearReceived();
            Click(console, c.button);
            ASSERT_TRUE(WaitForOperations(1));
            // Close is disabled during the move, so the window's close is the only way out here;
            // this checks that precondition.
            ASSERT_FALSE(console.findChild<QAbstractButton*>("spdRemoteClose")->isEnabled());
            closed = console.close();
        });
        ASSERT_TRUE(closed);
        // The stop frame is awaited after PressRemoteMode has returned, that is, once the console
        // is gone.
        EXPECT_TRUE(WaitForOperations(2));
        EXPECT_EQ(OperationFrames(), (std::vector<Bytes>{c.frame, Operation(0x44, 0x3B, 0x2F)}));
        // The main form's tbtnSendMode action is checked again, so the console's close ran all the
        // way through after the stop.
        EXPECT_TRUE(form->Action("tbtnSendMode")->isChecked());
    }
    // A console closed with no move running sends no stop.
    PressRemoteMode([&](TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitUntilReady(console));
        machine->ClearReceived();
        // Closed as soon as it is ready, with no move started; the check below expects neither a
        // move nor a stop frame.
        console.close();
    });
    EXPECT_TRUE(OperationFrames().empty());
}

TEST_F(ConsoleMovesTest, NeedleMovesStopAtTheEndsAndResendAMoveWhoseReplyWasLost) {
    Start(15); // the needle count of the options is 15
    OnConsole([&](TfrmRemoteMain& console) {
        ASSERT_EQ(console.NeedleCount(), 15);
        // At the highest needle: nothing is sent, only the way back is offered.
        machine->ClearReceived();
        // With needle 15 of 15, Right sends nothing and leaves only Left and Close enabled.
        Click(console, "spdNeedleRight");
        EXPECT_TRUE(OperationFrames().empty());
        EXPECT_EQ(Enabled(console), (std::set<std::string>{"spdNeedleLeft", "spdRemoteClose"}));
        EXPECT_EQ(console.NeedleNumber(), 15);

        // Left: "D</", the group held until "PL", which shows the machine's needle.
        Click(console, "spdNeedleLeft");
        ASSERT_TRUE(WaitForOperations(1));
        EXPECT_EQ(OperationFrames().back(), Operation(0x44, 0x3C, 0x2F));
        ASSERT_TRUE(
            PumpUntil([&] { return console.findChild<QLineEdit*>("redNeedle")->text() == "14"; }, 2000));
        EXPECT_EQ(Enabled(console), All());
        EXPECT_EQ(console.Host().ReplyState().Flags.NeedleMovePending, 0);

        // Right with its "PL" lost: the number rises once, the resend does not count again.
        machine->SetMoveAnswers(false);
        Click(console, "spdNeedleRight");
        ASSERT_TRUE(WaitForOperations(2));
        // 14 + 1 = 15: the number rose once for this move.
        EXPECT_EQ(console.NeedleNumber(), 15);
        // While the reply is outstanding, every button of the group is disabled, Close included.
        EXPECT_TRUE(Enabled(console).empty());
        EXPECT_EQ(console.Host().ReplyState().Flags.NeedleMovePending, 1);
        // The frame-operate mode button gives the move buttons back.
        ClickConsoleTool(console, "tbFrmMove");
        Click(console, "spdNeedleRight");
        ASSERT_TRUE(WaitForOperations(3));
        // Still 15 after the resend: the resent move does not count a second time, although frames
        // 1 and 2 are the same frame.
        EXPECT_EQ(console.NeedleNumber(), 15);
        EXPECT_EQ(OperationFrames()[1], Operation(0x44, 0x3E, 0x2F));
        EXPECT_EQ(OperationFrames()[2], Operation(0x44, 0x3E, 0x2F));
        EXPECT_FALSE(console.findChild<QAbstractButton*>("spdTop")->isEnabled());
        // The lost reply is sent by hand; it carries the 15 that the needle field must show and
        // clears the pending flag.
        machine->Send(testsupport::SimulatedMachine::Reply('M', 'P', 'L', 0xFF, {0, 15}));
        ASSERT_TRUE(PumpUntil([&] { return Enabled(console) == All(); }, 2000));
        EXPECT_EQ(console.findChild<QLineEdit*>("redNeedle")->text(), "15");
        EXPECT_EQ(console.Host().ReplyState().Flags.NeedleMovePending, 0);
    });
    EXPECT_TRUE(boxes.empty());
}

// A return asks "Sure?" under its own caption; No sends nothing, and Yes sends the frame and holds
// the group on the watchdog's return wait.
TEST_F(ConsoleMovesTest, ReturnsAskFirstAndHoldTheGroupForTwoSeconds) {
    Start(3);
    const struct {
        const char* button;
        const char* caption;
        Bytes frame;
    } cases[] = {{"spdPosition", "Position", Operation(0x44, 0x22, 0x2F)},
                 {"spdOrigin", "Origin", Operation(0x44, 0x4F, 0x2F)}};
    OnConsole([&](TfrmRemoteMain& console) {
        auto* watchdog = console.findChild<QTimer*>("tmRemoteMain");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.button);
            // No: nothing is sent and nothing changes.
            boxes.clear();
            machine->ClearReceived();
            // Replaces the fixture's answer for every box that follows, until changed again.
            AnswerAlways(platform::IdNo);
            Click(console, c.button);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Sure?");
            EXPECT_EQ(boxes[0].caption, c.caption);
            EXPECT_TRUE(OperationFrames().empty());
            EXPECT_EQ(Enabled(console), All());
            // A refused return must not start the watchdog.
            EXPECT_FALSE(watchdog->isActive());

            // Yes: the frame, then only the pressed button until the 2000 ms hold ends.
            AnswerAlways(platform::IdYes);
            Click(console, c.button);
            ASSERT_TRUE(WaitForOperations(1));
            EXPECT_EQ(OperationFrames(), std::vector<Bytes>{c.frame});
            EXPECT_EQ(Enabled(console), std::set<std::string>{c.button});
            EXPECT_TRUE(watchdog->isActive());
            // The expected interval is TfrmRemoteMain::kReturnWaitMs passed through
            // platform::ScaledInterval; the 4000 ms wait below leaves room for the 2000 ms hold.
            EXPECT_EQ(watchdog->interval(), platform::ScaledInterval(TfrmRemoteMain::kReturnWaitMs));
            ASSERT_TRUE(PumpUntil([&] { return !watchdog->isActive(); }, 4000));
            EXPECT_EQ(Enabled(console), All());
        }
    });
}

// Every box of the moves and of the remote-mode button waits for the operator
// under the normal cursor; the hourglass comes back only for the work after it.
TEST_F(ConsoleMovesTest, BoxesOfTheMovesAndTheRemoteModeButtonShowTheNormalCursor) {
    Start(3);
    std::vector<std::pair<std::string, bool>> seen; // text, hourglass shown
    // Records each box's text and whether an override cursor (the hourglass) was set while it was
    // open.
    answer = [&](const platform::MessageBoxRequest& box) {
        seen.emplace_back(box.text, QGuiApplication::overrideCursor() != nullptr);
        return platform::IdYes;
    };
    OnConsole([&](TfrmRemoteMain& console) {
        for (const char* button : {"spdPosition", "spdOrigin"}) {
            Click(console, button);
            // Each return's hold must end before the next button is clicked.
            ASSERT_TRUE(PumpUntil([&] { return Enabled(console) == All(); }, 4000));
        }
        // On a busy machine each of the four clicks gets one "Machine is busy" box.
        machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Busy);
        for (const char* button : {"spdNeedleRight", "spdForward10", "spdTop", "spdPosition"})
            Click(console, button);
        machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Ready);
    });
    machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Busy);
    // The remote-mode button on a busy machine refuses with a fifth busy box and shows no console:
    // 2 "Sure?" + 4 + 1 = 7 entries below.
    PressRemoteMode({}); // no console on a busy machine
    EXPECT_EQ(consolesShown, 0);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"Sure?", false},
                                                               {"Sure?", false},
                                                               {"Machine is busy", false},
                                                               {"Machine is busy", false},
                                                               {"Machine is busy", false},
                                                               {"Machine is busy", false},
                                                               {"Machine is busy", false}}));
    // No override cursor may be left set once all the work has ended.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Minimised and restored, the console shows again without asking the machine
// again: a second "RI" would re-arm the watchdog, which then hands out the
// moves in display mode.
TEST_F(ConsoleMovesTest, ARestoreAfterMinimisingAsksNothingAgain) {
    Start(3);
    OnConsole([&](TfrmRemoteMain& console) {
        // Display mode with the speed poll disables the move buttons; they must stay disabled
        // across the restore.
        ClickConsoleTool(console, "tbGetSpeed");
        ClickConsoleTool(console, "tbSpeedDisp");
        ASSERT_FALSE(console.findChild<QAbstractButton*>("spdForward10")->isEnabled());
        // Cleared so that the request counts below cover only what comes after the restore.
        machine->ClearReceived();
        console.showMinimized();
        ASSERT_TRUE(PumpUntil([&] { return console.isMinimized(); }, 2000));
        console.showNormal();
        ASSERT_TRUE(PumpUntil([&] { return !console.isMinimized() && console.isVisible(); }, 2000));
        // The speed poll's first request comes later than a fresh show's
        // request and its watchdog would.
        ASSERT_TRUE(PumpUntil([&] { return FrameCount('R', std::string("RK\xFF")) > 0; }, 8000));
        // No "RI" request after the restore, so the watchdog is not re-armed.
        EXPECT_EQ(FrameCount('R', std::string("RI\xFF")), 0);
        EXPECT_FALSE(console.findChild<QAbstractButton*>("spdForward10")->isEnabled());
        // Returns to frame-operate mode before the console is closed.
        ClickConsoleTool(console, "tbFrmMove");
    });
}

TEST_F(ConsoleMovesTest, DesignTopTogglesAndWaitsForTheMachinesAnswer) {
    Start(3);
    OnConsole([&](TfrmRemoteMain& console) {
        auto* indicator = console.findChild<QLabel*>("pnlTopIndi");
        EXPECT_FALSE(indicator->isVisible());
        // With move answers off, the first press waits for the hand-sent reply below, keeping only
        // Top and Stop enabled until then.
        machine->SetMoveAnswers(false);
        machine->ClearReceived();
        Click(console, "spdTop");
        ASSERT_TRUE(WaitForOperations(1));
        EXPECT_EQ(OperationFrames().back(), Operation(0x44, 0x54, 0x59));
        EXPECT_EQ(Enabled(console), (std::set<std::string>{"spdTop", "spdForwardStop"}));
        machine->Send(testsupport::SimulatedMachine::Reply('O', 'D', 'T', 'Y'));
        ASSERT_TRUE(PumpUntil([&] { return Enabled(console) == All(); }, 2000));
        EXPECT_TRUE(indicator->isVisible());

        // Move answers on: the second press gets its reply from the machine, which hides the
        // indicator again.
        machine->SetMoveAnswers(true);
        Click(console, "spdTop");
        ASSERT_TRUE(WaitForOperations(2));
        EXPECT_EQ(OperationFrames().back(), Operation(0x44, 0x54, 0x4E));
        ASSERT_TRUE(PumpUntil([&] { return !indicator->isVisible(); }, 2000));
        EXPECT_EQ(Enabled(console), All());
    });
}

TEST_F(ConsoleMovesTest, ABusyMachineStopsAMoveAndTheNeedleGroupComesBack) {
    Start(3);
    OnConsole([&](TfrmRemoteMain& console) {
        // Busy before the clicks: each move is refused before any frame is sent.
        machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Busy);
        machine->ClearReceived();
        for (const char* button : {"spdNeedleRight", "spdForward10", "spdTop"}) {
            boxes.clear();
            Click(console, button);
            // boxes is cleared before each click, so exactly one box per refused move is expected.
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Machine is busy"}) << button;
            EXPECT_EQ(Enabled(console), All()) << button;
        }
        EXPECT_TRUE(OperationFrames().empty());
        // The needle stays at the 3 set by Start, so the refused right move did not count.
        EXPECT_EQ(console.NeedleNumber(), 3);
        // The state answer is set back to Ready before the script returns and the console is
        // closed.
        machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Ready);
    });
}

} // namespace
