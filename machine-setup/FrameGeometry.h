#pragma once
// The geometry of the frame check, without widgets: the hoop outline table,
// the rows the lists reach, the hoop, cap and user-frame outlines in picture
// pixels, the design drawn as it will be sewn (scale, rotation, orientation,
// repeat and offset of its information header) and the centring move.
//
// Lengths are in 0.1 mm unless a name says pixels. The picture is 320 x 320
// pixels with Y growing downward; machine axes have Y growing upward.
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Hoop outline table ----

// Row r: the radius of a hoop's sewing outline at 0, 10, ..., 90 degrees from
// the X axis (one quadrant, mirrored into the other three). Rows 110 and 111
// hold only the width of the narrow and the wide cap frame.
inline constexpr int kFrameOutlineRows = 130;
inline constexpr int kFrameOutlineSteps = 10;
using FrameOutlineRow = std::array<std::int32_t, kFrameOutlineSteps>;
extern const std::array<FrameOutlineRow, kFrameOutlineRows> FrameOutlineTable;

inline constexpr int kNarrowCapRow = 110;
inline constexpr int kWideCapRow = 111;

// ---- Lists ----

// ChosenFrameList: which list drew the current outline.
enum FrameList : int {
    kListTSquare = 0,
    kListTRound = 1,
    kListRRound = 2,
    kListUser = 3,
    kListRSquare = 4,
    kListCap = 5,
};

// The items each list holds when the window opens (the user list is filled
// from the user frames).
const std::vector<std::string>& FrameListItems(FrameList list);

// What LimitFrameLists leaves in the T-Square and Cap lists.
inline constexpr const char* kLimitedTSquareItem = " 320 * 320";
std::string LimitedCapItem(bool wideCap);

// The table row an item of a list reads, found by its caption: each size has
// its own row whatever its place in the list ("320 * 320" is row 89, an
// "S-Cap" item row 110, a "W-Cap" item row 111). -1 for a caption no row has.
int FrameRowOfCaption(FrameList list, std::string_view caption);

// ---- Display scale and positions ----

inline constexpr int kPictureSize = 320;
inline constexpr int kPictureCentrePixels = 160;
inline constexpr int kLoadedScaleDivisor = 20;
inline constexpr std::int16_t kFramePositionStart = -1450;
// The upper half of every outline is drawn this much lower for model 1.
inline constexpr int kModelOneShift = 60;

// ToScreen divides by the divisor truncating toward zero; FromScreen multiplies.
struct FrameScale {
    int Divisor = 1;
    int ToScreen(int value) const { return value / Divisor; }
    int FromScreen(int pixels) const { return pixels * Divisor; }
};

// Where the machine reports the frame ("PFP" reply).
struct FramePosition {
    std::int16_t X1 = kFramePositionStart;
    std::int16_t Y1 = kFramePositionStart;
    std::int16_t X2 = kFramePositionStart;
    std::int16_t Y2 = kFramePositionStart;
};

struct PixelPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// The outline centre in picture units (before ToScreen): the hoop lies
// (X2 - X1, Y2 - Y1) from the design's start point, machine axes.
PixelPoint OutlineCentreUnits(int pictureCentre, const FramePosition& position, int capOffset = 0);
// The same in pixels.
PixelPoint OutlineCentre(const FrameScale& scale, int pictureCentre, const FramePosition& position,
                         int capOffset = 0);

// ---- Hoop outlines ----

// The 39 points of a hoop's polygon around (cx, cy) in pixels: the start on
// the X axis, then the upper right, upper left, lower left and lower right
// quadrants, the upper half upperShift pixels lower (see UpperShift).
std::vector<PixelPoint> HoopOutline(const FrameOutlineRow& row, int cx, int cy, int upperShift);
// How much lower the upper half of every outline is drawn: 6 mm for model 1.
int UpperShift(const FrameScale& scale, int machineModel);

// ---- Cap ----

inline constexpr int kModelOneCapHeight = 70;
inline constexpr int kModelOneCapRectangle = 31;
// CapOffset: upward shift of the cap outline for a cap height in mm.
int CapOffsetOfHeight(int heightMm);
// The rectangle's height in pixels for a height entered in a dialog.
int CapRectangleHeight(int heightMm);
// Heights an item accepts: index 0 from 1 to 70 mm, index 1 from 1 to 80 mm.
bool CapHeightInRange(int itemIndex, int heightMm);

