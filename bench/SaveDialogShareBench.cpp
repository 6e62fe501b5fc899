// qimralink's Save dialog on a share that answers each file call only after
// 0.1 s (a FUSE folder of the test support; another delay in ms as the first
// argument): the design lies in the share, Save As opens the dialog on it,
// and the operator types "T01.tap" into its name field key by key and
// presses Return. Measured: the time from the first key until the dialog
// has taken the name, and the longest the main thread's event loop went
// without answering (a 5 ms timer's longest gap) from the dialog shown
// until then. The save that follows is SaveAsShareBench's.
//
// Measured here (Debug build with sanitizers, 0.1 s share, a shared 8-core
// machine), three runs each:
//   before (Qt's file dialog): typed and taken after 6.16, 6.07 and 6.10 s,
//   longest stall 0.81, 0.81 and 0.81 s;
//   now: typed and taken after 0.69, 0.70 and 0.68 s (the look at the name
//   on the share), longest stall 0.03, 0.03 and 0.03 s.
#include "bench/LoopStall.h"
#include "bench/ShareBench.h"
#include "link/MainForm.h"
#include "platform/Dialogs.h"
#include "tests/support/core/StuckFolder.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    return benchdesign::RunShareBench(argc, argv, [](const benchdesign::TShareBenchStart& started) {
        // The design lies in the share, with a folder's worth of others.
        std::ifstream in(started.design, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        testsupport::TStuckFolder share;
        share.AddFile("lily.tap", bytes);
        for (int i = 1; i <= 20; ++i)
            share.AddFile("D" + std::to_string(i) + ".tap", {0x00, 0x00, 0xF3});

        QElapsedTimer clock;
        clock.start();
        qint64 typedAfter = -1;
        qint64 longest = -1;
        platform::SetModalHook([&](QDialog& dialog) {
            dialog.show();
            QApplication::processEvents();
            QLineEdit* field = nullptr;
            for (QLineEdit* edit : dialog.findChildren<QLineEdit*>())
                if (edit->isVisible())
                    field = edit;
            if (!field)
                return int(QDialog::Rejected);
            benchdesign::TLoopStallWatch stalls(clock);
            const qint64 first = clock.elapsed();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            for (const char key : std::string("T01.tap"))
                QTest::keyClick(field, key);
            QTest::keyClick(field, Qt::Key_Return);
            QElapsedTimer wait;
            wait.start();
            while (dialog.isVisible() && wait.elapsed() < 60000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            stalls.Tick();
            typedAfter = clock.elapsed() - first;
            longest = stalls.Longest();
            share.AnswerSlowly(std::chrono::milliseconds(0)); // the save is not measured here
            return dialog.result();
        });
        std::string box;
        platform::SetMessageBoxHook([&box](const platform::MessageBoxRequest& request) {
            box = request.text;
            return int(platform::IdYes);
        });

        TMainForm form;
        form.FormCreate();
        form.show();
        if (!form.OpenDesignByName((share / "lily.tap").string()) || !form.ActiveView()) {
            std::fprintf(stderr, "could not open the design\n");
            return 1;
        }
        QApplication::processEvents();
        share.AnswerSlowly(started.delay);
        std::string savedAs;
        QTimer::singleShot(0, [&] {
            form.Action("SaveAs1")->trigger();
            savedAs = form.ActiveView() ? form.ActiveView()->GetFileName() : std::string();
            QApplication::quit();
        });
        QApplication::exec();
        share.Release();
        platform::SetModalHook(nullptr);
        platform::SetMessageBoxHook(nullptr);

        const bool saved = savedAs == (share / "T01.tap").string();
        std::printf("share answering each call after   %lld ms\n",
                    static_cast<long long>(started.delay.count()));
        std::printf("typed and taken after             %.2f s (%s)\n", typedAfter / 1000.0,
                    saved ? "saved" : ("not saved: " + box).c_str());
        std::printf("longest event-loop stall          %.2f s\n", longest / 1000.0);
        return saved ? 0 : 1;
    });
}
