#pragma once
// A window given the size its settings stored: at least the least side each
// way and no larger than the free area of its screen, so a size stored on a
// larger screen never puts the title bar out of reach.
class QScreen;
class QWidget;

namespace platform {

void ResizeToStored(QWidget& window, int width, int height, int minimumSide);
// The window's frame centred on the free area of screen, by default the
// window's own (a dialog's is its owner's).
void CentreOnScreen(QWidget& window, QScreen* screen = nullptr);

} // namespace platform
