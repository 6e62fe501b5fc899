// The tests' folder that stops answering: while held, a stat of it or of a
// file in it waits in the kernel, other threads go on, and a release answers
// every waiting call with the right facts. Otherwise it takes folders,
// modes, owners and times as a disk does, on a clock of its own, keeps an
// open file whose name went, answers hard links in each way shares do, and
// lets other users in by the modes when mounted for them. A program that
// dies with a call held in its own folder ends all the same.
#include "tests/support/core/StuckFolder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testsupport::TStuckFolder;

// Each test is skipped with a word where FUSE cannot be mounted.
class StuckFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
    }
};

// errno of a call that answered -1; 0 when it succeeded.
int ErrorOf(int answer) {
    return answer == 0 ? 0 : errno;
}

TEST_F(StuckFolderTest, HeldCallsWaitUntilReleased) {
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

TEST_F(StuckFolderTest, HoldAfterReadsAnswersTheStatAndHoldsTheRead) {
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

// One call held by its kind and the end of its name (the renames of other
// names, and every other call, are answered meanwhile), then let go: made,
// or refused with the error given and not made.
TEST_F(StuckFolderTest, OneCallOfANameIsHeldThenMadeOrRefused) {
    for (const int refusal : {0, EACCES}) {
        SCOPED_TRACE(refusal);
        testsupport::TStuckFolder folder;
        folder.AddFile("a.tap", {1});
        folder.AddFile("b.making", {2});
        folder.HoldOneCall("rename", 1, ".making");
        EXPECT_EQ(ErrorOf(::rename((folder / "a.tap").c_str(), (folder / "c.tap").c_str())), 0);
        std::atomic<int> answered{-1};
        std::thread held([&] {
            answered = ErrorOf(::rename((folder / "b.making").c_str(), (folder / "b.placing").c_str()));
        });
        const testsupport::Deadline deadline(testsupport::kMustHappenMs);
        while (folder.HeldCalls() < 1 && !deadline.Passed())
            std::this_thread::yield();
        EXPECT_EQ(folder.HeldCalls(), 1);
        EXPECT_EQ(fs::file_size(folder / "c.tap"), 1u);
        EXPECT_EQ(answered, -1);
        if (refusal)
            folder.FailHeldCall(refusal);
        else
            folder.ReleaseHeldCall();
        held.join();
        EXPECT_EQ(answered, refusal);
        EXPECT_EQ(folder.FileNames(),
                  (std::vector<std::string>{refusal ? "b.making" : "b.placing", "c.tap"}));
    }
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

TEST_F(StuckFolderTest, FoldersAreRenamedAndRemovedAsOnADisk) {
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

// A file open when its name goes, removed or taken by a rename, stays whole
// through its descriptor, as on a disk: it is read, written, truncated,
// synced and closed, and the name's new file is left as it was.
TEST_F(StuckFolderTest, AnOpenFileOutlivesItsName) {
    const struct {
        const char* what;
        std::function<int(const fs::path& share)> takeName; // errno, 0 when done
        std::map<std::string, Bytes> after;
    } cases[]{
        {"removed", [](const fs::path& s) { return ErrorOf(::unlink((s / "a.dst").c_str())); }, {{"b.dst", {7}}}},
        {"taken by a rename",
         [](const fs::path& s) { return ErrorOf(::rename((s / "b.dst").c_str(), (s / "a.dst").c_str())); },
         {{"a.dst", {7}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStuckFolder share;
        share.AddFile("a.dst", {1, 2, 3});
        share.AddFile("b.dst", {7});
        const int fd = ::open((share / "a.dst").c_str(), O_RDWR);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ASSERT_EQ(c.takeName(share.Path()), 0);

        EXPECT_EQ(::pwrite(fd, "\x04", 1, 3), 1) << std::strerror(errno);
        EXPECT_EQ(ErrorOf(::fsync(fd)), 0);
        unsigned char bytes[8] = {};
        EXPECT_EQ(::pread(fd, bytes, sizeof bytes, 0), 4) << std::strerror(errno);
        EXPECT_EQ(Bytes(bytes, bytes + 4), (Bytes{1, 2, 3, 4}));
        EXPECT_EQ(ErrorOf(::ftruncate(fd, 2)), 0);
        EXPECT_EQ(::pread(fd, bytes, sizeof bytes, 0), 2);
        EXPECT_EQ(ErrorOf(::close(fd)), 0);
        EXPECT_EQ(share.Files(), c.after);
    }
}

// A share refuses hard links, makes them as copies, or makes them as names
// of the same file (a disk, NFS): then what is written through one name is
// read through the other, both tell one inode and two names, a rename of one
// onto the other leaves both, and the file stays with its other name.
TEST_F(StuckFolderTest, HardLinksAsEachShareAnswersThem) {
    const struct {
        const char* what;
        std::function<void(TStuckFolder&)> answerLinks;
        int linkError;
        bool oneFile; // the two names are one file
        std::map<std::string, Bytes> afterRename; // after b.dst was written and a.dst renamed to b.dst
    } cases[]{
        {"refused", [](TStuckFolder&) {}, EPERM, false, {{"b.dst", {1, 2}}}},
        {"made as copies", [](TStuckFolder& s) { s.LinksOfTheirOwnNumber(); }, 0, false, {{"b.dst", {1, 2}}}},
        {"real, as NFS has them",
         [](TStuckFolder& s) {
             s.RealLinks();
             s.NoRenameFlag();
         },
         0, true, {{"a.dst", {9}}, {"b.dst", {9}}}},
    };
    const auto statOf = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(ErrorOf(::stat(path.c_str(), &st)), 0) << path;
        return st;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStuckFolder share;
        c.answerLinks(share);
        share.AddFile("a.dst", {1, 2});
        const fs::path a = share / "a.dst";
        const fs::path b = share / "b.dst";
        ASSERT_EQ(ErrorOf(::link(a.c_str(), b.c_str())), c.linkError);
        if (c.linkError == 0) {
            const struct stat first = statOf(a);
            const struct stat second = statOf(b);
            EXPECT_EQ(first.st_ino == second.st_ino, c.oneFile);
            EXPECT_EQ(first.st_nlink, c.oneFile ? 2u : 1u);
            EXPECT_EQ(second.st_nlink, first.st_nlink);
            testsupport::WriteFileBytes(b, {9});
            EXPECT_EQ(testsupport::ReadFileBytes(a), c.oneFile ? Bytes({9}) : Bytes({1, 2}));
        }
        EXPECT_EQ(ErrorOf(::rename(a.c_str(), b.c_str())), 0);
        EXPECT_EQ(share.Files(), c.afterRename);
        if (c.oneFile) {
            EXPECT_EQ(ErrorOf(::unlink(a.c_str())), 0);
            EXPECT_EQ(share.Files(), (std::map<std::string, Bytes>{{"b.dst", {9}}}));
            EXPECT_EQ(statOf(b).st_nlink, 1u);
        }
    }
}

// The test program run again as a program that dies with a call of its own
// held in its own folder: how it dies, where it mounts the folder, and the
// descriptor through which it tells that the call is held and is told to die.
constexpr const char* kDyingVariable = "QIMRA_STUCK_FOLDER_DYING";
constexpr const char* kDyingFolderVariable = "QIMRA_STUCK_FOLDER_DYING_IN";
constexpr int kDyingTalksOn = 3;

// A program dies as how says: "abort", "exit", "sanitizer" (a report of its
// address sanitizer), or "killed" (it waits for SIGKILL).
[[noreturn]] void Die(const std::string& how) {
    if (how == "abort")
        std::abort();
    if (how == "exit")
        std::exit(3);
    if (how == "sanitizer") {
        int* volatile freed = new int(1);
        delete freed;
        std::exit(*freed); // the report ends the program here
    }
    for (;;)
        ::pause();
}

// The dying program's part; skipped when the test program runs as itself.
TEST_F(StuckFolderTest, DyingProgram) {
    const char* how = std::getenv(kDyingVariable);
    if (!how)
        GTEST_SKIP() << "run as a program of its own by AProgramDyingWithACallInItsOwnFolderEnds";
    TStuckFolder folder(std::getenv(kDyingFolderVariable));
    folder.AddFile("ROSE.TAP", {1});
    folder.Hold();
    std::thread([path = folder / "ROSE.TAP"] {
        struct stat st {};
        ::stat(path.c_str(), &st);
    }).detach();
    const testsupport::Deadline deadline(testsupport::kMustHappenMs);
    while (folder.Waiting() < 1 && !deadline.Passed())
        std::this_thread::yield();
    ASSERT_EQ(folder.Waiting(), 1);
    ASSERT_EQ(::write(kDyingTalksOn, "held", 4), 4);
    char word = 0;
    (void)!::read(kDyingTalksOn, &word, 1);
    Die(how);
}

// Waits until fd can be read (that of a process, a pidfd, once it ended);
// false when it cannot by the deadline.
bool Readable(int fd, const testsupport::Deadline& deadline) {
    pollfd readable{fd, POLLIN, 0};
    while (!deadline.Passed())
        if (::poll(&readable, 1, 100) == 1)
            return true;
    return false;
}

// The process whose parent is pid (its only child); 0 when there is none.
pid_t ChildOf(pid_t pid) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream statFile(entry.path() / "stat");
        const std::string stat{std::istreambuf_iterator<char>(statFile), {}};
        const std::size_t command = stat.rfind(')');
        if (command == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(command + 1));
        char state = 0;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == pid)
            return std::stoi(name);
    }
    return 0;
}

// How a child ended, as its wait status says.
std::string EndOf(int status) {
    if (WIFSIGNALED(status))
        return std::string("signal ") + ::strsignal(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

// A test program that dies while a thread of it waits in its own folder (the
// kernel then waits for the folder's answer without end) ends all the same,
// however it dies, and leaves no folder mounted: its own handlers or its
// watcher abort the folder's connection. (A program that did not end is
// ended here, so that the test fails instead of hanging.)
TEST_F(StuckFolderTest, AProgramDyingWithACallInItsOwnFolderEnds) {
    if (const long own = ::syscall(SYS_pidfd_open, ::getpid(), 0); own >= 0)
        ::close(static_cast<int>(own));
    else
        GTEST_SKIP() << "no pidfd here to wait for processes that are not children";
    struct Death {
        const char* how;
        std::string end; // how the program ends; empty: any way
    };
    std::vector<Death> deaths{{"abort", EndOf(SIGABRT)}, {"killed", EndOf(SIGKILL)}, {"exit", "exit 3"}};
#if defined(__SANITIZE_ADDRESS__)
    deaths.push_back({"sanitizer", ""});
#endif
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    for (const Death& death : deaths) {
        SCOPED_TRACE(death.how);
        testsupport::TempFolder in;
        const std::string output = (in / "output").string();
        std::vector<std::string> settings{std::string(kDyingVariable) + "=" + death.how,
                                          std::string(kDyingFolderVariable) + "=" + in.Path().string()};
        std::vector<char*> environment;
        for (char** variable = environ; *variable; ++variable)
            environment.push_back(*variable);
        for (std::string& setting : settings)
            environment.push_back(setting.data());
        environment.push_back(nullptr);
        std::string filter = "--gtest_filter=StuckFolderTest.DyingProgram";
        char* arguments[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
        int talk[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, talk), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, talk[1], kDyingTalksOn);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(talk[1]);
        ASSERT_EQ(spawned, 0) << std::strerror(spawned);
        const int childEnded = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
        ASSERT_GE(childEnded, 0) << std::strerror(errno);
        const testsupport::Deadline deadline(testsupport::kMustHappenMs);
        char word[8] = {};
        const bool held = Readable(talk[0], deadline) && ::read(talk[0], word, sizeof word) == 4;
        const pid_t watcher = ChildOf(child);
        const int watcherEnded = watcher ? static_cast<int>(::syscall(SYS_pidfd_open, watcher, 0)) : -1;
        if (std::string(death.how) == "killed")
            ::kill(child, SIGKILL);
        (void)!::send(talk[0], "!", 1, MSG_NOSIGNAL);
        ::close(talk[0]);

        const bool ended = Readable(childEnded, deadline);
        if (!ended) {
            TStuckFolder::AbortFoldersOf(child);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(childEnded);
        const Bytes outputBytes = testsupport::ReadFileBytes(output);
        const std::string said(outputBytes.begin(), outputBytes.end()); // what the program wrote
        ASSERT_TRUE(held) << said;
        EXPECT_NE(watcher, 0) << "no watcher";
        EXPECT_TRUE(ended) << said;
        if (!death.end.empty()) {
            EXPECT_EQ(EndOf(status), death.end) << said;
        }
        // The watcher ends with the program, and with the last of them their
        // mount table and the folder in it.
        if (watcherEnded >= 0) {
            EXPECT_TRUE(Readable(watcherEnded, deadline));
            ::close(watcherEnded);
        }
        std::ifstream table("/proc/self/mountinfo");
        const std::string mounts{std::istreambuf_iterator<char>(table), {}};
        EXPECT_EQ(mounts.find(in.Path().string()), std::string::npos) << mounts;
    }
}

// The mode a file or folder of the share is told to have, and its owner, as
// it was made or later set, seen through a second mount too.
TEST_F(StuckFolderTest, ModesAndOwnersAreKept) {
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
TEST_F(StuckFolderTest, AClockBehindDatesWhatTheShareIsGiven) {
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
TEST_F(StuckFolderTest, AnotherUserIsLetInByTheModes) {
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
