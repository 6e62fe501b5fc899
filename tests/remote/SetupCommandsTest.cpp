// The production record, data-creation and lettering windows reached the way
// the operator reaches them: the main window's Production menu, and the
// remote console's commands, against the simulated machine.
#include "machine-setup/CreateForm.h"
#include "machine-setup/LetterForm.h"
#include "platform/StartFolder.h"
#include "remote/ProductForm.h"
#include "tests/remote/ProductionReply.h"
#include "tests/remote/RemoteFixture.h"

#include <QCheckBox>
#include <QSlider>
#include <QTableView>

namespace {

using StateAnswer = testsupport::SimulatedMachine::StateAnswer;

// This is shorthand for ProductionReplyBytes. In every call here n equals the number of pairs in
// heads, and that is how many rows the grid shows.
Bytes ProductionReply(std::uint8_t n, std::vector<std::pair<int, int>> heads, std::int32_t still,
                      std::int32_t total) {
    return ProductionReplyBytes(n, heads, still, total);
}

class SetupCommandsTest : public RemoteFixture {
protected:
    // Every test starts the form and points the start folder at the temporary folder, so files the
    // production window writes land there.
    void SetUp() override {
        RemoteFixture::SetUp();
        machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(SampleInfo()));
        StartForm();
        platform::SetStartFolder(folder.Path());
    }
    void AnswerProduction(bool answer) {
        // When answer is true, only "RS\xFF" gets a reply: two heads, with 10 and 130 as the last
        // two values. Any other frame, and every frame when answer is false, gets an empty script
        // and goes unanswered.
        machine->SetResponder([answer](const testsupport::ReceivedFrame& frame) -> testsupport::ReplyScript {
            if (answer && frame.Command() == std::string("RS\xFF", 3))
                return {{ProductionReply(2, {{120, 3}, {0, 1}}, 10, 130), 0}};
            return {};
        });
    }
    testsupport::TempFolder folder;
};

} // namespace

TEST_F(SetupCommandsTest, ProductionFromTheMenuOnlyAfterAReadyMachine) {
    AnswerProduction(true);
    QMenu* menu = form->findChild<QMenu*>("Production1");
    // The machine is busy before the menu item is chosen.
    machine->SetStateAnswer(StateAnswer::Busy);
    int windows = 0;
    // The script counts every dialog that opens; with a busy machine none may open.
    script = [&](QDialog&) { ++windows; };
    ChooseMenuItem(menu, form->Action("PRoduct1"));
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Machine is busy"});
    // Only the state request went out; the production request was never sent.
    EXPECT_EQ(Commands(), std::vector<std::string>{std::string("RRJ\xFF", 4)});

    machine->SetStateAnswer(StateAnswer::Ready);
    // Boxes and received frames are cleared so that the second attempt is checked on its own.
    boxes.clear();
    machine->ClearReceived();
    script = [&](QDialog& dialog) {
        auto* window = dynamic_cast<TfrmProduct*>(&dialog);
        ASSERT_NE(window, nullptr);
        ++windows;
        auto* rate = window->findChild<QLineEdit*>("edOperatingRate");
        // Both running times expected in this file equal total minus still (130 - 10 = 120 here,
        // 10 - 0 = 10 below), and 120 / 130 = 0.9231 gives 92.31. The wait ends once the reply is
        // on screen.
        ASSERT_TRUE(PumpUntil([&] { return rate->text() == "92.31"; }, 5000));
        EXPECT_EQ(window->findChild<QTableView*>("DBGrid1")->model()->rowCount(), 2);
        EXPECT_EQ(window->findChild<QLineEdit*>("edRunningTime")->text(), "120");
        QTest::mouseClick(window->findChild<QPushButton*>("spbProductReset"), Qt::LeftButton);
        // This is the exact 19-byte frame the machine must receive after Reset. The wait scans
        // every frame received so far, not just the last one.
        const Bytes reset{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x49, 0x07, 0x00, 0x25, 0x52, 0x53, 0x0F, 0xFF, 0x0D, 0x00};
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const auto& frame : machine->ReceivedFrames())
                    if (frame.bytes == reset)
                        return true;
                return false;
            },
            5000));
        QTest::mouseClick(window->findChild<QPushButton*>("btnProductClose"), Qt::LeftButton);
    };
    ChooseMenuItem(menu, form->Action("PRoduct1"));
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(BoxTexts().empty());
    // Closing leaves $edc.qmr in the start folder and clears the link's pointer to the production
    // window.
    EXPECT_TRUE(std::filesystem::exists(folder / "$edc.qmr"));
    EXPECT_EQ(form->Link().Targets().frmProduct, nullptr);
}

