/*
 * Holds the widget-free rules of the open dialog. Masks and filter texts sit in parallel arrays
 * where item i is design type i + 1. Names are matched against masks by a case-blind wildcard
 * walk. The preview is measured with TRunningExtents, a zoom is fitted to the box, and
 * ZoomScale/ZoomUnscale convert between design and box units to centre the start point.
 */
#include "design/FileOpenRules.h"

#include "design/DesignStatistics.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace FileOpenRules {
namespace {
constexpr std::array<const char*, kFilterItems> kMasks{"*.tap", "*.dst", "*.dsb", "*.dsz"};
constexpr std::array<const char*, kFilterItems> kFilterTexts{"QIMRA(*.tap)", "TJM(*.dst)", "TJM(*.dsb)",
                                                             "TJM(*.dsz)"};
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// When a character fails, the last '*' is made to swallow one more name character and matching
// resumes. Against "*.tap", the name "a.TAP" first fails at 'a', then matches from ".TAP".
bool Match(const char* name, const char* mask) {
    // Iterative wildcard match with one back-tracking point per '*'.
    const char* starMask = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*mask == '*') {
            starMask = ++mask;
            starName = name;
        } else if (*mask == '?' || (*mask && Lower(*mask) == Lower(*name))) {
            ++mask;
            ++name;
        } else if (starMask) {
            mask = starMask;
            name = ++starName;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "x" matches "x*".
    while (*mask == '*')
        ++mask;
    return *mask == '\0';
}
} // namespace

// An exact, case-sensitive comparison, unlike MatchesMask.
int DesignTypeOfMask(const std::string& mask) {
    for (int i = 0; i < kFilterItems; ++i)
        if (mask == kMasks[i])
            return i + 1;
    return kTypeNone;
}

// Types 1..4 map to items 0..3; anything else gives item 0, so MaskOfDesignType(0) is "*.tap".
int FilterItemOfDesignType(int designType) {
    return designType >= kTypeTap && designType <= kTypeDsz ? designType - 1 : 0;
}

std::string MaskOfDesignType(int designType) {
    return kMasks[FilterItemOfDesignType(designType)];
}

std::string FilterItemText(int item) {
    return item >= 0 && item < kFilterItems ? kFilterTexts[item] : std::string();
}

bool IsMask(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

bool MatchesMask(const std::string& fileName, const std::string& mask) {
    return Match(fileName.c_str(), mask.c_str());
}

// Walks the nodes from Head directly, so the list's cursor is not used. Moves before the first
// colour change still widen the extents but are not counted as stitches.
PreviewStatistics MeasurePreview(const StitchList& stitches) {
    PreviewStatistics stats;
    TRunningExtents extents;
    bool afterFirstColorChange = false;
    for (const StitchList::Node* node = stitches.Head(); node; node = node->next) {
        const StitchRecord& record = *node->data;
        if (record.IsMove()) {
            if (afterFirstColorChange)
                ++stats.stitches;
            extents.Move(record.X(), record.Y());
        } else if (record.Is(StitchFunction::ColorChange)) {
            afterFirstColorChange = true;
            if (node->next && !node->next->data->Is(StitchFunction::End))
                ++stats.colors;
        }
    }
    // Passing through DesignInfo clamps the values to 32 bits the same way BuildDesignStatistics
    // does.
    DesignInfo info;
    extents.StoreIn(info);
    stats.width = info.Width;
    stats.height = info.Height;
    stats.maxX = info.MaxX;
    stats.maxY = info.MaxY;
    stats.minX = info.MinX;
    stats.minY = info.MinY;
    return stats;
}

// Non-positive sizes give 1. Example with width 1000, height 400 and a 300 by 300 box: 1000/1,
// 1000/2 and 1000/3 all exceed 300, so zoom reaches -4, and 400/4 fits, giving -4. With width 100,
// height 50 and the same box, the loop stops at 3 (300 is not below 300) and steps back to 2.
int FitPreviewZoom(int width, int height, int boxWidth, int boxHeight) {
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0)
        return 1;
    int zoom;
    if (width > boxWidth || height > boxHeight) {
        zoom = -1;
        while (width / -zoom > boxWidth)
            --zoom;
        while (height / -zoom > boxHeight)
            --zoom;
    } else {
        zoom = 1;
        // Both products stay below the box sizes, which are positive ints, so
        // the loop ends long before an overflow.
        while (static_cast<long long>(width) * zoom < boxWidth &&
               static_cast<long long>(height) * zoom < boxHeight)
            ++zoom;
        if (zoom > 1)
            --zoom;
    }
    return zoom;
}

std::int64_t ZoomScale(std::int64_t value, int zoom) {
    if (zoom > 0)
        return value * zoom;
    if (zoom == 0)
        return value;
    // Integer division truncates toward zero, so unscaling a scaled value can differ from the
    // original by less than one divisor.
    return value / -zoom;
}

std::int64_t ZoomUnscale(std::int64_t value, int zoom) {
    if (zoom > 0)
        return value / zoom;
    if (zoom == 0)
        return value;
    return value * -zoom;
}

PreviewPoint PreviewStartPoint(const PreviewStatistics& stats, int zoom, int boxWidth, int boxHeight) {
    PreviewPoint start;
    // Half the box's spare width is converted back to design units, then shifted so the left
    // extent lands there. With box 300, width 100, zoom 2 and minX -40, the spare is 100, half is
    // 50, unscaled is 25, and x is 65. Y uses maxY because the box's Y runs downwards.
    start.x = ZoomUnscale((boxWidth - ZoomScale(stats.width, zoom)) / 2, zoom) - std::int64_t{stats.minX};
    start.y = ZoomUnscale((boxHeight - ZoomScale(stats.height, zoom)) / 2, zoom) + std::int64_t{stats.maxY};
    return start;
}

std::string MillimetreText(int tenths) {
    if (tenths <= 0)
        return "0";
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        text += "." + std::to_string(tenths % 10);
    return text;
}

} // namespace FileOpenRules
