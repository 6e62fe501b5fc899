#pragma once
// What the language choice takes from the system: the default locale, loading
// a language module from the program's folder, re-reading the texts of the
// open windows, and opening a help file with the desktop's handler. Tests
// replace the locale, the module folder and the help opener.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace language {

struct SystemLocale {
    int primary = 0;    // primary language number; 0 when the language has none of ours
    std::string abbrev; // three-letter abbreviation, empty when there is none
};

// The default locale of the environment, or the override.
SystemLocale SystemDefaultLocale();
void SetSystemLocaleOverride(std::optional<SystemLocale> locale);
// The system's default locale identifier (default sublanguage of its primary language).
int SystemDefaultLcid();

// The folder modules load from: the program's own folder, or the override.
std::filesystem::path ModuleFolder();
void SetModuleFolderOverride(std::optional<std::filesystem::path> folder);

// Loads "qimralink.<abbrev>" of the locale from the module folder, else
// "qimralink.<first two letters>", and makes it current. 2048 stands for the
// system's default locale. False, with the current module kept, when neither loads.
bool LoadNewResourceModule(int lcid);

// Re-reads window titles, menu titles, texts and hints of every existing
// top-level window and its children from the current module, by object name.
void ReinitializeForms();

// Opens a help file with the desktop's handler (or the test opener).
void OpenHelpFile(const std::filesystem::path& path);
void SetHelpOpener(std::function<void(const std::filesystem::path&)> opener);

} // namespace language
