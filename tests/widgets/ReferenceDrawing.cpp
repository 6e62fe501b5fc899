// The design drawing as it was before the drawing batched its lines and kept
// its image: one QPainter line call per segment, every segment drawn. Kept
// only as the reference that the tests compare today's drawing with, pixel
// for pixel.
#include "tests/widgets/ReferenceDrawing.h"

#include "widgets/ThreadColorQt.h"

#include <QPainter>
#include <QPen>
#include <QRect>
#include <climits>
#include <cmath>
#include <numbers>

namespace referencedrawing {

using namespace drawing;

namespace {

using Node = StitchList::Node;

constexpr int kCursorArm = 20; // pixels from the cursor point to each end of the cross
constexpr int kCursorPenWidth = 2;
constexpr int kStitchPenWidth = 1;
constexpr int kPaletteRowLength = 16;
constexpr int kDarkShadesPerRow = 4; // the first four shades of a palette row get light points
constexpr double kHalfUnitBias = 0.5;

// Running position of a walk; wider than the stored 32-bit fields so that no
// list, however long, overflows it.
struct Position {
    std::int64_t X = 0;
    std::int64_t Y = 0;
};

std::int32_t ClampTo32(std::int64_t v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

DrawPosition ToDrawPosition(Position p) {
    return {ClampTo32(p.X), ClampTo32(p.Y)};
}

QPoint PixelOfPosition(const DrawingState& state, Position p) {
    return {TruncToInt(static_cast<double>(p.X) * state.Zoom),
            TruncToInt(static_cast<double>(p.Y) * state.Zoom)};
}

const StitchRecord* RecordOf(const Node* node) {
    return node ? node->data.get() : nullptr;
}

// A colour change sets the pen unless it is the last record or stands
// directly before the end.
bool ChangesPen(const Node* node) {
    const StitchRecord* next = RecordOf(node->next);
    return next && !next->Is(StitchFunction::End);
}

ThreadColor NeedlePointColor(int paletteIndex) {
    const int shade = ((paletteIndex % kPaletteRowLength) + kPaletteRowLength) % kPaletteRowLength;
    return shade < kDarkShadesPerRow ? kYellow : kBlack;
}

// The state of one walk over the stitch list: the position reached, whether a
// jump marker waits for its move, and the position before the list's current
// node (the editing cursor).
struct Walk {
    Position Pos;
    bool JumpPending = false;
    const Node* Remembered = nullptr;
    Position Cursor;

    Walk(const DrawingState& state, const StitchList& stitches)
        : Pos{state.OriginX, state.OriginY}, Remembered(stitches.GetCurrent()), Cursor(Pos) {}

    void NoteCursor(const Node* node) {
        if (node == Remembered)
            Cursor = Pos;
    }
    void AddMove(const StitchRecord& r) {
        Pos.X += r.X();
        Pos.Y -= r.Y();
    }
};

// Passes, without drawing, the records before the given colour block: each
// move, colour change and end counts 1, and records are passed while the
// count is not above the block's first stitch. Positions add up and jumps are
// followed as in drawing. Returns the first record of the block's drawing.
const Node* PassToBlock(const Node* node, const ColorBlock& block, bool jumpLines, Walk& walk) {
    std::int64_t count = 0;
    for (; node && count <= block.FirstStitch; node = node->next) {
        walk.NoteCursor(node);
        const StitchRecord* r = RecordOf(node);
        if (!r)
            continue;
        if (r->IsMove()) {
            walk.AddMove(*r);
            if (walk.JumpPending && !jumpLines)
                walk.JumpPending = false;
            ++count;
        } else if (r->Is(StitchFunction::ColorChange) || r->Is(StitchFunction::End)) {
            ++count;
        } else if (r->Is(StitchFunction::JumpMarker)) {
            walk.JumpPending = true;
        }
    }
    return node;
}

// MoveTo / LineTo drawing with a pen of width 1 on the image.
class LinePen {
public:
    explicit LinePen(QImage& image) : painter_(&image) {
        pen_.setWidth(kStitchPenWidth);
        pen_.setColor(ThreadColorToQColor(kBlack));
        painter_.setPen(pen_);
    }
    void SetColor(ThreadColor colour) {
        pen_.setColor(ThreadColorToQColor(colour));
        painter_.setPen(pen_);
    }
    void MoveTo(QPoint p) { at_ = p; }
    void LineTo(QPoint p) {
        if (p != at_)
            painter_.drawLine(at_, p);
        at_ = p;
    }

private:
    QPainter painter_;
    QPen pen_;
    QPoint at_;
};

// Sets single pixels (or 3 by 3 dots) inside the image.
class PointMarker {
public:
    PointMarker(QImage& image, bool dots) : image_(image), dots_(dots) {}
    void Mark(QPoint p, ThreadColor colour) {
        const QRgb rgb = ThreadColorToQColor(colour).rgb();
        const int reach = dots_ ? 1 : 0;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const int x = p.x() + dx;
                const int y = p.y() + dy;
                if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height())
                    image_.setPixel(x, y, rgb);
            }
    }

private:
    QImage& image_;
    bool dots_;
};

// Needle points of one walk: a point after a pending jump is skipped (unless
// jump lines are drawn), but only points that lie within the image count at
// all. The plain view takes a point that lies within the image's columns or
// its rows; the adjusted view needs both.
class NeedlePointWalk {
public:
    NeedlePointWalk(QImage& image, const DrawingState& state, bool needBoth)
        : marker_(image, state.DotSizeFlag != 0), width_(image.width()), height_(image.height()),
          jumpLines_(state.JumpLineFlag != 0), needBoth_(needBoth) {}

