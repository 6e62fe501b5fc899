// The console's data-creation settings and lettering, against machines on
// loopback: opened through the console's tool button and menu item, driven
// through the dialogs' own controls, boxes answered through the modal hook.
#include "lan/MDIChild.h"
#include "lan/RemoteConsole.h"
#include "machine-setup/CreateForm.h"
#include "machine-setup/LetterForm.h"
#include "machine/ReplyFrame.h"
#include "platform/Dialogs.h"
#include "tests/lan/ConsoleFixture.h"
#include "tests/support/SimulatedMachine.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {
using namespace lantest;
using testsupport::Bytes;
using testsupport::PumpUntil;
using testsupport::SimulatedMachine;
using testsupport::TcpTransport;

const Bytes kPrefix{0, 0, 0, 0, 0, 0, 'U', '<', 'U'};

Bytes Frame(const Bytes& body) {
    Bytes frame = kPrefix;
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// The 25 setting bytes of an "RCR" reply.
using Settings = std::array<std::uint8_t, 25>;

class RemoteSetupTest : public ::testing::Test, public ConsoleFixture {
public:
    void SetUp() override {
        StartConsoleFixture();
        // The question box answered by sureAnswer; the other boxes as the main window's fixture answers them.
        platform::SetModalHook([this](QDialog& dialog) {
            auto* label = dialog.findChild<QLabel*>("lblMessage");
            if (!label)
                return onDialog(dialog);
            boxes.push_back({dialog.objectName().toStdString(), dialog.windowTitle().toStdString(),
                             label->text().toStdString()});
            return dialog.objectName() == "frmMessage3" ? sureAnswer : 1;
        });
    }

    // The window's Remote button; `script` runs while the console is shown
    // (after its watchdog), then the console is closed.
    void WithConsole(Machine& m, std::function<void(lan::TfrmRemoteMain&)> script) {
        scripts["frmRemoteMain"] = [script](QDialog& d) {
            QPointer<lan::TfrmRemoteMain> console(static_cast<lan::TfrmRemoteMain*>(&d));
            ASSERT_TRUE(PumpUntil([&] { return !console->tmRemoteMain->isActive(); }, 3000));
            script(*console);
            if (console && console->isVisible()) // gone when its machine went
                QTest::mouseClick(console->spdRemoteClose, Qt::LeftButton);
        };
        const int consoles = shown["frmRemoteMain"];
        QTest::mouseClick(m.window->sbRemote, Qt::LeftButton);
        EXPECT_EQ(shown["frmRemoteMain"], consoles + 1) << "the console did not open: its script did not run";
    }
    static std::vector<Bytes> Frames(Machine& m, char first, char second) {
        std::vector<Bytes> out;
        for (const auto& f : m.sim->ReceivedFrames())
            if (f.bytes.size() > 13 && f.bytes[12] == first && f.bytes[13] == second)
                out.push_back(f.bytes);
        return out;
    }
    static bool WaitFrames(Machine& m, char first, char second, std::size_t count) {
        return PumpUntil([&] { return Frames(m, first, second).size() >= count; }, 3000);
    }

    static Bytes CreateReply(const Settings& settings) {
        return TReplyFrame::Make('M', 'R', 'C', 'R', Bytes(settings.begin(), settings.end()));
    }

    int sureAnswer = platform::IdNo;
};

// Clicks a check box of the dialog on its indicator.
void Tick(QDialog& d, const char* name) {
    auto* box = d.findChild<QCheckBox*>(name);
    ASSERT_NE(box, nullptr) << name;
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Clicks item `item` of a radio group of the dialog.
void Choose(QDialog& d, const char* group, int item) {
    auto* box = d.findChild<QGroupBox*>(group);
    ASSERT_NE(box, nullptr) << group;
    QRadioButton* button = box->findChildren<QRadioButton*>().at(item);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

int Checked(QDialog& d, const char* group) {
    const auto buttons = d.findChild<QGroupBox*>(group)->findChildren<QRadioButton*>();
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons.at(i)->isChecked())
            return i;
    return -1;
}

Bytes FcFrame(char letter, std::uint8_t value) {
    return Frame({'M', 8, 0, 'F', 'C', 0xFF, '/', static_cast<std::uint8_t>(letter), value, 13, 0});
}

TEST_F(RemoteSetupTest, TheDataCreationSettingsGoToTheMachineAsTheyAreChanged) {
    // Model 7: every control of the dialog is usable.
    Machine& m = Connect(2, InfoData(7));
    Machine& other = Connect(3, InfoData(7));
    Settings reply{};
    reply[1] = 1;  // 23 all head mending
    reply[2] = 1;  // 24 slow mend out
    reply[7] = 1;  // 14 full length cut
    reply[10] = 1; // cap frame
    reply[18] = 0; // 16 data format "Auto"
    reply[19] = 1; // 20 trace
    reply[21] = 1; // 17 trace type "Outline"
    m.replies["RCR"] = CreateReply(reply);

    lan::TfrmRemoteMain* shownConsole = nullptr;
    scripts["frmCreate"] = [&](QDialog& d) {
        auto* close = d.findChild<QPushButton*>("btnCreateClose");
        ASSERT_TRUE(PumpUntil([&] { return close->isEnabled(); }, 3000));
        // The dialog asked its own machine, once.
        ASSERT_EQ(Frames(m, 'R', 'C').size(), 1u);
        EXPECT_EQ(Frames(m, 'R', 'C')[0], Frame({'R', 5, 0, 'R', 'C', 'R', 13, 0}));
        EXPECT_TRUE(Frames(other, 'R', 'C').empty());
        Keep(d, "lan-create");

        // In the machine's menu: settings 1 and 2 are refused, the others go.
        boxes.clear();
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Busy);
        Tick(d, "cbKeepNullData");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Machine is \"MENU\".");
        EXPECT_EQ(boxes[0].caption, "INFORMATION");
        EXPECT_FALSE(d.findChild<QCheckBox*>("cbKeepNullData")->isChecked());
        EXPECT_TRUE(Frames(m, 'F', 'C').empty());
        Tick(d, "cbCombJumpData");
        ASSERT_TRUE(WaitFrames(m, 'F', 'C', 1));
        EXPECT_EQ(Frames(m, 'F', 'C').back(), FcFrame('P', 1));
        EXPECT_TRUE(d.findChild<QCheckBox*>("cbCombJumpData")->isChecked());
        EXPECT_EQ(boxes.size(), 1u);
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Ready);

        // Wide cap mode goes with the network's letter; the console shows wide cap.
        EXPECT_TRUE(shownConsole->imgNormalCapModeIndi->isVisible());
        Tick(d, "cbWideCapMode");
        ASSERT_TRUE(WaitFrames(m, 'F', 'C', 2));
        EXPECT_EQ(Frames(m, 'F', 'C').back(), FcFrame('K', 1));
        EXPECT_TRUE(shownConsole->imgWideCapModeIndi->isVisible());
        EXPECT_FALSE(shownConsole->imgNormalCapModeIndi->isVisible());
        Choose(d, "rgDataFormat", 3); // "Zsk"
        ASSERT_TRUE(WaitFrames(m, 'F', 'C', 3));
        EXPECT_EQ(Frames(m, 'F', 'C').back(), FcFrame('S', 3));
        Choose(d, "rgTraceType", 1); // "Square"
        ASSERT_TRUE(WaitFrames(m, 'F', 'C', 4));
        EXPECT_EQ(Frames(m, 'F', 'C').back(), FcFrame('V', 0));
        // A refused radio click shows the item the group had.
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Silent);
        Choose(d, "rgDataFormat", 1);
        EXPECT_EQ(Checked(d, "rgDataFormat"), 3);
        EXPECT_EQ(boxes.back().text, "Machine is busy");
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Ready);

        // A reply that selects "Square" and "Zsk" sends nothing.
        Settings brd = reply;
        brd[18] = 2;
        m.sim->Send(CreateReply(brd));
        ASSERT_TRUE(PumpUntil(
            [&] { return Checked(d, "rgDataFormat") == 2 && Checked(d, "rgTraceType") == 0; }, 2000));
        Settings zskSquare = reply;
        zskSquare[18] = 3;
        zskSquare[21] = 0;
        m.sim->Send(CreateReply(zskSquare));
        ASSERT_TRUE(PumpUntil(
            [&] { return Checked(d, "rgDataFormat") == 3 && Checked(d, "rgTraceType") == 1; }, 2000));
        ASSERT_TRUE(m.sim->WaitUntilSent(2000));
        const std::size_t sent = Frames(m, 'F', 'C').size();
        SentSoFarArrived(m);
        EXPECT_EQ(Frames(m, 'F', 'C').size(), sent);

        // Changes of the cells the Default set takes leave the console's cells as the reply gave them.
        Tick(d, "cbWideCapMode");   // 22 on (the reply: off)
        Tick(d, "cbSlowMendOut");   // 24 off (the reply: on)
        Tick(d, "cbFullLengthCut"); // 14 off (the reply: on)
        Tick(d, "cbTrace");         // 20 off (the reply: on)
        Tick(d, "cbMakeTraceData"); // 21 on (the reply: off)
        ASSERT_TRUE(WaitFrames(m, 'F', 'C', sent + 5));
        EXPECT_TRUE(d.findChild<QCheckBox*>("cbMakeTraceData")->isChecked());

        // "No" to "Sure?" sends nothing; "Yes" sends the default frame and shows it.
        boxes.clear();
        sureAnswer = platform::IdNo;
        QTest::mouseClick(d.findChild<QPushButton*>("btnCreateDefault"), Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Sure?");
        EXPECT_EQ(boxes[0].caption, "INFORMATION");
        sureAnswer = platform::IdYes;
        QTest::mouseClick(d.findChild<QPushButton*>("btnCreateDefault"), Qt::LeftButton);
        ASSERT_TRUE(WaitFrames(m, 'R', 'C', 2));
        ASSERT_EQ(Frames(m, 'R', 'C').size(), 2u); // the request and one default frame
        // The third template; bytes 2, 7, 19, 20 and 24 as the machine reported
        // them, byte 1 fixed to 0 for this model, byte 10 the cap frame.
        const Bytes expected = Frame({'M', 0x1E, 0, 'R', 'C', 'R', 1, 0, 1, 1, 1, 3, 1, 1, 1,  0, 1,
                                      1,   0x0D, 0, 0,   0,   1,   4, 0, 1, 0, 1, 0, 0, 0, 13, 0});
        EXPECT_EQ(Frames(m, 'R', 'C')[1], expected);
        EXPECT_FALSE(d.findChild<QCheckBox*>("cbMakeTraceData")->isChecked());
        EXPECT_FALSE(d.findChild<QCheckBox*>("cbWideCapMode")->isChecked());
        EXPECT_EQ(Checked(d, "rgDataFormat"), 0);
        EXPECT_EQ(Checked(d, "rgTraceType"), 0);

        // A Set sends its value; an empty edit sends nothing.
        const std::size_t before = Frames(m, 'F', 'C').size();
        auto* widthLimit = d.findChild<QLineEdit*>("edWidthLimit");
        widthLimit->selectAll();
        QTest::keyClicks(widthLimit, "12");
        QTest::mouseClick(d.findChild<QPushButton*>("btnWidthDataLimitSet"), Qt::LeftButton);
        ASSERT_TRUE(WaitFrames(m, 'F', 'C', before + 1));
        EXPECT_EQ(Frames(m, 'F', 'C').back(), FcFrame('M', 12));
        auto* cutAtJump = d.findChild<QLineEdit*>("edCutAtJump");
        cutAtJump->selectAll();
        QTest::keyClick(cutAtJump, Qt::Key_Backspace);
        boxes.clear();
        QTest::mouseClick(d.findChild<QPushButton*>("btnCutAtJumpDataSet"), Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "No data");
        EXPECT_EQ(Frames(m, 'F', 'C').size(), before + 1);

        EXPECT_TRUE(Frames(other, 'F', 'C').empty());
        QTest::mouseClick(close, Qt::LeftButton);
    };
    WithConsole(m, [&](lan::TfrmRemoteMain& console) {
        shownConsole = &console;
        ClickTool(console, "tbRemoteCreate");
    });
    EXPECT_EQ(shown["frmCreate"], 1);
}

