#pragma once
// The network program's settings (application "QimraEth"): every section and
// value it reads or writes, with its default. Each use reads the store anew
// (platform::IniSettings); nothing is cached here.
#include "library/PatternSettings.h"
#include "platform/SettingsTable.h"

#include <string>

namespace LanSettings {

using platform::BoolSetting;
using platform::IntSetting;
using platform::Read;
using platform::TextSetting;
using platform::Write;

inline constexpr const char* kApplication = "QimraEth";

inline constexpr IntSetting EthPortNumber{"ETHPORT", "ethPortNumber", 7891};
inline constexpr TextSetting EthAdrs3{"ETHPORT", "ethAdrs3", "192"};
inline constexpr TextSetting EthAdrs2{"ETHPORT", "ethAdrs2", "168"};
inline constexpr TextSetting EthAdrs1{"ETHPORT", "ethAdrs1", "1"};
inline constexpr TextSetting EthAdrs0{"ETHPORT", "ethAdrs0", "1"};
inline constexpr IntSetting ChildMode{"ETHPORT", "childMode", 0};
// At most this many machines connected at once.
inline constexpr IntSetting MaxConnections{"ETHPORT", "maxConnections", 64};
// A machine's line that stays quiet is probed after keepAliveIdle seconds, then
// every keepAliveInterval seconds; keepAliveCount probes without an answer end
// the connection (about two minutes with these values).
inline constexpr IntSetting KeepAliveIdle{"ETHPORT", "keepAliveIdle", 60};
inline constexpr IntSetting KeepAliveInterval{"ETHPORT", "keepAliveInterval", 10};
inline constexpr IntSetting KeepAliveCount{"ETHPORT", "keepAliveCount", 5};
inline constexpr IntSetting SendNumber{"DSENDNUM", "psendnum", 1};
inline constexpr IntSetting MainHeight{"MNLH", "mnmainh", 600};
inline constexpr IntSetting MainWidth{"MNLW", "mnmainw", 800};
inline constexpr IntSetting MainState{"WSTATE", "mstate", 0};
inline constexpr BoolSetting FirstStart{"FSTON", "bfston", true};
inline constexpr IntSetting LangLocale{"LOCALELANG", "langlocale", 1033};
inline constexpr TextSetting DesignFolder{"DESIGNPATH", "DesignFolder", "0"};
// The values the design library's windows read themselves.
inline constexpr const IntSetting& NdlNumber = patternsettings::NdlNumber;
inline constexpr const TextSetting& MachineType = patternsettings::MachineType;
inline constexpr const TextSetting& StartMode = patternsettings::StartMode;
inline constexpr const BoolSetting& BorerType = patternsettings::BorerType;
inline constexpr const IntSetting& CommMethod = patternsettings::CommMethod;
inline constexpr const IntSetting& PatternHeight = patternsettings::PatternHeight;
inline constexpr const IntSetting& PatternWidth = patternsettings::PatternWidth;
inline constexpr const IntSetting& BackColor = patternsettings::BackColor;
inline constexpr const char* kNeedleColorSection = "NDLCOL";

// The server's ports.
inline constexpr int kFirstPort = 7891;
inline constexpr int kLastPort = 7900;

// Window states as stored.
inline constexpr int kWindowStateNormal = 0;
inline constexpr int kWindowStateMaximized = 2;

} // namespace LanSettings