    void Point(QPoint p, ThreadColor colour, bool& jumpPending) {
        const bool inColumns = p.x() >= 0 && p.x() < width_;
        const bool inRows = p.y() >= 0 && p.y() < height_;
        if (needBoth_ ? !(inColumns && inRows) : !(inColumns || inRows))
            return;
        if (jumpPending && !jumpLines_) {
            jumpPending = false;
            return;
        }
        marker_.Mark(p, colour);
    }

private:
    PointMarker marker_;
    int width_;
    int height_;
    bool jumpLines_;
    bool needBoth_;
};

// Scale, turn, bias and conversion of the adjusted preview.
class AdjustedMapper {
public:
    explicit AdjustedMapper(const AdjustParameters& adjust)
        : sx_(adjust.ScaleX * 0.01), sy_(adjust.ScaleY * 0.01), conversion_(adjust.Conversion) {
        const double radians = adjust.Angle * std::numbers::pi / 180.0;
        d_ = -std::sin(radians);
        k_ = std::cos(radians);
    }

    QPointF Offset(std::int64_t x, std::int64_t yDown) const {
        const double u = static_cast<double>(x) * sx_;
        const double w = static_cast<double>(yDown) * sy_;
        const double p = Biased(u * k_ + w * d_);
        const double q = Biased(w * k_ - u * d_);
        switch (conversion_) {
        case 1:
            return {-q, p}; // turned 90 degrees clockwise
        case 2:
            return {-p, -q}; // turned 180 degrees
        case 3:
            return {q, -p}; // turned 90 degrees anticlockwise
        case 4:
            return {-p, q}; // mirrored left to right
        case 5:
            return {-q, -p}; // mirrored across the rising diagonal
        case 6:
            return {p, -q}; // mirrored top to bottom
        case 7:
            return {q, p}; // mirrored across the falling diagonal
        default:
            return {p, q}; // 0, and any value no dialog writes
        }
    }

    QPoint Pixel(const DrawingState& state, std::int64_t x, std::int64_t yDown) const {
        const QPointF offset = Offset(x, yDown);
        return {TruncToInt((state.OriginX + offset.x()) * state.Zoom),
                TruncToInt((state.OriginY + offset.y()) * state.Zoom)};
    }

private:
    static double Biased(double v) { return v >= 0 ? v + kHalfUnitBias : v - kHalfUnitBias; }

