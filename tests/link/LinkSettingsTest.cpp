/*
 * Checks the settings store: the default of every value on an empty store, storage as strings
 * under named ini sections, range checks that rewrite bad stored values, and machine error texts
 * with and without a language module loaded.
 */
#include "link/LinkSettings.h"
#include "machine/MachineErrorText.h"
#include "messages/LanguageModule.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace LinkSettings;

TEST(LinkSettings, EmptyStoreGivesEveryDefault) {
    testsupport::ClearSettings();
    EXPECT_EQ(Read(StartMode), "SEND");
    EXPECT_EQ(Read(MachineType), "TWOWAY");
    EXPECT_EQ(Read(PortNumber), 1);
    EXPECT_EQ(Read(SpeedBaud), 38400);
    EXPECT_EQ(Read(UsbComNumber), 0);
    EXPECT_EQ(Read(CommMethod), 0);
    EXPECT_EQ(Read(MainHeight), 600);
    EXPECT_EQ(Read(MainWidth), 800);
    EXPECT_EQ(Read(MainState), 0);
    EXPECT_EQ(Read(ExportPtn), "");
    EXPECT_FALSE(Read(IsExportPtn));
    EXPECT_FALSE(Read(BorerType));
    EXPECT_EQ(Read(NdlNumber), 15);
    EXPECT_TRUE(Read(FirstStart));
    EXPECT_EQ(Read(LangLocale), 1033);
    EXPECT_FALSE(Read(FromNowOn));
    EXPECT_EQ(Read(BackColor), 16777215);
    EXPECT_EQ(Read(SelNdl), 1);
    EXPECT_EQ(Read(Qm1Rd), 1);
    EXPECT_EQ(Read(Qm1Wr), 1);
    EXPECT_EQ(Read(DataFmt), 0);
    EXPECT_EQ(Read(DesignFolder), "0");
    for (int n = 1; n <= 15; ++n)
        EXPECT_EQ(ReadNeedleColor(n), 21 + 16 * (n - 1));
    EXPECT_EQ(ReadNeedleColor(15), 245);
    EXPECT_EQ(ReadNeedleColor(16), 26);
}

TEST(LinkSettings, ValuesRoundTripAsStringsAndRangeRulesWriteBack) {
    testsupport::ClearSettings();
    Write(SpeedBaud, 115200);
    Write(IsExportPtn, true);
    Write(ExportPtn, "/designs/A.tap");
    WriteNeedleColor(3, 100);
    platform::IniSettings raw;
    EXPECT_EQ(raw.ReadString("RATESETTING", "SpeedBaud", ""), "115200");
    EXPECT_EQ(raw.ReadString("TOOLSETTING", "IsExportPtn", ""), "1");
    EXPECT_EQ(Read(ExportPtn), "/designs/A.tap");
    EXPECT_EQ(ReadNeedleColor(3), 100);

    // Out-of-range numbers (30, -1) read as 0 and are rewritten as "0", while unparsable "x" also
    // reads 0 but is left in the store as it was.
    for (const char* bad : {"30", "-1", "x"}) {
        raw.WriteString("USBCOMPORT", "UsbComNumber", bad);
        EXPECT_EQ(ReadUsbComNumber(), 0) << bad;
        EXPECT_EQ(raw.ReadString("USBCOMPORT", "UsbComNumber", ""), bad == std::string("x") ? "x" : "0");
    }
    // 29 is accepted unchanged, so it is the highest valid USB port number.
    raw.WriteString("USBCOMPORT", "UsbComNumber", "29");
    EXPECT_EQ(ReadUsbComNumber(), 29);
    // An out-of-range method reads as 0 and is written back, as with the port number.
    raw.WriteString("METHODCOMM", "CommMethod", "5");
    EXPECT_EQ(ReadCommMethodChecked(), 0);
    EXPECT_EQ(raw.ReadString("METHODCOMM", "CommMethod", ""), "0");
}

TEST(MachineErrorText, MessagesByNumber) {
    ClearLanguageModule();
    struct Case {
        int number;
        const char* message;
    } cases[] = {
        {60, "E-60 X limit"},       {215, "E-215 Frame drive error"}, {3, "E-3 "},
        {0, "E-??? Default error"}, {55, "E-55 Take-up cover"},       {21, "E-21 Needle move"},
        {22, "E-22 Needle move"},   {222, "E-222 Calender Data"},     {255, "E-255 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MachineErrorMessage(static_cast<std::uint8_t>(c.number)), c.message) << c.number;

    LanguageModule module;
    // A module entry replaces error 55's text; error 60, absent from the module, gives empty text
    // instead of the built-in English.
    module.Parse("65449\tFadenhebelabdeckung\n");
    SetCurrentLanguageModule(module);
    EXPECT_EQ(MachineErrorMessage(55), "E-55 Fadenhebelabdeckung");
    EXPECT_EQ(MachineErrorMessage(60), "E-60 "); // module lacks it: empty text
    // Cleared so later tests see the built-in texts again.
    ClearLanguageModule();
}
