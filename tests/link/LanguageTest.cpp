/*
 * Tests how the program picks its user-interface language. Table lookups (names, abbreviations,
 * help paths, module search) and the start-up decision in ChooseAtStart are checked directly.
 * ChooseAtStart gets a recording loader in place of real module loading. The LanguageFormTest
 * cases then drive a real TMainForm to check which language is stored, how the English and other
 * actions are checked, enabled and captioned, which texts a module replaces, where help opens and
 * what a language switch shows. The fixture redirects the module folder, system locale, help
 * opener and message boxes, and TearDown undoes every one so no test inherits another's state.
 */
#include "widgets/LanguageChoice.h"
#include "widgets/LanguageServices.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "messages/LanguageModule.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "tests/link/MainFormFixture.h"
#include "tests/support/TestSupport.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace fs = std::filesystem;

TEST(LanguageTable, NamesAbbreviationsAndHelpFolders) {
    struct Case {
        int lcid;
        const char* name;
        const char* abbrev;
    } cases[] = {
        {1029, "Czech", "CSY"},    {1033, "English", "ENU"}, {1038, "Hangarian", "HUN"},
        {1041, "Japanese", "JPN"}, {1043, "Dutch", "NDL"},   {1054, "Thai", "THA"},
        {0, "????", ""},           {2048, "????", ""},       {2055, "????", ""}, // Swiss German is not a row
    };
    for (const Case& c : cases) {
        EXPECT_EQ(language::NameOfLcid(c.lcid), c.name) << c.lcid;
        EXPECT_EQ(language::AbbrevOfLcid(c.lcid), c.abbrev) << c.lcid;
    }
    const fs::path start = "/opt/start";
    // Only 1041 has its own help folder; every other LCID, including ones without a table row such
    // as 0 and 1031, falls back to the English folder in the loop below.
    EXPECT_EQ(language::HelpFilePath(start, 1041), start / "jpnh" / "LINKHELP.HLP");
    for (int other : {1033, 1031, 0, 1054})
        EXPECT_EQ(language::HelpFilePath(start, other), start / "engh" / "LINKHELP.HLP") << other;
}

TEST(LanguageTable, ModuleFoundByPrimaryLanguageOnlyWhenItsFileExists) {
    testsupport::TempFolder folder;
    testsupport::WriteFileBytes(folder / "qimralink.deu", {'#'});
    testsupport::WriteFileBytes(folder / "qimralink.nl", {'#'}); // not the table's name for Dutch
    EXPECT_EQ(language::FindModuleIn(folder.Path(), 1031), 1031);
    EXPECT_EQ(language::FindModuleIn(folder.Path(), 3079), 1031); // Austrian German: same primary language
    EXPECT_EQ(language::FindModuleIn(folder.Path(), 1041), 0);    // Japanese file missing
    EXPECT_EQ(language::FindModuleIn(folder.Path(), 1043), 0);
    EXPECT_EQ(language::FindModuleIn(folder.Path(), 1045), 0); // Polish has no row
    EXPECT_EQ(language::FindModuleIn(folder.Path() / "absent", 1031), 0);
}

