/*
 * Drives the setup window TForm1 through its tool buttons with the fixture's fakes, then checks
 * which dialogs appeared, which message boxes were shown and which commands reached the process
 * starter. The fixture installs a message-box hook that answers Yes/No boxes from a queue and a
 * modal hook that clicks a named button in each dialog, so no test waits for a user. Window()
 * builds the form lazily, so a test sets the fakes and answers first, and the first Window or
 * Click call fixes what FormCreate sees.
 */
#include "messages/LanguageModule.h"
#include "platform/Dialogs.h"
#include "setup/Form1.h"
#include "setup/UsbAccessRule.h"
#include "tests/setup/SetupFakes.h"
#include "tests/support/TestSupport.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// The setup window started from a CD folder, with the system, its processes
// and its restart stood in for; boxes and dialogs are answered as a user would.
class SetupWindow : public ::testing::Test {
protected:
    // Clears the language module and the recorded boxes so each test starts from English texts and
    // an empty box list, and makes the CD folder current, which is the folder the source-root test
    // expects.
    SetupWindow() {
        ClearLanguageModule();
        platform::ClearRecordedMessageBoxes();
        std::filesystem::create_directories(rules.Path());
        std::filesystem::current_path(cd.Path());
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            // Boxes other than Yes/No are answered OK; a Yes/No box takes the next queued answer,
            // and an empty queue fails the test and answers No so the flow still ends.
            if (box.buttons != platform::BoxButtons::YesNo)
                return int(platform::IdOk);
            EXPECT_FALSE(yesNoAnswers.empty()) << box.text;
            if (yesNoAnswers.empty())
                return int(platform::IdNo);
            const int answer = yesNoAnswers.front();
            yesNoAnswers.pop_front();
            return answer;
        });
        // Records each dialog by object name, then clicks its configured button; the dialog's
        // result after that click is returned as exec would return it, and a dialog with no
        // configured button fails the test and returns 0.
        platform::SetModalHook([this](QDialog& dialog) {
            dialogs.push_back(dialog.objectName().toStdString());
            auto it = dialogButtons.find(dialog.objectName().toStdString());
            EXPECT_NE(it, dialogButtons.end()) << dialog.objectName().toStdString();
            if (it == dialogButtons.end())
                return 0;
            auto* button = dialog.findChild<QPushButton*>(QString::fromStdString(it->second));
            EXPECT_NE(button, nullptr) << it->second;
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            return dialog.result();
        });
    }
    // Removes both hooks so no later test calls into this destroyed fixture's lambdas.
    ~SetupWindow() override {
        platform::SetMessageBoxHook(nullptr);
        platform::SetModalHook(nullptr);
        ClearLanguageModule();
    }

    // Building the form on first use lets a test change system, processes and the answers before
    // FormCreate reads them.
    TForm1& Window() {
        if (!form_) {
            form_ = std::make_unique<TForm1>(
                SetupPorts{system, processes, restarter, rules.Path(), modules.Path()});
            form_->FormCreate();
            form_->show();
        }
        return *form_;
    }
    // ASSERT_NE returns only from this helper, so after a missing button the test itself goes on.
    void Click(const char* button) {
        auto* speed = Window().findChild<QToolButton*>(button);
        ASSERT_NE(speed, nullptr) << button;
        QTest::mouseClick(speed, Qt::LeftButton);
    }
    // Creates the folders under the CD folder and a small file there, so the form finds an
    // installer at that path.
    void PutOnCd(const std::string& relative) {
        std::filesystem::create_directories((cd / relative).parent_path());
        std::ofstream(cd / relative) << "installer";
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : platform::RecordedMessageBoxes())
            texts.push_back(box.text);
        return texts;
    }
    // Expects exactly one recorded box and returns the first one.
    const platform::MessageBoxRequest& OnlyBox() const {
        EXPECT_EQ(platform::RecordedMessageBoxes().size(), 1u);
        return platform::RecordedMessageBoxes().front();
    }
    std::string Root() const { return cd.Path().string(); }
    std::filesystem::path RuleFile() const { return rules / kUsbAccessRuleFile; }

    // Declared before the folders, so it is destroyed after them.
    testsupport::CurrentFolderScope currentFolder; // cd is current during a test
    testsupport::TempFolder cd;
    testsupport::TempFolder rules;
    testsupport::TempFolder modules;
    FakeSystem system;
    FakeProcesses processes;
    FakeRestarter restarter;
    std::map<std::string, std::string> dialogButtons; // dialog -> the button the user presses
    std::deque<int> yesNoAnswers;
    std::vector<std::string> dialogs; // the dialogs shown, in order