TEST_F(RemoteSetupTest, WithoutAReplyTheDataCreationSettingsStayOpenWithCloseOnly) {
    Machine& m = Connect(2, InfoData(1));
    scripts["frmCreate"] = [&](QDialog& d) {
        auto* close = d.findChild<QPushButton*>("btnCreateClose");
        ASSERT_TRUE(PumpUntil([&] { return close->isEnabled(); }, 5000));
        // A second box or a close could only come from a timer of the dialog
        // or what it posted: let every armed one fire.
        ASSERT_TRUE(PumpUntil(
            [&] {
                const QList<QTimer*> timers = d.findChildren<QTimer*>();
                return std::none_of(timers.begin(), timers.end(), [](QTimer* t) { return t->isActive(); });
            },
            5000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "It could not get data.Please try again.");
        EXPECT_EQ(boxes[0].caption, "INFORMATION");
        EXPECT_TRUE(d.isVisible());
        for (QWidget* w : d.findChildren<QWidget*>()) {
            if (w != close && (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w))) {
                EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
            }
        }
        Keep(d, "lan-create-no-reply");
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    };
    WithConsole(m, [&](lan::TfrmRemoteMain& console) {
        boxes.clear();
        QAction* create = console.findChild<QAction*>("Create1");
        ASSERT_TRUE(console.findChild<QAction*>("Func1")->isEnabled() && create->isEnabled());
        create->trigger();
    });
    EXPECT_EQ(shown["frmCreate"], 1);
    EXPECT_TRUE(Frames(m, 'F', 'C').empty());
}

