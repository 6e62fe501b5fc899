// The tests' folder that stops answering: while held, a stat of it or of a
// file in it waits in the kernel, other threads go on, and a release answers
// every waiting call with the right facts. Otherwise it takes folders,
// modes, owners and times as a disk does, on a clock of its own, and lets
// other users in by the modes when mounted for them.
#include "tests/support/core/StuckFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testsupport::TStuckFolder;

// errno of a call that answered -1; 0 when it succeeded.
int ErrorOf(int answer) {
    return answer == 0 ? 0 : errno;
}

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

// What a folder of the share does with the calls on it, as rename and rmdir
// do on a disk: from a share holding the folder "full" (with the file a.dst)
// and the empty folder "empty".
struct FolderCall {
    const char* what;
    bool noRenameFlag; // the share refuses the no-replace flag as unknown
    std::function<int(const fs::path& share)> call; // errno, 0 when done
    int error;
    std::map<std::string, Bytes> after;
};

int RenameNoReplace(const fs::path& from, const fs::path& to) {
    return ErrorOf(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

const std::map<std::string, Bytes> kFolders{{"empty/", {}}, {"full/", {}}, {"full/a.dst", {1}}};

const std::vector<FolderCall> kFolderCalls{
    {"an empty folder removed", false, [](const fs::path& s) { return ErrorOf(::rmdir((s / "empty").c_str())); }, 0,
     {{"full/", {}}, {"full/a.dst", {1}}}},
    {"a folder with a file not removed", false,
     [](const fs::path& s) { return ErrorOf(::rmdir((s / "full").c_str())); }, ENOTEMPTY, kFolders},
    {"a folder renamed with its files", false,
     [](const fs::path& s) { return ErrorOf(::rename((s / "full").c_str(), (s / "moved").c_str())); }, 0,
     {{"empty/", {}}, {"moved/", {}}, {"moved/a.dst", {1}}}},
    {"a folder renamed over an empty one", false,
     [](const fs::path& s) { return ErrorOf(::rename((s / "full").c_str(), (s / "empty").c_str())); }, 0,
     {{"empty/", {}}, {"empty/a.dst", {1}}}},
    {"a folder not renamed over one with a file", false,
     [](const fs::path& s) { return ErrorOf(::rename((s / "empty").c_str(), (s / "full").c_str())); }, ENOTEMPTY,
     kFolders},
    {"no folder renamed over another without replacing", false,
     [](const fs::path& s) { return RenameNoReplace(s / "full", s / "empty"); }, EEXIST, kFolders},
    {"a folder renamed without replacing", false,
     [](const fs::path& s) { return RenameNoReplace(s / "full", s / "moved"); }, 0,
     {{"empty/", {}}, {"moved/", {}}, {"moved/a.dst", {1}}}},
    // The system itself refuses to replace a name it found.
    {"no folder renamed over another by a share without the flag", true,
     [](const fs::path& s) { return RenameNoReplace(s / "full", s / "empty"); }, EEXIST, kFolders},
    {"no folder renamed without replacing by a share without the flag", true,
     [](const fs::path& s) { return RenameNoReplace(s / "full", s / "moved"); }, EINVAL, kFolders},
    {"files made, written, renamed and removed in a folder", false,
     [](const fs::path& s) {
         testsupport::WriteFileBytes(s / "full/b.dst", {2, 3});
         if (const int error = ErrorOf(::rename((s / "full/a.dst").c_str(), (s / "empty/c.dst").c_str())))
             return error;
         testsupport::WriteFileBytes(s / "full/d.dst", {4});
         return ErrorOf(::unlink((s / "full/d.dst").c_str()));
     },
     0, {{"empty/", {}}, {"empty/c.dst", {1}}, {"full/", {}}, {"full/b.dst", {2, 3}}}},
};

TEST(StuckFolderTest, FoldersAreRenamedAndRemovedAsOnADisk) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    for (const FolderCall& folderCall : kFolderCalls) {
        SCOPED_TRACE(folderCall.what);
        TStuckFolder share;
        if (folderCall.noRenameFlag)
            share.NoRenameFlag();
        ASSERT_EQ(ErrorOf(::mkdir((share / "full").c_str(), 0755)), 0);
        ASSERT_EQ(ErrorOf(::mkdir((share / "empty").c_str(), 0755)), 0);
        testsupport::WriteFileBytes(share / "full/a.dst", {1});
        ASSERT_EQ(share.Files(), kFolders);

        EXPECT_EQ(folderCall.call(share.Path()), folderCall.error) << std::strerror(folderCall.error);
        EXPECT_EQ(share.Files(), folderCall.after);
    }
}

// The mode a file or folder of the share is told to have, and its owner, as
// it was made or later set, seen through a second mount too.
TEST(StuckFolderTest, ModesAndOwnersAreKept) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TStuckFolder share;
    TStuckFolder second(share);
    const auto told = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(ErrorOf(::stat((second / name).c_str(), &st)), 0) << name;
        char text[64];
        std::snprintf(text, sizeof text, "%04o %u:%u", st.st_mode & 07777, st.st_uid, st.st_gid);
        return std::string(text);
    };
    const std::string mine = " " + std::to_string(::geteuid()) + ":" + std::to_string(::getegid());
    ASSERT_EQ(ErrorOf(::mkdir((share / "box").c_str(), 0750)), 0);
    const int fd = ::open((share / "box/a.dst").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    EXPECT_EQ(told("box"), "0750" + mine);
    EXPECT_EQ(told("box/a.dst"), "0640" + mine);

    EXPECT_EQ(ErrorOf(::chmod((share / "box").c_str(), 0700)), 0);
    EXPECT_EQ(ErrorOf(::chmod((share / "box/a.dst").c_str(), 0444)), 0);
    EXPECT_EQ(ErrorOf(::chmod(share.Path().c_str(), 0777)), 0);
    EXPECT_EQ(told("box"), "0700" + mine);
    EXPECT_EQ(told("box/a.dst"), "0444" + mine);
    EXPECT_EQ(told(""), "0777" + mine);
    // Renamed, a file keeps them.
    EXPECT_EQ(ErrorOf(::rename((share / "box/a.dst").c_str(), (share / "b.dst").c_str())), 0);
    EXPECT_EQ(told("b.dst"), "0444" + mine);

    if (::geteuid() == 0) { // only root gives a file away
        EXPECT_EQ(ErrorOf(::chown((share / "b.dst").c_str(), testsupport::kNobody, testsupport::kNoGroup)), 0);
        EXPECT_EQ(told("b.dst"), "0444 65534:65534");
    }
}

