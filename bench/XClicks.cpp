/*
 * Gives the bench input and window-manager control through one Xlib connection of its own, which
 * OpenXClicks opens and every other function here uses, except RoundTrip, which works on the xcb
 * connection it is handed. Pointer motion and left-button events are faked through XTest and
 * flushed, so the server sees them at once. StartWindowManager either finds a running manager or
 * spawns jwm and polls until it announces itself. StopWindowManager ends only a jwm spawned here
 * and deletes its configuration file. The resize and maximize calls leave the change to whichever
 * manager runs.
 */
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
// Null until OpenXClicks succeeds; StartWindowManager checks for that, but the input and window
// calls use it as it stands.
Display* display = nullptr;
// Process id of the jwm spawned here, 0 when none, so StopWindowManager never signals a manager it
// found already running.
pid_t startedManager = 0;
// Path mkstemp gave the jwm configuration; StopWindowManager unlinks it and clears it.
std::string managerConfig;

// The window a window's _NET_SUPPORTING_WM_CHECK names, or None. A window
// that no longer exists (a manager that ended left the root's property
// behind) is no answer either: its error is caught here instead of ending the
// program.
int lastError = 0;
int NoteError(Display*, XErrorEvent* event) {
    lastError = event->error_code;
    return 0;
}
Window CheckWindowOf(Window window) {
    const Atom check = ::XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    ::XSync(display, False);
    // Reset only after the first XSync, so errors from earlier requests, which went to the
    // previous handler, are not taken for this request's.
    lastError = 0;
    const auto previous = ::XSetErrorHandler(NoteError);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Asks for one 32-bit item of type WINDOW and leaves the property in place; a window without
    // the property gives type None and count 0.
    const int status = ::XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format,
                                            &count, &after, &data);
    ::XSync(display, False);
    ::XSetErrorHandler(previous);
    Window named = None;
    // Each condition must hold. A stale root property naming a destroyed window sets lastError
    // through NoteError, and so gives None.
    if (status == Success && lastError == 0 && type == XA_WINDOW && format == 32 && count == 1 && data)
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        ::XFree(data);
    return named;
}

// Whether a window manager runs on the display: the root's
// _NET_SUPPORTING_WM_CHECK names a window that exists and names itself the
// same way, or a client holds the WM_S0 selection (which ends with it).
bool ManagerRuns() {
    const Window named = CheckWindowOf(DefaultRootWindow(display));
    // The EWMH check: the named child window must name itself, e.g. root → 0x400001, and 0x400001
    // → 0x400001.
    if (named != None && CheckWindowOf(named) == named)
        return true;
    const Atom selection = ::XInternAtom(display, "WM_S0", False);
    return ::XGetSelectionOwner(display, selection) != None;
}
} // namespace

bool OpenXClicks() {
    if (!display)
        display = ::XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    // The display stays open when XTest is missing, so a later call does not reopen it.
    return display && ::XTestQueryExtension(display, &event, &error, &major, &minor);
}

void XClick(int x, int y) {
    ::XTestFakeMotionEvent(display, -1, x, y, 0);
    ::XTestFakeButtonEvent(display, 1, True, 0);
    ::XTestFakeButtonEvent(display, 1, False, 0);
    ::XFlush(display);
}

void XMovePointer(int x, int y) {
    ::XTestFakeMotionEvent(display, -1, x, y, 0);
    ::XFlush(display);
}

void XLeftButton(bool down) {
    ::XTestFakeButtonEvent(display, 1, down ? True : False, 0);
    ::XFlush(display);
}

bool StartWindowManager(std::string& error) {
    if (!display) {
        error = "no connection to the X server";
        return false;
    }
    // A manager already there is kept as it is, and startedManager stays 0.
    if (ManagerRuns())
        return true;
    // An empty configuration: window frames and nothing else (no tray, no programs started).
    char config[] = "/tmp/bench_drawing_jwmrc_XXXXXX";
    // mkstemp rewrites the XXXXXX in config in place, so config holds the real name later handed
    // to jwm.
    const int fd = ::mkstemp(config);
    if (fd < 0) {
        error = "no temporary file for the jwm configuration";
        return false;
    }
    constexpr char kEmpty[] = "<?xml version=\"1.0\"?>\n<JWM>\n</JWM>\n";
    // sizeof counts the terminating NUL, which is not written.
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
    // Searches PATH for jwm; a nonzero result means the spawn itself failed.
    if (::posix_spawnp(&startedManager, program, nullptr, nullptr, argv, environ) != 0) {
        startedManager = 0;
        error = "jwm could not be started (scripts/install-deps.sh installs it)";
        return false;
    }
    // It announces itself once it manages the screen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ManagerRuns()) {
        int status = 0;
        // With WNOHANG the pid comes back only once jwm has ended, which also reaps it.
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

bool StopWindowManager(std::string& error) {
    bool stopped = true;
    if (startedManager > 0) {
        ::kill(startedManager, SIGTERM);
        // A manager that does not end on SIGTERM is killed after a while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        // 0 means still running; a reaped child or an error ends the loop.
        while (::waitpid(startedManager, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                error = "jwm did not end within 10 s of SIGTERM and was killed";
                stopped = false;
                ::kill(startedManager, SIGKILL);
                ::waitpid(startedManager, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        startedManager = 0;
    }
    if (!managerConfig.empty())
        ::unlink(managerConfig.c_str());
    managerConfig.clear();
    return stopped;
}

void XResizeTopLevel(unsigned long window, int width, int height) {
    ::XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    ::XFlush(display);
}

void XSetMaximized(unsigned long window, bool maximized) {
    constexpr long kRemove = 0;
    constexpr long kAdd = 1;
    constexpr long kUserAction = 2;
    // Sent to the root with the redirect masks, so the manager gets the request rather than the
    // window.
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
    // GetInputFocus is a small request; waiting for its reply, then freeing it, is the round trip.
    auto* connection = static_cast<xcb_connection_t*>(xcbConnection);
    ::free(::xcb_get_input_focus_reply(connection, ::xcb_get_input_focus(connection), nullptr));
}

} // namespace benchdesign
