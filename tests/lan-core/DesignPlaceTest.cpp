// A design copied into a folder takes the place of the designs and
// information files of its name there, in whatever case they are named.
#include "design/DesignPlace.h"
#include "lan-core/LibraryFiles.h"
#include "base/WholeFile.h"
#include "tests/support/core/PlacementHold.h"
#include "tests/support/core/PlacementSeam.h"
#include "tests/support/core/Explorer.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/support/core/TestFiles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <map>
#include <set>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace library;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

using Bytes = std::vector<unsigned char>;
using Folder = std::map<std::string, Bytes>;

Folder Files(const fs::path& folder) {
    Folder files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] =
            entry.is_directory() ? Bytes{} : ReadFileBytes(entry.path());
    return files;
}

void Write(const fs::path& folder, const Folder& files) {
    for (const auto& [name, bytes] : files)
        WriteFileBytes(folder / name, bytes);
}

const Bytes kDesign{9, 9};
const Bytes kInfo{8, 8, 8};

TEST(DesignPlace, ACopyReplacesTheDesignsAndInformationFilesOfItsNameInAnyCase) {
    struct Case {
        const char* what;
        Folder before;
        bool withInfo;
        int answer; // 1 Yes, 0 No, -1 not asked
        Folder after;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"no design of the name", {{"x.tap", {1}}}, true, -1,
         {{"x.tap", {1}}, {"abc.tap", kDesign}, {"abc.qm1", kInfo}}},
        {"no design of the name, no information file", {}, false, -1,
         {{"abc.tap", kDesign}}},
        {"the same name", {{"abc.tap", {1}}, {"abc.QM1", {2}}}, true, 1,
         {{"abc.tap", kDesign}, {"abc.QM1", kInfo}}},
        {"the same name, no information file", {{"abc.tap", {1}}, {"abc.qm1", {2}}}, false, 1,
         {{"abc.tap", kDesign}}},
        {"another case", {{"ABC.TAP", {1}}, {"ABC.QM1", {2}}}, true, 1,
         {{"abc.tap", kDesign}, {"abc.qm1", kInfo}}},
        {"another case, no information file", {{"ABC.TAP", {1}}, {"ABC.QM1", {2}}}, false, 1,
         {{"abc.tap", kDesign}}},
        {"another case, kept", {{"ABC.TAP", {1}}, {"ABC.QM1", {2}}}, true, 0,
         {{"ABC.TAP", {1}}, {"ABC.QM1", {2}}}},
        {"another case, no information file, kept", {{"ABC.TAP", {1}}, {"ABC.QM1", {2}}}, false, 0,
         {{"ABC.TAP", {1}}, {"ABC.QM1", {2}}}},
        {"two other cases", {{"ABC.TAP", {1}}, {"Abc.Tap", {3}}, {"Abc.qm1", {2}}}, true, 1,
         {{"abc.tap", kDesign}, {"abc.qm1", kInfo}}},
        {"an information file of the name without its design", {{"ABC.QM1", {2}}}, false, 1,
         {{"abc.tap", kDesign}}},
        // A design of another kind reads the information file of its name,
        // whatever replaces the tape beside it.
        {"another kind of design reads it", {{"ABC.TAP", {1}}, {"ABC.DST", {3}}, {"ABC.QM1", {2}}}, false, 1,
         {{"abc.tap", kDesign}, {"ABC.DST", {3}}, {"ABC.QM1", {2}}}},
        {"another kind of design reads it, replaced", {{"ABC.TAP", {1}}, {"ABC.DST", {3}}, {"ABC.QM1", {2}}},
         true, 1,
         {{"abc.tap", kDesign}, {"ABC.DST", {3}}, {"abc.qm1", kInfo}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder from, to;
        WriteFileBytes(from / "abc.tap", kDesign);
        if (c.withInfo)
            WriteFileBytes(from / "abc.qm1", kInfo);
        Write(to.Path(), c.before);
        int asked = 0;
        const TFileOutcome outcome = CopyDesign(from / "abc.tap", to.Path(), [&] {
            ++asked;
            return c.answer == 1;
        });
        EXPECT_EQ(asked, c.answer == -1 ? 0 : 1);
        EXPECT_EQ(outcome.result, c.answer == 0 ? TFileResult::NotReplaced : TFileResult::Done)
            << outcome.error;
        EXPECT_EQ(Files(to.Path()), c.after);
    }
}

// A design saved back over itself without an information file, or under a
// name no design has, is placed as every save is (its name's lock held) and
// leaves every information file of its name as it is, the one it reads
// among them; a save without one otherwise takes none that no other design
// reads.
TEST(DesignPlace, ADesignSavedAloneLeavesTheInformationFilesOfItsName) {
    const Bytes saved{7, 7, 7, 7};
    const struct {
        const char* what;
        Folder before;
        bool keepsInfo;
        Folder after;
    } cases[] = {
        {"over itself", {{"abc.tap", kDesign}, {"abc.qm1", kInfo}}, true,
         {{"abc.tap", saved}, {"abc.qm1", kInfo}}},
        {"over itself, its information file in another case", {{"abc.tap", kDesign}, {"ABC.QM1", kInfo}}, true,
         {{"abc.tap", saved}, {"ABC.QM1", kInfo}}},
        {"under a name no design has", {{"abc.qm1", kInfo}, {"lily.tap", {1}}}, true,
         {{"abc.tap", saved}, {"abc.qm1", kInfo}, {"lily.tap", {1}}}},
        {"over itself, not alone", {{"abc.tap", kDesign}, {"abc.qm1", kInfo}}, false, {{"abc.tap", saved}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        Write(folder.Path(), c.before);
        TDesignWriters writers;
        writers.design = [&](const fs::path& target) {
            return std::error_code(platform::WriteWholeFile(target, std::string(saved.begin(), saved.end()), 0644),
                                   std::generic_category());
        };
        writers.keepsInfo = c.keepsInfo;
        EXPECT_FALSE(TDesignPlace(folder / "abc.tap").Write(writers));
        EXPECT_EQ(Files(folder.Path()), c.after);
    }
}

TEST(DesignPlace, NothingIsReplacedWhenTheNewFilesCannotBeWritten) {
    const Folder before{{"ABC.TAP", {1}}, {"ABC.QM1", {2}}};
    struct Case {
        const char* what;
        bool designFails;
    };
    for (const Case& c : {Case{"the design", true}, Case{"its information file", false}}) {
        SCOPED_TRACE(c.what);
        TempFolder to;
        Write(to.Path(), before);
        const TDesignPlace place(to / "abc.tap");
        EXPECT_TRUE(place.OtherCase());
        TDesignWriters writers;
        writers.design = [&](const fs::path& path) {
            if (c.designFails)
                return std::make_error_code(std::errc::no_space_on_device);
            WriteFileBytes(path, kDesign);
            return std::error_code();
        };
        writers.info = [](const fs::path&) { return std::make_error_code(std::errc::no_space_on_device); };
        EXPECT_EQ(place.Write(writers), std::errc::no_space_on_device);
        EXPECT_EQ(Files(to.Path()), before);
    }
    // A folder of the information file's name is never replaced.
    TempFolder to;
    Write(to.Path(), {{"ABC.TAP", {1}}});
    fs::create_directory(to / "ABC.QM1");
    TempFolder from;
    WriteFileBytes(from / "abc.tap", kDesign);
    WriteFileBytes(from / "abc.qm1", kInfo);
    EXPECT_EQ(CopyDesign(from / "abc.tap", to.Path(), [] { return true; }).result, TFileResult::Failed);
    EXPECT_EQ(Files(to.Path()), (Folder{{"ABC.TAP", {1}}, {"ABC.QM1", {}}}));
}

} // namespace

namespace {

// Paste of abc.tap (two blocks, and its two-block information file when it
// brings one) into a folder of a full disk with the designs of the name
// there, the replace answered Yes. A write that fails leaves every file of
// the folder as it was, hidden ones included; one that has room replaces them
// and leaves nothing beside. The placement's journal takes a block while it
// goes on. On a file system without hard links, what is replaced is kept as
// a copy, which needs its room too.
TEST(DesignPlace, AWriteThatFailsOnAFullDiskLeavesTheFolderAsItWas) {
    testsupport::SmallDisk disk(64 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    constexpr std::uint64_t kBlock = 4096;
    const Bytes design(5000, 0x5A);
    const Bytes info(5072, 0x1B);
    const Bytes oldDesign{1, 2, 3};
    const Bytes oldInfo(3072, 0x44);
    struct Case {
        const char* what;
        Folder before;
        bool withInfo;
        std::uint64_t freeBlocks;
        Folder after; // empty: as before
    };
    // clang-format off
    const std::vector<Case> cases{
        {"the same name, its information file fails",
         {{"abc.tap", oldDesign}, {"abc.qm1", oldInfo}}, true, 2, {}},
        {"the same name, the design fails",
         {{"abc.tap", oldDesign}, {"abc.qm1", oldInfo}}, true, 1, {}},
        {"the same name without an information file, its information file fails",
         {{"abc.tap", oldDesign}}, true, 2, {}},
        {"another case, its information file fails",
         {{"ABC.TAP", oldDesign}, {"ABC.QM1", oldInfo}}, true, 2, {}},
        {"another case, the design fails",
         {{"ABC.TAP", oldDesign}, {"ABC.QM1", oldInfo}}, true, 1, {}},
        {"the same name, no information file brought, the design fails",
         {{"abc.tap", oldDesign}, {"abc.qm1", oldInfo}}, false, 1, {}},
        {"another case, no information file brought, the design fails",
         {{"ABC.TAP", oldDesign}, {"ABC.QM1", oldInfo}}, false, 1, {}},
        {"the same name, room for both",
         {{"abc.tap", oldDesign}, {"abc.qm1", oldInfo}}, true, 6, {{"abc.tap", design}, {"abc.qm1", info}}},
        {"another case, room for both",
         {{"ABC.TAP", oldDesign}, {"ABC.QM1", oldInfo}}, true, 6, {{"abc.tap", design}, {"abc.qm1", info}}},
        {"the same name, no information file brought, room for it",
         {{"abc.tap", oldDesign}, {"abc.qm1", oldInfo}}, false, 4, {{"abc.tap", design}}},
    };
    // clang-format on
    for (const TRenameFault links : {TRenameFault::None, TRenameFault::NoFlagNoLinks})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (links == TRenameFault::None ? "" : ", no hard links"));
            for (const auto& entry : fs::directory_iterator(disk.Path()))
                fs::remove(entry.path());
            TempFolder from;
            WriteFileBytes(from / "abc.tap", design);
            if (c.withInfo)
                WriteFileBytes(from / "abc.qm1", info);
            Write(disk.Path(), c.before);
            disk.Fill("filler", c.freeBlocks * kBlock);
            Folder after = c.after.empty() ? Files(disk.Path()) : c.after;
            after["filler"] = testsupport::ReadFileBytes(disk / "filler");

            SetRenameFault(links);
            const TFileOutcome outcome = CopyDesign(from / "abc.tap", disk.Path(), [] { return true; });
            SetRenameFault(TRenameFault::None);
            if (c.after.empty()) {
                EXPECT_EQ(outcome.result, TFileResult::Failed);
                EXPECT_EQ(outcome.error, std::strerror(ENOSPC));
            } else {
                EXPECT_EQ(outcome.result, TFileResult::Done) << outcome.error;
            }
            EXPECT_EQ(testsupport::FilesIn(disk.Path()), after);
        }
}

// ---- On shares ----
//
// The share the tests mount (a FUSE folder of the test program's own) in the
// ways shares differ, each seen by the program through one mount and by the
// next listing through a second: another device number, other inode numbers,
// locks not shared, as another computer or a second mount sees it.

using testsupport::TStuckFolder;

struct ShareMode {
    const char* name; // in a test's name
    const char* what;
    std::function<void(TStuckFolder&)> set;
};

const std::vector<ShareMode> kShareModes{
    {"AShare", "a share", [](TStuckFolder&) {}},
    {"OwnNumberLinks", "no no-replace rename, links of their own number",
     [](TStuckFolder& share) {
         share.NoRenameFlag();
         share.LinksOfTheirOwnNumber();
     }},
    {"NoLinks", "no no-replace rename, no hard links", [](TStuckFolder& share) { share.NoRenameFlag(); }},
    {"TimesAtClose", "times set when a file is closed", [](TStuckFolder& share) { share.TimeAtClose(); }},
};

void Refill(TStuckFolder& share, const Folder& files) {
    share.Replace(files);
}

// What a placement that was never made leaves: its hidden files, and a
// record it began (its folder, and its file in it, whole or not).
bool Uncommitted(const std::string& name, const Bytes& bytes) {
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos)
        return IsPlacementFile(name);
    const std::string folder = name.substr(0, slash);
    return IsPlacementFile(folder) &&
           (slash + 1 == name.size() || name.find(".making/") != std::string::npos ||
            !ParsePlacementRecord(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

const Bytes kNewDesign(3000, 0x5A);
const Bytes kNewInfo(700, 0x1B);
const Bytes kOldInfo(256, 7);

Bytes Renamed(Bytes info, const std::string& name) {
    for (std::size_t i = 0; i < 8; ++i)
        info[240 + i] = static_cast<unsigned char>(i < name.size() ? name[i] : ' ');
    return info;
}

TDesignWriters NewWriters(const Bytes& design, const Bytes& info) {
    const auto writer = [](const Bytes& bytes) {
        return [bytes](const fs::path& target) {
            const int error = platform::WriteWholeFile(target, std::string(bytes.begin(), bytes.end()), 0644);
            return std::error_code(error, std::generic_category());
        };
    };
    TDesignWriters writers;
    writers.design = writer(design);
    writers.info = writer(info);
    return writers;
}

struct Operation {
    const char* name; // in a test's name
    const char* what;
    Folder before;
    Folder after;
    // Runs it on the folder; true when it reports success.
    std::function<bool(const fs::path& folder, const fs::path& source)> run;
};

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations{
        {"Save",
         "a save over another case",
         {{"ROSE.TAP", kDesign}, {"ROSE.QM1", kInfo}, {"lily.tap", {4}}},
         {{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}, {"lily.tap", {4}}},
         [](const fs::path& folder, const fs::path&) {
             return !TDesignPlace(folder / "rose.tap").Write(NewWriters(kNewDesign, kNewInfo));
         }},
        {"Paste",
         "a paste over another case",
         {{"ROSE.TAP", kDesign}, {"ROSE.QM1", kInfo}, {"lily.tap", {4}}},
         {{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}, {"lily.tap", {4}}},
         [](const fs::path& folder, const fs::path& source) {
             return CopyDesign(source / "rose.tap", folder, [] { return true; }).result == TFileResult::Done;
         }},
        {"Delete",
         "a delete",
         {{"x.tap", kDesign}, {"x.qm1", kOldInfo}, {"y.tap", {1}}},
         {{"y.tap", {1}}},
         [](const fs::path& folder, const fs::path&) {
             return DeleteDesign(folder / "x.tap").result == TFileResult::Done;
         }},
        {"Rename",
         "a rename",
         {{"x.tap", kDesign}, {"x.qm1", kOldInfo}, {"y.tap", {1}}},
         {{"nw.tap", kDesign}, {"nw.qm1", Renamed(kOldInfo, "nw")}, {"y.tap", {1}}},
         [](const fs::path& folder, const fs::path&) {
             return RenameDesign(folder / "x.tap", "nw").result == TFileResult::Done;
         }},
    };
    return operations;
}

// The programs a test runs, each a process of its own: forked by a process
// that was forked while the test had one thread. (A fork of a process whose
// other threads serve the share may copy a lock one of them held, the
// memory allocator's among them, and the child would wait for it for ever.)
// Each child runs work with its request and exits with its answer; it
// starts once let go, so that the test may first watch for its calls.
class ForkServer {
public:
    using Work = std::function<int(const std::string& request)>;

    explicit ForkServer(Work work) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        server_ = ::fork();
        if (server_ == 0) {
            ::close(ends[0]);
            Serve(ends[1], work);
        }
        ::close(ends[1]);
        socket_ = ends[0];
    }
    ~ForkServer() {
        if (socket_ >= 0)
            ::close(socket_);
        if (server_ > 0)
            ::waitpid(server_, nullptr, 0);
    }
    ForkServer(const ForkServer&) = delete;
    ForkServer& operator=(const ForkServer&) = delete;

    // A child for request, held until Go; its process id, or -1.
    pid_t Start(const std::string& request) { return Ask('S' + request); }
    void Go(pid_t child) { Ask('G' + std::to_string(child)); }
    // Waits for the child's end: its exit code, or minus the signal that ended it.
    int Wait(pid_t child) { return Ask('W' + std::to_string(child)); }

private:
    int Ask(const std::string& message) {
        int answer = -1;
        if (::send(socket_, message.data(), message.size(), MSG_NOSIGNAL) < 0 ||
            ::recv(socket_, &answer, sizeof answer, 0) != static_cast<ssize_t>(sizeof answer))
            return -1;
        return answer;
    }

    [[noreturn]] static void Serve(int socket, const Work& work) {
        std::map<pid_t, int> held; // child, the end of its pipe that lets it go
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0)
                ::_exit(0);
            const std::string message(buffer + 1, static_cast<std::size_t>(got - 1));
            int answer = -1;
            if (buffer[0] == 'S') {
                int go[2];
                if (::pipe(go) == 0) {
                    answer = ::fork();
                    if (answer == 0) {
                        char byte = 0;
                        ::close(go[1]);
                        ::_exit(::read(go[0], &byte, 1) == 1 ? work(message) : 3);
                    }
                    ::close(go[0]);
                    held[answer] = go[1];
                }
            } else if (buffer[0] == 'G') {
                const pid_t child = std::atoi(message.c_str());
                answer = ::write(held[child], "g", 1) == 1 ? 0 : -1;
                ::close(held[child]);
                held.erase(child);
            } else if (buffer[0] == 'W') {
                int status = 0;
                while (::waitpid(std::atoi(message.c_str()), &status, 0) < 0 && errno == EINTR) {
                }
                answer = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
            }
            if (::send(socket, &answer, sizeof answer, MSG_NOSIGNAL) < 0)
                ::_exit(0);
        }
    }

    pid_t server_ = -1;
    int socket_ = -1;
};