TEST(LanguageChoice, StartRules) {
    struct Case {
        const char* what;
        language::StartInput input;
        bool loads;
        int expectLoad; // -1: nothing loaded
        int language;
        // An empty optional means the choice asks for no language to be written to the settings.
        std::optional<int> store;
        bool english, other, otherEnabled;
        // Set only when the other action is relabelled with the system language's name, as in the
        // two Japanese cases.
        std::optional<std::string> caption;
    } cases[] = {
        {"first, English system", {true, "ENU", 1033, 0}, true, 1033, 1033, 1033, true, false, true, {}},
        {"first, English system, lower case",
         {true, "enu", 1033, 1033},
         true,
         1033,
         1033,
         1033,
         true,
         false,
         true,
         {}},
        {"first, English module missing",
         {true, "ENU", 1033, 0},
         false,
         1033,
         1033,
         1033,
         false,
         false,
         true,
         {}},
        {"first, German with module",
         {true, "DEU", 1033, 1031},
         true,
         1031,
         1031,
         1031,
         false,
         true,
         true,
         {}},
        {"first, German module fails",
         {true, "DEU", 1033, 1031},
         false,
         1031,
         1031,
         1031,
         false,
         false,
         true,
         {}},
        {"first, German without module", {true, "DEU", 1033, 0}, true, 2048, 0, {}, false, false, true, {}},
        {"later, German kept", {false, "DEU", 1031, 1031}, true, 1031, 1031, {}, false, true, true, {}},
        {"later, no choice made", {false, "DEU", 0, 0}, false, 1033, 1033, 1033, true, false, false, {}},
        {"later, English on Japanese",
         {false, "JPN", 1033, 1041},
         false,
         1033,
         1033,
         {},
         true,
         false,
         true,
         "Japanese"},
        {"later, system changed",
         {false, "JPN", 1031, 1041},
         false,
         1033,
         1033,
         1033,
         true,
         false,
         true,
         "Japanese"},
        {"later, English module only",
         {false, "ENU", 1033, 1033},
         true,
         1033,
         1033,
         {},
         true,
         false,
         false,
         {}},
    };
    // Worked case: "first, German without module" asks the loader for 2048 and is told it loaded,
    // yet the language stays 0 and nothing is stored.
    for (const Case& c : cases) {
        std::vector<int> loaded;
        // The loader records every requested LCID and returns the case's loads flag, so a failed
        // module load can be simulated without files.
        const language::StartChoice choice = language::ChooseAtStart(c.input, [&](int lcid) {
            loaded.push_back(lcid);
            return c.loads;
        });
        SCOPED_TRACE(c.what);
        // Comparing with a one-element vector also proves that ChooseAtStart makes exactly one
        // load attempt per case, even when that attempt fails.
        EXPECT_EQ(loaded, std::vector<int>{c.expectLoad});
        // In every case the first-start flag is cleared exactly when it was set on input.
        EXPECT_EQ(choice.clearFirstStart, c.input.firstStart);
        EXPECT_EQ(choice.language, c.language);
        EXPECT_EQ(choice.storeLanguage, c.store);
        EXPECT_EQ(choice.englishChecked, c.english);
        EXPECT_EQ(choice.otherChecked, c.other);
        EXPECT_EQ(choice.otherEnabled, c.otherEnabled);
        EXPECT_EQ(choice.otherCaption, c.caption);
    }
}

namespace {
// A start folder (the current folder while a form is created) and a program
// folder that modules load from, a system locale of the test's choosing, and
// recorded boxes and help requests.
class LanguageFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ClearSettings();
        // FromNowOn is written true after clearing, as MainFormFixture does, so FormCreate runs
        // without the communication question.
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        fs::create_directories(start.Path());
        // The start folder is made current before any form is created, because module lookup and
        // help paths are taken from the current folder at creation.
        fs::current_path(start.Path());
        // Modules then load from the test's program folder rather than the real one.
        language::SetModuleFolderOverride(program.Path());
        // Help requests are recorded as paths instead of being opened.
        language::SetHelpOpener([this](const fs::path& path) { helpOpened.push_back(path); });
        platform::ClearRecordedMessageBoxes();
        // Boxes are answered OK at once so triggered commands never block.
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
    }
    void TearDown() override {
        language::SetModuleFolderOverride(std::nullopt);
        language::SetSystemLocaleOverride(std::nullopt);
        language::SetHelpOpener(nullptr);
        platform::SetMessageBoxHook(nullptr);
        // The loaded module is process-wide, so it is cleared here or the next test would start
        // with these texts.
        ClearLanguageModule();
    }

    // Sets the primary language number and abbreviation that the form sees as the system's, e.g. 7
    // with "DEU" or 17 with "JPN".
    static void System(int primary, const char* abbrev) {
        language::SetSystemLocaleOverride(language::SystemLocale{primary, abbrev});
    }
    // Module files are lines of a key, a tab and the replacement text; keys are message numbers or
    // objectName.property.
    static void WriteModule(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Tests only for presence, because Read returns the default 1033 when the key is absent and so
    // cannot tell stored English from nothing stored.
    static bool LanguageStored() {
        return platform::IniSettings().ValueExists(LinkSettings::LangLocale.section,
                                                   LinkSettings::LangLocale.name);
    }
    static bool Checked(TMainForm& form, const char* name) { return form.Action(name)->isChecked(); }

    testsupport::CurrentFolderScope currentFolder; // start is current during a test
    testsupport::TempFolder start;
    testsupport::TempFolder program;
    std::vector<fs::path> helpOpened;
};

constexpr const char* kGermanModule = "65508\tBitte das Programm neu starten.\n"
                                      "MainForm.windowTitle\tQIMRA LINK (Deutsch)\n"
                                      "Japanese2.text\tAndere\n"
                                      "File1.title\t&Datei\n";
} // namespace

