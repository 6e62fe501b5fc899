/*
 * Reads and writes the RDSET and NDLCOL keys through a new settings object on each call, and each
 * read names its own default.
 */
#include "widgets/OpenDialogSettings.h"

#include "platform/Settings.h"

namespace OpenDialogSettings {
namespace {
constexpr const char* kSection = "RDSET";
constexpr const char* kDataFormat = "DataFmt";
constexpr const char* kInfoRead = "Qm1Rd";
constexpr const char* kInfoWrite = "Qm1Wr";
constexpr int kDataFormatDefault = 0;
constexpr int kInfoSwitchDefault = 1;
constexpr const char* kNeedleColorSection = "NDLCOL";
} // namespace

int ReadDataFormat() {
    return platform::IniSettings().ReadInteger(kSection, kDataFormat, kDataFormatDefault);
}

void WriteDataFormat(int dataFormat) {
    platform::IniSettings().WriteInteger(kSection, kDataFormat, dataFormat);
}

int ReadInfoWriteSwitch() {
    return platform::IniSettings().ReadInteger(kSection, kInfoWrite, kInfoSwitchDefault);
}

int ReadInfoReadSwitch() {
    return platform::IniSettings().ReadInteger(kSection, kInfoRead, kInfoSwitchDefault);
}

// The write switch and the read switch always receive the same value, so this call cannot set them
// apart.
void WriteInfoSwitches(int value) {
    platform::IniSettings settings;
    settings.WriteInteger(kSection, kInfoWrite, value);
    settings.WriteInteger(kSection, kInfoRead, value);
}

std::array<int, kSettingNeedleCount> ReadNeedleColors() {
    // Each needle starts at its default colour, which is also the default of its read. NdlCol1
    // fills index 0 and NdlCol followed by kSettingNeedleCount fills the last index.
    std::array<int, kSettingNeedleCount> colors = DesignReadSettings::DefaultNeedleColors();
    platform::IniSettings settings;
    for (int n = 1; n <= kSettingNeedleCount; ++n) {
        auto& color = colors[static_cast<std::size_t>(n - 1)];
        color = settings.ReadInteger(kNeedleColorSection, "NdlCol" + std::to_string(n), color);
    }
    return colors;
}

} // namespace OpenDialogSettings
