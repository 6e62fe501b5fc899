/*
 * Each read or write builds a fresh IniSettings for that one call; its destructor syncs, so a
 * Write is on disk when the function returns, and a missing value yields the table's default.
 */
#include "platform/SettingsTable.h"

#include "platform/Settings.h"

namespace platform {

std::string Read(const TextSetting& s) {
    return IniSettings().ReadString(s.section, s.name, s.defaultValue);
}
int Read(const IntSetting& s) {
    return IniSettings().ReadInteger(s.section, s.name, s.defaultValue);
}
bool Read(const BoolSetting& s) {
    return IniSettings().ReadBool(s.section, s.name, s.defaultValue);
}
void Write(const TextSetting& s, const std::string& value) {
    IniSettings().WriteString(s.section, s.name, value);
}
void Write(const IntSetting& s, int value) {
    IniSettings().WriteInteger(s.section, s.name, value);
}
void Write(const BoolSetting& s, bool value) {
    IniSettings().WriteBool(s.section, s.name, value);
}

} // namespace platform
