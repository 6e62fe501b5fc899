/*
 * Parses a decimal integer after trimming spaces and tabs at both ends and dropping one leading
 * plus sign; from_chars must consume every remaining byte, so trailing text or an out-of-range
 * value gives false.
 */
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
    if (*first == '+')
        ++first;
    if (first == last)
        return false;
    auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last;
}

} // namespace numbertext
