// A machine that goes while its console waits for it: every command of the
// console's dialogs first asks the machine for its state; a machine that is
// rebooted answers that request with a reset. Its window, console and dialog
// end quietly, nothing more is sent, and the other machines keep working.
// Driven through the machine window's Remote button and the dialogs' own
// buttons against machines on loopback.
#include "lan/MDIChild.h"
#include "lan/RemoteConsole.h"
#include "machine/ReplyFrame.h"
#include "platform/Dialogs.h"
#include "remote/RemoteDialog.h"
#include "tests/lan/ConsoleFixture.h"
#include "tests/support/SimulatedMachine.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
using namespace lantest;
using testsupport::Bytes;
using testsupport::PumpUntil;
using testsupport::SimulatedMachine;
using testsupport::TcpTransport;
using Setting = SimulatedMachine::Setting;

const std::string kStateRequest("RJ\xFF");

// The program's clock while a console's command runs: the state request's
// 3 s then last 30 s of real time, which only a fault reaches, however long a
// loaded PC takes to let the machine answer or go and the program learn of it.
// Nothing of this time is asserted; waits that end on their own are not
// lengthened by it.
constexpr double kCommandTimeScale = 10.0;

class MachineGoesTest : public ::testing::Test, public ConsoleFixture {
public:
    void SetUp() override { StartConsoleFixture(); }

    // The texts of the boxes shown so far, for a failure's message.
    std::string BoxesShown() const {
        std::string texts;
        for (const lantest::ShownBox& box : boxes)
            texts += " [" + box.text + "]";
        return texts.empty() ? " none" : texts;
    }

    // `m` resets its connection as soon as `when` holds after its next state
    // request has arrived (checked while the program processes events).
    void ResetOnProbe(Machine& m, std::function<bool()> when = [] { return true; }) {
        const std::size_t before = Frames(m, kStateRequest).size();
        auto* watch = new QTimer(form.get());
        QObject::connect(watch, &QTimer::timeout, watch, [&m, before, when, watch] {
            if (Frames(m, kStateRequest).size() <= before || !when())
                return;
            watch->stop();
            watch->deleteLater();
            static_cast<TcpTransport&>(m.sim->Transport()).Reset();
        });
        watch->start(1);
    }

    // Frames `m` received after its last state request.
    static std::vector<std::string> FramesAfterProbe(Machine& m) {
        std::vector<std::string> after;
        for (const auto& f : m.sim->ReceivedFrames()) {
            if (f.Command() == kStateRequest)
                after.clear();
            else
                after.push_back(f.Command());
        }
        return after;
    }

    // The other machine's console opens its adjust dialog, which asks its machine.
    void OtherMachineStillWorks(Machine& other) {
        const std::size_t asked = Frames(other, "RAD").size();
        const int adjust = shown["remoteAdjustForm"];
        scripts.erase("remoteAdjustForm");
        PressRemote(other, [&](lan::TfrmRemoteMain& console) {
            ASSERT_TRUE(PumpUntil([&] { return !console.tmRemoteMain->isActive(); }, 5000))
                << "the console's watchdog never ended";
            {
                const testsupport::TimeScaleScope commandTime(kCommandTimeScale);
                ClickTool(console, "tbRemoteAdjust");
            }
            QTest::mouseClick(console.spdRemoteClose, Qt::LeftButton);
        });
        EXPECT_EQ(shown["remoteAdjustForm"], adjust + 1)
            << "the other machine's adjust dialog did not open; boxes:" << BoxesShown();
        EXPECT_TRUE(PumpUntil([&] { return Frames(other, "RAD").size() > asked; }, 5000))
            << "the other machine never got the adjust dialog's request";
    }
};

// Waits until the dialog's button is usable and clicks it.
std::function<void(QDialog&)> Press(const char* button) {
    return [button](QDialog& d) {
        auto* b = d.findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        ASSERT_TRUE(PumpUntil([&] { return b->isEnabled(); }, 5000)) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    };
}

struct DialogCase {
    const char* name;
    const char* tool; // the console's tool button
    const char* form; // the dialog's object name
    std::uint8_t model;
    std::function<void(ConsoleFixture::Machine&)> prepare; // what the machine holds
    std::function<void(QDialog&)> ready;                   // until the command can be given
    std::function<void(QDialog&)> command;                 // the command that asks the machine
};

