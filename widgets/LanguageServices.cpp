/*
 * Connects the language rules to the running Qt application: it finds the system language,
 * searches the module folders, loads a module and re-applies texts to every open top-level window,
 * and updates the English and Other menu items. The locale, the module folder and the help opener
 * each have an override held in a function-local static; when set it replaces the system query,
 * the application folder or the desktop opener.
 */
#include "widgets/LanguageServices.h"

#include "messages/LanguageModule.h"
#include "platform/StartFolder.h"
#include "widgets/FormTexts.h"
#include "widgets/LanguageChoice.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <vector>

namespace language {
namespace {
// An empty optional means Qt's system locale is queried.
std::optional<SystemLocale>& LocaleOverride() {
    static std::optional<SystemLocale> value;
    return value;
}

std::optional<std::filesystem::path>& FolderOverride() {
    static std::optional<std::filesystem::path> value;
    return value;
}

std::function<void(const std::filesystem::path&)>& HelpOpener() {
    static std::function<void(const std::filesystem::path&)> opener;
    return opener;
}

// Primary language numbers of the languages we have modules for.
int PrimaryOf(QLocale::Language language) {
    // A language outside this list gives 0, which has no table row, so no module and an empty
    // abbreviation.
    switch (language) {
    case QLocale::Czech:
        return 5;
    case QLocale::Danish:
        return 6;
    case QLocale::German:
        return 7;
    case QLocale::C: // the plain C/POSIX locale speaks English
    case QLocale::English:
        return 9;
    case QLocale::Spanish:
        return 10;
    case QLocale::French:
        return 12;
    case QLocale::Hungarian:
        return 14;
    case QLocale::Italian:
        return 16;
    case QLocale::Japanese:
        return 17;
    case QLocale::Dutch:
        return 19;
    case QLocale::Russian:
        return 25;
    case QLocale::Thai:
        return 30;
    default:
        return 0;
    }
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A three-letter abbreviation is retried cut to this length.
constexpr std::size_t kShortAbbrevLength = 2;
} // namespace

// An override is returned unchanged. Otherwise a German system gives primary 7 and the
// abbreviation of 1031, "DEU".
SystemLocale SystemDefaultLocale() {
    if (LocaleOverride())
        return *LocaleOverride();
    SystemLocale locale;
    locale.primary = PrimaryOf(QLocale::system().language());
    locale.abbrev = AbbrevOfLcid(kDefaultSublanguage + locale.primary);
    return locale;
}

void SetSystemLocaleOverride(std::optional<SystemLocale> locale) {
    LocaleOverride() = std::move(locale);
}

int SystemDefaultLcid() {
    return kDefaultSublanguage + SystemDefaultLocale().primary;
}

// The application folder, or its override, is searched first; the start folder is added unless it
// is the same directory. If equivalent fails, it returns false, so the start folder is added.
std::vector<std::filesystem::path> ModuleFolders() {
    std::vector<std::filesystem::path> folders;
    folders.push_back(FolderOverride()
                          ? *FolderOverride()
                          : std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()));
    const std::filesystem::path start = platform::StartFolder();
    std::error_code ec;
    if (!std::filesystem::equivalent(folders.front(), start, ec))
        folders.push_back(start);
    return folders;
}

void SetModuleFolderOverride(std::optional<std::filesystem::path> folder) {
    FolderOverride() = std::move(folder);
}

// The first folder holding the module file wins.
int FindModule(int systemLcid) {
    for (const std::filesystem::path& folder : ModuleFolders())
        if (const int module = FindModuleIn(folder, systemLcid); module != kNoLanguage)
            return module;
    return kNoLanguage;
}

// 2048 takes the system locale's abbreviation. It is lower-cased, so "DEU" becomes "deu", and each
// folder tries "<program>.deu" then "<program>.de". An empty abbreviation, as for an unknown
// language, loads nothing.
bool LoadNewResourceModule(int lcid) {
    const std::string abbrev =
        Lower(lcid == kSystemDefaultLocale ? SystemDefaultLocale().abbrev : AbbrevOfLcid(lcid));
    if (abbrev.empty())
        return false;
    for (const std::filesystem::path& folder : ModuleFolders()) {
        if (LoadLanguageModule(folder / (ModulePrefix() + abbrev)))
            return true;
        if (abbrev.size() > kShortAbbrevLength &&
            LoadLanguageModule(folder / (ModulePrefix() + abbrev.substr(0, kShortAbbrevLength))))
            return true;
    }
    return false;
}

// With no module loaded the open forms keep their texts.
void ReinitializeForms() {
    const LanguageModule* module = CurrentLanguageModule();
    if (!module)
        return;
    for (QWidget* window : QApplication::topLevelWidgets())
        formtexts::ApplyModuleTexts(*window);
}

StartChoice ApplyLanguageAtStart(const StartInput& input, const LanguageMenu& menu) {
    // Forms created from now on take the texts of the module chosen here.
    formtexts::InstallFormTexts();
    // Forms are re-texted only after a module loads, and the loader reports that success to
    // ChooseAtStart.
    const StartChoice choice = ChooseAtStart(input, [](int lcid) {
        if (!LoadNewResourceModule(lcid))
            return false;
        ReinitializeForms();
        return true;
    });
    // The menu mirrors the choice; the caption changes only when the choice names one.
    menu.english.setChecked(choice.englishChecked);
    menu.other.setChecked(choice.otherChecked);
    menu.other.setEnabled(choice.otherEnabled);
    if (choice.otherCaption)
        menu.other.setText(QString::fromStdString(*choice.otherCaption));
    return choice;
}

int ChooseEnglish(const LanguageMenu& menu) {
    menu.english.setChecked(true);
    menu.other.setChecked(false);
    return kEnglish;
}

// Searches the folders again and only sets the menu: with no module English is checked and 1033
// returned, otherwise the found module's id.
int ChooseOther(const LanguageMenu& menu) {
    const int module = FindModule(SystemDefaultLcid());
    const bool none = module == kNoLanguage;
    menu.english.setChecked(none);
    menu.other.setChecked(!none);
    return none ? kEnglish : module;
}

bool OpenHelpFile(const std::filesystem::path& path) {
    // An installed opener is treated as success without any check of its own result.
    if (HelpOpener()) {
        HelpOpener()(path);
        return true;
    }
    // Otherwise the desktop opens the local file, and openUrl's result is returned.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

void SetHelpOpener(std::function<void(const std::filesystem::path&)> opener) {
    HelpOpener() = std::move(opener);
}

} // namespace language
