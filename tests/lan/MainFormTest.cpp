// The network program's shell: single instance, the server opened and broken
// from the menu, the connection indicator, language, size and state, help.
#include "lan/MainForm.h"
#include "lan/ClientConnect.h"
#include "lan/LanSettings.h"
#include "lan/MDIChild.h"
#include "messages/LanguageModule.h"
#include "platform/Clock.h"
#include "tests/lan/LanFixture.h"
#include "tests/support/SimulatedMachine.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

namespace {
using namespace lantest;
using testsupport::PumpUntil;
using testsupport::TcpTransport;

// Fixture whose members drive one main form; LanFixture supplies the port, the settings folders,
// the form pointer and the captured message boxes, dialogs and help requests used below.
class LanMainFormTest : public ::testing::Test, public LanFixture {
protected:
    // Each n gives a distinct loopback address, 127.0.0.n, so several transports on the one port
    // appear to the form as different machines; for example, Machine(3) connects from 127.0.0.3.
    std::unique_ptr<TcpTransport> Machine(int n) {
        return std::make_unique<TcpTransport>("127.0.0." + std::to_string(n), port);
    }
    std::string Indicator() const { return form->ConnectionIndicator()->text().toStdString(); }
    // The indicator's background as the operator sees it.
    QRgb IndicatorColour() const {
        QLabel* label = form->ConnectionIndicator();
        const QImage picture = label->grab().toImage();
        // Samples the grabbed label at its horizontal middle, three pixels from the top, and masks
        // off the alpha byte so the result compares directly with the form's RGB colour constants.
        return picture.pixel(picture.width() / 2, 3) & 0xFFFFFF;
    }
};

// With no machine connected, tiling is disabled and the language item is enabled; once machines
// are connected this reverses, and it returns when they leave.
TEST_F(LanMainFormTest, MachinesConnectAndTheIndicatorCountsThem) {
    lan::TMainForm& main = Start();
    EXPECT_TRUE(main.IsServerActive());
    EXPECT_EQ(IndicatorColour(), lan::TMainForm::kSilver);
    EXPECT_FALSE(main.Action("TileVertical")->isEnabled());
    EXPECT_TRUE(main.Action("Language2")->isEnabled());

    auto first = Machine(2);
    auto second = Machine(3);
    ASSERT_TRUE(first->IsConnected());
    ASSERT_TRUE(second->IsConnected());
    // PumpUntil processes events until the predicate holds or the 5000 ms deadline passes, so the
    // indicator has time to follow both accepted connections.
    ASSERT_TRUE(PumpUntil([&] { return Indicator() == "2"; }, 5000));
    EXPECT_EQ(IndicatorColour(), lan::TMainForm::kLime);
    EXPECT_TRUE(main.Action("TileVertical")->isEnabled());
    EXPECT_TRUE(main.Action("TileCascade")->isEnabled());
    EXPECT_FALSE(main.Action("Language2")->isEnabled());

    // The test relies on destroying each transport to end its connection, then waits for the count
    // to fall to zero.
    first.reset();
    second.reset();
    ASSERT_TRUE(PumpUntil([&] { return Indicator() == "0"; }, 5000));
    EXPECT_EQ(IndicatorColour(), lan::TMainForm::kSilver);
    EXPECT_TRUE(main.Action("Language2")->isEnabled());
    EXPECT_FALSE(main.Action("TileHorizontal")->isEnabled());
}

// What a machine receives within the deadline, up to count bytes.
testsupport::Bytes ReceiveBytes(TcpTransport& machine, std::size_t count) {
    // Receive with a zero timeout adds only the bytes already waiting, so the loop keeps pumping
    // until count bytes have arrived or the peer has closed. The buffer is then cut to what
    // arrived, and a short result tells the caller which case ended it: count 17 with 10 bytes and
    // then a close gives 10 bytes.
    testsupport::Bytes received(count);
    std::size_t got = 0;
    PumpUntil(
        [&] {
            got += machine.Receive(received.data() + got, count - got, 0);
            return got == count || machine.PeerClosed();
        },
        10000);
    received.resize(got);
    return received;
}

TEST_F(LanMainFormTest, AnAddressWithoutANameInTheMachineTableEndsNothing) {
    // Lines as hand-written tables have them: an address followed by a TAB
    // alone, an address and a blank, a name after a TAB, Windows line ends.
    fs::create_directories(platform::SettingsFolder());
    std::ofstream(platform::SettingsFolder() / "hosts", std::ios::binary)
        << "127.0.0.120\t\n127.0.0.121 \r\n127.0.0.2\tM2\r\r\n";
    lan::TMainForm& main = Start();
    // Waits for a 17-byte frame and returns its bytes 12 to 14. A shorter frame yields an empty
    // string, so a missing request fails the comparison.
    const auto request = [](TcpTransport& machine) {
        const testsupport::Bytes bytes = ReceiveBytes(machine, 17);
        return bytes.size() == 17 ? std::string(bytes.begin() + 12, bytes.begin() + 15) : std::string();
    };
    auto listed = Machine(2);
    ASSERT_EQ(request(*listed), "RIR");
    ASSERT_EQ(main.Connections().size(), 1u);
    // The name M2 must come through without the stray carriage returns that follow it in the file.
    EXPECT_EQ(main.Connections()[0]->RemoteHost, "M2");
    // Each address listed without a name still receives the request and joins as the second
    // connection, with an empty RemoteHost. When that machine leaves, only its own connection
    // goes.
    for (const int unnamed : {120, 121}) {
        SCOPED_TRACE(unnamed);
        auto machine = Machine(unnamed);
        EXPECT_EQ(request(*machine), "RIR");
        ASSERT_TRUE(PumpUntil([&] { return main.Connections().size() == 2; }, 5000));
        EXPECT_EQ(main.Connections()[1]->RemoteHost, "");
        EXPECT_EQ(Indicator(), "2");
        machine.reset();
        ASSERT_TRUE(PumpUntil([&] { return main.Connections().size() == 1; }, 5000));
    }
    // After both unnamed visits, a new machine is still served, and the listed machine keeps its
    // connection and its name.
    auto next = Machine(3);
    EXPECT_EQ(request(*next), "RIR");
    EXPECT_FALSE(listed->PeerClosed());
    EXPECT_EQ(main.Connections()[0]->RemoteHost, "M2");
}

TEST_F(LanMainFormTest, TheWindowMenuListsTheMachineWindows) {
    fs::create_directories(platform::SettingsFolder());
    std::ofstream(platform::SettingsFolder() / "hosts") << "127.0.0.2 EMB1\n127.0.0.3 EMB2\n";
    lan::TMainForm& main = Start();
    auto first = Machine(2);
    ASSERT_TRUE(PumpUntil([&] { return Indicator() == "1"; }, 5000));
    auto second = Machine(3);
    ASSERT_TRUE(PumpUntil([&] { return Indicator() == "2"; }, 5000));
    QMenu* menu = main.Menu("Window1");
    // The menu opened by a click on its title; its machine entries, ticked ones marked.
    const auto open = [&] {
        QTest::mouseClick(main.menuBar(), Qt::LeftButton, {},
                          main.menuBar()->actionGeometry(menu->menuAction()).center());
        return PumpUntil([&] { return menu->isVisible(); }, 5000);
    };
    // Keeps only the checkable entries, which are the machine windows, and prefixes a ticked one
    // with "* ".
    const auto listed = [&] {
        std::vector<std::string> entries;
        for (QAction* action : menu->actions())
            if (action->isCheckable())
                entries.push_back((action->isChecked() ? "* " : "") + action->text().toStdString());
        return entries;
    };
    const auto close = [&] {
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_TRUE(PumpUntil([&] { return !menu->isVisible(); }, 5000));
    };
    ASSERT_TRUE(open());
    // The window of the machine that connected last, EMB2, is the active one.
    EXPECT_EQ(listed(), (std::vector<std::string>{"&1 EMB1", "* &2 EMB2"}));
    // Choosing an entry makes its window the active one.
    QTest::keyClick(menu, Qt::Key_1);
    ASSERT_TRUE(PumpUntil([&] { return !menu->isVisible(); }, 5000));
    ASSERT_NE(main.MdiArea()->activeSubWindow(), nullptr);
    EXPECT_EQ(main.MdiArea()->activeSubWindow()->windowTitle(), "EMB1");
    ASSERT_TRUE(open());
    EXPECT_EQ(listed(), (std::vector<std::string>{"* &1 EMB1", "&2 EMB2"}));
    close();
    // A machine that goes leaves the list.
    first.reset();
    ASSERT_TRUE(PumpUntil([&] { return main.MachineWindows().size() == 1; }, 5000));
    ASSERT_TRUE(open());
    const std::vector<std::string> left = listed();
    ASSERT_EQ(left.size(), 1u);
    // After EMB1 leaves, the remaining entry is renumbered to &1. The check uses find so that it
    // holds whether or not the entry is ticked.
    EXPECT_NE(left[0].find("&1 EMB2"), std::string::npos);
    close();
}

TEST_F(LanMainFormTest, BreakRefusesMachinesAndBlinksUntilOpen) {
    lan::TMainForm& main = Start();
    auto connected = Machine(2);
    ASSERT_TRUE(PumpUntil([&] { return Indicator() == "1"; }, 5000));

    // Breaking closes the server, and the indicator drops to 0 at once.
    main.Action("BreakB1")->trigger();
    EXPECT_FALSE(main.IsServerActive());
    EXPECT_EQ(Indicator(), "0");
    std::uint8_t probe[16];
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The probe drains any pending bytes so that PeerClosed can report the close made by
            // the form.
            connected->Receive(probe, sizeof probe, 0);
            return connected->PeerClosed();
        },
        2000));
    // A machine that tries to connect while the server is broken is refused.
    EXPECT_FALSE(Machine(3)->IsConnected());

    // Red and silver take turns at every tick of the signal.
    std::vector<QRgb> seen;
    // Each timeout of the break signal timer records the indicator colour, sampled as the timer
    // fires.
    QObject::connect(&main.BreakSignalTimer(), &QTimer::timeout, [&] { seen.push_back(IndicatorColour()); });
    // The deadline allows four signal periods to collect at least four samples.
    ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 4; }, 4 * lan::TMainForm::kBreakSignalMs));
    EXPECT_EQ(main.BreakSignalTimer().interval(), platform::ScaledInterval(lan::TMainForm::kBreakSignalMs));
    // Neighbouring samples differ, and each one is red or silver, so the colours alternate at
    // every tick.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_NE(seen[i], seen[i - 1]);
        EXPECT_TRUE(seen[i] == lan::TMainForm::kRed || seen[i] == lan::TMainForm::kSilver);
    }

    // Opening the server again stops the blinking, restores silver, and accepts new machines.
    main.Action("OpenO1")->trigger();
    EXPECT_TRUE(main.IsServerActive());
    EXPECT_FALSE(main.BreakSignalTimer().isActive());
    EXPECT_EQ(IndicatorColour(), lan::TMainForm::kSilver);
    auto again = Machine(4);
    EXPECT_TRUE(again->IsConnected());
    EXPECT_TRUE(PumpUntil([&] { return Indicator() == "1"; }, 5000));
}