// The program killed right before each of its file calls of a save, a
// paste, a delete and a rename (so right after the one before), on each kind
// of share, then the folder listed through another mount: the old designs
// or the new, byte for byte, and nothing hidden left but what a placement
// that was never made had begun to write. One test for each kind of share
// and operation, so that they run side by side.
class ACutChange : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(ACutChange, IsFinishedOrLeftAsItWas) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const auto [modeIndex, index] = GetParam();
    const ShareMode& mode = kShareModes[modeIndex];
    const Operation& operation = Operations()[index];
    TempFolder source;
    WriteFileBytes(source / "rose.tap", kNewDesign);
    WriteFileBytes(source / "rose.qm1", kNewInfo);
    ForkServer programs(
        [&](const std::string& folder) { return operation.run(folder, source.Path()) ? 0 : 1; });
    using TReach = TStuckFolder::TReach;
    using TServe = TStuckFolder::TServe;
    TStuckFolder share(fs::temp_directory_path(), TReach::ThisUser, TServe::OneAtATime);
    TStuckFolder second(share, fs::temp_directory_path(), TReach::ThisUser, TServe::OneAtATime);
    mode.set(share);
    int cut = 1;
    for (;; ++cut) {
        SCOPED_TRACE(testing::Message() << operation.what << " on " << mode.what << ", cut at call " << cut);
        Refill(share, operation.before);
        const pid_t child = programs.Start(share.Path().string());
        ASSERT_GT(child, 0);
        share.CutAtCall(child, cut);
        programs.Go(child);
        const int exit = programs.Wait(child);
        share.CutAtCall(0, 0);
        if (exit == 0) {
            EXPECT_EQ(second.Files(), operation.after);
            break;
        }
        ASSERT_EQ(exit, -SIGKILL);
        RecoverPlacements(second.Path());
        Folder listed = second.Files();
        std::erase_if(listed, [](const auto& entry) { return Uncommitted(entry.first, entry.second); });
        EXPECT_TRUE(listed == operation.before || listed == operation.after)
            << ::testing::PrintToString(second.FileNames());
        ASSERT_LT(cut, 200);
    }
    EXPECT_GE(cut, 5) << operation.what << " on " << mode.what;
}

