// qimralink's Save dialog on a share that answers each file call only after
// 0.1 s (a FUSE folder of the test support; another delay in ms as the first
// argument): the design lies in the share among twenty others, Save As opens
// the dialog on it, and the operator types "T01.tap" into its name field and
// presses Return, a key every 150 ms from the event loop. Measured: the time
// from the first key until the dialog has taken the name, and the longest
// the main thread's event loop went without answering (a 5 ms timer's
// longest gap) meanwhile. The save that follows is SaveAsShareBench's.
//
// Measured here (Release, 0.1 s share, a shared 8-core machine at a load of
// 6 to 8), three runs each:
//   before (Qt's file dialog, looking the name up as it is typed): taken
//   after 5.82, 5.84 and 5.83 s, longest stall 1.11, 1.11 and 1.10 s;
//   now: taken after 1.80, 1.80 and 1.80 s (the keys' own 1.35 s, then the
//   look at the name on the share), longest stall 0.01 s each time.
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
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {
// The operator's keys come this far apart.
constexpr int kKeyGapMs = 150;
} // namespace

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
            // A key every kKeyGapMs, each from the event loop, as a typist's come.
            std::vector<std::function<void()>> keys{
                [field] { QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier); }};
            for (const char key : std::string("T01.tap"))
                keys.emplace_back([field, key] { QTest::keyClick(field, key); });
            keys.emplace_back([field] { QTest::keyClick(field, Qt::Key_Return); });
            std::size_t next = 0;
            QTimer typist;
            QObject::connect(&typist, &QTimer::timeout, [&] {
                if (next == keys.size())
                    return typist.stop();
                keys[next++]();
            });
            typist.start(kKeyGapMs);
            QElapsedTimer wait;
            wait.start();
            while ((next < keys.size() || dialog.isVisible()) && wait.elapsed() < 60000)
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
        std::printf("keys                              %d ms apart\n", kKeyGapMs);
        std::printf("typed and taken after             %.2f s (%s)\n", typedAfter / 1000.0,
                    saved ? "saved" : ("not saved: " + box).c_str());
        std::printf("longest event-loop stall          %.2f s\n", longest / 1000.0);
        return saved ? 0 : 1;
    });
}
