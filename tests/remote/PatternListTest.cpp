// The machine's design list, opened from the console's tool bar in setting
// mode against the simulated machine: what the "PPN" reply shows, the "PPP"
// frames of Select, Delete and Rename, the rename filter and the failures.
#include "remote/PatternList.h"
#include "remote/RenameInput.h"
#include "tests/remote/AnsweringFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QTreeWidget>

namespace {

using Record = testsupport::SimulatedMachine::PatternRecord;

// Opens the design list through the console and answers its rename box. rename and consoleLine
// carry what each test needs into and out of OpenList.
class PatternListTest : public AnsweringFixture {
protected:
    // Runs on the rename input whenever it opens. If it is left empty, the rename box is still
    // recognised but nothing is typed or clicked in it.
    std::function<void(TfrmRenameInput&)> rename;
    // Holds the console's edPatternName text, taken by OpenList's console callback; tests compare
    // it after OpenList returns.
    std::string consoleLine;

    void SetUp() override {
        AnsweringFixture::SetUp();
        machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(SampleInfo()));
        StartForm();
    }

    // Opens the list from the console's "tbPatternList" button in setting mode and runs run on it.
    // The last callback handles other dialogs: it passes a TfrmRenameInput to rename when one is
    // set, and it returns true only for that type.
    void OpenList(const std::function<void(TPatternList&)>& run) {
        OpenInSettingMode<TPatternList>(
            "tbPatternList", run,
            [&](TfrmRemoteMain& console) {
                consoleLine = console.findChild<QLineEdit*>("edPatternName")->text().toStdString();
            },
            [&](QDialog& dialog) {
                auto* input = dynamic_cast<TfrmRenameInput*>(&dialog);
                if (input && rename)
                    rename(*input);
                return input != nullptr;
            });
    }

