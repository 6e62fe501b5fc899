#pragma once
// Drawing of a design on a window's image: the drawing state of a design
// window, the mapping from design units to pixels, the stitch, needle-point,
// adjusted-preview and cursor routines, and the fitting, centring, zooming
// and moving of the view. Everything works on a QImage, so it runs without a
// screen; the design window owns one DrawingState and one image and forwards
// its operations here.
//
// Units: design points are in 0.1 mm, X to the right and Y upwards, the start
// point at (0, 0). Positions kept in the drawing state (origin, cursor) are in
// 0.1 mm measured from the image's top-left corner, Y downwards. Every real
// number becomes a pixel or a design unit by truncation toward zero.
#include "design/StitchRecord.h"
#include "design/ThreadPalette.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

struct DesignInfoHeader;

namespace drawing {

inline constexpr ThreadColor kWhite = 0xFFFFFF;
inline constexpr ThreadColor kBlack = 0x000000;
// Stitch cursor and light needle points: 0x00FFFF, i.e. red and green full.
inline constexpr ThreadColor kYellow = 0x00FFFF;
// The smallest zoom level and the largest the zoom commands reach.
inline constexpr int kMinZoomLevel = -3;
inline constexpr int kMaxZoomLevel = 7;
inline constexpr int kFittedZoomLevel = 1;

struct DrawingState {
    std::int32_t OriginX = 0; // where the design's start point lies, 0.1 mm from the image's top-left
    std::int32_t OriginY = 0;
    std::int32_t CursorX = 0; // where the stitch cursor was last drawn (origin included)
    std::int32_t CursorY = 0;
    double Zoom = 1.0;                         // image pixels per 0.1 mm
    std::int32_t ZoomLevel = kFittedZoomLevel; // zoom step, -3..7
    std::int32_t MovePitch = 0;                // step of the view-move buttons, mm
    std::int32_t MoveFactor = 10;              // a view move shifts the origin by pitch * this
    ThreadColor BackColor = kWhite;            // cloth colour
    std::uint8_t JumpLineFlag = 1;             // draw the moves of jumps as lines
    std::uint8_t EachBlockFlag = 0;            // draw only the current colour block
    std::uint8_t EachBlockSecond = 0;          // second each-block byte
    std::uint8_t NeedlePointFlag = 0;          // mark needle points
    std::uint8_t DotSizeFlag = 0;              // needle points as 3 by 3 dots
};

// A position in the units of the drawing state (0.1 mm, origin included, Y down).
struct DrawPosition {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const DrawPosition&, const DrawPosition&) = default;
};

// The design-adjust parameters that shape the preview.
struct AdjustParameters {
    int ScaleX = 100;   // percent
    int ScaleY = 100;   // percent
    int Angle = 0;      // degrees, positive turns clockwise on the screen
    int Conversion = 0; // 0..7: turning and mirroring
    bool IsPlain() const { return ScaleX == 100 && ScaleY == 100 && Angle == 0 && Conversion == 0; }
};
// Scale X and Y, angle and conversion of an information header (its width
// change does not alter the drawing).
AdjustParameters AdjustParametersOf(const DesignInfoHeader& header);

// The main window's sizes that the first size of a design window depends on.
struct MainWindowSize {
    int ClientWidth = 0;
    int ClientHeight = 0;
    int OuterWidth = 0;
    int OuterHeight = 0;
};

