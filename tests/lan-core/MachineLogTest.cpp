// The machine log's lines and dates, its 200-line limit and the names its files may take.
#include "lan-core/MachineLog.h"

#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(MachineLog, LinesAndDates) {
    std::tm when{};
    when.tm_mon = 5;
    when.tm_mday = 5;
    when.tm_hour = 9;
    when.tm_min = 7;
    EXPECT_EQ(machinelog::EventLine(machinelog::PcEventRecord("Log-out", when)),
              "Log-out" + std::string(25, ' ') + "\t6/5/9:07");
    EXPECT_EQ(machinelog::EventLine(machinelog::PcEventRecord(std::string(40, 'x'), when)).substr(0, 26),
              std::string(25, 'x') + ' ');
    EXPECT_EQ(machinelog::StampDate(when), "6/5/09:07");
    EXPECT_EQ(machinelog::ErrorStateLine(66, "undefinition", when),
              "E-66 Frame drive" + std::string(15, ' ') + "\t6/5/09:07");
    EXPECT_EQ(machinelog::ErrorReplyText(0, "undefinition").rfind("E-??? ", 0), 0u);
    EXPECT_EQ(machinelog::ErrorReplyText(67, "undefinition"), "E-67 undefinition");
    EXPECT_EQ(machinelog::ErrorReplyText(255, "undefinition"), "E-255 undefinition");
    machinelog::TMachineLog log;
    for (int i = 0; i < 201; ++i)
        log.Insert(std::to_string(i));
    EXPECT_EQ(log.Lines().size(), 200u);
    EXPECT_EQ(log.Lines().front(), "200");
    EXPECT_EQ(log.Lines().back(), "1");
    for (const char* bad : {"", "../x", "a/b", "a.b"})
        EXPECT_FALSE(machinelog::IsFileName(bad)) << bad;
    for (const char* good : {"EMB1", "M 2", "m-3_x"})
        EXPECT_TRUE(machinelog::IsFileName(good)) << good;
}

} // namespace