// The loop runs two starts: the first is a first start that stores 1031 and clears FirstStart, and
// the second reads those settings back as a later start, with the same result expected both times.
TEST_F(LanguageFormTest, GermanSystemWithModuleKeepsGermanAcrossStarts) {
    System(7, "DEU");
    WriteModule(start / "qimralink.deu", kGermanModule);
    WriteModule(program / "qimralink.deu", kGermanModule);
    for (int startNumber = 1; startNumber <= 2; ++startNumber) {
        SCOPED_TRACE(startNumber);
        // Cleared before each start so the second form must load the module again rather than
        // reuse the first one's.
        ClearLanguageModule();
        TMainForm form;
        form.FormCreate();
        EXPECT_EQ(form.Language(), 1031);
        EXPECT_EQ(LinkSettings::Read(LinkSettings::LangLocale), 1031);
        EXPECT_FALSE(LinkSettings::Read(LinkSettings::FirstStart));
        EXPECT_FALSE(Checked(form, "English2"));
        EXPECT_TRUE(Checked(form, "Japanese2"));
        EXPECT_TRUE(form.Action("Japanese2")->isEnabled());
        // The form texts and messages come from the module.
        EXPECT_EQ(form.windowTitle(), "QIMRA LINK (Deutsch)");
        EXPECT_EQ(form.Action("Japanese2")->text(), "Andere");
        ASSERT_NE(form.findChild<QMenu*>("File1"), nullptr);
        EXPECT_EQ(form.findChild<QMenu*>("File1")->title(), "&Datei");
        // Keys missing from the module leave the built-in text in place.
        EXPECT_EQ(form.Action("English2")->text(), "English"); // not in the module: unchanged
        EXPECT_EQ(Linkmessage::LoadStr(Linkmessage::_SProgramReset), "Bitte das Programm neu starten.");
    }
}

TEST_F(LanguageFormTest, GermanSystemWithoutModuleAsksNothingAndSettlesOnEnglishNextStart) {
    System(7, "DEU");
    // Only the two-letter module is beside the program: the system locale still loads it,
    // but no language is chosen because the current folder has no module of the table.
    WriteModule(program / "qimralink.de", kGermanModule);
    {
        TMainForm form;
        form.FormCreate();
        EXPECT_EQ(form.Language(), 0);
        EXPECT_FALSE(LanguageStored());
        EXPECT_FALSE(Checked(form, "English2"));
        EXPECT_FALSE(Checked(form, "Japanese2"));
        ASSERT_NE(CurrentLanguageModule(), nullptr);
        EXPECT_EQ(CurrentLanguageModule()->Path(), program / "qimralink.de");
        EXPECT_EQ(form.windowTitle(), "QIMRA LINK (Deutsch)");
    }
    // With the module gone, the second start is a later start with nothing stored. It settles on
    // 1033, stores it and disables the other action; the English load finds no file, so no module
    // is current.
    fs::remove(program / "qimralink.de");
    ClearLanguageModule();
    {
        TMainForm form;
        form.FormCreate();
        EXPECT_EQ(form.Language(), 1033);
        EXPECT_EQ(LinkSettings::Read(LinkSettings::LangLocale), 1033);
        EXPECT_TRUE(Checked(form, "English2"));
        EXPECT_FALSE(Checked(form, "Japanese2"));
        EXPECT_FALSE(form.Action("Japanese2")->isEnabled());
        EXPECT_EQ(CurrentLanguageModule(), nullptr);
    }
}

