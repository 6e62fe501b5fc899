#include "bench/XClicks.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace benchdesign {
namespace {
Display* display = nullptr;
pid_t startedManager = 0;
std::string managerConfig;

// Whether a window manager has announced itself on the root window.
bool ManagerRuns() {
    const Atom check = ::XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = ::XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                            XA_WINDOW, &type, &format, &count, &after, &data);
    const bool runs = status == Success && type == XA_WINDOW && count == 1;
    if (data)
        ::XFree(data);
    const Atom selection = ::XInternAtom(display, "WM_S0", False);
    return runs || ::XGetSelectionOwner(display, selection) != None;
}
} // namespace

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

bool StartWindowManager(std::string& error) {
    if (!display) {
        error = "no connection to the X server";
        return false;
    }
    if (ManagerRuns())
        return true;
    // An empty configuration: window frames and nothing else (no tray, no programs started).
    char config[] = "/tmp/bench_drawing_jwmrc_XXXXXX";
    const int fd = ::mkstemp(config);
    if (fd < 0) {
        error = "no temporary file for the jwm configuration";
        return false;
    }
    constexpr char kEmpty[] = "<?xml version=\"1.0\"?>\n<JWM>\n</JWM>\n";
    const bool written = ::write(fd, kEmpty, sizeof kEmpty - 1) == static_cast<ssize_t>(sizeof kEmpty - 1);
    ::close(fd);
    managerConfig = config;
    if (!written) {
        error = "the jwm configuration could not be written";
        return false;
    }
    char program[] = "jwm";
    char option[] = "-f";
    char* argv[] = {program, option, config, nullptr};
    if (::posix_spawnp(&startedManager, program, nullptr, nullptr, argv, environ) != 0) {
        startedManager = 0;
        error = "jwm could not be started (scripts/install-deps.sh installs it)";
        return false;
    }
    // It announces itself once it manages the screen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ManagerRuns()) {
        int status = 0;
        if (::waitpid(startedManager, &status, WNOHANG) == startedManager) {
            startedManager = 0;
            error = "jwm ended at its start";
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error = "jwm did not take the screen within 20 s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void StopWindowManager() {
    if (startedManager > 0) {
        ::kill(startedManager, SIGTERM);
        int status = 0;
        ::waitpid(startedManager, &status, 0);
        startedManager = 0;
    }
    if (!managerConfig.empty())
        ::unlink(managerConfig.c_str());
    managerConfig.clear();
}

void XResizeTopLevel(unsigned long window, int width, int height) {
    ::XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    ::XFlush(display);
}

void XSetMaximized(unsigned long window, bool maximized) {
    constexpr long kRemove = 0;
    constexpr long kAdd = 1;
    constexpr long kUserAction = 2;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = ::XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = maximized ? kAdd : kRemove;
    event.xclient.data.l[1] = static_cast<long>(::XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] = static_cast<long>(::XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = kUserAction;
    ::XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &event);
    ::XFlush(display);
}

void RoundTrip(void* xcbConnection) {
    auto* connection = static_cast<xcb_connection_t*>(xcbConnection);
    ::free(::xcb_get_input_focus_reply(connection, ::xcb_get_input_focus(connection), nullptr));
}

} // namespace benchdesign
