/*
 * Builds the status-bar line from a DesignInfo, with each length turned from 0.1 mm into
 * millimetres by FormatTenths.
 */
#include "design/DesignText.h"

#include "messages/Linkmessage.h"

#include <cstdlib>

std::string FormatTenths(int tenths) {
    // The value is widened before llabs so that the magnitude of INT32_MIN fits. For example, -5
    // gives "-", then "0", then ".5".
    const long long value = tenths;
    const long long magnitude = std::llabs(value);
    std::string text = value < 0 ? "-" : "";
    text += std::to_string(magnitude / 10);
    if (magnitude % 10 != 0)
        text += "." + std::to_string(magnitude % 10);
    return text;
}

std::string DesignStatusText(const DesignInfo& info) {
    using namespace Linkmessage;
    std::string text;
    // The count and size labels come from LoadStr; the extent labels +X, -X, +Y and -Y are fixed
    // text.
    text += "  " + LoadStr(_SStitches) + ":" + std::to_string(info.StitchCount);
    text += "  " + LoadStr(_SChanges) + ":" + std::to_string(info.ColorChangeCount);
    text += "  " + LoadStr(_SWidh) + ":" + FormatTenths(info.Width);
    text += "  " + LoadStr(_SHeight) + ":" + FormatTenths(info.Height);
    text += "  +X:" + FormatTenths(info.MaxX);
    text += "  -X:" + FormatTenths(info.MinX);
    text += "  +Y:" + FormatTenths(info.MaxY);
    text += "  -Y:" + FormatTenths(info.MinY);
    return text;
}
