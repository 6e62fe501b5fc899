/*
 * Test helpers built on Qt and POSIX that act on this process alone. They wipe its settings store
 * and sample one pixel of a list row. They save window pictures when QIMRA_SHOTS names a folder,
 * and run code under a lowered file-size limit. They pump the main thread's events until a
 * condition holds, with a real-clock Deadline. They also write a small sample tape, change the
 * program clock's scale for a scope, and find the visible wait box by its object name.
 */
#include "tests/support/TestSupport.h"

#include "design/NewQimraTape.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QSettings>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace testsupport {
namespace fs = std::filesystem;

void ClearSettings() {
    QSettings store(QSettings::IniFormat, QSettings::UserScope, "Qimra",
                    QString::fromStdString(platform::SettingsApplication()));
    // sync() writes the emptied store out at once, so a store opened next in this process finds no
    // keys.
    store.clear();
    store.sync();
}

QColor SwatchColour(QListWidget* list, int row, int swatchLeft) {
    const QRect rect = list->visualItemRect(list->item(row));
    const QImage image = list->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // The image is in device pixels, so the logical point is scaled by the ratio. The point lies 2
    // px inside the swatch's left edge and 2 px above the row's bottom. For example, ratio 2,
    // rect.left 0, swatchLeft 4 and rect.bottom 19 give pixel (12, 34).
    return image.pixelColor(static_cast<int>((rect.left() + swatchLeft + 2) * ratio),
                            static_cast<int>((rect.bottom() - 2) * ratio));
}

void Keep(QWidget& window, const char* name) {
    if (std::getenv("QIMRA_SHOTS"))
        Keep(window.grab().toImage(), name);
}

void Keep(const QImage& picture, const char* name) {
    if (const char* folder = std::getenv("QIMRA_SHOTS"))
        picture.save(QString("%1/%2.png").arg(folder, name));
}

void WithFileSizeLimit(std::size_t maxBytes, const std::function<void()>& body) {
    rlimit saved{};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) {
        ADD_FAILURE() << "getrlimit";
        return;
    }
    // With SIGXFSZ ignored, a write past the limit returns an error instead of the signal ending
    // the process; the old handler is put back after body.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    // Only the soft limit is lowered and the hard one is kept, so the saved limit can be set again
    // afterwards.
    full.rlim_cur = maxBytes;
    if (::setrlimit(RLIMIT_FSIZE, &full) != 0)
        ADD_FAILURE() << "setrlimit";
    else
        body();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    // The deadline runs on the real clock, and pred is tested every 5 program milliseconds of
    // event processing.
    const Deadline deadline(timeoutMs);
    while (!pred()) {
        if (deadline.Passed())
            return false;
        platform::WaitProcessingEvents(5);
    }
    return true;
}

void PumpFor(int programMs) {
    platform::WaitProcessingEvents(programMs);
}

fs::path WriteSampleTape(const fs::path& path) {
    StitchList list;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
    // The x steps cycle -3..3 and the y steps alternate -4 and 5: i = 0 gives (-3, -4), i = 1
    // gives (-2, 5).
    for (int i = 0; i < 40; ++i)
        list.Emplace(StitchRecord::Move(i % 7 - 3, i % 2 ? 5 : -4));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    TNewQimraTape writer(list);
    // An empty path tells the caller the write failed.
    return writer.WriteTape(1, path) ? path : fs::path();
}

TimeScaleScope::TimeScaleScope(double scale) : saved_(platform::TimeScale()) {
    platform::SetTimeScale(scale);
}
TimeScaleScope::~TimeScaleScope() {
    platform::SetTimeScale(saved_);
}

QDialog* FileWaitBox() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "FileWaitBox" && window->isVisible())
            return qobject_cast<QDialog*>(window);
    return nullptr;
}

} // namespace testsupport
