// The remote console of a machine window and its setting dialogs, against
// machines on loopback: opened by the window's Remote button, driven through
// its tool buttons, menu items and the dialogs' own buttons.
#include "lan/RemoteConsole.h"
#include "design/NeedleRules.h"
#include "design/ThreadPalette.h"
#include "lan/MDIChild.h"
#include "lan/NetPatternList.h"
#include "machine/ReplyFrame.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "remote/DirectForm.h"
#include "remote/PositionForm.h"
#include "remote/RemoteAdjustForm.h"
#include "remote/RemoteDialog.h"
#include "remote/RemoteFrmoutForm.h"
#include "remote/RemoteNeedleForm.h"
#include "remote/RemoteOffsetForm.h"
#include "remote/RemoteOrgForm.h"
#include "remote/RemoteRepeatForm.h"
#include "tests/lan/ConsoleFixture.h"
#include "tests/support/SimulatedMachine.h"
#include "widgets/ThreadColorQt.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace {
using namespace lantest;
using testsupport::Bytes;
using testsupport::PumpUntil;
using testsupport::SimulatedMachine;
using testsupport::TcpTransport;

// Builds the 17-byte request the console sends. It holds six zero bytes, "U<U", the class letter,
// a two-byte length with the low byte first, the three command letters, then 13 and 0. The length
// 5 counts the three letters plus the closing 13 and 0. So Request('R','R','I','R') is the exact
// frame the console must send for its "RIR" question.
Bytes Request(char cls, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return {0, 0, 0, 0, 0, 0, 'U', '<', 'U', static_cast<std::uint8_t>(cls), 5, 0, a, b, c, 13, 0};
}

// Every test here runs on this fixture. The gtest base drives the run, and ConsoleFixture supplies
// Connect, PressRemote, ClickTool, Frames, the recorded boxes, the scripts keyed by dialog name
// and the shown counts.
class RemoteConsoleTest : public ::testing::Test, public ConsoleFixture {
public:
    // The console fixture is started before each test body, so connections, scripts and box
    // records are ready when the body runs.
    void SetUp() override { StartConsoleFixture(); }

    // Looks an action up on the console by its object name and reports whether it is enabled. The
    // result of findChild is used directly, so the name must exist on the console.
    static bool Enabled(lan::TfrmRemoteMain& console, const char* name) {
        return console.findChild<QAction*>(name)->isEnabled();
    }
    // Pumps events for up to 3000 ms until the console's timer tmRemoteMain has stopped, and
    // returns false if it never does. Until then the model's button set is not applied, so menu
    // and tool states are read only after a true result.
    static bool WaitButtonSet(lan::TfrmRemoteMain& console) {
        return PumpUntil([&] { return !console.tmRemoteMain->isActive(); }, 3000);
    }
    // Opens the console of `m`, its design list from the tool bar (whose script runs), and closes the
    // console.
    void OpenPatternList(Machine& m) {
        // The design list opens only after the button set is on. Its script runs inside the tool
        // click, and the console's Close follows it.
        PressRemote(m, [&](lan::TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitButtonSet(console));
            ClickTool(console, "tbPatternList");
            QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
        });
    }
    // Frames keeps every frame received with those command letters, so the wait ends once at least
    // `count` have arrived. A second Set therefore waits for 2 while the first frame is still in
    // the list.
    static bool WaitFrames(Machine& m, const std::string& command, std::size_t count) {
        return PumpUntil([&] { return Frames(m, command).size() >= count; }, 3000);
    }
};

TEST_F(RemoteConsoleTest, OpensAskingItsMachineAndSwitchesOnTheButtonSetOfTheModel) {
    // For each model this gives three things once the button set is on: whether Letter1 is on,
    // whether the locate tool and menu item are visible, and whether the Prog, Func and Origin
    // menus are on.
    struct Case {
        std::uint8_t model;
        bool letter, locateVisible, menus;
    } cases[] = {{1, true, false, true},
                 {2, true, true, true},
                 {3, false, true, true},
                 {4, false, true, true},
                 {7, false, true, false}};
    // Each case connects a new machine with its own number, starting at 2, so each case's frames
    // come from its own machine.
    int n = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.model));
        Machine& m = Connect(n++, InfoData(c.model));
        // Frames received while connecting are dropped, so index 0 of the "RIR" frames below is
        // the console's own question.
        m.sim->ClearReceived();
        bool ran = false;
        PressRemote(m, [&](lan::TfrmRemoteMain& console) {
            ran = true;
            // The probe, then "RIR" to this machine.
            ASSERT_TRUE(WaitFrames(m, "RIR", 1));
            EXPECT_EQ(Frames(m, "RIR")[0], Request('R', 'R', 'I', 'R'));
            // Close becomes usable once the information reply has been taken, so the design line
            // is read only after that.
            ASSERT_TRUE(PumpUntil([&] { return console.spdRemoteClose->isEnabled(); }, 2000));
            EXPECT_EQ(console.edPatternName->text(), "3  ROSE0001 15240");
            // The button set may already be on by the time the reply is shown, so Prog1 is checked
            // off only while the timer still runs.
            if (console.tmRemoteMain->isActive()) { // until the watchdog has run
                EXPECT_FALSE(Enabled(console, "Prog1"));
            }
            ASSERT_TRUE(WaitButtonSet(console));
            for (const char* menu : {"Prog1", "Func1", "Origin1"})
                EXPECT_EQ(Enabled(console, menu), c.menus) << menu;
            EXPECT_EQ(Enabled(console, "Letter1"), c.letter);
            // With the menus on, the letter tool follows Letter1; with them off it stays enabled.
            // For example, model 3 has menus true and letter false, so tbLetterEmb is off; model 7
            // has menus false, so it is on.
            EXPECT_EQ(Enabled(console, "tbLetterEmb"), c.menus ? c.letter : true);
            EXPECT_EQ(console.findChild<QAction*>("tbRemoteLocal")->isVisible(), c.locateVisible);
            EXPECT_EQ(console.findChild<QAction*>("Locate1")->isVisible(), c.locateVisible);
            // For each model with the menus, Direct stays off both on the tool bar and in the
            // menu.
            if (c.menus) {
                EXPECT_FALSE(Enabled(console, "tbRemoteDirect"));
                EXPECT_FALSE(Enabled(console, "Direct1"));
            }
            QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
        });
        EXPECT_TRUE(ran);
        // After Close the machine window is usable again, and its hooks no longer report an open
        // console.
        EXPECT_TRUE(m.window->isEnabled());
        EXPECT_FALSE(m.window->Hooks().ConsoleOpen());
    }
}

TEST_F(RemoteConsoleTest, NoInformationClosesItAndNoDesignIsShownInRed) {
    Machine& m = Connect(2, InfoData(1));
    // With the stored information cleared, the console gets no answer to "RIR". It shows its box
    // and hides itself, so the wait ends when it is no longer visible.
    m.info.clear(); // the machine no longer answers "RIR"
    int consoles = 0;
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ++consoles;
        ASSERT_TRUE(PumpUntil([&] { return !console.isVisible(); }, 3000));
    });
    // The console opened only once: the failed request did not open it again.
    EXPECT_EQ(consoles, 1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "It could not get data.Please try again.");
    EXPECT_EQ(boxes.back().caption, "INFORMATION");

    // A name that fills its nine bytes shows its first eight characters.
    Bytes longName = InfoData(1);
    // Byte 11 of the information data is made a letter. The design line stays the same as with the
    // normal data, so that byte is not shown.
    longName[11] = 'X';
    m.info = longName;
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(PumpUntil([&] { return console.spdRemoteClose->isEnabled(); }, 2000));
        EXPECT_EQ(console.edPatternName->text(), "3  ROSE0001 15240");
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });

    // With InfoData(1, false) the information carries no design. The line reads "Pattern is not
    // found." in red and Adjust is off, but once the button set is on, Prog1 is still on.
    m.info = InfoData(1, false);
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(PumpUntil([&] { return console.spdRemoteClose->isEnabled(); }, 2000));
        EXPECT_EQ(console.edPatternName->text(), "Pattern is not found.");
        EXPECT_EQ(console.edPatternName->palette().color(QPalette::Text), QColor(Qt::red));
        EXPECT_FALSE(Enabled(console, "tbRemoteAdjust"));
        ASSERT_TRUE(WaitButtonSet(console));
        EXPECT_TRUE(Enabled(console, "Prog1"));
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
}

