/*
 * Holds the fixed table of languages that have modules, with lookups over it, and the program and
 * help-file names that module and help paths are built from. It also holds the start-up rule that
 * picks which language module to load. ChooseAtStart does no loading itself: it calls the given
 * loader and returns the flags and values the caller writes to settings and the menu.
 */
#include "widgets/LanguageChoice.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace language {
namespace {
// Rows are found by primary number or locale id; each lcid is 1024 plus the primary number, e.g.
// 1031 = 1024 + 7.
constexpr std::array<LanguageRow, 12> kLanguages{{
    {5, "csy", 1029, "Czech"},
    {6, "dan", 1030, "Danish"},
    {7, "deu", 1031, "German"},
    {9, "enu", 1033, "English"},
    {10, "esp", 1034, "Spanish"},
    {12, "fra", 1036, "French"},
    {14, "hun", 1038, "Hangarian"},
    {16, "ita", 1040, "Italian"},
    {17, "jpn", 1041, "Japanese"},
    {19, "ndl", 1043, "Dutch"},
    {25, "rus", 1049, "Russian"},
    {30, "tha", 1054, "Thai"},
}};
constexpr const char* kUnknownName = "????";
constexpr const char* kEnglishHelpFolder = "engh";
constexpr const char* kJapaneseHelpFolder = "jpnh";

// These defaults hold until SetProgramFiles replaces both names together.
struct ProgramFiles {
    std::string program = "qimralink";
    std::string helpFile = "LINKHELP.HLP";
};
// A function-local static, built on first use.
ProgramFiles& CurrentProgramFiles() {
    static ProgramFiles files;
    return files;
}
} // namespace

void SetProgramFiles(const std::string& program, const std::string& helpFile) {
    CurrentProgramFiles() = ProgramFiles{program, helpFile};
}

std::string ModulePrefix() {
    return CurrentProgramFiles().program + ".";
}

// Linear search; the first match, or null when no row has that number.
const LanguageRow* RowOfPrimary(int primary) {
    auto it = std::find_if(kLanguages.begin(), kLanguages.end(),
                           [primary](const LanguageRow& row) { return row.primary == primary; });
    return it == kLanguages.end() ? nullptr : &*it;
}

const LanguageRow* RowOfLcid(int lcid) {
    auto it = std::find_if(kLanguages.begin(), kLanguages.end(),
                           [lcid](const LanguageRow& row) { return row.lcid == lcid; });
    return it == kLanguages.end() ? nullptr : &*it;
}

std::string NameOfLcid(int lcid) {
    const LanguageRow* row = RowOfLcid(lcid);
    return row ? row->name : kUnknownName;
}

std::string ModuleFileName(const LanguageRow& row) {
    return ModulePrefix() + row.extension;
}

// For example 1036 gives "fra", returned as "FRA"; an lcid with no row gives an empty string.
std::string AbbrevOfLcid(int lcid) {
    const LanguageRow* row = RowOfLcid(lcid);
    if (!row)
        return {};
    std::string abbrev = row->extension;
    std::transform(abbrev.begin(), abbrev.end(), abbrev.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return abbrev;
}

// Only the low 8 bits pick the row, so any sublanguage maps to its language: 2057 & 0xFF = 9, the
// English row. When "<program>.enu" exists the result is 1024 + 9 = 1033. A filesystem error
// counts as a missing file.
int FindModuleIn(const std::filesystem::path& folder, int systemLcid) {
    const LanguageRow* row = RowOfPrimary(systemLcid & kPrimaryLanguageMask);
    if (!row)
        return kNoLanguage;
    std::error_code ec;
    if (!std::filesystem::exists(folder / ModuleFileName(*row), ec))
        return kNoLanguage;
    return kDefaultSublanguage + row->primary;
}

std::filesystem::path HelpFilePath(const std::filesystem::path& startFolder, int language) {
    // Every language other than 1041 gets the English help folder.
    return startFolder / (language == kJapanese ? kJapaneseHelpFolder : kEnglishHelpFolder) / CurrentProgramFiles().helpFile;
}

StartChoice ChooseAtStart(const StartInput& input, const std::function<bool(int)>& loadModule) {
    StartChoice choice;
    // First start: the flag is cleared; an English system takes English, otherwise a found module
    // is taken, otherwise the system locale's module is tried and the language stays 0 with
    // nothing stored.
    if (input.firstStart) {
        choice.clearFirstStart = true;
        // Only all-upper or all-lower "ENU" matches; mixed case falls to the next branches.
        if (input.systemAbbrev == "ENU" || input.systemAbbrev == "enu") {
            choice.language = kEnglish;
            choice.storeLanguage = kEnglish;
            // Check marks are set only when the load succeeds; otherwise both stay false.
            if (loadModule(kEnglish)) {
                choice.englishChecked = true;
                choice.otherChecked = false;
            }
        } else if (input.module != kNoLanguage) {
            choice.language = input.module;
            choice.storeLanguage = input.module;
            if (loadModule(input.module)) {
                choice.englishChecked = false;
                choice.otherChecked = true;
            }
        } else {
            // No module of our own for this language: whatever the system's
            // locale names may still load; the choice stays open.
            loadModule(kSystemDefaultLocale);
            choice.language = kNoLanguage;
        }
        return choice;
    }

    int language = input.storedLanguage;
    // The stored language is kept only when it is English, or equals the module found now and is
    // not 0. Stored 1031 with module 1031 stays German; stored 1031 with module 0 becomes 1033,
    // which is stored.
    if (language != kEnglish && (language != input.module || language == kNoLanguage)) {
        language = kEnglish;
        choice.storeLanguage = kEnglish;
    }
    // The load result is not used; the check marks follow the chosen language either way.
    loadModule(language);
    choice.language = language;
    if (language == kEnglish) {
        choice.englishChecked = true;
        choice.otherChecked = false;
        // "Other" is disabled when there is no other module; otherwise it is captioned with that
        // module's language name.
        if (input.module == kEnglish || input.module == kNoLanguage)
            choice.otherEnabled = false;
        else
            choice.otherCaption = NameOfLcid(input.module);
    } else {
        choice.englishChecked = false;
        choice.otherChecked = true;
    }
    return choice;
}

} // namespace language
