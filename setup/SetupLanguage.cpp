/*
 * Maps a locale abbreviation to a setup language: 1041, 1033, or 0 for anything else. Also builds
 * the language module's file name, which uses a fixed suffix for Japanese and English and the
 * lowercased abbreviation otherwise.
 */
#include "setup/SetupLanguage.h"

#include <algorithm>
#include <cctype>

namespace {
constexpr std::size_t kAbbrevLength = 3;
constexpr const char* kModulePrefix = "inst_qmr.";
} // namespace

int SetupLanguageOf(const std::string& localeAbbrev) {
    // A shorter string is taken whole, so "JP" matches nothing; mixed case such as "Jpn" also
    // gives 0.
    const std::string abbrev = localeAbbrev.substr(0, kAbbrevLength);
    if (abbrev == "JPN" || abbrev == "jpn")
        return kSetupJapanese;
    if (abbrev == "ENU" || abbrev == "enu")
        return kSetupEnglish;
    return kSetupNoLanguage;
}

std::string SetupModuleFileName(int language, const std::string& localeAbbrev) {
    if (language == kSetupJapanese)
        return std::string(kModulePrefix) + "jpn";
    if (language == kSetupEnglish)
        return std::string(kModulePrefix) + "enu";
    // For language 0, "DEU" gives "inst_qmr.deu"; an empty abbreviation or one with a non-letter,
    // such as "D1", gives an empty name.
    std::string abbrev = localeAbbrev.substr(0, kAbbrevLength);
    if (abbrev.empty() ||
        !std::all_of(abbrev.begin(), abbrev.end(), [](unsigned char c) { return std::isalpha(c); }))
        return {};
    std::transform(abbrev.begin(), abbrev.end(), abbrev.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return kModulePrefix + abbrev;
}
