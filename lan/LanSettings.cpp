/*
 * Reads and writes each setting through the shared INI store with the setting's section, name and
 * default, and works out a needle's default colour.
 */
#include "lan/LanSettings.h"

#include "platform/Settings.h"

namespace LanSettings {

std::string Read(const TextSetting& s) {
    return platform::IniSettings().ReadString(s.section, s.name, s.defaultValue);
}
int Read(const IntSetting& s) {
    return platform::IniSettings().ReadInteger(s.section, s.name, s.defaultValue);
}
bool Read(const BoolSetting& s) {
    return platform::IniSettings().ReadBool(s.section, s.name, s.defaultValue);
}
void Write(const TextSetting& s, const std::string& value) {
    platform::IniSettings().WriteString(s.section, s.name, value);
}
void Write(const IntSetting& s, int value) {
    platform::IniSettings().WriteInteger(s.section, s.name, value);
}
void Write(const BoolSetting& s, bool value) {
    platform::IniSettings().WriteBool(s.section, s.name, value);
}

int NeedleColorDefault(int needle) {
    constexpr int kSixteenthNeedle = 16;
    constexpr int kSixteenthColour = 26;
    // Needle 1 gives 21, needle 2 gives 37, and needle 16 gives 26 rather than 261.
    return needle == kSixteenthNeedle ? kSixteenthColour : 16 * needle + 5;
}

} // namespace LanSettings