private:
    // Declared last, so the form is destroyed before the fakes and folders it was built with.
    std::unique_ptr<TForm1> form_;
};

// Button2 of frmUninstall cancels: the installer exists on the CD, yet nothing starts and one
// information box reports the cancel.
TEST_F(SetupWindow, CancelInTheUninstallNoteStartsNothing) {
    PutOnCd("linkenu/setup.exe");
    dialogButtons["frmUninstall"] = "Button2";
    Click("spdQmLinkInstall");
    EXPECT_EQ(dialogs, std::vector<std::string>{"frmUninstall"});
    EXPECT_EQ(OnlyBox().text, "Installation is canceled");
    EXPECT_EQ(OnlyBox().caption, "Information");
    EXPECT_TRUE(processes.detached.empty());
}

// The default record is the Linux host, whose code 0 makes both buttons start setup.exe from the
// source root with no arguments; the default abbreviation ENU gives the enu folders.
TEST_F(SetupWindow, ProgramButtonsStartTheirInstallersInTheSourceRoot) {
    dialogButtons["frmUninstall"] = "Button1";
    PutOnCd("linkenu/setup.exe");
    PutOnCd("lanenu/setup.exe");
    EXPECT_EQ(Window().SourceRoot(), Root());
    Click("spdQmLinkInstall");
    Click("spdQmLanInstall");
    ASSERT_EQ(processes.detached.size(), 2u);
    EXPECT_EQ(processes.detached[0].program, Root() + "/linkenu/setup.exe");
    EXPECT_TRUE(processes.detached[0].arguments.empty());
    EXPECT_EQ(processes.detached[0].workingFolder, Root());
    EXPECT_EQ(processes.detached[1].program, Root() + "/lanenu/setup.exe");
    EXPECT_EQ(dialogs, std::vector<std::string>{"frmUninstall"}); // the network program asks nothing
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

// JPN gives language 1041 and XP gives code 8, which turns the command into msiexec /i on the
// Japanese package; the Lan button shows no uninstall note, so no dialog answer is set.
TEST_F(SetupWindow, JapaneseSystemAndXpTakeTheJapanesePackage) {
    system.abbrev = "JPN";
    system.record = Windows(2, 5, 1);
    PutOnCd("msi/LanJpn.msi");
    Click("spdQmLanInstall");
    EXPECT_EQ(Window().Language(), 1041);
    ASSERT_EQ(processes.detached.size(), 1u);
    EXPECT_EQ(processes.detached[0].program, "msiexec");
    EXPECT_EQ(processes.detached[0].arguments, (std::vector<std::string>{"/i", Root() + "/msi/LanJpn.msi"}));
}

// With no installer file the link start fails before the starter is called, and the error names
// the full path.
TEST_F(SetupWindow, AnInstallerThatCannotStartIsReportedWithItsPath) {
    dialogButtons["frmUninstall"] = "Button1";
    Click("spdQmLinkInstall"); // not on the CD
    EXPECT_TRUE(processes.detached.empty());
    EXPECT_EQ(OnlyBox().caption, "ERROR");
    EXPECT_EQ(OnlyBox().text, "The installer could not be started:\n" + Root() + "/linkenu/setup.exe");

    platform::ClearRecordedMessageBoxes();
    // Windows 7 x64 gives code 140, which takes the package path, and the English default picks
    // LanEng.msi; the failing starter makes the message show the whole msiexec line with the
    // package quoted.
    system.record = Windows(2, 6, 1, true);
    PutOnCd("msi/LanEng.msi");
    processes.startsDetached = false; // no Windows Installer on this system
    Click("spdQmLanInstall");
    EXPECT_EQ(OnlyBox().text,
              "The installer could not be started:\nmsiexec /i \"" + Root() + "/msi/LanEng.msi\"");
}

// On the host the 2000/XP driver button leads through frmRemoveConnect and frmOnInsert, writes the
// rule with the fake's ids in lower case, then waits for udevadm control --reload-rules and then
// trigger, in that order.
TEST_F(SetupWindow, DriverButtonInstallsTheUsbAccessRule) {
    dialogButtons = {{"frmRemoveConnect", "Button1"}, {"frmOnInsert", "btnNext"}};
    Click("spdDriver");
    EXPECT_EQ(dialogs, (std::vector<std::string>{"frmRemoveConnect", "frmOnInsert"}));
    // The streamed front() is evaluated only when the expectation fails, that is, when a box
    // exists.
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty()) << BoxTexts().front();
    const auto bytes = testsupport::ReadFileBytes(RuleFile());
    const std::string rule(bytes.begin(), bytes.end());
    EXPECT_NE(rule.find("ATTR{idVendor}==\"1a2b\", ATTR{idProduct}==\"00c3\""), std::string::npos) << rule;
    EXPECT_EQ(std::filesystem::status(RuleFile()).permissions(),
              std::filesystem::perms(0644)); // udev and every user may read it
    ASSERT_EQ(processes.waited.size(), 2u);
    EXPECT_EQ(processes.waited[0].program, "udevadm");
    EXPECT_EQ(processes.waited[0].arguments, (std::vector<std::string>{"control", "--reload-rules"}));
    EXPECT_EQ(processes.waited[1].arguments, std::vector<std::string>{"trigger"});
    // One entry in the rules folder means the rule file is all that remains, so any temporary used
    // while writing it is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rules.Path()), {}), 1); // no temporary left
}

