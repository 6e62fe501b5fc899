/*
 * Checks the message table and language modules: with no module loaded, each id loads its English
 * text; a loaded module replaces every text; ids the module lacks load as empty; and clearing the
 * module brings English back.
 */
#include "messages/LanguageModule.h"
#include "messages/Linkmessage.h"
#include "tests/support/core/TestFiles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

using namespace Linkmessage;

TEST(Linkmessage, TableHoldsItsEntriesAtTheirIds) {
    ClearLanguageModule();
    const auto& entries = Entries();
    ASSERT_EQ(entries.size(), 155u);
    std::set<int> ids;
    for (const Entry& e : entries) {
        // Ids start at 65376 and skip 65387 to 65391, and EnglishText answers an id in that gap
        // with an empty string.
        EXPECT_TRUE(e.id >= 65376 && !(e.id >= 65387 && e.id <= 65391)) << e.name;
        ids.insert(e.id);
        EXPECT_EQ(LoadStr(e.id), e.english) << e.name;
    }
    EXPECT_EQ(ids.size(), 155u);
    EXPECT_EQ(LoadStr(_SComplete), "Complete");
    EXPECT_EQ(LoadStr(_SMachineBusy), "Machine is busy");
    EXPECT_EQ(LoadStr(_SError55), "Take-up cover");
    EXPECT_EQ(LoadStr(_SHarisuu), "     Stitches :"); // leading blanks kept
    EXPECT_EQ(EnglishText(65389), "");
}

TEST(Linkmessage, CurrentModuleReplacesEveryTextWithoutFallback) {
    testsupport::TempFolder folder;
    std::string longText(5000, 'x');
    {
        // The module is written in its own scope, so the stream is closed and flushed before
        // LoadLanguageModule reads it.
        std::ofstream module(folder / "qimralink.deu");
        // The file combines a byte-order mark, a comment line, a CRLF ending, a 5000-character
        // text, an escaped newline and a dotted form key, and the checks below read each one back.
        module << "\xEF\xBB\xBF# German\n"
               << "65527\tMaschine ist besetzt\r\n"
               << "65535\t" << longText << "\n"
               << "65505\tZeile eins\\nZeile zwei\n"
               << "btnOK.caption\tOK!\n";
    }
    ASSERT_TRUE(LoadLanguageModule(folder / "qimralink.deu"));
    EXPECT_EQ(LoadStr(_SMachineBusy), "Maschine ist besetzt");
    EXPECT_EQ(LoadStr(_SComplete), longText); // carried whole
    EXPECT_EQ(LoadStr(_SNowEditing), "Zeile eins\nZeile zwei");
    EXPECT_EQ(LoadStr(_STitleError), ""); // not in the module: empty, no English
    EXPECT_EQ(CurrentLanguageModule()->FormText("btnOK", "caption").value_or(""), "OK!");

    EXPECT_FALSE(LoadLanguageModule(folder / "missing.fra")); // keeps the current module
    EXPECT_EQ(LoadStr(_SMachineBusy), "Maschine ist besetzt");

    ClearLanguageModule();
    EXPECT_EQ(LoadStr(_SMachineBusy), "Machine is busy");
}
