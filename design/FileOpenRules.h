#pragma once
// Rules of the open dialog that need no widgets: the file types and their
// masks, mask matching, the preview's measurements, zoom and start point.
#include "design/StitchRecord.h"

#include <cstdint>
#include <string>

namespace FileOpenRules {

// Design types as the open command numbers them.
enum DesignTypeValue : int { kTypeNone = 0, kTypeTap = 1, kTypeDst = 2, kTypeDsb = 3, kTypeDsz = 4 };
inline constexpr int kFilterItems = 4;

// "*.tap" 1, "*.dst" 2, "*.dsb" 3, "*.dsz" 4; any other mask 0.
int DesignTypeOfMask(const std::string& mask);
// The mask and filter item of a design type; values outside 1..4 count as 1.
std::string MaskOfDesignType(int designType);
int FilterItemOfDesignType(int designType);
// The filter's item texts ("QIMRA(*.tap)" ...), in item order.
std::string FilterItemText(int item);

// True when the text holds a wildcard and so is a mask, not a file name.
bool IsMask(const std::string& text);
// File-name match against a mask of '*' and '?', without regard to case (as
// the design types are told by extension in either case).
bool MatchesMask(const std::string& fileName, const std::string& mask);

// The preview's statistics, lengths in 0.1 mm.
struct PreviewStatistics {
    int stitches = 0;
    int colors = 0;
    int width = 0;
    int height = 0;
    int maxX = 0;
    int maxY = 0;
    int minX = 0;
    int minY = 0;
};

// Stitches are the moves after the first colour change; colours are the
// colour changes that are neither the last record nor directly before the
// end; the extents include the start point.
PreviewStatistics MeasurePreview(const StitchList& stitches);

// Zoom of the preview: a positive zoom multiplies design units, zero or a
// negative one divides by its negation. The largest zoom at which the design
// fits the box.
int FitPreviewZoom(int width, int height, int boxWidth, int boxHeight);
std::int64_t ZoomScale(std::int64_t value, int zoom);
std::int64_t ZoomUnscale(std::int64_t value, int zoom);

// Held in 64 bits: a design's far end may lie beyond the range of an int.
struct PreviewPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
};
// Where the start point lies, in design units from the box's top left
// corner (Y downwards), so that the design's extents are centred.
PreviewPoint PreviewStartPoint(const PreviewStatistics& stats, int zoom, int boxWidth, int boxHeight);

// A length in 0.1 mm as millimetres ("123.4", "100"); "0" when not positive.
std::string MillimetreText(int tenths);

} // namespace FileOpenRules