// Each case expects exactly one ERROR box containing its message, no rule file and no udev call:
// missing rights, an empty or malformed id, a missing rules folder, or a rules path that is a
// plain file, whose message carries the ENOTDIR number.
TEST_F(SetupWindow, RuleIsRefusedWithoutRightsOrDeviceAndWhenItsFolderFails) {
    struct Case {
        const char* name;
        bool administrator;
        UsbDeviceSetting device;
        bool folderIsFile;
        bool folderMissing;
        std::string message;
    };
    const Case cases[] = {
        {"not root",
         false,
         {"1A2B", "00C3"},
         false,
         false,
         "Installing the USB access rule needs administrator rights: start inst_qmr with sudo."},
        {"no vendor", true, {"", "00C3"}, false, false, "USBDEVICE"},
        {"bad product", true, {"1A2B", "00C3\"\nRUN+=\"x"}, false, false, "USBDEVICE"},
        {"no rules folder", true, {"1A2B", "00C3"}, false, true, "ERROR:Failed.Path not found "},
        {"rules folder is a file", true, {"1A2B", "00C3"}, true, false, std::to_string(ENOTDIR)},
    };
    // Only frmRemoveConnect gets an answer, so a case that went on to frmOnInsert would fail in
    // the modal hook.
    dialogButtons["frmRemoveConnect"] = "Button1";
    for (const Case& c : cases) {
        platform::ClearRecordedMessageBoxes();
        processes.waited.clear();
        system.administrator = c.administrator;
        system.device = c.device;
        // The rules path is rebuilt per case; for folderIsFile a plain file takes the folder's own
        // path.
        std::filesystem::remove_all(rules.Path());
        if (c.folderIsFile)
            std::ofstream(rules.Path()) << "x";
        else if (!c.folderMissing)
            std::filesystem::create_directories(rules.Path());
        Click("spdDriver");
        ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u) << c.name;
        EXPECT_EQ(OnlyBox().caption, "ERROR") << c.name;
        EXPECT_NE(OnlyBox().text.find(c.message), std::string::npos) << c.name << ": " << OnlyBox().text;
        EXPECT_FALSE(std::filesystem::exists(RuleFile())) << c.name;
        EXPECT_TRUE(processes.waited.empty()) << c.name;
    }
    // Leaves the rules path as a directory again, as the fixture created it.
    std::filesystem::remove_all(rules.Path());
    std::filesystem::create_directories(rules.Path());
}

