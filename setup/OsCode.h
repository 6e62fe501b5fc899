#pragma once
// The Windows version as the setup program sees it: the record a version
// query gives and the small code the buttons decide on.
#include <cstdint>
#include <string>

// Platform identifiers of the version query.
constexpr int kPlatformNone = 0;  // not Windows (this system's own hosts)
constexpr int kPlatformWin9x = 1; // Windows 95, 98, Me
constexpr int kPlatformWinNt = 2; // Windows NT, 2000, XP and later

// Native processor architectures that make a Windows 64-bit.
constexpr int kArchitectureIa64 = 6;
constexpr int kArchitectureX64 = 9;

constexpr std::uint8_t kOsCode64Bit = 0x80;
constexpr std::uint8_t kOsCodeMask = 0x7F;
constexpr std::uint8_t kOsCodeNotRecognised = 0;
constexpr std::uint8_t kOsCodeWin95 = 1;
constexpr std::uint8_t kOsCodeXp = 8;
constexpr std::uint8_t kOsCodeVista = 10;

struct OsVersionRecord {
    int platformId = kPlatformNone;
    int major = 0;
    int minor = 0;
    std::string serviceText;           // the service-pack text of the version query
    bool nativeQueryAvailable = false; // whether the native system information can be asked
    int nativeArchitecture = 0;
    std::string systemName; // the host's own name for its system, for reports
    std::string machine;    // the host's processor architecture as it names it
};

// Bits 0-6 the version code, bit 7 a 64-bit Windows; 0 for anything not recognised.
std::uint8_t OsCode(const OsVersionRecord& record);
bool Is64BitWindows(const OsVersionRecord& record);
// Windows 95 to 2000 and codes not recognised install the programs with their setup programs.
bool UsesSetupProgram(std::uint8_t osCode);
