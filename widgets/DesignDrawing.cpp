#include "widgets/DesignDrawing.h"

#include "design/InfoHeader.h"
#include "widgets/ThreadColorQt.h"

#include <QLine>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <numbers>
#include <vector>

namespace drawing {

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

// Formats whose pixels are QRgb words, where an opaque colour is stored as it is.
bool HoldsRgbWords(const QImage& image) {
    const QImage::Format f = image.format();
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
           f == QImage::Format_ARGB32_Premultiplied;
}

// The stitch pen: width 1, solid, the painter's default caps and joins.
QPen StitchPen(const QColor& colour) {
    QPen pen(colour);
    pen.setWidth(kStitchPenWidth);
    return pen;
}

// The pixels the painter sets for a segment of the stitch pen between two
// whole-pixel points depend only on the step between them (while the whole
// segment lies inside the image), so they are learned once per step by
// drawing the segment on a scratch image, and stamped from then on. Short
// segments, the bulk of a design seen whole, then cost a few stores each.
class SegmentStamps {
public:
    static constexpr int kReach = 48; // steps up to this far in either axis are stamped
    static constexpr int kMargin = 4; // how far a stamp may reach past its segment's box

    struct Offset {
        std::int16_t X;
        std::int16_t Y;
    };

    // The pixels of the segment from (0, 0) to (dx, dy); null when it cannot be stamped.
    const std::vector<Offset>* For(int dx, int dy) {
        const std::size_t i = Key(dx, dy);
        if (state_[i] == kUnknown)
            state_[i] = Learn(dx, dy, stamps_[i]) ? kStamp : kNoStamp;
        return state_[i] == kStamp ? &stamps_[i] : nullptr;
    }

    // A row's run of a stamp's pixels: Length pixels from Start, an offset
    // from the segment's first pixel in an image whose rows hold a given
    // number of pixels.
    struct Span {
        std::int32_t Start;
        std::int32_t Length;
    };

    // The same pixels as runs along the rows of an image whose rows hold
    // rowPixels pixels: count spans from the result, which stays valid until
    // the next call; null when the segment cannot be stamped.
    const Span* Linear(int dx, int dy, qsizetype rowPixels, int& count) {
        if (rowPixels == rowPixels_) {
            const LinearEntry& entry = linearAt_[Key(dx, dy)];
            if (entry.At >= 0) {
                count = entry.Count;
                return linear_.data() + entry.At;
            }
            if (entry.At == kNoStampAt)
                return nullptr;
        }
        return LearnLinear(dx, dy, rowPixels, count);
    }

private:
    // Linear's first call for a step (or for a new row length): the spans are worked out.
    [[gnu::noinline]] const Span* LearnLinear(int dx, int dy, qsizetype rowPixels, int& count) {
        if (rowPixels != rowPixels_) {
            rowPixels_ = rowPixels;
            linear_.clear();
            linearAt_.assign(kSide * kSide, LinearEntry{});
        }
        LinearEntry& entry = linearAt_[Key(dx, dy)];
        const std::vector<Offset>* stamp = For(dx, dy);
        entry.At = stamp ? static_cast<std::int32_t>(linear_.size()) : kNoStampAt;
        if (!stamp)
            return nullptr;
        std::vector<Offset> sorted = *stamp;
        std::sort(sorted.begin(), sorted.end(),
                  [](Offset a, Offset b) { return a.Y != b.Y ? a.Y < b.Y : a.X < b.X; });
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            const bool continues =
                k > 0 && sorted[k].Y == sorted[k - 1].Y && sorted[k].X == sorted[k - 1].X + 1;
            if (continues)
                ++linear_.back().Length;
            else
                linear_.push_back({static_cast<std::int32_t>(sorted[k].Y * rowPixels + sorted[k].X), 1});
        }
        entry.Count = static_cast<std::int32_t>(linear_.size()) - entry.At;
        count = entry.Count;
        return linear_.data() + entry.At;
    }

    static std::size_t Key(int dx, int dy) {
        return static_cast<std::size_t>(dx + kReach) * kSide + static_cast<std::size_t>(dy + kReach);
    }

