#pragma once
// A program's settings table: each value by section, name and default, read
// from and written to the program's store (platform::IniSettings) at each use.
#include <string>

namespace platform {

struct TextSetting {
    const char* section;
    const char* name;
    const char* defaultValue;
};
struct IntSetting {
    const char* section;
    const char* name;
    int defaultValue;
};
struct BoolSetting {
    const char* section;
    const char* name;
    bool defaultValue;
};

std::string Read(const TextSetting& s);
int Read(const IntSetting& s);
bool Read(const BoolSetting& s);
void Write(const TextSetting& s, const std::string& value);
void Write(const IntSetting& s, int value);
void Write(const BoolSetting& s, bool value);

} // namespace platform