// A share whose clock is a day or years behind dates what it is given so;
// times set explicitly stay as they were given.
TEST(StuckFolderTest, AClockBehindDatesWhatTheShareIsGiven) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    using namespace std::chrono;
    // How far behind now a time of the share is, in whole minutes.
    const auto minutesBehind = [](const timespec& time) {
        const auto now = system_clock::now().time_since_epoch();
        return duration_cast<minutes>(now - seconds(time.tv_sec) + seconds(30)).count();
    };
    const auto statOf = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(ErrorOf(::stat(path.c_str(), &st)), 0) << path;
        return st;
    };
    for (const hours by : {hours(24), hours(24 * 365 * 3)}) {
        SCOPED_TRACE(by.count());
        TStuckFolder share;
        testsupport::WriteFileBytes(share / "before.dst", {1});
        EXPECT_EQ(minutesBehind(statOf(share / "before.dst").st_mtim), 0);

        share.ClockBehind(by);
        const long long behind = duration_cast<minutes>(by).count();
        testsupport::WriteFileBytes(share / "written.dst", {1});
        share.AddFile("added.dst", {2});
        ASSERT_EQ(ErrorOf(::mkdir((share / "box").c_str(), 0755)), 0);
        for (const char* name : {"written.dst", "added.dst", "box"}) {
            const struct stat st = statOf(share / name);
            EXPECT_EQ(minutesBehind(st.st_mtim), behind) << name;
            EXPECT_EQ(minutesBehind(st.st_ctim), behind) << name;
            EXPECT_EQ(minutesBehind(st.st_atim), behind) << name;
        }
        // Written again, renamed, or set to now: the share's time.
        const struct stat old = statOf(share / "before.dst");
        ASSERT_EQ(ErrorOf(::rename((share / "before.dst").c_str(), (share / "box/renamed.dst").c_str())), 0);
        const struct stat renamed = statOf(share / "box/renamed.dst");
        EXPECT_EQ(renamed.st_mtim.tv_sec, old.st_mtim.tv_sec);
        EXPECT_EQ(minutesBehind(renamed.st_ctim), behind);
        testsupport::WriteFileBytes(share / "box/renamed.dst", {3});
        EXPECT_EQ(minutesBehind(statOf(share / "box/renamed.dst").st_mtim), behind);
        const timespec given[2] = {{1000000000, 5}, {1200000000, 7}};
        ASSERT_EQ(ErrorOf(::utimensat(AT_FDCWD, (share / "added.dst").c_str(), given, 0)), 0);
        const struct stat set = statOf(share / "added.dst");
        EXPECT_EQ(set.st_atim.tv_sec, 1000000000);
        EXPECT_EQ(set.st_mtim.tv_sec, 1200000000);
        EXPECT_EQ(set.st_mtim.tv_nsec, 7);
        ASSERT_EQ(ErrorOf(::utimensat(AT_FDCWD, (share / "added.dst").c_str(), nullptr, 0)), 0);
        EXPECT_EQ(minutesBehind(statOf(share / "added.dst").st_mtim), behind);
        EXPECT_EQ(minutesBehind(statOf(share / "added.dst").st_atim), behind);
    }
}

// A process that took another user's identity is let into a folder by its
// modes: refused while only its owner may write in it, let in once anyone
// may, on a disk and on a share mounted for other users alike. A share
// mounted only for the test's own user lets no other user in.
TEST(StuckFolderTest, AnotherUserIsLetInByTheModes) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may run a process as another user";
    // Makes a file in folder as nobody: "made" or why not.
    const auto makeAsNobody = [](const fs::path& folder) {
        return testsupport::RunAsUser([folder] {
            const int fd = ::open((folder / "note.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                return std::string(std::strerror(errno));
            ::close(fd);
            return std::string("made");
        });
    };
    const std::string refused = std::strerror(EACCES);
    testsupport::TempFolder disk;
    TStuckFolder share(fs::temp_directory_path(), TStuckFolder::TReach::AnyUser);
    TStuckFolder ownShare;
    for (const fs::path& folder : {disk.Path(), share.Path(), ownShare.Path()}) {
        SCOPED_TRACE(folder.string());
        const bool letIn = folder != ownShare.Path();
        ASSERT_EQ(ErrorOf(::chmod(folder.c_str(), 0755)), 0);
        const testsupport::TChildRun before = makeAsNobody(folder);
        EXPECT_EQ(before.result, refused);
        EXPECT_EQ(before.exitCode, 0);
        ASSERT_EQ(ErrorOf(::chmod(folder.c_str(), 0777)), 0);
        EXPECT_EQ(makeAsNobody(folder).result, letIn ? "made" : refused);
        struct stat st {};
        EXPECT_EQ(ErrorOf(::stat((folder / "note.txt").c_str(), &st)), letIn ? 0 : ENOENT);
        if (letIn) {
            EXPECT_EQ(st.st_uid, testsupport::kNobody);
        }
    }
}

} // namespace
