#pragma once
// The main window on a pseudo-terminal to the simulated machine, with the
// remote console plugged in. Modal windows run their own event loop while the
// test's script for them runs inside it; message boxes are answered OK and
// recorded together with what the test wants to know at that moment.
#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "link/MainForm.h"
#include "machine/CommandFrame.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "remote/ProductForm.h"
#include "remote/RemoteMainForm.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

inline Bytes Join(Bytes head, const Bytes& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct RecordedBox {
    std::string text;
    std::string caption;
    bool sendModeDown = false; // the main window's send-mode button at that moment
    std::int64_t atMs = 0;     // program time
};

class RemoteFixture : public ::testing::Test {
protected:
    // The console's replies reach it within a fraction of its 900 ms watchdog;
    // this scale keeps that margin on a loaded machine and the tests short.
    testsupport::TimeScaleScope scale{0.5};

    void SetUp() override {
        testsupport::ClearSettings();
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            RecordedBox record{box.text, box.caption, false, platform::NowMs()};
            if (form)
                record.sendModeDown = form->Action("tbtnSendMode")->isChecked();
            boxes.push_back(record);
            return platform::IdOk;
        });
        platform::SetModalHook([this](QDialog& dialog) {
            QPointer<QDialog> guard(&dialog);
            QTimer::singleShot(0, &dialog, [this, guard] {
                if (script)
                    script(*guard);
                // A window the script left open ends here, so no test hangs.
                if (guard && guard->isVisible())
                    guard->done(QDialog::Rejected);
            });
            return dialog.exec();
        });
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        LinkSettings::Write(LinkSettings::CommMethod, LinkSettings::kCommRs232c);
        LinkSettings::Write(LinkSettings::PortNumber, 1);
        machine = testsupport::SimulatedMachine::OnSerialPort(1);
        ASSERT_NE(machine, nullptr);
    }
    void TearDown() override {
        form.reset();
        machine.reset();
        platform::SetModalHook(nullptr);
        platform::SetMessageBoxHook(nullptr);
    }

    void StartForm() {
        form = std::make_unique<TMainForm>();
        form->SetRemoteConsoleFactory(TfrmRemoteMain::Factory());
        form->SetProductionWindowFactory(TfrmProduct::Factory());
        form->FormCreate();
        form->show();
        ASSERT_TRUE(PumpUntil([&] { return form->Link().IsPortOpen(); }, 5000));
    }

    template <typename Pred> static bool PumpUntil(Pred pred, int timeoutMs) {
        return testsupport::PumpUntil(pred, timeoutMs);
    }

    // Clicks the tool button of an action on its tool bar.
    static void ClickTool(QToolBar* bar, QAction* action) {
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(action, nullptr);
        QWidget* button = bar->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Chooses a menu item through its menu.
    static void ChooseMenuItem(QMenu* menu, QAction* item) {
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->isEnabled() && menu->menuAction()->isEnabled());
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
    }

    // Presses the remote-mode button; console runs the script while the
    // console is shown. A test that gives a console script fails when no
    // console opened, since none of the checks in its script ran then; one
    // that expects no console gives none and looks at consolesShown.
    void PressRemoteMode(std::function<void(TfrmRemoteMain&)> console,
                         std::function<void(QDialog&)> other = {}) {
        consolesShown = 0;
        script = [this, console, other](QDialog& dialog) {
            if (auto* typed = qobject_cast<TfrmRemoteMain*>(&dialog)) {
                ++consolesShown;
                if (console)
                    console(*typed);
            } else if (other) {
                other(dialog);
            }
        };
        ClickTool(form->findChild<QToolBar*>("tbMode"), form->Action("tbtnRemoteMode"));
        if (console) {
            EXPECT_EQ(consolesShown, 1) << "the console did not open: the checks of its script did not run";
        }
    }

    static void ClickConsoleTool(TfrmRemoteMain& console, const char* name) {
        ClickTool(console.findChild<QToolBar*>("tbRemote"), console.Action(name));
    }

    // A console shown with the machine's information in place.
    static bool WaitUntilReady(TfrmRemoteMain& console) {
        return PumpUntil([&] { return console.findChild<QToolBar*>("tbRemote")->isEnabled(); }, 3000);
    }

    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        for (const testsupport::ReceivedFrame& frame : machine->ReceivedFrames())
            out.push_back(std::string(1, frame.Class()) + frame.Command());
        return out;
    }

    // Enters remote mode and setting mode, clicks the console's tool button
    // (or chooses the menu item; "Origin1" stands on the menu bar itself) and
    // runs the script while its dialog is shown; then closes the console.
    template <typename Dialog>
    void OpenFromConsole(const char* tool, std::function<void(Dialog&)> run, const char* menu = nullptr) {
        int opened = 0;
        PressRemoteMode(
            [&](TfrmRemoteMain& console) {
                ASSERT_TRUE(WaitUntilReady(console));
                ClickConsoleTool(console, "tbOperate");
                ASSERT_TRUE(console.Action(tool)->isEnabled());
                machine->ClearReceived();
                boxes.clear();
                if (!menu)
                    ClickConsoleTool(console, tool);
                else if (std::string(menu) == "Origin1")
                    console.Action(menu)->trigger();
                else
                    ChooseMenuItem(console.findChild<QMenu*>(menu), console.Action(tool));
                machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Ready);
                QTest::mouseClick(console.findChild<QPushButton*>("spdRemoteClose"), Qt::LeftButton);
            },
            [&](QDialog& dialog) {
                auto* typed = dynamic_cast<Dialog*>(&dialog);
                ASSERT_NE(typed, nullptr);
                ++opened;
                run(*typed);
            });
        EXPECT_EQ(opened, 1);
    }

    // The last command frame of the class and command that reached the machine.
    Bytes LastFrame(char classLetter, const std::string& command) const {
        Bytes found;
        for (const testsupport::ReceivedFrame& frame : machine->ReceivedFrames())
            if (frame.Class() == classLetter && frame.Command() == command)
                found = frame.bytes;
        return found;
    }
    int FrameCount(char classLetter, const std::string& command) const {
        int count = 0;
        for (const testsupport::ReceivedFrame& frame : machine->ReceivedFrames())
            count += frame.Class() == classLetter && frame.Command() == command;
        return count;
    }
    // Clicks Set and waits until its frame has reached the machine.
    Bytes ClickSet(QPushButton* set, const std::string& command) {
        const int before = FrameCount('M', command);
        QTest::mouseClick(set, Qt::LeftButton);
        EXPECT_TRUE(PumpUntil([&] { return FrameCount('M', command) > before; }, 2000));
        return LastFrame('M', command);
    }

    // The frames the machine got after the first `before` and ahead of a state
    // request sent now: whatever was sent before it has arrived once its answer has.
    int FramesBeforeALaterStateRequest(std::size_t before) {
        EXPECT_EQ(form->ProbeMachine(), ProbeOutcome::Asked);
        const std::vector<std::string> commands = Commands();
        int count = 0;
        for (std::size_t i = before; i < commands.size() && commands[i] != std::string("RRJ\xFF"); ++i)
            ++count;
        return count;
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (const RecordedBox& box : boxes)
            out.push_back(box.text);
        return out;
    }

    std::unique_ptr<testsupport::SimulatedMachine> machine;
    std::unique_ptr<TMainForm> form;
    std::function<void(QDialog&)> script;
    std::vector<RecordedBox> boxes;
    int consolesShown = 0; // consoles shown by the last PressRemoteMode
};

inline testsupport::SimulatedMachine::MachineInfo SampleInfo(std::uint8_t model = 1) {
    testsupport::SimulatedMachine::MachineInfo info;
    info.number = 7;
    info.name = "ABC";
    info.stitches = 1234;
    info.model = model;
    return info;
}