TEST_F(RemoteConsoleTest, DesignTopFollowsTheMachineAndTheListShowsTheCurrentDesign) {
    Machine& m = Connect(2, InfoData(1));
    m.sim->SetMoveAnswers(false); // the replies come when the test sends them
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(PumpUntil([&] { return console.spdRemoteClose->isEnabled(); }, 2000));
        // Two clicks on the top button send "DTY" and then "DTN". The indicator follows only the
        // machine's replies, not the clicks: it shows after the "DTY" reply and hides after the
        // "DTN" reply.
        QTest::mouseClick(console.spdTop, Qt::LeftButton);
        QTest::mouseClick(console.spdTop, Qt::LeftButton);
        ASSERT_TRUE(WaitFrames(m, "DTY", 1) && WaitFrames(m, "DTN", 1));
        EXPECT_EQ(Frames(m, "DTY")[0], Request('O', 'D', 'T', 'Y'));
        EXPECT_EQ(Frames(m, "DTN")[0], Request('O', 'D', 'T', 'N'));
        EXPECT_FALSE(console.imgTopIndi->isVisible()); // no reply yet
        m.sim->Send(TReplyFrame::Make('O', 'D', 'T', 'Y'));
        ASSERT_TRUE(PumpUntil([&] { return console.imgTopIndi->isVisible(); }, 2000));
        m.sim->Send(TReplyFrame::Make('O', 'D', 'T', 'N'));
        ASSERT_TRUE(PumpUntil([&] { return !console.imgTopIndi->isVisible(); }, 2000));
        // A state reply while the console is open marks the machine busy and
        // leaves the window's state display as it was.
        m.window->SetMachineState(lan::TMDIChild::kStateReady);
        // The design label and the panel colour are saved so that, after the driving state is
        // taken, they can be checked as unchanged.
        const QString before = m.window->lblPatternName->text();
        const bool red = m.window->StatePanelRed();
        // An "MDDD" reply from the machine is taken as driving; the wait below ends when the
        // window's state is kStateDriving.
        m.sim->Send(TReplyFrame::Make('M', 'D', 'D', 'D'));
        ASSERT_TRUE(
            PumpUntil([&] { return m.window->GetMachineState() == lan::TMDIChild::kStateDriving; }, 2000));
        EXPECT_EQ(m.window->lblPatternName->text(), before);
        EXPECT_EQ(m.window->StatePanelRed(), red);

        // Each list reply carries the current number and then one 16-byte entry: the number, a
        // zero, the name, zeros, and the size in four bytes from offset 12 with the low byte
        // first. 0xD2,0x04,0,0 is 1234, and numbers show with two digits, so 7 gives "07 ABC
        // 1234".
        struct Case {
            std::uint8_t number;
            const char* text;
        } cases[] = {{7, "07 ABC       1234"}, {12, "12 ABC       1234"}};
        for (const Case& c : cases) {
            Bytes data{c.number};
            Bytes entry{c.number, 0, 'A', 'B', 'C', 0, 0, 0, 0, 0, 0, 0, 0xD2, 0x04, 0, 0};
            data.insert(data.end(), entry.begin(), entry.end());
            m.sim->Send(TReplyFrame::Make('M', 'P', 'P', 'N', data));
            EXPECT_TRUE(PumpUntil([&] { return console.edPatternName->text() == c.text; }, 2000))
                << console.edPatternName->text().toStdString();
        }
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
}

// For each state answer, the Adjust tool asks and is refused. Exactly one box shows with the
// matching text, the console stays enabled, and the adjust dialog is never shown.
TEST_F(RemoteConsoleTest, ABusyOrMenuMachineOpensNoDialog) {
    Machine& m = Connect(2, InfoData(1));
    struct Case {
        SimulatedMachine::StateAnswer answer;
        const char* text;
    } cases[] = {{SimulatedMachine::StateAnswer::Silent, "Machine is busy"},
                 {SimulatedMachine::StateAnswer::Busy, "Machine is \"MENU\"."}};
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            boxes.clear();
            // The state answer is set before each click: Silent gives "Machine is busy", and Busy
            // gives the "MENU" text.
            m.sim->SetStateAnswer(c.answer);
            ClickTool(console, "tbRemoteAdjust");
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_TRUE(console.isEnabled());
        }
        // The machine answers ready again before the console is closed.
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Ready);
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
    EXPECT_EQ(shown["remoteAdjustForm"], 0);
}

// A command runs with the console disabled while it asks the machine; after
// it every menu and tool is as the model and the design left it.
TEST_F(RemoteConsoleTest, TheMenusAndToolsKeepTheirRulesAfterACommand) {
    // designGoes means an information reply without a design arrives after the button set. The
    // test then waits for Adjust to go off before taking the snapshot.
    struct Case {
        const char* what;
        std::uint8_t model;
        bool designGoes; // the machine reports no design after the button set is on
        const char* tool;
        const char* form;
    } cases[] = {{"a model without a button set", 7, false, "tbRemoteAdjust", "remoteAdjustForm"},
                 {"a machine without a design", 1, true, "tbRemoteOriginSet", "frmRemoteOrg"}};
    // The fifteen menu items and tools whose enabled states are compared before and after the
    // command.
    const char* const commands[] = {
        "Prog1",          "Func1",          "Origin1",          "Letter1",        "tbPatternList",
        "tbRemoteNeedle", "tbRemoteAdjust", "tbRemoteRepeat",   "tbRemoteOffset", "tbRemoteFrameout",
        "tbRemoteOriginSet", "tbRemoteLocal", "tbRemoteDirect", "tbRemoteCreate", "tbLetterEmb"};
    // Takes a snapshot of the enabled state of each name above, so one map comparison covers all
    // fifteen commands.
    const auto states = [&](lan::TfrmRemoteMain& console) {
        std::map<std::string, bool> on;
        for (const char* name : commands)
            on[name] = Enabled(console, name);
        return on;
    };
    int n = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine& m = Connect(n++, InfoData(c.model));
        PressRemote(m, [&](lan::TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitButtonSet(console));
            if (c.designGoes) {
                // The machine sends on its own an "MPI" reply with 0xFF and information without a
                // design.
                m.sim->Send(TReplyFrame::Make('M', 'P', 'I', 0xFF, InfoData(c.model, false)));
                ASSERT_TRUE(PumpUntil([&] { return !Enabled(console, "tbRemoteAdjust"); }, 3000));
            }
            const std::map<std::string, bool> before = states(console);
            // In both cases Prog1 and Func1 are already off before the command: model 7 has no
            // menus, and the model-1 machine has lost its design.
            EXPECT_FALSE(before.at("Prog1"));
            EXPECT_FALSE(before.at("Func1"));
            // The command disables the console while it asks the machine. The snapshot afterwards
            // must equal the one before, so each state comes back as it was and is not simply
            // switched on.
            ClickTool(console, c.tool);
            EXPECT_EQ(states(console), before);
            QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
        });
        // Each command did open its dialog, once.
        EXPECT_EQ(shown[c.form], 1);
    }
}

// Builds a frame like Request but with class 'M' and any letters and values. The length in bytes
// 10 and 11, low byte first, counts the letters, the values and the closing 13 and 0. For example,
// "PAA" with eight values gives 3 + 8 + 2 = 13, so bytes 10 and 11 are 13 and 0 and the frame is
// 25 bytes long.
Bytes SetFrame(const std::string& letters, const Bytes& values) {
    Bytes frame{0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'M', 0, 0};
    frame.insert(frame.end(), letters.begin(), letters.end());
    frame.insert(frame.end(), values.begin(), values.end());
    frame.push_back(13);
    frame.push_back(0);
    frame[10] = static_cast<std::uint8_t>(frame.size() - 12);
    frame[11] = static_cast<std::uint8_t>((frame.size() - 12) >> 8);
    return frame;
}

// Returns the dialog's push button with that object name, or null when there is none.
QPushButton* Button(QDialog& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(name);
}

// Waits until the dialog's Set button is usable, clicks it and waits for the
// machine to get the frame with `command` letters.
void SetAndWait(QDialog& dialog, const char* setButton, RemoteConsoleTest::Machine& m,
                const std::string& command, std::size_t count = 1) {
    // The Set button stays disabled until the dialog has its data, and Qt ignores mouse clicks on
    // a disabled button. Without this wait the click would do nothing and the frame would never
    // arrive.
    QPushButton* set = Button(dialog, setButton);
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return set->isEnabled(); }, 3000)) << setButton;
    QTest::mouseClick(set, Qt::LeftButton);
    // Frames accumulate, so a second Set in the same dialog passes a count of 2.
    ASSERT_TRUE(PumpUntil([&] { return RemoteConsoleTest::Frames(m, command).size() >= count; }, 3000))
        << command;
}

