/*
 * Paints the production page in two layout passes. The first pass, at a line pitch of 1, measures
 * the widest table text and the widest text of the last column in the 12-point font on this
 * device. FitProductionPrint turns these into a horizontal scale and possibly a smaller font. The
 * second pass lays the page out at the final line pitch and draws its texts and lines. The
 * painter's state is saved and restored around the whole drawing.
 */
#include "remote/ProductionPrint.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kPrintPointSize = 12;
// The table starts at line 10.
constexpr int kTableLine = 10;
} // namespace

void PaintProductionPage(QPainter& painter, const production::TProductionRecord& record,
                         const production::TPrintTitles& titles, const std::string& clock,
                         const std::string* operatingRate) {
    QPaintDevice* device = painter.device();
    // The page width is in device pixels, so the layout is fitted to this device.
    const int pageWidth = device->width();

    painter.save();
    painter.setPen(Qt::black);
    QFont font = painter.font();
    font.setPointSizeF(kPrintPointSize);

    // The widest texts of the table's columns, at the full font on this device
    // (laid out once with a line pitch of 1).
    const production::TProductionPage probe =
        production::ProductionPrintPage(record, titles, clock, 1, pageWidth, 1.0, operatingRate);
    const QFontMetricsF full(font, device);
    // With a pitch of 1, Y equals the line number. The largest X among texts from line kTableLine
    // on is taken as the last column.
    int lastColumnX = 0;
    for (const production::TPrintText& text : probe.Texts)
        if (text.Y >= kTableLine)
            lastColumnX = std::max(lastColumnX, text.X);
    double widest = 0;
    double widestLast = 0;
    for (const production::TPrintText& text : probe.Texts) {
        if (text.Y < kTableLine)
            continue;
        const double width = full.horizontalAdvance(QString::fromStdString(text.Text));
        widest = std::max(widest, width);
        if (text.X == lastColumnX)
            widestLast = std::max(widestLast, width);
    }
    // The scale is the device's logical dpi over the layout dpi. The width of two spaces is the
    // gap kept between columns.
    const production::TPrintFit fit = production::FitProductionPrint(
        static_cast<double>(device->logicalDpiX()) / production::kPrintLayoutDpi, pageWidth, widest,
        widestLast, full.horizontalAdvance(QStringLiteral("  ")));
    // The font is reduced only when the fit asks for less than full size.
    if (fit.FontScale < 1.0)
        font.setPointSizeF(kPrintPointSize * fit.FontScale);
    painter.setFont(font);

    // The line pitch: the font's height in device pixels, times 1.4.
    const double pixels = std::round(font.pointSizeF() * device->logicalDpiY() / 72.0);
    // The height in pixels is points × dpi / 72, rounded. For example, 12 pt at 300 dpi gives 50
    // px, so the pitch is 70.
    const int linePitch = static_cast<int>(pixels * 1.4);
    const production::TProductionPage page =
        production::ProductionPrintPage(record, titles, clock, linePitch, pageWidth, fit.XScale, operatingRate);
    for (const production::TPrintText& text : page.Texts)
        painter.drawText(QPoint(text.X, text.Y), QString::fromStdString(text.Text));
    for (const production::TPrintLine& line : page.Lines)
        painter.drawLine(line.X1, line.Y1, line.X2, line.Y2);
    painter.restore();
}
