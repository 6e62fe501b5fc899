// The machine log's lines and dates, its 200-line limit, the names its files
// may take, and its lines on their way to a file that cannot always be used.
#include "lan-core/MachineLog.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(MachineLog, LinesAndDates) {
    // tm_mon counts from 0, so 5 is the sixth month: every expected date below begins "6/5".
    std::tm when{};
    when.tm_mon = 5;
    when.tm_mday = 5;
    when.tm_hour = 9;
    when.tm_min = 7;
    // The event line keeps "Log-out" and is followed by 25 spaces, a tab and the date. In this
    // form the hour has no leading zero ("9:07").
    EXPECT_EQ(machinelog::EventLine(machinelog::PcEventRecord("Log-out", when)),
              "Log-out" + std::string(25, ' ') + "\t6/5/9:07");
    // A 40-character name is cut to its first 25 characters before the padding begins.
    EXPECT_EQ(machinelog::EventLine(machinelog::PcEventRecord(std::string(40, 'x'), when)).substr(0, 26),
              std::string(25, 'x') + ' ');
    // StampDate pads the hour to two digits ("09:07"), unlike the event line above.
    EXPECT_EQ(machinelog::StampDate(when), "6/5/09:07");
    // For code 66 the line carries "Frame drive", padded with 15 spaces, instead of the text
    // passed in.
    EXPECT_EQ(machinelog::ErrorStateLine(66, "undefinition", when),
              "E-66 Frame drive" + std::string(15, ' ') + "\t6/5/09:07");
    EXPECT_EQ(machinelog::ErrorReplyText(0, "undefinition").rfind("E-??? ", 0), 0u);
    EXPECT_EQ(machinelog::ErrorReplyText(67, "undefinition"), "E-67 undefinition");
    EXPECT_EQ(machinelog::ErrorReplyText(255, "undefinition"), "E-255 undefinition");
    machinelog::TMachineLog log;
    // 201 inserts into a log that keeps at most 200 lines. The newest line comes first ("200"),
    // and the oldest, "0", is the one dropped.
    for (int i = 0; i < 201; ++i)
        log.Insert(std::to_string(i));
    EXPECT_EQ(log.Lines().size(), 200u);
    EXPECT_EQ(log.Lines().front(), "200");
    EXPECT_EQ(log.Lines().back(), "1");
    // Names with a slash or a dot are refused, and so is an empty name.
    for (const char* bad : {"", "../x", "a/b", "a.b"})
        EXPECT_FALSE(machinelog::IsFileName(bad)) << bad;
    for (const char* good : {"EMB1", "M 2", "m-3_x"})
        EXPECT_TRUE(machinelog::IsFileName(good)) << good;
}

namespace fs = std::filesystem;

std::string FileText(const fs::path& file) {
    // The file is read in binary so the "\r\n" line ends are compared as written.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A log file that cannot be used for a while: the lines logged meanwhile wait,
// the file is never written over, and once it can be used again they go on
// top of what it held, in the order they came.
TEST(MachineLog, LinesWaitForAFileThatCannotBeUsedAndNeverReplaceIt) {
    const struct {
        const char* name;
        std::function<void(const fs::path& folder)> block;
        std::function<void(const fs::path& folder)> unblock;
        std::string written;
    } cases[] = {
        {"folder in the file's place", [](const fs::path& f) {
             // The old file is removed before the folder takes its place, so only the new lines
             // end up in the file.
             fs::remove(f / "M.lgh");
             fs::create_directory(f / "M.lgh");
         },
         [](const fs::path& f) { fs::remove(f / "M.lgh"); }, "new 2\r\nnew 1\r\nnew 0\r\n"},
        {"start folder moved away",
         [](const fs::path& f) { fs::rename(f, f.string() + "-away"); },
         [](const fs::path& f) { fs::rename(f.string() + "-away", f); },
         "new 2\r\nnew 1\r\nnew 0\r\nold 1\r\nold 0\r\n"},
        {"a pipe that cannot be read in the file's place",
         [](const fs::path& f) {
             // The old file is kept aside and restored, so its two lines must follow the new ones.
             fs::rename(f / "M.lgh", f / "M.old");
             ::mkfifo((f / "M.lgh").c_str(), 0600);
         },
         [](const fs::path& f) {
             fs::remove(f / "M.lgh");
             fs::rename(f / "M.old", f / "M.lgh");
         },
         "new 2\r\nnew 1\r\nnew 0\r\nold 1\r\nold 0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = fs::temp_directory_path() / ("machinelog-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path file = folder / "M.lgh";
        std::ofstream(file, std::ios::binary) << "old 1\r\nold 0\r\n";

        machinelog::TLogFiles files;
        c.block(folder);
        files.Add(file, "new 0");
        files.Add(file, "new 1");
        EXPECT_NE(files.Save(file), 0);
        EXPECT_NE(files.Save(file), 0);
        files.Add(file, "new 2");
        EXPECT_EQ(files.Waiting(), std::vector<fs::path>{file});
        c.unblock(folder);
        // Newest first ("new 2") on top of the old lines, after which nothing waits.
        EXPECT_EQ(files.Save(file), 0);
        EXPECT_EQ(FileText(file), c.written);
        EXPECT_TRUE(files.Waiting().empty());
        fs::remove_all(folder);
    }
}

TEST(MachineLog, AClearedLogIsWrittenEmptyWithWhatCameAfter) {
    const fs::path folder = fs::temp_directory_path() / ("machinelog-clear-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path file = folder / "M.lgh";
    std::ofstream(file, std::ios::binary) << "old\r\n";
    machinelog::TLogFiles files;
    files.Add(file, "before");
    // Clearing drops "before" and what the file held ("old"). Only "after" is read back and
    // written.
    files.Clear(file);
    files.Add(file, "after");
    machinelog::TMachineLog shown;
    EXPECT_EQ(files.Read(file, shown), 0);
    EXPECT_EQ(shown.Lines(), std::deque<std::string>{"after"});
    EXPECT_EQ(files.Save(file), 0);
    EXPECT_EQ(FileText(file), "after\r\n");
    fs::remove_all(folder);
}

} // namespace
