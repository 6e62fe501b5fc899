// The number reader behind every settings value: it accepts exactly blanks,
// one optional sign, digits and blanks, and what it accepts it reads exactly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/NumberText.h"
#include "fuzz/FuzzCheck.h"

// Checks that any text numbertext::ParseInteger accepts is spaces or tabs around one optional sign
// and digits, and that its value matches those digits. It strips the blanks and sign, then
// compares the digits without leading zeros against the printed value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    long long value = 0;
    if (!numbertext::ParseInteger(text, value))
        return 0;
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    FuzzRequire(first != std::string::npos, "a blank text is refused");
    std::string body = text.substr(first, last - first + 1);
    if (body[0] == '+')
        body.erase(0, 1);
    const bool negative = body[0] == '-';
    if (negative)
        body.erase(0, 1);
    FuzzRequire(!body.empty() && body.find_first_not_of("0123456789") == std::string::npos,
                "only digits follow one sign");
    std::string digits = std::to_string(value);
    if (value < 0)
        digits.erase(0, 1);
    const std::size_t nonZero = body.find_first_not_of('0');
    // For " -007 " the body is "007" and significant is "7", matching the value -7 printed without
    // its minus sign; all zeros reduce to "0".
    const std::string significant = nonZero == std::string::npos ? "0" : body.substr(nonZero);
    // A text of "-0" reads as 0, so a minus sign requires a negative value only when the value is
    // nonzero.
    FuzzRequire(significant == digits && (value < 0) == (negative && value != 0), "the value is the text's");
    return 0;
}
