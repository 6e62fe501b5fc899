/*
 * Lays out a printed design page: a line height, a drawing area, a scale and origin for the
 * design, header text lines, and color swatches. ComputePageGeometry derives the line height from
 * the font size and vertical dpi. It places the drawing area below the header within 10/13 of the
 * page, and picks one scale that fits the design's extent. DesignPointToPixel maps design
 * coordinates through that geometry, and the other functions position text and swatches by the
 * same line height.
 */
#include "design/PrintLayout.h"

#include "messages/Linkmessage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace printlayout {

namespace {

// An extent of 0 (a design that is a single line or a lone point) is scaled
// as if it were 10 mm.
constexpr int kEmptyExtent = 100;
// The drawing area ends at 10/13 of the page; the design is placed with 5/7.
constexpr double kAreaFactor = 10.0 / 13.0;
constexpr double kPlaceFactor = 5.0 / 7.0;
// A line is 1.4 times the font's pixel height.
constexpr double kLineSpacing = 1.4;
constexpr int kPointsPerInch = 72;
// A page too small for any drawing area still gets a usable scale.
constexpr double kSmallestScale = 1e-6;

// NaN gives 0, and out-of-range values are clamped before the cast, because converting an
// out-of-range double to int is undefined.
int Trunc(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(std::trunc(value), lo, hi));
}

// a * b / c rounded to the nearest, halves away from zero.
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
    if (c == 0)
        return 0;
    const std::int64_t product = a * b;
    const std::int64_t half = std::llabs(c) / 2;
    const bool negative = (product < 0) != (c < 0);
    // For example, MulDiv(10, 96, 72) is (960 + 36) / 72 = 13, and MulDiv(3, 1, 2) is 2, since a
    // half rounds away from zero.
    const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(c);
    return negative ? -magnitude : magnitude;
}

} // namespace

int LineHeight(int fontPointSize, int dpiY) {
    // For example, 10 pt at 96 dpi is 13 pixels, and 13 × 1.4 = 18.2 truncates to 18.
    const std::int64_t pixels = std::llabs(MulDiv(fontPointSize, dpiY, kPointsPerInch));
    return Trunc(static_cast<double>(pixels) * kLineSpacing);
}

PageGeometry ComputePageGeometry(int pageWidth, int pageHeight, int fontPointSize, int dpiY,
                                 const DesignInfo& info) {
    PageGeometry g;
    g.LineHeight = LineHeight(fontPointSize, dpiY);
    g.Left = 0;
    g.Top = Trunc(static_cast<double>(kAreaTopLines) * g.LineHeight);
    g.Right = Trunc(static_cast<double>(pageWidth) * kAreaFactor);
    g.Bottom = Trunc(static_cast<double>(pageHeight) * kAreaFactor);
    const double width = info.Width > 0 ? info.Width : kEmptyExtent;
    const double height = info.Height > 0 ? info.Height : kEmptyExtent;
    // Uses the tighter of the width and height fits. The floor below keeps the later divisions by
    // Scale off zero and negative values.
    const double s = std::min(g.Right / width, (g.Bottom - g.Top) / height);
    g.Scale = std::max(s, kSmallestScale);
    g.StartX =
        Trunc(-static_cast<double>(info.MinX) + (g.Right - width * g.Scale * kPlaceFactor) * 0.5 / g.Scale);
    g.StartY = Trunc(static_cast<double>(info.MaxY) +
                     (g.Top + g.Bottom - height * g.Scale) * kPlaceFactor / g.Scale);
    return g;
}

PixelPoint DesignPointToPixel(const PageGeometry& g, int x, int y) {
    // y is subtracted, so larger design y values land higher on the page.
    return {Trunc(g.Scale * (static_cast<double>(g.StartX) + x)),
            Trunc(g.Scale * (static_cast<double>(g.StartY) - y))};
}

std::string FormatMillimetres(int tenths) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5G", tenths * 0.1);
    // An exponent is written with as few digits as it needs ("1.2346E+5").
    std::string result = text;
    const std::size_t e = result.find('E');
    if (e != std::string::npos && e + 2 < result.size()) {
        std::size_t digits = e + 2;
        // Strips leading zeros of the exponent but always keeps its last digit, so "E+00" becomes
        // "E+0". A value of 123 tenths prints as "12.3".
        while (digits + 1 < result.size() && result[digits] == '0')
            result.erase(digits, 1);
    }
    return result;
}

std::vector<HeaderLine> HeaderLines(int lineHeight, const std::string& caption, const DesignInfo& info) {
    using namespace Linkmessage;
    // Header lines sit at 0 and at 2 to 5 line heights, leaving one line blank. Width and height
    // are given in tenths of a millimetre.
    return {
        {0, LoadStr(_SGaramei) + " " + caption},
        {2 * lineHeight, LoadStr(_SHarisuu) + " " + std::to_string(info.StitchCount)},
        {3 * lineHeight, LoadStr(_SIrokaesuu) + " " + std::to_string(info.ColorChangeCount)},
        {4 * lineHeight, LoadStr(_SHaba) + " " + FormatMillimetres(info.Width)},
        {5 * lineHeight, LoadStr(_STakasa) + " " + FormatMillimetres(info.Height)},
    };
}

Swatch SwatchOf(int k, int pageWidth, int lineHeight) {
    const int step = pageWidth / 10;
    // Swatches fill kSwatchRows rows down a column before starting the next column. For k = 0 on a
    // page 1000 wide with a line height of 18: left 300, top 18, right 325, bottom 35, and text at
    // (325, 18).
    const int column = k / kSwatchRows;
    const int row = k % kSwatchRows;
    Swatch s;
    s.Left = step + 100 + (column + 1) * step;
    s.Top = (row + 1) * lineHeight;
    s.Right = s.Left + pageWidth / 40;
    s.Bottom = s.Top + lineHeight - 1;
    s.TextX = s.Right;
    s.TextY = s.Top;
    return s;
}

std::string SwatchNumber(int firstStitch) {
    char text[16];
    // The number is right-aligned in eight characters.
    std::snprintf(text, sizeof text, "%8d", firstStitch);
    return text;
}

} // namespace printlayout