TEST_F(RemoteConsoleTest, TheSettingDialogsSendTheirFramesByteForByte) {
    Machine& m = Connect(2, InfoData(1));
    using Setting = SimulatedMachine::Setting;
    // Each setting gets the data the machine reports. The dialogs' Set frames below must carry
    // these bytes back.
    m.sim->SetSettingData(Setting::Adjust, {100, 0, 120, 0, 10, 0, 0xF6, 3});
    m.sim->SetSettingData(Setting::Repeat, {2, 3, 0x10, 0, 0x20, 0, 0});
    m.sim->SetSettingData(Setting::Offset, {'/', 0x64, 0, '/', 0x38, 0xFF});
    m.sim->SetSettingData(Setting::Origin, {'/', 's'});
    // The frame-out data is 258 bytes: X in bytes 1 and 2 (0xE8,0x03 is 1000 with the low byte
    // first), 3 in byte 7, and the eight stop bytes from byte 8.
    Bytes frameOut(258, 0);
    frameOut[1] = 0xE8; // X 1000
    frameOut[2] = 0x03;
    frameOut[7] = 3;
    const Bytes stops{0x01, 0, 0x42, 0, 0x80, 0, 0x03, 0};
    std::copy(stops.begin(), stops.end(), frameOut.begin() + 8);
    m.sim->SetSettingData(Setting::FrameOut, frameOut);

    // The scripts are keyed by dialog name and run while that dialog is open; shown counts the
    // openings. Set is checked enabled, and the width field shows -1, before anything is sent.
    scripts["remoteAdjustForm"] = [&](QDialog& d) {
        ASSERT_TRUE(PumpUntil([&] { return Button(d, "btnRemoteAdjustSet")->isEnabled(); }, 3000));
        EXPECT_EQ(d.findChild<QLineEdit*>("edWidth")->text(), "-1");
        SetAndWait(d, "btnRemoteAdjustSet", m, "PAA");
        // The eight adjust bytes the machine reported go back unchanged.
        EXPECT_EQ(Frames(m, "PAA")[0], SetFrame("PAA", {100, 0, 120, 0, 10, 0, 0xF6, 3}));
    };
    // The machine's last repeat byte is 0. The first Set sends 'x' in its place; after rbPriorityY
    // is clicked the second Set sends 'y', and the other six bytes stay unchanged.
    scripts["RemoteRepeatForm"] = [&](QDialog& d) {
        ASSERT_TRUE(PumpUntil([&] { return Button(d, "btnRemoteRepeatSet")->isEnabled(); }, 3000));
        SetAndWait(d, "btnRemoteRepeatSet", m, "PKA");
        d.findChild<QRadioButton*>("rbPriorityY")->click();
        SetAndWait(d, "btnRemoteRepeatSet", m, "PKA", 2);
        EXPECT_EQ(Frames(m, "PKA")[0], SetFrame("PKA", {2, 3, 0x10, 0, 0x20, 0, 'x'}));
        EXPECT_EQ(Frames(m, "PKA")[1], SetFrame("PKA", {2, 3, 0x10, 0, 0x20, 0, 'y'}));
    };
    scripts["offsetForm"] = [&](QDialog& d) {
        SetAndWait(d, "btnOffsetOk", m, "POF");
        // "POF/" is passed as letters so the first slash comes before the values; the offset bytes
        // go back exactly as they were read.
        EXPECT_EQ(Frames(m, "POF")[0], SetFrame("POF/", {0x64, 0, '/', 0x38, 0xFF}));
    };
    // The machine's origin data '/','s' shows with On checked. After Off is clicked and Return
    // pressed, the frame carries '/','r'.
    scripts["frmRemoteOrg"] = [&](QDialog& d) {
        auto& origin = static_cast<TfrmRemoteOrg&>(d);
        ASSERT_TRUE(PumpUntil([&] { return origin.rbOn->isChecked(); }, 3000));
        QTest::mouseClick(origin.rbOff, Qt::LeftButton);
        SetAndWait(d, "btnRemoteOrgReturn", m, std::string("PO\xFF"));
        EXPECT_EQ(Frames(m, std::string("PO\xFF"))[0], SetFrame(std::string("PO\xFF"), {'/', 'r'}));
    };
    scripts["frmoutForm"] = [&](QDialog& d) {
        auto& form = static_cast<TfrmoutForm&>(d);
        SetAndWait(d, "btnFrmoutOk", m, std::string("PF\xFF"));
        // Set and Close rest for a second after the frame.
        EXPECT_FALSE(form.btnFrmoutOk->isEnabled());
        EXPECT_FALSE(form.btnFrmoutCancel->isEnabled());
        EXPECT_TRUE(PumpUntil(
            [&] { return form.btnFrmoutOk->isEnabled() && form.btnFrmoutCancel->isEnabled(); }, 3000));
        // The frame is 525 bytes: 12 of header, 3 letters, 508 of data, then 13 and 0, so its
        // length field is 511 and needs both bytes. The data is '/', X, '/', Y, '/', count (bytes
        // 15–22), the eight stop bytes (23–30), and 492 zeros up to byte 522.
        const Bytes frame = Frames(m, std::string("PF\xFF"))[0];
        ASSERT_EQ(frame.size(), 525u);
        EXPECT_EQ(Bytes(frame.begin() + 15, frame.begin() + 23), (Bytes{'/', 0xE8, 0x03, '/', 0, 0, '/', 3}));
        EXPECT_EQ(Bytes(frame.begin() + 23, frame.begin() + 31), stops);
        EXPECT_EQ(std::count(frame.begin() + 31, frame.begin() + 523, 0), 492);
        EXPECT_EQ(Bytes(frame.end() - 2, frame.end()), (Bytes{13, 0}));
    };
    // Each script is wrapped so Keep runs after it with "lan-" and the dialog name. run = script
    // copies the old function before the assignment replaces it. Capturing script by reference
    // would make the wrapper call itself.
    for (auto& [name, script] : scripts)
        script = [name = name, run = script](QDialog& d) {
            run(d);
            Keep(d, ("lan-" + name).c_str());
        };
    // Adjust, Repeat and Origin open from the tool bar, and Offset and Frameout from the menu;
    // each one runs its script before the next opens.
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        ClickTool(console, "tbRemoteAdjust");
        ClickTool(console, "tbRemoteRepeat");
        console.findChild<QAction*>("Offset1")->trigger();
        ClickTool(console, "tbRemoteOriginSet");
        console.findChild<QAction*>("Frameout1")->trigger();
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
    for (const char* dialog :
         {"remoteAdjustForm", "RemoteRepeatForm", "offsetForm", "frmRemoteOrg", "frmoutForm"})
        EXPECT_EQ(shown[dialog], 1) << dialog;
}

// The needle dialog from the console: the machine's table, edited and set back.
TEST_F(RemoteConsoleTest, TheNeedleDialogSetsTheEditedStopsAndNothingElse) {
    Machine& m = Connect(2, InfoData(3));
    // The colour of needle 1 is stored as 300 before the dialog opens. The dialog must read it and
    // fall back to 0, as checked in the script.
    platform::IniSettings().WriteInteger("NDLCOL", "NdlCol1", 300);
    // Three stops, and places after them that the machine filled too.
    Bytes table(501, 0);
    // Count 3 is in byte 0 and three two-byte stops are in bytes 1–6. Bytes 7 and 8 are filled
    // beyond the last stop, 501 bytes in all.
    table[0] = 3;
    const Bytes stops{0x02, 0x00, 0x05, 0x01, 0x11, 0x00};
    std::copy(stops.begin(), stops.end(), table.begin() + 1);
    table[7] = 0x09;
    table[8] = 0x02;
    m.sim->SetSettingData(SimulatedMachine::Setting::Needle, table);

    // The header of the needle Set frame. 0xFA,0x01 is the length 506: 3 letters, 501 data bytes,
    // then 13 and 0.
    const Bytes head{0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'M', 0xFA, 0x01, 'P', 'N', 0xFF};
    const std::string setCommand("PN\xFF");
    scripts["frmNdl"] = [&](QDialog& d) {
        auto& needle = static_cast<TfrmNdl&>(d);
        ASSERT_TRUE(PumpUntil([&] { return needle.btnRemoteNeedleOk->isEnabled(); }, 3000));
        ASSERT_EQ(needle.lbColorChange->count(), 3);
        EXPECT_FALSE(needle.cbBorerSet->isEnabled());
        EXPECT_EQ(needle.NeedleColor(1), 0); // NdlCol1 300 is outside the palette
        EXPECT_EQ(needle.NeedleColor(2), 37);
        // Stop 2 (frame out on) gets "sp2".
        QListWidget* list = needle.lbColorChange;
        // Clicking the centre of the second row selects stop 2 before its speed is chosen.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QRadioButton* sp2 = needle.rbSpeed[3];
        ASSERT_EQ(sp2->text(), "sp2");
        QTest::mouseClick(sp2, Qt::LeftButton);
        SetAndWait(d, "btnRemoteNeedleOk", m, setCommand);
        Keep(d, "lan-needle");
        // The expected data is count 3, the stops with the second stop's second byte changed from
        // 0x01 to 0x07, then 494 zeros (1 + 6 + 494 = 501). Bytes 7 and 8 that the machine had
        // filled therefore go back as zero.
        Bytes expected = head;
        expected.push_back(3);
        for (std::uint8_t b : Bytes{0x02, 0x00, 0x05, 0x07, 0x11, 0x00})
            expected.push_back(b);
        expected.resize(expected.size() + 494, 0);
        expected.push_back(13);
        expected.push_back(0);
        EXPECT_EQ(Frames(m, setCommand)[0], expected);
        // A silent machine refuses the next Set in the dialog.
        ASSERT_TRUE(PumpUntil([&] { return needle.btnRemoteNeedleOk->isEnabled(); }, 3000));
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Silent);
        QTest::mouseClick(needle.btnRemoteNeedleOk, Qt::LeftButton);
        ASSERT_NE(needle.MessageField(), nullptr);
        EXPECT_EQ(needle.MessageField()->text(), "Machine is busy");
        EXPECT_TRUE(needle.isVisible());
        EXPECT_EQ(Frames(m, setCommand).size(), 1u);
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Ready);
        QTest::mouseClick(needle.btnRemoteNeedleCancel, Qt::LeftButton);
    };
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        // The first opening runs the script above, which ends with Cancel.
        ClickTool(console, "tbRemoteNeedle");
        // No stops: Set sends the count 0 and 500 zeros.
        table.assign(501, 0);
        m.sim->SetSettingData(SimulatedMachine::Setting::Needle, table);
        scripts["frmNdl"] = [&](QDialog& d) {
            auto& needle = static_cast<TfrmNdl&>(d);
            ASSERT_TRUE(PumpUntil([&] { return needle.btnRemoteNeedleOk->isEnabled(); }, 3000));
            EXPECT_EQ(needle.lbColorChange->count(), 0);
            // The frame list still holds the first Set, so this Set waits for 2 and reads index 1.
            SetAndWait(d, "btnRemoteNeedleOk", m, setCommand, 2);
            Bytes expected = head;
            expected.resize(expected.size() + 501, 0);
            expected.push_back(13);
            expected.push_back(0);
            EXPECT_EQ(Frames(m, setCommand)[1], expected);
        };
        console.findChild<QAction*>("Needle1")->trigger();
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
    // Two openings: one from the tool and one from Needle1.
    EXPECT_EQ(shown["frmNdl"], 2);
}

