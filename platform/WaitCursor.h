#pragma once
// The hourglass over the whole program while a command runs; the cursor comes
// back on every path out of the scope.
#include <QApplication>
#include <QCursor>

namespace platform {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace platform
