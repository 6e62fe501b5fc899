/*
 * Holds the fixed hoop and cap data that the frame check window lists and outlines, and turns it
 * into screen geometry: list captions map to table rows, and rows become 39-point hoop outlines or
 * cap rectangles centred where the reported frame position puts them. The design is redrawn from
 * its stitch list through a caller-supplied pen, applying the header's scale, angle, conversion
 * and piece layout, while a design-unit bounding box is widened for later centring. User frames
 * get captions, a movability test and outlines, and a move in design units is packed into a
 * setting command for the machine.
 */
#include "machine-setup/FrameGeometry.h"

#include "machine/CommandFrame.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

namespace {

// A row with the same radius at every angle, which HoopOutline draws as a circle.
constexpr FrameOutlineRow Round(std::int32_t r) {
    return {r, r, r, r, r, r, r, r, r, r};
}

constexpr std::array<FrameOutlineRow, kFrameOutlineRows> MakeTable() {
    // Rows not assigned below stay all zero.
    std::array<FrameOutlineRow, kFrameOutlineRows> t{};
    // R-Round.
    t[0] = Round(245);
    t[1] = Round(410);
    t[2] = Round(560);
    t[3] = Round(700);
    t[4] = Round(840);
    t[5] = Round(1035);
    // R-Square.
    t[20] = {775, 785, 825, 890, 1000, 1160, 1380, 1510, 1535, 1515};
    t[21] = {840, 850, 890, 970, 1080, 1250, 1450, 1550, 1530, 1510};
    t[22] = {975, 995, 1035, 1120, 1245, 1425, 1560, 1580, 1535, 1520};
    t[23] = {1070, 1090, 1130, 1210, 1340, 1510, 1600, 1580, 1530, 1510};
    t[24] = {1335, 1355, 1405, 1505, 1650, 1725, 1675, 1580, 1525, 1510};
    t[25] = {835, 850, 890, 970, 1095, 1295, 1605, 2020, 2170, 2160};
    t[26] = {965, 975, 1020, 1105, 1235, 1440, 1745, 2120, 2190, 2170};
    t[27] = {1200, 1220, 1270, 1365, 1515, 1745, 2080, 2235, 2185, 2170};
    t[28] = {1295, 1310, 1370, 1470, 1625, 1860, 2180, 2250, 2190, 2170};
    t[29] = {1180, 1200, 1260, 1365, 1540, 1815, 2250, 2765, 2830, 2815};
    // T-Round.
    t[60] = Round(400);
    t[61] = Round(550);
    t[62] = Round(700);
    t[63] = Round(850);
    // T-Square.
    t[80] = {1280, 1300, 1360, 1445, 1580, 1635, 1605, 1515, 1450, 1430};
    t[81] = {1750, 1770, 1840, 1950, 1940, 1790, 1630, 1520, 1460, 1440};
    t[82] = {1915, 1945, 2025, 2170, 2315, 2355, 2265, 2135, 2055, 2030};
    t[83] = {1610, 1640, 1730, 1860, 2050, 2250, 2350, 2330, 2270, 2250};
    t[84] = {2030, 2060, 2160, 2290, 2380, 2340, 2190, 2050, 1980, 1950};
    t[85] = {1800, 1820, 1900, 2030, 2230, 2380, 2430, 2370, 2280, 2250};
    t[86] = {1880, 1910, 1990, 2130, 2320, 2450, 2450, 2360, 2280, 2250};
    t[87] = {1305, 1320, 1370, 1455, 1510, 1465, 1350, 1260, 1215, 1200};
    t[88] = {1430, 1510, 1560, 1640, 1620, 1490, 1350, 1260, 1210, 1195};
    t[89] = {1430, 1450, 1515, 1605, 1730, 1730, 1605, 1515, 1450, 1430};
    // Cap frames: their width only.
    t[kNarrowCapRow] = {1800, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    t[kWideCapRow] = {2900, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return t;
}

// The first row of each list; its items follow in form order.
constexpr int kRRoundFirstRow = 0;
constexpr int kRSquareFirstRow = 20;
constexpr int kTRoundFirstRow = 60;
constexpr int kTSquareFirstRow = 80;

// Each item's position plus its list's first row gives its table row, so order here must match the
// table.
const std::vector<std::string> kRRoundItems = {"  90", "  120", "  150", "  180", "  210", "  250"};
const std::vector<std::string> kRSquareItems = {"  330 * 185", "  330 * 200", "  330 * 225", "  330 * 245",
                                                "  330 * 295", "  460 * 200", "  460 * 225", "  460 * 270",
                                                "  460 * 290", "  590 * 270"};
const std::vector<std::string> kTRoundItems = {"  120", "  150", "  180", "  210"};
const std::vector<std::string> kTSquareItems = {"  320 * 290", "  320 * 380", "  440 * 420", "  480 * 360",
                                                "  420 * 440", "  480 * 390", "  480 * 410", "  270 * 290",
                                                "  270 * 310", "  320 * 320"};
// The two characters from index 8 hold the cap height (" 0" in both items); CapHeightText and
// CapItemWithHeight rewrite only that slot.
const std::vector<std::string> kCapItems = {"  S-Cap  0 * 180", "  W-Cap  0 * 360"};
const std::vector<std::string> kNoItems;

std::string_view Trimmed(std::string_view text) {
    // Only spaces are stripped; a caption of spaces alone yields an empty view.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Captions are compared trimmed, so "  330 * 225" among the R-Square items gives 20 + 2 = 22; no
// match gives -1.
int RowAmong(const std::vector<std::string>& items, int firstRow, std::string_view caption) {
    const std::string_view wanted = Trimmed(caption);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (Trimmed(items[i]) == wanted)
            return firstRow + static_cast<int>(i);
    return -1;
}

// Rounds to the nearest whole number, ties to even.
int RoundEven(double v) {
    return static_cast<int>(std::nearbyint(v));
}

// Characters 9 and 10 of a cap item, counted from 1.
constexpr std::size_t kCapHeightAt = 8;
constexpr std::size_t kCapHeightLength = 2;

} // namespace

const std::array<FrameOutlineRow, kFrameOutlineRows> FrameOutlineTable = MakeTable();

// The user list and any value not handled return the shared empty list.
const std::vector<std::string>& FrameListItems(FrameList list) {
    switch (list) {
    case kListRRound:
        return kRRoundItems;
    case kListRSquare:
        return kRSquareItems;
    case kListTRound:
        return kTRoundItems;
    case kListTSquare:
        return kTSquareItems;
    case kListCap:
        return kCapItems;
    case kListUser:
        break;
    }
    return kNoItems;
}

std::string LimitedCapItem(bool wideCap) {
    // Same layout as the cap items, with the height slot reading "70".
    return wideCap ? "  W-Cap 70 * 290" : "  S-Cap 70 * 180";
}

int FrameRowOfCaption(FrameList list, std::string_view caption) {
    switch (list) {
    case kListRRound:
        return RowAmong(kRRoundItems, kRRoundFirstRow, caption);
    case kListRSquare:
        return RowAmong(kRSquareItems, kRSquareFirstRow, caption);
    case kListTRound:
        return RowAmong(kTRoundItems, kTRoundFirstRow, caption);
    case kListTSquare:
        return RowAmong(kTSquareItems, kTSquareFirstRow, caption);
    // Caps match by prefix, so an item whose height slot was rewritten still resolves to its row.
    case kListCap: {
        const std::string_view text = Trimmed(caption);
        if (text.starts_with("S-Cap"))
            return kNarrowCapRow;
        if (text.starts_with("W-Cap"))
            return kWideCapRow;
        return -1;
    }
    case kListUser:
        break;
    }
    return -1;
}

PixelPoint OutlineCentreUnits(int pictureCentre, const FramePosition& position, int capOffset) {
    // The outline centre is the picture centre moved by X2 − X1 and by Y1 − Y2, less capOffset;
    // e.g. centre 1000, X1 100, X2 150 gives X 1050.
    return {pictureCentre + position.X2 - position.X1, pictureCentre + position.Y1 - position.Y2 - capOffset};
}

PixelPoint OutlineCentre(const FrameScale& scale, int pictureCentre, const FramePosition& position,
                         int capOffset) {
    const PixelPoint units = OutlineCentreUnits(pictureCentre, position, capOffset);
    return {scale.ToScreen(units.X), scale.ToScreen(units.Y)};
}

int UpperShift(const FrameScale& scale, int machineModel) {
    // Only model 1 shifts the upper half of hoop and user outlines; every other model gets 0.
    return machineModel == 1 ? scale.ToScreen(kModelOneShift) : 0;
}

// Each row entry is a radius for 0°, 10° … 90°, divided by 20; the quarter is mirrored into four
// quadrants, giving 1 + 9 + 10 + 9 + 10 = 39 points, and upperShift is added to y in the upper
// two.
std::vector<PixelPoint> HoopOutline(const FrameOutlineRow& row, int cx, int cy, int upperShift) {
    std::array<int, kFrameOutlineSteps> xs{}, ys{};
    for (int k = 0; k < kFrameOutlineSteps; ++k) {
        const double angle = k * 10.0 * std::numbers::pi / 180.0;
        const double radius = row[static_cast<std::size_t>(k)] / 20.0;
        xs[static_cast<std::size_t>(k)] = RoundEven(std::cos(angle) * radius);
        ys[static_cast<std::size_t>(k)] = RoundEven(std::sin(angle) * radius);
    }
    const int shift = upperShift;
    std::vector<PixelPoint> points;
    points.reserve(39);
    // The first point uses integer division, not RoundEven: Round(400) gives radius 20, so (cx +
    // 20, cy).
    points.push_back({cx + row[0] / 20, cy});
    for (int k = 1; k <= 9; ++k)
        points.push_back({cx + xs[k], cy - (ys[k] - shift)});
    for (int k = 9; k >= 0; --k)
        points.push_back({cx - xs[k], cy - (ys[k] - shift)});
    for (int k = 1; k <= 9; ++k)
        points.push_back({cx - xs[k], cy + ys[k]});
    for (int k = 9; k >= 0; --k)
        points.push_back({cx + xs[k], cy + ys[k]});
    return points;
}

int CapOffsetOfHeight(int heightMm) {
    // Height 70 gives 0; height 0 gives 350.
    return 350 - 5 * heightMm;
}

int CapRectangleHeight(int heightMm) {
    // Height 70 gives 32 (integer division).
    return heightMm / 2 - 3;
}

bool CapHeightInRange(int itemIndex, int heightMm) {
    // Item 0 (S-Cap) allows 1–70 mm, any other item 1–80 mm.
    const int most = itemIndex == 0 ? 70 : 80;
    return heightMm >= 1 && heightMm <= most;
}

// Width is frameWidth / 20 around cx; e.g. width 1800, cx 100: Right = 145, Left = 55. Bottom sits
// heightMm / 4 below cy, and Top is rectangleHeight above it.
PixelRect CapOutline(int cx, int cy, int frameWidth, int heightMm, int rectangleHeight) {
    PixelRect r;
    r.Right = RoundEven(cx + frameWidth / 40.0);
    r.Bottom = RoundEven(cy + heightMm / 4.0);
    r.Top = r.Bottom - rectangleHeight;
    r.Left = RoundEven(r.Right - frameWidth / 20.0);
    return r;
}

std::string CapHeightText(const std::string& item) {
    // An item too short to reach the slot yields an empty string.
    if (item.size() <= kCapHeightAt)
        return {};
    return item.substr(kCapHeightAt, kCapHeightLength);
}

std::string CapItemWithHeight(const std::string& item, const std::string& heightText) {
    // "7" becomes " 7", longer text is cut to two characters, and an empty text is padded to two
    // spaces; a short item is padded with spaces so the replace stays in range.
    std::string height = heightText.size() == 1 ? " " + heightText : heightText.substr(0, kCapHeightLength);
    while (height.size() < kCapHeightLength)
        height.insert(height.begin(), ' ');
    std::string out = item;
    if (out.size() < kCapHeightAt + kCapHeightLength)
        out.resize(kCapHeightAt + kCapHeightLength, ' ');
    out.replace(kCapHeightAt, kCapHeightLength, height);
    return out;
}

int LeadingNumber(std::string_view text) {
    // Skips leading spaces, then reads digits until a non-digit; "  330 * 185" gives 330, and no
    // digit gives 0. Digits stop being added once the value reaches 100000.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    int value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 100000; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

bool IsDigitsText(std::string_view text) {
    // An empty text is not counted as digits.
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// ---- Design drawing ----

FrameDesignParams FrameDesignParamsOf(const DesignInfoHeader& header, bool capConvert) {
    FrameDesignParams p;
    p.ScaleX = header.ScaleX;
    p.ScaleY = header.ScaleY;
    p.Angle = header.Angle;
    // Conversion codes above 7 are treated as 0, and a cap conversion replaces whatever the header
    // gave.
    p.Convert = header.Conversion <= 7 ? header.Conversion : 0;
    if (capConvert)
        p.Convert = kCapConvert;
    p.OffsetX = header.OffsetX;
    p.OffsetY = header.OffsetY;
    p.Priority = static_cast<std::uint16_t>(header.Priority);
    // Pieces are capped at kMaxPieces so the copy loops stay bounded.
    p.PiecesX = std::min<int>(header.PiecesX, kMaxPieces);
    p.PiecesY = std::min<int>(header.PiecesY, kMaxPieces);
    p.PiecesTotal = static_cast<std::uint16_t>(header.PiecesTotal);
    p.SpaceX = header.SpaceX;
    p.SpaceY = header.SpaceY;
    return p;
}

bool IsPlainDrawing(const FrameDesignParams& p) {
    // Only this exact case takes the plain path, which adds raw stitch deltas with no scaling,
    // rotation or rounding.
    return p.ScaleX == 100 && p.ScaleY == 100 && p.Angle == 0 && p.Convert == 0 && p.PiecesTotal == 1;
}

void DesignBox::Widen(int x, int y) {
    MaxX = std::max(MaxX, x);
    MinX = std::min(MinX, x);
    MaxY = std::max(MaxY, y);
    MinY = std::min(MinY, y);
}

namespace {

// Half a unit away from zero, then to the nearest whole unit (ties to even).
int AwayAndRound(double v) {
    // Adds half a unit toward the sign before rounding: 2.3 becomes 2.8 then 3, and -2.3 becomes
    // -3.
    return RoundEven(v + std::copysign(0.5, v));
}

PixelPoint Oriented(int x, int y, int convert) {
    // Codes 1–3 turn the point by quarter turns, 4–7 mirror or swap its axes, and any other code
    // leaves it as is.
    switch (convert) {
    case 1:
        return {-y, x};
    case 2:
        return {-x, -y};
    case 3:
        return {y, -x};
    case 4:
        return {-x, y};
    case 5:
        return {-y, -x};
    case 6:
        return {x, -y};
    case 7:
        return {y, x};
    default:
        return {x, y};
    }
}

// Coordinates are kept in design units and converted for the pen only at each point, so the box is
// widened in design units.
void DrawPlain(const StitchList& stitches, const FrameDesignParams& params, const FrameScale& scale,
               int centre, FrameDesignPen& pen, DesignBox& box) {
    int x = centre + params.OffsetX;
    int y = centre - params.OffsetY;
    pen.MoveTo({scale.ToScreen(x), scale.ToScreen(y)});
    for (auto* node = stitches.Head(); node; node = node->next) {
        const StitchRecord& r = *node->data;
        if (r.IsMove()) {
            // Stitch Y is subtracted, the same flip OffsetY gets at the start.
            x += r.X();
            y -= r.Y();
            box.Widen(x, y);
            pen.LineTo({scale.ToScreen(x), scale.ToScreen(y)});
        } else if (r.Is(StitchFunction::ColorChange)) {
            pen.ThreadColour();
        } else if (r.Is(StitchFunction::End)) {
            break;
        }
    }
}

void DrawCopy(const StitchList& stitches, const FrameDesignParams& params, const FrameScale& scale,
              PixelPoint origin, FrameDesignPen& pen, DesignBox& box) {
    pen.MoveTo({scale.ToScreen(origin.X), scale.ToScreen(origin.Y)});
    int xSum = 0, ySum = 0;
    // Deltas are summed from the copy origin and the running sum is transformed each time, so
    // rounding does not pile up over many stitches.
    for (auto* node = stitches.Head(); node; node = node->next) {
        const StitchRecord& r = *node->data;
        if (r.IsMove()) {
            xSum += r.X();
            ySum -= r.Y();
            const PixelPoint d = AdjustedPoint(xSum, ySum, params);
            const int px = origin.X + d.X, py = origin.Y + d.Y;
            box.Widen(px, py);
            pen.LineTo({scale.ToScreen(px), scale.ToScreen(py)});
        } else if (r.Is(StitchFunction::ColorChange)) {
            // A colour change directly before End does not switch the thread, unlike the plain
            // path.
            const bool endNext = node->next && node->next->data->Is(StitchFunction::End);
            if (!endNext)
                pen.ThreadColour();
        } else if (r.Is(StitchFunction::End)) {
            break;
        }
    }
}

} // namespace

PixelPoint AdjustedPoint(int xSum, int ySum, const FrameDesignParams& params) {
    const double xs = xSum * (params.ScaleX / 100.0);
    const double ys = ySum * (params.ScaleY / 100.0);
    const double a = params.Angle * std::numbers::pi / 180.0;
    const double xr = xs * std::cos(a) - ys * std::sin(a);
    const double yr = xs * std::sin(a) + ys * std::cos(a);
    return Oriented(AwayAndRound(xr), AwayAndRound(yr), params.Convert);
}

DesignBox DrawFrameCheckDesign(const StitchList& stitches, const FrameDesignParams& params,
                               const FrameScale& scale, int pictureCentre, FrameDesignPen& pen) {
    // The box starts as the single point at the picture centre, so it always includes that centre.
    DesignBox box = DesignBox::At(pictureCentre, pictureCentre);
    if (IsPlainDrawing(params)) {
        DrawPlain(stitches, params, scale, pictureCentre, pen, box);
        return box;
    }
    const bool onePiece = params.PiecesTotal == 1 || (params.PiecesX == 1 && params.PiecesY == 1);
    if (onePiece) {
        DrawCopy(stitches, params, scale, {pictureCentre + params.OffsetX, pictureCentre - params.OffsetY},
                 pen, box);
        return box;
    }
    // Column c is placed c·SpaceX to the right and row r is placed r·SpaceY up from the offset
    // origin.
    auto origin = [&](int column, int row) {
        return PixelPoint{pictureCentre + column * params.SpaceX + params.OffsetX,
                          pictureCentre - row * params.SpaceY - params.OffsetY};
    };
    // Priority 1 draws column by column; any other value draws row by row, which affects which
    // colour overlaps.
    if (params.Priority == 1) {
        for (int c = 0; c < params.PiecesX; ++c)
            for (int r = 0; r < params.PiecesY; ++r)
                DrawCopy(stitches, params, scale, origin(c, r), pen, box);
    } else {
        for (int r = 0; r < params.PiecesY; ++r)
            for (int c = 0; c < params.PiecesX; ++c)
                DrawCopy(stitches, params, scale, origin(c, r), pen, box);
    }
    return box;
}

CentringMove CentreOnDesign(const DesignBox& box, PixelPoint centre) {
    // Integer division truncates toward zero; box X 90–130 with centre X 100 gives a move of 10.
    return {(box.MaxX + box.MinX) / 2 - centre.X, (box.MaxY + box.MinY) / 2 - centre.Y};
}

// ---- User frames ----

std::string UserFrameItem(const UserFrame& frame) {
    // A frame whose Size2 is 0 is listed as "  Custom".
    if (frame.Size2 == 0)
        return "  Custom";
    if (frame.Size4 != 0)
        return "  " + std::to_string(frame.Size2) + " * " + std::to_string(frame.Size4);
    return "  " + std::to_string(frame.Size2);
}

bool UserFrameMovable(const UserFrame& frame) {
    // Round frames need only Size2; other types need both sizes.
    return (frame.Size2 != 0 && frame.Size4 != 0) || (frame.Type == kUserFrameRound && frame.Size2 != 0);
}

UserFrameOutline UserFrameShape(const UserFrame& frame, int px, int py, const FrameScale& scale,
                                int machineModel) {
    // a and b are half-sizes on screen: a from Size2, b from Size4.
    const int a = 5 * scale.ToScreen(frame.Size2);
    const int b = 5 * scale.ToScreen(frame.Size4);
    const int s = scale.ToScreen(kModelOneShift);
    UserFrameOutline out;
    if (frame.Type == kUserFrameRound) {
        out.Box = {px - a, py - a, px + a, py + a};
        // Model 1 draws a split circle whose upper part is moved down by the model shift, meeting
        // the lower part at py + s.
        if (machineModel == 1) {
            out.Shape = UserFrameOutline::SplitCircle;
            out.Upper = {px - a, py - a + s, px + a, py + a + s};
            out.SplitY = py + s;
        } else {
            out.Shape = UserFrameOutline::Circle;
        }
    } else if (frame.Type == kUserFrameSquare) {
        out.Shape = UserFrameOutline::Rectangle;
        // A square uses b for half-width and a for half-height; on model 1 its top edge drops by
        // the shift. Other types leave the outline default-constructed.
        out.Box = {px - b, machineModel == 1 ? py - a + s : py - a, px + b, py + a};
    }
    return out;
}

// ---- Frames ----

std::vector<std::uint8_t> FrameMoveCommand(int moveX, int moveY) {
    // Values are sent low byte first in two's complement: 300 gives 0x2C, 0x01, and -1 gives 0xFF,
    // 0xFF.
    auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    auto hi = [](int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
    const CommandFrame::Bytes body = {'P',       'F',       'P', '/', lo(moveX), hi(moveX), '/',
                                      lo(moveY), hi(moveY), 0,   0,   '/',       0,         0};
    return CommandFrame::Build(CommandFrame::kClassSetting, body);
}