TEST_F(RemoteConsoleTest, TheNeedleDialogWithoutAReplyLeavesOnlyClose) {
    // No needle data is set, so the dialog's request goes unanswered. After the box only Cancel is
    // enabled, and no Set frame is sent.
    Machine& m = Connect(2, InfoData(3));
    scripts["frmNdl"] = [&](QDialog& d) {
        auto& needle = static_cast<TfrmNdl&>(d);
        // The wait allows up to 4000 ms because the needle dialog gives its reply two seconds.
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 4000));
        EXPECT_EQ(boxes.back().caption, "INFORMATION");
        EXPECT_EQ(boxes.back().text, "It could not get data.Please try again.");
        EXPECT_TRUE(needle.isVisible());
        EXPECT_TRUE(needle.btnRemoteNeedleCancel->isEnabled());
        for (QWidget* w :
             std::initializer_list<QWidget*>{needle.btnRemoteNeedleOk, needle.btnRemoteNeedleReset,
                                             needle.rgpSpeedChange, needle.cbStopSet, needle.lbColorChange})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        QTest::mouseClick(needle.btnRemoteNeedleCancel, Qt::LeftButton);
        EXPECT_FALSE(needle.isVisible());
    };
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        boxes.clear();
        ClickTool(console, "tbRemoteNeedle");
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
    EXPECT_EQ(shown["frmNdl"], 1);
    EXPECT_TRUE(Frames(m, std::string("PN\xFF")).empty());
}

// Clicks the centre of a top-level row so it is selected as a user's click would select it.
void ClickRow(QTreeWidget* list, int row) {
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Returns the column-0 text of each top-level row, in order.
std::vector<std::string> Captions(QTreeWidget* list) {
    std::vector<std::string> captions;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        captions.push_back(list->topLevelItem(i)->text(0).toStdString());
    return captions;
}

// The machine's design memory from the console: the list, a delete answered
// No, a rename and a select.
TEST_F(RemoteConsoleTest, ThePatternListShowsTheMemoryRenamesAndSelectsByItsFrames) {
    Machine& m = Connect(2, InfoData(3));
    // Three designs, with 12 current. The list keeps the order given and shows "03", "12", "05".
    m.sim->SetPatternMemory(12, {{3, "ROSE", 1500}, {12, "ABC", 70000}, {5, "TULIP", 20}});
    // "Sure?" answered with its No button.
    onBox = [](QDialog& box) {
        // A box without a "No" button named Button2 returns 1 at once. For "Sure?" the click on No
        // is queued with a zero-delay timer, and exec runs the box's own loop, so the click lands
        // inside it and exec returns No's result.
        QPushButton* no = box.findChild<QPushButton*>("Button2");
        if (!no || no->text() != "No")
            return 1;
        QTimer::singleShot(0, no, [no] { QTest::mouseClick(no, Qt::LeftButton); });
        return box.exec();
    };
    // The rename dialog opens with the current name and a visible prompt. selectAll followed by
    // typing replaces TULIP with AB.
    scripts["frmRenameInput"] = [](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>("edRename");
        EXPECT_EQ(edit->text(), "TULIP");
        const auto labels = d.findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
            return label->text() == "Input new name" && label->isVisible();
        }));
        edit->selectAll();
        QTest::keyClicks(edit, "AB");
        QTest::mouseClick(d.findChild<QPushButton*>("btnOk"), Qt::LeftButton);
    };
    scripts["PatternList"] = [&](QDialog& d) {
        auto& list = static_cast<TPatternList&>(d);
        ASSERT_TRUE(PumpUntil([&] { return list.bbtnPatternSelect->isEnabled(); }, 3000));
        EXPECT_EQ(Captions(list.lvPatternList), (std::vector<std::string>{"03", "12", "05"}));
        // Names are padded to eight characters. Current design 12 is selected, and its line is
        // shown both in the list and in the console.
        EXPECT_EQ(list.lvPatternList->topLevelItem(1)->text(1), "ABC     ");
        EXPECT_TRUE(list.lvPatternList->topLevelItem(1)->isSelected());
        ASSERT_EQ(list.lbSelPattern->count(), 1);
        EXPECT_EQ(list.lbSelPattern->item(0)->text(), "12 ABC       70000");
        EXPECT_EQ(static_cast<lan::TfrmRemoteMain*>(d.parentWidget())->edPatternName->text(),
                  "12 ABC       70000");
        Keep(d, "lan-pattern-list");
        // No to "Sure?": nothing goes and the buttons come back.
        ClickRow(list.lvPatternList, 0);
        QTest::mouseClick(list.bbtnPatternDelete, Qt::LeftButton);
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().caption, "INFORMATION");
        EXPECT_EQ(boxes.back().text, "Sure?");
        // No "PPP" frame is sent after No, and all three buttons come back.
        EXPECT_TRUE(Frames(m, "PPP").empty());
        for (QPushButton* b : {list.bbtnPatternSelect, list.bbtnPatternDelete, list.bbtnPatternRename})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        // Design 5 renamed AB; the machine answers with its new list.
        ClickRow(list.lvPatternList, 2);
        QTest::mouseClick(list.bbtnPatternRename, Qt::LeftButton);
        ASSERT_TRUE(WaitFrames(m, "PPP", 1));
        // The rename frame length is 0x11 = 17, that is 3 letters, 12 data bytes, then 13 and 0.
        // The data is 3, design 5 in two bytes, "AB" padded to eight with spaces, and 0.
        EXPECT_EQ(Frames(m, "PPP")[0],
                  (Bytes{0, 0, 0, 0,   0,   0,   'U', '<', 'U', 'M', 0x11, 0, 'P', 'P', 'P',
                         3, 5, 0, 'A', 'B', ' ', ' ', ' ', ' ', ' ', ' ',  0, 13,  0}));
        // The machine's new list replaces the rows: still three, with the third now "AB" padded.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return list.lvPatternList->topLevelItemCount() == 3 &&
                       list.lvPatternList->topLevelItem(2)->text(1) == "AB      ";
            },
            3000));
        // Select makes design 3 current: the frame, the console's top mark, the new list.
        auto* console = static_cast<lan::TfrmRemoteMain*>(d.parentWidget());
        // The top mark is hidden first so the test can see that Select shows it.
        console->ShowTopIndicator(false);
        ClickRow(list.lvPatternList, 0);
        QTest::mouseClick(list.bbtnPatternSelect, Qt::LeftButton);
        ASSERT_TRUE(WaitFrames(m, "PPP", 2));
        // The select frame has the same layout as the rename frame, with 1 in front, design 3 and
        // its own name ROSE.
        EXPECT_EQ(Frames(m, "PPP")[1],
                  (Bytes{0, 0, 0, 0,   0,   0,   'U', '<', 'U', 'M', 0x11, 0, 'P', 'P', 'P',
                         1, 3, 0, 'R', 'O', 'S', 'E', ' ', ' ', ' ', ' ',  0, 13,  0}));
        // Checked right after the frame arrives, without waiting for a reply; isVisibleTo is
        // measured against the console.
        EXPECT_TRUE(console->imgTopIndi->isVisibleTo(console));
        // After the machine's new list the buttons come back, design 3 is selected, and its line
        // heads the selection box.
        ASSERT_TRUE(PumpUntil([&] { return list.bbtnPatternSelect->isEnabled(); }, 3000));
        EXPECT_TRUE(list.lvPatternList->topLevelItem(0)->isSelected());
        EXPECT_EQ(list.lbSelPattern->item(0)->text().left(8), "03 ROSE ");
        QTest::mouseClick(list.btnPatternListClose, Qt::LeftButton);
    };
    OpenPatternList(m);
    EXPECT_EQ(shown["PatternList"], 1);
    EXPECT_EQ(shown["frmRenameInput"], 1);
}