INSTANTIATE_TEST_SUITE_P(DesignPlace, ACutChange,
                         testing::Combine(testing::Range(std::size_t{0}, kShareModes.size()),
                                          testing::Range(std::size_t{0}, Operations().size())),
                         [](const testing::TestParamInfo<ACutChange::ParamType>& info) {
                             return std::string(kShareModes[std::get<0>(info.param)].name) + "_" +
                                    Operations()[std::get<1>(info.param)].name;
                         });

// A call of the program that the share held until after the next listing
// (and a save of the same name through another mount meanwhile) had finished
// its placement, then made: it changes nothing, and the program tells the
// save it made.
TEST(DesignPlace, ACallHeldUntilAfterTheListingThatFinishedItsPlacementChangesNothing) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const Folder before{{"ROSE.TAP", kDesign}, {"ROSE.QM1", kInfo}};
    const Bytes laterDesign(1234, 0x77);
    const Bytes laterInfo(321, 0x66);
    const Folder later{{"rose.tap", laterDesign}, {"rose.qm1", laterInfo}};
    const struct {
        const char* call;
        int nth;
        Folder after;
    } cases[] = {
        // (Its writers write its new files in its hidden folder, where they
        // are made whole under their own names.) Its record made visible:
        // after the other save, so its own comes last.
        {"rename", 1, {{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}},
        // The first of its new files taking its name, and the first name
        // that goes moved aside.
        {"rename", 2, later},
        {"rename", 4, later},
        // The first name moved aside removed, and its record's end.
        {"unlink", 1, later},
        {"unlink", 3, later},
        // Its hidden folder being made, and its record's file: made after
        // the other save, so its own comes last.
        {"mkdir", 1, {{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}},
        {"create", 3, {{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}},
    };
    const testsupport::PlacementSeamScope seam({.settleMs = 200});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " " << c.nth);
        TStuckFolder share;
        TStuckFolder second(share);
        Refill(share, before);
        share.HoldOneCall(c.call, c.nth);
        std::error_code saved = std::make_error_code(std::errc::interrupted);
        std::thread program([&] {
            saved = TDesignPlace(share / "rose.tap").Write(NewWriters(kNewDesign, kNewInfo));
        });
        testsupport::TReleaseAtDeadline deadline(share, std::chrono::seconds(60));
        bool held = false;
        for (int i = 0; i < 30'000 && !(held = share.HeldCalls() == 1); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(held);
        RecoverPlacements(second.Path());
        EXPECT_FALSE(TDesignPlace(second / "rose.tap").Write(NewWriters(laterDesign, laterInfo)));
        share.ReleaseHeldCall();
        program.join();
        EXPECT_FALSE(saved) << saved.message();
        RecoverPlacements(second.Path());
        EXPECT_EQ(second.Files(), c.after);
    }
}

// The library's save over a design and its information file, and its
// delete and rename of them, on a share as NFS is (no no-replace rename,
// real hard links) that answers at once and caches no name: each makes no
// more of the share's calls than the build before the record made of it
// there (67, 40 and 81, as bench_placement's commands counted them), the
// folder's filling not counted; a delete two more, as this share's listings
// tell no kinds (the look at each of the two names it moves, which a folder
// of the name must not be), and a delete and a rename three more for the
// record made inside the placement's hidden folder, whose name such a share
// looks up again for each call on a name in it.
TEST(DesignPlace, ASaveDeleteAndRenameOnAShareAsNfsMakeNoMoreCallsThanTheBuildBeforeTheRecord) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const Bytes design(40'000, 0x5A);
    const Bytes info(3072, 0x1B);
    // As the programs' writers write.
    const auto writer = [](const Bytes& bytes) {
        return [bytes](const fs::path& target) {
            return std::error_code(platform::WriteWholeFile(target, std::string(bytes.begin(), bytes.end()), 0644),
                                   std::generic_category());
        };
    };
    TDesignWriters writers;
    writers.design = writer(design);
    writers.info = writer(info);
    const struct {
        const char* what;
        int most;
        std::function<bool(const fs::path& folder)> run;
        Folder after;
    } commands[] = {
        {"save", 67, [&](const fs::path& folder) { return !TDesignPlace(folder / "rose.tap").Write(writers); },
         {{"rose.tap", design}, {"rose.qm1", info}}},
        {"delete", 45,
         [](const fs::path& folder) { return DeleteDesign(folder / "rose.tap").result == TFileResult::Done; }, {}},
        {"rename", 84,
         [](const fs::path& folder) {
             return RenameDesign(folder / "rose.tap", "tulip").result == TFileResult::Done;
         },
         {{"tulip.tap", design}, {"tulip.qm1", Renamed(info, "tulip")}}},
    };
    TStuckFolder share;
    share.NoRenameFlag();
    share.RealLinks();
    std::vector<int> calls;
    std::string counted;
    for (const auto& command : commands) {
        Refill(share, {{"rose.tap", design}, {"rose.qm1", info}});
        const int before = share.CallsAnswered();
        EXPECT_TRUE(command.run(share.Path())) << command.what;
        calls.push_back(share.CallsAnswered() - before);
        EXPECT_EQ(share.Files(), command.after) << command.what;
        counted += std::string(counted.empty() ? "" : ", ") + command.what + " " + std::to_string(calls.back()) +
                   " (at most " + std::to_string(command.most) + ")";
    }
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_LE(calls[i], commands[i].most) << "the share's calls: " << counted;
}

// The library's delete of a design that a reader holds open (the library's
// icon thread, a machine's transfer) on a share as NFS is, answering each
// call after 0.1 s: the share keeps the file under a hidden name of its own
// (".nfs...") in the folder it was removed from until the reader closes it.
// The delete is told done (not that the folder does not answer) with no more
// calls than one with no reader but the three it takes to leave that folder
// to the share (a listing of it, a rename and the share's look at the new
// name), and leaves no record; once the reader closed the file, the next
// listing leaves nothing hidden.
TEST(DesignPlace, ADeleteOfADesignAReaderHoldsOpenOnAnNfsShareEndsAsOneWithNoReader) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const Bytes design(40'000, 0x5A);
    const Bytes info(3072, 0x1B);
    TStuckFolder share;
    share.NoRenameFlag();
    share.RealLinks();
    share.KeepsOpenFilesHidden();
    const auto hidden = [&] {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : share.Files())
            if (name[0] == '.')
                names.push_back(name);
        return names;
    };
    int alone = 0;
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "held open" : "no reader");
        Refill(share, {{"rose.tap", design}, {"rose.qm1", info}});
        const int reader = open ? ::open((share / "rose.tap").c_str(), O_RDONLY | O_CLOEXEC) : -1;
        ASSERT_EQ(reader >= 0, open);
        share.AnswerSlowly(std::chrono::milliseconds(100));
        const int before = share.CallsAnswered();
        const TFileOutcome outcome = DeleteDesign(share / "rose.tap");
        const int calls = share.CallsAnswered() - before;
        share.AnswerSlowly(std::chrono::milliseconds(0));
        EXPECT_EQ(outcome.result, TFileResult::Done) << outcome.error;
        for (const auto& [name, bytes] : share.Files())
            EXPECT_TRUE(name.starts_with(".") && name.find(".placing") == std::string::npos &&
                        name.find(".own") == std::string::npos && name.find(".ended") == std::string::npos)
                << name;
        if (open) {
            EXPECT_LE(calls, alone + 3) << "a delete with no reader made " << alone;
            // The reader reads on, then closes (its file goes as the share
            // hears of it, a moment after).
            std::vector<char> bytes(design.size() + 1);
            EXPECT_EQ(::pread(reader, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(design.size()));
            ::close(reader);
        } else {
            alone = calls;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (RecoverPlacements(share.Path()).empty() && !hidden().empty() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(hidden(), std::vector<std::string>());
        EXPECT_EQ(share.Files(), Folder());
    }
}

// A delete whose record two other programs end while its writer waits
// right after making it: the first keeps the decision for the writer and is
// held at the removal of the record's hidden folder; the second, finding
// the steps made, removes that folder; the first's removal then finds it
// gone. The writer reads the decision kept for it: deleted, not "will be
// made", and nothing is left.
TEST(DesignPlace, ADecisionKeptForAWriterStaysUntilItIsReadAndNoLonger) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TStuckFolder share;
    TStuckFolder second(share);
    Refill(share, {{"rose.tap", kDesign}, {"rose.qm1", kInfo}});
    TFileOutcome deleted{TFileResult::Failed, "not answered"};
    {
        testsupport::TPlacementHold hold(TPlaceStep::Committed);
        std::thread writer([&] { deleted = DeleteDesign(share / "rose.tap"); });
        for (int i = 0; i < 30'000 && !hold.Held(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(hold.Held());
        share.HoldOneCall("rmdir", 1, ".own");
        testsupport::TReleaseAtDeadline deadline(share, std::chrono::seconds(60));
        std::thread first([&] { RecoverPlacements(share.Path()); });
        for (int i = 0; i < 30'000 && share.HeldCalls() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(share.HeldCalls(), 1);
        // (Through a mount of its own: the held call holds its folder in
        // this computer's system.)
        RecoverPlacements(second.Path());
        share.ReleaseHeldCall();
        first.join();
        hold.Release();
        writer.join();
    }
    EXPECT_EQ(deleted.result, TFileResult::Done) << deleted.error;
    EXPECT_EQ(share.Files(), Folder());

    // A writer that died leaves its decision kept and its record ended:
    // a listing that saw it unchanged for the time a writer reads in (here
    // none) removes it.
    const testsupport::PlacementSeamScope seam({.unreadKeptMs = 0});
    const fs::path kept = share / ".0123456789ab.ended";
    fs::create_directory(kept);
    WriteFileBytes(kept / "made", {});
    RecoverPlacements(share.Path());
    RecoverPlacements(share.Path());
    EXPECT_EQ(share.Files(), Folder());
}

// Two programs saving the same name at once through two mounts of a slow
// share, while a third lists it: each save is made, and the design and its
// information file always come from one of them.
TEST(DesignPlace, TwoProgramsSavingOneNameOnAShareLeaveOnePairWhole) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const Bytes otherDesign(1234, 0x77);
    const Bytes otherInfo(321, 0x66);
    // A request: which of the two, then the folder. Each exits with the
    // error number of a save that failed.
    ForkServer programs([&](const std::string& request) {
        const bool first = request[0] == '1';
        for (int i = 0; i < 15; ++i)
            if (const std::error_code error = TDesignPlace(fs::path(request.substr(2)) / "rose.tap")
                                                  .Write(first ? NewWriters(kNewDesign, kNewInfo)
                                                               : NewWriters(otherDesign, otherInfo)))
                return error.value() & 0x7f;
        return 0;
    });
    TStuckFolder share;
    TStuckFolder second(share);
    TStuckFolder third(share);
    for (TStuckFolder* mount : {&share, &second, &third})
        mount->AnswerSlowly(std::chrono::milliseconds(1));
    Refill(share, {{"ROSE.TAP", kDesign}, {"ROSE.QM1", kInfo}});
    const pid_t one = programs.Start("1 " + share.Path().string());
    const pid_t two = programs.Start("2 " + second.Path().string());
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);
    programs.Go(one);
    programs.Go(two);
    std::atomic<bool> saving{true};
    std::thread lister([&] {
        while (saving)
            RecoverPlacements(third.Path());
    });
    EXPECT_EQ(programs.Wait(one), 0);
    EXPECT_EQ(programs.Wait(two), 0);
    saving = false;
    lister.join();
    RecoverPlacements(third.Path());
    const Folder after = third.Files();
    EXPECT_TRUE(after == (Folder{{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}) ||
                after == (Folder{{"rose.tap", otherDesign}, {"rose.qm1", otherInfo}}))
        << ::testing::PrintToString(third.FileNames());
}

// On each kind of share, with a clock days behind, another program lists
// the folder through a second mount at each file call of a rename of a
// design dated days ago and at each step of a save: no hidden file is taken
// for an abandoned one, and each change is made whole.
TEST(DesignPlace, OnEachShareWithItsClockDaysBehindAnotherProgramsListingsLoseNothing) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const Bytes lily(1234, 0x77);
    for (const ShareMode& mode : kShareModes) {
        SCOPED_TRACE(mode.what);
        TStuckFolder share;
        TStuckFolder second(share);
        mode.set(share);
        share.ClockBehind(std::chrono::hours(3 * 24));
        Refill(share, {{"rose.tap", kDesign}, {"rose.qm1", kInfo}, {"lily.tap", lily}});
        TDesignChange change = testsupport::RoseToTulip(share.Path());
        change.step = [&](const fs::path&) {
            RecoverPlacements(second.Path());
            return true;
        };
        EXPECT_FALSE(ChangeDesign(change));
        EXPECT_EQ(second.Files(), (Folder{{"tulip.tap", kDesign}, {"tulip.qm1", kInfo}, {"lily.tap", lily}}));

        std::error_code saved;
        {
            const testsupport::ListingAtEachStep listing(second.Path());
            saved = TDesignPlace(share / "tulip.tap").Write(NewWriters(kNewDesign, kNewInfo));
        }
        EXPECT_FALSE(saved) << saved.message();
        EXPECT_EQ(second.Files(), (Folder{{"tulip.tap", kNewDesign}, {"tulip.qm1", kNewInfo}, {"lily.tap", lily}}));
    }
}

