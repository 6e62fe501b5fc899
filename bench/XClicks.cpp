#include "bench/XClicks.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace benchdesign {
namespace {
Display* display = nullptr;
}

bool OpenXClicks() {
    if (!display)
        display = ::XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    return display && ::XTestQueryExtension(display, &event, &error, &major, &minor);
}

void XClick(int x, int y) {
    ::XTestFakeMotionEvent(display, -1, x, y, 0);
    ::XTestFakeButtonEvent(display, 1, True, 0);
    ::XTestFakeButtonEvent(display, 1, False, 0);
    ::XFlush(display);
}

} // namespace benchdesign