std::vector<DialogCase> Cases() {
    auto none = [](ConsoleFixture::Machine&) {};
    auto settings = [](Setting which, Bytes data) {
        return [which, data](ConsoleFixture::Machine& m) { m.sim->SetSettingData(which, data); };
    };
    auto memory = [](ConsoleFixture::Machine& m) { m.sim->SetPatternMemory(12, {{3, "ROSE", 1500}, {12, "ABC", 7}}); };
    auto creating = [](ConsoleFixture::Machine& m) {
        m.replies["RCR"] = TReplyFrame::Make('M', 'R', 'C', 'R', Bytes(25, 0));
    };
    auto created = [](QDialog& d) {
        auto* close = d.findChild<QPushButton*>("btnCreateClose");
        ASSERT_TRUE(PumpUntil([&] { return close->isEnabled(); }, 5000));
    };
    // The change goes on the press; the box is gone by the release.
    auto tick = [](QDialog& d) {
        QPointer<QCheckBox> box = d.findChild<QCheckBox*>("cbCombJumpData");
        ASSERT_NE(box, nullptr);
        QTest::mousePress(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        if (box)
            QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    };
    auto click = [](const char* button) {
        return [button](QDialog& d) {
            auto* b = d.findChild<QPushButton*>(button);
            ASSERT_NE(b, nullptr) << button;
            QTest::mouseClick(b, Qt::LeftButton);
        };
    };
    auto nothing = [](QDialog&) {};
    auto replied = [](QDialog& d) {
        auto* dialog = qobject_cast<TRemoteDialog*>(&d);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return dialog->HasReply(); }, 5000));
    };
    Bytes frameOut(258, 0);
    Bytes needles(501, 0);
    needles[0] = 1;
    needles[1] = 2;
    return {
        {"adjust", "tbRemoteAdjust", "remoteAdjustForm", 1, settings(Setting::Adjust, {100, 0, 120, 0, 10, 0, 0, 0}),
         replied, Press("btnRemoteAdjustSet")},
        {"repeat", "tbRemoteRepeat", "RemoteRepeatForm", 1, settings(Setting::Repeat, {2, 3, 0x10, 0, 0x20, 0, 0}),
         replied, Press("btnRemoteRepeatSet")},
        {"offset", "tbRemoteOffset", "offsetForm", 1, settings(Setting::Offset, {'/', 0x64, 0, '/', 0x38, 0xFF}),
         replied, Press("btnOffsetOk")},
        {"frame out", "tbRemoteFrameout", "frmoutForm", 1, settings(Setting::FrameOut, frameOut), replied,
         Press("btnFrmoutOk")},
        {"origin", "tbRemoteOriginSet", "frmRemoteOrg", 1, settings(Setting::Origin, {'/', 's'}), replied,
         Press("btnRemoteOrgReturn")},
        {"needle", "tbRemoteNeedle", "frmNdl", 3, settings(Setting::Needle, needles), replied,
         Press("btnRemoteNeedleOk")},
        {"direct", "tbRemoteDirect", "directForm", 7,
         [](ConsoleFixture::Machine& m) { m.sim->SetDirectData(1234, 5); }, replied, Press("btnDirectGo")},
        {"locate repair", "tbRemoteLocal", "positionForm", 7, none, nothing, click("btnPositionRepair")},
        {"locate return", "tbRemoteLocal", "positionForm", 7, none, nothing, click("btnPosition")},
        {"locate entry", "tbRemoteLocal", "positionForm", 7, none, nothing, click("btnPositionSet")},
        {"list select", "tbPatternList", "PatternList", 3, memory, replied, click("bbtnPatternSelect")},
        {"list delete", "tbPatternList", "PatternList", 3, memory, replied, click("bbtnPatternDelete")},
        {"list rename", "tbPatternList", "PatternList", 3, memory, replied, click("bbtnPatternRename")},
        {"data creation", "tbRemoteCreate", "frmCreate", 7, creating, created, tick},
        {"lettering", "tbLetterEmb", "frmMojinui", 1, none, nothing, Press("btnLetterOk")},
    };
}

