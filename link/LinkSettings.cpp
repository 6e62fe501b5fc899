/*
 * Reads and writes integer settings in the ini store, with computed defaults for needle colours
 * and range checks that rewrite a bad stored value.
 */
#include "link/LinkSettings.h"

#include "platform/Settings.h"

namespace LinkSettings {

int Read(const IntSetting& s, int defaultValue) {
    return platform::IniSettings().ReadInteger(s.section, s.name, defaultValue);
}
int NeedleColorDefault(int needle) {
    // Needle 1 gives 21 and needle 3 gives 21 + 32 = 53; needle 16 is the one exception and gives
    // 26.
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
    // A stored value outside 0 to 29 is overwritten with 0, so later reads find a valid value.
    if (value < 0 || value > 29) {
        Write(UsbComNumber, 0);
        return 0;
    }
    return value;
}

int ReadCommMethodChecked() {
    int value = Read(CommMethod);
    // The same holds for the method: a stored value outside kCommRs232c to kCommUsbCom is replaced
    // by 0.
    if (value < kCommRs232c || value > kCommUsbCom) {
        Write(CommMethod, 0);
        return 0;
    }
    return value;
}

} // namespace LinkSettings
