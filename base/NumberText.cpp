#include "base/NumberText.h"

#include <charconv>

namespace numbertext {

bool ParseInteger(const std::string& text, long long& value) {
    std::size_t begin = text.find_first_not_of(" \t");
    std::size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos)
        return false;
    const char* first = text.data() + begin;
    const char* last = text.data() + end + 1;
    // One sign at most: from_chars takes a '-' itself, so a '+' must stand
    // before a digit.
    if (*first == '+') {
        ++first;
        if (first == last || *first < '0' || *first > '9')
            return false;
    }
    if (first == last)
        return false;
    auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last;
}

} // namespace numbertext