// What a save cut short before its record leaves, as it leaves it: its
// hidden folder, holding the folder its record was being made in (with the
// record) and its new design.
void LeaveCutSave(const fs::path& folder, const std::string& token) {
    const fs::path own = folder / ("." + token + ".own");
    fs::create_directories(own / ("." + token + ".making"));
    WriteFileBytes(own / "s.d", kNewDesign);
    TPlacementRecord record;
    record.token = token;
    record.kind = TPlacementRecord::TKind::Save;
    record.design = "rose.tap";
    record.newInFence = true;
    const std::string bytes = EncodePlacementRecord(record);
    WriteFileBytes(own / ("." + token + ".making") / token, Bytes(bytes.begin(), bytes.end()));
}

// The share's time now, as a file just made there is dated.
timespec ShareNow(const fs::path& folder) {
    const fs::path probe = folder / "probe";
    WriteFileBytes(probe, {1});
    struct stat st {};
    ::stat(probe.c_str(), &st);
    fs::remove(probe);
    return st.st_mtim;
}

// Dates path (a file or folder) back by the share's clock.
void DateBack(const fs::path& path, std::chrono::seconds by) {
    timespec at = ShareNow(path.parent_path());
    at.tv_sec -= by.count();
    const timespec times[2] = {at, at};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The top names of a folder.
std::set<std::string> TopNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// On a share whose clock is days behind this computer's: what saves cut
// short left goes once it is hours old by the share's own clock, whatever
// this computer's clock says and however briefly the program ran (each
// listing here is a program started anew). A hidden folder is claimed first:
// its record's folder stays, empty, until it is hours old in turn. What a
// save of the build before this one left (a new file beside its name, its
// record's folder) goes alike; one just begun stays.
TEST(DesignPlace, WhatCutSavesLeftGoesOnceHoursOldByTheSharesOwnClock) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TStuckFolder share;
    share.ClockBehind(std::chrono::hours(3 * 24));
    Refill(share, {{"rose.tap", kDesign}});
    const std::string fresh = "0123456789aa", old = "0123456789bb", earlier = "0123456789cc";
    LeaveCutSave(share.Path(), fresh);
    LeaveCutSave(share.Path(), old);
    const std::string earlierFile = ".rose.tap." + earlier + ".saving";
    WriteFileBytes(share / earlierFile, kNewDesign);
    fs::create_directory(share / ("." + earlier + ".making"));
    const std::chrono::seconds hours(5 * 60 * 60);
    for (const std::string& name : {"." + old + ".own", earlierFile, "." + earlier + ".making"})
        DateBack(share / name, hours);
    const auto listed = [&] {
        ForgetPlacementsSeen();
        EXPECT_TRUE(RecoverPlacements(share.Path()).empty());
        return TopNames(share.Path());
    };
    EXPECT_EQ(listed(), (std::set<std::string>{"rose.tap", "." + fresh + ".own", "." + old + ".dropped",
                                               "." + earlier + ".dropped"}));
    EXPECT_TRUE(fs::is_empty(share / ("." + old + ".dropped")));
    EXPECT_EQ(ReadFileBytes(share / ("." + fresh + ".own") / "s.d"), kNewDesign);
    // Not yet hours old: the claimed folders stay.
    EXPECT_EQ(listed().size(), 4u);
    for (const std::string& token : {old, earlier})
        DateBack(share / ("." + token + ".dropped"), hours);
    EXPECT_EQ(listed(), (std::set<std::string>{"rose.tap", "." + fresh + ".own"}));
    EXPECT_EQ(share.FileBytes("rose.tap"), kDesign);
}

