// The direct frame move dialog, opened from the console's tool bar in setting
// mode against the simulated machine: the starting numbers, the two move
// frames, the number edits, the confirmation and the ways "Action" runs.
#include "remote/DirectForm.h"
#include "tests/remote/AnsweringFixture.h"

#include <QApplication>

namespace {

// Builds the move frame the tests expect: a fixed 16-byte lead, the stitch bytes, the fixed byte
// 0x2F, the colour change bytes, then a fixed five-byte tail. Callers pass the stitch as four
// bytes and the change as two, low byte first; for example 12345 = 0x3039 gives {0x39, 0x30, 0x00,
// 0x00}.
Bytes DirectFrame(const Bytes& stitch, const Bytes& change) {
    Bytes frame{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x4D, 0x10, 0x00, 0x46, 0x44, 0xFF, 0x2F};
    frame.insert(frame.end(), stitch.begin(), stitch.end());
    frame.push_back(0x2F);
    frame.insert(frame.end(), change.begin(), change.end());
    frame.insert(frame.end(), {0x2F, 0x01, 0x00, 0x0D, 0x00});
    return frame;
}

// Replaces the edit's whole text through key presses. Ctrl+A selects everything, Backspace deletes
// it, and then each character is typed, so whatever the edit drops or cuts from typed input
// applies just as it would for an operator.
void TypeOver(QLineEdit* edit, const char* text) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

class DirectFormTest : public AnsweringFixture {
protected:
    void SetUp() override {
        AnsweringFixture::SetUp();
        machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(SampleInfo()));
        // The simulated machine reports stitch 12345 and colour change 3, and the first test
        // expects exactly these numbers in the edits.
        machine->SetDirectData(12345, 3);
        StartForm();
    }

    void OpenDirect(const std::function<void(TdirectForm&)>& run) {
        OpenInSettingMode<TdirectForm>("tbRemoteDirect", run);
    }

    // Keeps only class 'M' frames with command "FD\xFF", in the order ReceivedFrames lists them.
    // The tests index the result by that order, so [1] is the second move sent.
    std::vector<Bytes> MoveFrames() const {
        std::vector<Bytes> out;
        for (const testsupport::ReceivedFrame& frame : machine->ReceivedFrames())
            if (frame.Class() == 'M' && frame.Command() == std::string("FD\xFF"))
                out.push_back(frame.bytes);
        return out;
    }
    // Waits up to 3000 ms for at least count moves. Counts are cumulative over the test, so the
    // second move waits for 2.
    bool WaitForMoves(std::size_t count) {
        return PumpUntil([&] { return MoveFrames().size() >= count; }, 3000);
    }
    // Both Action and Close must be enabled; the tests show them disabled while the dialog waits
    // for the machine's numbers and again right after a move.
    static bool WaitUntilUsable(TdirectForm& dialog) {
        return PumpUntil(
            [&] { return dialog.btnDirectGo->isEnabled() && dialog.btnDirectClose->isEnabled(); }, 3000);
    }
};

TEST_F(DirectFormTest, ShowsTheMachinesNumbersAndMovesByStitchOrByColourChange) {
    OpenDirect([&](TdirectForm& dialog) {
        // Before the machine's numbers arrive, method 1 and the colour change edit are still
        // disabled.
        EXPECT_FALSE(dialog.btnMethod1->isEnabled());
        EXPECT_FALSE(dialog.edDirectChg->isEnabled());
        ASSERT_TRUE(WaitUntilUsable(dialog));
        EXPECT_EQ(dialog.edDirectSth->text(), "12345");
        EXPECT_EQ(dialog.edDirectChg->text(), "3");
        EXPECT_TRUE(dialog.btnMethod2->isEnabled());

        QTest::mouseClick(dialog.btnDirectGo, Qt::LeftButton);
        ASSERT_TRUE(WaitForMoves(1));
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Attention! Frame will move."});
        // Method 1 sends the stitch edit's 12345 as 39 30 00 00 and the change field as 1, not the
        // 3 shown in the change edit.
        EXPECT_EQ(MoveFrames()[0], DirectFrame({0x39, 0x30, 0x00, 0x00}, {0x01, 0x00}));
        // Moving: Action until the 500 ms tick, Close until the next 1000 ms tick.
        EXPECT_FALSE(dialog.btnDirectGo->isEnabled());
        EXPECT_FALSE(dialog.btnDirectClose->isEnabled());
        ASSERT_TRUE(WaitUntilUsable(dialog));

        // Method 2 swaps which edit takes input: the stitch edit goes off and the change edit
        // comes on.
        QTest::mouseClick(dialog.btnMethod2, Qt::LeftButton);
        EXPECT_FALSE(dialog.edDirectSth->isEnabled());
        EXPECT_TRUE(dialog.edDirectChg->isEnabled());
        TypeOver(dialog.edDirectChg, "7");
        QTest::mouseClick(dialog.btnDirectGo, Qt::LeftButton);
        ASSERT_TRUE(WaitForMoves(2));
        // In method 2 the roles swap: the stitch field goes out as 1 and the typed 7 as 07 00.
        EXPECT_EQ(MoveFrames()[1], DirectFrame({0x01, 0x00, 0x00, 0x00}, {0x07, 0x00}));
        ASSERT_TRUE(WaitUntilUsable(dialog));

        // Back to method 1: letters never stay, a minus sign does; Enter runs the action.
        QTest::mouseClick(dialog.btnMethod1, Qt::LeftButton);
        TypeOver(dialog.edDirectSth, "12a");
        EXPECT_EQ(dialog.edDirectSth->text(), "12");
        TypeOver(dialog.edDirectSth, "-5");
        EXPECT_EQ(dialog.edDirectSth->text(), "-5");
        QTest::keyClick(dialog.edDirectSth, Qt::Key_Return);
        ASSERT_TRUE(WaitForMoves(3));
        // -5 goes out as its 32-bit two's complement, 0xFFFFFFFB, low byte first, and the change
        // field is 1 again.
        EXPECT_EQ(MoveFrames()[2], DirectFrame({0xFB, 0xFF, 0xFF, 0xFF}, {0x01, 0x00}));
        // Enter runs the move but leaves the dialog open.
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_TRUE(WaitUntilUsable(dialog));
        QTest::mouseClick(dialog.btnDirectClose, Qt::LeftButton);
    });
    EXPECT_EQ(Commands()[1], std::string("RRW\xFF"));
}

