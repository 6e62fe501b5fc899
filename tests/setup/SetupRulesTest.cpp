/*
 * Checks the decisions behind the setup window: the code derived from a version record, what each
 * driver button allows and which boxes it shows, the installer command for a product and language,
 * USB id parsing and the rule text, the language and module name picked from a locale
 * abbreviation, the message table and what the host system reports. Most tests run a case table
 * through one function, streaming the case name into each failure.
 */
#include "messages/Cdexemessage.h"
#include "messages/LanguageModule.h"
#include "platform/Settings.h"
#include "setup/DriverGate.h"
#include "setup/HostSystem.h"
#include "setup/InstallCommand.h"
#include "setup/OsCode.h"
#include "setup/SetupLanguage.h"
#include "setup/UsbAccessRule.h"
#include "tests/setup/SetupFakes.h"
#include "tests/support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

using namespace Cdexemessage;

// Platform 1 maps by minor version, where service text A with blanks around it gives 3 and any
// other text 2; platform 2 maps by major.minor, and an x64 or IA-64 architecture sets bit 7, so XP
// x64 is 128 + 9 = 137, the code that 5.2 gets when the native query is unavailable.
TEST(OsCode, VersionRecordsGiveTheirCodes) {
    OsVersionRecord noNativeQuery = Windows(2, 5, 2, true);
    noNativeQuery.nativeQueryAvailable = false;
    OsVersionRecord itanium = Windows(2, 5, 2);
    itanium.nativeArchitecture = kArchitectureIa64;
    struct Case {
        const char* name;
        OsVersionRecord record;
        int code;
    };
    const Case cases[] = {
        {"95", Windows(1, 4, 0), 1},
        {"98 SE", Windows(1, 4, 10, false, " A "), 3},
        {"98 B", Windows(1, 4, 10, false, "B"), 2},
        {"98", Windows(1, 4, 10), 2},
        {"Me", Windows(1, 4, 90), 4},
        {"9x other", Windows(1, 4, 20), 0},
        {"NT 3.51", Windows(2, 3, 51), 5},
        {"NT 4", Windows(2, 4, 0), 6},
        {"2000", Windows(2, 5, 0), 7},
        {"XP", Windows(2, 5, 1), 8},
        {"XP x64", Windows(2, 5, 2, true), 137},
        {"Vista x86", Windows(2, 6, 0), 10},
        {"7 x64", Windows(2, 6, 1, true), 140},
        {"8 x64", Windows(2, 6, 2, true), 0}, // not recognised, no bit 7 either
        {"no native query", noNativeQuery, 9},
        {"IA-64", itanium, 137},
        {"this host", LinuxHost(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsCode(c.record), c.code) << c.name;

    // 0x87 is 7 with bit 7 set and still uses setup programs, while 137 and 140 do not, so bit 7
    // alone does not decide it.
    for (int code : {0, 1, 7, 0x87})
        EXPECT_TRUE(UsesSetupProgram(static_cast<std::uint8_t>(code))) << code;
    for (int code : {8, 9, 10, 137, 140})
        EXPECT_FALSE(UsesSetupProgram(static_cast<std::uint8_t>(code))) << code;
}

namespace {
// A gate box resolved to its final text, so cases can be written as plain strings.
struct ExpectedBox {
    std::string text;
    GateCaption caption;
    GateIcon icon;
};

// A box with a message id is loaded through LoadStr and so follows the current language module; a
// box without one keeps its literal text.
std::vector<ExpectedBox> BoxesOf(const DriverGate& gate) {
    std::vector<ExpectedBox> boxes;
    for (const GateBox& box : gate.boxes)
        boxes.push_back({box.text ? LoadStr(*box.text) : box.literal, box.caption, box.icon});
    return boxes;
}

const char* const kThisWindows = "This USB driver cannott be used with this Windows.";
} // namespace

// Each case pairs a button with a record and expects the install kind, the boxes in order and
// whether the note is hidden; clearing the language module first makes LoadStr return the table's
// own texts.
TEST(DriverGate, EachButtonTakesOnlyItsFamily) {
    ClearLanguageModule();
    const ExpectedBox warnThisWindows{kThisWindows, GateCaption::Warning, GateIcon::Warning};
    struct Case {
        const char* name;
        DriverButton button;
        OsVersionRecord record;
        DriverInstall install;
        std::vector<ExpectedBox> boxes;
        bool hideNote = false;
    };
    const OsVersionRecord xp64 = Windows(2, 5, 2, true);
    // Platform 3 belongs to neither family the codes know, so both buttons refuse it with the
    // generic warning.
    const OsVersionRecord other = Windows(3, 5, 1);
    const Case cases[] = {
        {"XP x64 2000/XP", DriverButton::Xp2000, xp64, DriverInstall::None, {warnThisWindows}},
        {"XP x64 98/Me", DriverButton::Win98Me, xp64, DriverInstall::None, {warnThisWindows}},
        {"XP x64 Vista32", DriverButton::Vista32, xp64, DriverInstall::VistaPackages, {}},
        {"XP x64 Vista64", DriverButton::Vista64, xp64, DriverInstall::VistaPackages, {}},
        {"Vista x86 Vista64", DriverButton::Vista64, Windows(2, 6, 0), DriverInstall::VistaPackages, {}},
        {"XP Vista32", DriverButton::Vista32, Windows(2, 5, 1), DriverInstall::None, {warnThisWindows}},
        {"XP 2000/XP", DriverButton::Xp2000, Windows(2, 5, 1), DriverInstall::XpCopy, {}},
        {"98 2000/XP",
         DriverButton::Xp2000,
         Windows(1, 4, 10),
         DriverInstall::None,
         {{"This USB driver cannott be used with Windows95 98 98SE Me.", GateCaption::Warning,
           GateIcon::Warning}}},
        {"XP 98/Me",
         DriverButton::Win98Me,
         Windows(2, 5, 1),
         DriverInstall::None,
         {{"This USB driver cannott be used with Windows2000 XP.", GateCaption::Error,
           GateIcon::Information}}},
        {"95 98/Me",
         DriverButton::Win98Me,
         Windows(1, 4, 0),
         DriverInstall::None,
         {{"Win95", GateCaption::None, GateIcon::None},
          {"This USB driver cannott be used with Windows95.", GateCaption::Warning, GateIcon::Warning}}},
        {"98SE 98/Me",
         DriverButton::Win98Me,
         Windows(1, 4, 10, false, "A"),
         DriverInstall::Win98Copy,
         {},
         true},
        {"other platform 2000/XP", DriverButton::Xp2000, other, DriverInstall::None, {warnThisWindows}},
        {"other platform 98/Me", DriverButton::Win98Me, other, DriverInstall::None, {warnThisWindows}},
        {"host 2000/XP", DriverButton::Xp2000, LinuxHost(), DriverInstall::UsbAccessRule, {}},
        {"host 98/Me", DriverButton::Win98Me, LinuxHost(), DriverInstall::None, {warnThisWindows}},
        {"host Vista64", DriverButton::Vista64, LinuxHost(), DriverInstall::None, {warnThisWindows}},
    };
    for (const Case& c : cases) {
        const DriverGate gate = DecideDriverGate(c.button, c.record);
        EXPECT_EQ(gate.install, c.install) << c.name;
        EXPECT_EQ(gate.hideNote, c.hideNote) << c.name;
        const auto boxes = BoxesOf(gate);
        // ASSERT on the count stops the whole test at the first case with the wrong number of
        // boxes, since the index loop needs equal sizes.
        ASSERT_EQ(boxes.size(), c.boxes.size()) << c.name;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].text, c.boxes[i].text) << c.name;
            EXPECT_EQ(boxes[i].caption, c.boxes[i].caption) << c.name;
            EXPECT_EQ(boxes[i].icon, c.boxes[i].icon) << c.name;
        }
    }
}

