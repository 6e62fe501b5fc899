/*
 * Paints a form's background with the colour the remote dialogs share.
 */
#include "remote/RemoteFormColour.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

void SetRemoteFormColour(QWidget* form) {
    // Bytes are read from low to high as red, green and blue. Auto-fill makes the Window colour
    // paint the background.
    const unsigned red = kRemoteFormColour & 0xFF;
    const unsigned green = (kRemoteFormColour >> 8) & 0xFF;
    const unsigned blue = (kRemoteFormColour >> 16) & 0xFF;
    QPalette palette = form->palette();
    palette.setColor(QPalette::Window,
                     QColor(static_cast<int>(red), static_cast<int>(green), static_cast<int>(blue)));
    form->setPalette(palette);
    form->setAutoFillBackground(true);
}