    double sx_;
    double sy_;
    int conversion_;
    double d_ = 0;
    double k_ = 1;
};

// The stitch walk shared by the plain and the simple-edit drawing.
DrawPosition DrawStitchWalk(QImage& image, const DrawingState& state, const StitchList& stitches,
                            const ColorBlock* block) {
    Walk walk(state, stitches);
    if (image.isNull())
        return ToDrawPosition(walk.Cursor);
    const bool jumpLines = state.JumpLineFlag != 0;
    LinePen pen(image);
    const Node* node = stitches.Head();
    if (block) {
        node = PassToBlock(node, *block, jumpLines, walk);
        pen.SetColor(ThreadPaletteColor(block->ColorIndex));
    }
    pen.MoveTo(PixelOfPosition(state, walk.Pos));
    for (; node; node = node->next) {
        walk.NoteCursor(node);
        const StitchRecord* r = RecordOf(node);
        if (!r)
            continue;
        if (r->IsMove()) {
            walk.AddMove(*r);
            if (walk.JumpPending && !jumpLines) {
                pen.MoveTo(PixelOfPosition(state, walk.Pos));
                walk.JumpPending = false;
            } else {
                pen.LineTo(PixelOfPosition(state, walk.Pos));
            }
        } else if (r->Is(StitchFunction::ColorChange)) {
            if (!ChangesPen(node))
                continue;
            if (block)
                break; // the end of the drawn block
            pen.SetColor(ThreadPaletteColor(r->Argument()));
        } else if (r->Is(StitchFunction::JumpMarker)) {
            walk.JumpPending = true;
        }
    }
    return ToDrawPosition(walk.Cursor);
}

const ColorBlock* EachBlock(const DrawingState& state, const ColorBlockList& blocks) {
    // Without a current block there is nothing to single out: the whole design is drawn.
    return state.EachBlockFlag ? blocks.CurrentData() : nullptr;
}

void DrawCross(QPainter& painter, QPoint c, const QRect& bounds) {
    if (!QRect(c.x() - kCursorArm - 1, c.y() - kCursorArm - 1, 2 * kCursorArm + 3, 2 * kCursorArm + 3)
             .intersects(bounds))
        return; // wholly outside: drawing it would change nothing
    painter.drawLine(c.x() - kCursorArm, c.y(), c.x() + kCursorArm, c.y());
    painter.drawLine(c.x(), c.y() - kCursorArm, c.x(), c.y() + kCursorArm);
}

} // namespace
DrawPosition DrawPlainStitches(QImage& image, const DrawingState& state, const StitchList& stitches) {
    return DrawStitchWalk(image, state, stitches, nullptr);
}

DrawPosition DrawStitches(QImage& image, const DrawingState& state, const StitchList& stitches,
                          const ColorBlockList& blocks) {
    return DrawStitchWalk(image, state, stitches, EachBlock(state, blocks));
}

void DrawNeedlePoints(QImage& image, const DrawingState& state, const StitchList& stitches,
                      const ColorBlockList& blocks) {
    if (image.isNull())
        return;
    NeedlePointWalk points(image, state, false);
    Walk walk(state, stitches);
    ThreadColor colour = kBlack;
    const Node* node = stitches.Head();
    const ColorBlock* block = EachBlock(state, blocks);
    if (block) {
        node = PassToBlock(node, *block, state.JumpLineFlag != 0, walk);
        colour = NeedlePointColor(block->ColorIndex);
    }
    points.Point(PixelOfPosition(state, walk.Pos), colour, walk.JumpPending);
    for (; node; node = node->next) {
        const StitchRecord* r = RecordOf(node);
        if (!r)
            continue;
        if (r->IsMove()) {
            walk.AddMove(*r);
            points.Point(PixelOfPosition(state, walk.Pos), colour, walk.JumpPending);
        } else if (r->Is(StitchFunction::ColorChange)) {
            if (block)
                break;
            colour = NeedlePointColor(r->Argument());
        } else if (r->Is(StitchFunction::JumpMarker)) {
            walk.JumpPending = true;
        }
    }
}

