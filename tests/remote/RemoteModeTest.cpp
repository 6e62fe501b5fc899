// Entering and leaving remote mode from the main window's mode buttons, with
// the console on a pseudo-terminal to the simulated machine: the frames that
// cross the wire, the console's first reply or its absence, busy and silent
// machines, and the tool bar given back as it was.
#include "machine-setup/FrameCheck.h"
#include "tests/remote/RemoteFixture.h"

#include <QLabel>
#include <map>

namespace {

// Enabled state of every button of the mode tool bar.
std::map<std::string, bool> ToolStates(TMainForm& form) {
    std::map<std::string, bool> states;
    for (QAction* action : form.findChild<QToolBar*>("tbMode")->actions())
        if (!action->objectName().isEmpty())
            states[action->objectName().toStdString()] = action->isEnabled();
    return states;
}

const Bytes kRemoteStart = {0,    0,    0,    0,    0,    0,    0x55, 0x3C, 0x55, 0x4D,
                            0x08, 0x00, 0x46, 0x43, 0xFF, 0x2F, 0x5A, 0x00, 0x0D, 0x00};

class RemoteModeTest : public RemoteFixture {
protected:
    void CloseConsole(TfrmRemoteMain& console) {
        QTest::mouseClick(console.findChild<QPushButton*>("spdRemoteClose"), Qt::LeftButton);
    }
    void ExpectSendMode() {
        EXPECT_TRUE(form->Action("tbtnSendMode")->isChecked());
        EXPECT_FALSE(form->Action("tbtnRemoteMode")->isChecked());
        EXPECT_FALSE(form->RemoteMode());
        EXPECT_EQ(form->Link().Targets().frmRemoteMain, nullptr);
        EXPECT_EQ(form->RemoteSession(), nullptr);
        EXPECT_TRUE(form->findChild<QToolBar*>("tbMode")->isEnabled());
    }
};

TEST_F(RemoteModeTest, AReadyMachineGetsTheStartFrameAndTheConsoleShowsItsDesign) {
    // On the real clock the line's delays stay small against the half second checked below.
    testsupport::RealTimeScope realTime;
    machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(SampleInfo()));
    StartForm();
    bool sessionWhileOpen = false;
    bool remoteWhileOpen = false;
    std::string shown;
    PressRemoteMode([&](TfrmRemoteMain& console) {
        sessionWhileOpen = form->RemoteSession() != nullptr;
        remoteWhileOpen = form->RemoteMode() && form->Action("tbtnRemoteMode")->isChecked();
        auto* bar = console.findChild<QToolBar*>("tbRemote");
        auto* close = console.findChild<QPushButton*>("spdRemoteClose");
        EXPECT_FALSE(bar->isEnabled());
        EXPECT_FALSE(close->isEnabled());
        ASSERT_TRUE(WaitUntilReady(console));
        EXPECT_TRUE(close->isEnabled());
        shown = console.findChild<QLineEdit*>("edPatternName")->text().toStdString();
        EXPECT_EQ(console.findChild<QLineEdit*>("redNeedle")->text(), "1");
        EXPECT_EQ(console.Host().ReplyState().MachineModel, 1);
        CloseConsole(console);
    });
    EXPECT_EQ(shown, "7  ABC 1234");
    EXPECT_TRUE(sessionWhileOpen);
    EXPECT_TRUE(remoteWhileOpen);
    ExpectSendMode();
    EXPECT_TRUE(boxes.empty());

    const std::vector<testsupport::ReceivedFrame> frames = machine->ReceivedFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].Command(), "RJ\xFF");
    EXPECT_EQ(frames[1].bytes, kRemoteStart);
    EXPECT_EQ(frames[2].Class(), 'R');
    EXPECT_EQ(frames[2].Command(), "RI\xFF");
    // The console asks for the information half a second after it is shown.
    EXPECT_GE(frames[2].atMs - frames[1].atMs, 400);
}