TEST_F(SetupCommandsTest, ProductionWithoutAReplyClosesWithTheError) {
    AnswerProduction(false);
    machine->SetStateAnswer(StateAnswer::Ready);
    bool closedByItself = false;
    script = [&](QDialog& dialog) {
        // No reply arrives, so the window must close by itself within 5 s.
        ASSERT_TRUE(PumpUntil([&] { return !dialog.isVisible(); }, 5000));
        closedByItself = true;
    };
    ChooseMenuItem(form->findChild<QMenu*>("Production1"), form->Action("PRoduct1"));
    EXPECT_TRUE(closedByItself);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"It could not get data.Please try again."});
}

TEST_F(SetupCommandsTest, ConsoleOpensProductionCreateAndLetter) {
    AnswerProduction(true);
    machine->SetStateAnswer(StateAnswer::Ready);
    const std::string rcr = "RCR";
    // Production gets a single head with values 0 and 10. "RCR" gets a 25-byte settings block of
    // zeros, except byte 5, which is set to 9.
    auto base = [](const testsupport::ReceivedFrame& frame) -> testsupport::ReplyScript {
        if (frame.Command() == std::string("RS\xFF", 3))
            return {{ProductionReply(1, {{5, 0}}, 0, 10), 0}};
        if (frame.Command() == "RCR") {
            Bytes settings(25, 0);
            settings[5] = 9;
            settings[12] = 0;
            return {{testsupport::SimulatedMachine::Reply('M', 'R', 'C', 'R', settings), 0}};
        }
        return {};
    };
    machine->SetResponder(base);
    std::vector<std::string> seen;
    // The first callback drives the console; the second runs for each dialog the console opens.
    PressRemoteMode(
        [&](TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitUntilReady(console));
            // tbOperate is clicked first, and each command is then checked to be enabled before it
            // is used.
            ClickConsoleTool(console, "tbOperate");
            ASSERT_TRUE(console.Action("Production1")->isEnabled());
            console.Action("Production1")->trigger();
            ASSERT_TRUE(console.Action("tbRemoteCreate")->isEnabled());
            ClickConsoleTool(console, "tbRemoteCreate");
            ASSERT_TRUE(console.Action("tbLetterEmb")->isEnabled());
            ClickConsoleTool(console, "tbLetterEmb");
            QTest::mouseClick(console.findChild<QPushButton*>("spdRemoteClose"), Qt::LeftButton);
        },
        [&](QDialog& dialog) {
            // The dialogs are told apart by their type, and any other dialog is passed over.
            if (auto* production = dynamic_cast<TfrmProduct*>(&dialog)) {
                seen.push_back("production");
                auto* still = production->findChild<QLineEdit*>("edRunningTime");
                ASSERT_TRUE(PumpUntil([&] { return still->text() == "10"; }, 5000));
                production->close();
            } else if (auto* create = dynamic_cast<TfrmCreate*>(&dialog)) {
                seen.push_back("create");
                auto* cut = create->findChild<QLineEdit*>("edCutAtJump");
                ASSERT_TRUE(PumpUntil([&] { return cut->text() == "8"; }, 5000));
                EXPECT_EQ(create->findChild<QSlider*>("tbWidthLimit")->value(), 1);
                auto* box = create->findChild<QCheckBox*>("cbKeepNullData");
                // The click at x = 6, half height, is aimed at the box's mark.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
                EXPECT_TRUE(box->isChecked());
                create->close();
            } else if (auto* letter = dynamic_cast<TfrmMojinui*>(&dialog)) {
                seen.push_back("letter");
                // The letter dialog receives "ABC", then OK sends it and Close shuts the dialog.
                QTest::keyClicks(letter->findChild<QLineEdit*>("edInputLetter"), "ABC");
                QTest::mouseClick(letter->findChild<QPushButton*>("btnLetterOk"), Qt::LeftButton);
                QTest::mouseClick(letter->findChild<QPushButton*>("btnLetterClose"), Qt::LeftButton);
            }
        });
    EXPECT_EQ(seen, (std::vector<std::string>{"production", "create", "letter"}));
    const std::vector<std::string> commands = Commands();
    auto sent = [&](const std::string& command) {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    };
    EXPECT_TRUE(sent(std::string("RRS\xFF", 4)));
    EXPECT_TRUE(sent("RRCR"));
    EXPECT_TRUE(sent(std::string("MFC\xFF", 4)));
    EXPECT_TRUE(sent(std::string("MLS\xFF", 4)));
    bool keepNull = false;
    // A 20-byte frame with 'N' at index 16 and 1 at index 17 must be among the received frames
    // once the keep-null box has been checked.
    for (const auto& frame : machine->ReceivedFrames())
        keepNull = keepNull || (frame.bytes.size() == 20 && frame.bytes[16] == 'N' && frame.bytes[17] == 1);
    EXPECT_TRUE(keepNull);
}
