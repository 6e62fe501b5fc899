// A placement cut short between any two of its steps (its process ended as a
// crash or a power cut ends it) is undone or finished the next time the
// folder is listed or a design is placed there: every file of the folder
// holds its old bytes or every one its new, and nothing hidden is left.
#include "base/WholeFile.h"
#include "design/DesignPlace.h"
#include "design/DesignType.h"
#include "tests/support/core/TestFiles.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <csignal>
#include <poll.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::FilesIn;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

using Bytes = std::vector<unsigned char>;
using Folder = std::map<std::string, Bytes>;

const Bytes kOldDesign{1, 1, 1};
const Bytes kOldInfo{2, 2};
const Bytes kOtherDesign{3, 3, 3, 3};
const Bytes kLily{4};
const Bytes kNewDesign(3000, 0x5A);
const Bytes kNewInfo(700, 0x1B);

// A folder on a disk of its own in memory where one can be mounted: the
// placement syncs every step, which a busy disk makes slow.
class Place {
public:
    const fs::path& Path() const { return disk_.Mounted() ? disk_.Path() : temp_.Path(); }
    fs::path operator/(const std::string& name) const { return Path() / name; }

private:
    testsupport::SmallDisk disk_{4 * 1024 * 1024};
    TempFolder temp_;
};

void Fill(const fs::path& folder, const Folder& files) {
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
    for (const auto& [name, bytes] : files)
        WriteFileBytes(folder / name, bytes);
}

// ---- The placing process ----
//
// A child process places the design and ends at once (as a crash ends it)
// after the cutAt-th step, counting the placement's own steps and, inside
// each writer, the moment its file beside the target is written but not yet
// renamed. Its exit code tells the step it ended after.

constexpr int kCutExit = 100;
constexpr int kDesignBeside = 20; // a writer's codes, after those of TPlaceStep
constexpr int kInfoBeside = 21;
constexpr int kPlacedExit = 0;
constexpr int kFailedExit = 1;

int cutAt = 0;                  // the step counted to cut after; 0: none
int cutAtKind = -1;             // or the first step of this kind; -1: none
int pausePipe[2] = {-1, -1};    // when set: the first step kept aside waits for a byte from the test
int pausedPipe[2] = {-1, -1};   // and tells the test it waits
int steps = 0;

void Cut(int kind) {
    ++steps;
    if (steps == cutAt || kind == cutAtKind)
        ::_exit(kCutExit + kind);
    if (pausePipe[0] >= 0 && kind == static_cast<int>(TPlaceStep::KeptAside)) {
        char byte = 0;
        (void)!::write(pausedPipe[1], "p", 1);
        (void)!::read(pausePipe[0], &byte, 1);
        pausePipe[0] = -1;
    }
}

void ClosePipes() {
    for (int* pipe : {pausePipe, pausedPipe}) {
        for (int i : {0, 1})
            if (pipe[i] >= 0)
                ::close(pipe[i]);
        pipe[0] = pipe[1] = -1;
    }
}

void OnStep(TPlaceStep step) {
    Cut(static_cast<int>(step));
}

std::function<std::error_code(const fs::path&)> Writer(const Bytes& bytes, int beside) {
    return [&bytes, beside](const fs::path& target) {
        fs::path temporary;
        const std::string content(bytes.begin(), bytes.end());
        if (const int error = platform::WriteFileBeside(target, content, 0644, temporary))
            return std::error_code(error, std::generic_category());
        Cut(beside);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            return std::error_code(errno, std::generic_category());
        return std::error_code();
    };
}

TDesignWriters Writers(bool withInfo) {
    TDesignWriters writers;
    writers.design = Writer(kNewDesign, kDesignBeside);
    if (withInfo)
        writers.info = Writer(kNewInfo, kInfoBeside);
    return writers;
}