// Button2 of frmRemoveConnect cancels before anything is written or run.
TEST_F(SetupWindow, CancelBeforeTheRuleWritesNothing) {
    dialogButtons["frmRemoveConnect"] = "Button2";
    Click("spdDriver");
    EXPECT_EQ(OnlyBox().text, "Installation is canceled");
    EXPECT_FALSE(std::filesystem::exists(RuleFile()));
    EXPECT_TRUE(processes.waited.empty());
}

// The outcome {true, true, 1} makes the form offer a restart after reporting completion; two Yes
// answers lead to one restarter call, the rule file stays written, and frmOnInsert is not shown on
// this path.
TEST_F(SetupWindow, UdevFailingOffersTheRestart) {
    dialogButtons["frmRemoveConnect"] = "Button1";
    processes.runOutcome = {true, true, 1};
    yesNoAnswers = {platform::IdYes, platform::IdYes};
    Click("spdDriver");
    EXPECT_EQ(restarter.calls, 1);
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Driver install complete.",
                                        "You must restart your computer to make a setup effective.",
                                        "Re-boot starts."}));
    EXPECT_TRUE(std::filesystem::exists(RuleFile()));
    EXPECT_EQ(dialogs, std::vector<std::string>{"frmRemoveConnect"});

    // Answering No to the first question, or Yes then No, skips the restart: calls stays at 1 and
    // the last box asks the user to restart before using a program.
    for (std::deque<int> answers :
         {std::deque<int>{platform::IdNo}, std::deque<int>{platform::IdYes, platform::IdNo}}) {
        platform::ClearRecordedMessageBoxes();
        yesNoAnswers = answers;
        Click("spdDriver");
        EXPECT_EQ(restarter.calls, 1);
        EXPECT_EQ(BoxTexts().back(), "Restart your computer before you use a program.");
    }
}

// On the host each Windows-only driver button shows the same warning box, opens no dialog and runs
// nothing.
TEST_F(SetupWindow, WindowsDriverButtonsRefuseOnThisSystem) {
    for (const char* button : {"spdDriver98", "spdDriverVista32", "spdDriverVista64"}) {
        platform::ClearRecordedMessageBoxes();
        Click(button);
        EXPECT_EQ(OnlyBox().text, "This USB driver cannott be used with this Windows.") << button;
        EXPECT_EQ(OnlyBox().caption, "Warning") << button;
    }
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(processes.waited.empty());
}

// A module file named after the locale abbreviation maps numeric message ids and object-name keys
// to texts, key and text split by a tab; DEU yields language 0 yet its module is still loaded.
TEST_F(SetupWindow, LanguageModuleOfTheLocaleReplacesTexts) {
    {
        std::ofstream module(modules / "inst_qmr.deu");
        module << "65507\tInstallation abgebrochen\n"
               << "65523\tHinweis\n"
               << "Form1.windowTitle\tSoftware und USB-Treiber installieren\n"
               << "lblClose.text\tSchliessen\n";
    }
    system.abbrev = "DEU";
    dialogButtons["frmUninstall"] = "Button2";
    Click("spdQmLinkInstall");
    EXPECT_EQ(Window().Language(), 0);
    EXPECT_EQ(Window().windowTitle(), "Software und USB-Treiber installieren");
    EXPECT_EQ(OnlyBox().text, "Installation abgebrochen");
    EXPECT_EQ(OnlyBox().caption, "Hinweis");
}

// No inst_qmr.jpn exists in the modules folder, so the English title stays; after spdClose the
// form still exists, since Window() returns it, but is hidden.
TEST_F(SetupWindow, MissingModuleKeepsEnglishAndCloseEndsTheWindow) {
    system.abbrev = "JPN";
    EXPECT_EQ(Window().Language(), 1041);
    EXPECT_EQ(Window().windowTitle(), "Install   Software and USB Driver");
    EXPECT_TRUE(Window().isVisible());
    Click("spdClose");
    EXPECT_FALSE(Window().isVisible());
}

} // namespace
