#include "link/MainForm.h"
#include "link/CommandLine.h"
#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "tests/link/MainFormFixture.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"

#include <QAction>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
struct BoxRecorder {
    BoxRecorder() {
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
    }
    ~BoxRecorder() { platform::SetMessageBoxHook(nullptr); }
};
} // namespace

TEST(CommandLine, DesignPathCases) {
    testsupport::TempFolder folder;
    testsupport::WriteFileBytes(folder / "A.TAP", {0});
    testsupport::WriteFileBytes(folder / "old.dsz.bak", {0});
    const std::string dir = folder.Path().string();
    struct Case {
        std::string line;
        int expected;
    } cases[] = {
        {"", kNoDesign},
        {dir + "/A.TAP", kDesignExists},
        {dir + "/B.tap", kDesignMissing},
        {"\"" + dir + "/A.TAP\"", kNoDesign},  // quoted
        {"A.TAP", kNoDesign},                  // no root
        {dir + "/old.dsz.bak", kDesignExists}, // the extension need not end the name
        {dir + "/readme.txt", kNoDesign},
        {"/" + std::string(300, 'x') + ".tap", kNoDesign}, // too far from the root
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseCommandLineDesign(c.line), c.expected) << c.line;
        // The start only tells whether the text names a design; the file is looked at later.
        EXPECT_EQ(CommandLineDesignAtStart(c.line), c.expected == kNoDesign ? kNoDesign : kDesignNamed)
            << c.line;
    }
    EXPECT_EQ(JoinCommandLine({"/a b/c.tap"}), "/a b/c.tap");

    // Names relative to the caller's folder are taken there; the check then
    // sees a full path, and a name that is no design stays ignored.
    struct Relative {
        std::vector<std::string> arguments;
        int expected;
    } relatives[] = {
        {{"A.TAP"}, kDesignExists},
        {{"./A.TAP"}, kDesignExists},
        {{"B.tap"}, kDesignMissing},
        {{"readme.txt"}, kNoDesign},
        {{"-style", "fusion"}, kNoDesign},
        {{dir + "/A.TAP"}, kDesignExists}, // a full path stays as it is
        {{}, kNoDesign},
    };
    for (const Relative& r : relatives) {
        const std::string text = CommandLineDesignText(r.arguments, dir);
        EXPECT_EQ(ParseCommandLineDesign(text), r.expected) << text;
    }
    EXPECT_EQ(CommandLineDesignText({"a b.tap"}, "/x"), "/x/a b.tap");
}

TEST(MainForm, WindowPlacementRoundTripsAndMinimizedIsStoredAsNormal) {
    testsupport::ClearSettings();
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    BoxRecorder boxes;
    {
        TMainForm form;
        form.FormCreate();
        form.show();
        form.resize(700, 500);
        form.showMinimized();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(LinkSettings::Read(LinkSettings::MainState), 0);
    EXPECT_GT(LinkSettings::Read(LinkSettings::MainWidth), 0);
    {
        TMainForm form;
        form.FormCreate();
        form.show();
        form.showMaximized();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(LinkSettings::Read(LinkSettings::MainState), 2);
    LinkSettings::Write(LinkSettings::MainState, 0);
    LinkSettings::Write(LinkSettings::MainWidth, 640);
    LinkSettings::Write(LinkSettings::MainHeight, 480);
    {
        TMainForm form;
        form.FormCreate();
        EXPECT_EQ(form.width(), 640);
        EXPECT_EQ(form.height(), 480);
        EXPECT_EQ(form.windowTitle(), "QIMRA LINK");
        EXPECT_FALSE(form.isMaximized());
        // Centred at the size it was given.
        if (QScreen* screen = form.screen()) {
            const QPoint offset = form.frameGeometry().center() - screen->availableGeometry().center();
            EXPECT_LE(offset.manhattanLength(), 2);
        }
    }
    // A stored size beyond the screen opens the window wholly on it.
    LinkSettings::Write(LinkSettings::MainWidth, 100000);
    LinkSettings::Write(LinkSettings::MainHeight, 90000);
    {
        TMainForm form;
        form.FormCreate();
        form.show();
        QCoreApplication::processEvents();
        const QRect screen = form.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(form.frameGeometry().topLeft()))
            << form.frameGeometry().x() << "," << form.frameGeometry().y();
        EXPECT_LE(form.width(), screen.width());
        EXPECT_LE(form.height(), screen.height());
    }
}

TEST(MainForm, StartModeSetsTheCommands) {
    testsupport::ClearSettings();
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    LinkSettings::Write(LinkSettings::MachineType, "PAST");
    BoxRecorder boxes;
    {
        TMainForm form;
        form.FormCreate();
        EXPECT_TRUE(form.Action("tbtnSendMode")->isChecked());
        EXPECT_TRUE(form.Action("tbtnOpen")->isEnabled());
        EXPECT_FALSE(form.Action("tbtnRemoteMode")->isEnabled());
        EXPECT_FALSE(form.Action("PRoduct1")->isEnabled());
        EXPECT_FALSE(form.Action("tbtnPatternSend")->isEnabled());
        EXPECT_TRUE(form.Link().MachineTypePast());
    }
    LinkSettings::Write(LinkSettings::MachineType, "ODD");
    {
        TMainForm form;
        form.FormCreate();
        EXPECT_TRUE(form.Action("tbtnRemoteMode")->isEnabled());
        EXPECT_TRUE(form.Action("PRoduct1")->isEnabled());
        EXPECT_EQ(LinkSettings::Read(LinkSettings::MachineType), "TWOWAY");
        EXPECT_FALSE(form.Link().MachineTypePast());
        // A type applied later (the options dialog) reaches the serial link too.
        form.SetMachineType(1);
        EXPECT_TRUE(form.Link().MachineTypePast());
        form.SetMachineType(0);
        EXPECT_FALSE(form.Link().MachineTypePast());
    }
}

TEST(MainForm, MissingCommandLineDesignIsReportedOnceAtTheFirstPaint) {
    testsupport::ClearSettings();
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    BoxRecorder boxes;
    TMainForm form;
    form.SetCommandLineDesign("/no/such/design.tap", kDesignMissing);
    form.FormCreate();
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return !platform::RecordedMessageBoxes().empty(); },
                                testsupport::Generous(1000)));
    // Later paints do not look at the command line again.
    for (int i = 0; i < 3; ++i) {
        form.update();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text, "Pattern is not found!");
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "Warning");
}