// Places target in a child process; its exit code.
int PlaceInChild(const fs::path& target, bool withInfo, TRenameFault fault, int at, int atKind = -1) {
    const pid_t child = ::fork();
    if (child == 0) {
        cutAt = at;
        cutAtKind = atKind;
        pausePipe[0] = -1;
        SetRenameFault(fault);
        SetPlaceStepHook(OnStep);
        const TDesignPlace place(target);
        ::_exit(place.Write(Writers(withInfo)) ? kFailedExit : kPlacedExit);
    }
    if (child < 0)
        return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names the programs never list: those of the placement's journal and what it
// keeps, and the files its writers write beside their targets.
void ExpectNoneListed(const Folder& files, const Folder& before, const Folder& after) {
    for (const auto& [name, bytes] : files) {
        if (before.count(name) || after.count(name))
            continue;
        EXPECT_EQ(name[0], '.') << name;
        EXPECT_EQ(ListedDesignType(name), 0) << name;
    }
}

struct Case {
    const char* what;
    Folder before;
    const char* target;
    bool withInfo;
    Folder after;
    bool withoutLinksToo = false; // again on a file system without hard links (kept files are copies)
};

// clang-format off
const std::vector<Case> kCases{
    {"a new name", {{"lily.tap", kLily}}, "rose.tap", true,
     {{"lily.tap", kLily}, {"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}},
    {"a new name, information files off", {{"lily.tap", kLily}}, "rose.tap", false,
     {{"lily.tap", kLily}, {"rose.tap", kNewDesign}}},
    {"the same name", {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}}, "rose.tap", true,
     {{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}, true},
    {"the same name, information files off", {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}}, "rose.tap", false,
     {{"rose.tap", kNewDesign}}},
    {"another case", {{"ROSE.TAP", kOldDesign}, {"ROSE.QM1", kOldInfo}, {"lily.tap", kLily}}, "rose.tap", true,
     {{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}, {"lily.tap", kLily}}, true},
    {"another case, information files off", {{"ROSE.TAP", kOldDesign}, {"ROSE.QM1", kOldInfo}}, "rose.tap", false,
     {{"rose.tap", kNewDesign}}},
    // The information file another design reads stays its own, or is
    // replaced for both.
    {"an information file another design reads, information files off",
     {{"ROSE.TAP", kOldDesign}, {"ROSE.DST", kOtherDesign}, {"ROSE.QM1", kOldInfo}}, "rose.tap", false,
     {{"rose.tap", kNewDesign}, {"ROSE.DST", kOtherDesign}, {"ROSE.QM1", kOldInfo}}},
    {"an information file another design reads, replaced",
     {{"ROSE.TAP", kOldDesign}, {"ROSE.DST", kOtherDesign}, {"ROSE.QM1", kOldInfo}}, "rose.tap", true,
     {{"rose.tap", kNewDesign}, {"ROSE.DST", kOtherDesign}, {"rose.qm1", kNewInfo}}},
};
// clang-format on

TEST(PlacementJournal, APlacementCutAfterAnyStepIsUndoneOrFinishedWhenTheFolderIsListed) {
    for (const TRenameFault fault : {TRenameFault::None, TRenameFault::NoFlagNoLinks})
        for (const Case& c : kCases) {
            if (fault != TRenameFault::None && !c.withoutLinksToo)
                continue;
            const Place folder;
            int cut = 1;
            for (;; ++cut) {
                SCOPED_TRACE(testing::Message() << c.what << (fault == TRenameFault::None ? "" : ", no hard links")
                                                << ", cut after step " << cut);
                Fill(folder.Path(), c.before);
                const int exit = PlaceInChild(folder / c.target, c.withInfo, fault, cut);
                if (exit == kPlacedExit) {
                    EXPECT_EQ(FilesIn(folder.Path()), c.after);
                    break;
                }
                ASSERT_GE(exit, kCutExit);
                const int step = exit - kCutExit;
                ExpectNoneListed(FilesIn(folder.Path()), c.before, c.after);
                RecoverPlacements(folder.Path());
                const bool whole = step >= static_cast<int>(TPlaceStep::Whole) && step < kDesignBeside;
                EXPECT_EQ(FilesIn(folder.Path()), whole ? c.after : c.before);
                ASSERT_LT(cut, 40);
            }
            // The journal, at least one file kept or written, the design, the
            // mark: every case has had its steps cut.
            EXPECT_GE(cut, 5) << c.what;
        }
}

// Two placements of different names going on in one folder at once, both
// cut short: the next placement there, of a third name, undoes the one whose
// files were not both whole and finishes the other before it reads the folder.
TEST(PlacementJournal, APlacementInTheFolderFirstRecoversEveryOneCutShort) {
    const Place folder;
    const Folder before{{"ROSE.TAP", kOldDesign}, {"ROSE.QM1", kOldInfo}, {"lily.tap", kLily}, {"lily.qm1", kOldInfo}};
    Fill(folder.Path(), before);
    ASSERT_EQ(::pipe(pausePipe), 0);
    ASSERT_EQ(::pipe(pausedPipe), 0);
    const pid_t rose = ::fork();
    if (rose == 0) {
        SetPlaceStepHook(OnStep);
        const TDesignPlace place(folder / "rose.tap");
        ::_exit(place.Write(Writers(true)) ? kFailedExit : kPlacedExit);
    }
    ASSERT_GT(rose, 0);
    pollfd paused{pausedPipe[0], POLLIN, 0};
    ASSERT_EQ(::poll(&paused, 1, 30'000), 1) << "the placement did not reach its first file kept aside";
    ASSERT_EQ(PlaceInChild(folder / "lily.tap", true, TRenameFault::None, 0, static_cast<int>(TPlaceStep::Whole)),
              kCutExit + static_cast<int>(TPlaceStep::Whole));
    ::kill(rose, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(rose, &status, 0), rose);
    ClosePipes();
    // As they were cut: no design of the name rose visible, lily's kept files hidden beside it.
    EXPECT_EQ(FilesIn(folder.Path()).count("ROSE.TAP"), 0u);

    const TDesignPlace place(folder / "iris.tap");
    TDesignWriters writers;
    writers.design = [](const fs::path& target) {
        WriteFileBytes(target, kOtherDesign);
        return std::error_code();
    };
    ASSERT_FALSE(place.Write(writers));
    EXPECT_EQ(FilesIn(folder.Path()), (Folder{{"ROSE.TAP", kOldDesign},
                                              {"ROSE.QM1", kOldInfo},
                                              {"lily.tap", kNewDesign},
                                              {"lily.qm1", kNewInfo},
                                              {"iris.tap", kOtherDesign}}));
}

// A placement another program has going on in the folder right now (its
// first file kept aside) is not undone by a listing, and no placement of its
// name in any case starts beside it; one of another name does.
TEST(PlacementJournal, APlacementGoingOnIsLeftAloneAndNoOtherOfItsNameStarts) {
    const Place folder;
    const Folder before{{"ROSE.TAP", kOldDesign}, {"ROSE.QM1", kOldInfo}};
    Fill(folder.Path(), before);
    ASSERT_EQ(::pipe(pausePipe), 0);
    ASSERT_EQ(::pipe(pausedPipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        SetPlaceStepHook(OnStep);
        const TDesignPlace place(folder / "rose.tap");
        ::_exit(place.Write(Writers(true)) ? kFailedExit : kPlacedExit);
    }
    ASSERT_GT(child, 0);
    pollfd paused{pausedPipe[0], POLLIN, 0};
    ASSERT_EQ(::poll(&paused, 1, 30'000), 1) << "the placement did not reach its first file kept aside";
    const Folder going = FilesIn(folder.Path());

    RecoverPlacements(folder.Path());
    EXPECT_EQ(FilesIn(folder.Path()), going);
    const TDesignPlace same(folder / "Rose.Tap");
    EXPECT_EQ(same.Write(Writers(true)), std::errc::device_or_resource_busy);
    EXPECT_EQ(FilesIn(folder.Path()), going);
    const TDesignPlace other(folder / "lily.tap");
    TDesignWriters lily;
    lily.design = [&](const fs::path& target) {
        WriteFileBytes(target, kLily);
        return std::error_code();
    };
    EXPECT_FALSE(other.Write(lily));

    ASSERT_EQ(::write(pausePipe[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kPlacedExit);
    ClosePipes();
    EXPECT_EQ(FilesIn(folder.Path()),
              (Folder{{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}, {"lily.tap", kLily}}));
}

// On a disk that has become read-only, a placement cut short stays as it was
// left (nothing can be done there, and nothing fails), and no new one starts;
// once the disk can be written, the next listing undoes it.
TEST(PlacementJournal, APlacementCutShortOnADiskThatCannotBeWrittenWaitsForOneThatCan) {
    testsupport::SmallDisk disk(1024 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    const Folder before{{"ROSE.TAP", kOldDesign}, {"ROSE.QM1", kOldInfo}};
    Fill(disk.Path(), before);
    ASSERT_EQ(PlaceInChild(disk / "rose.tap", true, TRenameFault::None, 0, static_cast<int>(TPlaceStep::DesignWritten)),
              kCutExit + static_cast<int>(TPlaceStep::DesignWritten));
    const Folder left = FilesIn(disk.Path());
    const auto remount = [&](unsigned long flags) {
        return ::mount("tmpfs", disk.Path().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV | flags, nullptr);
    };
    ASSERT_EQ(remount(MS_RDONLY), 0) << std::strerror(errno);

    RecoverPlacements(disk.Path());
    EXPECT_EQ(FilesIn(disk.Path()), left);
    const TDesignPlace place(disk / "lily.tap");
    EXPECT_TRUE(place.Write(Writers(false)));
    EXPECT_EQ(FilesIn(disk.Path()), left);

    ASSERT_EQ(remount(0), 0) << std::strerror(errno);
    RecoverPlacements(disk.Path());
    EXPECT_EQ(FilesIn(disk.Path()), before);
}

// The journal as the recovery reads it: whole, it reads as written; cut
// anywhere before its end it is no journal (nothing was done yet when it
// took its name cut); a mark of whole files cut short is no mark. Names that
// are no plain names of the folder, or hidden names that are no kept names of
// their originals, make it no journal.
TEST(PlacementJournal, TheJournalReadsAsWrittenAndNothingElseIsTakenForOne) {
    TPlacementJournal journal;
    journal.written = {"rose.tap", "rose.qm1"};
    journal.fresh = {"rose.qm1"};
    journal.kept = {{"ROSE.TAP", ".ROSE.TAP.kept0", false}, {"rose.tap", ".rose.tap.kept12", true}};
    const std::string bytes = EncodePlacementJournal(journal);
    EXPECT_EQ(ParsePlacementJournal(bytes), journal);
    const std::string marked = bytes + std::string(PlacementWholeMark());
    TPlacementJournal whole = journal;
    whole.whole = true;
    EXPECT_EQ(ParsePlacementJournal(marked), whole);
    for (std::size_t size = 0; size < marked.size(); ++size) {
        SCOPED_TRACE(size);
        const std::optional<TPlacementJournal> cut = ParsePlacementJournal(std::string_view(marked).substr(0, size));
        if (size < bytes.size())
            EXPECT_FALSE(cut);
        else
            EXPECT_EQ(cut, journal);
    }
    const auto with = [&](TPlacementJournal changed) { return ParsePlacementJournal(EncodePlacementJournal(changed)); };
    TPlacementJournal bad = journal;
    bad.written.push_back("../rose.tap");
    EXPECT_FALSE(with(bad));
    bad = journal;
    bad.fresh.push_back("lily.tap"); // removed, but never written
    EXPECT_FALSE(with(bad));
    bad = journal;
    bad.kept[0].hidden = "lily.tap";
    EXPECT_FALSE(with(bad));

    // The names a placement's files go by are hidden from both programs' lists.
    for (const char* name : {".ROSE.TAP.kept0", ".rose.tap.kept12", ".rose.placing", ".rose.placing.a1B2c3",
                             "..ROSE.TAP.kept0.Zz09aa"}) {
        EXPECT_TRUE(IsPlacementFile(name)) << name;
        EXPECT_EQ(ListedDesignType(name), 0) << name;
    }
    for (const char* name : {"rose.tap", "rose.kept0", ".kept", "rose.placing", ".rose.tap"})
        EXPECT_FALSE(IsPlacementFile(name)) << name;
}

} // namespace
