/*
 * Draws the console's tool-button icons on demand. A static map links each action object name to a
 * drawing function. ConsoleToolPicture looks up the name and prepares a 20 by 20 transparent
 * pixmap with antialiasing and a 1-wide ink pen. It then runs that drawing on the pixmap and wraps
 * the result in an icon. Arrow is the shared helper that several drawings use for arrowheads.
 */
#include "remote/RemotePictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <functional>
#include <map>

namespace {
// Side of each square pixmap in pixels; every drawing's coordinates lie between 0 and this value.
constexpr int kSize = 20;
const QColor kInk(20, 40, 90);
const QColor kAccent(200, 40, 30);

// An arrow from `from` to `to` with a head of `head` pixels.
void Arrow(QPainter& p, QPointF from, QPointF to, double head = 3.5) {
    p.drawLine(from, to);
    // The line runs back from the tip, so its angle points from `to` toward `from`; turning a copy
    // by 35 degrees each way gives the two head strokes, both starting at the tip.
    const QLineF line(to, from);
    QLineF side = line;
    // Shortening the copy makes each head stroke `head` pixels long, measured from the tip.
    side.setLength(head);
    side.setAngle(line.angle() + 35);
    p.drawLine(side);
    side.setAngle(line.angle() - 35);
    p.drawLine(side);
}

using Drawing = std::function<void(QPainter&)>;

const std::map<QString, Drawing>& Drawings() {
    // Built once, on the first call, as a function-local static, then shared by every later
    // lookup.
    static const std::map<QString, Drawing> drawings = {
        // Frame operate: a hoop with the four ways it moves.
        {"tbFrmMove",
         [](QPainter& p) {
             p.drawRect(QRectF(2.5, 2.5, 15, 15));
             // Pen and brush changes made inside a drawing reach only the painter of that one
             // icon, since ConsoleToolPicture makes a fresh painter each time.
             p.setPen(QPen(kAccent, 1.4));
             // Four arrows go out 5.5 pixels from the centre (10, 10), one each way, with heads of
             // 2.5.
             Arrow(p, {10, 10}, {10, 4.5}, 2.5);
             Arrow(p, {10, 10}, {10, 15.5}, 2.5);
             Arrow(p, {10, 10}, {4.5, 10}, 2.5);
             Arrow(p, {10, 10}, {15.5, 10}, 2.5);
         }},
        // Setting: three sliders.
        {"tbOperate",
         [](QPainter& p) {
             for (int i = 0; i < 3; ++i) {
                 // Slider rails lie at y 4.5, 10 and 15.5.
                 const double y = 4.5 + 5.5 * i;
                 p.drawLine(QPointF(2, y), QPointF(18, y));
                 p.setBrush(kAccent);
                 // (i + 1) % 3 gives 1, 2 and 0 for rows 0, 1 and 2, so the knobs start at x 9, 14
                 // and 4.
                 p.drawRect(QRectF(4 + 5 * ((i + 1) % 3), y - 2, 3, 4));
                 // The brush is cleared after each knob, so the next rail is drawn with no fill
                 // carried over.
                 p.setBrush(Qt::NoBrush);
             }
         }},
        // Display: a screen on its stand.
        {"tbGetSpeed",
         [](QPainter& p) {
             p.drawRect(QRectF(2.5, 3.5, 15, 10));
             p.drawLine(QPointF(10, 13.5), QPointF(10, 16.5));
             p.drawLine(QPointF(6, 16.5), QPointF(14, 16.5));
             p.setPen(QPen(kAccent, 1.4));
             // Three joined segments form a rising line on the screen.
             p.drawLine(QPointF(5, 11), QPointF(8.5, 7.5));
             p.drawLine(QPointF(8.5, 7.5), QPointF(11, 9.5));
             p.drawLine(QPointF(11, 9.5), QPointF(15, 5.5));
         }},
        // The machine's designs: a list.
        {"tbPatternList",
         [](QPainter& p) {
             for (int i = 0; i < 4; ++i) {
                 // The list rows lie at y 4, 8, 12 and 16, each with a small accent square at its
                 // left.
                 const double y = 4 + 4 * i;
                 p.fillRect(QRectF(2.5, y - 1, 2.5, 2.5), kAccent);
                 p.drawLine(QPointF(7, y), QPointF(17.5, y));
             }
         }},
        // Needle: a needle with its eye and a thread.
        {"tbRemoteNeedle",
         [](QPainter& p) {
             p.setPen(QPen(kInk, 1.6));
             p.drawLine(QPointF(16, 2.5), QPointF(4, 17.5));
             p.setPen(QPen(kInk, 1));
             // The eye sits near the shaft's upper end at (16, 2.5), and the thread path starts
             // inside it.
             p.drawEllipse(QPointF(14.3, 4.6), 1.4, 2.2);
             p.setPen(QPen(kAccent, 1.2));
             QPainterPath thread(QPointF(14.3, 4.6));
             thread.cubicTo(QPointF(19, 10), QPointF(10, 14), QPointF(17, 18));
             p.drawPath(thread);
         }},
        // Adjust: a shape scaled up from its corner.
        {"tbRemoteAdjust",
         [](QPainter& p) {
             p.drawRect(QRectF(2.5, 9.5, 7, 7));
             // Dotted outline of the 14-pixel square that shares the small square's bottom-left
             // corner at (2.5, 16.5).
             p.setPen(QPen(kInk, 1, Qt::DotLine));
             p.drawRect(QRectF(2.5, 2.5, 14, 14));
             p.setPen(QPen(kAccent, 1.4));
             Arrow(p, {8, 11}, {15, 4}, 3);
         }},
        // Repeat: the design in rows and columns.
        {"tbRemoteRepeat",
         [](QPainter& p) {
             p.setBrush(QColor(120, 160, 220));
             // Two by two tiles, 6 pixels wide and 8.5 pixels apart, starting at 2.5 and 11 on
             // each axis.
             for (int i = 0; i < 2; ++i)
                 for (int j = 0; j < 2; ++j)
                     p.drawRect(QRectF(2.5 + 8.5 * i, 2.5 + 8.5 * j, 6, 6));
         }},
        // Offset: the start point moved away from the centre.
        {"tbRemoteOffset",
         [](QPainter& p) {
             // The crosshair is centred on (7, 7), where the offset arrow starts.
             p.drawLine(QPointF(7, 2), QPointF(7, 12));
             p.drawLine(QPointF(2, 7), QPointF(12, 7));
             p.setPen(QPen(kAccent, 1.4));
             Arrow(p, {7, 7}, {16.5, 16.5}, 3);
         }},
        // Frame out: the hoop leaving to the front.
        {"tbRemoteFrameout",
         [](QPainter& p) {
             p.drawRect(QRectF(2.5, 4.5, 9, 11));
             p.setPen(QPen(kAccent, 1.4));
             Arrow(p, {8, 10}, {18, 10}, 3.5);
         }},
        // Origin: a target.
        {"tbRemoteOriginSet",
         [](QPainter& p) {
             p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
             p.drawLine(QPointF(10, 1.5), QPointF(10, 18.5));
             p.drawLine(QPointF(1.5, 10), QPointF(18.5, 10));
             p.setBrush(kAccent);
             p.drawEllipse(QPointF(10, 10), 2, 2);
         }},
        // Locate: a pin.
        {"tbRemoteLocal",
         [](QPainter& p) {
             QPainterPath pin(QPointF(10, 18));
             pin.cubicTo(QPointF(2, 9), QPointF(4, 2), QPointF(10, 2));
             pin.cubicTo(QPointF(16, 2), QPointF(18, 9), QPointF(10, 18));
             p.setBrush(kAccent);
             p.drawPath(pin);
             p.setBrush(Qt::white);
             p.drawEllipse(QPointF(10, 7.5), 2.2, 2.2);
         }},
        // Direct: straight to a stitch.
        {"tbRemoteDirect",
         [](QPainter& p) {
             p.drawLine(QPointF(16.5, 3), QPointF(16.5, 17));
             p.setPen(QPen(kAccent, 1.6));
             Arrow(p, {2.5, 10}, {14.5, 10}, 4);
         }},
        // Create: a pencil.
        {"tbRemoteCreate",
         [](QPainter& p) {
             QPolygonF pencil;
             pencil << QPointF(3, 17) << QPointF(4.5, 12.5) << QPointF(14, 3) << QPointF(17, 6)
                    << QPointF(7.5, 15.5);
             p.setBrush(QColor(240, 200, 80));
             p.drawPolygon(pencil);
             p.drawLine(QPointF(4.5, 12.5), QPointF(7.5, 15.5));
         }},
        // Speed: a gauge.
        {"tbSpeedDisp",
         [](QPainter& p) {
             // drawArc takes angles in sixteenths of a degree, so 0 to 180 * 16 draws the upper
             // half of the circle.
             p.drawArc(QRectF(2.5, 4.5, 15, 15), 0, 180 * 16);
             p.drawLine(QPointF(2.5, 12), QPointF(17.5, 12));
             p.setPen(QPen(kAccent, 1.6));
             p.drawLine(QPointF(10, 12), QPointF(14.5, 6.5));
         }},
        // Stitches: a seam.
        {"tbStitchesDisp",
         [](QPainter& p) {
             p.setPen(QPen(kAccent, 1.4));
             QPolygonF seam;
             // Seven points 16/6 pixels apart from x 2 to x 18; odd points lie at y 5 and even
             // ones at y 15, giving a zigzag.
             for (int i = 0; i <= 6; ++i)
                 seam << QPointF(2 + 16.0 * i / 6, i % 2 ? 5 : 15);
             p.drawPolyline(seam);
             // Setting a colour alone gives a 1-wide pen for the stitch dots.
             p.setPen(kInk);
             for (const QPointF& point : seam)
                 p.drawEllipse(point, 1, 1);
         }},
        // Letter.
        {"tbLetterEmb",
         [](QPainter& p) {
             QFont font = p.font();
             font.setPixelSize(16);
             font.setBold(true);
             p.setFont(font);
             // The letter is centred in the whole 20-pixel square.
             p.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, QStringLiteral("A"));
         }},
    };
    return drawings;
}
} // namespace

QIcon ConsoleToolPicture(const QString& name) {
    const auto it = Drawings().find(name);
    // An unknown name returns a null icon without making a pixmap.
    if (it == Drawings().end())
        return {};
    QPixmap picture(kSize, kSize);
    // The transparent fill means only the strokes show on the button.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kInk, 1));
    it->second(painter);
    // Painting is ended before the pixmap is copied into the icon.
    painter.end();
    return QIcon(picture);
}