TEST_F(RemoteModeTest, WithoutMachineInformationTheConsoleReportsItAndRemoteModeEnds) {
    struct Row {
        const char* name;
        bool withDesign;
    };
    for (const Row& row : {Row{"no design", false}, Row{"a design open", true}}) {
        SCOPED_TRACE(row.name);
        boxes.clear();
        StartForm();
        if (row.withDesign) {
            testsupport::TempFolder folder;
            ASSERT_TRUE(form->OpenDesignByName(testsupport::WriteSampleTape(folder / "a.tap").string()));
        }
        const std::map<std::string, bool> before = ToolStates(*form);
        std::int64_t shownAt = 0;
        bool closedItself = false;
        PressRemoteMode([&](TfrmRemoteMain& console) {
            shownAt = platform::NowMs();
            closedItself = PumpUntil([&] { return !console.isVisible(); }, 3000);
        });
        EXPECT_TRUE(closedItself);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "It could not get data.Please try again.");
        EXPECT_EQ(boxes[0].caption, "ERROR");
        // Half a second before the request, then the 900 ms watchdog (timers may fire a little early).
        EXPECT_GE(boxes[0].atMs - shownAt, 1300);
        ExpectSendMode();
        EXPECT_EQ(ToolStates(*form), before);
        form.reset();
        machine->ClearReceived();
    }
}

TEST_F(RemoteModeTest, ABusyOrSilentMachineReturnsToSendModeBeforeTheMessage) {
    using Answer = testsupport::SimulatedMachine::StateAnswer;
    for (Answer answer : {Answer::Busy, Answer::Silent}) {
        boxes.clear();
        machine->SetStateAnswer(answer);
        StartForm();
        const std::map<std::string, bool> before = ToolStates(*form);
        PressRemoteMode({});
        EXPECT_EQ(consolesShown, 0);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Machine is busy");
        EXPECT_EQ(boxes[0].caption, "INFORMATION");
        EXPECT_TRUE(boxes[0].sendModeDown);
        ExpectSendMode();
        EXPECT_EQ(ToolStates(*form), before);
        // Only the state request went out.
        ASSERT_EQ(machine->ReceivedFrames().size(), 1u);
        EXPECT_EQ(machine->ReceivedFrames()[0].Command(), "RJ\xFF");
        form.reset();
        machine->ClearReceived();
    }
}

TEST_F(RemoteModeTest, UsbWithoutItsWritePipeIsRefusedBeforeAnyProbe) {
    StartForm();
    form->SetCommMethod(LinkSettings::kCommUsb);
    PressRemoteMode({});
    EXPECT_EQ(consolesShown, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "USB is not ready. Re-turn on QIMRALink after connect the USB cable.");
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_FALSE(form->UsbActive());
    ExpectSendMode();
    EXPECT_TRUE(machine->ReceivedFrames().empty());
}

TEST_F(RemoteModeTest, ThePastMachineTypeOffersNoRemoteMode) {
    LinkSettings::Write(LinkSettings::MachineType, std::string(LinkSettings::kMachinePast));
    StartForm();
    EXPECT_FALSE(form->Action("tbtnRemoteMode")->isEnabled());
}

TEST_F(RemoteModeTest, TheCloseBoxEndsRemoteModeWhileTheMoveGroupWaits) {
    machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(SampleInfo()));
    StartForm();
    bool closed = false;
    PressRemoteMode([&](TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitUntilReady(console));
        // A move waits for its reply: the move group and Close are disabled.
        console.SetMoveGroupEnabled(false);
        ASSERT_FALSE(console.findChild<QPushButton*>("spdRemoteClose")->isEnabled());
        // Escape does not end remote mode; the window's close box does.
        QTest::keyClick(&console, Qt::Key_Escape);
        EXPECT_TRUE(console.isVisible());
        console.close();
        closed = !console.isVisible();
    });
    EXPECT_TRUE(closed);
    ExpectSendMode();
}

} // namespace

namespace {
TEST_F(RemoteModeTest, StartingInRemoteModeOnlyPresetsTheButtons) {
    LinkSettings::Write(LinkSettings::StartMode, std::string(LinkSettings::kStartModeRemote));
    machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(SampleInfo()));
    StartForm();
    EXPECT_TRUE(form->Action("tbtnRemoteMode")->isChecked());
    EXPECT_FALSE(form->Action("tbtnOpen")->isEnabled());
    EXPECT_TRUE(machine->ReceivedFrames().empty());
    bool shown = false;
    PressRemoteMode([&](TfrmRemoteMain& console) {
        shown = WaitUntilReady(console);
        CloseConsole(console);
    });
    EXPECT_TRUE(shown);
    ExpectSendMode();
    EXPECT_TRUE(form->Action("tbtnOpen")->isEnabled());
}
} // namespace