TEST_F(LanguageFormTest, EnglishOnJapaneseSystemOffersJapaneseAndOtherSwitchesToIt) {
    System(17, "JPN");
    WriteModule(start / "qimralink.jpn", "65534\tJ\n");
    // These two settings make this a later start on which English was already chosen.
    LinkSettings::Write(LinkSettings::FirstStart, false);
    LinkSettings::Write(LinkSettings::LangLocale, 1033);
    TMainForm form;
    form.FormCreate();
    form.show();
    EXPECT_EQ(form.GetSystemLanguageAbbrev(), "JPN");
    // The .jpn file in the start folder gives 1041, and that module's presence enables the other
    // action captioned "Japanese".
    EXPECT_EQ(form.FindLanguageModule(), 1041);
    EXPECT_TRUE(Checked(form, "English2"));
    EXPECT_FALSE(Checked(form, "Japanese2"));
    EXPECT_TRUE(form.Action("Japanese2")->isEnabled());
    EXPECT_EQ(form.Action("Japanese2")->text(), "Japanese");

    // Switching stores 1041 and swaps the checks at once, and one information box asks for a
    // restart. The box text is built-in English because no module was loaded for English.
    form.Action("Japanese2")->trigger();
    EXPECT_EQ(LinkSettings::Read(LinkSettings::LangLocale), 1041);
    EXPECT_TRUE(Checked(form, "Japanese2"));
    EXPECT_FALSE(Checked(form, "English2"));
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    const platform::MessageBoxRequest& box = platform::RecordedMessageBoxes()[0];
    EXPECT_EQ(box.text, "Please restart this program.");
    EXPECT_EQ(box.caption, Linkmessage::LoadStr(Linkmessage::_STitleInformation));
    EXPECT_EQ(box.icon, platform::BoxIcon::Information);
    // The form hides only after queued events run, so it is still visible straight after the
    // trigger.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(LanguageFormTest, LanguageCommandsFallBackToEnglish) {
    System(7, "DEU");
    struct Case {
        const char* command;
        bool germanModule; // "Other" on a first start without a module, "English" from German
    } cases[] = {{"Japanese2", false}, {"English2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Settings and recorded boxes are reset per case because SetUp ran only once for both
        // cases.
        testsupport::ClearSettings();
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        platform::ClearRecordedMessageBoxes();
        if (c.germanModule)
            WriteModule(start / "qimralink.deu", "#\n");
        TMainForm form;
        form.FormCreate();
        form.show();
        ASSERT_EQ(form.Language(), c.germanModule ? 1031 : 0);
        ASSERT_TRUE(form.Action(c.command)->isEnabled());
        // Both commands end the same way: English stored, checked and current, followed by one
        // restart box.
        form.Action(c.command)->trigger();
        EXPECT_EQ(LinkSettings::Read(LinkSettings::LangLocale), 1033);
        EXPECT_TRUE(LanguageStored());
        EXPECT_EQ(form.Language(), 1033);
        EXPECT_TRUE(Checked(form, "English2"));
        EXPECT_FALSE(Checked(form, "Japanese2"));
        EXPECT_EQ(platform::RecordedMessageBoxes().size(), 1u);
        QCoreApplication::processEvents();
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(LanguageFormTest, HelpOpensTheFileOfTheChosenLanguageUnderTheStartFolder) {
    System(17, "JPN");
    WriteModule(start / "qimralink.jpn", "#\n");
    LinkSettings::Write(LinkSettings::FirstStart, false);
    for (int stored : {1041, 1033}) {
        SCOPED_TRACE(stored);
        helpOpened.clear();
        LinkSettings::Write(LinkSettings::LangLocale, stored);
        TMainForm form;
        form.FormCreate();
        // Each iteration stores the language first, so FormCreate sees a later start and keeps it.
        ASSERT_EQ(form.Language(), stored);
        // The current folder may move later (the open dialog does); help stays under the start folder.
        fs::current_path(program.Path());
        form.Action("Help2")->trigger();
        // Restored so the next iteration's form again finds the .jpn module in the current folder.
        fs::current_path(start.Path());
        const fs::path expected = start.Path() / (stored == 1041 ? "jpnh" : "engh") / "LINKHELP.HLP";
        EXPECT_EQ(helpOpened, std::vector<fs::path>{expected});
    }
}

// Unlike the two-letter file in the earlier test, a file under the table's name beside the program
// is enough for 1031 to be chosen and stored.
TEST_F(LanguageFormTest, ModuleBesideTheProgramIsFoundAndWindowsOpenedLaterTakeItsTexts) {
    System(7, "DEU");
    // Only beside the program: the start folder has none.
    WriteModule(program / "qimralink.deu", "frmModeSetting.windowTitle\tOptionen\n"
                                           "commSettingForm.windowTitle\tAnschluss\n"
                                           "needleForm.windowTitle\tNadelwahl\n"
                                           "btnNeedleOk.text\tJa\n"
                                           "ScrollBox1.toolTip\tMuster\n");
    TMainForm form;
    form.FormCreate();
    form.show();
    EXPECT_EQ(form.Language(), 1031);
    EXPECT_TRUE(Checked(form, "Japanese2"));

    std::vector<QString> titles;
    // Each modal dialog is recorded and returns 0 at once, so dialogs close without blocking. The
    // needle dialog also reports its OK button text.
    platform::SetModalHook([&](QDialog& dialog) {
        titles.push_back(dialog.windowTitle());
        if (auto* ok = dialog.findChild<QPushButton*>("btnNeedleOk"))
            titles.push_back(ok->text());
        return 0;
    });
    form.Action("Setting3")->trigger();
    form.Action("N232setting1")->trigger();
    // The needle command needs an open design, so a one-stitch design is opened before it is
    // triggered.
    ASSERT_TRUE(OpenOneStitchDesign(form, start.Path()));
    form.Action("tbtnNeedle")->trigger();
    platform::SetModalHook(nullptr);
    // The titles appear in trigger order, which shows that each dialog created after start-up took
    // its texts from the module.
    EXPECT_EQ(titles, (std::vector<QString>{"Optionen", "Anschluss", "Nadelwahl", "Ja"}));
    ASSERT_NE(form.ActiveView(), nullptr);
    // The design's view is created after start-up, yet its scroll box still takes the module's
    // tooltip.
    EXPECT_EQ(form.ActiveView()->findChild<QWidget*>("ScrollBox1")->toolTip(), "Muster");
}
