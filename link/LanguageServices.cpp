/*
 * Holds the locale, module folder and help opener overrides in function-local statics that tests
 * set. A module is loaded by turning the locale identifier into a lowered abbreviation and trying
 * the full module name, then a two-letter one. ReinitializeForms walks every top-level window and
 * all its descendants, setting each text property the current module holds for that object name.
 */
#include "link/LanguageServices.h"

#include "link/LanguageChoice.h"
#include "messages/LanguageModule.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLocale>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cctype>

namespace language {
namespace {
std::optional<SystemLocale>& LocaleOverride() {
    // Empty means "ask the system"; the static is built on first use, so there is no dependence on
    // start-up order.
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
    // Languages not listed here give 0; the C locale counts as English.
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
    // Characters are cast to unsigned char before tolower, because passing a negative char to
    // tolower is undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

constexpr const char* kModulePrefix = "qimralink.";
constexpr std::size_t kShortAbbrevLength = 2;
// Only the properties that the object's class declares are set, checked through its meta-object.
constexpr const char* kFormProperties[] = {"windowTitle", "title", "text", "toolTip"};

void ApplyFormTexts(const LanguageModule& module, QObject& object) {
    const std::string name = object.objectName().toStdString();
    // Texts are looked up by object name, so unnamed objects are skipped.
    if (name.empty())
        return;
    for (const char* property : kFormProperties) {
        if (object.metaObject()->indexOfProperty(property) < 0)
            continue;
        // A property with no text in the module keeps its current value.
        if (auto text = module.FormText(name, property))
            object.setProperty(property, QString::fromStdString(*text));
    }
}
} // namespace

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

std::filesystem::path ModuleFolder() {
    if (FolderOverride())
        return *FolderOverride();
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
}

void SetModuleFolderOverride(std::optional<std::filesystem::path> folder) {
    FolderOverride() = std::move(folder);
}

bool LoadNewResourceModule(int lcid) {
    const std::string abbrev =
        Lower(lcid == kSystemDefaultLocale ? SystemDefaultLocale().abbrev : AbbrevOfLcid(lcid));
    // No abbreviation means nothing is tried and the current module stays.
    if (abbrev.empty())
        return false;
    const std::filesystem::path folder = ModuleFolder();
    if (LoadLanguageModule(folder / (kModulePrefix + abbrev)))
        return true;
    // The short name is tried only when it differs from the full one, so a two-letter abbreviation
    // is never loaded twice.
    return abbrev.size() > kShortAbbrevLength &&
           LoadLanguageModule(folder / (kModulePrefix + abbrev.substr(0, kShortAbbrevLength)));
}

void ReinitializeForms() {
    const LanguageModule* module = CurrentLanguageModule();
    if (!module)
        return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        ApplyFormTexts(*module, *window);
        // findChildren searches recursively, so widgets, menus and actions at any depth are
        // visited.
        for (QObject* child : window->findChildren<QObject*>())
            ApplyFormTexts(*module, *child);
    }
}

void OpenHelpFile(const std::filesystem::path& path) {
    // When a test opener is set, the desktop handler is not called.
    if (HelpOpener()) {
        HelpOpener()(path);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

void SetHelpOpener(std::function<void(const std::filesystem::path&)> opener) {
    HelpOpener() = std::move(opener);
}

} // namespace language