// A folder holding what fifty cut saves left costs a listing no more of the
// share's calls than one holding what ten left: the first listing looks at
// a few of them (and reads the share's time once), later ones at none until
// one may be abandoned.
TEST(DesignPlace, AListingOfAFolderWithWhatManyCutSavesLeftMakesNoMoreCallsThanWithFew) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    std::map<int, std::vector<int>> calls;
    for (const int cut : {10, 50}) {
        TStuckFolder share;
        share.NoRenameFlag();
        Refill(share, {{"rose.tap", kDesign}, {"rose.qm1", kInfo}});
        for (int i = 0; i < cut; ++i) {
            char token[13];
            std::snprintf(token, sizeof token, "%012x", i);
            LeaveCutSave(share.Path(), token);
        }
        ForgetPlacementsSeen();
        for (int listing = 0; listing < 3; ++listing) {
            const int before = share.CallsAnswered();
            EXPECT_TRUE(RecoverPlacements(share.Path()).empty());
            calls[cut].push_back(share.CallsAnswered() - before);
        }
        EXPECT_EQ(TopNames(share.Path()).size(), static_cast<std::size_t>(cut) + 2);
    }
    for (std::size_t listing = 0; listing < 3; ++listing)
        EXPECT_LE(calls[50][listing], calls[10][listing])
            << "listing " << listing << ": " << calls[50][listing] << " calls with 50, " << calls[10][listing]
            << " with 10";
}