TEST_F(RemoteSetupTest, TheSetUpWindowsEndWithTheirMachine) {
    Machine& a = Connect(2, InfoData(7));
    Machine& b = Connect(3, InfoData(7));
    QPointer<QDialog> dialog;
    scripts["frmCreate"] = [&](QDialog& d) {
        dialog = &d;
        // B's reply does not reach A's dialog; B's going leaves it open.
        Settings reply{};
        b.sim->Send(CreateReply(reply));
        TakenSoFar(b);
        EXPECT_FALSE(d.findChild<QPushButton*>("btnCreateDefault")->isEnabled());
        static_cast<TcpTransport&>(b.sim->Transport()).Reset();
        ASSERT_TRUE(PumpUntil([&] { return form->Connections().size() == 1; }, 3000));
        EXPECT_TRUE(dialog && dialog->isVisible());
        static_cast<TcpTransport&>(a.sim->Transport()).Reset();
        EXPECT_TRUE(PumpUntil([&] { return !dialog; }, 3000));
    };
    WithConsole(a, [&](lan::TfrmRemoteMain& console) { ClickTool(console, "tbRemoteCreate"); });
    EXPECT_EQ(shown["frmCreate"], 1);
    EXPECT_TRUE(form->Connections().empty());

    // The lettering of a machine that goes ends with it.
    Machine& c = Connect(4, InfoData(1));
    scripts["frmMojinui"] = [&](QDialog& d) {
        dialog = &d;
        static_cast<TcpTransport&>(c.sim->Transport()).Reset();
        EXPECT_TRUE(PumpUntil([&] { return !dialog; }, 3000));
    };
    WithConsole(c, [&](lan::TfrmRemoteMain& console) { ClickTool(console, "tbLetterEmb"); });
    EXPECT_EQ(shown["frmMojinui"], 1);
    EXPECT_TRUE(form->Connections().empty());
}