// Codes that use setup programs give <root>/<product><lang>/setup.exe with no arguments, the
// others give msiexec /i <root>/msi/<Product><Lang>.msi; language 0 falls back to the English
// names, a trailing slash on the root is not doubled, and only the package path is quoted in the
// command line.
TEST(InstallCommand, SetupProgramsBelowXpAndPackagesFromXpOn) {
    struct Case {
        InstallProduct product;
        int language;
        int code;
        const char* root;
        const char* program;
        std::vector<std::string> arguments;
        const char* commandLine;
    };
    const Case cases[] = {
        {InstallProduct::Link, 1033, 0, "/cd", "/cd/linkenu/setup.exe", {}, "/cd/linkenu/setup.exe"},
        {InstallProduct::Link, 1041, 7, "/cd", "/cd/linkjpn/setup.exe", {}, "/cd/linkjpn/setup.exe"},
        {InstallProduct::Lan, 0, 1, "/cd/", "/cd/lanenu/setup.exe", {}, "/cd/lanenu/setup.exe"},
        {InstallProduct::Link,
         1033,
         8,
         "/cd",
         "msiexec",
         {"/i", "/cd/msi/LinkEng.msi"},
         "msiexec /i \"/cd/msi/LinkEng.msi\""},
        {InstallProduct::Link,
         0,
         8,
         "/",
         "msiexec",
         {"/i", "/msi/LinkEng.msi"},
         "msiexec /i \"/msi/LinkEng.msi\""},
        {InstallProduct::Lan,
         1041,
         140,
         "/media/cd rom/",
         "msiexec",
         {"/i", "/media/cd rom/msi/LanJpn.msi"},
         "msiexec /i \"/media/cd rom/msi/LanJpn.msi\""},
    };
    for (const Case& c : cases) {
        const InstallCommand install =
            ProgramInstallCommand(c.product, c.language, static_cast<std::uint8_t>(c.code), c.root);
        EXPECT_EQ(install.command.program, c.program) << c.commandLine;
        EXPECT_EQ(install.command.arguments, c.arguments) << c.commandLine;
        EXPECT_EQ(install.command.workingFolder, c.root) << c.commandLine;
        EXPECT_EQ(install.commandLine, c.commandLine);
    }
}