// A save held in the making of its record far longer than a record takes to
// be written, while another program saves the name through a second mount:
// each save is made in turn, the held one last, and the pair left is whole.
TEST(DesignPlace, ASaveHeldInMakingItsRecordWhileAnotherSavesTheNameLeavesOnePairWhole) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const Bytes laterDesign(1234, 0x77);
    const Bytes laterInfo(321, 0x66);
    const testsupport::PlacementSeamScope seam({.settleMs = 200});
    TStuckFolder share;
    TStuckFolder second(share);
    Refill(share, {{"ROSE.TAP", kDesign}, {"ROSE.QM1", kInfo}});
    // Its writers' files are the first two it creates; its record file the third.
    share.HoldOneCall("create", 3);
    std::error_code saved = std::make_error_code(std::errc::interrupted);
    std::thread program([&] { saved = TDesignPlace(share / "rose.tap").Write(NewWriters(kNewDesign, kNewInfo)); });
    testsupport::TReleaseAtDeadline deadline(share, std::chrono::seconds(60));
    bool held = false;
    for (int i = 0; i < 30'000 && !(held = share.HeldCalls() == 1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held);
    // Longer than the settle time: whatever it began is no record anybody takes for a damaged one.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(TDesignPlace(second / "rose.tap").Write(NewWriters(laterDesign, laterInfo)));
    Folder listed = second.Files();
    std::erase_if(listed, [](const auto& entry) { return Uncommitted(entry.first, entry.second); });
    EXPECT_EQ(listed, (Folder{{"rose.tap", laterDesign}, {"rose.qm1", laterInfo}}));
    share.ReleaseHeldCall();
    program.join();
    EXPECT_FALSE(saved) << saved.message();
    RecoverPlacements(second.Path());
    EXPECT_EQ(second.Files(), (Folder{{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}));
}

// A save cut right after its record was made; another user who may change
// the folder's designs lists it through another mount and saves the name:
// the record is finished and ended, nothing is said of it, and the save is
// made.
TEST(DesignPlace, AnotherUserFinishesARecordOnAShareAndSavesItsName) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may run a process as another user";
    // The two programs, forked before the shares' threads run: "c<folder>"
    // saves and is cut once its record is made; "u<folder>" lists the folder
    // and saves the name as another user (0: saved; 11: it told something
    // of the record; 12: the record stays; 13: not saved).
    ForkServer programs([](const std::string& request) {
        const fs::path folder = request.substr(1);
        if (request[0] == 'c') {
            SetPlaceStepHook([](TPlaceStep step) {
                if (step == TPlaceStep::Committed)
                    ::_exit(0);
            });
            TDesignPlace(folder / "rose.tap").Write(NewWriters(kNewDesign, kNewInfo));
            return 1;
        }
        if (::setgroups(0, nullptr) != 0 || ::setgid(testsupport::kNoGroup) != 0 ||
            ::setuid(testsupport::kNobody) != 0)
            return 10;
        if (!RecoverPlacements(folder).empty())
            return 11;
        if (fs::exists(folder / ".rose.placing"))
            return 12;
        return TDesignPlace(folder / "rose.tap").Write(NewWriters(Bytes(1234, 0x77), Bytes(321, 0x66))) ? 13 : 0;
    });
    const auto run = [&programs](const std::string& request) {
        const pid_t child = programs.Start(request);
        programs.Go(child);
        return programs.Wait(child);
    };
    TStuckFolder share(fs::temp_directory_path(), TStuckFolder::TReach::AnyUser);
    TStuckFolder second(share, fs::temp_directory_path(), TStuckFolder::TReach::AnyUser);
    ASSERT_EQ(::chmod(share.Path().c_str(), 0777), 0);
    Refill(share, {{"rose.tap", kDesign}, {"rose.qm1", kInfo}});
    // Designs every user may write, as the new ones are then.
    for (const char* name : {"rose.tap", "rose.qm1"})
        ASSERT_EQ(::chmod((share / name).c_str(), 0666), 0);
    ASSERT_EQ(run("c" + share.Path().string()), 0);
    EXPECT_EQ(run("u" + second.Path().string()), 0);
    EXPECT_EQ(second.Files(), (Folder{{"rose.tap", Bytes(1234, 0x77)}, {"rose.qm1", Bytes(321, 0x66)}}));
}