    static constexpr std::size_t kSide = 2 * kReach + 1;
    static constexpr int kCentre = kReach + kMargin + 1;
    enum : std::uint8_t { kUnknown, kStamp, kNoStamp };

    bool Learn(int dx, int dy, std::vector<Offset>& stamp) {
        if (scratch_.isNull()) {
            scratch_ = QImage(2 * kCentre + 1, 2 * kCentre + 1, QImage::Format_RGB32);
            scratch_.fill(kClear);
        }
        {
            QPainter painter(&scratch_);
            painter.setPen(StitchPen(Qt::white));
            painter.drawLine(QPoint(kCentre, kCentre), QPoint(kCentre + dx, kCentre + dy));
        }
        bool fits = true;
        const int left = std::min(0, dx) - kMargin;
        const int right = std::max(0, dx) + kMargin;
        const int top = std::min(0, dy) - kMargin;
        const int bottom = std::max(0, dy) + kMargin;
        for (int y = top - 1; y <= bottom + 1; ++y) {
            auto* row = reinterpret_cast<QRgb*>(scratch_.scanLine(kCentre + y));
            for (int x = left - 1; x <= right + 1; ++x) {
                if (row[kCentre + x] == kClear)
                    continue;
                row[kCentre + x] = kClear;
                if (x < left || x > right || y < top || y > bottom)
                    fits = false; // wider than expected: leave this step to the painter
                stamp.push_back({static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
            }
        }
        if (!fits)
            stamp.clear();
        return fits;
    }

    static constexpr QRgb kClear = 0xFF000000u;
    static constexpr std::int32_t kUnknownAt = -1;
    static constexpr std::int32_t kNoStampAt = -2;
    std::vector<std::uint8_t> state_ = std::vector<std::uint8_t>(kSide * kSide, kUnknown);
    std::vector<std::vector<Offset>> stamps_ = std::vector<std::vector<Offset>>(kSide * kSide);
    QImage scratch_;
    struct LinearEntry {
        std::int32_t At = kUnknownAt; // where its spans start in linear_, or kNoStampAt
        std::int32_t Count = 0;
    };
    qsizetype rowPixels_ = -1;
    std::vector<Span> linear_;
    std::vector<LinearEntry> linearAt_;
};

// The drawing runs on the main thread only; the stamps it learns are kept for the program's life.
SegmentStamps& Stamps() {
    static SegmentStamps stamps;
    return stamps;
}

// MoveTo / LineTo drawing with a pen of width 1 on the image. A short
// segment that lies well inside the image is stamped straight into its rows;
// the others are gathered per colour and handed to the painter as one array
// of separate lines (a polyline would change the pixels where segments join).
// Within one colour the order of the segments does not change what they set,
// and the painter's lines are drawn before the colour changes. A segment that
// collapses to a point draws nothing, and one whose bounding box lies wholly
// off the image is left out; a segment whose ends both lie outside can still
// cross the image and is kept.
class LinePen {
public:
    explicit LinePen(QImage& image)
        : bits_(HoldsRgbWords(image) ? image.bits() : nullptr), stride_(image.bytesPerLine()),
          rowPixels_(stride_ / static_cast<qsizetype>(sizeof(QRgb))), painter_(&image),
          right_(image.width() - 1 + kOffImageMargin), bottom_(image.height() - 1 + kOffImageMargin),
          lastColumn_(image.width() - 1), lastRow_(image.height() - 1),
          stampRight_(image.width() - 1 - SegmentStamps::kMargin),
          stampBottom_(image.height() - 1 - SegmentStamps::kMargin) {
        pen_ = StitchPen(ThreadColorToQColor(kBlack));
        SetRgb(ThreadColorToQColor(kBlack).rgb());
        lines_.reserve(kBatchSize);
    }
    ~LinePen() { Flush(); }
    LinePen(const LinePen&) = delete;
    LinePen& operator=(const LinePen&) = delete;

    void SetColor(ThreadColor colour) {
        if (colour == colour_)
            return;
        Flush();
        colour_ = colour;
        SetRgb(ThreadColorToQColor(colour).rgb());
    }
    void MoveTo(QPoint p) { at_ = p; }
    // Whether a segment inside the box from topLeft to bottomRight may set a pixel.
    bool MayTouchBox(QPoint topLeft, QPoint bottomRight) const {
        return bottomRight.x() >= -kOffImageMargin && topLeft.x() <= right_ &&
               bottomRight.y() >= -kOffImageMargin && topLeft.y() <= bottom_;
    }
    void LineTo(QPoint p) {
        if (p != at_ && MayTouchImage(at_, p) && !Stamp(at_, p))
            AddLine(p);
        at_ = p;
    }
    // Whether every segment inside the box lies where stamps need no check of the image's edges.
    bool BoxInsideStampArea(QPoint topLeft, QPoint bottomRight) const {
        constexpr int m = SegmentStamps::kMargin;
        return bits_ && topLeft.x() >= m && bottomRight.x() <= stampRight_ && topLeft.y() >= m &&
               bottomRight.y() <= stampBottom_;
    }
    // LineTo for a segment that lies inside the stamp area (BoxInsideStampArea).
    void LineToInside(QPoint p) {
        if (p == at_)
            return;
        const int dx = p.x() - at_.x();
        const int dy = p.y() - at_.y();
        int count = 0;
        const SegmentStamps::Span* spans =
            std::abs(dx) <= SegmentStamps::kReach && std::abs(dy) <= SegmentStamps::kReach
                ? stamps_.Linear(dx, dy, rowPixels_, count)
                : nullptr;
        if (spans)
            PutSpans(at_, spans, count);
        else
            AddLine(p);
        at_ = p;
    }

private:
    static constexpr int kFourPixels = 4;

    void SetRgb(QRgb rgb) {
        rgb_ = rgb;
        std::fill(std::begin(fourPixels_), std::end(fourPixels_), rgb);
    }
    void AddLine(QPoint p) {
        lines_.emplace_back(at_, p);
        if (lines_.size() == kBatchSize)
            Flush();
    }
    // A cosmetic pen of width 1 reaches at most a pixel past a segment's ends.
    static constexpr int kOffImageMargin = 2;
    static constexpr std::size_t kBatchSize = 8192;

    bool MayTouchImage(QPoint a, QPoint b) const {
        return std::max(a.x(), b.x()) >= -kOffImageMargin && std::min(a.x(), b.x()) <= right_ &&
               std::max(a.y(), b.y()) >= -kOffImageMargin && std::min(a.y(), b.y()) <= bottom_;
    }
    bool Stamp(QPoint a, QPoint b) {
        constexpr int m = SegmentStamps::kMargin;
        const int dx = b.x() - a.x();
        const int dy = b.y() - a.y();
        if (!bits_ || std::abs(dx) > SegmentStamps::kReach || std::abs(dy) > SegmentStamps::kReach)
            return false;
        const int left = std::min(a.x(), b.x());
        const int right = std::max(a.x(), b.x());
        const int top = std::min(a.y(), b.y());
        const int bottom = std::max(a.y(), b.y());
        if (left < m || right > stampRight_ || top < m || bottom > stampBottom_)
            return StampNearEdge(a, dx, dy,
                                 left >= 0 && right <= lastColumn_ && top >= 0 && bottom <= lastRow_);
        int count = 0;
        const SegmentStamps::Span* spans = stamps_.Linear(dx, dy, rowPixels_, count);
        if (!spans)
            return false;
        PutSpans(a, spans, count);
        return true;
    }
    // Sets a stamp's pixels from the segment's first pixel a: spans of four
    // pixels or more as 16-byte stores (the last one overlapping), shorter
    // ones pixel by pixel.
    void PutSpans(QPoint a, const SegmentStamps::Span* spans, int count) {
        QRgb* first = reinterpret_cast<QRgb*>(bits_ + static_cast<std::ptrdiff_t>(a.y()) * stride_) + a.x();
        const QRgb rgb = rgb_;
        for (int k = 0; k < count; ++k) {
            QRgb* row = first + spans[k].Start;
            const int n = spans[k].Length;
            if (n < kFourPixels) {
                for (int i = 0; i < n; ++i)
                    row[i] = rgb;
                continue;
            }
            for (int i = 0; i + kFourPixels < n; i += kFourPixels)
                std::memcpy(row + i, fourPixels_, sizeof fourPixels_);
            std::memcpy(row + n - kFourPixels, fourPixels_, sizeof fourPixels_);
        }
    }
    // A segment whose ends lie inside the image but whose pixels may reach past
    // its edge: the painter does not shorten such a segment, so it sets the
    // stamp's pixels that fall inside the image. Segments that leave the
    // image are the painter's.
    bool StampNearEdge(QPoint a, int dx, int dy, bool endsInside) {
        if (!endsInside)
            return false;
        const std::vector<SegmentStamps::Offset>* stamp = stamps_.For(dx, dy);
        if (!stamp)
            return false;
        for (const SegmentStamps::Offset& o : *stamp) {
            const int x = a.x() + o.X;
            const int y = a.y() + o.Y;
            if (x >= 0 && x <= lastColumn_ && y >= 0 && y <= lastRow_)
                reinterpret_cast<QRgb*>(bits_ + static_cast<std::ptrdiff_t>(y) * stride_)[x] = rgb_;
        }
        return true;
    }
    void Flush() {
        if (lines_.empty())
            return;
        pen_.setColor(ThreadColorToQColor(colour_));
        painter_.setPen(pen_);
        painter_.drawLines(lines_.data(), static_cast<int>(lines_.size()));
        lines_.clear();
    }

    // Taken before the painter starts, so that the painter draws into the same rows.
    SegmentStamps& stamps_ = Stamps();
    uchar* bits_;
    qsizetype stride_;
    qsizetype rowPixels_;
    QPainter painter_;
    QPen pen_;
    ThreadColor colour_ = kBlack;
    QRgb rgb_;
    QRgb fourPixels_[kFourPixels];
    QPoint at_;
    int right_;
    int bottom_;
    int lastColumn_;
    int lastRow_;
    int stampRight_;
    int stampBottom_;
    std::vector<QLine> lines_;
};

// Sets single pixels (or 3 by 3 dots) inside the image, straight into a
// 32-bit image's rows.
class PointMarker {
public:
    PointMarker(QImage& image, bool dots)
        : image_(image), dots_(dots), direct_(HoldsRgbWords(image)), width_(image.width()),
          height_(image.height()) {
        if (direct_) {
            bits_ = image.bits(); // detaches once, here
            stride_ = image.bytesPerLine();
        }
    }
    void Mark(QPoint p, ThreadColor colour) {
        const QRgb rgb = colour == colourOf_ ? rgbOf_ : Remember(colour);
        const int reach = dots_ ? 1 : 0;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const int x = p.x() + dx;
                const int y = p.y() + dy;
                if (x < 0 || y < 0 || x >= width_ || y >= height_)
                    continue;
                if (direct_)
                    reinterpret_cast<QRgb*>(bits_ + static_cast<std::ptrdiff_t>(y) * stride_)[x] = rgb;
                else
                    image_.setPixel(x, y, rgb);
            }
    }

private:
    QRgb Remember(ThreadColor colour) {
        colourOf_ = colour;
        rgbOf_ = ThreadColorToQColor(colour).rgb();
        return rgbOf_;
    }

    QImage& image_;
    bool dots_;
    bool direct_;
    int width_;
    int height_;
    uchar* bits_ = nullptr;
    qsizetype stride_ = 0;
    ThreadColor colourOf_ = kBlack;
    QRgb rgbOf_ = qRgb(0, 0, 0);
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

// The pixel box of a run's needle positions.
struct PixelBox {
    QPoint TopLeft;
    QPoint BottomRight;
};
PixelBox BoxOf(const DrawingState& state, const StitchRuns::Run& run) {
    return {PixelOfPosition(state, {state.OriginX + run.MinX, state.OriginY + run.MinY}),
            PixelOfPosition(state, {state.OriginX + run.MaxX, state.OriginY + run.MaxY})};
}

// Runs serve only where pixels grow with positions.
const StitchRuns* UsableRuns(const DrawingState& state, const StitchList& stitches, const StitchRuns* runs) {
    return runs && state.Zoom > 0 && runs->Matches(stitches) ? runs : nullptr;
}

ThreadColor PenColourAt(const StitchRuns::Run& run) {
    return run.PenChange ? ThreadPaletteColor(run.PenChange->data->Argument()) : kBlack;
}

// The records of a run, from first up to end, as the plain walk draws them.
// Inside: the run's box lies inside the stamp area (LinePen::BoxInsideStampArea),
// so every pixel lies inside the image and needs no clamping, and every
// segment is stamped without edge checks.
template <bool Inside>
void WalkRun(const Node* first, const Node* end, const DrawingState& state, bool jumpLines, Walk& walk,
             LinePen& pen) {
    const double zoom = state.Zoom;
    const auto pixel = [&state, zoom](const Position& p) {
        if constexpr (Inside)
            return QPoint(static_cast<int>(static_cast<double>(p.X) * zoom),
                          static_cast<int>(static_cast<double>(p.Y) * zoom));
        else
            return PixelOfPosition(state, p);
    };
    for (const Node* node = first; node != end; node = node->next) {
        walk.NoteCursor(node);
        const StitchRecord* r = RecordOf(node);
        if (r->IsMove()) {
            walk.AddMove(*r);
            if (walk.JumpPending && !jumpLines) {
                pen.MoveTo(pixel(walk.Pos));
                walk.JumpPending = false;
            } else if constexpr (Inside) {
                pen.LineToInside(pixel(walk.Pos));
            } else {
                pen.LineTo(pixel(walk.Pos));
            }
        } else if (r->Is(StitchFunction::ColorChange)) {
            if (ChangesPen(node))
                pen.SetColor(ThreadPaletteColor(r->Argument()));
        } else if (r->Is(StitchFunction::JumpMarker)) {
            walk.JumpPending = true;
        }
    }
}

// The plain stitch walk over the runs: a run whose box cannot reach the image
// is passed over, and the walk goes on from the next run's start with the
// position, colour and waiting jump that the passed records would have left.
// The run that holds the editing cursor is always walked.
DrawPosition DrawRunWalk(QImage& image, const DrawingState& state, const StitchList& stitches,
                         const StitchRuns& runs) {
    Walk walk(state, stitches);
    const bool jumpLines = state.JumpLineFlag != 0;
    LinePen pen(image);
    const std::vector<StitchRuns::Run>& list = runs.Runs();
    const std::size_t cursorRun = walk.Remembered ? runs.RunOf(walk.Remembered) : list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const StitchRuns::Run& run = list[i];
        const PixelBox box = BoxOf(state, run);
        if (i != cursorRun && !pen.MayTouchBox(box.TopLeft, box.BottomRight))
            continue;
        walk.Pos = {state.OriginX + run.StartX, state.OriginY + run.StartY};
        walk.JumpPending = run.Pending;
        pen.SetColor(PenColourAt(run));
        pen.MoveTo(PixelOfPosition(state, walk.Pos));
        const Node* end = i + 1 < list.size() ? list[i + 1].First : nullptr;
        if (pen.BoxInsideStampArea(box.TopLeft, box.BottomRight))
            WalkRun<true>(run.First, end, state, jumpLines, walk, pen);
        else
            WalkRun<false>(run.First, end, state, jumpLines, walk, pen);
    }
    return ToDrawPosition(walk.Cursor);
}

// Whether no needle point of a run can count in the plain needle-point walk:
// none lies within the image's columns or its rows. Such a run only passes
// its jump markers on.
bool NoPointCounts(const PixelBox& box, QSize size) {
    const bool columns = box.BottomRight.x() >= 0 && box.TopLeft.x() < size.width();
    const bool rows = box.BottomRight.y() >= 0 && box.TopLeft.y() < size.height();
    return !columns && !rows;
}

// Whether no point of a run can set a pixel (dots reach one pixel around their point).
bool NoPointMarks(const PixelBox& box, QSize size, bool dots) {
    const int reach = dots ? 1 : 0;
    return box.BottomRight.x() + reach < 0 || box.TopLeft.x() - reach >= size.width() ||
           box.BottomRight.y() + reach < 0 || box.TopLeft.y() - reach >= size.height();
}

// The plain needle points over the runs. Without jump lines a point after a
// jump is skipped only where a point counts, so a run is passed over only
// when none of its points counts; with jump lines, when none can set a pixel.
void DrawRunNeedlePoints(QImage& image, const DrawingState& state, const StitchRuns& runs) {
    NeedlePointWalk points(image, state, false);
    const bool jumpLines = state.JumpLineFlag != 0;
    const bool dots = state.DotSizeFlag != 0;
    bool pending = false;
    points.Point(PixelOfPosition(state, {state.OriginX, state.OriginY}), kBlack, pending);
    for (const StitchRuns::Run& run : runs.Runs()) {
        const PixelBox box = BoxOf(state, run);
        if (jumpLines ? NoPointMarks(box, image.size(), dots) : NoPointCounts(box, image.size())) {
            pending = pending || run.HasMarker;
            continue;
        }
        Position pos{state.OriginX + run.StartX, state.OriginY + run.StartY};
        ThreadColor colour = run.LastChange ? NeedlePointColor(run.LastChange->data->Argument()) : kBlack;
        const Node* end = &run == &runs.Runs().back() ? nullptr : (&run + 1)->First;
        for (const Node* node = run.First; node != end; node = node->next) {
            const StitchRecord* r = RecordOf(node);
            if (r->IsMove()) {
                pos.X += r->X();
                pos.Y -= r->Y();
                points.Point(PixelOfPosition(state, pos), colour, pending);
            } else if (r->Is(StitchFunction::ColorChange)) {
                colour = NeedlePointColor(r->Argument());
            } else if (r->Is(StitchFunction::JumpMarker)) {
                pending = true;
            }
        }
    }
}

// The stitch walk shared by the plain and the simple-edit drawing.
DrawPosition DrawStitchWalk(QImage& image, const DrawingState& state, const StitchList& stitches,
                            const ColorBlock* block, const StitchRuns* runs) {
    if (!block && !image.isNull())
        if (const StitchRuns* usable = UsableRuns(state, stitches, runs))
            return DrawRunWalk(image, state, stitches, *usable);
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

AdjustParameters AdjustParametersOf(const DesignInfoHeader& header) {
    return {header.ScaleX, header.ScaleY, header.Angle, header.Conversion};
}

QPoint PixelOf(const DrawingState& state, DrawPosition position) {
    return PixelOfPosition(state, {position.X, position.Y});
}

QPoint ScreenPoint(const DrawingState& state, int x, int y) {
    return PixelOfPosition(
        state, {static_cast<std::int64_t>(state.OriginX) + x, static_cast<std::int64_t>(state.OriginY) - y});
}

QPointF AdjustedOffset(const AdjustParameters& adjust, int x, int yDown) {
    return AdjustedMapper(adjust).Offset(x, yDown);
}

void FillImage(QImage& image, ThreadColor colour) {
    if (!image.isNull())
        image.fill(ThreadColorToQColor(colour));
}

DrawPosition DrawPlainStitches(QImage& image, const DrawingState& state, const StitchList& stitches,
                               const StitchRuns* runs) {
    return DrawStitchWalk(image, state, stitches, nullptr, runs);
}

DrawPosition DrawStitches(QImage& image, const DrawingState& state, const StitchList& stitches,
                          const ColorBlockList& blocks, const StitchRuns* runs) {
    return DrawStitchWalk(image, state, stitches, EachBlock(state, blocks), runs);
}

void DrawNeedlePoints(QImage& image, const DrawingState& state, const StitchList& stitches,
                      const ColorBlockList& blocks, const StitchRuns* runs) {
    if (image.isNull())
        return;
    const ColorBlock* block = EachBlock(state, blocks);
    if (!block)
        if (const StitchRuns* usable = UsableRuns(state, stitches, runs)) {
            DrawRunNeedlePoints(image, state, *usable);
            return;
        }
    NeedlePointWalk points(image, state, false);
    Walk walk(state, stitches);
    ThreadColor colour = kBlack;
    const Node* node = stitches.Head();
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

void FitZoom(DrawingState& state, QSize imageSize, const DesignInfo& info) {
    if (info.Width <= 0 || info.Height <= 0) {
        state.Zoom = 1.0;
        return;
    }
    const double iw = imageSize.width();
    const double ih = imageSize.height();
    const double byHeight = ih / (info.Height + 10.0);
    const double byWidth = iw / (info.Width + 10.0);
    if (byHeight <= byWidth)
        state.Zoom = byHeight;
    else
        state.Zoom = info.Width < 300 ? iw / (info.Width + 300.0) : byWidth;
}

void CentreDesign(DrawingState& state, QSize imageSize, const DesignInfo& info) {
    const double iw = imageSize.width();
    const double ih = imageSize.height();
    state.OriginX = TruncToInt((iw / state.Zoom - info.Width) * 0.5 - info.MinX);
    state.OriginY = TruncToInt((ih / state.Zoom - info.Height) * 0.5 + info.MaxY);
    state.CursorX = state.OriginX;
    state.CursorY = state.OriginY;
}

std::optional<QSize> SizeToDesign(const MainWindowSize& mainWindow, const DesignInfo& info) {
    const int cw = mainWindow.ClientWidth;
    const int ch = mainWindow.ClientHeight;
    const int w = info.Width;
    const int h = info.Height;
    const auto fromMainWindow = [&] {
        return cw > 100 && ch > 100 ? QSize(cw - 100, ch - 100) : QSize(cw + 100, ch + 100);
    };
    if (cw > w && ch > h) {
        if (h >= ch / 2 && w >= cw / 2)
            return w > 100 && h > 100 ? QSize(w - 100, h - 100) : QSize(w + 100, h + 100);
        return fromMainWindow();
    }
    if (mainWindow.OuterWidth < w || mainWindow.OuterHeight < h)
        return fromMainWindow();
    return std::nullopt;
}

void SetZoom(DrawingState& state, QImage& image, double zoom, int level, ThreadColor clothColor) {
    FillImage(image, clothColor);
    state.Zoom = zoom;
    state.ZoomLevel = level;
    const double halfWidth = image.width() / zoom * 0.5;
    const double halfHeight = image.height() / zoom * 0.5;
    const std::int32_t originX = TruncToInt(halfWidth - state.CursorX + state.OriginX);
    const std::int32_t originY = TruncToInt(halfHeight - state.CursorY + state.OriginY);
    // The cursor point keeps its place in the design and so moves with the origin.
    state.CursorX = ClampTo32(static_cast<std::int64_t>(state.CursorX) - state.OriginX + originX);
    state.CursorY = ClampTo32(static_cast<std::int64_t>(state.CursorY) - state.OriginY + originY);
    state.OriginX = originX;
    state.OriginY = originY;
}

void SetMovePitch(DrawingState& state, int mm) {
    state.MovePitch = mm;
}

namespace {
void MoveOrigin(DrawingState& state, int pitch, std::int32_t& axis, int sign) {
    state.MovePitch = pitch;
    axis = ClampTo32(static_cast<std::int64_t>(axis) +
                     sign * static_cast<std::int64_t>(pitch) * state.MoveFactor);
}
} // namespace

void MoveUp(DrawingState& state, int pitch) {
    MoveOrigin(state, pitch, state.OriginY, +1);
}
void MoveDown(DrawingState& state, int pitch) {
    MoveOrigin(state, pitch, state.OriginY, -1);
}
void MoveLeft(DrawingState& state, int pitch) {
    MoveOrigin(state, pitch, state.OriginX, +1);
}
void MoveRight(DrawingState& state, int pitch) {
    MoveOrigin(state, pitch, state.OriginX, -1);
}

DrawPosition PaintStitchLayer(QImage& image, DrawingState& state, const PaintSources& sources) {
    FillImage(image, state.BackColor);
    DrawPosition cursor{state.OriginX, state.OriginY};
    if (!sources.Stitches)
        return cursor;
    StitchList& stitches = *sources.Stitches;
    ColorBlockList noBlocks;
    ColorBlockList& blocks = sources.Blocks ? *sources.Blocks : noBlocks;
    if (sources.SimpleEdit)
        return DrawStitches(image, state, stitches, blocks, sources.Runs);
    if (sources.ResetEditState)
        sources.ResetEditState();
    blocks.First();
    stitches.First();
    if (sources.Adjust.IsPlain())
        return DrawPlainStitches(image, state, stitches, sources.Runs);
    DrawAdjustedPreview(image, state, stitches, sources.Adjust);
    return cursor;
}

void PaintOverlay(QImage& image, DrawingState& state, const PaintSources& sources, DrawPosition cursor) {
    if (sources.Stitches && state.NeedlePointFlag) {
        ColorBlockList noBlocks;
        ColorBlockList& blocks = sources.Blocks ? *sources.Blocks : noBlocks;
        if (sources.SimpleEdit || sources.Adjust.IsPlain())
            DrawNeedlePoints(image, state, *sources.Stitches, blocks, sources.Runs);
        else
            DrawAdjustedNeedlePoints(image, state, *sources.Stitches, sources.Adjust);
    }
    DrawStitchCursor(image, state, cursor.X, cursor.Y, false);
}

void Paint(QImage& image, DrawingState& state, const PaintSources& sources) {
    const DrawPosition cursor = PaintStitchLayer(image, state, sources);
    PaintOverlay(image, state, sources, cursor);
}

void StitchRuns::Clear() {
    runs_.clear();
    runStarts_.clear();
    head_ = tail_ = nullptr;
    count_ = 0;
    built_ = false;
}

bool StitchRuns::Matches(const StitchList& stitches) const {
    return built_ && stitches.Head() == head_ && stitches.Count() == count_ && stitches.Tail() == tail_;
}

void StitchRuns::Build(const StitchList& stitches) {
    Clear();
    runs_.reserve(stitches.Count() / kRunLength + 1);
    Position pos;
    bool pending = false;
    const Node* penChange = nullptr;
    const Node* lastChange = nullptr;
    int inRun = kRunLength;
    for (const Node* node = stitches.Head(); node; node = node->next) {
        if (inRun == kRunLength) {
            inRun = 0;
            runStarts_.emplace(node, runs_.size());
            runs_.push_back(
                {node, pos.X, pos.Y, pos.X, pos.Y, pos.X, pos.Y, penChange, lastChange, pending, false});
        }
        ++inRun;
        Run& run = runs_.back();
        const StitchRecord& r = *node->data;
        if (r.IsMove()) {
            pos.X += r.X();
            pos.Y -= r.Y();
            pending = false;
            run.MinX = std::min(run.MinX, pos.X);
            run.MaxX = std::max(run.MaxX, pos.X);
            run.MinY = std::min(run.MinY, pos.Y);
            run.MaxY = std::max(run.MaxY, pos.Y);
        } else if (r.Is(StitchFunction::ColorChange)) {
            lastChange = node;
            if (ChangesPen(node))
                penChange = node;
        } else if (r.Is(StitchFunction::JumpMarker)) {
            pending = true;
            run.HasMarker = true;
        }
    }
    head_ = stitches.Head();
    tail_ = stitches.Tail();
    count_ = stitches.Count();
    built_ = true;
}

std::size_t StitchRuns::RunOf(const StitchList::Node* node) const {
    if (runs_.empty())
        return 0;
    // The run that starts at the first run start from node onwards is the one after node's run.
    for (int steps = 0; node && steps <= kRunLength; ++steps, node = node->next) {
        const auto found = runStarts_.find(node);
        if (found != runStarts_.end())
            return steps == 0 ? found->second : found->second - 1;
    }
    return node ? runs_.size() : runs_.size() - 1;
}

std::optional<QRect> StitchPixelBounds(const DrawingState& state, const StitchList& stitches,
                                       const StitchRuns& runs) {
    const StitchRuns* usable = UsableRuns(state, stitches, &runs);
    if (!usable || usable->Runs().empty())
        return std::nullopt;
    QRect bounds;
    for (const StitchRuns::Run& run : usable->Runs()) {
        const PixelBox box = BoxOf(state, run);
        bounds |= QRect(box.TopLeft, box.BottomRight);
    }
    return bounds.adjusted(-1, -1, 1, 1);
}

} // namespace drawing
