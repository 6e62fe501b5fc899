// The tests' folder that stops answering: while held, a stat of it or of a
// file in it waits in the kernel, other threads go on, and a release answers
// every waiting call with the right facts.
#include "tests/support/core/StuckFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

TEST(StuckFolderTest, HeldCallsWaitUntilReleased) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder folder;
    folder.AddFile("ROSE.TAP", {1, 2, 3, 4});
    EXPECT_EQ(fs::file_size(folder / "ROSE.TAP"), 4u);

    folder.Hold();
    std::atomic<int> answered{0};
    std::thread statOfFile([&] {
        struct stat st {};
        if (::stat((folder / "ROSE.TAP").c_str(), &st) == 0 && st.st_size == 4)
            ++answered;
    });
    std::thread statOfFolder([&] {
        std::error_code ec;
        if (fs::is_directory(folder.Path(), ec))
            ++answered;
    });
    const testsupport::Deadline deadline(testsupport::kMustHappenMs);
    while (folder.Waiting() < 2 && !deadline.Passed())
        std::this_thread::yield();
    // Other test programs that list the volumes may wait on it too.
    EXPECT_GE(folder.Waiting(), 2);
    EXPECT_EQ(answered.load(), 0);

    folder.Release();
    statOfFile.join();
    statOfFolder.join();
    EXPECT_EQ(answered.load(), 2);
}

TEST(StuckFolderTest, HoldAfterReadsAnswersTheStatAndHoldsTheRead) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder folder;
    folder.AddFile("big.dst", std::vector<unsigned char>(100000, 7));
    folder.HoldAfterReads(0);
    EXPECT_EQ(fs::file_size(folder / "big.dst"), 100000u);
    std::vector<char> bytes;
    std::thread reader([&] {
        std::ifstream in(folder / "big.dst", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    });
    const testsupport::Deadline deadline(testsupport::kMustHappenMs);
    while (folder.Waiting() < 1 && !deadline.Passed())
        std::this_thread::yield();
    EXPECT_GE(folder.Waiting(), 1);
    folder.Release();
    reader.join();
    EXPECT_EQ(bytes.size(), 100000u);
}

} // namespace
