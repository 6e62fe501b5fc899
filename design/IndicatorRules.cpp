/*
 * Decides, from a design's DesignInfoHeader, whether each parameter panel's indicator is lit. The
 * overloads that take numbers hold each rule, and the header overloads pass the matching fields.
 * The needle and frame-out rules scan only the first stopCount entries of the header's needle
 * table.
 */
#include "design/IndicatorRules.h"

#include <algorithm>

bool AdjustIndicator(int scaleX, int scaleY, int angle, int width, int conversion) {
    // The defaults are scale 100 on both axes and zero angle, width change and conversion; any
    // difference lights the indicator.
    return scaleX != 100 || scaleY != 100 || angle != 0 || width != 0 || conversion != 0;
}

bool AdjustIndicator(const DesignInfoHeader& h) {
    return AdjustIndicator(h.ScaleX, h.ScaleY, h.Angle, h.Width, h.Conversion);
}

bool RepeatIndicator(int priority, int piecesTotal, int spaceX, int spaceY) {
    // The indicator stays off only when all four values are at their defaults: one piece, no space
    // in either direction and priority 0.
    return !(piecesTotal == 1 && spaceX == 0 && spaceY == 0 && priority == 0);
}

bool RepeatIndicator(const DesignInfoHeader& h) {
    return RepeatIndicator(h.Priority, h.PiecesTotal, h.SpaceX, h.SpaceY);
}

bool NeedleIndicator(const DesignInfoHeader& h, int stopCount) {
    // stopCount is clamped into 0..kNeedleEntryCount, so the loop never reads past the table; zero
    // or a negative count gives false.
    const int n = std::clamp(stopCount, 0, kNeedleEntryCount);
    for (int k = 0; k < n; ++k)
        if (h.NeedleTable[static_cast<std::size_t>(k)].Byte0 != 0)
            return true;
    return false;
}

bool OffsetIndicator(int offsetX, int offsetY) {
    return offsetX != 0 || offsetY != 0;
}

bool OffsetIndicator(const DesignInfoHeader& h) {
    return OffsetIndicator(h.OffsetX, h.OffsetY);
}

bool FrameOutIndicator(const DesignInfoHeader& h, int stopCount) {
    const int n = std::clamp(stopCount, 0, kNeedleEntryCount);
    // The clamp is the same as the needle rule's, with FrameOut() tested in place of byte 0.
    for (int k = 0; k < n; ++k)
        if (h.NeedleTable[static_cast<std::size_t>(k)].FrameOut())
            return true;
    return false;
}
