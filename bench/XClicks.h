#pragma once
// The bench's input through an X server, as an input device, a window
// manager and the user make it: the bench's window then gets it as the
// display's events. Kept apart from the Qt sources, since the X headers
// define names that clash with Qt's.
#include <string>

namespace benchdesign {

// Opens a connection of its own to the X server of DISPLAY; false without one
// (or without the XTest extension).
bool OpenXClicks();
// A left click at the screen position, flushed to the server.
void XClick(int x, int y);
// The pointer moved to the screen position, and the left button pressed or
// released where it is (a drag is these, a move at a time), each flushed.
void XMovePointer(int x, int y);
void XLeftButton(bool down);

// Makes sure a window manager runs on the display: the one found there, else
// jwm started here with an empty configuration (window frames and nothing
// else), ended by StopWindowManager. False, with the reason, when none runs.
// A property on the root window that a manager gone since left behind does
// not count as one running.
bool StartWindowManager(std::string& error);
// Ends the jwm started here, if any; false, with the reason, when it had to
// be killed.
bool StopWindowManager(std::string& error);

// Asks for a new client size of a top-level window (its X id) as a program
// does: a configure request, which the window manager carries out.
void XResizeTopLevel(unsigned long window, int width, int height);
// Asks the window manager to maximize the window or to restore it, as its
// title bar's button does: the _NET_WM_STATE message of a user's action.
void XSetMaximized(unsigned long window, bool maximized);

// One round trip on an xcb connection (the program's own): the server has
// handled every request sent on it, and the events they caused are read.
void RoundTrip(void* xcbConnection);

} // namespace benchdesign
