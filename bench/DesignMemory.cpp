// Resident memory of the link program's main window with a design of one
// million records open: the design file is written by a child process (so
// that none of its memory stays in this one), then the main window opens it
// as a user would, on Qt's offscreen platform, and paints it once. Prints the
// resident set (VmRSS) before and after the open, again with the design
// window maximized and its needle points shown (when the window keeps its
// stitches apart from the points), and the peak (VmHWM).
#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/BenchDesign.h"
#include "bench/LinkMainWindow.h"
#include "bench/OffscreenHome.h"
#include "bench/ProcessStatus.h"
#include "link/MainForm.h"
#include "widgets/ViewForm.h"

namespace {

constexpr int kRecords = 1000000;

using benchdesign::StatusMegabytes;

} // namespace

int main(int argc, char** argv) {
    const benchdesign::OffscreenHome home;
    const std::string base = home.Path();
    const std::string path = base + "/large.tap";
    if (!benchdesign::WriteLargeDesignApart(path, kRecords)) {
        std::fprintf(stderr, "could not write the design\n");
        return 1;
    }

    QApplication app(argc, argv);
    TMainForm form;
    benchdesign::StartMainWindow(form, QSize(1024, 768));
    const double before = StatusMegabytes("VmRSS:");
    if (!form.OpenDesignByName(path) || !form.ActiveView()) {
        std::fprintf(stderr, "could not open the design\n");
        return 1;
    }
    TViewForm& view = *form.ActiveView();
    QApplication::processEvents();
    view.findChild<QWidget*>("Image1")->grab();
    const double after = StatusMegabytes("VmRSS:");
    std::printf("records in the design      %zu\n", view.Stitches().Count());
    std::printf("resident before the open   %.1f MB\n", before);
    std::printf("resident with it open      %.1f MB\n", after);
    std::printf("the open added             %.1f MB\n", after - before);
    if (auto* frame = qobject_cast<QMdiSubWindow*>(view.parentWidget()))
        frame->showMaximized();
    form.Action("tbtnNdlDown")->trigger();
    QApplication::processEvents();
    view.findChild<QWidget*>("Image1")->grab();
    std::printf("maximized, needle points   %.1f MB (image %dx%d)\n", StatusMegabytes("VmRSS:"),
                view.Image().width(), view.Image().height());
    std::printf("peak resident              %.1f MB\n", StatusMegabytes("VmHWM:"));
    return 0;
}
