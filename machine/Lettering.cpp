/*
 * Checks lettering texts and builds the "LS" frame. LetterWidth and LetterFitsArea tell whether a
 * number of letters fits the width limit for a style and size. IsLetterAllowed defines the
 * character set that both FilterLetters and LetteringFrame apply, so a filtered text passes the
 * frame's character check.
 */
#include "machine/Lettering.h"

#include "machine/CommandFrame.h"

#include <cctype>
#include <cstring>

namespace lettering {
namespace {
// Rows are styles and columns are sizes, in mm per letter.
constexpr int kWidths[3][3] = {{18, 10, 5}, {18, 12, 5}, {23, 16, 7}};
}

int LetterWidth(int style, int size) {
    if (style < 0 || style > 2 || size < 0 || size > 2)
        return 0;
    return kWidths[style][size];
}

bool LetterFitsArea(std::size_t count, int style, int size, int limit) {
    // The product is taken in long long so a huge count cannot overflow. An out-of-range style or
    // size has width 0 and so fits any non-negative limit. For example, 10 letters of width 18
    // need 180, which fits a limit of 180.
    return static_cast<long long>(count) * LetterWidth(style, size) <= limit;
}

bool IsLetterAllowed(unsigned char c) {
    if (c == 0 || c > 0x7F) // strchr would find the terminating zero
        return false;
    return std::isalnum(c) || std::strchr("-,.'/?!&<>()_ ", c) != nullptr;
}

std::string FilterLetters(std::string text) {
    auto hasOutsider = [](const std::string& t) {
        for (unsigned char c : t)
            if (!IsLetterAllowed(c))
                return true;
        return false;
    };
    // Pops until the whole text is clean, so an outsider also removes everything after it: "AB#C"
    // becomes "AB".
    while (!text.empty() && hasOutsider(text))
        text.pop_back();
    return text;
}

std::vector<std::uint8_t> LetteringFrame(const std::string& text, int style, int size, int areaLimit,
                                         bool padTo44) {
    const std::size_t n = text.size();
    if (n == 0 || n > kMaxLetters)
        return {};
    for (unsigned char c : text)
        if (!IsLetterAllowed(c)) // one byte a letter, as the machine counts them
            return {};
    // style and size go out unchecked. The area limit is written low byte first, e.g. 290 as 0x22
    // 0x01.
    CommandFrame::Bytes body{'L', 'S', 0xFF, 'Y', 0, static_cast<std::uint8_t>(style),
                             static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(n),
                             static_cast<std::uint8_t>(areaLimit & 0xFF),
                             static_cast<std::uint8_t>((areaLimit >> 8) & 0xFF), 0, 0, 0, 0};
    body.insert(body.end(), text.begin(), text.end());
    // A zero byte ends the letters.
    body.push_back(0);
    CommandFrame::Bytes frame = CommandFrame::Build(CommandFrame::kClassSetting, body);
    // With 15 letters the frame is exactly 44 bytes, so the resize only ever appends zeros for an
    // accepted text.
    if (padTo44)
        frame.resize(kFrameBufferSize, 0);
    return frame;
}

} // namespace lettering