// What a list reply holds: no current design, and a full list of 99 entries
// followed by the repeat marker.
TEST_F(RemoteConsoleTest, ThePatternListReadsNoCurrentDesignAndAtMost99Entries) {
    Machine& m = Connect(2, InfoData(3));
    // 1 + 99 × 16 + 16 = 1601 bytes: current number 7, then 99 entries numbered 1 to 99, each
    // named 'D' with size 0, then a 16-byte tail.
    Bytes full(1 + 99 * 16 + 16, 0);
    full[0] = 7;
    for (int i = 0; i < 99; ++i) {
        full[static_cast<std::size_t>(1 + i * 16)] = static_cast<std::uint8_t>(i + 1);
        full[static_cast<std::size_t>(1 + i * 16 + 2)] = 'D';
    }
    // 1594 − 9 = 1585 = 1 + 99 × 16, the first byte after the 99th entry.
    full[1594 - 9] = 'R'; // the repeat marker after the last entry
    // Each case holds the list reply, the expected rows, the line shown in both the selection box
    // and the console, and whether it is red. In the first case the current number is 0, which
    // gives no rows and a red "Pattern is not found." even though the data holds an entry for
    // design 3.
    struct Case {
        Bytes data;
        int rows;
        const char* line;
        bool red;
    } cases[] = {{SimulatedMachine::PatternListData(0, {{3, "ROSE", 10}}), 0, "Pattern is not found.", true},
                 {full, 99, "07 D         0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The answer to the "RD\xFF" request is replaced for each case, and the script is
        // reassigned with it.
        m.replies["RD\xFF"] = TReplyFrame::Make('M', 'P', 'P', 'N', c.data);
        scripts["PatternList"] = [&](QDialog& d) {
            auto& list = static_cast<TPatternList&>(d);
            ASSERT_TRUE(PumpUntil([&] { return list.btnPatternListClose->isEnabled(); }, 3000));
            EXPECT_EQ(list.lvPatternList->topLevelItemCount(), c.rows);
            ASSERT_EQ(list.lbSelPattern->count(), 1);
            EXPECT_EQ(list.lbSelPattern->item(0)->text().toStdString(), c.line);
            EXPECT_EQ(list.lbSelPattern->item(0)->foreground().color() == Qt::red, c.red);
            auto* console = static_cast<lan::TfrmRemoteMain*>(d.parentWidget());
            EXPECT_EQ(console->edPatternName->text().toStdString(), c.line);
            EXPECT_EQ(console->edPatternName->palette().color(QPalette::Text) == Qt::red, c.red);
            // Select is usable only when the list has rows.
            EXPECT_EQ(list.bbtnPatternSelect->isEnabled(), c.rows > 0);
            if (c.red)
                Keep(d, "lan-pattern-not-found");
            QTest::mouseClick(list.btnPatternListClose, Qt::LeftButton);
        };
        PressRemote(m, [&](lan::TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitButtonSet(console));
            console.findChild<QAction*>("Pattern1")->trigger();
            QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
        });
    }
    EXPECT_EQ(shown["PatternList"], 2);
}

// A machine of an unknown model gets no button set: direct and locate stay
// reachable from the tool bar.
TEST_F(RemoteConsoleTest, DirectAndLocateSendTheirMovesAfterTheConfirmation) {
    Machine& m = Connect(2, InfoData(7));
    // The direct dialog gets its values from the machine. The box hook records each question and
    // answers OK, so every move is confirmed.
    m.sim->SetDirectData(1234, 5);
    std::vector<std::string> asked;
    platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
        asked.push_back(box.text);
        return platform::IdOk;
    });
    scripts["directForm"] = [&](QDialog& d) {
        auto& direct = static_cast<TdirectForm&>(d);
        // The first Go sends 1234 in four bytes with the low byte first (0xD2,0x04,0,0), followed
        // by 1,0 and 1,0. After Method 2 is clicked, the next Go sends 1 in four bytes and 5,0 in
        // the second field.
        SetAndWait(d, "btnDirectGo", m, std::string("FD\xFF"));
        QTest::mouseClick(direct.btnMethod2, Qt::LeftButton);
        SetAndWait(d, "btnDirectGo", m, std::string("FD\xFF"), 2);
        const auto frames = Frames(m, std::string("FD\xFF"));
        EXPECT_EQ(frames[0], SetFrame(std::string("FD\xFF"), {'/', 0xD2, 0x04, 0, 0, '/', 1, 0, '/', 1, 0}));
        EXPECT_EQ(frames[1], SetFrame(std::string("FD\xFF"), {'/', 1, 0, 0, 0, '/', 5, 0, '/', 1, 0}));
    };
    scripts["positionForm"] = [&](QDialog& d) {
        auto& locate = static_cast<TpositionForm&>(d);
        // Repair, Position and Set each send a frame of letters and a slash only: "FFR/", "FFP/"
        // and "FFE/".
        for (QPushButton* button : {locate.btnPositionRepair, locate.btnPosition, locate.btnPositionSet})
            QTest::mouseClick(button, Qt::LeftButton);
        for (const char* command : {"FFR", "FFP", "FFE"})
            EXPECT_TRUE(WaitFrames(m, command, 1)) << command;
        EXPECT_EQ(Frames(m, "FFR")[0], SetFrame("FFR/", {}));
        EXPECT_EQ(Frames(m, "FFP")[0], SetFrame("FFP/", {}));
        EXPECT_EQ(Frames(m, "FFE")[0], SetFrame("FFE/", {}));
    };
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        ClickTool(console, "tbRemoteDirect");
        ClickTool(console, "tbRemoteLocal");
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
    // Five confirmations: the two Go presses and the three locate buttons each asked once.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "Attention! Frame will move."), 5);
}

TEST_F(RemoteConsoleTest, AMissingReplyIsReportedAndTheDialogStaysOpenForALateOne) {
    // Only the information data is set, so the adjust request gets no reply.
    Machine& m = Connect(2, InfoData(1));
    scripts["remoteAdjustForm"] = [&](QDialog& d) {
        auto& adjust = static_cast<TremoteAdjustForm&>(d);
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 3000));
        // The adjust dialog's box has the caption "INFORMATION"; the other dialogs below use
        // "Message".
        EXPECT_EQ(boxes.back().caption, "INFORMATION");
        EXPECT_EQ(boxes.back().text, "It could not get data.Please try again.");
        EXPECT_TRUE(adjust.isVisible());
        EXPECT_TRUE(adjust.btnRemoteAdjustRet->isEnabled());
        // Set before any reply.
        adjust.btnRemoteAdjustSetClick();
        ASSERT_NE(adjust.MessageField(), nullptr);
        EXPECT_EQ(adjust.MessageField()->text(), "Data do not exist.");
        // A late reply is still taken.
        m.sim->Send(TReplyFrame::Make('M', 'R', 'A', 'D', {100, 0, 100, 0, 0, 0, 0, 0}));
        ASSERT_TRUE(PumpUntil([&] { return adjust.btnRemoteAdjustSet->isEnabled(); }, 3000));
        // A silent machine refuses the Set in the dialog's own field.
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Silent);
        QTest::mouseClick(adjust.btnRemoteAdjustSet, Qt::LeftButton);
        EXPECT_EQ(adjust.MessageField()->text(), "Machine is busy");
        Keep(adjust, "lan-adjust-busy");
        EXPECT_TRUE(Frames(m, "PAA").empty());
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Ready);
    };
    // The plain box for the others; the value controls without data are off.
    const std::map<std::string, std::vector<const char*>> off{
        {"offsetForm", {}},
        {"RemoteRepeatForm", {"edPieceX", "edPieceY", "rbPriorityX", "rbPriorityY"}},
        {"frmoutForm", {"edFrmoutX", "edFrmoutY"}},
        {"frmRemoteOrg", {}}};
    // The init-capture copies each list into its own script. Each script clears boxes at its end,
    // so the next dialog's wait needs a box of its own.
    for (const auto& [name, controls] : off)
        scripts[name] = [&, controls = controls](QDialog& d) {
            ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 3000));
            EXPECT_EQ(boxes.back().caption, "Message");
            EXPECT_EQ(boxes.back().text, "It could not get data.Please try again.");
            EXPECT_TRUE(d.isVisible());
            for (const char* control : controls)
                EXPECT_FALSE(d.findChild<QWidget*>(control)->isEnabled()) << control;
            boxes.clear();
        };
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        // Boxes are cleared before Adjust, and again after it, because the adjust script leaves
        // its box in the record.
        boxes.clear();
        ClickTool(console, "tbRemoteAdjust");
        boxes.clear();
        ClickTool(console, "tbRemoteOffset");
        ClickTool(console, "tbRemoteRepeat");
        ClickTool(console, "tbRemoteFrameout");
        ClickTool(console, "tbRemoteOriginSet");
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
}