// The edits' lengths limit typing only: the machine's numbers are shown and sent whole.
TEST_F(DirectFormTest, TheMachinesLongNumbersAreShownAndSentWhole) {
    // 1234567 has seven digits and 1000 has four, one more than each edit lets an operator type.
    machine->SetDirectData(1234567, 1000);
    OpenDirect([&](TdirectForm& dialog) {
        ASSERT_TRUE(WaitUntilUsable(dialog));
        EXPECT_EQ(dialog.edDirectSth->text(), "1234567");
        EXPECT_EQ(dialog.edDirectChg->text(), "1000");
        QTest::mouseClick(dialog.btnDirectGo, Qt::LeftButton);
        ASSERT_TRUE(WaitForMoves(1));
        // 1234567 = 0x12D687, sent low byte first as 87 D6 12 00.
        EXPECT_EQ(MoveFrames()[0], DirectFrame({0x87, 0xD6, 0x12, 0x00}, {0x01, 0x00}));
        ASSERT_TRUE(WaitUntilUsable(dialog));
        QTest::mouseClick(dialog.btnMethod2, Qt::LeftButton);
        QTest::mouseClick(dialog.btnDirectGo, Qt::LeftButton);
        ASSERT_TRUE(WaitForMoves(2));
        // 1000 = 0x03E8, sent as E8 03, while the stitch field goes out as 1.
        EXPECT_EQ(MoveFrames()[1], DirectFrame({0x01, 0x00, 0x00, 0x00}, {0xE8, 0x03}));
        ASSERT_TRUE(WaitUntilUsable(dialog));
        // Typed, each edit takes its six and three digits.
        TypeOver(dialog.edDirectChg, "12345");
        EXPECT_EQ(dialog.edDirectChg->text(), "123");
        QTest::mouseClick(dialog.btnMethod1, Qt::LeftButton);
        TypeOver(dialog.edDirectSth, "98765432");
        EXPECT_EQ(dialog.edDirectSth->text(), "987654");
        QTest::mouseClick(dialog.btnDirectClose, Qt::LeftButton);
    });
}

TEST_F(DirectFormTest, CancelSendsNothingAndTabOntoActionAsksOnce) {
    TdirectForm* shown = nullptr;
    // The box takes the focus while it is up and hands it back to Action when it closes.
    answer = [&](const platform::MessageBoxRequest&) {
        // The hook acts only when Action holds the focus as the box opens. It moves the focus to
        // Close and back to Action, so Action gains the focus a second time, as it would after a
        // real box closes.
        if (shown && shown->btnDirectGo->hasFocus()) {
            shown->btnDirectClose->setFocus(Qt::PopupFocusReason);
            shown->btnDirectGo->setFocus(Qt::ActiveWindowFocusReason);
        }
        return platform::IdCancel;
    };
    OpenDirect([&](TdirectForm& dialog) {
        shown = &dialog;
        ASSERT_TRUE(WaitUntilUsable(dialog));
        // Makes the dialog the active window so that focus changes and Tab reach it during the
        // test run.
        QApplication::setActiveWindow(&dialog);
        dialog.edDirectSth->setFocus();
        // The focus arrives through events, so the test pumps until the stitch edit really has it.
        ASSERT_TRUE(PumpUntil([&] { return dialog.edDirectSth->hasFocus(); }, 1000));
        // Drops the boxes recorded so far, so the counts below start at the Tab.
        boxes.clear();
        // Tab from the stitch edit lands on Action, and gaining the focus this way raises the
        // question.
        QTest::keyClick(dialog.edDirectSth, Qt::Key_Tab);
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 3000));
        // The focus is back on Action after the box: no second question.
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnDirectGo->hasFocus(); }, 1000));
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Attention! Frame will move."});
        QTest::mouseClick(dialog.btnDirectGo, Qt::LeftButton);
        // There are two boxes: one from the Tab and one from the click. The focus coming back
        // inside the hook added none.
        EXPECT_EQ(boxes.size(), 2u);
        // Both answers were Cancel, so no move frame went out and every button is usable again.
        EXPECT_TRUE(MoveFrames().empty());
        for (QPushButton* button :
             {dialog.btnDirectGo, dialog.btnDirectClose, dialog.btnMethod1, dialog.btnMethod2})
            EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        EXPECT_TRUE(dialog.isVisible());
        QTest::mouseClick(dialog.btnDirectClose, Qt::LeftButton);
    });
}

TEST_F(DirectFormTest, ABusyMachineAtTheActionClosesTheDialog) {
    OpenDirect([&](TdirectForm& dialog) {
        ASSERT_TRUE(WaitUntilUsable(dialog));
        // A busy machine at the action: the report, nothing sent, the dialog closes.
        machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Busy);
        QTest::mouseClick(dialog.btnDirectGo, Qt::LeftButton);
        // The dialog is already hidden when the click returns, with no pumping in between.
        EXPECT_FALSE(dialog.isVisible());
        // Ready is restored before the run returns, so only the click saw a busy machine.
        machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Ready);
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Machine is busy"});
    EXPECT_TRUE(MoveFrames().empty());
}

} // namespace
