// The port setting dialog and the communication choice at start: what they
// show for the stored values, what they store, and how the main window and its
// serial link follow them.
#include "link/CommSelectForm.h"
#include "link/CommSettingForm.h"
#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "link/MainForm.h"
#include "machine/CommandFrame.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "tests/link/LinkFixture.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using testsupport::Bytes;
using testsupport::SimulatedMachine;

namespace {

// A device path that does not exist, so any COM number mapped to it never opens.
constexpr const char* kMissingDevice = "/nonexistent/qimra-test-tty";

// Recorded boxes are cleared and every message box is answered OK. The destructor removes both
// hooks so the next test starts without them.
struct Hooks {
    Hooks() {
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
    }
    ~Hooks() {
        platform::SetModalHook(nullptr);
        platform::SetMessageBoxHook(nullptr);
    }
};

std::string Stored(const char* section, const char* name) {
    platform::IniSettings settings;
    return settings.ValueExists(section, name) ? settings.ReadString(section, name, "") : "<none>";
}

// An empty value writes nothing, so a case with "" leaves the key absent and the dialog falls back
// to its defaults.
void Store(const char* section, const char* name, const std::string& value) {
    if (value.empty())
        return;
    platform::IniSettings().WriteString(section, name, value);
}

// Maps COMn to a device path in the port device section, which the link uses to open port n.
void SetPortDevice(int com, const std::string& path) {
    platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM" + std::to_string(com), path);
}

using testsupport::PumpUntil;

} // namespace

// ---- Port setting dialog ----

TEST(PortSettingDialog, OpensOnTheStoredItemsAndKeepsAValueWithoutAnItem) {
    struct Case {
        std::string port, baud;
        int portItem, baudItem, portNumber, baudRate;
    };
    // No stored values gives port item 0 and baud item 3, meaning port 1 at 38400. A port of 3 and
    // a rate of 2400 match no item, so both indexes are -1, yet OK still stores 3 and 2400.
    const Case cases[] = {
        {"", "", 0, 3, 1, 38400}, // defaults
        {"2", "115200", 1, 5, 2, 115200},
        {"1", "4800", 0, 0, 1, 4800},
        {"3", "2400", -1, -1, 3, 2400},
    };
    for (const Case& c : cases) {
        testsupport::ClearSettings();
        Store("PORTSETTING", "PortNumber", c.port);
        Store("RATESETTING", "SpeedBaud", c.baud);
        TcommSettingForm dialog;
        EXPECT_EQ(dialog.windowTitle(), "Port Setting");
        EXPECT_EQ(dialog.PortItemIndex(), c.portItem) << c.port;
        EXPECT_EQ(dialog.BaudItemIndex(), c.baudItem) << c.baud;
        // OK without touching the groups stores what was read, items or not.
        dialog.btnCommSetOk->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(LinkSettings::Read(LinkSettings::PortNumber), c.portNumber) << c.port;
        EXPECT_EQ(LinkSettings::Read(LinkSettings::SpeedBaud), c.baudRate) << c.baud;
    }
}

TEST(PortSettingDialog, ItemsGiveTheirValues) {
    testsupport::ClearSettings();
    TcommSettingForm dialog;
    ASSERT_NE(dialog.findChild<QGroupBox*>("portRadioGroup"), nullptr);
    ASSERT_NE(dialog.findChild<QGroupBox*>("baudRadioGroup"), nullptr);
    ASSERT_NE(dialog.findChild<QPushButton*>("btnCommSetOk"), nullptr);
    ASSERT_NE(dialog.findChild<QPushButton*>("btnCommSetCancel"), nullptr);
    // Baud item i must give rates[i]. Item 3 is 38400, the default shown above.
    const int rates[] = {4800, 9600, 19200, 38400, 57600, 115200};
    for (int i = 0; i < 6; ++i) {
        dialog.BaudItem(i)->click();
        EXPECT_EQ(dialog.BaudRate(), rates[i]) << dialog.BaudItem(i)->text().toStdString();
    }
    // Port item 1 is port 2 and item 0 is port 1.
    dialog.PortItem(1)->click();
    EXPECT_EQ(dialog.PortNumber(), 2);
    dialog.PortItem(0)->click();
    EXPECT_EQ(dialog.PortNumber(), 1);
    // Nothing reaches the settings before OK.
    EXPECT_EQ(Stored("PORTSETTING", "PortNumber"), "<none>");
    EXPECT_EQ(Stored("RATESETTING", "SpeedBaud"), "<none>");
}

// ---- Communication choice dialog ----