// An id is exactly four hex digits once surrounding blanks are trimmed, returned in lower case; a
// 0x prefix, a fifth digit, an inner space, a quote or a comma are all refused.
TEST(UsbAccessRule, OnlyFourHexDigitsMakeAnId) {
    EXPECT_EQ(UsbIdOf("1A2B").value_or("-"), "1a2b");
    EXPECT_EQ(UsbIdOf(" 0403\t").value_or("-"), "0403");
    for (const char* bad : {"", "123", "12345", "0x12", "12G4", "12\"4", "1 23", "12,4"})
        EXPECT_FALSE(UsbIdOf(bad)) << bad;

    // The rule matches on subsystem, vendor and product and gives mode 0660 plus the uaccess tag.
    const std::string rule = UsbAccessRuleText("1a2b", "00c3");
    EXPECT_NE(
        rule.find("SUBSYSTEM==\"usb\", ATTR{idVendor}==\"1a2b\", ATTR{idProduct}==\"00c3\", MODE=\"0660\", "
                  "TAG+=\"uaccess\"\n"),
        std::string::npos)
        << rule;
}

// Only JPN and ENU, all upper or all lower case, yield a language; the module name is inst_qmr.
// plus the lower-cased abbreviation, and an empty abbreviation or ../ gives an empty name.
TEST(SetupLanguage, LocaleAbbreviationPicksLanguageAndModule) {
    struct Case {
        const char* abbrev;
        int language;
        const char* module;
    };
    const Case cases[] = {
        {"JPN", 1041, "inst_qmr.jpn"},
        {"jpn", 1041, "inst_qmr.jpn"},
        {"ENU", 1033, "inst_qmr.enu"},
        {"enu", 1033, "inst_qmr.enu"},
        {"Jpn", 0, "inst_qmr.jpn"},
        {"DEU", 0, "inst_qmr.deu"},
        {"ENG", 0, "inst_qmr.eng"},
        {"", 0, ""},
        {"../", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetupLanguageOf(c.abbrev), c.language) << c.abbrev;
        EXPECT_EQ(SetupModuleFileName(SetupLanguageOf(c.abbrev), c.abbrev), c.module) << c.abbrev;
    }
}

// Ids in the table are unique, LoadStr returns stored texts unchanged, two backslashes included,
// and the values of two enum entries are pinned.
TEST(Cdexemessage, TableKeepsItsIdsAndTexts) {
    ClearLanguageModule();
    std::set<int> ids;
    for (const Entry& e : Entries())
        ids.insert(e.id);
    EXPECT_EQ(ids.size(), Entries().size());
    EXPECT_EQ(LoadStr(_SCannotCopy), "Cannot create c:\\\\a2000Xp_usb_driver folder.");
    EXPECT_EQ(LoadStr(_SSetupCopyOEMInfError), "ERROR:Failed.Path not found ");
    EXPECT_EQ(static_cast<int>(_SReboot), 65504);
    EXPECT_EQ(static_cast<int>(_SSysNotSuccess), 65535);
}

// The host system takes PRETTY_NAME, not NAME, from the given os-release file and reports no
// Windows platform, which yields code 0 and the USB access rule for the 2000/XP button.
TEST(HostSetupSystem, ReportsNoWindowsPlatform) {
    testsupport::TempFolder folder;
    {
        std::ofstream release(folder / "os-release");
        release << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
    }
    HostSetupSystem system;
    system.SetOsReleaseFile(folder / "os-release");
    const OsVersionRecord record = system.QueryVersion();
    EXPECT_EQ(record.platformId, kPlatformNone);
    EXPECT_EQ(record.systemName, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_FALSE(record.machine.empty());
    EXPECT_EQ(OsCode(record), 0);
    EXPECT_EQ(DecideDriverGate(DriverButton::Xp2000, record).install, DriverInstall::UsbAccessRule);
}

TEST(HostSetupSystem, ReadsTheLinkProgramsUsbDevice) {
    const char* sudoUser = std::getenv("SUDO_USER");
    // The value is copied before unsetenv, since the pointer getenv returned need not stay valid
    // once the environment changes.
    const std::string saved = sudoUser ? sudoUser : "";
    ::unsetenv("SUDO_USER");
    // Settings are cleared before and after, and the INI store goes out of scope before
    // LinkUsbDevice reads the values back.
    testsupport::ClearSettings();
    {
        platform::IniSettings link; // the store qimralink reads its USB device from
        link.WriteString("USBDEVICE", "VendorId", "1A2B");
        link.WriteString("USBDEVICE", "ProductId", "00C3");
    }
    HostSetupSystem system;
    const UsbDeviceSetting device = system.LinkUsbDevice();
    EXPECT_EQ(device.vendorId, "1A2B");
    EXPECT_EQ(device.productId, "00C3");
    testsupport::ClearSettings();
    if (sudoUser)
        ::setenv("SUDO_USER", saved.c_str(), 1);
}