// A design whose name differs from another's only in case (a case-sensitive
// disk) is another design: the information file it reads too stays for it
// when the other is deleted or renamed.
TEST(DesignPlace, ADeleteOrRenameKeepsTheInformationFileADesignOfItsNameInAnotherCaseReads) {
    const Folder before{{"x.tap", {1}}, {"X.tap", {2}}, {"x.qm1", kOldInfo}};
    struct Case {
        const char* what;
        std::function<TFileOutcome(const fs::path& folder)> run;
        Folder after;
    };
    const std::vector<Case> cases{
        {"a delete", [](const fs::path& folder) { return DeleteDesign(folder / "x.tap"); },
         {{"X.tap", {2}}, {"x.qm1", kOldInfo}}},
        {"a delete of the other", [](const fs::path& folder) { return DeleteDesign(folder / "X.tap"); },
         {{"x.tap", {1}}, {"x.qm1", kOldInfo}}},
        {"a rename", [](const fs::path& folder) { return RenameDesign(folder / "x.tap", "y"); },
         {{"X.tap", {2}}, {"x.qm1", kOldInfo}, {"y.tap", {1}}, {"y.qm1", Renamed(kOldInfo, "y")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        Write(folder.Path(), before);
        const TFileOutcome outcome = c.run(folder.Path());
        EXPECT_EQ(outcome.result, TFileResult::Done) << outcome.error;
        EXPECT_EQ(Files(folder.Path()), c.after);
    }
}

// A share that finds names in any case and keeps the name of an entry a file
// is renamed over (a USB stick's vfat, a server resolving names in any case):
// what a placement puts there under the entry's name is its own file, never
// moved away as a design of its name in another case.
TEST(DesignPlace, OnAShareKeepingAnEntrysNameEachPlacementLeavesWhatItPlacedWhole) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TDesignWriters withoutInfo = NewWriters(kNewDesign, kNewInfo);
    withoutInfo.info = {};
    struct Case {
        const char* what;
        std::function<bool(const fs::path& folder, const fs::path& source)> run;
        Folder after;
    };
    const std::vector<Case> cases{
        {"a save with its information file",
         [](const fs::path& folder, const fs::path&) {
             return !TDesignPlace(folder / "x.tap").Write(NewWriters(kNewDesign, kNewInfo));
         },
         {{"X.TAP", kNewDesign}, {"X.QM1", kNewInfo}}},
        {"a save without one",
         [&](const fs::path& folder, const fs::path&) { return !TDesignPlace(folder / "x.tap").Write(withoutInfo); },
         {{"X.TAP", kNewDesign}}},
        {"a paste",
         [](const fs::path& folder, const fs::path& source) {
             return CopyDesign(source / "x.tap", folder, [] { return true; }).result == TFileResult::Done;
         },
         {{"X.TAP", kDesign}, {"X.QM1", kInfo}}},
        {"a delete",
         [](const fs::path& folder, const fs::path&) {
             return DeleteDesign(folder / "X.TAP").result == TFileResult::Done;
         },
         {}},
        {"a rename",
         [](const fs::path& folder, const fs::path&) {
             return RenameDesign(folder / "X.TAP", "y").result == TFileResult::Done;
         },
         {{"y.TAP", {1}}, {"y.QM1", Renamed(kOldInfo, "y")}}},
        {"a rename to its name in another case",
         [](const fs::path& folder, const fs::path&) {
             return RenameDesign(folder / "X.TAP", "x").result == TFileResult::Done;
         },
         {{"x.TAP", {1}}, {"x.QM1", Renamed(kOldInfo, "x")}}},
    };
    TempFolder source;
    Write(source.Path(), {{"x.tap", kDesign}, {"x.qm1", kInfo}});
    TStuckFolder share;
    share.KeepNamesInAnyCase();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Refill(share, {{"X.TAP", {1}}, {"X.QM1", kOldInfo}});
        EXPECT_TRUE(c.run(share.Path(), source.Path()));
        EXPECT_EQ(share.Files(), c.after);
        // The next listing finds nothing left to make.
        EXPECT_TRUE(RecoverPlacements(share.Path()).empty());
        EXPECT_EQ(share.Files(), c.after);
    }
}

// A share whose listing tells no entry's kind (FUSE views, NFS listings
// without READDIRPLUS): a folder named as a design or its information file
// is neither deleted, renamed nor moved away by a save, nor is what it holds.
TEST(DesignPlace, OnAShareListingNoKindsNoPlacementMovesAFolderOfItsName) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TDesignWriters withoutInfo = NewWriters(kNewDesign, kNewInfo);
    withoutInfo.info = {};
    struct Case {
        const char* what;
        const char* folderName;
        std::function<TFileOutcome(const fs::path& folder)> run;
        TFileResult result;
        Folder after; // besides the folder and its file
    };
    const std::vector<Case> cases{
        {"a delete of the folder", "x.tap", [](const fs::path& folder) { return DeleteDesign(folder / "x.tap"); },
         TFileResult::NotADesign, {{"x.qm1", kOldInfo}}},
        {"a rename of the folder", "x.tap", [](const fs::path& folder) { return RenameDesign(folder / "x.tap", "y"); },
         TFileResult::NotADesign, {{"x.qm1", kOldInfo}}},
        {"a delete beside a folder of the information file's name", "x.qm1",
         [](const fs::path& folder) { return DeleteDesign(folder / "x.tap"); }, TFileResult::Done, {}},
        {"a rename beside it", "x.qm1", [](const fs::path& folder) { return RenameDesign(folder / "x.tap", "y"); },
         TFileResult::Done, {{"y.tap", {1}}}},
        {"a save without information file beside it", "x.qm1",
         [&](const fs::path& folder) {
             return TDesignPlace(folder / "x.tap").Write(withoutInfo) ? TFileOutcome{TFileResult::Failed, {}}
                                                                     : TFileOutcome{};
         },
         TFileResult::Done, {{"x.tap", kNewDesign}}},
    };
    TStuckFolder share;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.folderName;
        Refill(share, name == "x.tap" ? Folder{{"x.qm1", kOldInfo}} : Folder{{"x.tap", {1}}});
        ASSERT_TRUE(fs::create_directory(share / name));
        WriteFileBytes(share / name / "kept.txt", {5});
        const TFileOutcome outcome = c.run(share.Path());
        EXPECT_EQ(outcome.result, c.result) << outcome.error;
        if (c.result == TFileResult::NotADesign) {
            EXPECT_EQ(outcome.error, std::make_error_code(std::errc::is_a_directory).message());
        }
        Folder after = c.after;
        after[name + "/"];
        after[name + "/kept.txt"] = {5};
        EXPECT_EQ(share.Files(), after);
    }
}