TEST(CommunicationChoice, OpensOnTheStoredChoiceAndMendsAnUnknownOneAtOnce) {
    struct Case {
        std::string method, com;
        int item, comIndex;
        bool listEnabled;
        std::string storedMethod, storedCom; // in the settings before any OK
    };
    // Method 1 keeps COM30 (index 29) but the list is disabled, because only method 2 enables it.
    // An unknown method such as 7 or -1 shows item 0 with COM1, and the stored values are replaced
    // with "0" before any OK. A first start stores nothing.
    const Case cases[] = {
        {"", "", 0, 0, false, "<none>", "<none>"}, // first start
        {"2", "5", 2, 5, true, "2", "5"},          {"1", "29", 1, 29, false, "1", "29"},
        {"7", "30", 0, 0, false, "0", "0"},        {"-1", "-1", 0, 0, false, "0", "0"},
    };
    for (const Case& c : cases) {
        testsupport::ClearSettings();
        Store("METHODCOMM", "CommMethod", c.method);
        Store("USBCOMPORT", "UsbComNumber", c.com);
        TfrmFromNowOn dialog;
        EXPECT_EQ(dialog.windowTitle(), "Communication select");
        EXPECT_TRUE(dialog.MethodItem(c.item)->isChecked()) << c.method;
        EXPECT_EQ(dialog.UsbComBox2->currentText().toStdString(), "COM" + std::to_string(c.comIndex + 1));
        EXPECT_EQ(dialog.UsbComBox2->isEnabled(), c.listEnabled) << c.method;
        EXPECT_TRUE(dialog.cbFronOnNow->isChecked());
        EXPECT_EQ(Stored("METHODCOMM", "CommMethod"), c.storedMethod) << c.method;
        EXPECT_EQ(Stored("USBCOMPORT", "UsbComNumber"), c.storedCom) << c.com;
        EXPECT_EQ(Stored("FROMNOWON", "cbFromNowOn"), "<none>");
    }
}

TEST(CommunicationChoice, MethodItemsSwitchTheListAndOnlyOkStores) {
    testsupport::ClearSettings();
    {
        TfrmFromNowOn dialog;
        // The list holds COM1 to COM30, so an item's index is one less than its COM number.
        ASSERT_EQ(dialog.UsbComBox2->count(), 30);
        EXPECT_EQ(dialog.UsbComBox2->itemText(29), "COM30");
        struct Step {
            int item, method;
            bool listEnabled;
        };
        // Only method 2 enables the COM list. Going back to 1 or 0 disables it again.
        for (const Step& s : {Step{2, 2, true}, Step{1, 1, false}, Step{2, 2, true}, Step{0, 0, false}}) {
            dialog.MethodItem(s.item)->click();
            EXPECT_EQ(dialog.Method(), s.method);
            EXPECT_EQ(dialog.UsbComBox2->isEnabled(), s.listEnabled);
        }
        dialog.MethodItem(2)->click();
        dialog.UsbComBox2->setCurrentIndex(4);
        dialog.cbFronOnNow->setChecked(false);
        // Closing without OK must leave all three keys absent, even after the method, the COM and
        // the box were changed.
        dialog.reject(); // closed without OK
    }
    EXPECT_EQ(Stored("METHODCOMM", "CommMethod"), "<none>");
    EXPECT_EQ(Stored("USBCOMPORT", "UsbComNumber"), "<none>");
    EXPECT_EQ(Stored("FROMNOWON", "cbFromNowOn"), "<none>");

    TfrmFromNowOn dialog;
    dialog.MethodItem(2)->click();
    dialog.UsbComBox2->setCurrentIndex(4);
    dialog.cbFronOnNow->setChecked(false);
    // OK stores the list index (4, which is COM5) as UsbComNumber, and the cleared box as "0".
    dialog.btnOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::CommMethod), 2);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::UsbComNumber), 4);
    EXPECT_EQ(Stored("FROMNOWON", "cbFromNowOn"), "0");
}

// ---- The main window's side ----