// Every "Default" button waits for the machine's values: before them it
// would put defaults into controls that are about to be overwritten.
TEST_F(RemoteConsoleTest, TheDefaultButtonsWaitForTheReply) {
    Machine& m = Connect(2, InfoData(1)); // the machine answers neither request by itself
    // Each case holds the tool, the dialog, its Set button, the reply the test sends, and the
    // default buttons that must stay off until that reply.
    struct Case {
        const char *tool, *form, *set;
        Bytes reply;
        std::vector<const char*> defaults;
    } cases[] = {
        {"tbRemoteAdjust",
         "remoteAdjustForm",
         "btnRemoteAdjustSet",
         TReplyFrame::Make('M', 'R', 'A', 'D', {100, 0, 100, 0, 0, 0, 0, 0}),
         {"btnScaleReset", "btnAngleReset", "btnWidthReset", "btnConvertReset"}},
        {"tbRemoteRepeat",
         "RemoteRepeatForm",
         "btnRemoteRepeatSet",
         TReplyFrame::Make('M', 'R', 'R', 'P', {2, 3, 0x10, 0, 0x20, 0, 0}),
         {"btnRemotePieceReset", "btnRemoteSpaceCancel", "btnRemotePrioReset"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // The scripts capture c by reference; the array outlives PressRemote below, so the
        // references stay valid while the dialogs run.
        scripts[c.form] = [&](QDialog& d) {
            for (const char* button : c.defaults)
                EXPECT_FALSE(Button(d, button)->isEnabled()) << button;
            // Every default button is off before the reply. After it, Set comes on and the
            // defaults with it.
            m.sim->Send(c.reply);
            ASSERT_TRUE(PumpUntil([&] { return Button(d, c.set)->isEnabled(); }, 3000));
            for (const char* button : c.defaults)
                EXPECT_TRUE(Button(d, button)->isEnabled()) << button;
        };
    }
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        for (const Case& c : cases)
            ClickTool(console, c.tool);
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
    for (const Case& c : cases)
        EXPECT_EQ(shown[c.form], 1) << c.form;
}

// A reply that comes after the missing-reply box, or while the operator is
// still reading it, makes the dialog usable: its values can be edited again.
TEST_F(RemoteConsoleTest, ALateReplyMakesTheValuesEditableAgain) {
    Machine& m = Connect(2, InfoData(7)); // a model whose console offers Direct
    // The frame-out reply data is 258 bytes, with X as 0xE8,0x03 in bytes 1 and 2.
    Bytes frameOut(258, 0);
    frameOut[1] = 0xE8;
    frameOut[2] = 0x03;
    struct Case {
        const char *tool, *form;
        Bytes reply;
        std::vector<const char*> controls;
    } cases[] = {
        {"tbRemoteRepeat",
         "RemoteRepeatForm",
         TReplyFrame::Make('M', 'R', 'R', 'P', {2, 3, 0x10, 0, 0x20, 0, 0}),
         {"edPieceX", "edPieceY", "rbPriorityX", "rbPriorityY"}},
        {"tbRemoteFrameout",
         "frmoutForm",
         TReplyFrame::Make('M', 'P', 'F', 0xFF, frameOut),
         {"edFrmoutX", "edFrmoutY"}},
        {"tbRemoteDirect",
         "directForm",
         TReplyFrame::Make('M', 'F', 'D', 0xFF, {0, 0xD2, 0x04, 0, 0, 0, 5, 0, 0, 1, 0}),
         {"edDirectSth"}},
    };
    // Both timings are checked for each dialog: the reply sent after the box has closed, and the
    // reply sent from the box handler while the box is still up.
    for (const bool whileBoxOpen : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.form) + (whileBoxOpen ? " while the box is open" : " after the box"));
            // The QPointer turns null when the dialog is destroyed. Until the script stores the
            // dialog, the handler lets boxes pass without sending a reply.
            QPointer<TRemoteDialog> dialog;
            onBox = [&](QDialog&) {
                if (whileBoxOpen && dialog) {
                    m.sim->Send(c.reply);
                    EXPECT_TRUE(PumpUntil([&] { return dialog && dialog->HasReply(); }, 3000));
                }
                return 1;
            };
            scripts[c.form] = [&](QDialog& d) {
                dialog = static_cast<TRemoteDialog*>(&d);
                boxes.clear();
                // Boxes are cleared on entry, so this wait sees this dialog's missing-reply box;
                // it allows up to 5000 ms.
                ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 5000));
                EXPECT_EQ(boxes.back().text, "It could not get data.Please try again.");
                if (!whileBoxOpen) {
                    m.sim->Send(c.reply);
                    ASSERT_TRUE(PumpUntil([&] { return dialog->HasReply(); }, 3000));
                }
                for (const char* control : c.controls)
                    EXPECT_TRUE(d.findChild<QWidget*>(control)->isEnabled()) << control;
            };
            PressRemote(m, [&](lan::TfrmRemoteMain& console) {
                ASSERT_TRUE(WaitButtonSet(console));
                ClickTool(console, c.tool);
                QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
            });
            // shown counts over the whole test: after the first pass each dialog has 1, and after
            // the second it has 2.
            EXPECT_EQ(shown[c.form], whileBoxOpen ? 2 : 1);
            // The handler is reset so the next case starts without it.
            onBox = nullptr;
        }
    }
}

// A command pressed twice quickly, the second press while the first still
// asks the machine for its state, runs once: one confirmation, one frame.
TEST_F(RemoteConsoleTest, ACommandPressedTwiceQuicklyRunsOnce) {
    Machine& m = Connect(2, InfoData(7));
    m.sim->SetDirectData(1234, 5);
    m.sim->SetSettingData(SimulatedMachine::Setting::Adjust, {100, 0, 120, 0, 10, 0, 0xF6, 3});
    int confirmations = 0;
    platform::SetMessageBoxHook([&](const platform::MessageBoxRequest&) {
        ++confirmations;
        return platform::IdOk;
    });
    // Waits for the button and holds back the machine's state answer with the second argument. It
    // then queues a second click with a zero-delay timer and clicks at once, so the queued click
    // runs while the first press still waits for the state.
    const auto pressTwice = [&](QPushButton* button) {
        ASSERT_TRUE(PumpUntil([&] { return button->isEnabled(); }, 3000));
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Ready, 200);
        QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
        QTest::mouseClick(button, Qt::LeftButton); // returns once both presses have run
        // Immediate state answers return for the rest of the test.
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Ready);
    };
    scripts["directForm"] = [&](QDialog& d) { pressTwice(static_cast<TdirectForm&>(d).btnDirectGo); };
    scripts["positionForm"] = [&](QDialog& d) { pressTwice(static_cast<TpositionForm&>(d).btnPosition); };
    scripts["remoteAdjustForm"] = [&](QDialog& d) {
        pressTwice(static_cast<TremoteAdjustForm&>(d).btnRemoteAdjustSet);
    };
    scripts["frmMojinui"] = [&](QDialog& d) {
        // The letter dialog needs text before its OK sends anything.
        QTest::keyClicks(d.findChild<QLineEdit*>("edInputLetter"), "AB");
        pressTwice(d.findChild<QPushButton*>("btnLetterOk"));
        // Close asks for the machine's information: the last frame of the test.
        QTest::mouseClick(d.findChild<QPushButton*>("btnLetterClose"), Qt::LeftButton);
    };
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        ClickTool(console, "tbRemoteDirect");
        ClickTool(console, "tbRemoteLocal");
        ClickTool(console, "tbRemoteAdjust");
        ClickTool(console, "tbLetterEmb");
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
    // Close of the letter dialog sends "RI\xFF" last. Waiting for it makes sure every frame of the
    // test has arrived before any are counted.
    ASSERT_TRUE(WaitFrames(m, std::string("RI\xFF"), 1));
    const auto& received = m.sim->ReceivedFrames();
    // Bytes 12 and 13 are the first two command letters, and size > 13 keeps those indices in
    // range. Exactly one 'L','S' frame arrives despite two presses of the letter dialog's OK.
    EXPECT_EQ(std::count_if(received.begin(), received.end(),
                            [](const auto& f) {
                                return f.bytes.size() > 13 && f.bytes[12] == 'L' && f.bytes[13] == 'S';
                            }),
              1);
    // Each double press sent one frame: direct Go, locate Position and adjust Set.
    EXPECT_EQ(Frames(m, std::string("FD\xFF")).size(), 1u);
    EXPECT_EQ(Frames(m, "FFP").size(), 1u);
    EXPECT_EQ(Frames(m, "PAA").size(), 1u);
    EXPECT_EQ(confirmations, 2); // one for each of the two moves
}