    // The list counts as filled when Select is enabled and at least one row exists; the wait lasts
    // up to 3000 ms.
    static bool WaitUntilFilled(TPatternList& list) {
        return PumpUntil(
            [&] {
                return list.bbtnPatternSelect->isEnabled() && list.lvPatternList->topLevelItemCount() > 0;
            },
            3000);
    }
    // Column 0 holds the design number as two digits; for example, 1 shows as "01".
    static std::vector<std::string> Captions(TPatternList& list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.lvPatternList->topLevelItemCount(); ++i)
            out.push_back(list.lvPatternList->topLevelItem(i)->text(0).toStdString());
        return out;
    }
    // "-" stands for no selection or for more than one selected row, so a test can tell these
    // cases apart from any design number.
    static std::string SelectedCaption(TPatternList& list) {
        const auto selected = list.lvPatternList->selectedItems();
        return selected.size() == 1 ? selected.front()->text(0).toStdString() : std::string("-");
    }
    // Clicks the centre of the row's rectangle on the viewport, as an operator would, so the
    // list's own click handling runs. ASSERT_NE here leaves only this helper, not the test.
    static void ClickItem(TPatternList& list, int row) {
        QTreeWidgetItem* item = list.lvPatternList->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        const QRect rect = list.lvPatternList->visualItemRect(item);
        QTest::mouseClick(list.lvPatternList->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Collects class 'M' frames with command "PPP". Select, Delete and Rename all use it: byte 15
    // tells them apart (1, 2 and 3 in these tests) and byte 16 holds the design number.
    std::vector<Bytes> OperationFrames() const {
        std::vector<Bytes> out;
        for (const testsupport::ReceivedFrame& frame : machine->ReceivedFrames())
            if (frame.Class() == 'M' && frame.Command() == "PPP")
                out.push_back(frame.bytes);
        return out;
    }
    // Waits for the three operation buttons to come back after an operation.
    static bool WaitUnlocked(TPatternList& list) {
        // The buttons are back once tmPtnListSendWait is no longer running; the wait lasts up to
        // 3000 ms.
        return PumpUntil([&] { return !list.tmPtnListSendWait->isActive(); }, 3000);
    }
};

TEST_F(PatternListTest, ShowsTheDesignsWithTheCurrentOneSelectedAndRenamesOne) {
    // Design 12 is current, so it is selected on opening and shown in lbSelPattern.
    machine->SetPatternMemory(12,
                              {{1, "ONE", 100}, {3, "THREE", 300}, {5, "FIVE", 500}, {12, "TWELVE", 1200}});
    rename = [&](TfrmRenameInput& input) {
        EXPECT_EQ(input.edRename->text(), "FIVE");
        // Pasted at once, the underscore takes the B with it; typed, only the underscore goes.
        input.edRename->clear();
        // Sets the system clipboard, which the paste below reads.
        QApplication::clipboard()->setText("A_B");
        input.edRename->setFocus();
        QTest::keyClick(input.edRename, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(input.edRename->text(), "A");
        input.edRename->clear();
        QTest::keyClicks(input.edRename, "A_B");
        EXPECT_EQ(input.edRename->text(), "AB");
        QTest::mouseClick(input.btnOk, Qt::LeftButton);
    };
    OpenList([&](TPatternList& list) {
        ASSERT_TRUE(WaitUntilFilled(list));
        EXPECT_EQ(Captions(list), (std::vector<std::string>{"01", "03", "05", "12"}));
        EXPECT_EQ(SelectedCaption(list), "12");
        ASSERT_EQ(list.lbSelPattern->count(), 1);
        EXPECT_EQ(list.lbSelPattern->item(0)->text(), "12 TWELVE    1200");
        // Names are padded with spaces to eight characters; for example, "THREE" gets three
        // spaces.
        EXPECT_EQ(list.lvPatternList->topLevelItem(1)->text(1), "THREE   ");
        EXPECT_EQ(list.lvPatternList->topLevelItem(1)->text(2), "300");

        // Row 2 is design 5, "FIVE", which is the name the rename box opens with.
        ClickItem(list, 2);
        QTest::mouseClick(list.bbtnPatternRename, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return !OperationFrames().empty(); }, 3000));
        // In the rename frame, byte 15 is 3 and byte 16 is design 5, followed by the new name "AB"
        // padded with six spaces to eight bytes before the fixed end.
        EXPECT_EQ(
            OperationFrames().front(),
            (Bytes{0,    0,    0,    0,    0,    0,    0x55, 0x3C, 0x55, 0x4D, 0x11, 0x00, 0x50, 0x50, 0x50,
                   0x03, 0x05, 0x00, 0x41, 0x42, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x0D, 0x00}));
        // The machine answers with the list as it now stands.
        ASSERT_TRUE(
            PumpUntil([&] { return list.lvPatternList->topLevelItem(2)->text(1) == "AB      "; }, 3000));
        QTest::mouseClick(list.btnPatternListClose, Qt::LeftButton);
    });
    // Renaming design 5 leaves the console's line for the current design as it was.
    EXPECT_EQ(consoleLine, "12 TWELVE    1200");
    // No boxes appear at all, because rename does not ask.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PatternListTest, DeleteRefusesTheCurrentDesignAndAsksFirstSelectSendsTheChosenOne) {
    machine->SetPatternMemory(12, {{1, "ONE", 100}, {3, "THREE", 300}, {12, "TWELVE", 1200}});
    OpenList([&](TPatternList& list) {
        ASSERT_TRUE(WaitUntilFilled(list));
        // Design 12 is current and selected, so Delete refuses with a box and sends nothing.
        QTest::mouseClick(list.bbtnPatternDelete, Qt::LeftButton);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Can not delete to Select Pattern."});
        ASSERT_TRUE(WaitUnlocked(list));

        boxes.clear();
        // From here on, every box is answered No until the answer is changed.
        AnswerAlways(platform::IdNo);
        ClickItem(list, 1);
        QTest::mouseClick(list.bbtnPatternDelete, Qt::LeftButton);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Sure?"});
        // After No, the selection is back on the current design 12, not on the clicked 03.
        EXPECT_EQ(SelectedCaption(list), "12");
        ASSERT_TRUE(WaitUnlocked(list));

        AnswerAlways(platform::IdYes);
        ClickItem(list, 1);
        QTest::mouseClick(list.bbtnPatternDelete, Qt::LeftButton);
        // The simulated machine answers the delete with the list minus design 3, and the wait ends
        // when only 01 and 12 are left.
        ASSERT_TRUE(PumpUntil([&] { return Captions(list) == std::vector<std::string>{"01", "12"}; }, 3000));
        ASSERT_EQ(OperationFrames().size(), 1u);
        // For the delete of design 3, byte 15 is 2 and byte 16 is 3.
        EXPECT_EQ(OperationFrames()[0][15], 2);
        EXPECT_EQ(OperationFrames()[0][16], 3);
        ASSERT_TRUE(WaitUnlocked(list));

        ClickItem(list, 0);
        QTest::mouseClick(list.bbtnPatternSelect, Qt::LeftButton);
        // Close is disabled at once on Select and only comes back later.
        EXPECT_FALSE(list.btnPatternListClose->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return SelectedCaption(list) == "01"; }, 3000));
        ASSERT_EQ(OperationFrames().size(), 2u);
        // For the select of design 1, byte 15 is 1 and byte 16 is 1; the list then marks 01 as
        // current.
        EXPECT_EQ(OperationFrames()[1][15], 1);
        EXPECT_EQ(OperationFrames()[1][16], 1);
        EXPECT_EQ(list.CurrentNumber(), 1);
        ASSERT_TRUE(PumpUntil([&] { return list.btnPatternListClose->isEnabled(); }, 3000));
        ASSERT_TRUE(WaitUnlocked(list));

        // Nothing selected: no operation is sent.
        ClickItem(list, 0);
        QTest::mouseClick(list.lvPatternList->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list.lvPatternList->visualItemRect(list.lvPatternList->topLevelItem(0)).center());
        ASSERT_TRUE(list.lvPatternList->selectedItems().isEmpty());
        for (QPushButton* button : {list.bbtnPatternSelect, list.bbtnPatternDelete, list.bbtnPatternRename})
            QTest::mouseClick(button, Qt::LeftButton);
        // There are still two frames, because with no row selected none of the three buttons
        // sends.
        EXPECT_EQ(OperationFrames().size(), 2u);
        QTest::mouseClick(list.btnPatternListClose, Qt::LeftButton);
    });
    // Only the two Delete questions remain, since the refusal box was cleared before the No
    // answer.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Sure?", "Sure?"}));
}

