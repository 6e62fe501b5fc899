// A placement cut short between any two of its steps (its process ended as a
// crash or a power cut ends it) is undone or finished the next time the
// folder is listed or a design is placed there: every file of the folder
// holds its old bytes or every one its new, and nothing hidden is left.
#include "base/WholeFile.h"
#include "design/DesignPlace.h"
#include "design/DesignType.h"
#include "tests/support/core/PlacementSeam.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/support/core/TestFiles.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <csignal>
#include <poll.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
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

// Places target in a child process that waits at its first file kept aside
// until ResumePlacement; its process id once it waits there, or -1.
pid_t StartPausedPlacement(const fs::path& target) {
    if (::pipe(pausePipe) != 0 || ::pipe(pausedPipe) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        SetPlaceStepHook(OnStep);
        const TDesignPlace place(target);
        ::_exit(place.Write(Writers(true)) ? kFailedExit : kPlacedExit);
    }
    pollfd paused{pausedPipe[0], POLLIN, 0};
    if (child > 0 && ::poll(&paused, 1, 30'000) != 1) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

// Lets the paused placement go on; its exit code once it has ended.
int ResumePlacement(pid_t child) {
    int status = 0;
    const bool ended = ::write(pausePipe[1], "g", 1) == 1 && ::waitpid(child, &status, 0) == child;
    ClosePipes();
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    const pid_t rose = StartPausedPlacement(folder / "rose.tap");
    ASSERT_GT(rose, 0) << "the placement did not reach its first file kept aside";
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
    const pid_t child = StartPausedPlacement(folder / "rose.tap");
    ASSERT_GT(child, 0) << "the placement did not reach its first file kept aside";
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

    EXPECT_EQ(ResumePlacement(child), kPlacedExit);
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

    // Its writer, a rename's old name and the identities recorded as the
    // placement goes on read as written; a record cut short was never made,
    // and nothing follows the mark. A journal of the older form still reads.
    TPlacementJournal going = journal;
    going.writer = TPlacementJournal::TWriter{"host/id", "boot", "42", "1234"};
    going.from = "ROSE";
    going.keptIds = {{0, "1.2.3.4", "1.2.3.4"}, {1, "1.5.6.7", "-"}};
    going.writtenIds = {{0, false, "-"}, {0, true, "1.9.3000.11"}};
    const std::string recorded = EncodePlacementJournal(going);
    EXPECT_EQ(ParsePlacementJournal(recorded), going);
    TPlacementJournal unrecorded = going;
    unrecorded.writtenIds.pop_back();
    EXPECT_EQ(ParsePlacementJournal(recorded.substr(0, recorded.size() - 3)), unrecorded);
    EXPECT_FALSE(ParsePlacementJournal(recorded + std::string(PlacementWholeMark()) + "W1 1.1.1.1\n"));
    for (const char* record : {"W2 1.1.1.1\n", "K0 1.1.1\n", "W0 -\n", "X0 1.1.1.1\n"})
        EXPECT_FALSE(ParsePlacementJournal(recorded + record)) << record;
    TPlacementJournal older = journal;
    older.format = 1;
    EXPECT_EQ(ParsePlacementJournal(EncodePlacementJournal(older)), older);

    // It names only files of its own name: designs and information files,
    // and those of a rename's old name.
    EXPECT_TRUE(PlacementJournalNamesOwn(journal, "rose"));
    EXPECT_FALSE(PlacementJournalNamesOwn(journal, "tulip"));
    TPlacementJournal renamed;
    renamed.from = "Old";
    renamed.written = {"NW.tap", "nw.QM1"};
    renamed.kept = {{"OLD.tap", ".OLD.tap.kept0", false}};
    EXPECT_TRUE(PlacementJournalNamesOwn(renamed, "nw"));
    renamed.written.push_back("nw.txt");
    EXPECT_FALSE(PlacementJournalNamesOwn(renamed, "nw"));

    // The names a placement's files go by are hidden from both programs' lists.
    for (const char* name : {".ROSE.TAP.kept0", ".rose.tap.kept12", ".rose.placing", ".rose.placing.a1B2c3",
                             "..ROSE.TAP.kept0.Zz09aa"}) {
        EXPECT_TRUE(IsPlacementFile(name)) << name;
        EXPECT_EQ(ListedDesignType(name), 0) << name;
    }
    for (const char* name : {"rose.tap", "rose.kept0", ".kept", "rose.placing", ".rose.tap"})
        EXPECT_FALSE(IsPlacementFile(name)) << name;
}

using SeamScope = testsupport::PlacementSeamScope;

bool Names(const std::vector<std::string>& notices, const std::string& name) {
    return std::any_of(notices.begin(), notices.end(),
                       [&](const std::string& notice) { return notice.find(name) != std::string::npos; });
}

// A placement cut short, then the operator's own files under its names: the
// next listing leaves them as they are (and tells what it had to leave).
TEST(PlacementJournal, FilesThatAreNotThePlacementsOwnAreLeftAsTheyAre) {
    const struct {
        const char* what;
        Folder before;
        TPlaceStep cutAfter;
        Folder operatorFiles; // put under their names after the cut (renamed over what is there)
        Folder after;
    } cases[] = {
        {"the operator's design and information file where the save wrote nothing yet",
         {{"lily.tap", kLily}}, TPlaceStep::JournalWritten,
         {{"rose.tap", kOtherDesign}, {"rose.qm1", kOldInfo}},
         {{"lily.tap", kLily}, {"rose.tap", kOtherDesign}, {"rose.qm1", kOldInfo}}},
        {"a newer design renamed over the one kept aside",
         {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}}, TPlaceStep::KeptAside,
         {{"rose.tap", kOtherDesign}},
         {{"rose.tap", kOtherDesign}, {"rose.qm1", kOldInfo}, {".rose.tap.kept0", kOldDesign}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Place folder;
        Fill(folder.Path(), c.before);
        ASSERT_EQ(PlaceInChild(folder / "rose.tap", true, TRenameFault::None, 0, static_cast<int>(c.cutAfter)),
                  kCutExit + static_cast<int>(c.cutAfter));
        for (const auto& [name, bytes] : c.operatorFiles) {
            WriteFileBytes(folder / "operator.part", bytes);
            fs::rename(folder / "operator.part", folder / name);
        }
        const std::vector<std::string> notices = RecoverPlacements(folder.Path());
        EXPECT_EQ(FilesIn(folder.Path()), c.after);
        EXPECT_TRUE(Names(notices, "rose.tap")) << ::testing::PrintToString(notices);
    }

    // A journal of the older form, without identities or writer: once quiet,
    // what it kept comes back where the name is free; what it wrote cannot
    // be told from another's file and stays.
    const Place folder;
    SeamScope seam;
    seam.Set({.locksUnseen = false, .computer = {}, .quietMs = 0});
    TPlacementJournal older;
    older.format = 1;
    older.written = {"rose.tap", "rose.qm1"};
    older.fresh = older.written;
    older.kept = {{"ROSE.TAP", ".ROSE.TAP.kept0", false}};
    const std::string bytes = EncodePlacementJournal(older);
    Fill(folder.Path(), {{".rose.placing", Bytes(bytes.begin(), bytes.end())},
                         {".ROSE.TAP.kept0", kOldDesign},
                         {"rose.tap", kNewDesign}});
    const std::vector<std::string> notices = RecoverPlacements(folder.Path());
    EXPECT_EQ(FilesIn(folder.Path()), (Folder{{"ROSE.TAP", kOldDesign}, {"rose.tap", kNewDesign}}));
    EXPECT_TRUE(Names(notices, "rose.tap")) << ::testing::PrintToString(notices);
}

// A journal that names designs of another name, or that cannot be read (a
// damaged one, a folder or a link in its place, one too big): nothing it
// names is touched; once it has stayed unchanged long enough, what was kept
// aside of its own name comes back where the name is free, the journal
// goes, the operator is told, and the name can be saved again.
TEST(PlacementJournal, AJournalOfOtherNamesOrUnreadableNeitherTouchesThemNorBlocksItsName) {
    TPlacementJournal tulipWritten;
    tulipWritten.written = {"tulip.tap", "tulip.qm1"};
    tulipWritten.fresh = tulipWritten.written;
    TPlacementJournal tulipKept;
    tulipKept.written = {"tulip.tap"};
    tulipKept.kept = {{"tulip.tap", ".tulip.tap.kept0", true}};
    const auto bytesOf = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    const std::string tooBig = EncodePlacementJournal(tulipWritten) + std::string(70'000, 'x');
    const struct {
        const char* what;
        std::function<void(const fs::path&)> journal; // makes .rose.placing
        Folder before;
        Folder after;
    } cases[] = {
        {"names another design's files as written",
         [&](const fs::path& at) { WriteFileBytes(at, bytesOf(EncodePlacementJournal(tulipWritten))); },
         {{"tulip.tap", kLily}, {"tulip.qm1", kOldInfo}}, {{"tulip.tap", kLily}, {"tulip.qm1", kOldInfo}}},
        {"names another design as kept, beside an old kept copy of it",
         [&](const fs::path& at) { WriteFileBytes(at, bytesOf(EncodePlacementJournal(tulipKept))); },
         {{"tulip.tap", kLily}, {".tulip.tap.kept0", kOldDesign}},
         {{"tulip.tap", kLily}, {".tulip.tap.kept0", kOldDesign}}},
        {"damaged", [&](const fs::path& at) { WriteFileBytes(at, bytesOf("qimra placement 2\nw\x01")); },
         {{".rose.tap.kept0", kOldDesign}, {"rose.qm1", kOldInfo}}, {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}}},
        {"too big", [&](const fs::path& at) { WriteFileBytes(at, bytesOf(tooBig)); },
         {{".rose.tap.kept0", kOldDesign}}, {{"rose.tap", kOldDesign}}},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); },
         {{".rose.tap.kept0", kOldDesign}, {"rose.tap", kOtherDesign}},
         {{".rose.tap.kept0", kOldDesign}, {"rose.tap", kOtherDesign}}},
        {"a link", [](const fs::path& at) { fs::create_symlink("elsewhere", at); },
         {{".ROSE.QM1.kept3", kOldInfo}}, {{"ROSE.QM1", kOldInfo}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Place folder;
        SeamScope seam;
        Fill(folder.Path(), c.before);
        const fs::path journal = folder / ".rose.placing";
        c.journal(journal);
        // Its writer may be writing it right now.
        EXPECT_TRUE(RecoverPlacements(folder.Path()).empty());
        EXPECT_TRUE(fs::exists(fs::symlink_status(journal)));
        seam.Set({.locksUnseen = false, .computer = {}, .quietMs = 0});
        const std::vector<std::string> notices = RecoverPlacements(folder.Path());
        EXPECT_TRUE(Names(notices, ".rose.placing")) << ::testing::PrintToString(notices);
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
        EXPECT_EQ(FilesIn(folder.Path()), c.after);
        EXPECT_FALSE(TDesignPlace(folder / "rose.tap").Write(Writers(false)));
    }
}

// A placement going on where the listing cannot see its lock (from another
// computer, or another mount of a share: shown here by a seam that hides the
// lock, since a second mount of a local folder shares its locks): a writer of
// this computer that is still there keeps it going; one that cannot be told
// keeps it going while its journal is fresh. Once a listing has judged it
// over and undone it, the placement reports failure and writes nothing.
TEST(PlacementJournal, APlacementWhoseLockIsNotSeenIsLeftAloneWhileItsWriterGoesOn) {
    const Place folder;
    SeamScope seam;
    const Folder before{{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}};
    Fill(folder.Path(), before);
    const pid_t child = StartPausedPlacement(folder / "rose.tap");
    ASSERT_GT(child, 0) << "the placement did not reach its first file kept aside";
    const Folder going = FilesIn(folder.Path());

    seam.Set({.locksUnseen = true, .computer = {}, .quietMs = TPlacementSeam().quietMs});
    RecoverPlacements(folder.Path());
    const Folder seenByWriter = FilesIn(folder.Path());
    seam.Set({.locksUnseen = true, .computer = "another", .quietMs = TPlacementSeam().quietMs});
    RecoverPlacements(folder.Path());
    const Folder seenFresh = FilesIn(folder.Path());
    seam.Set({.locksUnseen = true, .computer = "another", .quietMs = 0});
    RecoverPlacements(folder.Path());
    const Folder judgedOver = FilesIn(folder.Path());

    const int exit = ResumePlacement(child);
    EXPECT_EQ(seenByWriter, going);
    EXPECT_EQ(seenFresh, going);
    EXPECT_EQ(judgedOver, before);
    EXPECT_EQ(exit, kFailedExit);
    EXPECT_EQ(FilesIn(folder.Path()), before);
}

// Listings of the folder while designs are saved there, as fast as both
// go: no save fails, none is undone.
TEST(PlacementJournal, AListingAtTheSameTimeNeverFailsOrUndoesASave) {
    const Place folder;
    Fill(folder.Path(), {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}});
    std::atomic<bool> saving{true};
    std::thread lister([&] {
        while (saving)
            RecoverPlacements(folder.Path());
    });
    int failed = 0;
    std::string first;
    for (int i = 0; i < 300; ++i) {
        const std::error_code error = TDesignPlace(folder / "rose.tap").Write(Writers(true));
        if (error && !failed++)
            first = error.message();
    }
    saving = false;
    lister.join();
    EXPECT_EQ(failed, 0) << first;
    EXPECT_EQ(FilesIn(folder.Path()), (Folder{{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}));
}

// On a share whose links of one file do not share its number, a file kept
// aside is a copy: a placement cut short, undone, and one that ends, leave
// no kept file behind.
TEST(PlacementJournal, WhereLinksDoNotShareANumberNoKeptFileIsLeft) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.LinksOfTheirOwnNumber();
    const Folder before{{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}};
    Fill(share.Path(), before);
    const int kept = static_cast<int>(TPlaceStep::KeptAside);
    ASSERT_EQ(PlaceInChild(share / "rose.tap", true, TRenameFault::None, 0, kept), kCutExit + kept);
    RecoverPlacements(share.Path());
    EXPECT_EQ(FilesIn(share.Path()), before);
    EXPECT_FALSE(TDesignPlace(share / "rose.tap").Write(Writers(true)));
    EXPECT_EQ(FilesIn(share.Path()), (Folder{{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}));
}

} // namespace