TEST_F(LanMainFormTest, APortInUseIsNamedAndLeavesTheServerClosed) {
    QTcpServer other;
    // Another listener takes the form's port first, so the form cannot open its server at start.
    ASSERT_TRUE(other.listen(QHostAddress::Any, static_cast<quint16>(port)));
    lan::TMainForm& main = Start();
    EXPECT_FALSE(main.IsServerActive());
    // A server that failed to open blinks just as a broken one does.
    EXPECT_TRUE(main.BreakSignalTimer().isActive());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ERROR");
    // The error text must contain the port number.
    EXPECT_NE(boxes[0].text.find(std::to_string(port)), std::string::npos) << boxes[0].text;

    // Each failed attempt to open shows one more error box.
    main.Action("OpenO1")->trigger(); // still taken
    EXPECT_FALSE(main.IsServerActive());
    EXPECT_EQ(boxes.size(), 2u);
    other.close();
    main.Action("OpenO1")->trigger();
    EXPECT_TRUE(main.IsServerActive());
    EXPECT_FALSE(main.BreakSignalTimer().isActive());
}

TEST_F(LanMainFormTest, DefaultPortIs7891) {
    testsupport::ClearSettings();
    {
        // Built directly rather than through Start, from cleared settings.
        lan::TMainForm main;
        EXPECT_EQ(main.ServerPort(), 7891);
    }
    // A stored port no machine could reach is the default too.
    for (const int stored : {0, -5, 70000}) {
        LanSettings::Write(LanSettings::EthPortNumber, stored);
        lan::TMainForm main;
        EXPECT_EQ(main.ServerPort(), 7891) << stored;
    }
}