// The machine goes while the operator types a new design name: the rename
// dialog, the list and the console end with it, and nothing is sent.
TEST_F(RemoteConsoleTest, AMachineThatGoesDuringARenameEndsTheListQuietly) {
    Machine& m = Connect(2, InfoData(3));
    m.sim->SetPatternMemory(12, {{3, "ROSE", 1500}, {12, "ABC", 70000}});
    scripts["frmRenameInput"] = [&](QDialog& d) {
        QPointer<QDialog> rename(&d);
        // The connection drops while the rename dialog is up. The dialog must then be hidden or
        // destroyed within 3000 ms.
        static_cast<TcpTransport&>(m.sim->Transport()).Reset();
        EXPECT_TRUE(PumpUntil([&] { return !rename || !rename->isVisible(); }, 3000));
    };
    scripts["PatternList"] = [&](QDialog& d) {
        auto& list = static_cast<TPatternList&>(d);
        ASSERT_TRUE(PumpUntil([&] { return list.bbtnPatternRename->isEnabled(); }, 3000));
        QTest::mouseClick(list.bbtnPatternRename, Qt::LeftButton);
    };
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        // No Close follows: the console ends together with the machine.
        ClickTool(console, "tbPatternList");
    });
    // All connections are gone; the rename dialog was shown once, and no "PPP" frame was sent.
    EXPECT_TRUE(PumpUntil([&] { return form->Connections().empty(); }, 3000));
    EXPECT_EQ(shown["frmRenameInput"], 1);
    EXPECT_TRUE(Frames(m, "PPP").empty());
}

// The machine goes while the operator still reads the console's box: box,
// console and window end together, the box freed once.
TEST_F(RemoteConsoleTest, AMachineThatGoesWhileTheConsolesBoxIsReadEndsItQuietly) {
    Machine& m = Connect(2, InfoData(1));
    m.info.clear(); // no information: the console's box tells so
    // While the information box is open the connection drops, and the handler waits until the
    // window is destroyed before it returns 1.
    onBox = [&](QDialog&) {
        static_cast<TcpTransport&>(m.sim->Transport()).Reset();
        QPointer<lan::TMDIChild> window(m.window);
        EXPECT_TRUE(PumpUntil([&] { return !window; }, 3000));
        return 1;
    };
    int consoles = 0;
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ++consoles;
        // The console must be destroyed, not merely hidden.
        QPointer<lan::TfrmRemoteMain> alive(&console);
        EXPECT_TRUE(PumpUntil([&] { return !alive; }, 3000));
    });
    EXPECT_TRUE(form->Connections().empty());
    EXPECT_EQ(consoles, 1);
    // Exactly one box was recorded, the missing-information box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "It could not get data.Please try again.");
}

// The machine goes while a dialog's box is read (the missing reply of a
// setting dialog, the design list's busy refusal): everything ends quietly.
TEST_F(RemoteConsoleTest, AMachineThatGoesWhileADialogsBoxIsReadEndsItQuietly) {
    // Adjust's box is its missing reply, so its press does nothing. The list's box is the busy
    // refusal, which needs Select pressed with a silent machine.
    struct Case {
        const char *tool, *form;
        std::function<void(QDialog&)> press;
    } cases[] = {{"tbRemoteAdjust", "remoteAdjustForm", [](QDialog&) {}},
                 {"tbPatternList", "PatternList", [](QDialog& d) {
                      auto& list = static_cast<TPatternList&>(d);
                      QTest::mouseClick(list.bbtnPatternSelect, Qt::LeftButton);
                  }}};
    int n = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        Machine& m = Connect(n++, InfoData(3));
        m.sim->SetPatternMemory(12, {{3, "ROSE", 1500}});
        // Guards the window so its destruction can be seen after the console returns.
        QPointer<lan::TMDIChild> window(m.window);
        onBox = [&](QDialog&) {
            static_cast<TcpTransport&>(m.sim->Transport()).Reset();
            EXPECT_TRUE(PumpUntil([&] { return !window; }, 3000));
            return 1;
        };
        scripts[c.form] = [&](QDialog& d) {
            QPointer<QDialog> alive(&d);
            // The list waits for Select to be usable before the machine turns silent, so the box
            // comes from the Select press.
            if (std::string(c.form) == "PatternList") {
                ASSERT_TRUE(PumpUntil(
                    [&] { return static_cast<TPatternList&>(d).bbtnPatternSelect->isEnabled(); }, 3000));
                m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Silent);
            }
            c.press(d);
            EXPECT_TRUE(PumpUntil([&] { return !alive; }, 5000));
        };
        PressRemote(m, [&](lan::TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitButtonSet(console));
            ClickTool(console, c.tool);
        });
        EXPECT_FALSE(window);
        EXPECT_EQ(shown[c.form], 1);
        onBox = nullptr;
    }
}

TEST_F(RemoteConsoleTest, EachConsoleAndDialogBelongsToTheMachineThatOpenedIt) {
    Machine& a = Connect(2, InfoData(1));
    Machine& b = Connect(3, InfoData(1));
    a.sim->SetSettingData(SimulatedMachine::Setting::Adjust, {});
    QPointer<QDialog> adjust;
    scripts["remoteAdjustForm"] = [&](QDialog& d) {
        adjust = &d;
        auto& dialog = static_cast<TremoteAdjustForm&>(d);
        // B's reply does not reach A's dialog.
        b.sim->Send(TReplyFrame::Make('M', 'R', 'A', 'D', {100, 0, 100, 0, 0, 0, 0, 0}));
        TakenSoFar(b);
        EXPECT_FALSE(dialog.btnRemoteAdjustSet->isEnabled());
        // B goes: A's dialog stays.
        static_cast<TcpTransport&>(b.sim->Transport()).Reset();
        // With B gone, one connection is left and A's dialog is still visible.
        ASSERT_TRUE(PumpUntil([&] { return form->Connections().size() == 1; }, 3000));
        EXPECT_TRUE(adjust && adjust->isVisible());
        // A goes: its dialog and console end.
        static_cast<TcpTransport&>(a.sim->Transport()).Reset();
        EXPECT_TRUE(PumpUntil([&] { return !adjust; }, 3000));
    };
    PressRemote(a, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        ClickTool(console, "tbRemoteAdjust");
    });
    EXPECT_EQ(shown["remoteAdjustForm"], 1);
    EXPECT_TRUE(form->Connections().empty());
}

// What the operator sees: every tool command of the console in sight with its
// picture and caption, nothing behind the tool bar's extension; the locate
// dialog at its own size.
TEST_F(RemoteConsoleTest, EveryToolOfTheConsoleIsInSightWithItsPicture) {
    Machine& m = Connect(2, InfoData(7));
    scripts["positionForm"] = [&](QDialog& d) {
        // processEvents lets the layout settle before visibility is read; each locate button must
        // be visible and captioned.
        QCoreApplication::processEvents();
        for (QPushButton* button : d.findChildren<QPushButton*>()) {
            EXPECT_TRUE(button->isVisible()) << button->objectName().toStdString();
            EXPECT_FALSE(button->text().isEmpty()) << button->objectName().toStdString();
        }
        Keep(d, "lan-locate");
    };
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        QCoreApplication::processEvents();
        // Each action's button geometry must lie inside the tool bar's own rectangle, so no tool
        // is clipped.
        const QRect inside = console.tbRemote->rect();
        int commands = 0;
        for (QAction* action : console.tbRemote->actions()) {
            ++commands;
            const std::string name = action->objectName().toStdString();
            QWidget* button = console.tbRemote->widgetForAction(action);
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(button->isVisible()) << name;
            EXPECT_TRUE(inside.contains(button->geometry())) << name;
            EXPECT_FALSE(action->icon().isNull()) << name;
            EXPECT_FALSE(action->toolTip().isEmpty()) << name;
        }
        // Model 7's tool bar holds eleven actions.
        EXPECT_EQ(commands, 11);
        // Qt's extension button stays hidden, so no tool has overflowed behind it.
        for (auto* extension : console.tbRemote->findChildren<QToolButton*>("qt_toolbar_ext_button"))
            EXPECT_FALSE(extension->isVisible());
        Keep(console, "lan-console");
        ClickTool(console, "tbRemoteLocal");
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
}

