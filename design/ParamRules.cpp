/*
 * Parses and checks the texts typed into the design parameter edits, turns them into millimetres
 * or tenths held to the int range, and formats numbers back for display. It also moves the
 * dialogs' values into and out of the design header. The three edit helpers build on the text
 * tests and converters above them: each takes the new text and the value last accepted, and
 * returns what the dialog keeps, shows and positions. An empty text or a lone "-" leaves the
 * accepted value unchanged, so typing a sign first resets nothing. The header helpers copy and
 * narrow fields, and StoreRepeat also derives PiecesTotal.
 */
#include "design/ParamRules.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>

namespace paramrules {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view WithoutSign(std::string_view text, bool& negative) {
    // Only one leading '-' is stripped, so "--5" leaves "-5", which then fails the digit tests; ""
    // and "-" both give an empty rest.
    negative = !text.empty() && text.front() == '-';
    return negative ? text.substr(1) : text;
}

int Saturate(std::int64_t value) {
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Accumulates decimal digits, stopping short of overflow.
std::int64_t DigitsValue(std::string_view digits) {
    // Capping at 2^40 keeps value*10+9 far from int64 overflow, even after TenthsOf multiplies by
    // 10, and still lies above the int range, so Saturate turns a capped value into INT_MAX or
    // INT_MIN.
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > kCap)
            return kCap;
    }
    return value;
}

} // namespace

bool IsIntegerText(std::string_view text) {
    bool negative = false;
    // An empty rest passes because the loop finds nothing to reject, which is why "" and "-" count
    // as integer texts.
    for (char c : WithoutSign(text, negative))
        if (!IsDigit(c))
            return false;
    return true;
}

bool IsNumberText(std::string_view text) {
    bool negative = false;
    int points = 0;
    for (char c : WithoutSign(text, negative)) {
        if (c == '.') {
            if (++points > 1)
                return false;
        } else if (!IsDigit(c)) {
            return false;
        }
    }
    return true;
}

bool IsConvertibleNumber(std::string_view text) {
    if (!IsNumberText(text))
        return false;
    // Scans for at least one digit, so ".", "-" and "-." are rejected while ".5" and "5." pass.
    for (char c : text)
        if (IsDigit(c))
            return true;
    return false;
}

int IntegerOf(std::string_view text) {
    bool negative = false;
    const std::int64_t value = DigitsValue(WithoutSign(text, negative));
    return Saturate(negative ? -value : value);
}

double MillimetresOf(std::string_view text) {
    bool negative = false;
    const std::string_view rest = WithoutSign(text, negative);
    const std::size_t point = rest.find('.');
    const std::string_view whole = rest.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : rest.substr(point + 1);
    // A missing whole or fraction part is padded with "0" so from_chars always sees a full
    // decimal: "-.5" becomes "-0.5" and "3." becomes "3.0".
    std::string normal = std::string(negative ? "-" : "") + (whole.empty() ? "0" : std::string(whole)) + "." +
                         (fraction.empty() ? "0" : std::string(fraction));
    double value = 0;
    std::from_chars(normal.data(), normal.data() + normal.size(), value);
    return value;
}

int TenthsOf(std::string_view text) {
    bool negative = false;
    const std::string_view rest = WithoutSign(text, negative);
    const std::size_t point = rest.find('.');
    // Only the first fraction digit is added and the rest are dropped, which truncates toward zero
    // for either sign: "12.34" gives 120+3=123, and "-0.07" gives 0.
    std::int64_t tenths = DigitsValue(rest.substr(0, point)) * 10;
    if (point != std::string_view::npos && point + 1 < rest.size())
        tenths += rest[point + 1] - '0';
    return Saturate(negative ? -tenths : tenths);
}

