/*
 * Prints one design page through a QPainter: header text and colour-block swatches above a rule,
 * the stitches in their thread colours, needle points when asked for, and a cross at the start
 * point. PrintDesignWithDialog starts the painter on the printer with BeginPrinting and hands over
 * to PrintDesignPage. PrintDesignPage computes one PageGeometry from the device's size and
 * vertical resolution and the painter's font size, and every later step maps design points through
 * it. The stitch and needle-point passes share WalkStitches, which reads the list from its head
 * and leaves the list's cursor where it was. Each print step saves and restores the painter's
 * state.
 */
#include "widgets/DesignPrint.h"

#include "design/ThreadPalette.h"
#include "messages/Linkmessage.h"
#include "widgets/Printing.h"
#include "widgets/ThreadColorQt.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <cmath>

namespace designprint {

namespace {

using printlayout::PageGeometry;
using printlayout::PixelPoint;

constexpr int kStitchPenWidth = 2;
constexpr ThreadColor kBlack = 0x000000;
constexpr ThreadColor kWhite = 0xFFFFFF;
// Light needle points and the start mark: red and green full.
constexpr ThreadColor kYellow = 0x00FFFF;
// Needle points after a colour from the first four columns of a palette row
// are yellow, after any other colour black.
constexpr int kLightColumns = 4;
constexpr int kPaletteRow = 16;
constexpr int kFallbackPointSize = 10;
constexpr int kPointsPerInch = 72;

QPoint ToQPoint(PixelPoint p) {
    return {p.X, p.Y};
}

// Walks the stitch list from its head without moving its cursor, handing
// every move's end point (design units, Y up) and every colour change on.
template <typename OnMove, typename OnColour>
void WalkStitches(const StitchList& stitches, OnMove onMove, OnColour onColour) {
    // These are the running sums of the moves from the start point (0, 0), added before onMove
    // sees them: moves (10, 5) then (-3, 2) report (10, 5) then (7, 7).
    int x = 0;
    int y = 0;
    // A jump marker sets this and the next move clears it, so only the first move after a marker
    // is flagged; two markers in a row still flag just one move.
    bool jumpPending = false;
    for (const auto* node = stitches.Head(); node; node = node->next) {
        const StitchRecord* record = node->data.get();
        // Nodes without a record are skipped and leave the sums unchanged.
        if (!record)
            continue;
        if (record->IsMove()) {
            x += record->X();
            y += record->Y();
            onMove(x, y, jumpPending);
            jumpPending = false;
        } else if (record->Is(StitchFunction::ColorChange)) {
            onColour(record->Argument());
        } else if (record->Is(StitchFunction::JumpMarker)) {
            jumpPending = true;
        }
    }
}

} // namespace

// Gives the point size when the font has one, else the pixel size converted at the device's
// vertical logical DPI with integer division (50 px at 300 dpi gives 50*72/300 = 12), else 10.
int PainterFontPointSize(const QPainter& painter) {
    const QFont font = painter.font();
    if (font.pointSize() > 0)
        return font.pointSize();
    const QPaintDevice* device = painter.device();
    if (font.pixelSize() > 0 && device && device->logicalDpiY() > 0)
        return font.pixelSize() * kPointsPerInch / device->logicalDpiY();
    return kFallbackPointSize;
}

void PrintHeader(QPainter& painter, int pageWidth, int lineHeight, const std::string& caption,
                 const DesignInfo& info, const ColorBlockList& blocks) {
    painter.save();
    painter.setPen(QPen(Qt::black, 0));
    // Text boxes are kept at least one pixel wide even when the page is narrower than the text
    // column; TextDontClip lets text run past the box.
    const int textWidth = std::max(pageWidth - printlayout::kHeaderTextX, 1);
    for (const auto& line : printlayout::HeaderLines(lineHeight, caption, info))
        painter.drawText(QRect(printlayout::kHeaderTextX, line.Y, textWidth, lineHeight),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::fromStdString(line.Text));

    // k counts every block node, including those without a block, so a swatch's slot follows the
    // node's place in the list.
    int k = 0;
    for (const auto* node = blocks.Head(); node; node = node->next, ++k) {
        const ColorBlock* block = node->data.get();
        if (!block)
            continue;
        const printlayout::Swatch s = printlayout::SwatchOf(k, pageWidth, lineHeight);
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(ThreadColorToQColor(ThreadPaletteColor(block->ColorIndex)));
        // QRect built from two corners includes both, so the swatch covers Left to Right - 1.
        painter.drawRect(QRect(QPoint(s.Left, s.Top), QPoint(s.Right - 1, s.Bottom)));
        painter.setBrush(Qt::NoBrush);
        // The first-stitch number is drawn on opaque white so it stays readable over anything
        // beneath, and transparent mode comes back after each swatch.
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(ThreadColorToQColor(kWhite));
        painter.drawText(QRect(s.TextX, s.TextY, std::max(pageWidth - s.TextX, 1), lineHeight),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         QString::fromStdString(printlayout::SwatchNumber(block->FirstStitch)));
        painter.setBackgroundMode(Qt::TransparentMode);
    }

    // The rule lies kRuleLine text lines down and spans the whole page width.
    const int ruleY = printlayout::kRuleLine * lineHeight;
    painter.setPen(QPen(Qt::black, 0));
    painter.drawLine(0, ruleY, pageWidth, ruleY);
    painter.restore();
}

void PrintStitches(QPainter& painter, const PageGeometry& area, const StitchList& stitches, bool jumpLines) {
    painter.save();
    // Stitches are black until the first colour change, and the pen stays kStitchPenWidth wide
    // throughout.
    QPen pen(ThreadColorToQColor(kBlack), kStitchPenWidth);
    painter.setPen(pen);
    // at is the pixel of the previous needle position, starting at the start point.
    QPoint at = ToQPoint(printlayout::DesignPointToPixel(area, 0, 0));
    WalkStitches(
        stitches,
        [&](int x, int y, bool afterJump) {
            const QPoint to = ToQPoint(printlayout::DesignPointToPixel(area, x, y));
            // Without jump lines the move of a jump only lifts the pen.
            if (!(afterJump && !jumpLines))
                painter.drawLine(at, to);
            // The position advances even when no line was drawn, so the next stitch starts from
            // the end of the jump.
            at = to;
        },
        [&](int colourIndex) {
            pen.setColor(ThreadColorToQColor(ThreadPaletteColor(colourIndex)));
            painter.setPen(pen);
        });
    painter.restore();
}

void PrintNeedlePoints(QPainter& painter, const PageGeometry& area, const StitchList& stitches,
                       bool jumpLines) {
    painter.save();
    painter.setPen(QPen(ThreadColorToQColor(kBlack), 0));
    // The start point is a single black pixel whatever the thread colours.
    painter.drawPoint(ToQPoint(printlayout::DesignPointToPixel(area, 0, 0)));
    QColor colour = ThreadColorToQColor(kBlack);
    WalkStitches(
        stitches,
        [&](int x, int y, bool afterJump) {
            // Without jump lines the end of a jump's move gets no mark, matching the gap
            // PrintStitches leaves.
            if (afterJump && !jumpLines)
                return;
            const PixelPoint p = printlayout::DesignPointToPixel(area, x, y);
            painter.setPen(QPen(colour, 0));
            // A plus of five pixels centred on the needle position.
            const QPoint plus[] = {
                {p.X - 1, p.Y}, {p.X, p.Y - 1}, {p.X, p.Y}, {p.X, p.Y + 1}, {p.X + 1, p.Y}};
            painter.drawPoints(plus, 5);
        },
        [&](int colourIndex) {
            // Palette index mod 16 below 4 gives yellow (index 18, column 2) and any other gives
            // black (index 21, column 5); the colour holds for points after this change.
            colour = ThreadColorToQColor(colourIndex % kPaletteRow < kLightColumns ? kYellow : kBlack);
        });
    painter.restore();
}

void PrintStartMark(QPainter& painter, const PageGeometry& area) {
    painter.save();
    const PixelPoint start = printlayout::DesignPointToPixel(area, 0, 0);
    // The arm length in pixels is kStartMarkArm times the page scale, truncated toward zero.
    const int arm = static_cast<int>(std::trunc(printlayout::kStartMarkArm * area.Scale));
    const QPaintEngine* engine = painter.paintEngine();
    // Only a raster image inverts what lies below; PDF and printer engines
    // accept the mode but paint plain yellow.
    if (engine && engine->type() == QPaintEngine::Raster) {
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(ThreadColorToQColor(kYellow), 0));
    } else {
        // The cross gets the colour that yellow inverted on white paper gives.
        painter.setPen(QPen(ThreadColorToQColor(kYellow ^ kWhite), 0));
    }
    // Each arm is three pixels thick, drawn at offsets 0, -1 and 1 across its direction.
    for (int d : {0, -1, 1}) {
        painter.drawLine(start.X - arm, start.Y + d, start.X + arm, start.Y + d);
        painter.drawLine(start.X + d, start.Y - arm, start.X + d, start.Y + arm);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.restore();
}

void PrintDesignPage(QPainter& painter, const std::string& caption, const DesignInfo& info,
                     const ColorBlockList& blocks, const StitchList& stitches, const PrintOptions& options) {
    const QPaintDevice* device = painter.device();
    // Without a paint device there is no page size to lay out from, so nothing is printed.
    if (!device)
        return;
    const int pageWidth = device->width();
    const int pageHeight = device->height();
    const PageGeometry area = printlayout::ComputePageGeometry(
        pageWidth, pageHeight, PainterFontPointSize(painter), device->logicalDpiY(), info);
    // Header first, then stitches, needle points over them, and the start mark last so its cross
    // lies on top.
    PrintHeader(painter, pageWidth, area.LineHeight, caption, info, blocks);
    PrintStitches(painter, area, stitches, options.JumpLines);
    if (options.NeedlePoints)
        PrintNeedlePoints(painter, area, stitches, options.JumpLines);
    PrintStartMark(painter, area);
}

bool PrintDesignWithDialog(QPrinter& printer, QWidget* parent, const std::string& caption,
                           const DesignInfo& info, const ColorBlockList& blocks, const StitchList& stitches,
                           const PrintOptions& options) {
    QPainter painter;
    // Returns false when BeginPrinting does not start the painter; nothing is printed then.
    if (!BeginPrinting(painter, printer, "dlgPrint", Linkmessage::LoadStr(Linkmessage::_STitleError), parent))
        return false;
    PrintDesignPage(painter, caption, info, blocks, stitches, options);
    // Ending the painter finishes the page on the printer.
    painter.end();
    return true;
}

} // namespace designprint