// A machine in its menu takes no delete or rename of its designs, a busy one
// nothing: each refusal in the information box, nothing sent, the list's
// buttons back (Close at once after a refused Select).
TEST_F(RemoteConsoleTest, ThePatternListRefusesABusyOrMenuMachine) {
    Machine& m = Connect(2, InfoData(3));
    m.sim->SetPatternMemory(12, {{3, "ROSE", 1500}, {12, "ABC", 70000}});
    scripts["PatternList"] = [&](QDialog& d) {
        auto& list = static_cast<TPatternList&>(d);
        ASSERT_TRUE(PumpUntil([&] { return list.bbtnPatternSelect->isEnabled(); }, 3000));
        // Each case holds the state answer, the list button pressed, and the refusal text in the
        // box.
        struct Case {
            SimulatedMachine::StateAnswer answer;
            QPushButton* button;
            const char* text;
        } cases[] = {
            {SimulatedMachine::StateAnswer::Busy, list.bbtnPatternDelete, "Machine is \"MENU\"."},
            {SimulatedMachine::StateAnswer::Busy, list.bbtnPatternRename, "Machine is \"MENU\"."},
            {SimulatedMachine::StateAnswer::Silent, list.bbtnPatternDelete, "Machine is busy"},
            {SimulatedMachine::StateAnswer::Silent, list.bbtnPatternRename, "Machine is busy"},
            {SimulatedMachine::StateAnswer::Silent, list.bbtnPatternSelect, "Machine is busy"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.button->objectName().toStdString() + " " + c.text);
            m.sim->SetStateAnswer(c.answer);
            boxes.clear();
            // Row 0 is selected before each press so the press goes on to ask the machine's state.
            ClickRow(list.lvPatternList, 0);
            QTest::mouseClick(c.button, Qt::LeftButton);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "INFORMATION");
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_TRUE(Frames(m, "PPP").empty());
            EXPECT_TRUE(list.btnPatternListClose->isEnabled());
            // After a refused Select only Close is checked; for the other buttons all three must
            // be back.
            if (c.button != list.bbtnPatternSelect) {
                for (QPushButton* b :
                     {list.bbtnPatternSelect, list.bbtnPatternDelete, list.bbtnPatternRename})
                    EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
            }
        }
        // The machine answers ready again before the list is closed.
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Ready);
        QTest::mouseClick(list.btnPatternListClose, Qt::LeftButton);
    };
    OpenPatternList(m);
    EXPECT_EQ(shown["PatternList"], 1);
    EXPECT_EQ(shown["frmRenameInput"], 0);
}

// After Select the list waits five seconds for the machine's new list: Close
// comes back when none came.
TEST_F(RemoteConsoleTest, ThePatternListGivesCloseBackFiveSecondsAfterASelectWithoutAList) {
    Machine& m = Connect(2, InfoData(3));
    const std::vector<SimulatedMachine::PatternRecord> memory{{3, "ROSE", 1500}, {12, "ABC", 70000}};
    m.sim->SetPatternMemory(12, memory);
    scripts["PatternList"] = [&](QDialog& d) {
        auto& list = static_cast<TPatternList&>(d);
        ASSERT_TRUE(PumpUntil([&] { return list.bbtnPatternSelect->isEnabled(); }, 3000));
        m.sim->SetPatternMemory(12, memory, false); // the machine takes the select but sends no list
        ClickRow(list.lvPatternList, 0);
        // The time is taken before the press, so the measured wait covers the whole time Close is
        // off.
        const std::int64_t selected = platform::NowMs();
        QTest::mouseClick(list.bbtnPatternSelect, Qt::LeftButton);
        ASSERT_TRUE(WaitFrames(m, "PPP", 1));
        // While the list waits, Close is off and the rows are emptied.
        EXPECT_FALSE(list.btnPatternListClose->isEnabled());
        EXPECT_EQ(list.lvPatternList->topLevelItemCount(), 0);
        // Allows up to 6000 ms for the five-second wait; the lower bound below checks that Close
        // did not come back early.
        ASSERT_TRUE(PumpUntil([&] { return list.btnPatternListClose->isEnabled(); }, 6000));
        EXPECT_GE(platform::NowMs() - selected, 4500); // a coarse timer may fire 5 % early
        QTest::mouseClick(list.btnPatternListClose, Qt::LeftButton);
    };
    OpenPatternList(m);
    EXPECT_EQ(shown["PatternList"], 1);
}

// The needle table is long: the network gives its reply two seconds, and a
// palette colour chosen in the dialog is kept in this program's settings.
TEST_F(RemoteConsoleTest, TheNeedleDialogWaitsTwoSecondsAndKeepsAPaletteColour) {
    Machine& m = Connect(2, InfoData(3));
    std::int64_t pressed = 0; // the dialog's wait begins after the press
    scripts["frmNdl"] = [&](QDialog& d) {
        // The first opening has no needle data, so the box must come within 4000 ms and not before
        // 1800 ms after the press.
        ASSERT_TRUE(PumpUntil([&] { return !boxes.empty(); }, 4000));
        EXPECT_GE(platform::NowMs() - pressed, 1800); // a coarse timer may fire 5 % early
        EXPECT_EQ(boxes.back().text, "It could not get data.Please try again.");
        QTest::mouseClick(static_cast<TfrmNdl&>(d).btnRemoteNeedleCancel, Qt::LeftButton);
    };
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        boxes.clear();
        pressed = platform::NowMs();
        ClickTool(console, "tbRemoteNeedle");

        // For the second opening the needle data is count 2 with two stops, so the dialog gets a
        // reply.
        m.sim->SetSettingData(SimulatedMachine::Setting::Needle, {2, 0x03, 0x00, 0x01, 0x00});
        scripts["frmNdl"] = [&](QDialog& d) {
            auto& needle = static_cast<TfrmNdl&>(d);
            ASSERT_TRUE(PumpUntil([&] { return needle.btnRemoteNeedleOk->isEnabled(); }, 3000));
            // Needle 3 takes the last colour of the palette.
            QTest::mouseClick(needle.pnlThread[2], Qt::LeftButton);
            QTest::mouseClick(needle.spdbtnRemoteNeedleColor, Qt::LeftButton);
            ASSERT_TRUE(needle.PaletteMode());
            QTest::mouseClick(needle.pbxColorPalette, Qt::LeftButton, {}, QPoint(319, 255));
            EXPECT_EQ(needle.NeedleColor(3), 255);
            EXPECT_EQ(platform::IniSettings().ReadInteger("NDLCOL", "NdlCol3", -1), -1); // not before Return
            // Return leaves palette mode and stores the colour. The later Cancel does not undo the
            // stored setting, as checked after the console closes.
            QTest::mouseClick(needle.btnRemoteNeedleColorOk, Qt::LeftButton);
            EXPECT_FALSE(needle.PaletteMode());
            QTest::mouseClick(needle.btnRemoteNeedleCancel, Qt::LeftButton);
        };
        ClickTool(console, "tbRemoteNeedle");
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
    EXPECT_EQ(shown["frmNdl"], 2);
    // In this program's own settings, not the link program's.
    EXPECT_EQ(platform::IniSettings().ReadInteger("NDLCOL", "NdlCol3", -1), 255);
    // The settings folder's ini file must contain "NdlCol3=255", and the other program's ini file
    // must not exist.
    std::ifstream ini(platform::SettingsFolder() / "QimraEth.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("NdlCol3=255"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(platform::SettingsFolder() / "QimraLink.ini"));
}

// The needle dialog keeps its size when the palette takes the place of the
// stops and gives it back; a stop without a needle has no colour box.
TEST_F(RemoteConsoleTest, TheNeedleDialogKeepsItsSizeWithThePaletteAndDrawsNoBoxForNeedleZero) {
    Machine& m = Connect(2, InfoData(3));
    // Needle 3, no needle, no needle with the stop mark.
    m.sim->SetSettingData(SimulatedMachine::Setting::Needle, {3, 0x03, 0x00, 0x00, 0x00, 0x80, 0x00});
    scripts["frmNdl"] = [&](QDialog& d) {
        auto& needle = static_cast<TfrmNdl&>(d);
        ASSERT_TRUE(PumpUntil([&] { return needle.btnRemoteNeedleOk->isEnabled(); }, 3000));
        // swatchLeft from the layout rules gives the x of the colour box in a row. Row 0 shows
        // needle 3's palette colour, and rows 1 and 2 stay white.
        const int left = needlerules::kRemoteNeedleItemLayout.swatchLeft;
        EXPECT_EQ(testsupport::SwatchColour(needle.lbColorChange, 0, left),
                  ThreadColorToQColor(ThreadPaletteColor(needle.NeedleColor(3))));
        for (const int row : {1, 2})
            EXPECT_EQ(testsupport::SwatchColour(needle.lbColorChange, row, left), QColor(Qt::white)) << row;
        Keep(d, "lan-needle-zero");

        // The size is taken before the palette opens. It is compared after the palette shows and
        // again after Return, with processEvents first so any resize has already run.
        const QSize size = d.size();
        QTest::mouseClick(needle.spdbtnRemoteNeedleColor, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return needle.pbxColorPalette->isVisible(); }, 3000));
        QCoreApplication::processEvents();
        EXPECT_EQ(d.size(), size);
        Keep(d, "lan-needle-palette");
        QTest::mouseClick(needle.btnRemoteNeedleColorOk, Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return needle.lbColorChange->isVisible(); }, 3000));
        QCoreApplication::processEvents();
        EXPECT_EQ(d.size(), size);
        Keep(d, "lan-needle-after-palette");
        QTest::mouseClick(needle.btnRemoteNeedleCancel, Qt::LeftButton);
    };
    PressRemote(m, [&](lan::TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitButtonSet(console));
        ClickTool(console, "tbRemoteNeedle");
        QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
    });
    EXPECT_EQ(shown["frmNdl"], 1);
}

} // namespace