TEST_F(MachineGoesTest, AMachineThatGoesDuringTheStateRequestOfADialogCommandEndsItsWindowsQuietly) {
    Machine& other = Connect(2, InfoData(1));
    other.sim->SetSettingData(Setting::Adjust, {100, 0, 120, 0, 10, 0, 0, 0});
    int n = 3;
    for (const DialogCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        Machine& m = Connect(n++, InfoData(c.model));
        c.prepare(m);
        QPointer<lan::TMDIChild> window(m.window);
        QPointer<QDialog> console, dialog;
        const int before = shown[c.form];
        scripts[c.form] = [&](QDialog& d) {
            dialog = &d;
            c.ready(d);
            m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Silent);
            ResetOnProbe(m);
            c.command(d);
            EXPECT_FALSE(dialog) << "the dialog outlived its machine; boxes:" << BoxesShown();
        };
        PressRemote(m, [&](lan::TfrmRemoteMain& shownConsole) {
            console = &shownConsole;
            ASSERT_TRUE(PumpUntil([&] { return !shownConsole.tmRemoteMain->isActive(); }, 5000))
                << "the console's watchdog never ended";
            // The machine answers the dialog's state request and requests,
            // and goes during its command's, within the program's waits.
            const testsupport::TimeScaleScope commandTime(kCommandTimeScale);
            ClickTool(shownConsole, c.tool);
        });
        EXPECT_EQ(shown[c.form], before + 1) << "the dialog did not open; boxes:" << BoxesShown();
        EXPECT_TRUE(PumpUntil([&] { return !window && !console; }, 5000))
            << "the machine's window and console did not end with its connection: window "
            << (window ? "open" : "gone") << ", console " << (console ? "open" : "gone");
        EXPECT_TRUE(FramesAfterProbe(m).empty());
        ASSERT_EQ(form->Connections().size(), 1u) << "more than the other machine is connected";
        OtherMachineStillWorks(other);
        scripts.erase(c.form);
    }
}

// A box is on the screen for real (no test hook answers it) when the machine
// goes: the box ends with its dialog, and nothing is freed twice.
TEST_F(MachineGoesTest, AMachineThatGoesWhileARealBoxIsUpEndsItsWindowsQuietly) {
    platform::SetMessageBoxHook(nullptr);
    Machine& other = Connect(2, InfoData(1));
    other.sim->SetSettingData(Setting::Adjust, {100, 0, 120, 0, 10, 0, 0, 0});
    // The program's own boxes are shown too.
    onBox = [](QDialog& box) { return box.exec(); };
    auto boxUp = [] {
        QWidget* modal = QApplication::activeModalWidget();
        return modal && (qobject_cast<QMessageBox*>(modal) || modal->findChild<QLabel*>("lblMessage"));
    };
    struct Case {
        const char *name, *tool, *form;
        std::uint8_t model;
        std::function<void(Machine&)> prepare;
        std::function<void(QDialog&, Machine&)> command;
    };
    const std::vector<Case> cases{
        // "Attention! Frame will move." after the state reply.
        {"direct", "tbRemoteDirect", "directForm", 7, [](Machine& m) { m.sim->SetDirectData(1234, 5); },
         [&](QDialog& d, Machine& m) {
             ResetOnProbe(m, boxUp);
             Press("btnDirectGo")(d);
         }},
        {"locate", "tbRemoteLocal", "positionForm", 7, [](Machine&) {},
         [&](QDialog& d, Machine& m) {
             ResetOnProbe(m, boxUp);
             QTest::mouseClick(d.findChild<QPushButton*>("btnPosition"), Qt::LeftButton);
         }},
        // "Machine is busy" from a machine in the middle of its work.
        {"lettering", "tbLetterEmb", "frmMojinui", 1, [](Machine&) {},
         [&](QDialog& d, Machine& m) {
             m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Silent);
             ResetOnProbe(m, boxUp);
             Press("btnLetterOk")(d);
         }},
    };
    int n = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine& m = Connect(n++, InfoData(c.model));
        c.prepare(m);
        QPointer<lan::TMDIChild> window(m.window);
        QPointer<QDialog> dialog;
        scripts[c.form] = [&](QDialog& d) {
            dialog = &d;
            c.command(d, m);
            EXPECT_TRUE(PumpUntil([&] { return !dialog; }, 5000));
        };
        PressRemote(m, [&](lan::TfrmRemoteMain& console) {
            ASSERT_TRUE(PumpUntil([&] { return !console.tmRemoteMain->isActive(); }, 5000));
            ClickTool(console, c.tool);
        });
        EXPECT_EQ(shown[c.form], 1);
        EXPECT_TRUE(PumpUntil([&] { return !window; }, 5000));
        ASSERT_EQ(form->Connections().size(), 1u);
        OtherMachineStillWorks(other);
        scripts.erase(c.form);
    }
}

} // namespace
