#pragma once
// The network program's settings (application "QimraEth"): every section and
// value it reads or writes, with its default. Each use reads the store anew
// (platform::IniSettings); nothing is cached here.
#include <string>

namespace LanSettings {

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

inline constexpr const char* kApplication = "QimraEth";

inline constexpr IntSetting EthPortNumber{"ETHPORT", "ethPortNumber", 7891};
inline constexpr TextSetting EthAdrs3{"ETHPORT", "ethAdrs3", "192"};
inline constexpr TextSetting EthAdrs2{"ETHPORT", "ethAdrs2", "168"};
inline constexpr TextSetting EthAdrs1{"ETHPORT", "ethAdrs1", "1"};
inline constexpr TextSetting EthAdrs0{"ETHPORT", "ethAdrs0", "1"};
inline constexpr IntSetting ChildMode{"ETHPORT", "childMode", 0};
// At most this many machines connected at once.
inline constexpr IntSetting MaxConnections{"ETHPORT", "maxConnections", 64};
inline constexpr IntSetting SendNumber{"DSENDNUM", "psendnum", 1};
inline constexpr IntSetting MainHeight{"MNLH", "mnmainh", 600};
inline constexpr IntSetting MainWidth{"MNLW", "mnmainw", 800};
inline constexpr IntSetting MainState{"WSTATE", "mstate", 0};
inline constexpr BoolSetting FirstStart{"FSTON", "bfston", true};
inline constexpr IntSetting LangLocale{"LOCALELANG", "langlocale", 1033};
inline constexpr TextSetting DesignFolder{"DESIGNPATH", "DesignFolder", "0"};
inline constexpr IntSetting NdlNumber{"NDLSPEC", "NdlNumber", 15};
inline constexpr TextSetting MachineType{"MACHINESETTING", "MachineType", "TWOWAY"};
inline constexpr TextSetting StartMode{"STARTSETTING", "StartMode", "REMOTE"};
inline constexpr BoolSetting BorerType{"BORER", "BorerType", false};
inline constexpr IntSetting CommMethod{"METHODCOMM", "CommMethod", 0};
inline constexpr IntSetting PatternHeight{"PTLH", "mainh", 589};
inline constexpr IntSetting PatternWidth{"PTLW", "mainw", 761};
inline constexpr IntSetting BackColor{"CLOTHCOLOR", "backColor", 16777215};
inline constexpr const char* kNeedleColorSection = "NDLCOL";

// The server's ports.
inline constexpr int kFirstPort = 7891;
inline constexpr int kLastPort = 7900;

// Window states as stored.
inline constexpr int kWindowStateNormal = 0;
inline constexpr int kWindowStateMaximized = 2;

std::string Read(const TextSetting& s);
int Read(const IntSetting& s);
bool Read(const BoolSetting& s);
void Write(const TextSetting& s, const std::string& value);
void Write(const IntSetting& s, int value);
void Write(const BoolSetting& s, bool value);

// NDLCOL/NdlCol<n>: the palette index of needle n (1 to 15: 16 n + 5; 16: 26).
int NeedleColorDefault(int needle);

} // namespace LanSettings
