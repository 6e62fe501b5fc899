#include "link/LinkSettings.h"

#include "platform/Settings.h"

namespace LinkSettings {

std::string Read(const TextSetting& s) {
    return platform::IniSettings().ReadString(s.section, s.name, s.defaultValue);
}
int Read(const IntSetting& s) {
    return Read(s, s.defaultValue);
}
int Read(const IntSetting& s, int defaultValue) {
    return platform::IniSettings().ReadInteger(s.section, s.name, defaultValue);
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
    return needle == 16 ? 26 : 21 + 16 * (needle - 1);
}

int ReadNeedleColor(int needle) {
    return platform::IniSettings().ReadInteger(kNeedleColorSection, "NdlCol" + std::to_string(needle),
                                               NeedleColorDefault(needle));
}

void WriteNeedleColor(int needle, int paletteIndex) {
    platform::IniSettings().WriteInteger(kNeedleColorSection, "NdlCol" + std::to_string(needle),
                                         paletteIndex);
}

int ReadUsbComNumber() {
    int value = Read(UsbComNumber);
    if (value < 0 || value > 29) {
        Write(UsbComNumber, 0);
        return 0;
    }
    return value;
}

int ReadCommMethodChecked() {
    int value = Read(CommMethod);
    if (value < kCommRs232c || value > kCommUsbCom) {
        Write(CommMethod, 0);
        return 0;
    }
    return value;
}

} // namespace LinkSettings
