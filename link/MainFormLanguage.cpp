// Language modules and help: the choice of module at start, the two language
// commands of the File menu and the help command.
#include "widgets/LanguageChoice.h"
#include "widgets/LanguageServices.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"
#include "widgets/FormTexts.h"

#include <QAction>
#include <filesystem>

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

void TMainForm::ChooseLanguageAtStart() {
    using namespace LinkSettings;
    language::StartInput input;
    input.firstStart = firstStart_;
    input.systemAbbrev = GetSystemLanguageAbbrev();
    input.storedLanguage = Read(LangLocale);
    input.module = FindLanguageModule();

    // Forms created from now on take the texts of the module chosen here.
    formtexts::InstallFormTexts();
    const language::StartChoice choice = language::ChooseAtStart(input, [](int lcid) {
        if (!language::LoadNewResourceModule(lcid))
            return false;
        language::ReinitializeForms();
        return true;
    });
    if (choice.clearFirstStart) {
        Write(FirstStart, false);
        firstStart_ = false;
    }
    if (choice.storeLanguage)
        Write(LangLocale, *choice.storeLanguage);
    language_ = choice.language;
    Action("English2")->setChecked(choice.englishChecked);
    Action("Japanese2")->setChecked(choice.otherChecked);
    Action("Japanese2")->setEnabled(choice.otherEnabled);
    if (choice.otherCaption)
        Action("Japanese2")->setText(QString::fromStdString(*choice.otherCaption));
}

void TMainForm::StoreLanguageAndClose(int language) {
    language_ = language;
    LinkSettings::Write(LinkSettings::LangLocale, language);
    platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SProgramReset),
                             Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
    close();
}

void TMainForm::English2Click() {
    Action("English2")->setChecked(true);
    Action("Japanese2")->setChecked(false);
    StoreLanguageAndClose(language::kEnglish);
}

void TMainForm::Japanese2Click() {
    const int module = FindLanguageModule();
    const bool none = module == language::kNoLanguage;
    Action("English2")->setChecked(none);
    Action("Japanese2")->setChecked(!none);
    StoreLanguageAndClose(none ? language::kEnglish : module);
}

void TMainForm::Help2Click() {
    language::OpenHelpFile(language::HelpFilePath(platform::StartFolder(), language_));
}
