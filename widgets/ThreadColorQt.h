#pragma once
// Conversion between the stored colour references (0x00BBGGRR, red in the
// low byte) and Qt colours. Every place that hands a stored colour to Qt goes
// through these two functions.
#include "design/ThreadPalette.h"

#include <QColor>

inline QColor ThreadColorToQColor(ThreadColor c) {
    return QColor(ThreadColorRed(c), ThreadColorGreen(c), ThreadColorBlue(c));
}

inline ThreadColor QColorToThreadColor(const QColor& c) {
    return static_cast<ThreadColor>(c.red()) | (static_cast<ThreadColor>(c.green()) << 8) |
           (static_cast<ThreadColor>(c.blue()) << 16);
}
