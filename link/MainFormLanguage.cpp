// Language modules and help: the choice of module at start, the two language
// commands of the File menu and the help command.
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"
#include "widgets/LanguageChoice.h"
#include "widgets/LanguageServices.h"

#include <QAction>
#include <filesystem>

// The two language entries of the File menu and the help entry are tied to their handlers here;
// each of the language handlers ends by closing the main window.
void TMainForm::ConnectLanguageCommands() {
    connect(Action("English2"), &QAction::triggered, this, &TMainForm::English2Click);
    connect(Action("Japanese2"), &QAction::triggered, this, &TMainForm::Japanese2Click);
    connect(Action("Help2"), &QAction::triggered, this, &TMainForm::Help2Click);
}

std::string TMainForm::GetSystemLanguageAbbrev() const {
    return language::SystemDefaultLocale().abbrev;
}

int TMainForm::FindLanguageModule() const {
    return language::FindModule(language::SystemDefaultLcid());
}

std::string TMainForm::LanguageNameOfLcid(int lcid) const {
    return language::NameOfLcid(lcid);
}

// The start choice is made from four inputs: whether this is a first start, the system language's
// abbreviation, the stored locale and the module found for the system LCID. ApplyLanguageAtStart
// also receives the English and Japanese actions.
void TMainForm::ChooseLanguageAtStart() {
    using namespace LinkSettings;
    const language::StartInput input{firstStart_, GetSystemLanguageAbbrev(), Read(LangLocale),
                                     FindLanguageModule()};
    const language::StartChoice choice =
        language::ApplyLanguageAtStart(input, {*Action("English2"), *Action("Japanese2")});
    // The stored flag and the member are cleared together, so the setting and this window agree on
    // later checks.
    if (choice.clearFirstStart) {
        Write(FirstStart, false);
        firstStart_ = false;
    }
    // storeLanguage is optional; the stored locale is rewritten only when the choice carries a
    // value.
    if (choice.storeLanguage)
        Write(LangLocale, *choice.storeLanguage);
    language_ = choice.language;
}

// The language is stored before the reset message is shown, and close() comes only after the
// message box.
void TMainForm::StoreLanguageAndClose(int language) {
    language_ = language;
    LinkSettings::Write(LinkSettings::LangLocale, language);
    platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SProgramReset),
                             Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    close();
}

void TMainForm::English2Click() {
    StoreLanguageAndClose(language::ChooseEnglish({*Action("English2"), *Action("Japanese2")}));
}

void TMainForm::Japanese2Click() {
    StoreLanguageAndClose(language::ChooseOther({*Action("English2"), *Action("Japanese2")}));
}

// The help path is built from the start folder and language_. It therefore follows the language
// chosen at start or by the last language command.
void TMainForm::Help2Click() {
    language::OpenHelpFile(language::HelpFilePath(platform::StartFolder(), language_));
}
