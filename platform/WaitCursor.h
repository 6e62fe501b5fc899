#pragma once
// The hourglass (or another busy shape) over the whole program while a command
// runs. It shows from construction (unless made hidden), can be taken off early
// and shown again, and is off on every path out of the scope or when its owner goes.
#include <QApplication>
#include <QCursor>

namespace platform {

class WaitCursor {
public:
    explicit WaitCursor(bool shown = true) : WaitCursor(Qt::WaitCursor, shown) {}
    explicit WaitCursor(Qt::CursorShape shape, bool shown = true) : shape_(shape) { Show(shown); }
    ~WaitCursor() { Show(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void Show(bool on) {
        if (on == shown_)
            return;
        shown_ = on;
        if (on)
            QApplication::setOverrideCursor(QCursor(shape_));
        else
            QApplication::restoreOverrideCursor();
    }
    // Off before the scope ends; later calls do nothing.
    void Restore() { Show(false); }

private:
    Qt::CursorShape shape_;
    bool shown_ = false;
};

} // namespace platform
