#pragma once
// Number handling shared by the design parameter dialogs (adjust, repeat,
// offset): which typed texts count as numbers, how millimetres are shown and
// turned into tenths, what each edit does with a new text, and how OK stores
// the values in the design's header. No widgets here.
#include "design/InfoHeader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace paramrules {

// An optional leading "-" and decimal digits only ("" and "-" count too).
bool IsIntegerText(std::string_view text);
// The same, with at most one "." among the digits.
bool IsNumberText(std::string_view text);
// IsNumberText and at least one digit: a text that converts to a number.
bool IsConvertibleNumber(std::string_view text);

// The number of an integer text, held to the int range.
int IntegerOf(std::string_view text);
// The number of a convertible number text, in millimetres.
double MillimetresOf(std::string_view text);
// The number of a convertible number text times 10, truncated toward zero,
// taken from the digits themselves (so 12.34 gives 123 and -0.07 gives 0),
// held to the int range.
int TenthsOf(std::string_view text);
// mm times 10, truncated toward zero.
int TruncTenths(double mm);

// General format, up to 15 significant digits, "." as the decimal point, no
// trailing zeros: 0.5, -1, 0, 12.5.
std::string FormatNumber(double value);
// tenths times 0.1 in the same format (125: 12.5, -3: -0.3, 0: 0).
std::string FormatTenths(int tenths);

// An integer edit (scale, angle, pieces) got a new text.
struct IntegerEditStep {
    bool act = false; // false: empty or "-", nothing happens
    int accepted = 0; // the edit's number from now on
};
IntegerEditStep IntegerEdit(std::string_view text, int accepted);

// The adjust dialog's width edit (millimetres, -1.0 to 1.0) got a new text.
struct WidthEditStep {
    double mm = 0;
    std::optional<int> tenths;          // set when the width's tenths are settled anew
    std::optional<std::string> rewrite; // text the edit shows afterwards
    int position = 0;                   // of the track bar and the up-down
};
inline constexpr double kWidthLimitMm = 1.0;
WidthEditStep WidthEdit(std::string_view text, double mm);

// A millimetre edit in tenths (repeat spaces, offsets; -999.9 to 999.9 mm) got a new text.
struct TenthsEditStep {
    enum Kind { Ignore, Clear, Accept } kind = Ignore;
    int accepted = 0;
    std::optional<std::string> rewrite; // "999.9" or "-999.9" after a clamp
};
inline constexpr int kTenthsLimit = 9999;
TenthsEditStep TenthsEdit(std::string_view text, int accepted, int limit = kTenthsLimit);

// Values of the dialogs as OK stores them.
struct AdjustValues {
    int scaleX = 100;
    int scaleY = 100;
    int angle = 0;
    int widthTenths = 0;
    int conversion = 0;
};
// From the header as the dialog shows it (width from its low byte).
AdjustValues AdjustValuesOf(const DesignInfoHeader& header);
void StoreAdjust(DesignInfoHeader& header, const AdjustValues& values);

struct RepeatValues {
    int priority = 0;
    int piecesX = 1;
    int piecesY = 1;
    int spaceX = 0;
    int spaceY = 0;
};
RepeatValues RepeatValuesOf(const DesignInfoHeader& header);
void StoreRepeat(DesignInfoHeader& header, const RepeatValues& values);

// Offsets go into the header only while the information file is in use
// (infoReadFlag 0); false when the header was left as it was.
bool StoreOffset(DesignInfoHeader& header, int offsetX, int offsetY, int infoReadFlag);

// The header defaults the "Default" buttons restore.
const DesignInfoHeader& HeaderDefaults();

} // namespace paramrules
