#pragma once
// Clicks through an X server, as an input device makes them: the bench's
// window then gets them as the display's events. Kept apart from the Qt
// sources, since the X headers define names that clash with Qt's.

namespace benchdesign {

// Opens a connection of its own to the X server of DISPLAY; false without one
// (or without the XTest extension).
bool OpenXClicks();
// A left click at the screen position, flushed to the server.
void XClick(int x, int y);

} // namespace benchdesign