// A list reply that arrives while the rename box or Delete's question is open
// replaces the entries: the chosen design is found again by its number, and
// one that has gone from the machine is left alone.
TEST_F(PatternListTest, AListReplyWhileABoxIsOpenLeavesTheChosenDesignFoundByItsNumber) {
    using testsupport::SimulatedMachine;
    machine->SetPatternMemory(12,
                              {{1, "ONE", 100}, {3, "THREE", 300}, {5, "FIVE", 500}, {12, "TWELVE", 1200}});
    TPatternList* shown = nullptr;
    // Sends a "PPN" reply with design 12 current and the given records, then waits until the row
    // count matches and the second-to-last row shows stitches. rows - 2 needs two or more records,
    // which every call here gives. ASSERT_TRUE inside the lambda returns only from the lambda.
    auto inject = [&](std::vector<Record> records, const char* stitches) {
        machine->Send(
            SimulatedMachine::Reply('M', 'P', 'P', 'N', SimulatedMachine::PatternListData(12, records)));
        ASSERT_TRUE(PumpUntil(
            [&] {
                const int rows = shown->lvPatternList->topLevelItemCount();
                return rows == static_cast<int>(records.size()) &&
                       shown->lvPatternList->topLevelItem(rows - 2)->text(2) == stitches;
            },
            3000));
    };
    // Rename: the same designs come back, newly made, while the box is open.
    rename = [&](TfrmRenameInput& input) {
        // The same four designs come back, but FIVE now has 555 stitches, so the wait can tell
        // that the new reply is shown while the box is still open.
        inject({{1, "ONE", 100}, {3, "THREE", 300}, {5, "FIVE", 555}, {12, "TWELVE", 1200}}, "555");
        input.edRename->clear();
        QTest::keyClicks(input.edRename, "AB");
        QTest::mouseClick(input.btnOk, Qt::LeftButton);
    };
    OpenList([&](TPatternList& list) {
        shown = &list;
        ASSERT_TRUE(WaitUntilFilled(list));
        ClickItem(list, 2);
        QTest::mouseClick(list.bbtnPatternRename, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return !OperationFrames().empty(); }, 3000));
        ASSERT_EQ(OperationFrames().size(), 1u);
        // The rename still targets design 5, found again by its number in the new entries.
        EXPECT_EQ(OperationFrames()[0][15], 3);
        EXPECT_EQ(OperationFrames()[0][16], 5);
        EXPECT_EQ(OperationFrames()[0][18], 'A');
        // The session's stored list holds the new name as well: its third entry, design 5, has 'A'
        // at Bytes[1].
        EXPECT_EQ(form->RemoteSession()->MachinePatternList.Head()->next->next->data->Bytes[1], 'A');
        ASSERT_TRUE(
            PumpUntil([&] { return list.lvPatternList->topLevelItem(2)->text(1) == "AB      "; }, 3000));
        ASSERT_TRUE(WaitUnlocked(list));

        // Rename and Delete of a design the reply no longer holds: nothing changes, nothing is sent.
        machine->ClearReceived();
        rename = [&](TfrmRenameInput& input) {
            // This reply drops design 3, the one about to be renamed, and "100" is the stitch
            // count of ONE, which is now second-to-last.
            inject({{1, "ONE", 100}, {12, "TWELVE", 1200}}, "100");
            QTest::mouseClick(input.btnOk, Qt::LeftButton);
        };
        // Row 1 is design 3 before the reply arrives.
        ClickItem(list, 1);
        QTest::mouseClick(list.bbtnPatternRename, Qt::LeftButton);
        // These checks run straight after the click, because the rename box, its injected reply
        // and its OK all ran inside it.
        EXPECT_EQ(Captions(list), (std::vector<std::string>{"01", "12"}));
        EXPECT_EQ(list.lvPatternList->topLevelItem(1)->text(1), "TWELVE  ");
        ASSERT_TRUE(WaitUnlocked(list));

        // Puts design 3 back so that Delete has a row to take.
        machine->Send(
            SimulatedMachine::Reply('M', 'P', 'P', 'N',
                                    SimulatedMachine::PatternListData(
                                        12, {{1, "ONE", 100}, {3, "THREE", 300}, {12, "TWELVE", 1200}})));
        ASSERT_TRUE(PumpUntil([&] { return list.lvPatternList->topLevelItemCount() == 3; }, 3000));
        // The Delete question injects a list without design 3 and then answers Yes.
        answer = [&](const platform::MessageBoxRequest&) {
            inject({{1, "ONE", 101}, {12, "TWELVE", 1200}}, "101");
            return platform::IdYes;
        };
        ClickItem(list, 1);
        QTest::mouseClick(list.bbtnPatternDelete, Qt::LeftButton);
        EXPECT_EQ(Captions(list), (std::vector<std::string>{"01", "12"}));
        // Since the frames were cleared, neither the rename nor the delete of the vanished design
        // sent a frame.
        EXPECT_TRUE(OperationFrames().empty());
        ASSERT_TRUE(WaitUnlocked(list));
        QTest::mouseClick(list.btnPatternListClose, Qt::LeftButton);
    });
    // Rename raises no box, so the one Delete question is the only box.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Sure?"});
}

