// The console in use: its three modes by machine model, the display poll,
// and what it shows of the machine's replies.
#include "tests/remote/RemoteFixture.h"

#include <QLabel>

namespace {

using Machine = testsupport::SimulatedMachine;

constexpr const char* kDialogButtons[] = {"tbPatternList",     "tbRemoteNeedle", "tbRemoteAdjust",
                                          "tbRemoteRepeat",    "tbRemoteOffset", "tbRemoteFrameout",
                                          "tbRemoteOriginSet", "tbRemoteDirect", "tbRemoteCreate"};
constexpr const char* kMoveButtons[] = {"spdNeedleLeft",  "spdNeedleRight", "spdForward01", "spdForward10",
                                        "spdForwardStop", "spdBack01",      "spdBack10",    "spdPosition",
                                        "spdOrigin",      "spdTop"};

bool MenuEnabled(TfrmRemoteMain& console, const char* name) {
    if (QMenu* menu = console.Menu(name))
        return menu->menuAction()->isEnabled();
    return console.Action(name)->isEnabled();
}

// Every button of the group has the state, or -1 when they differ.
template <std::size_t N> int GroupState(TfrmRemoteMain& console, const char* const (&names)[N], bool moves) {
    int state = -1;
    for (const char* name : names) {
        const bool on =
            moves ? console.findChild<QToolButton*>(name)->isEnabled() : console.Action(name)->isEnabled();
        if (state == -1)
            state = on;
        else if (state != on)
            return -1;
    }
    return state;
}

bool Shown(TfrmRemoteMain& console, const char* indicator) {
    return !console.findChild<QLabel*>(indicator)->isHidden();
}

class ConsoleTest : public RemoteFixture {
protected:
    // The console open on a machine of the model; the script runs once the
    // machine information is shown and the watchdog has looked at it.
    void WithConsole(std::uint8_t model, const std::function<void(TfrmRemoteMain&)>& body) {
        machine->SetMachineInfo(Machine::MachineInfoData(SampleInfo(model)));
        StartForm();
        PressRemoteMode([&](TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitUntilReady(console));
            auto* watchdog = console.findChild<QTimer*>("tmRemoteMain");
            ASSERT_TRUE(PumpUntil([&] { return !watchdog->isActive(); }, 2000));
            body(console);
            if (console.isVisible())
                QTest::mouseClick(console.findChild<QPushButton*>("spdRemoteClose"), Qt::LeftButton);
        });
    }
};