// Designs named as long as a folder takes (247 bytes, whose files a delete
// or rename once moved into its hidden folder under longer names, and 255,
// whose record's name does not fit): each delete, rename and paste is made,
// or refused with nothing changed; nothing stays for a listing to finish,
// and the name a rename went to is free for the next save.
TEST(DesignPlace, ADesignNamedAsLongAsTheFolderTakesIsChangedOrRefusedWithNothingChanged) {
    const std::string a(243, 'a');
    const std::string b(251, 'b');
    const Folder long247{{a + ".tap", kDesign}, {a + ".qm1", kOldInfo}};
    const Folder long255{{b + ".tap", kDesign}, {b + ".qm1", kOldInfo}};
    const auto paste = [](const std::string& name) {
        return [name](const fs::path& folder) {
            TempFolder from;
            WriteFileBytes(from / (name + ".tap"), kNewDesign);
            WriteFileBytes(from / (name + ".qm1"), kNewInfo);
            return CopyDesign(from / (name + ".tap"), folder, [] { return true; });
        };
    };
    const struct {
        const char* what;
        Folder before;
        std::function<TFileOutcome(const fs::path&)> run;
        bool made; // else refused, the folder as before
        Folder after;
    } cases[] = {
        {"a delete of 247 bytes", long247, [&](const fs::path& f) { return DeleteDesign(f / (a + ".tap")); }, true,
         {}},
        {"a rename of 247 bytes", long247, [&](const fs::path& f) { return RenameDesign(f / (a + ".tap"), "b"); },
         true, {{"b.tap", kDesign}, {"b.qm1", Renamed(kOldInfo, "b")}}},
        {"a delete of 255 bytes", long255, [&](const fs::path& f) { return DeleteDesign(f / (b + ".tap")); }, false,
         {}},
        {"a rename of 255 bytes", long255, [&](const fs::path& f) { return RenameDesign(f / (b + ".tap"), "b"); },
         false, {}},
        {"a paste of 247 bytes over its name", long247, paste(a), true,
         {{a + ".tap", kNewDesign}, {a + ".qm1", kNewInfo}}},
        {"a paste of 255 bytes over its name", long255, paste(b), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        Write(folder.Path(), c.before);
        const TFileOutcome outcome = c.run(folder.Path());
        if (c.made) {
            EXPECT_EQ(outcome.result, TFileResult::Done) << outcome.error;
        } else {
            EXPECT_EQ(outcome.result, TFileResult::Failed);
            EXPECT_EQ(outcome.error, std::strerror(ENAMETOOLONG));
        }
        const Folder after = c.made ? c.after : c.before;
        EXPECT_EQ(Files(folder.Path()), after);
        EXPECT_TRUE(RecoverPlacements(folder.Path()).empty());
        EXPECT_EQ(Files(folder.Path()), after);
        // The short name is free.
        EXPECT_FALSE(TDesignPlace(folder / "b.tap").Write(NewWriters(kNewDesign, kNewInfo)));
        Folder saved = after;
        saved["b.tap"] = kNewDesign;
        saved["b.qm1"] = kNewInfo;
        EXPECT_EQ(Files(folder.Path()), saved);
    }
}

// Another user's information file that this user may not read (0600, in a
// folder both may change, on a share simulated in memory): a rename of its
// design is refused with the reason before anything is made, and nothing is
// left that holds either name: this user's listing finds nothing to finish,
// and his save of the new name is made.
TEST(DesignPlace, ARenameOfADesignWhoseInformationFileThisUserMayNotReadIsRefusedWithNothingChanged) {
    using testsupport::TCaller;
    const TCaller owner{1000, 1000, {}, 022};
    const TCaller other{1001, 1001, {}, 022};
    const testsupport::PlacementSeamScope seam({.settleMs = 0});
    const std::string root = "/qimra-sim";
    testsupport::TExplorer explorer(root, {}, owner.uid, owner.gid, 0777);
    explorer.outside = other;
    const std::string design = "design x";
    const std::string info(256, 'i');
    testsupport::TScenario scenario;
    scenario.name = "a rename by another user";
    scenario.prepare = [&](testsupport::TSimFolder& folder) {
        folder.Put("x.tap", design, 0644, owner.uid, owner.gid);
        folder.Put("x.qm1", info, 0600, owner.uid, owner.gid);
    };
    testsupport::TActor rename;
    rename.name = "rename x to y";
    rename.caller = other;
    rename.body = [&] {
        const TFileOutcome outcome = RenameDesign(root + "/x.tap", "y");
        return outcome.result == TFileResult::Failed ? outcome.error
                                                     : "not refused: " + std::to_string(int(outcome.result));
    };
    scenario.actors = {rename};
    scenario.check = [&](testsupport::TSimFolder& folder, const testsupport::TRun& run) -> std::optional<std::string> {
        const std::map<std::string, std::string> before{{"x.tap", design}, {"x.qm1", info}};
        if (run.answers.front() != std::strerror(EACCES))
            return "told: " + run.answers.front();
        if (folder.Files() != before)
            return "the folder changed";
        if (!RecoverPlacements(root).empty() || folder.Files() != before)
            return "a listing met something";
        TDesignWriters writers;
        writers.design = [](const fs::path& path) {
            return std::error_code(platform::WriteWholeFile(path, "design y", 0644), std::generic_category());
        };
        if (const std::error_code error = TDesignPlace(root + "/y.tap").Write(writers))
            return "the new name's save: " + error.message();
        return std::nullopt;
    };
    const std::optional<std::string> failure = explorer.Replay(scenario, {});
    EXPECT_FALSE(failure) << *failure;

    // The owner's own rename, cut at each of its calls, then this user's
    // listing, which may not read the information file: it leaves the
    // designs as it found them or a whole pair, and the owner's next listing
    // ends the record.
    std::set<std::string> seen; // the designs this user's listing found
    for (int call = 1;; ++call) {
        testsupport::TActor owners = rename;
        owners.caller = owner;
        owners.body = [&] { return std::to_string(int(RenameDesign(root + "/x.tap", "y").result)); };
        testsupport::TActor listing;
        listing.name = "listing";
        listing.caller = other;
        listing.body = [&] {
            std::vector<platform::TFolderEntry> entries;
            platform::Files().List(root.c_str(), entries, nullptr);
            seen.clear();
            for (const platform::TFolderEntry& entry : entries)
                if (entry.name[0] != '.')
                    seen.insert(entry.name);
            RecoverPlacements(root);
            return std::string("ok");
        };
        scenario.name = "a rename cut before its call " + std::to_string(call);
        scenario.actors = {owners, listing};
        scenario.faults = {{testsupport::TFault::TKind::Cut, 0, call}};
        bool cut = false;
        scenario.check = [&](testsupport::TSimFolder& folder,
                             const testsupport::TRun& run) -> std::optional<std::string> {
            cut = run.answers.front() == "cut";
            const auto visible = [&folder] {
                std::map<std::string, std::string> names;
                for (const auto& [name, bytes] : folder.Files())
                    if (name[0] != '.')
                        names[name] = bytes;
                return names;
            };
            const std::map<std::string, std::string> before{{"x.tap", design}, {"x.qm1", info}};
            std::string renamedInfo = info;
            renamedInfo.replace(240, 8, "y       ");
            const std::map<std::string, std::string> after{{"y.tap", design}, {"y.qm1", renamedInfo}};
            std::set<std::string> names;
            for (const auto& [name, bytes] : visible())
                names.insert(name);
            if (names != seen && visible() != before && visible() != after)
                return std::string("this user's listing changed the designs and left neither pair");
            explorer.outside = owner;
            RecoverPlacements(root);
            explorer.outside = other;
            for (const auto& [name, bytes] : folder.Files())
                if (name.find(".placing") != std::string::npos)
                    return "left after the owner's listing: " + name;
            if (visible() != before && visible() != after)
                return std::string("after the owner's listing the folder holds neither pair");
            return std::nullopt;
        };
        const std::optional<std::string> cutFailure = explorer.Replay(scenario, {});
        EXPECT_FALSE(cutFailure) << scenario.name << ": " << *cutFailure;
        if (!cut || cutFailure)
            break;
    }
}

// Sets or clears a file's immutable flag (as root may on most disks): false
// when the file system does not take it.
bool SetImmutable(const fs::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    int flags = 0;
    bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    set = set && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return set;
}

// A change whose first step nobody can ever make, its file immutable (a
// rename moves the information file first, a delete the design): refused
// with the reason, nothing changed, and nothing left that holds a name: a
// listing finds nothing to finish, and both names are saved again.
TEST(DesignPlace, AChangeWhoseFirstStepCannotEverBeMadeIsRefusedAndHoldsNoName) {
    const Folder before{{"x.tap", kDesign}, {"x.qm1", kOldInfo}};
    const struct {
        const char* what;
        const char* immutable;
        std::function<TFileOutcome(const fs::path&)> run;
    } cases[] = {
        {"a delete", "x.tap", [](const fs::path& folder) { return DeleteDesign(folder / "x.tap"); }},
        {"a rename", "x.qm1", [](const fs::path& folder) { return RenameDesign(folder / "x.tap", "y"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        Write(folder.Path(), before);
        if (!SetImmutable(folder / c.immutable, true))
            GTEST_SKIP() << "no immutable files here (" << std::strerror(errno) << ")";
        const TFileOutcome outcome = c.run(folder.Path());
        const std::vector<std::string> notices = RecoverPlacements(folder.Path());
        SetImmutable(folder / c.immutable, false);
        EXPECT_EQ(outcome.result, TFileResult::Failed);
        EXPECT_EQ(outcome.error, std::strerror(EPERM));
        EXPECT_TRUE(notices.empty()) << notices.front();
        EXPECT_EQ(Files(folder.Path()), before);
        for (const char* name : {"x.tap", "y.tap"})
            EXPECT_FALSE(TDesignPlace(folder / name).Write(NewWriters(kNewDesign, kNewInfo))) << name;
    }
}

// What a program told it keeps in its memory, which a test may give each
// program it runs: a notice (a lock holding a stray file) is told once by
// each memory, the process's own among them, whichever was in use meanwhile,
// and again once that memory forgot.
TEST(DesignPlace, EachPlacementMemoryTellsANoticeOnce) {
    TempFolder folder;
    fs::create_directory(folder / ".x.placing");
    WriteFileBytes(folder / ".x.placing" / "stray", kDesign);
    TPlacementSeam seam;
    seam.settleMs = 0;
    const testsupport::PlacementSeamScope seamScope(seam);
    ForgetPlacementsSeen();
    TPlacementMemory first, second;
    const auto told = [&](TPlacementMemory* memory) {
        UsePlacementMemory(memory);
        const std::size_t notices = RecoverPlacements(folder.Path()).size();
        UsePlacementMemory(nullptr);
        return notices;
    };
    EXPECT_EQ(told(nullptr), 1u);
    EXPECT_EQ(told(&first), 1u);
    EXPECT_EQ(told(&second), 1u);
    EXPECT_EQ(told(&first), 0u);
    EXPECT_EQ(told(nullptr), 0u);
    UsePlacementMemory(&second);
    ForgetPlacementsSeen();
    UsePlacementMemory(nullptr);
    EXPECT_EQ(told(&second), 1u);
    EXPECT_EQ(told(nullptr), 0u);
}

} // namespace