TEST(CommunicationChoice, IsAskedAtStartUntilTheOperatorTicksTheBox) {
    testsupport::ClearSettings();
    // All thirty COM numbers point at the missing device, so starting the form never opens a real
    // port.
    for (int com = 1; com <= 30; ++com)
        SetPortDevice(com, kMissingDevice);
    Hooks hooks;
    int shown = 0;
    // The answer the operator gives: method, COM index, box ticked.
    struct Answer {
        int method, comIndex;
        bool tick;
    } answer{};
    // Only the communication choice is answered. Any other dialog is rejected without being
    // counted.
    platform::SetModalHook([&](QDialog& dialog) {
        auto* choice = dynamic_cast<TfrmFromNowOn*>(&dialog);
        if (!choice)
            return int(QDialog::Rejected);
        ++shown;
        choice->MethodItem(answer.method)->click();
        choice->UsbComBox2->setCurrentIndex(answer.comIndex);
        choice->cbFronOnNow->setChecked(answer.tick);
        choice->btnOk->click();
        return choice->result();
    });
    // Each start builds and creates a fresh main form, then reports the link's method and COM
    // number.
    auto start = [] {
        TMainForm form;
        form.FormCreate();
        return std::make_pair(form.Link().CommMethod(), form.Link().UsbComNumber());
    };

    // Box cleared: the choice is used at once and asked again at the next start.
    answer = {2, 3, false};
    // With the box cleared, the choice is used and the next start asks again. With the box ticked,
    // the dialog does not come back.
    EXPECT_EQ(start(), std::make_pair(2, 3));
    EXPECT_EQ(shown, 1);
    answer = {1, 7, true};
    EXPECT_EQ(start(), std::make_pair(1, 7));
    EXPECT_EQ(shown, 2);
    // Box ticked: later starts take the stored choice without asking.
    LinkSettings::Write(LinkSettings::CommMethod, 2);
    LinkSettings::Write(LinkSettings::UsbComNumber, 12);
    EXPECT_EQ(start(), std::make_pair(2, 12));
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(LinkSettings::Read(LinkSettings::FromNowOn));
}

TEST(CommunicationChoice, ClosedWithoutOkStartsTheLinkOnTheMendedStoredChoice) {
    testsupport::ClearSettings();
    SetPortDevice(1, kMissingDevice);
    Hooks hooks;
    // The stored method 9 and COM 40 are out of range. Rejecting the dialog still starts the link,
    // but on method 0 and COM 0, with the port watch running and FromNowOn still unset.
    LinkSettings::Write(LinkSettings::CommMethod, 9);
    LinkSettings::Write(LinkSettings::UsbComNumber, 40);
    platform::SetModalHook([](QDialog&) { return int(QDialog::Rejected); });
    TMainForm form;
    form.FormCreate();
    EXPECT_EQ(form.Link().CommMethod(), 0);
    EXPECT_EQ(form.Link().UsbComNumber(), 0);
    EXPECT_TRUE(form.Link().ComWatchTimer().isActive());
    EXPECT_FALSE(LinkSettings::Read(LinkSettings::FromNowOn));
}

TEST(PortSetting, NewPortTakesEffectThroughTheWatchAndCancelChangesNothing) {
    testsupport::ClearSettings();
    // Port 1 points at the missing device and port 2 at a pseudo-terminal. FromNowOn skips the
    // choice dialog at start.
    testsupport::PtyTransport pty;
    ASSERT_TRUE(pty.IsValid());
    SetPortDevice(1, kMissingDevice);
    SetPortDevice(2, pty.DevicePath());
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    Hooks hooks;
    TMainForm form;
    form.FormCreate();
    ASSERT_TRUE(form.Link().ComWatchTimer().isActive());
    // The DSR check is turned on, so the check after OK shows that choosing a port turns it off.
    form.Link().SetDsrCheck(1);

    // OK with port 2 at 9600: stored, in the main window and the link, DSR
    // check off; the watch, stopped while the dialog is up, opens port 2.
    bool watchStopped = false;
    // The reference cast expects the port setting dialog to be the only modal dialog. Port item 1
    // and baud item 1 select port 2 at 9600.
    platform::SetModalHook([&](QDialog& dialog) {
        auto& ports = dynamic_cast<TcommSettingForm&>(dialog);
        watchStopped = !form.Link().ComWatchTimer().isActive();
        ports.PortItem(1)->click();
        ports.BaudItem(1)->click();
        ports.btnCommSetOk->click();
        return ports.result();
    });
    form.Action("N232setting1")->trigger();
    EXPECT_TRUE(watchStopped);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::PortNumber), 2);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::SpeedBaud), 9600);
    EXPECT_EQ(form.SerialPortNumber(), 2);
    EXPECT_EQ(form.SerialBaudRate(), 9600);
    EXPECT_EQ(form.Link().PortNumber(), 2);
    EXPECT_EQ(form.Link().BaudRate(), 9600);
    EXPECT_TRUE(form.Link().IsDsrHold()); // the check is off
    EXPECT_TRUE(form.Link().ComWatchTimer().isActive());
    // The watch must open the pseudo-terminal on port 2 within three seconds.
    ASSERT_TRUE(PumpUntil([&] { return form.Link().IsPortOpen(); }, 3000));
    EXPECT_TRUE(form.Link().Port().IsOpen());

    // The idle port is closed before the dialog; Cancel after changing both
    // groups stores nothing; the watch opens the port again.
    bool portClosed = false;
    // Cancel after choosing port 1 at 115200 must leave port 2 at 9600 everywhere. The watch
    // reopens port 2, which was closed before the dialog.
    platform::SetModalHook([&](QDialog& dialog) {
        auto& ports = dynamic_cast<TcommSettingForm&>(dialog);
        portClosed = !form.Link().Port().IsOpen();
        ports.PortItem(0)->click();
        ports.BaudItem(5)->click();
        ports.btnCommSetCancel->click();
        return ports.result();
    });
    form.Action("N232setting1")->trigger();
    EXPECT_TRUE(portClosed);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::PortNumber), 2);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::SpeedBaud), 9600);
    EXPECT_EQ(form.SerialPortNumber(), 2);
    EXPECT_EQ(form.Link().BaudRate(), 9600);
    ASSERT_TRUE(PumpUntil([&] { return form.Link().Port().IsOpen(); }, 3000));
}