namespace {
TEST_F(RemoteModeTest, RepliesAfterTheConsoleHasGoneReachNothing) {
    machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(SampleInfo()));
    StartForm();
    std::weak_ptr<TRemoteSession> session;
    PressRemoteMode([&](TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitUntilReady(console));
        session = console.Session();
        // Console replies of every kind, on their way while the console closes.
        using Machine = testsupport::SimulatedMachine;
        machine->Send({{Machine::Reply('M', 'P', 'X', 0xFF, {0, 1, 0}), 200},
                       {Machine::Reply('M', 'P', 'I', 0xFF, Machine::MachineInfoData(SampleInfo())), 0},
                       {Machine::Reply('M', 'P', 'P', 'N', {7}), 0},
                       {Machine::Reply('M', 'R', 'C', 'R', Bytes(25, 1)), 0},
                       // Last, a state the main window keeps: once it is in, all went through.
                       {Machine::BusyReply(), 0}});
        CloseConsole(console);
    });
    EXPECT_TRUE(session.expired());
    ASSERT_TRUE(PumpUntil([&] { return form->MachineStateValue() == TMachineLink::kStateBusy; }, 2000));
    // Nothing was shown, nothing reached the freed console.
    EXPECT_TRUE(boxes.empty());
    ExpectSendMode();
}
} // namespace

namespace {
// A frame check whose model query got no answer leaves the next machine
// information reply to the console it belongs to.
TEST_F(RemoteModeTest, AFrameCheckWithoutItsModelLeavesTheConsolesReplyToTheConsole) {
    machine->SetMachineInfo({}); // the frame check's "RI" goes unanswered
    StartForm();
    form->SetFrameCheckFactory(TFrameCheck::Factory());
    testsupport::TempFolder folder;
    ASSERT_TRUE(form->OpenDesignByName(testsupport::WriteSampleTape(folder / "a.tap").string()));
    bool frameCheckShown = false;
    script = [&](QDialog& dialog) {
        if (!qobject_cast<TFrameCheck*>(&dialog))
            return;
        frameCheckShown = true;
        ASSERT_TRUE(PumpUntil([&] { return !dialog.isVisible(); }, 5000));
    };
    form->Action("mFramecheck")->trigger();
    ASSERT_TRUE(frameCheckShown);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"It could not get data.Please try again."});

    boxes.clear();
    machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(SampleInfo()));
    bool ready = false;
    PressRemoteMode([&](TfrmRemoteMain& console) {
        ready = WaitUntilReady(console);
        ASSERT_TRUE(PumpUntil([&] { return !console.findChild<QTimer*>("tmRemoteMain")->isActive(); }, 3000));
        if (console.isVisible())
            CloseConsole(console);
    });
    EXPECT_TRUE(ready);
    EXPECT_TRUE(boxes.empty());
    ExpectSendMode();
}
} // namespace

namespace {
// Started in remote mode, a "PAST" machine is still treated as one: no remote
// mode, frame check or production, and a design goes without a state request.
TEST_F(RemoteModeTest, StartingInRemoteModeAppliesThePastMachineType) {
    LinkSettings::Write(LinkSettings::StartMode, std::string(LinkSettings::kStartModeRemote));
    LinkSettings::Write(LinkSettings::MachineType, std::string(LinkSettings::kMachinePast));
    machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Silent);
    StartForm();
    ClickTool(form->findChild<QToolBar*>("tbMode"), form->Action("tbtnSendMode"));
    testsupport::TempFolder folder;
    ASSERT_TRUE(form->OpenDesignByName(testsupport::WriteSampleTape(folder / "a.tap").string()));
    for (const char* name : {"tbtnRemoteMode", "tbtnFrameCheck", "mFramecheck", "PRoduct1"})
        EXPECT_FALSE(form->Action(name)->isEnabled()) << name;
    machine->ClearReceived();
    boxes.clear();
    form->Action("tbtnPatternSend")->trigger();
    // The sample has no information file: the design goes without its settings.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"It was unable to send a setting.", "Complete"}));
    EXPECT_EQ(FrameCount('R', std::string("RJ\xFF")), 0);
}
} // namespace