TEST_F(ConsoleTest, SettingModeOffersWhatTheModelHas) {
    struct Row {
        std::uint8_t model;
        bool dialogs;  // "&Prog", "&Func", "&Origin", "Pro&duction" and the dialog buttons
        bool letter;   // "&Letter" and tbLetterEmb
        bool getSpeed; // tbGetSpeed
        bool moves;    // before and after: the watchdog enables them for models 1 and 2
        bool movesBefore;
    };
    const Row rows[] = {
        {1, true, true, true, false, true},    {2, true, true, false, false, true},
        {3, true, false, false, false, false}, {4, true, false, false, false, false},
        {0, false, false, true, false, false}, {7, false, false, true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("model " + std::to_string(row.model));
        WithConsole(row.model, [&](TfrmRemoteMain& console) {
            EXPECT_EQ(GroupState(console, kMoveButtons, true), row.movesBefore);
            ClickConsoleTool(console, "tbOperate");
            EXPECT_TRUE(console.Action("tbOperate")->isChecked());
            for (const char* menu : {"Prog1", "Func1", "Origin1", "Production1"})
                EXPECT_EQ(MenuEnabled(console, menu), row.dialogs) << menu;
            EXPECT_EQ(GroupState(console, kDialogButtons, false), row.dialogs);
            EXPECT_FALSE(MenuEnabled(console, "View1"));
            EXPECT_EQ(MenuEnabled(console, "Letter1"), row.letter);
            EXPECT_EQ(console.Action("tbLetterEmb")->isEnabled(), row.letter);
            EXPECT_EQ(console.Action("tbGetSpeed")->isEnabled(), row.getSpeed);
            EXPECT_EQ(GroupState(console, kMoveButtons, true), row.moves);
            for (const char* never : {"Locate1", "tbRemoteLocal", "tbSpeedDisp", "tbStitchesDisp"})
                EXPECT_FALSE(console.Action(never)->isEnabled()) << never;

            // Back to frame operate: the moves of models 1 and 2, no dialogs.
            ClickConsoleTool(console, "tbFrmMove");
            EXPECT_EQ(GroupState(console, kMoveButtons, true), row.movesBefore);
            EXPECT_EQ(GroupState(console, kDialogButtons, false), 0);
        });
        EXPECT_TRUE(boxes.empty());
        form.reset();
    }
}

TEST_F(ConsoleTest, ABusyMachineAtSettingModeLeavesFrameOperate) {
    // Model 3 has no moves; after the refusal they are offered whatever the model.
    WithConsole(3, [&](TfrmRemoteMain& console) {
        machine->SetStateAnswer(Machine::StateAnswer::Busy);
        ClickConsoleTool(console, "tbOperate");
        EXPECT_TRUE(console.Action("tbFrmMove")->isChecked());
        EXPECT_TRUE(MenuEnabled(console, "View1"));
        EXPECT_EQ(GroupState(console, kMoveButtons, true), 1);
        EXPECT_EQ(GroupState(console, kDialogButtons, false), 0);
        EXPECT_FALSE(MenuEnabled(console, "Prog1"));
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Machine is busy"});
}

TEST_F(ConsoleTest, TheDisplayPollAsksEveryThreeSecondsAndStopsWhenASendIsRefused) {
    machine->SetSpeed(850);
    machine->SetStitchCounter(-12);
    auto requests = [&](const char* command) {
        std::vector<std::int64_t> at;
        for (const testsupport::ReceivedFrame& frame : machine->ReceivedFrames())
            if (frame.Command() == command)
                at.push_back(frame.atMs);
        return at;
    };
    WithConsole(1, [&](TfrmRemoteMain& console) {
        ClickConsoleTool(console, "tbGetSpeed");
        EXPECT_EQ(GroupState(console, kMoveButtons, true), 0);
        EXPECT_TRUE(MenuEnabled(console, "View1"));
        ClickConsoleTool(console, "tbSpeedDisp");
        auto* speed = console.findChild<QLineEdit*>("edSpeed");
        auto* stitches = console.findChild<QLineEdit*>("edStitches");
        EXPECT_EQ(stitches->text(), " ");
        ASSERT_TRUE(PumpUntil([&] { return requests("RK\xFF").size() >= 2; }, 7000));
        ASSERT_TRUE(PumpUntil([&] { return speed->text() == "850"; }, 1000));
        // Arrival times carry the line's delays: the bounds leave room for them.
        const auto speedAt = requests("RK\xFF");
        EXPECT_GE(speedAt[1] - speedAt[0], 2000);

        // Stitches through the View menu: the running poll only changes what it asks.
        ChooseMenuItem(console.Menu("View1"), console.Action("Stitches1"));
        EXPECT_EQ(speed->text(), " ");
        EXPECT_TRUE(console.DisplayRunning());
        ASSERT_TRUE(PumpUntil([&] { return !requests("RH\xFF").empty(); }, 4000));
        ASSERT_TRUE(PumpUntil([&] { return stitches->text() == "-12"; }, 1000));
        EXPECT_GE(requests("RH\xFF")[0] - requests("RK\xFF").back(), 2000);

        // The line goes: the next request cannot be sent and the poll stops.
        form->SetCommMethod(LinkSettings::kCommUsb);
        auto* poll = console.findChild<QTimer*>("tmDisplay");
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 4000));
        EXPECT_FALSE(poll->isActive());
        EXPECT_FALSE(console.DisplayRunning());
        form->SetCommMethod(LinkSettings::kCommRs232c);
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "USB is not ready. Re-turn on QIMRALink after connect the USB cable.");
    EXPECT_EQ(boxes[0].caption, "INFORMATION");
}

// The operator reads "Pattern is not found." for longer than the watchdog
// waits: the box is answered only after the watchdog has run out.
TEST_F(ConsoleTest, MachineInformationWithoutADesignOffersOnlyClose) {
    Machine::MachineInfo info = SampleInfo();
    info.hasDesign = false;
    machine->SetMachineInfo(Machine::MachineInfoData(info));
    StartForm();
    bool watchdogRanDuringBox = false;
    platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
        boxes.push_back({box.text, box.caption, false, platform::NowMs()});
        if (auto* console = form->findChild<TfrmRemoteMain*>()) {
            auto* watchdog = console->findChild<QTimer*>("tmRemoteMain");
            watchdogRanDuringBox =
                watchdog->isActive() && PumpUntil([&] { return !watchdog->isActive(); }, 3000);
        }
        return platform::IdOk;
    });
    PressRemoteMode([&](TfrmRemoteMain& console) {
        auto* close = console.findChild<QPushButton*>("spdRemoteClose");
        ASSERT_TRUE(PumpUntil([&] { return close->isEnabled(); }, 3000));
        auto* watchdog = console.findChild<QTimer*>("tmRemoteMain");
        ASSERT_TRUE(PumpUntil([&] { return !watchdog->isActive(); }, 2000));
        EXPECT_TRUE(console.isVisible());
        EXPECT_FALSE(console.findChild<QToolBar*>("tbRemote")->isEnabled());
        EXPECT_TRUE(console.findChild<QLineEdit*>("edPatternName")->text().isEmpty());
        QTest::mouseClick(close, Qt::LeftButton);
    });
    EXPECT_TRUE(watchdogRanDuringBox);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Pattern is not found."});
    EXPECT_EQ(boxes[0].caption, "INFORMATION");
}