void DrawAdjustedPreview(QImage& image, const DrawingState& state, const StitchList& stitches,
                         const AdjustParameters& adjust) {
    if (image.isNull())
        return;
    const AdjustedMapper mapper(adjust);
    const bool jumpLines = state.JumpLineFlag != 0;
    LinePen pen(image);
    pen.MoveTo(PixelOfPosition(state, {state.OriginX, state.OriginY}));
    std::int64_t x = 0;
    std::int64_t yDown = 0;
    bool jumpPending = false;
    for (const Node* node = stitches.Head(); node; node = node->next) {
        const StitchRecord* r = RecordOf(node);
        if (!r)
            continue;
        if (r->IsMove()) {
            x += r->X();
            yDown -= r->Y();
            const QPoint p = mapper.Pixel(state, x, yDown);
            if (jumpPending && !jumpLines) {
                pen.MoveTo(p);
                jumpPending = false;
            } else {
                pen.LineTo(p);
            }
        } else if (r->Is(StitchFunction::ColorChange)) {
            if (ChangesPen(node))
                pen.SetColor(ThreadPaletteColor(r->Argument()));
        } else if (r->Is(StitchFunction::JumpMarker)) {
            jumpPending = true;
        }
    }
}

void DrawAdjustedNeedlePoints(QImage& image, const DrawingState& state, const StitchList& stitches,
                              const AdjustParameters& adjust) {
    if (image.isNull())
        return;
    const AdjustedMapper mapper(adjust);
    NeedlePointWalk points(image, state, true);
    ThreadColor colour = kBlack;
    bool jumpPending = false;
    points.Point(PixelOfPosition(state, {state.OriginX, state.OriginY}), colour, jumpPending);
    std::int64_t x = 0;
    std::int64_t yDown = 0;
    for (const Node* node = stitches.Head(); node; node = node->next) {
        const StitchRecord* r = RecordOf(node);
        if (!r)
            continue;
        if (r->IsMove()) {
            x += r->X();
            yDown -= r->Y();
            points.Point(mapper.Pixel(state, x, yDown), colour, jumpPending);
        } else if (r->Is(StitchFunction::ColorChange)) {
            if (state.EachBlockFlag)
                break;
            colour = NeedlePointColor(r->Argument());
        } else if (r->Is(StitchFunction::JumpMarker)) {
            jumpPending = true;
        }
    }
}

void DrawStitchCursor(QImage& image, DrawingState& state, std::int32_t x, std::int32_t y, bool erase) {
    if (!image.isNull()) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        QPen pen(ThreadColorToQColor(kYellow));
        pen.setWidth(kCursorPenWidth);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        if (erase)
            DrawCross(painter, PixelOf(state, {state.CursorX, state.CursorY}), image.rect());
        DrawCross(painter, PixelOf(state, {x, y}), image.rect());
    }
    state.CursorX = x;
    state.CursorY = y;
}

void Paint(QImage& image, DrawingState& state, const PaintSources& sources) {
    FillImage(image, state.BackColor);
    DrawPosition cursor{state.OriginX, state.OriginY};
    if (sources.Stitches) {
        StitchList& stitches = *sources.Stitches;
        ColorBlockList noBlocks;
        ColorBlockList& blocks = sources.Blocks ? *sources.Blocks : noBlocks;
        if (sources.SimpleEdit) {
            cursor = referencedrawing::DrawStitches(image, state, stitches, blocks);
            if (state.NeedlePointFlag)
                referencedrawing::DrawNeedlePoints(image, state, stitches, blocks);
        } else {
            if (sources.ResetEditState)
                sources.ResetEditState();
            blocks.First();
            stitches.First();
            if (sources.Adjust.IsPlain()) {
                cursor = referencedrawing::DrawPlainStitches(image, state, stitches);
                if (state.NeedlePointFlag)
                    referencedrawing::DrawNeedlePoints(image, state, stitches, blocks);
            } else {
                referencedrawing::DrawAdjustedPreview(image, state, stitches, sources.Adjust);
                if (state.NeedlePointFlag)
                    referencedrawing::DrawAdjustedNeedlePoints(image, state, stitches, sources.Adjust);
            }
        }
    }
    referencedrawing::DrawStitchCursor(image, state, cursor.X, cursor.Y, false);
}

} // namespace referencedrawing