TEST_F(RemoteSetupTest, LetteringSendsTheWholeBufferAndCloseAsksForInformationAfterASet) {
    Machine& m = Connect(2, InfoData(1));
    Machine& other = Connect(3, InfoData(1));
    const Bytes ri = Frame({'R', 5, 0, 'R', 'I', 0xFF, 13, 0});
    auto edit = [](QDialog& d) { return d.findChild<QLineEdit*>("edInputLetter"); };
    auto setButton = [](QDialog& d) { return d.findChild<QPushButton*>("btnLetterOk"); };
    auto closeButton = [](QDialog& d) { return d.findChild<QPushButton*>("btnLetterClose"); };
    struct Opening {
        std::function<void(QDialog&)> script;
        std::size_t riAfter; // "RI" frames after its Close
    };
    const std::vector<Opening> openings{
        // A busy machine: the box, the dialog as it was; Close sends nothing.
        {[&](QDialog& d) {
             QTest::keyClicks(edit(d), "AB#");
             EXPECT_EQ(edit(d)->text(), "AB");
             Choose(d, "rgFontSelect", 1);
             Choose(d, "rgFontSize", 2);
             auto* limit = d.findChild<QLineEdit*>("edLimitWidth");
             limit->selectAll();
             QTest::keyClicks(limit, "100");
             m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Silent);
             QTest::mouseClick(setButton(d), Qt::LeftButton);
             ASSERT_EQ(boxes.size(), 1u);
             EXPECT_EQ(boxes[0].text, "Machine is busy");
             EXPECT_TRUE(d.isVisible());
             EXPECT_EQ(edit(d)->text(), "AB");
             EXPECT_EQ(Checked(d, "rgFontSelect"), 1);
             EXPECT_EQ(Checked(d, "rgFontSize"), 2);
             EXPECT_EQ(static_cast<TfrmMojinui&>(d).AreaLimit(), 100);
             EXPECT_EQ(limit->text(), "100");
             EXPECT_TRUE(Frames(m, 'L', 'S').empty());
             m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Ready);
             QTest::mouseClick(closeButton(d), Qt::LeftButton);
         },
         0},
        // ABC, Style1, Middle, 180: the 32 bytes of the frame and 12 zeros.
        {[&](QDialog& d) {
             m.sim->ClearReceived();
             QTest::keyClicks(edit(d), "ABC");
             QTest::mouseClick(setButton(d), Qt::LeftButton);
             ASSERT_TRUE(WaitFrames(m, 'L', 'S', 1));
             ASSERT_TRUE(m.sim->WaitForBytes(17 + 44, 30000));
             const Bytes wire = m.sim->ReceivedBytes();
             Bytes expected = Frame({'M', 0x14, 0, 'L', 'S', 0xFF, 'Y', 0,   0, 1,  3, 0xB4,
                                     0,   0,    0, 0,   0,   'A',  'B', 'C', 0, 13, 0});
             expected.resize(44, 0);
             ASSERT_GE(wire.size(), 17u + 44);
             EXPECT_EQ(Bytes(wire.begin() + 17, wire.begin() + 17 + 44), expected);
             EXPECT_TRUE(boxes.empty());
             QTest::mouseClick(closeButton(d), Qt::LeftButton);
         },
         1},
        // Over area: the box; Close still asks for the information.
        {[&](QDialog& d) {
             QTest::keyClicks(edit(d), std::string(15, 'W').c_str());
             Choose(d, "rgFontSelect", 2);
             Choose(d, "rgFontSize", 0);
             const std::size_t before = Frames(m, 'L', 'S').size();
             QTest::mouseClick(setButton(d), Qt::LeftButton);
             ASSERT_EQ(boxes.size(), 1u);
             EXPECT_EQ(boxes[0].text, "Over area!");
             EXPECT_EQ(Frames(m, 'L', 'S').size(), before);
             Keep(d, "lan-letter");
             QTest::mouseClick(closeButton(d), Qt::LeftButton);
         },
         2},
    };
    for (const Opening& opening : openings) {
        boxes.clear();
        scripts["frmMojinui"] = opening.script;
        WithConsole(m, [&](lan::TfrmRemoteMain& console) {
            QAction* letter = console.findChild<QAction*>("Letter1");
            ASSERT_TRUE(letter->isEnabled());
            letter->trigger();
        });
        auto riFrames = [&] {
            const auto frames = Frames(m, 'R', 'I'); // the console's "RIR" among them
            return static_cast<std::size_t>(std::count(frames.begin(), frames.end(), ri));
        };
        PumpUntil([&] { return riFrames() >= opening.riAfter; }, 2000);
        SentSoFarArrived(m);
        EXPECT_EQ(riFrames(), opening.riAfter);
    }
    EXPECT_EQ(shown["frmMojinui"], 3);
    EXPECT_TRUE(Frames(other, 'L', 'S').empty());
    EXPECT_TRUE(Frames(other, 'R', 'J').empty());
}

} // namespace