TEST_F(ConsoleTest, IndicatorsFollowTheMachinesReplies) {
    WithConsole(1, [&](TfrmRemoteMain& console) {
        auto* name = console.findChild<QLineEdit*>("edPatternName");
        // Design top, normal cap, convert cap.
        Machine::MachineInfo info = SampleInfo();
        info.designTop = true;
        info.capFrame = true;
        info.capMode = 0;
        info.convertCap = true;
        info.needle = 12;
        machine->Send(Machine::Reply('M', 'P', 'I', 0xFF, Machine::MachineInfoData(info)));
        ASSERT_TRUE(PumpUntil([&] { return Shown(console, "pnlTopIndi"); }, 1000));
        EXPECT_TRUE(Shown(console, "pnlNormalCapModeIndi"));
        EXPECT_FALSE(Shown(console, "pnlWideCapModeIndi"));
        EXPECT_TRUE(Shown(console, "pnlConvertCapIndi"));
        EXPECT_EQ(console.findChild<QLineEdit*>("redNeedle")->text(), "12");

        // An unknown cap mode keeps the cap indicators as they are.
        info.capMode = 2;
        info.designTop = false;
        machine->Send(Machine::Reply('M', 'P', 'I', 0xFF, Machine::MachineInfoData(info)));
        ASSERT_TRUE(PumpUntil([&] { return !Shown(console, "pnlTopIndi"); }, 1000));
        EXPECT_TRUE(Shown(console, "pnlNormalCapModeIndi"));
        EXPECT_FALSE(Shown(console, "pnlWideCapModeIndi"));

        // The data-creation reply outside its dialog: wide cap, no convert cap.
        Bytes create(25, 0);
        create[10] = 1; // cap frame (byte 19)
        create[24] = 1; // wide (byte 33)
        machine->Send(Machine::Reply('M', 'R', 'C', 'R', create));
        ASSERT_TRUE(PumpUntil([&] { return Shown(console, "pnlWideCapModeIndi"); }, 1000));
        EXPECT_FALSE(Shown(console, "pnlNormalCapModeIndi"));
        EXPECT_FALSE(Shown(console, "pnlConvertCapIndi"));

        // The design list's reply names the current design.
        Bytes list(1 + 16 * 2, 0);
        list[0] = 7;
        list[1] = 3; // another design first
        list[17] = 7;
        list[19] = 'A';
        list[20] = 'B';
        list[21] = 'C';
        list[29] = 0xD2; // 1234 stitches
        list[30] = 0x04;
        machine->Send(Machine::Reply('M', 'P', 'P', 'N', list));
        ASSERT_TRUE(PumpUntil([&] { return name->text() == "07 ABC       1234"; }, 1000));

        // Speed and stitches together.
        machine->Send(Machine::Reply('M', 'P', 'X', 'X', {0, 0x2C, 0x01, 0, 0, 0x10, 0x27, 0, 0}));
        auto* stitches = console.findChild<QLineEdit*>("edStitches");
        ASSERT_TRUE(PumpUntil([&] { return stitches->text() == "10000"; }, 1000));
        EXPECT_EQ(console.findChild<QLineEdit*>("edSpeed")->text(), "300");
    });
    EXPECT_TRUE(boxes.empty());
}

} // namespace