// No current design: "Pattern is not found.", read for longer than the list
// waits for its reply, leaves the list open with Close usable.
TEST_F(PatternListTest, NoCurrentDesignAnsweredSlowlyKeepsTheListOpen) {
    // Design 0 is current with one design stored; the test expects "Pattern is not found." for
    // this.
    machine->SetPatternMemory(0, {{1, "ONE", 100}});
    TPatternList* shown = nullptr;
    bool timerRanDuringBox = false;
    // If tmPatternList is still running when the box opens, the hook keeps the box up, pumping
    // events for up to 4000 ms, until that timer stops. This way the box is read for longer than
    // the list waits.
    answer = [&](const platform::MessageBoxRequest&) {
        if (shown && shown->tmPatternList->isActive())
            timerRanDuringBox = PumpUntil([&] { return !shown->tmPatternList->isActive(); }, 4000);
        return platform::IdOk;
    };
    OpenList([&](TPatternList& list) {
        shown = &list;
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 3000));
        // After the box closes, the test waits for the list's timer to stop before checking that
        // the list stayed open.
        ASSERT_TRUE(PumpUntil([&] { return !list.tmPatternList->isActive(); }, 4000));
        EXPECT_TRUE(list.isVisible());
        EXPECT_TRUE(list.btnPatternListClose->isEnabled());
        EXPECT_FALSE(list.bbtnPatternSelect->isEnabled());
        QTest::mouseClick(list.btnPatternListClose, Qt::LeftButton);
    });
    EXPECT_TRUE(timerRanDuringBox);
    // The list's box, then the console's: the reply reaches both.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Pattern is not found.", "Pattern is not found."}));
}

TEST_F(PatternListTest, AMissingListOrABusyMachineClosesTheList) {
    // With false as the last argument, the list closes itself within 4000 ms and reports that it
    // got no data.
    machine->SetPatternMemory(12, {{12, "TWELVE", 1200}}, false);
    OpenList([&](TPatternList& list) {
        ASSERT_TRUE(PumpUntil([&] { return !list.isVisible(); }, 4000));
        EXPECT_FALSE(list.bbtnPatternSelect->isEnabled());
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "It could not get data.Please try again.");
    EXPECT_EQ(boxes[0].caption, "ERROR");

    machine->SetPatternMemory(12, {{1, "ONE", 100}, {12, "TWELVE", 1200}});
    OpenList([&](TPatternList& list) {
        ASSERT_TRUE(WaitUntilFilled(list));
        // Busy is set only after the list filled, so Select is the first thing to meet it, and the
        // list hides at once.
        machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Busy);
        QTest::mouseClick(list.bbtnPatternSelect, Qt::LeftButton);
        EXPECT_FALSE(list.isVisible());
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Machine is busy"});
    // OperationFrames covers every frame received in the test, and none of them is a PPP frame.
    EXPECT_TRUE(OperationFrames().empty());
}

} // namespace
