#pragma once
// The link program's settings: every section and value it reads or writes,
// with its default. Each use reads the store anew (platform::IniSettings);
// nothing is cached here.
#include "platform/SettingsTable.h"

#include <string>

namespace LinkSettings {

using platform::BoolSetting;
using platform::IntSetting;
using platform::Read;
using platform::TextSetting;
using platform::Write;

inline constexpr TextSetting StartMode{"STARTSETTING", "StartMode", "SEND"};
inline constexpr TextSetting MachineType{"MACHINESETTING", "MachineType", "TWOWAY"};
inline constexpr IntSetting PortNumber{"PORTSETTING", "PortNumber", 1};
inline constexpr IntSetting SpeedBaud{"RATESETTING", "SpeedBaud", 38400};
inline constexpr IntSetting UsbComNumber{"USBCOMPORT", "UsbComNumber", 0};
inline constexpr IntSetting CommMethod{"METHODCOMM", "CommMethod", 0};
inline constexpr IntSetting MainHeight{"LH", "mainh", 600};
inline constexpr IntSetting MainWidth{"LW", "mainw", 800};
inline constexpr IntSetting MainState{"WSTATE", "mstate", 0};
inline constexpr TextSetting ExportPtn{"TOOLSETTING", "ExportPtn", ""};
inline constexpr BoolSetting IsExportPtn{"TOOLSETTING", "IsExportPtn", false};
inline constexpr BoolSetting BorerType{"BORER", "BorerType", false};
inline constexpr IntSetting NdlNumber{"NDLSPEC", "NdlNumber", 15};
inline constexpr BoolSetting FirstStart{"FSTON", "bfston", true};
inline constexpr IntSetting LangLocale{"LOCALELANG", "langlocale", 1033};
inline constexpr BoolSetting FromNowOn{"FROMNOWON", "cbFromNowOn", false};
inline constexpr IntSetting BackColor{"CLOTHCOLOR", "backColor", 16777215};
inline constexpr IntSetting SelNdl{"NEEDLE", "SelNdl", 1};
inline constexpr IntSetting Qm1Rd{"RDSET", "Qm1Rd", 1};
inline constexpr IntSetting Qm1Wr{"RDSET", "Qm1Wr", 1};
inline constexpr IntSetting DataFmt{"RDSET", "DataFmt", 0};
inline constexpr TextSetting DesignFolder{"DESIGNPATH", "DesignFolder", "0"};
inline constexpr const char* kNeedleColorSection = "NDLCOL";

// Start mode and machine type texts.
inline constexpr const char* kStartModeRemote = "REMOTE";
inline constexpr const char* kStartModeSend = "SEND";
inline constexpr const char* kMachineTwoWay = "TWOWAY";
inline constexpr const char* kMachinePast = "PAST";

// Communication methods.
enum CommMethodValue : int { kCommRs232c = 0, kCommUsb = 1, kCommUsbCom = 2 };

int Read(const IntSetting& s, int defaultValue);

// NDLCOL/NdlCol<n>: the thread-palette index of needle n (1 to 16).
int NeedleColorDefault(int needle);
int ReadNeedleColor(int needle);
void WriteNeedleColor(int needle, int paletteIndex);

// USBCOMPORT/UsbComNumber: a value outside 0 to 29 reads as 0 and 0 is written back.
int ReadUsbComNumber();
// METHODCOMM/CommMethod: a value other than 0, 1, 2 reads as 0 and 0 is written back.
int ReadCommMethodChecked();

} // namespace LinkSettings
