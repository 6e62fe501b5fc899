/*
 * Reduces a version record to a small code. On platform 1, major 4 with minor 0, 10 or 90 gives 1
 * to 4. On platform 2, NT 3 and 4 give 5 and 6, 5.0 to 5.2 give 7 to 9, 6.0 gives 10 and 6.1 gives
 * 12. Anything else gives 0. OsCode then sets 0x80 on a recognised 64-bit Windows, and
 * UsesSetupProgram masks that bit off before comparing.
 */
#include "setup/OsCode.h"

#include <algorithm>

namespace {
std::uint8_t VersionCode(const OsVersionRecord& r) {
    if (r.platformId == kPlatformWin9x && r.major == 4) {
        switch (r.minor) {
        case 0:
            return 1;
        case 10: {
            std::string service = r.serviceText;
            // Spaces are removed so that a service text such as " A " still counts as "A".
            service.erase(std::remove(service.begin(), service.end(), ' '), service.end());
            return service == "A" ? 3 : 2; // Second Edition, else the first 98
        }
        case 90:
            return 4;
        default:
            return kOsCodeNotRecognised;
        }
    }
    if (r.platformId == kPlatformWinNt) {
        if (r.major == 3)
            return 5;
        if (r.major == 4)
            return 6;
        if (r.major == 5 && r.minor >= 0 && r.minor <= 2)
            return static_cast<std::uint8_t>(7 + r.minor); // 2000, XP, Server 2003
        if (r.major == 6 && r.minor == 0)
            return kOsCodeVista;
        if (r.major == 6 && r.minor == 1)
            return 12; // 7; 11 is not used
    }
    return kOsCodeNotRecognised;
}
} // namespace

bool Is64BitWindows(const OsVersionRecord& record) {
    return record.nativeQueryAvailable &&
           (record.nativeArchitecture == kArchitectureIa64 || record.nativeArchitecture == kArchitectureX64);
}

std::uint8_t OsCode(const OsVersionRecord& record) {
    const std::uint8_t code = VersionCode(record);
    // An unrecognised version stays 0 even on 64-bit, so 0 keeps its single meaning.
    if (code != kOsCodeNotRecognised && Is64BitWindows(record))
        return static_cast<std::uint8_t>(code | kOsCode64Bit);
    return code;
}

bool UsesSetupProgram(std::uint8_t osCode) {
    // The mask drops the 64-bit bit: XP 64-bit 0x88 & 0x7F = 8 is not below 8, so it uses the
    // package. 2000 (7) and 0 use the setup program.
    return (osCode & kOsCodeMask) < kOsCodeXp;
}
