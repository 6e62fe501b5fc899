#pragma once
// The languages the two main programs have modules for and the rules that pick
// the module at start. Plain data and rules: the main window applies the result.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace language {

// Locale identifiers are Windows-style numbers: the primary language in the
// low bits, the sublanguage above; 1024 + primary is the default sublanguage.
constexpr int kNoLanguage = 0;
constexpr int kEnglish = 1033;
constexpr int kJapanese = 1041;
constexpr int kSystemDefaultLocale = 2048;
constexpr int kDefaultSublanguage = 1024;
constexpr int kPrimaryLanguageMask = 0xFF;

struct LanguageRow {
    int primary;           // primary language number
    const char* extension; // module file extension (also the language's abbreviation)
    int lcid;              // locale identifier with the default sublanguage
    const char* name;      // name the "Other" item shows
};

// The program whose modules and help file are looked up: modules are
// "<program>.<extension>", help is <start folder>/engh|jpnh/<help file>. The
// entry names its program once, before the main window exists; until then
// the link program's names hold.
void SetProgramFiles(const std::string& program, const std::string& helpFile);
// "<program>." of the current program.
std::string ModulePrefix();

const LanguageRow* RowOfPrimary(int primary);
const LanguageRow* RowOfLcid(int lcid);
// The name of the row with that identifier, "????" when there is none.
std::string NameOfLcid(int lcid);
// "<program>.<extension>" of the row.
std::string ModuleFileName(const LanguageRow& row);
// The three-letter abbreviation (upper case) of a language of the table, else empty.
std::string AbbrevOfLcid(int lcid);

// The identifier of the module for the system's language when its file is in
// the folder; 0 when the language has no row or its file is missing.
int FindModuleIn(const std::filesystem::path& folder, int systemLcid);

// The help file under the start folder: Japanese help for 1041, English help otherwise.
std::filesystem::path HelpFilePath(const std::filesystem::path& startFolder, int language);

struct StartInput {
    bool firstStart = true;
    std::string systemAbbrev; // abbreviation of the system's default language
    int storedLanguage = kEnglish;
    int module = kNoLanguage; // what FindModuleIn gives for the system's language
};

struct StartChoice {
    int language = kNoLanguage;
    bool clearFirstStart = false;     // write the first-start flag false
    std::optional<int> storeLanguage; // value to write as the stored language
    bool englishChecked = false;
    bool otherChecked = false;
    bool otherEnabled = true;
    std::optional<std::string> otherCaption;
};

// Chooses the language at start. loadModule(lcid) loads the module of that
// locale (2048: the system default) and re-reads the forms; it returns whether
// a module loaded. It is called at most once, before the menu states apply.
StartChoice ChooseAtStart(const StartInput& input, const std::function<bool(int)>& loadModule);

} // namespace language