// A real number as an int, truncated toward zero; NaN gives 0 and values
// beyond the int range the nearest end of it. Inline: the drawing calls it
// twice for every stitch.
inline int TruncToInt(double value) {
    if (value != value) // NaN
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

// Pixel of a position kept in the drawing state's units.
QPoint PixelOf(const DrawingState& state, DrawPosition position);
// Pixel of the design point (x, y): (trunc((origin X + x) * zoom), trunc((origin Y - y) * zoom)).
QPoint ScreenPoint(const DrawingState& state, int x, int y);

// Offsets (right, down) in 0.1 mm at which the adjusted preview draws the
// design point with the running sums x (to the right) and yDown (downwards):
// scaled, turned by the angle, biased away from zero by 0.5, then converted.
QPointF AdjustedOffset(const AdjustParameters& adjust, int x, int yDown);

// Fills the whole image with the colour.
void FillImage(QImage& image, ThreadColor colour);

// Runs of consecutive records of a stitch list with the box their needle
// positions cover, so that a drawing passes over the runs that cannot reach
// its image without drawing them. Built once per design by one walk of the
// list; colours are read from the list's colour changes at each drawing, so
// a new thread colour needs no new index, but moves and records added or
// removed do (the owner clears it then; Matches also refuses a list whose
// head, tail or length changed).
class StitchRuns {
public:
    static constexpr int kRunLength = 256;

    struct Run {
        const StitchList::Node* First = nullptr;
        // Sums of the moves before the run, X to the right and Y downwards.
        std::int64_t StartX = 0;
        std::int64_t StartY = 0;
        // The box of the needle positions of the run, its start included.
        std::int64_t MinX = 0;
        std::int64_t MinY = 0;
        std::int64_t MaxX = 0;
        std::int64_t MaxY = 0;
        // The colour change whose colour the stitches have at the start (none: black).
        const StitchList::Node* PenChange = nullptr;
        // The last colour change before the run, for the needle points (none: black).
        const StitchList::Node* LastChange = nullptr;
        // A jump marker waits for its move at the start (as drawn without jump lines).
        bool Pending = false;
        // The run holds a jump marker.
        bool HasMarker = false;
    };

    void Build(const StitchList& stitches);
    void Clear();
    bool Matches(const StitchList& stitches) const;
    const std::vector<Run>& Runs() const { return runs_; }
    // The run that holds node; Runs().size() when the list holds no such node.
    std::size_t RunOf(const StitchList::Node* node) const;

private:
    std::vector<Run> runs_;
    std::unordered_map<const StitchList::Node*, std::size_t> runStarts_;
    const StitchList::Node* head_ = nullptr;
    const StitchList::Node* tail_ = nullptr;
    std::size_t count_ = 0;
    bool built_ = false;
};

// The stored stitches, pen width 1, from the origin. Jump moves are lines
// when the jump-line flag is set, else gaps. Returns the position before the
// record at the list's current node (the origin when there is none). The
// list's cursor is left where it was. With runs that match the list, the
// runs that cannot reach the image are passed over (the pixels are the same).
DrawPosition DrawPlainStitches(QImage& image, const DrawingState& state, const StitchList& stitches,
                               const StitchRuns* runs = nullptr);

// As DrawPlainStitches, for simple edit: with the each-block flag set only the
// block at the colour-block list's cursor is drawn, in the block's colour.
DrawPosition DrawStitches(QImage& image, const DrawingState& state, const StitchList& stitches,
                          const ColorBlockList& blocks, const StitchRuns* runs = nullptr);

// The pixels a plain stitch drawing (DrawPlainStitches, DrawStitches) at this
// state can touch: the box of every needle position, with a pixel to spare
// on each side. Nothing when the runs do not match the list or the list has
// no record.
std::optional<QRect> StitchPixelBounds(const DrawingState& state, const StitchList& stitches,
                                       const StitchRuns& runs);

// Marks the start point and the needle position after every move: yellow for
// a thread whose palette index mod 16 is below 4 (the dark shades), else black.
// With the each-block flag only the points of the current block.
void DrawNeedlePoints(QImage& image, const DrawingState& state, const StitchList& stitches,
                      const ColorBlockList& blocks, const StitchRuns* runs = nullptr);

// The design as the machine will sew it after scale, angle and conversion.
void DrawAdjustedPreview(QImage& image, const DrawingState& state, const StitchList& stitches,
                         const AdjustParameters& adjust);

// The needle points of the adjusted preview (start point always black).
void DrawAdjustedNeedlePoints(QImage& image, const DrawingState& state, const StitchList& stitches,
                              const AdjustParameters& adjust);

// XOR cross (pen width 2, 20 pixels each way) at position (x, y), which
// becomes the stored cursor. With erase, the cross at the stored cursor is
// drawn first, which removes it. The image must be 32 bits per pixel.
void DrawStitchCursor(QImage& image, DrawingState& state, std::int32_t x, std::int32_t y, bool erase);

// Zoom that fits the design into an image of imageSize; 1.0 for a design
// without width or height.
void FitZoom(DrawingState& state, QSize imageSize, const DesignInfo& info);

// Origin that centres the design's bounding box in the image; the cursor
// goes to the origin.
void CentreDesign(DrawingState& state, QSize imageSize, const DesignInfo& info);

// Client size a new design window takes from the main window's sizes and the
// design's size; nothing when it keeps its own size. The caller then resizes
// and fills the image with white.
std::optional<QSize> SizeToDesign(const MainWindowSize& mainWindow, const DesignInfo& info);

// Fills the image with the cloth colour, stores zoom and level and moves the
// origin so that the cursor point lands in the middle of the image. The
// caller then repaints.
void SetZoom(DrawingState& state, QImage& image, double zoom, int level, ThreadColor clothColor);

void SetMovePitch(DrawingState& state, int mm);
// Store the pitch (mm) and move the origin by pitch * the state's move factor
// (up: +Y, down: -Y, left: +X, right: -X). The caller then clears the image and repaints.
void MoveUp(DrawingState& state, int pitch);
void MoveDown(DrawingState& state, int pitch);
void MoveLeft(DrawingState& state, int pitch);
void MoveRight(DrawingState& state, int pitch);

// What a repaint draws from.
struct PaintSources {
    StitchList* Stitches = nullptr;
    ColorBlockList* Blocks = nullptr;
    AdjustParameters Adjust;
    bool SimpleEdit = false;
    // Outside simple edit, called first: the window's edit state back to the
    // start (record counter 1, shared each-block byte and its button, search
    // method). Paint itself then puts both list cursors at their heads.
    std::function<void()> ResetEditState;
    // The stitch list's runs, when the caller keeps them (see StitchRuns).
    const StitchRuns* Runs = nullptr;
};

// One repaint: background, then in simple edit the stored stitches with the
// editing cursor, otherwise the stored or the adjusted design, needle points
// when they are on, and the stitch cursor (without erasing an earlier one).
// The same as PaintOverlay(PaintStitchLayer).
void Paint(QImage& image, DrawingState& state, const PaintSources& sources);

// The first part of a repaint: background and stitches (the stitch layer).
// Returns where the stitch cursor goes.
DrawPosition PaintStitchLayer(QImage& image, DrawingState& state, const PaintSources& sources);

// The rest of a repaint over the stitch layer: needle points when they are on
// and the stitch cursor at cursor. The list cursors stand as
// PaintStitchLayer left them.
void PaintOverlay(QImage& image, DrawingState& state, const PaintSources& sources, DrawPosition cursor);

} // namespace drawing
