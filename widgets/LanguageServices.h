#pragma once
// What the language choice takes from the system: the default locale, loading
// a language module from the program's folder, re-reading the texts of the
// open windows, and opening a help file with the desktop's handler. Tests
// replace the locale, the module folder and the help opener.
#include "widgets/LanguageChoice.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;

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

// The folders modules are looked up and loaded in, in this order: the
// program's own folder (or the override), then the start folder.
std::vector<std::filesystem::path> ModuleFolders();
void SetModuleFolderOverride(std::optional<std::filesystem::path> folder);

// The identifier of the module for the system's language, from the first
// module folder that holds its file; 0 when none does.
int FindModule(int systemLcid);

// Loads "<program>.<abbrev>" of the locale, else "<program>.<first two
// letters>", from the first module folder that has one, and makes it current.
// 2048 stands for the system's default locale. False, with the current module
// kept, when none loads.
bool LoadNewResourceModule(int lcid);

// Re-reads window titles, menu titles, texts and hints of every existing
// top-level window and its children from the current module, by object name.
// Forms created later take the module's texts by themselves (widgets/FormTexts.h).
void ReinitializeForms();

// The Language menu of a main window: "English" and the item of the system's language.
struct LanguageMenu {
    QAction& english;
    QAction& other;
};

// Chooses the module at start (see ChooseAtStart), makes it current, lets
// every form take its texts (those created later too) and sets the menu's
// two items. The caller stores what the choice says.
StartChoice ApplyLanguageAtStart(const StartInput& input, const LanguageMenu& menu);

// "English" chosen from the menu: its item ticked; the language to store.
int ChooseEnglish(const LanguageMenu& menu);
// The other item chosen: the module of the system's language, or English
// when there is none; the items ticked accordingly; the language to store.
int ChooseOther(const LanguageMenu& menu);

// Opens a help file with the desktop's handler (or the test opener); false
// when no handler could be started for it.
bool OpenHelpFile(const std::filesystem::path& path);
void SetHelpOpener(std::function<void(const std::filesystem::path&)> opener);

} // namespace language