TEST_F(LanMainFormTest, LanguageAtStart) {
    // One start under a given system locale and stored settings, with the language the form must
    // choose and the state of the two menu items it must show.
    struct Case {
        const char* what;
        bool firstStart;
        int storedLanguage; // 0: none stored
        int primary;
        const char* abbrev;
        const char* module; // written beside the program, or null
        int expectLanguage;
        int expectStored;
        // englishTicked and otherTicked give the expected ticks on English2 and Japanese2;
        // otherEnabled gives whether Japanese2 can be chosen.
        bool englishTicked, otherTicked, otherEnabled;
    } cases[] = {
        {"first start, ENU", true, 0, 9, "ENU", nullptr, 1033, 1033, false, false, true},
        {"first start, German with module", true, 0, 7, "DEU", "qimralan.deu", 1031, 1031, false, true, true},
        {"stored Japanese without module", false, 1041, 7, "DEU", nullptr, 1033, 1033, true, false, false},
        {"English, no module for the system", false, 1033, 16, "ITA", nullptr, 1033, 1033, true, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ClearSettings();
        LanSettings::Write(LanSettings::EthPortNumber, port);
        // Every case starts from an empty program folder with no module loaded, so a module
        // written in an earlier case cannot affect a later one.
        ClearLanguageModule();
        fs::remove_all(program.Path());
        fs::create_directories(program.Path());
        if (!c.firstStart)
            LanSettings::Write(LanSettings::FirstStart, false);
        if (c.storedLanguage)
            LanSettings::Write(LanSettings::LangLocale, c.storedLanguage);
        if (c.module)
            std::ofstream(program / c.module) << "Japanese2.text\tGerman\n";
        language::SetSystemLocaleOverride(language::SystemLocale{c.primary, c.abbrev});
        lan::TMainForm& main = Start();
        EXPECT_EQ(main.Language(), c.expectLanguage);
        EXPECT_EQ(LanSettings::Read(LanSettings::LangLocale), c.expectStored);
        // Every start clears the first-start flag, whatever the case.
        EXPECT_FALSE(LanSettings::Read(LanSettings::FirstStart));
        EXPECT_EQ(main.Action("English2")->isChecked(), c.englishTicked);
        EXPECT_EQ(main.Action("Japanese2")->isChecked(), c.otherTicked);
        EXPECT_EQ(main.Action("Japanese2")->isEnabled(), c.otherEnabled);
        // The form is destroyed before the next case sets up its settings.
        form.reset();
    }
    // The German module's own text names the item at the next start.
    ClearLanguageModule();
    lan::TMainForm& main = Start();
    // The last case stored 1033, and a plain restart keeps that choice.
    EXPECT_EQ(main.Language(), 1033); // the last case stored English
    testsupport::ClearSettings();
    LanSettings::Write(LanSettings::EthPortNumber, port);
    LanSettings::Write(LanSettings::FirstStart, false);
    LanSettings::Write(LanSettings::LangLocale, 1031);
    std::ofstream(program / "qimralan.deu") << "Japanese2.text\tGerman\n";
    language::SetSystemLocaleOverride(language::SystemLocale{7, "DEU"});
    form.reset();
    // With 1031 stored and the German module present, the other item is ticked and carries the
    // text the module gives it.
    lan::TMainForm& german = Start();
    EXPECT_EQ(german.Language(), 1031);
    EXPECT_TRUE(german.Action("Japanese2")->isChecked());
    EXPECT_EQ(german.Action("Japanese2")->text(), "German");
}

TEST_F(LanMainFormTest, OtherLanguageIsChosenFromTheMenuAndTheProgramEnds) {
    LanSettings::Write(LanSettings::FirstStart, false);
    std::ofstream(program / "qimralan.fra") << "65534\tINFO\n";
    language::SetSystemLocaleOverride(language::SystemLocale{12, "FRA"});
    lan::TMainForm& main = Start();
    // The other item is named after the system locale.
    EXPECT_EQ(main.Action("Japanese2")->text(), "French");
    main.Menu("File1")->show();
    main.Action("Japanese2")->trigger();
    // Choosing the item stores 1036 and asks for a restart.
    EXPECT_EQ(LanSettings::Read(LanSettings::LangLocale), 1036);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please restart this program.");
    // The form closes itself within a second after the message.
    EXPECT_TRUE(PumpUntil([&] { return !main.isVisible(); }, 1000));
}

TEST_F(LanMainFormTest, SizeAndStateAcrossStarts) {
    {
        lan::TMainForm& main = Start();
        main.resize(640, 480);
        // Destroying the form stores its size and state.
        form.reset();
    }
    EXPECT_EQ(LanSettings::Read(LanSettings::MainWidth), 640);
    EXPECT_EQ(LanSettings::Read(LanSettings::MainHeight), 480);
    // A window closed in its normal state stores 0.
    EXPECT_EQ(LanSettings::Read(LanSettings::MainState), 0);
    {
        lan::TMainForm& main = Start();
        EXPECT_EQ(main.size(), QSize(640, 480));
        main.showMinimized();
        ASSERT_TRUE(PumpUntil([&] { return main.isMinimized(); }, 1000));
        form.reset();
    }
    // A window closed while minimized stores 2.
    EXPECT_EQ(LanSettings::Read(LanSettings::MainState), 2);
    lan::TMainForm& main = Start();
    // A start from stored state 2 opens maximized.
    EXPECT_TRUE(main.windowState() & Qt::WindowMaximized);
}

TEST_F(LanMainFormTest, AStoredSizeBeyondTheScreenOpensTheWindowWhollyOnIt) {
    LanSettings::Write(LanSettings::MainWidth, 100000);
    LanSettings::Write(LanSettings::MainHeight, 90000);
    lan::TMainForm& main = Start();
    const QRect screen = main.screen()->availableGeometry();
    // The title bar within reach, the window no larger than the screen.
    EXPECT_TRUE(screen.contains(main.frameGeometry().topLeft()));
    EXPECT_LE(main.width(), screen.width());
    EXPECT_LE(main.height(), screen.height());
}

TEST_F(LanMainFormTest, HelpAndAbout) {
    lan::TMainForm& main = Start();
    // The help file is looked for under the start folder, in engh/LANHELP.HLP.
    const fs::path help = fs::path(start.Path()) / "engh" / "LANHELP.HLP";
    // Without its file the operator is told, naming it.
    main.Action("Help")->trigger();
    // With the file absent, nothing is opened, and an error box names the full path.
    EXPECT_TRUE(helpOpened.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_NE(boxes[0].text.find(help.string()), std::string::npos) << boxes[0].text;
    fs::create_directories(help.parent_path());
    std::ofstream(help) << "help";
    main.Action("Help")->trigger();
    ASSERT_EQ(helpOpened.size(), 1u);
    EXPECT_EQ(helpOpened[0], help);
    // Once the file exists, help opens it and no new box appears.
    EXPECT_EQ(boxes.size(), 1u);
    std::string version;
    // The dialog hook reads the label named Version and returns 1 as the dialog's result.
    onDialog = [&](QDialog& dialog) {
        if (auto* label = dialog.findChild<QLabel*>("Version"))
            version = label->text().toStdString();
        return 1;
    };
    main.Action("HelpAbout1")->trigger();
    EXPECT_EQ(version, "Version A1.09");
}

TEST(LanProgram, SecondInstanceEndsAtOnceWithoutAWindow) {
    testsupport::TempFolder config;
    // Runs the real program in two processes with their own settings file, so no test fixture is
    // involved.
    const int port = FreePort();
    fs::create_directories(config / "Qimra");
    std::ofstream(config / "Qimra" / "QimraEth.ini") << "[ETHPORT]\nethPortNumber=" << port << "\n";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // XDG_CONFIG_HOME points both processes at the temporary folder, so they read the ini file
    // written above.
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.Path().string()));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(QString::fromStdString(config.Path().string()));
    first.setProgram(QIMRALAN_PROGRAM);
    first.start();
    ASSERT_TRUE(first.waitForStarted(testsupport::Generous(1000)));
    // The first holds its lock before its server listens.
    ASSERT_TRUE(PumpUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
            return probe.waitForConnected(100);
        },
        3000));
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setProgram(QIMRALAN_PROGRAM);
    second.start();
    // The second process must exit on its own within the generous deadline with code 1, while the
    // first keeps running.
    ASSERT_TRUE(second.waitForFinished(testsupport::Generous(1000)));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);
    // The first process is killed, since it would otherwise keep running.
    first.kill();
    first.waitForFinished(5000);
}

} // namespace