struct PixelRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
// The cap outline around (cx, cy) for a frame width (0.1 mm), a cap height
// (mm) and a rectangle height (pixels).
PixelRect CapOutline(int cx, int cy, int frameWidth, int heightMm, int rectangleHeight);

// The height text of a cap item: its characters 9 and 10 (from 1).
std::string CapHeightText(const std::string& item);
// The item with the height written there: one digit as a blank and the digit.
std::string CapItemWithHeight(const std::string& item, const std::string& heightText);

// The number a text starts with after leading blanks; 0 when there is none.
int LeadingNumber(std::string_view text);
// A text of decimal digits only, not empty.
bool IsDigitsText(std::string_view text);

// ---- Design drawing ----

// What the drawing takes from the information header. Pieces are held to
// 0..30 and a convert outside 0..7 draws as 0.
struct FrameDesignParams {
    int ScaleX = 100, ScaleY = 100, Angle = 0, Convert = 0;
    int OffsetX = 0, OffsetY = 0;
    int Priority = 0, PiecesX = 1, PiecesY = 1, PiecesTotal = 1;
    int SpaceX = 0, SpaceY = 0;
};
inline constexpr int kMaxPieces = 30;
inline constexpr int kCapConvert = 2;
// capConvert: the cap outline is chosen and the machine converts for caps
// (half turn whatever the header holds).
FrameDesignParams FrameDesignParamsOf(const DesignInfoHeader& header, bool capConvert);
// Scale 100/100, angle 0, convert 0, one piece.
bool IsPlainDrawing(const FrameDesignParams& params);

// Maximum and minimum X and Y of the drawn points and the start point.
struct DesignBox {
    int MaxX = 0, MinX = 0, MaxY = 0, MinY = 0;
    static DesignBox At(int x, int y) { return {x, x, y, y}; }
    void Widen(int x, int y);
};

// Where the drawing goes.
class FrameDesignPen {
public:
    virtual ~FrameDesignPen() = default;
    virtual void MoveTo(PixelPoint p) = 0;
    virtual void LineTo(PixelPoint p) = 0;
    // The thread colour (palette entry 134) from here on.
    virtual void ThreadColour() = 0;
};

// The running point of one stitch after scale, rotation and rounding, oriented
// by convert (picture orientation, relative to its copy's origin).
PixelPoint AdjustedPoint(int xSum, int ySum, const FrameDesignParams& params);

// Draws the design around the picture centre (0.1 mm) and returns its box.
// The plain drawing is used when IsPlainDrawing, the adjusted one otherwise.
DesignBox DrawFrameCheckDesign(const StitchList& stitches, const FrameDesignParams& params,
                               const FrameScale& scale, int pictureCentre, FrameDesignPen& pen);

// ---- Centring ----

// The move that puts the outline centre on the middle of the design box:
// MoveX in machine X, ScreenY the shift in picture Y (MoveValue Y is -ScreenY).
struct CentringMove {
    int MoveX = 0;
    int ScreenY = 0;
};
CentringMove CentreOnDesign(const DesignBox& box, PixelPoint outlineCentreUnits);

// ---- User frames ----

// One user frame record: position, type (0 round, 1 square), size at 2
// (round: diameter, square: height) and size at 4 (square: width), mm.
struct UserFrame {
    int Index = 0;
    int Type = 0;
    int Size2 = 0;
    int Size4 = 0;
};
inline constexpr int kUserFrameRound = 0;
inline constexpr int kUserFrameSquare = 1;

// The list text of a user frame: "  Custom", "  H * W" or "  L".
std::string UserFrameItem(const UserFrame& frame);
// Whether the frame can be moved to (the move controls are enabled).
bool UserFrameMovable(const UserFrame& frame);

// The outline of a user frame around (px, py).
struct UserFrameOutline {
    enum Kind { None, Circle, SplitCircle, Rectangle } Shape = None;
    // Circle: the box of the circle. SplitCircle: Upper is the box of the
    // upper arc's ellipse, Box that of the lower arc; both arcs end on the
    // line y = SplitY. Rectangle: Box.
    PixelRect Box;
    PixelRect Upper;
    int SplitY = 0;
};
UserFrameOutline UserFrameShape(const UserFrame& frame, int px, int py, const FrameScale& scale,
                                int machineModel);

// ---- Frames ----

// "PFP/": move the frame by (moveX, moveY), machine axes, each written as the
// low 16 bits; 28 bytes of class 'M'.
std::vector<std::uint8_t> FrameMoveCommand(int moveX, int moveY);
