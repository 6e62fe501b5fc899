#include "design/IndicatorRules.h"

#include <algorithm>

bool AdjustIndicator(const DesignInfoHeader& h) {
    return h.ScaleX != 100 || h.ScaleY != 100 || h.Angle != 0 || h.Width != 0 || h.Conversion != 0;
}

bool RepeatIndicator(const DesignInfoHeader& h) {
    return !(h.PiecesTotal == 1 && h.SpaceX == 0 && h.SpaceY == 0 && h.Priority == 0);
}

bool NeedleIndicator(const DesignInfoHeader& h, int stopCount) {
    const int n = std::clamp(stopCount, 0, kNeedleEntryCount);
    for (int k = 0; k < n; ++k)
        if (h.NeedleTable[static_cast<std::size_t>(k)].Byte0 != 0)
            return true;
    return false;
}

bool OffsetIndicator(const DesignInfoHeader& h) {
    return h.OffsetX != 0 || h.OffsetY != 0;
}

bool FrameOutIndicator(const DesignInfoHeader& h, int stopCount) {
    const int n = std::clamp(stopCount, 0, kNeedleEntryCount);
    for (int k = 0; k < n; ++k)
        if (h.NeedleTable[static_cast<std::size_t>(k)].FrameOut())
            return true;
    return false;
}
