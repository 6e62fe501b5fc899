// A shutdown during a drag of a design from the library's list onto a
// folder of its tree. Qt's drag runs a loop of its own only on a real
// display, so the test runs itself again on a display of its own
// (xvfb-run), where the pointer drags the design as a user's hand does
// (XTest) and the signal comes while the drop's question is up; the program
// must end as at any shutdown: exit status 0 and the machine's log whole.
#include "lan/LanSettings.h"
#include "library/PatternForm.h"
#include "platform/ShutdownSignals.h"
#include "platform/Storage.h"
#include "tests/lan/MachineFixture.h"
#include "tests/support/core/TestFiles.h"

#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

#ifdef QIMRA_HAVE_XTEST
#include "bench/XClicks.h"
#endif

namespace {
using namespace lantest;

// Set in the run on the display of its own.
constexpr const char* kOnDisplay = "QIMRA_DRAG_ON_DISPLAY";

#ifdef QIMRA_HAVE_XTEST
// The run on the display: the library open on a folder, its design dragged
// onto the folder's sub-folder, the signal sent once the drop's question is
// shown. Everything after the signal goes as the program's entry has it.
void DragAndEnd() {
    ASSERT_TRUE(benchdesign::OpenXClicks()) << "no XTest on " << std::getenv("DISPLAY");
    MachineFixture fixture;
    const fs::path root = fixture.start.Path() / "disk";
    const fs::path designs = root / "designs";
    fs::create_directories(designs / "sub");
    testsupport::WriteSampleTape(designs / "A.TAP");
    platform::SetStorageOverride(root, {storage::DriveType::Removable, false, {}});
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    MachineFixture::Machine m2;
    ASSERT_TRUE(fixture.StartWithM2LoggedIn(m2));
    const fs::path log = fixture.start.Path() / "M2.lgh";

    const auto shutdown = fixture.EndAtSignalsAsTheProgram();
    // The drop's question is a real box on the screen.
    platform::SetMessageBoxHook(nullptr);
    bool asked = false;
    fixture.onDialog = [&](QDialog& dialog) {
        auto* library = qobject_cast<library::TfrmPattern*>(&dialog);
        if (!library)
            return 0;
        // The hand's steps, one per tick of a timer of the library's loop
        // (and of the drag's, once it runs).
        int step = 0;
        QPoint from, to;
        QTimer hand;
        QObject::connect(&hand, &QTimer::timeout, library, [&] {
            if (step == 0) {
                // Shown, listed, and the sub-folder in view.
                if (!library->windowHandle() || !library->windowHandle()->isExposed() ||
                    library->ListModel()->rowCount() != 1)
                    return;
                QTreeWidgetItem* folder = library->tvFolder->currentItem();
                library->tvFolder->expandItem(folder);
                if (folder->childCount() != 1)
                    return;
                QListView* list = library->ListView1;
                from = list->viewport()->mapToGlobal(
                    list->visualRect(library->ListModel()->index(0, 0)).center());
                to = library->tvFolder->viewport()->mapToGlobal(
                    library->tvFolder->visualItemRect(folder->child(0)).center());
                benchdesign::XMovePointer(from.x(), from.y());
            } else if (step == 1) {
                benchdesign::XLeftButton(true);
            } else if (step <= 11) {
                const QPoint at = from + (to - from) * (step - 1) / 10;
                benchdesign::XMovePointer(at.x(), at.y());
            } else if (step == 12) {
                benchdesign::XLeftButton(false);
            } else {
                // The signal once the question is up.
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(window);
                        box && box->isVisible() && box->text().contains("Copy. Sure?")) {
                        asked = true;
                        hand.stop();
                        ::kill(::getpid(), SIGTERM);
                    }
                return;
            }
            ++step;
        });
        hand.start(50);
        return library->exec();
    };
    fixture.form->Action("PatternP2")->trigger();
    EXPECT_TRUE(asked) << "the drop asked nothing";
    EXPECT_TRUE(shutdown->Received());
    EXPECT_FALSE(fixture.form->isVisible());
    EXPECT_EQ(LineTexts(log), (std::vector<std::string>{"Log-out", "Log-in"}));
    EXPECT_FALSE(fs::exists(designs / "sub" / "A.TAP")) << "copied though the program ended first";
}
#endif

} // namespace

TEST(LibraryDrag, ASignalWhileADropAsksEndsTheProgramWithItsLogWhole) {
#ifndef QIMRA_HAVE_XTEST
    GTEST_SKIP() << "built without XTest";
#else
    if (std::getenv(kOnDisplay)) {
        DragAndEnd();
        return;
    }
    const QString xvfb = QStandardPaths::findExecutable("xvfb-run");
    if (xvfb.isEmpty())
        GTEST_SKIP() << "no xvfb-run";
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kOnDisplay, "1");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // On a real display Qt loads the desktop's bus library, whose own
    // allocations the leak checker would take for the program's.
    const QString asan = environment.value("ASAN_OPTIONS");
    environment.insert("ASAN_OPTIONS", asan.isEmpty() ? "detect_leaks=0" : asan + ":detect_leaks=0");
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(xvfb, {"-a", "-s", "-screen 0 1024x768x24", QCoreApplication::applicationFilePath(),
                     "--gtest_filter=LibraryDrag.ASignalWhileADropAsksEndsTheProgramWithItsLogWhole"});
    // The display, the program and its drag start on a computer that may be
    // busy with a whole suite: only a program that never ends takes two minutes.
    run.setChildProcessModifier([] { ::setpgid(0, 0); });
    ASSERT_TRUE(run.waitForStarted(testsupport::kMustHappenMs));
    const bool ended = run.waitForFinished(4 * testsupport::kMustHappenMs);
    if (!ended)
        ::kill(-static_cast<pid_t>(run.processId()), SIGKILL); // the display and the program with it
    const std::string said = run.readAll().toStdString();
    ASSERT_TRUE(ended) << said;
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(run.exitCode(), 0) << said;
#endif
}
