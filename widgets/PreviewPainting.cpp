/*
 * Draws preview strokes as one-pixel lines, either on a painter from a paint event or on a new
 * white image. The pen colour follows each stroke's palette index and is changed only when that
 * index changes.
 */
#include "widgets/PreviewPainting.h"

#include "widgets/ThreadColorQt.h"

#include <algorithm>

namespace {

// Only the scaled pixel is cut to the range a painter takes.
QPoint Pixel(const FileOpenRules::PreviewPoint& point) {
    // Coordinates arrive as 64-bit values, so a value such as 5,000,000,000 becomes 16,777,216
    // before it is narrowed to int.
    constexpr std::int64_t kLimit = 1 << 24;
    return QPoint(static_cast<int>(std::clamp(point.x, -kLimit, kLimit)),
                  static_cast<int>(std::clamp(point.y, -kLimit, kLimit)));
}

} // namespace

void PaintPreviewStrokes(QPainter& painter, const std::vector<preview::TPreviewStroke>& strokes) {
    QPen pen = painter.pen();
    pen.setWidth(1);
    painter.setPen(pen);
    // -1 matches no palette index, so the first stroke that has a colour sets the pen. A stroke
    // with a negative colour keeps whatever pen is current.
    int color = -1;
    for (const preview::TPreviewStroke& stroke : strokes) {
        if (stroke.color != color && stroke.color >= 0) {
            color = stroke.color;
            pen.setColor(ThreadColorToQColor(ThreadPaletteColor(color)));
            painter.setPen(pen);
        }
        painter.drawLine(Pixel(stroke.from), Pixel(stroke.to));
    }
}

QImage PreviewImage(int width, int height, const std::vector<preview::TPreviewStroke>& strokes) {
    // A zero or negative size still gives a 1 x 1 image.
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    PaintPreviewStrokes(painter, strokes);
    return image;
}
