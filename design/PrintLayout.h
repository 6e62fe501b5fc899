#pragma once
// The layout of a printed design page, in the printer's device pixels: the
// line height, the drawing area below the header, the scale and the place of
// the design's start point, the header's text lines and the colour swatches.
// Plain arithmetic, so that the page is checked without a printer.
#include "design/StitchRecord.h"

#include <string>
#include <vector>

namespace printlayout {

// The header's text lines start this far from the page's left edge.
inline constexpr int kHeaderTextX = 194;
// Rows of swatches per column.
inline constexpr int kSwatchRows = 10;
// The header's rule lies this many lines down; the drawing area starts below it.
inline constexpr int kRuleLine = 12;
inline constexpr int kAreaTopLines = 14;
// Arm of the start mark in design units (3 mm).
inline constexpr int kStartMarkArm = 30;

struct PageGeometry {
    int LineHeight = 0;
    // Drawing area (left is 0).
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    double Scale = 1.0; // device pixels per 0.1 mm
    // Where the start point lies, in design units from the page's top-left.
    int StartX = 0;
    int StartY = 0;
};

struct PixelPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// Line height for a font of fontPointSize points on a device of dpiY pixels
// per inch (rounded as an integer multiply-then-divide), times 1.4, truncated.
int LineHeight(int fontPointSize, int dpiY);

// The geometry of one page. A design without width or height is scaled as if
// that extent were 1 mm, so that a single line or a lone stitch still prints.
PageGeometry ComputePageGeometry(int pageWidth, int pageHeight, int fontPointSize, int dpiY,
                                 const DesignInfo& info);

// A design point (running sums of the moves, Y upwards) on the page.
PixelPoint DesignPointToPixel(const PageGeometry& geometry, int x, int y);

// Width and height in millimetres as the header shows them: up to five
// significant digits, no trailing zeros (852 gives "85.2", 600 gives "60").
std::string FormatMillimetres(int tenths);

struct HeaderLine {
    int Y = 0;
    std::string Text; // label, one blank, value
};
// The header's five text lines, drawn at kHeaderTextX.
std::vector<HeaderLine> HeaderLines(int lineHeight, const std::string& caption, const DesignInfo& info);

struct Swatch {
    int Left = 0;
    int Top = 0;
    int Right = 0;  // Left plus a fortieth of the page width
    int Bottom = 0; // Top + line height - 1
    int TextX = 0;  // where the block's first stitch is printed
    int TextY = 0;
};
// Swatch k (from 0) of the colour list: ten to a column, the first column at
// two steps of a tenth of the page width (plus 100 pixels) from the left.
Swatch SwatchOf(int k, int pageWidth, int lineHeight);

// The block's first stitch as the swatch list prints it ("%8d").
std::string SwatchNumber(int firstStitch);

} // namespace printlayout