TEST(PortSetting, WatchRunsAgainAfterTheDialogOnlyForTheSerialMethods) {
    struct Case {
        int method;
        bool watch;
    };
    // After the dialog closes, the watch runs again for methods 0 and 2 but not for method 1.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, true}}) {
        testsupport::ClearSettings();
        SetPortDevice(1, kMissingDevice);
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        LinkSettings::Write(LinkSettings::CommMethod, c.method);
        Hooks hooks;
        TMainForm form;
        form.FormCreate();
        // The hook is installed after FormCreate, so it answers only the port dialog that
        // N232setting1Click opens.
        platform::SetModalHook([](QDialog&) { return int(QDialog::Rejected); });
        form.N232setting1Click();
        EXPECT_EQ(form.Link().ComWatchTimer().isActive(), c.watch) << c.method;
    }
}

// ---- Closing the port before a settings dialog ----

using ClosingIdlePort = LinkFixture;

TEST_F(ClosingIdlePort, AReplyStillComingHoldsThePortAndArrivesWhole) {
    // Real time: the pieces' gaps must stay shorter than the quiet time.
    testsupport::RealTimeScope realTime;
    // The error reply for 60 is sent in pieces with gaps between them.
    OpenPort();
    link->StartSerialLink(true);
    const Bytes reply = SimulatedMachine::ErrorReply(60);
    machine->Send(SimulatedMachine::Split(reply, {4, 3}, 20));
    // Once part of the reply is queued, CloseIdleComPort must return true with the port reported
    // closed. The whole reply must still show as "E-60 X limit".
    ASSERT_TRUE(PumpUntil([&] { return link->Port().InputQueued() > 0; }, 2000));
    EXPECT_TRUE(link->CloseIdleComPort());
    EXPECT_FALSE(link->Port().IsOpen());
    ASSERT_TRUE(PumpUntil([] { return !platform::RecordedMessageBoxes().empty(); }, 2000));
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text, "E-60 X limit");
}

// One stray byte on the line (noise, a machine powering up) just before the
// port setting dialog: it does not hold the port, so the new port takes over.
TEST(PortSetting, AStrayByteBeforeTheDialogDoesNotKeepTheOldPort) {
    testsupport::ClearSettings();
    // Port 1 is the old machine and port 2 the new one. Each pseudo-terminal is handed to its
    // simulated machine.
    auto first = std::make_unique<testsupport::PtyTransport>();
    auto second = std::make_unique<testsupport::PtyTransport>();
    ASSERT_TRUE(first->IsValid() && second->IsValid());
    SetPortDevice(1, first->DevicePath());
    SetPortDevice(2, second->DevicePath());
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    SimulatedMachine oldMachine(std::move(first));
    SimulatedMachine newMachine(std::move(second));
    Hooks hooks;
    TMainForm form;
    form.FormCreate();
    ASSERT_TRUE(PumpUntil([&] { return form.Link().IsPortOpen(); }, 3000));

    // A single stray 'U' byte is sent on the old port.
    oldMachine.Send(Bytes{'U'});
    ASSERT_TRUE(oldMachine.WaitUntilSent(2000));
    // The reader takes the byte at one of its ticks (it may already have).
    ASSERT_TRUE(PumpUntil([&] { return form.Link().Port().InputQueued() == 0; }, 2000));
    platform::WaitProcessingEvents(100);

    bool portClosed = false;
    // The dialog must find the old port already closed, and OK moves the link to port 2.
    platform::SetModalHook([&](QDialog& dialog) {
        auto& ports = dynamic_cast<TcommSettingForm&>(dialog);
        portClosed = !form.Link().Port().IsOpen();
        ports.PortItem(1)->click();
        ports.btnCommSetOk->click();
        return ports.result();
    });
    form.Action("N232setting1")->trigger();
    EXPECT_TRUE(portClosed);
    const auto& state = CommandFrame::kStateRequest;
    // The watch opens the new port while events run.
    EXPECT_EQ(form.SendCommand(state.size(), state.data()), 0);
    EXPECT_TRUE(PumpUntil([&] { return newMachine.ReceivedFrames().size() == 1; }, 3000));
    EXPECT_TRUE(oldMachine.ReceivedBytes().empty());
}
