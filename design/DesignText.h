#pragma once
// The status-bar line of a design's statistics.
#include "design/StitchRecord.h"

#include <string>

// A length in 0.1 mm as millimetres in the shortest decimal form: 123 -> "12.3",
// 120 -> "12", -5 -> "-0.5".
std::string FormatTenths(int tenths);

// "  Stitches:n  Changes:n  Width:w  Height:h  +X:a  -X:b  +Y:c  -Y:d", the
// labels from the message table in the current language.
std::string DesignStatusText(const DesignInfo& info);