int TruncTenths(double mm) {
    const double tenths = std::trunc(mm * 10.0);
    // Clamping before the cast keeps an out-of-range double from being converted to int.
    if (tenths >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (tenths <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(tenths);
}

std::string FormatNumber(double value) {
    constexpr int kSignificantDigits = 15;
    // -0.0 also compares equal to zero, so it prints as "0".
    if (value == 0)
        return "0"; // never "-0"
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, kSignificantDigits);
    std::string text(buffer, result.ptr);
    // General format keeps no trailing zeros after the point.
    if (text.find('.') != std::string::npos && text.find('e') == std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

std::string FormatTenths(int tenths) {
    // The value is converted to double before it is negated, so INT_MIN does not overflow, and the
    // sign is added back as text: -3 gives "-0.3".
    if (tenths < 0)
        return "-" + FormatNumber(-static_cast<double>(tenths) * 0.1);
    return FormatNumber(tenths * 0.1);
}

IntegerEditStep IntegerEdit(std::string_view text, int accepted) {
    IntegerEditStep step;
    step.accepted = accepted;
    if (text.empty() || text == "-")
        return step;
    step.act = true;
    // A non-integer text still sets act but keeps the old accepted number.
    if (IsIntegerText(text))
        step.accepted = IntegerOf(text);
    return step;
}

WidthEditStep WidthEdit(std::string_view text, double mm) {
    WidthEditStep step;
    step.mm = mm;
    // fromText records whether the final mm came from the typed digits; in that case tenths and
    // position use TenthsOf on the text instead of truncating the double.
    bool fromText = false;
    if (!text.empty() && text != "-") {
        const double remembered = mm;
        if (IsConvertibleNumber(text)) {
            step.mm = MillimetresOf(text);
            fromText = true;
        } else {
            step.rewrite = FormatNumber(mm);
            step.tenths = TruncTenths(mm);
        }
        // Only a changed value is checked against the limit. Retyping the held value, for example
        // "0.50" while 0.5 is held, sets neither tenths nor rewrite.
        if (step.mm != remembered) {
            if (step.mm >= -kWidthLimitMm && step.mm <= kWidthLimitMm) {
                step.rewrite = FormatNumber(step.mm);
                step.tenths = fromText ? TenthsOf(text) : TruncTenths(step.mm);
            } else {
                // Out-of-range values clamp to ±1.0: "1.7" gives mm 1, rewrite "1" and tenths 10.
                // Clearing fromText makes position come from TruncTenths as well.
                step.mm = step.mm > kWidthLimitMm ? kWidthLimitMm : -kWidthLimitMm;
                step.rewrite = FormatNumber(step.mm);
                step.tenths = TruncTenths(step.mm);
                fromText = false;
            }
        }
    }
    step.position = fromText ? TenthsOf(text) : TruncTenths(step.mm);
    return step;
}

TenthsEditStep TenthsEdit(std::string_view text, int accepted, int limit) {
    TenthsEditStep step;
    step.accepted = accepted;
    if (text.empty() || text == "-")
        return step;
    if (!IsConvertibleNumber(text)) {
        // A text that is no number, such as "." or "1.2.3", is reported as Clear and keeps the old
        // accepted value.
        step.kind = TenthsEditStep::Clear;
        return step;
    }
    step.kind = TenthsEditStep::Accept;
    step.accepted = TenthsOf(text);
    // With the default limit 9999, "1000.5" gives 10005, which is held to 9999 and shown as
    // "999.9".
    if (step.accepted > limit) {
        step.accepted = limit;
        step.rewrite = FormatTenths(limit);
    } else if (step.accepted < -limit) {
        step.accepted = -limit;
        step.rewrite = FormatTenths(-limit);
    }
    return step;
}

AdjustValues AdjustValuesOf(const DesignInfoHeader& header) {
    return {header.ScaleX, header.ScaleY, header.Angle, header.Width, header.Conversion};
}

void StoreAdjust(DesignInfoHeader& header, const AdjustValues& values) {
    header.ScaleX = static_cast<std::uint16_t>(values.scaleX);
    header.ScaleY = static_cast<std::uint16_t>(values.scaleY);
    header.Angle = static_cast<std::int16_t>(values.angle);
    // Width tenths from WidthEdit lie in -10..10 and fit the signed low byte; WidthHigh is zeroed
    // on every store.
    header.Width = static_cast<std::int8_t>(values.widthTenths);
    header.WidthHigh = 0;
    header.Conversion = static_cast<std::uint16_t>(values.conversion);
}

RepeatValues RepeatValuesOf(const DesignInfoHeader& header) {
    return {header.Priority, header.PiecesX, header.PiecesY, header.SpaceX, header.SpaceY};
}

void StoreRepeat(DesignInfoHeader& header, const RepeatValues& values) {
    header.Priority = static_cast<std::int16_t>(values.priority);
    header.PiecesX = static_cast<std::uint8_t>(values.piecesX);
    header.PiecesY = static_cast<std::uint8_t>(values.piecesY);
    // PiecesTotal is computed from the int product before narrowing, so 3 by 4 pieces store 12.
    header.PiecesTotal = static_cast<std::int16_t>(values.piecesX * values.piecesY);
    header.SpaceX = static_cast<std::int16_t>(values.spaceX);
    header.SpaceY = static_cast<std::int16_t>(values.spaceY);
}

bool StoreOffset(DesignInfoHeader& header, int offsetX, int offsetY, int infoReadFlag) {
    if (infoReadFlag != 0)
        return false;
    header.OffsetX = static_cast<std::int16_t>(offsetX);
    header.OffsetY = static_cast<std::int16_t>(offsetY);
    return true;
}

const DesignInfoHeader& HeaderDefaults() {
    // Default-constructed once on the first call and then shared, read-only, by every caller.
    static const DesignInfoHeader defaults;
    return defaults;
}

} // namespace paramrules
