#pragma once
// The network program's settings that the design library's windows read and
// write themselves: the pattern-setting window's size, the cloth colour and
// the needle count.
#include "platform/SettingsTable.h"

namespace patternsettings {

inline constexpr platform::IntSetting PatternHeight{"PTLH", "mainh", 589};
inline constexpr platform::IntSetting PatternWidth{"PTLW", "mainw", 761};
inline constexpr platform::IntSetting BackColor{"CLOTHCOLOR", "backColor", 16777215};
inline constexpr platform::IntSetting NdlNumber{"NDLSPEC", "NdlNumber", 15};
inline constexpr platform::TextSetting MachineType{"MACHINESETTING", "MachineType", "TWOWAY"};
inline constexpr platform::TextSetting StartMode{"STARTSETTING", "StartMode", "REMOTE"};
inline constexpr platform::BoolSetting BorerType{"BORER", "BorerType", false};
inline constexpr platform::IntSetting CommMethod{"METHODCOMM", "CommMethod", 0};

// The needle panels the needle dialog lays out: the stored count held to 6..16.
inline constexpr int kMinNeedles = 6;
inline constexpr int kMaxNeedles = 16;
int NeedleCount();

} // namespace patternsettings
