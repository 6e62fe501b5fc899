#pragma once
// Whole decimal numbers written as text (settings values, ids in language modules).
#include <string>

namespace numbertext {

// Parses a whole decimal integer ("38400", "-1", "+7"); surrounding blanks are
// allowed. Returns false for anything else, including out-of-range numbers.
bool ParseInteger(const std::string& text, long long& value);

} // namespace numbertext
