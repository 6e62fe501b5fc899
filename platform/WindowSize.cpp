/*
 * Resizes a window from stored numbers and centres its frame; both fall back to the window's own
 * screen, and with no screen the size is only raised to the least side and centring does nothing.
 */
#include "platform/WindowSize.h"

#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWidget>
#include <algorithm>

namespace platform {

void ResizeToStored(QWidget& window, int width, int height, int minimumSide) {
    QSize size(std::max(width, minimumSide), std::max(height, minimumSide));
    // boundedTo cuts each side on its own: a stored 3000x500 with least side 200 on a free area of
    // 1920x1040 becomes 1920x500.
    if (QScreen* screen = window.screen())
        size = size.boundedTo(screen->availableGeometry().size());
    window.resize(size);
}

void CentreOnScreen(QWidget& window, QScreen* screen) {
    if (!screen)
        screen = window.screen();
    if (screen) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

} // namespace platform