// The program is started on a design of a share that does not answer: the
// window shows and is never held while the design is looked for (before, the
// start looked at it before any window was made, and waited for the share);
// the operator is told that it is not found, once.
TEST(MainForm, ACommandLineDesignOnAShareThatDoesNotAnswerNeverHoldsTheStart) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::ClearSettings();
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    BoxRecorder boxes;
    testsupport::TStuckFolder share;
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    share.AddFile("rose.tap", {0x80, 0x0A, 0x00, 0x00});
    share.Hold();
    testsupport::MainThreadWaits waits;
    // As the entry composes the program.
    const std::string text = CommandLineDesignText({"rose.tap"}, share.Path().string());
    TMainForm form;
    form.SetCommandLineDesign(text, CommandLineDesignAtStart(text));
    form.FormCreate();
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return !platform::RecordedMessageBoxes().empty(); },
                                testsupport::kMustHappenMs));
    for (int i = 0; i < 3; ++i) {
        form.update();
        QCoreApplication::processEvents();
    }
    const double longest = waits.LongestMs();
    share.Release();
    guard.End();
    EXPECT_FALSE(guard.Fired()) << "the start waited for the share";
    EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text, "Pattern is not found!");
    EXPECT_EQ(form.DesignWindowCount(), 0);
}

TEST(MainForm, AnIdleWindowStopsPainting) {
    testsupport::ClearSettings();
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    LinkSettings::Write(LinkSettings::CommMethod, LinkSettings::kCommUsb); // no serial port to watch
    BoxRecorder boxes;
    TMainForm form;
    form.FormCreate();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Paints of the main window or anything in it while nobody does anything.
    struct PaintCounter : QObject {
        QWidget* window = nullptr;
        int paints = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->window() == window)
                ++paints;
            return false;
        }
    } counter;
    counter.window = &form;
    // The paints that follow the last change may come late on a loaded
    // machine; a window that keeps painting paints in every second.
    const auto idlePaints = [&] {
        QTest::qWait(platform::ScaledInterval(500));
        QCoreApplication::instance()->installEventFilter(&counter);
        for (int second = 0; second < 5; ++second) {
            counter.paints = 0;
            QTest::qWait(platform::ScaledInterval(1000));
            if (counter.paints == 0)
                break;
        }
        QCoreApplication::instance()->removeEventFilter(&counter);
        return counter.paints;
    };
    EXPECT_EQ(idlePaints(), 0);

    // The same with a design open, its line in the status bar.
    testsupport::TempFolder folder;
    ASSERT_TRUE(OpenOneStitchDesign(form, folder.Path()));
    EXPECT_EQ(idlePaints(), 0);
}

// The program started the way run.sh starts it: in a folder of its own, with
// the folder the command was typed in named in QIMRA_CALLER_DIR and the design
// by a relative name. The program removes the open-pattern scrap file from its
// start folder after every design it opens, which the test waits for.
TEST(Program, ARelativeDesignArgumentOpensFromTheCallersFolder) {
    testsupport::ClearSettings();
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    testsupport::TempFolder start;
    testsupport::TempFolder caller;
    fs::create_directories(caller / "designs");
    testsupport::WriteSampleTape(caller / "designs" / "sample.tap");
    const fs::path scrap = start / "qm1ptn.tmp";
    testsupport::WriteFileBytes(scrap, {0});

    QProcess program;
    program.setProgram(QIMRALINK_PROGRAM);
    program.setArguments({"designs/sample.tap"});
    program.setWorkingDirectory(QString::fromStdString(start.Path().string()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QIMRA_CALLER_DIR", QString::fromStdString(caller.Path().string()));
    program.setProcessEnvironment(environment);
    program.start();
    ASSERT_TRUE(program.waitForStarted(testsupport::Generous(1000)));
    EXPECT_TRUE(QTest::qWaitFor([&scrap] { return !fs::exists(scrap); }, testsupport::Generous(3000)));
    EXPECT_EQ(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished(testsupport::Generous(500));
}

TEST(Program, SecondInstanceEndsAtOnce) {
    testsupport::ClearSettings();
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    QProcess first;
    first.setProgram(QIMRALINK_PROGRAM);
    first.start();
    ASSERT_TRUE(first.waitForStarted(testsupport::Generous(1000)));
    // The first holds its lock before it writes its language at start-up.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return platform::IniSettings().ValueExists(LinkSettings::LangLocale.section,
                                                       LinkSettings::LangLocale.name);
        },
        testsupport::Generous(3000)));
    QProcess second;
    second.setProgram(QIMRALINK_PROGRAM);
    second.start();
    ASSERT_TRUE(second.waitForFinished(testsupport::Generous(1000)));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(5000);
}
