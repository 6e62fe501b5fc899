// qimralink's Save As to a share that answers each file call only after
// 0.1 s (a FUSE folder of the test support; another delay in ms as the first
// argument): the time from the command until the design is saved there, and
// the longest the main thread's event loop went without answering (a 5 ms
// timer's longest gap) meanwhile. The Save dialog is answered with the
// share's path at once; the folder turns slow as the save looks at it.
//
// Measured here (Debug build with sanitizers, 0.1 s share, a busy machine):
//   now (the look and the placement off the main thread): saved after
//   2.14 s, longest stall 0.11 s (the Save dialog's own making included).
// Three runs of each on a shared 8-core machine at a load of 24 to 60:
//   before (both on the main thread): saved after 3.60, 2.85 and 3.46 s,
//   the main thread stalled all that time (3.60, 2.85 and 3.46 s);
//   now: saved after 2.87, 2.52 and 3.72 s, longest stall 0.74, 0.40 and
//   1.10 s, all within the command's first 1.5 s: main-thread work at the
//   start, slowed by the load, not a wait for the share (as long with a
//   share that answers at once, 0.5 s, or after 1 s, 0.59 s).
// In Release at a load of 6 to 8, three runs each: with Qt's file dialog
// saved after 2.04, 2.03 and 2.02 s, longest stall 0.03, 0.03 and 0.02 s;
// with the Save dialog of our own (its look at the name typed on a file
// job) saved after 2.01 s, longest stall 0.01 s each time.
#include "bench/LoopStall.h"
#include "bench/ShareBench.h"
#include "link/MainForm.h"
#include "platform/Dialogs.h"
#include "tests/support/core/StuckFolder.h"
#include "widgets/SaveDialog.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char* argv[]) {
    return benchdesign::RunShareBench(argc, argv, [](const benchdesign::TShareBenchStart& started) {
        const std::chrono::milliseconds delay = started.delay;
        const fs::path design = started.design;
        testsupport::TStuckFolder share;
        share.AddFile("ROSE.TAP", {1, 2, 3});
        const fs::path target = share / "lily.tap";
        platform::SetModalHook([&](QDialog& dialog) {
            auto* save = qobject_cast<TSaveDialog*>(&dialog);
            if (!save)
                return int(QDialog::Rejected);
            save->edSaveFileName->setText(QString::fromStdString(target.string()));
            save->btnSaveOk->click();
            return save->result();
        });
        std::string box;
        platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& request) {
            box = request.text;
            return int(platform::IdYes);
        });

        TMainForm form;
        form.FormCreate();
        form.show();
        if (!form.OpenDesignByName(design.string()) || !form.ActiveView()) {
            std::fprintf(stderr, "could not open the design\n");
            return 1;
        }
        TViewForm& view = *form.ActiveView();
        QApplication::processEvents();
        // Only the save asks for the information file of the name.
        share.AnswerSlowlyFromLookupOf("lily.qm1", delay);

        QElapsedTimer clock;
        clock.start();
        benchdesign::TLoopStallWatch stalls(clock);
        qint64 savedAfter = -1;
        std::string savedAs;
        QTimer::singleShot(0, [&] {
            form.Action("SaveAs1")->trigger();
            savedAfter = clock.elapsed();
            stalls.Tick(); // the loop is left before it ticks again
            savedAs = view.GetFileName();
            QApplication::quit();
        });
        QApplication::exec();
        share.Release();
        platform::SetModalHook(nullptr);
        platform::SetMessageBoxHook(nullptr);

        const bool saved = savedAs == target.string() && share.FileBytes("lily.tap").size() > 0;
        std::printf("share answering each call after   %lld ms\n", static_cast<long long>(delay.count()));
        std::printf("Save As ended after               %.2f s (%s)\n", savedAfter / 1000.0,
                    saved ? "saved" : ("not saved: " + box).c_str());
        std::printf("longest event-loop stall          %.2f s (ended %.2f s after the command)\n",
                    stalls.Longest() / 1000.0, stalls.LongestEnded() / 1000.0);
        return saved ? 0 : 1;
    });
}
