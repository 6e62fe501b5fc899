// A placement cut short between any two of its steps (its process ended as a
// crash or a power cut ends it) is finished the next time the folder is
// listed or a design is placed there once its record was made, and changed
// nothing visible before: every design and information file holds its old
// bytes or every one its new. Its record is read safely whatever is found
// under its name, and what earlier builds left is met.
#include "base/WholeFile.h"
#include "design/DesignPlace.h"
#include "design/DesignType.h"
#include "tests/support/core/FilesBetween.h"
#include "tests/support/core/PlacementSeam.h"
#include "tests/support/core/TestFiles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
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

Bytes BytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A folder on a disk of its own in memory where one can be mounted: the
// placement syncs its steps, which a busy disk makes slow.
class Place {
public:
    const fs::path& Path() const { return disk_.Mounted() ? disk_.Path() : temp_.Path(); }
    fs::path operator/(const std::string& name) const { return Path() / name; }

private:
    testsupport::SmallDisk disk_{4 * 1024 * 1024};
    TempFolder temp_;
};

// Every entry of a folder: its files by name with their bytes, and a folder
// in it (a placement's record) as its name and "/", with its files as
// "<folder>/<name>".
Folder EntriesIn(const fs::path& folder) {
    Folder entries = FilesIn(folder);
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_directory())
            continue;
        const std::string name = entry.path().filename().string();
        entries[name + "/"];
        for (const auto& [inner, bytes] : FilesIn(entry.path()))
            entries[name + "/" + inner] = bytes;
    }
    return entries;
}

void Fill(const fs::path& folder, const Folder& files) {
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
    for (const auto& [name, bytes] : files)
        WriteFileBytes(folder / name, bytes);
}

// A placement's hidden files that never made their record, and a record it
// began but never wrote whole: left by a crash, they change nothing visible.
bool IsUncommittedLeftover(const std::string& name, const Bytes& bytes = {}) {
    const std::size_t slash = name.find('/');
    if (slash != std::string::npos)
        return IsPlacementFile(name.substr(0, slash)) &&
               (slash + 1 == name.size() ||
                !ParsePlacementRecord(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return IsPlacementFile(name) && name.find(".placing") == std::string::npos &&
           name.find(".kept") == std::string::npos;
}

Folder WithoutLeftovers(Folder files) {
    std::erase_if(files, [](const auto& entry) { return IsUncommittedLeftover(entry.first, entry.second); });
    return files;
}

TDesignWriters Writers(bool withInfo) {
    TDesignWriters writers;
    writers.design = [](const fs::path& target) {
        return std::error_code(platform::WriteWholeFile(target, std::string(kNewDesign.begin(), kNewDesign.end()), 0644),
                               std::generic_category());
    };
    if (withInfo)
        writers.info = [](const fs::path& target) {
            return std::error_code(platform::WriteWholeFile(target, std::string(kNewInfo.begin(), kNewInfo.end()), 0644),
                                   std::generic_category());
        };
    return writers;
}

// ---- The placing process ----
//
// A child process places the design and ends at once (as a crash ends it)
// after its cutAt-th step, or after the first step of a kind. Its exit code
// tells the step it ended after.

constexpr int kCutExit = 100;
constexpr int kPlacedExit = 0;
constexpr int kFailedExit = 1;

int cutAt = 0;
int cutAtKind = -1;
int steps = 0;

void OnStep(TPlaceStep step) {
    ++steps;
    if (steps == cutAt || static_cast<int>(step) == cutAtKind)
        ::_exit(kCutExit + static_cast<int>(step));
}

int PlaceInChild(const fs::path& target, bool withInfo, int at, int atKind = -1) {
    const pid_t child = ::fork();
    if (child == 0) {
        cutAt = at;
        cutAtKind = atKind;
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

constexpr int kCommitted = static_cast<int>(TPlaceStep::Committed);

struct Case {
    const char* what;
    Folder before;
    const char* target;
    bool withInfo;
    Folder after;
};

// clang-format off
const std::vector<Case> kCases{
    {"a new name", {{"lily.tap", kLily}}, "rose.tap", true,
     {{"lily.tap", kLily}, {"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}},
    {"a new name, information files off", {{"lily.tap", kLily}}, "rose.tap", false,
     {{"lily.tap", kLily}, {"rose.tap", kNewDesign}}},
    {"the same name", {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}}, "rose.tap", true,
     {{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}},
    {"the same name, information files off", {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}}, "rose.tap", false,
     {{"rose.tap", kNewDesign}}},
    {"another case", {{"ROSE.TAP", kOldDesign}, {"ROSE.QM1", kOldInfo}, {"lily.tap", kLily}}, "rose.tap", true,
     {{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}, {"lily.tap", kLily}}},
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

TEST(Placement, APlacementCutAfterAnyStepIsFinishedOnceMadeAndChangedNothingBefore) {
    for (const Case& c : kCases) {
        const Place folder;
        int cut = 1;
        for (;; ++cut) {
            SCOPED_TRACE(testing::Message() << c.what << ", cut after step " << cut);
            Fill(folder.Path(), c.before);
            const int exit = PlaceInChild(folder / c.target, c.withInfo, cut);
            if (exit == kPlacedExit) {
                EXPECT_EQ(EntriesIn(folder.Path()), c.after);
                break;
            }
            ASSERT_GE(exit, kCutExit);
            const bool made = exit - kCutExit >= kCommitted;
            // What an operator sees before any listing: the old files until
            // the record is made.
            if (!made) {
                for (const auto& [name, bytes] : EntriesIn(folder.Path())) {
                    EXPECT_TRUE(IsUncommittedLeftover(name, bytes) || c.before.count(name)) << name;
                }
            }
            RecoverPlacements(folder.Path());
            const Folder listed = EntriesIn(folder.Path());
            EXPECT_EQ(made ? listed : WithoutLeftovers(listed), made ? c.after : c.before);
            ASSERT_LT(cut, 40);
        }
        // The new files, the record and each visible step: every case has had its steps cut.
        EXPECT_GE(cut, 4) << c.what;
    }
}

// A placement made and cut short, met by the next save of its name in the
// same program: it is finished first, and the save then takes the name.
// No record blocks a name.
TEST(Placement, ARecordMetByTheNextSaveOfItsNameIsFinishedFirst) {
    const Place folder;
    Fill(folder.Path(), {{"ROSE.TAP", kOldDesign}, {"ROSE.QM1", kOldInfo}});
    ASSERT_EQ(PlaceInChild(folder / "rose.tap", true, 0, kCommitted), kCutExit + kCommitted);
    ASSERT_TRUE(fs::exists(folder / ".rose.placing"));
    TDesignWriters writers;
    writers.design = [](const fs::path& target) {
        WriteFileBytes(target, kOtherDesign);
        return std::error_code();
    };
    writers.info = [](const fs::path& target) {
        WriteFileBytes(target, kLily);
        return std::error_code();
    };
    // The new design of another case: the pair the crashed save made goes.
    EXPECT_FALSE(TDesignPlace(folder / "Rose.Tap").Write(writers));
    EXPECT_EQ(EntriesIn(folder.Path()), (Folder{{"Rose.Tap", kOtherDesign}, {"Rose.qm1", kLily}}));
}

// On a disk that has become read-only, a placement made and cut short stays
// as it was left (nothing can be done there, nothing is said, and nothing
// fails), and no new one is made; once the disk can be written, the next
// listing finishes it.
TEST(Placement, APlacementCutShortOnADiskThatCannotBeWrittenWaitsForOneThatCan) {
    testsupport::SmallDisk disk(1024 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    Fill(disk.Path(), {{"ROSE.TAP", kOldDesign}, {"ROSE.QM1", kOldInfo}});
    ASSERT_EQ(PlaceInChild(disk / "rose.tap", true, 0, kCommitted), kCutExit + kCommitted);
    const Folder left = EntriesIn(disk.Path());
    const auto remount = [&](unsigned long flags) {
        return ::mount("tmpfs", disk.Path().c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV | flags, nullptr);
    };
    ASSERT_EQ(remount(MS_RDONLY), 0) << std::strerror(errno);

    EXPECT_TRUE(RecoverPlacements(disk.Path()).empty());
    EXPECT_EQ(EntriesIn(disk.Path()), left);
    EXPECT_TRUE(TDesignPlace(disk / "lily.tap").Write(Writers(false)));
    EXPECT_EQ(EntriesIn(disk.Path()), left);

    ASSERT_EQ(remount(0), 0) << std::strerror(errno);
    RecoverPlacements(disk.Path());
    EXPECT_EQ(EntriesIn(disk.Path()), (Folder{{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}));
}

// ---- The record ----

// A record of the build before this one, with its steps.
TPlacementRecord RoseRecord() {
    TPlacementRecord record;
    record.version = 4;
    record.token = "0123456789ab";
    record.steps = {{true, PlacementTemporaryName("rose.tap", record.token), "rose.tap", {3000, 7}},
                    {true, PlacementTemporaryName("rose.qm1", record.token), "rose.qm1", {700, 8}},
                    {false, "ROSE.TAP", {}, {3, 9}},
                    {false, "ROSE.QM1", {}, {2, 10}}};
    return record;
}

// The input that stopped both programs: a record line of the earlier
// journal starting with a blank, then 20 digits.
std::string CrashingJournal() {
    std::string bytes = "qimra placement 2\n";
    bytes += std::string("wrose.tap") + '\0' + "krose.tap" + '\0' + ".rose.tap.kept0" + '\0' + "1.";
    bytes += " 99999999999999999999\n";
    return bytes;
}

TEST(PlacementRecord, ReadsAsWrittenAndNothingElseIsTakenForOne) {
    const TPlacementRecord record = RoseRecord();
    const std::string bytes = EncodePlacementRecord(record);
    EXPECT_EQ(ParsePlacementRecord(bytes), record);
    TPlacementRecord renamed = record;
    renamed.from = "Old";
    EXPECT_EQ(ParsePlacementRecord(EncodePlacementRecord(renamed)), renamed);

    // Cut anywhere, or any byte changed: not whole.
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(ParsePlacementRecord(std::string_view(bytes).substr(0, size))) << size;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        std::string changed = bytes;
        changed[at] ^= 0x20;
        EXPECT_FALSE(ParsePlacementRecord(changed)) << at;
    }
    EXPECT_FALSE(ParsePlacementRecord(bytes + "x"));

    // Whole, but naming what no placement writes: a hidden file of another
    // token, a path out of the folder, a hidden file of a placement removed.
    const struct {
        const char* what;
        std::function<void(TPlacementRecord&)> change;
    } bad[] = {
        {"another token", [](TPlacementRecord& r) { r.steps[0].name = PlacementTemporaryName("rose.tap", "ffffffffffff"); }},
        {"out of the folder", [](TPlacementRecord& r) { r.steps[2].name = "../rose.tap"; }},
        {"a move out of the folder", [](TPlacementRecord& r) { r.steps[0].target = "../rose.tap"; }},
        {"a record removed", [](TPlacementRecord& r) { r.steps[2].name = ".rose.placing"; }},
        {"no steps", [](TPlacementRecord& r) { r.steps.clear(); }},
        {"a short token", [](TPlacementRecord& r) { r.token = "0123"; }},
        {"a rename's old name with an extension", [](TPlacementRecord& r) { r.from = "old.tap"; }},
    };
    for (const auto& b : bad) {
        TPlacementRecord changed = record;
        b.change(changed);
        EXPECT_FALSE(ParsePlacementRecord(EncodePlacementRecord(changed))) << b.what;
    }
    EXPECT_FALSE(ParsePlacementRecord(CrashingJournal()));

    // This build's records say what is made; each reads as written, and one
    // naming what it may not, or of a kind it may not be, reads as none.
    const auto ours = [](TPlacementRecord::TKind kind, std::string design, std::string info, std::string newDesign,
                         std::string primary) {
        TPlacementRecord r;
        r.token = "0123456789ab";
        r.kind = kind;
        r.design = std::move(design);
        r.info = std::move(info);
        r.newDesign = std::move(newDesign);
        r.primary = std::move(primary);
        return r;
    };
    using TKind = TPlacementRecord::TKind;
    for (const TPlacementRecord& r : {ours(TKind::Save, "Rose.tap", "rose.QM1", "", ""), ours(TKind::Save, "rose.dst", "", "", ""),
                                      ours(TKind::Delete, "rose.tap", "", "", ""),
                                      ours(TKind::Rename, "rose.tap", "", "tulip.tap", ""),
                                      ours(TKind::Joined, "", "", "", "lily")}) {
        const std::string written = EncodePlacementRecord(r);
        EXPECT_EQ(ParsePlacementRecord(written), r) << written;
        EXPECT_FALSE(ParsePlacementRecord(written.substr(0, written.size() - 1)));
    }
    for (const TPlacementRecord& r :
         {ours(TKind::Save, "../rose.tap", "", "", ""), ours(TKind::Save, "rose.tap", "tulip.qm1", "", ""),
          ours(TKind::Save, "rose.txt", "", "", ""), ours(TKind::Delete, ".rose.placing", "", "", ""),
          ours(TKind::Rename, "rose.tap", "", "rose.tap", ""), ours(TKind::Rename, "rose.tap", "", "", ""),
          ours(TKind::Joined, "", "", "", "Lily"), ours(TKind::Joined, "", "", "", "../x"),
          ours(static_cast<TKind>('x'), "rose.tap", "", "", "")})
        EXPECT_FALSE(ParsePlacementRecord(EncodePlacementRecord(r))) << EncodePlacementRecord(r);
    // A save of its information file alone (its new file in its hidden
    // folder, keeping the tail of the one it replaces or not, or made only
    // where none is) reads as written; its flags on a record that brings no
    // information file, or is no save, read as none, and so does one made
    // only where none is that keeps a tail or is no save of that file alone.
    const auto alone = [&](TKind kind, std::string info, bool stays, bool tail, bool infoNew = false) {
        TPlacementRecord r = ours(kind, "rose.tap", std::move(info), "", "");
        r.newInFence = kind == TKind::Save;
        r.designStays = stays;
        r.keepsTail = tail;
        r.infoNew = infoNew;
        return r;
    };
    for (const TPlacementRecord& r : {alone(TKind::Save, "rose.qm1", true, false), alone(TKind::Save, "ROSE.qm1", true, true),
                                      alone(TKind::Save, "rose.qm1", true, false, true)})
        EXPECT_EQ(ParsePlacementRecord(EncodePlacementRecord(r)), r) << EncodePlacementRecord(r);
    for (const TPlacementRecord& r : {alone(TKind::Save, "", true, false), alone(TKind::Save, "rose.qm1", false, true),
                                      alone(TKind::Delete, "", true, false), alone(TKind::Save, "rose.qm1", false, false, true),
                                      alone(TKind::Save, "rose.qm1", true, true, true), alone(TKind::Save, "", true, false, true),
                                      alone(TKind::Delete, "", false, false, true)})
        EXPECT_FALSE(ParsePlacementRecord(EncodePlacementRecord(r))) << EncodePlacementRecord(r);
    EXPECT_TRUE(PlacementRecordNamesOwn(ours(TKind::Save, "Rose.tap", "rose.qm1", "", ""), "rose"));
    EXPECT_TRUE(PlacementRecordNamesOwn(ours(TKind::Rename, "tulip.tap", "", "Rose.tap", ""), "rose"));
    EXPECT_FALSE(PlacementRecordNamesOwn(ours(TKind::Rename, "tulip.tap", "", "Rose.tap", ""), "tulip"));
    EXPECT_TRUE(PlacementRecordNamesOwn(ours(TKind::Joined, "", "", "", "rose"), "tulip"));
    EXPECT_FALSE(PlacementRecordNamesOwn(ours(TKind::Joined, "", "", "", "tulip"), "rose"));

    // It names only files of its own name: what goes is a design or an
    // information file of it, or of a rename's old name.
    EXPECT_TRUE(PlacementRecordNamesOwn(record, "rose"));
    EXPECT_FALSE(PlacementRecordNamesOwn(record, "tulip"));
    EXPECT_TRUE(PlacementRecordNamesOwn(renamed, "rose"));
    renamed.steps.push_back({false, "OLD.tap", {}, {}});
    EXPECT_TRUE(PlacementRecordNamesOwn(renamed, "rose"));
    renamed.steps.push_back({false, "rose.txt", {}, {}});
    EXPECT_FALSE(PlacementRecordNamesOwn(renamed, "rose"));

    // The names a placement's files go by are hidden from both programs' lists.
    for (const char* name : {".rose.placing", ".rose.tap.0123456789ab.saving", "..rose.tap.0123456789ab.saving.a1B2c3",
                             ".ROSE.TAP.0123456789ab.gone", ".0123456789ab.making", ".0123456789ab.own",
                             ".0123456789ab.ended",
                             ".ROSE.TAP.kept0", "..rose.placing.a1B2c3", "..ROSE.TAP.kept0.Zz09aa"}) {
        EXPECT_TRUE(IsPlacementFile(name)) << name;
        EXPECT_EQ(ListedDesignType(name), 0) << name;
    }
    for (const char* name : {"rose.tap", "rose.kept0", ".kept", "rose.placing", ".rose.tap", ".rose.tap.xyz.saving",
                             "..placing"})
        EXPECT_FALSE(IsPlacementFile(name)) << name;
}

// Whatever the fuzzer of the record found is read without fault.
TEST(PlacementRecord, TheFuzzersCorpusIsReadWithoutFault) {
    const fs::path corpus = fs::path(QIMRA_FUZZ_CORPUS_DIR) / "placement_record";
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    int read = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const Bytes bytes = testsupport::ReadFileBytes(entry.path());
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (const std::optional<TPlacementRecord> record = ParsePlacementRecord(text)) {
            EXPECT_EQ(ParsePlacementRecord(EncodePlacementRecord(*record)), record) << entry.path();
            (void)PlacementRecordNamesOwn(*record, "rose");
        }
        ++read;
    }
    EXPECT_GT(read, 10);
}

using SeamScope = testsupport::PlacementSeamScope;

bool Names(const std::vector<std::string>& notices, const std::string& name) {
    return std::any_of(notices.begin(), notices.end(),
                       [&](const std::string& notice) { return notice.find(name) != std::string::npos; });
}

// A record that is not whole, cannot be read, or names another design's
// files: no listing acts on it or stops on it, the operator is told once
// which record it is, and the next save of its name removes it and is made.
TEST(Placement, ARecordThatCannotBeReadNeverStopsAListingNorBlocksItsName) {
    TPlacementRecord tulip;
    tulip.token = "0123456789ab";
    tulip.steps = {{false, "tulip.tap", {}, {}}, {false, "tulip.qm1", {}, {}}};
    TPlacementRecord forged = tulip;
    forged.from = "tulip";
    forged.steps = {{false, "tulip.tap", {}, MarkOfBytes(std::string(kLily.begin(), kLily.end()))},
                    {false, "tulip.qm1", {}, MarkOfBytes(std::string(kOldInfo.begin(), kOldInfo.end()))}};
    const TPlacementRecord rose = RoseRecord();
    const std::string whole = EncodePlacementRecord(rose);
    // Its folder holding the file given.
    const auto inFolder = [](const std::string& name, const std::string& bytes) {
        return [=](const fs::path& at) {
            fs::create_directory(at);
            WriteFileBytes(at / name, BytesOf(bytes));
        };
    };
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make; // makes .rose.placing
    } cases[] = {
        {"names another design's files", inFolder(tulip.token, EncodePlacementRecord(tulip))},
        {"removes another design as a rename that moves nothing", inFolder(forged.token, EncodePlacementRecord(forged))},
        {"cut short", inFolder(rose.token, whole.substr(0, whole.size() / 2))},
        {"empty", inFolder(rose.token, "")},
        {"under another token", inFolder("ffffffffffff", whole)},
        {"damaged", inFolder(rose.token, "qimra placement 3\nt\x01")},
        {"too big", inFolder(rose.token, whole + std::string(70'000, 'x'))},
        {"a file that is no record in it (a sync tool's)", inFolder("desktop.ini", "[x]")},
        {"a folder of a sync tool's versions in it",
         [](const fs::path& at) {
             fs::create_directories(at / ".stversions" / "old");
             WriteFileBytes(at / ".stversions" / "old" / "rose.tap~1", kOldDesign);
         }},
        {"a file in its place", [&](const fs::path& at) { WriteFileBytes(at, BytesOf(whole)); }},
        {"a link in its place", [](const fs::path& at) { fs::create_symlink("elsewhere", at); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Place folder;
        SeamScope seam;
        const Folder before{{"tulip.tap", kLily}, {"tulip.qm1", kOldInfo}, {"ROSE.TAP", kOldDesign}};
        Fill(folder.Path(), before);
        const fs::path record = folder / ".rose.placing";
        c.make(record);
        const auto there = [&] { return fs::exists(fs::symlink_status(record)); };
        // Its writer may be writing it right now: not told yet.
        EXPECT_TRUE(RecoverPlacements(folder.Path()).empty());
        seam.Set({.settleMs = 0});
        const std::vector<std::string> notices = RecoverPlacements(folder.Path());
        EXPECT_TRUE(Names(notices, ".rose.placing")) << ::testing::PrintToString(notices);
        EXPECT_TRUE(RecoverPlacements(folder.Path()).empty()) << "told once";
        EXPECT_TRUE(there());
        EXPECT_EQ(FilesIn(folder.Path()).count("rose.tap"), 0u);
        for (const auto& [name, bytes] : before)
            EXPECT_EQ(FilesIn(folder.Path())[name], bytes) << name;

        EXPECT_FALSE(TDesignPlace(folder / "rose.tap").Write(Writers(true)));
        EXPECT_FALSE(there());
        EXPECT_EQ(EntriesIn(folder.Path()), (Folder{{"tulip.tap", kLily},
                                                    {"tulip.qm1", kOldInfo},
                                                    {"rose.tap", kNewDesign},
                                                    {"rose.qm1", kNewInfo}}));
    }
}

// What earlier builds left (they kept replaced files aside and undid by a
// journal of today's record's name, the crashing one among them): a kept
// file takes its name again where the name is free, one whose very bytes
// are at its name goes, another is told and stays hidden; the journal goes.
// A record an earlier build left (versions 3 and 4 told a file by its length
// and the sums of its ends, or not at all) is met so that no design saved
// since at one of its names is taken for the one it meant: a new file it
// wrote takes its name only where that is free, nothing at a name is
// replaced or removed, what it moved aside takes its name again where that
// is free and is kept otherwise; the record ends, and what was left is told.
TEST(Placement, ARecordOfAnEarlierBuildNeverRemovesNorReplacesADesignSavedSince) {
    // 300 KiB, and the same with an edit in its middle: alike at both ends.
    Bytes before(300 * 1024);
    for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = static_cast<unsigned char>(i * 7 + i / 251);
    Bytes since = before;
    since[since.size() / 2] ^= 0xFF;
    const auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    ASSERT_EQ(MarkOfBytes(text(before)), MarkOfBytes(text(since)));
    const std::string token = "0123456789ab";
    const auto temp = [&](const std::string& name) { return PlacementTemporaryName(name, token); };
    const auto aside = [&](const std::string& name) { return PlacementAsideName(name, token); };
    using TStep = TPlacementRecord::TStep;
    const auto goes = [&](const std::string& name, const Bytes& bytes) { return TStep{false, name, {}, MarkOfBytes(text(bytes))}; };
    const auto moves = [&](const std::string& name, const Bytes& bytes) {
        return TStep{true, temp(name), name, MarkOfBytes(text(bytes))};
    };
    const std::vector<TStep> save{moves("rose.tap", kNewDesign), moves("rose.qm1", kNewInfo),
                                  goes("rose.tap", kOldDesign), goes("rose.qm1", kOldInfo),
                                  goes("ROSE.TAP", kOtherDesign)};
    const struct {
        const char* what;
        int version;
        std::vector<TStep> steps;
        Folder folder;
        Folder after;
        std::vector<std::string> told; // names the notices hold
    } cases[] = {
        {"a delete, its design saved since with the same ends", 4, {goes("rose.tap", before), goes("rose.qm1", kOldInfo)},
         {{"rose.tap", since}, {"rose.qm1", kOldInfo}},
         {{"rose.tap", since}, {"rose.qm1", kOldInfo}},
         {".rose.placing", "rose.tap, rose.qm1"}},
        {"a delete that moved its design aside, its name saved since with the same ends", 4,
         {goes("rose.tap", before)},
         {{aside("rose.tap"), before}, {"rose.tap", since}},
         {{aside("rose.tap"), before}, {"rose.tap", since}},
         {aside("rose.tap")}},
        {"a delete that moved its design aside, its name free", 4, {goes("rose.tap", before)},
         {{aside("rose.tap"), before}},
         {{"rose.tap", before}},
         {".rose.placing"}},
        {"a save whose new files were not moved yet", 4, save,
         {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}, {"ROSE.TAP", kOtherDesign},
          {temp("rose.tap"), kNewDesign}, {temp("rose.qm1"), kNewInfo}},
         {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}, {"ROSE.TAP", kOtherDesign},
          {aside("rose.tap"), kNewDesign}, {aside("rose.qm1"), kNewInfo}},
         {".rose.placing", aside("rose.tap"), aside("rose.qm1")}},
        {"a save whose new files were moved, the name in another case moved aside", 4, save,
         {{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}, {aside("ROSE.TAP"), kOtherDesign}},
         {{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}, {"ROSE.TAP", kOtherDesign}},
         {".rose.placing"}},
        {"a save under a free name", 4, {moves("rose.tap", kNewDesign), moves("rose.qm1", kNewInfo)},
         {{"lily.tap", kLily}, {temp("rose.tap"), kNewDesign}, {temp("rose.qm1"), kNewInfo}},
         {{"lily.tap", kLily}, {"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}},
         {}},
        {"a save whose new file is at its name already", 4, {moves("rose.tap", kNewDesign)},
         {{"rose.tap", kNewDesign}, {temp("rose.tap"), kNewDesign}},
         {{"rose.tap", kNewDesign}},
         {}},
        {"a save of the build before it, its name saved since", 3,
         {{true, temp("rose.tap"), "rose.tap", {}}, {false, "ROSE.TAP", {}, {}}},
         {{"rose.tap", since}, {"ROSE.TAP", kOtherDesign}, {temp("rose.tap"), before}},
         {{"rose.tap", since}, {"ROSE.TAP", kOtherDesign}, {aside("rose.tap"), before}},
         {".rose.placing", aside("rose.tap"), "ROSE.TAP"}},
        {"a delete of the build before it", 3, {{false, "rose.tap", {}, {}}, {false, "rose.qm1", {}, {}}},
         {{"rose.tap", since}},
         {{"rose.tap", since}},
         {".rose.placing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Place folder;
        TPlacementRecord record;
        record.version = c.version;
        record.token = token;
        record.steps = c.steps;
        Fill(folder.Path(), c.folder);
        fs::create_directory(folder / ".rose.placing");
        WriteFileBytes(folder / ".rose.placing" / token, BytesOf(EncodePlacementRecord(record)));
        const std::vector<std::string> notices = RecoverPlacements(folder.Path());
        EXPECT_EQ(EntriesIn(folder.Path()), c.after);
        for (const std::string& name : c.told)
            EXPECT_TRUE(Names(notices, name)) << name << " in " << ::testing::PrintToString(notices);
        if (c.told.empty()) {
            EXPECT_TRUE(notices.empty()) << ::testing::PrintToString(notices);
        }
        // Told once; what is kept stays kept, and a save of the name is made.
        EXPECT_TRUE(RecoverPlacements(folder.Path()).empty());
        EXPECT_FALSE(TDesignPlace(folder / "rose.tap").Write(Writers(true)));
        for (const auto& [name, bytes] : c.after)
            if (IsPlacementFile(name)) {
                EXPECT_EQ(FilesIn(folder.Path())[name], bytes) << name;
            }
    }
}

TEST(Placement, WhatEarlierBuildsKeptAsideTakesItsNameAgain) {
    const Place folder;
    Fill(folder.Path(), {{".rose.placing", BytesOf(CrashingJournal())},
                         {".rose.tap.kept0", kOldDesign},
                         {".rose.qm1.kept1", kOldInfo},
                         {"rose.qm1", kOldInfo},
                         {".lily.tap.kept0", kOtherDesign},
                         {"lily.tap", kLily},
                         {".iris.tap.kept2", kOtherDesign}});
    const std::vector<std::string> notices = RecoverPlacements(folder.Path());
    EXPECT_EQ(EntriesIn(folder.Path()), (Folder{{"rose.tap", kOldDesign},
                                              {"rose.qm1", kOldInfo},
                                              {".lily.tap.kept0", kOtherDesign},
                                              {"lily.tap", kLily},
                                              {"iris.tap", kOtherDesign}}));
    EXPECT_EQ(notices.size(), 1u) << ::testing::PrintToString(notices);
    EXPECT_TRUE(Names(notices, ".lily.tap.kept0"));
    EXPECT_FALSE(TDesignPlace(folder / "rose.tap").Write(Writers(true)));
}

// An earlier build's save cut after its design took its name, before its
// information file did: its journal tells it was not whole, and it is
// undone as that build undid it: the old pair is back, nothing hidden left.
TEST(Placement, AnEarlierBuildsSaveThatWasNotWholeIsUndone) {
    const Place folder;
    Fill(folder.Path(), {{"rose.tap", kNewDesign}, {".rose.tap.kept0", kOldDesign}, {"rose.qm1", kOldInfo}});
    struct stat st {};
    ASSERT_EQ(::lstat((folder / "rose.tap").c_str(), &st), 0);
    const std::string id = std::to_string(st.st_dev) + "." + std::to_string(st.st_ino) + "." +
                           std::to_string(st.st_size) + "." +
                           std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec);
    std::string journal = "qimra placement 2\n";
    for (const char* field : {"c", "b", "p", "s"})
        journal += std::string(field) + "x" + '\0';
    journal += std::string("wrose.tap") + '\0' + "wrose.qm1" + '\0';
    journal += std::string("krose.tap") + '\0' + ".rose.tap.kept0" + '\0' + "0";
    journal += ".K0 1.2.3.4 1.2.3.4\nW0 " + id + "\n";
    WriteFileBytes(folder / ".rose.placing", BytesOf(journal));
    EXPECT_TRUE(RecoverPlacements(folder.Path()).empty());
    EXPECT_EQ(EntriesIn(folder.Path()), (Folder{{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}}));
}

// A placement's hidden files that never made their record (a crash while
// they were written) are left while they may be written still, and go once
// abandoned (nothing is said of them); a lock left empty (an ending cut
// short) holds no record and goes at once; the files a whole record names
// are its to move.
TEST(Placement, AbandonedHiddenFilesGoAndThoseOfAMadePlacementAreMoved) {
    const Place folder;
    SeamScope seam;
    Fill(folder.Path(), {{"rose.tap", kOldDesign}});
    ASSERT_EQ(PlaceInChild(folder / "rose.tap", true, 0, static_cast<int>(TPlaceStep::Written)),
              kCutExit + static_cast<int>(TPlaceStep::Written));
    WriteFileBytes(folder / "..lily.tap.0123456789ab.saving.Ab12Cd", kLily);
    fs::create_directory(folder / ".iris.placing");
    Folder left = EntriesIn(folder.Path());
    // The cut save left one entry: its hidden folder, holding what it began.
    ASSERT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 4);
    EXPECT_TRUE(RecoverPlacements(folder.Path()).empty());
    left.erase(".iris.placing/");
    EXPECT_EQ(EntriesIn(folder.Path()), left);
    seam.Set({.settleMs = 0, .abandonedMs = 0});
    EXPECT_TRUE(RecoverPlacements(folder.Path()).empty());
    // What the cut save began is claimed: its record's folder stays, empty,
    // for its writer should it be only slow, until it is abandoned too.
    const Folder claimed = EntriesIn(folder.Path());
    ASSERT_EQ(claimed.size(), 2u);
    EXPECT_TRUE(claimed.begin()->first.ends_with(".dropped/")) << claimed.begin()->first;
    EXPECT_TRUE(RecoverPlacements(folder.Path()).empty());
    EXPECT_EQ(EntriesIn(folder.Path()), (Folder{{"rose.tap", kOldDesign}}));

    // Made: its files are moved, not removed, however old.
    ASSERT_EQ(PlaceInChild(folder / "rose.tap", true, 0, kCommitted), kCutExit + kCommitted);
    RecoverPlacements(folder.Path());
    EXPECT_EQ(EntriesIn(folder.Path()), (Folder{{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}));
}

// A save held so long after its files were written that a listing took
// them for abandoned ones and removed them: it makes no record, tells that
// it was not saved, and the old pair stays.
fs::path heldFolder;
void ListAfterTheFilesAreWritten(TPlaceStep step) {
    static int written = 0;
    if (step == TPlaceStep::Written && ++written % 2 == 0)
        RecoverPlacements(heldFolder);
}

TEST(Placement, ASaveWhoseHiddenFilesWentWhileItWasHeldIsNotMade) {
    const Place folder;
    SeamScope seam({.settleMs = 0, .abandonedMs = 0});
    const Folder before{{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}, {"ROSE.TAP", kOtherDesign}};
    Fill(folder.Path(), before);
    heldFolder = folder.Path();
    SetPlaceStepHook(&ListAfterTheFilesAreWritten);
    const std::error_code error = TDesignPlace(folder / "rose.tap").Write(Writers(true));
    SetPlaceStepHook(nullptr);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.message();
    EXPECT_EQ(EntriesIn(folder.Path()), before);
}

// File calls under which an ending cut short leaves the lock of rose empty
// once a save of it made its hidden folder, and another program (whose share
// client renames without the no-replace flag, over an empty folder) makes
// its save's record in that lock right after the save listed it empty.
class TRecordIntoEmptyLock final : public testsupport::TFilesBetween {
public:
    TRecordIntoEmptyLock(platform::TFileSystem& system, fs::path folder)
        : TFilesBetween(system), folder_(std::move(folder)) {}
    bool planted = false;

    int MakeFolder(const char* path, mode_t mode) override {
        const int answer = TFilesBetween::MakeFolder(path, mode);
        if (!lockLeft_ && fs::path(path).filename().string().ends_with(".own")) {
            lockLeft_ = true;
            fs::create_directory(folder_ / ".rose.placing");
        }
        return answer;
    }
    // The lock listed empty: the record comes before the next call on it.
    int List(const char* path, std::vector<platform::TFolderEntry>& entries, struct stat* folder) override {
        if (IsLock(path) && listedEmpty_)
            Plant();
        const int answer = TFilesBetween::List(path, entries, folder);
        listedEmpty_ = listedEmpty_ || (IsLock(path) && answer == 0 && entries.empty());
        return answer;
    }
    int RemoveFolder(const char* path) override {
        if (IsLock(path) && listedEmpty_)
            Plant();
        return TFilesBetween::RemoveFolder(path);
    }

private:
    static bool IsLock(const char* path) { return fs::path(path).filename() == ".rose.placing"; }
    void Plant() {
        if (!planted) {
            planted = true;
            TPlacementRecord record;
            record.token = "00aa11bb22cc";
            record.kind = TPlacementRecord::TKind::Save;
            record.design = "rose.tap";
            record.newInFence = true;
            fs::create_directory(folder_ / ".00aa11bb22cc.own");
            WriteFileBytes(folder_ / ".00aa11bb22cc.own" / "s.d", kOtherDesign);
            WriteFileBytes(folder_ / ".rose.placing" / record.token, BytesOf(EncodePlacementRecord(record)));
        }
    }
    fs::path folder_;
    bool lockLeft_ = false;
    bool listedEmpty_ = false;
};

// A save that meets its name's lock empty removes it only while it is
// empty: a record another program made in it meanwhile is met and finished
// first, and nothing of it is left hidden.
TEST(Placement, ARecordMadeInALockASaveMetEmptyIsFinishedNotRemoved) {
    const Place folder;
    Fill(folder.Path(), {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}});
    TRecordIntoEmptyLock files(platform::Files(), folder.Path());
    platform::SetFileSystem(&files);
    const std::error_code error = TDesignPlace(folder / "rose.tap").Write(Writers(true));
    platform::SetFileSystem(nullptr);
    EXPECT_TRUE(files.planted);
    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(RecoverPlacements(folder.Path()).empty());
    EXPECT_EQ(EntriesIn(folder.Path()), (Folder{{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}));
}

// Listings of the folder while designs are saved there, as fast as both
// go, and a second saver of the same name: no save fails, and the design
// and its information file always come from one save.
TEST(Placement, ListingsAndAnotherSaveAtTheSameTimeNeverFailOrMixASave) {
    const Place folder;
    Fill(folder.Path(), {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}});
    std::atomic<bool> saving{true};
    std::thread lister([&] {
        while (saving)
            RecoverPlacements(folder.Path());
    });
    const auto writer = [](const Bytes& bytes) {
        return [bytes](const fs::path& target) {
            WriteFileBytes(target, bytes);
            return std::error_code();
        };
    };
    std::atomic<int> otherFailed{0};
    std::string otherFirst;
    std::thread other([&] {
        TDesignWriters writers;
        writers.design = writer(kOtherDesign);
        writers.info = writer(kLily);
        for (int i = 0; i < 100; ++i)
            if (const std::error_code error = TDesignPlace(folder / "rose.tap").Write(writers); error && !otherFailed++)
                otherFirst = error.message();
    });
    int failed = 0;
    std::string first;
    for (int i = 0; i < 200; ++i) {
        const std::error_code error = TDesignPlace(folder / "rose.tap").Write(Writers(true));
        if (error && !failed++)
            first = error.message();
    }
    other.join();
    saving = false;
    lister.join();
    EXPECT_EQ(failed, 0) << first;
    EXPECT_EQ(otherFailed, 0) << otherFirst;
    RecoverPlacements(folder.Path());
    const Folder after = EntriesIn(folder.Path());
    EXPECT_TRUE(after == (Folder{{"rose.tap", kNewDesign}, {"rose.qm1", kNewInfo}}) ||
                after == (Folder{{"rose.tap", kOtherDesign}, {"rose.qm1", kLily}}))
        << [&] {
               std::string names;
               for (const auto& [name, bytes] : after)
                   names += name + " (" + std::to_string(bytes.size()) + ") ";
               return names;
           }();
}

// ---- Each step acts on the bytes its record names ----

// A file's time set back by age: a link carries its design's date, and a
// share's clock may be days or years behind.
void DateBack(const fs::path& file, std::chrono::hours age) {
    const auto when = std::chrono::system_clock::now() - age;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

constexpr std::chrono::hours kDays{3 * 24};
constexpr std::chrono::hours kYears{20 * 365 * 24};

TDesignWriters WritersOf(const Bytes& design, const Bytes& info) {
    const auto writer = [](const Bytes& bytes) {
        return [bytes](const fs::path& target) {
            WriteFileBytes(target, bytes);
            return std::error_code();
        };
    };
    TDesignWriters writers;
    writers.design = writer(design);
    writers.info = writer(info);
    return writers;
}

TDesignChange RoseToTulip(const Place& folder) {
    return testsupport::RoseToTulip(folder.Path());
}

// Another program lists the folder at each file call of a rename of a
// design dated days ago, and at each step of a save on a share whose clock
// is days or years behind (its new files dated so): no hidden file of
// theirs is taken for an abandoned one, and each is made whole.
TEST(Placement, NoFileIsJudgedByItsDateWhileAnotherProgramListsTheFolder) {
    const Place folder;
    for (const std::chrono::hours age : {kDays, kYears}) {
        Fill(folder.Path(), {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}, {"lily.tap", kLily}});
        for (const char* name : {"rose.tap", "rose.qm1", "lily.tap"})
            DateBack(folder / name, age);
        TDesignChange change = RoseToTulip(folder);
        change.step = [&](const fs::path&) {
            RecoverPlacements(folder.Path());
            return true;
        };
        EXPECT_FALSE(ChangeDesign(change));
        EXPECT_EQ(EntriesIn(folder.Path()),
                  (Folder{{"tulip.tap", kOldDesign}, {"tulip.qm1", kOldInfo}, {"lily.tap", kLily}}));

        TDesignWriters writers = WritersOf(kNewDesign, kNewInfo);
        for (auto* writer : {&writers.design, &writers.info})
            *writer = [age, write = *writer](const fs::path& target) {
                const std::error_code error = write(target);
                DateBack(target, age);
                return error;
            };
        std::error_code saved;
        {
            const testsupport::ListingAtEachStep listing(folder.Path());
            saved = TDesignPlace(folder / "tulip.tap").Write(writers);
        }
        EXPECT_FALSE(saved) << saved.message();
        EXPECT_EQ(EntriesIn(folder.Path()),
                  (Folder{{"tulip.tap", kNewDesign}, {"tulip.qm1", kNewInfo}, {"lily.tap", kLily}}));
    }
}

// A change whose steps come late: another program met its record first,
// finished it and saved the name anew, or saved the name a rename takes
// before the rename's record was made. What the other program saved stays
// whole; the late change removes or replaces nothing of it.
std::atomic<bool> committed{false};
void NoteCommitted(TPlaceStep step) {
    if (step == TPlaceStep::Committed)
        committed = true;
}

TEST(Placement, ALateChangeNeverRemovesNorReplacesWhatAnotherProgramSavedMeanwhile) {
    const Folder roses{{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}, {"lily.tap", kLily}};
    const Folder saved{{"rose.tap", kOtherDesign}, {"rose.qm1", kLily}, {"lily.tap", kLily}};
    const struct {
        const char* what;
        bool rename;
        std::string interfereAt; // the file whose call lets the other program in first
        bool afterRecord;
        const char* savedName;   // what the other program saves
        Folder after;
        bool fails;
    } cases[] = {
        {"a delete held between its steps", false, "rose.qm1", true, "rose.tap", saved, false},
        {"a rename held between its steps, its old name saved anew", true, "rose.qm1", true, "rose.tap",
         {{"rose.tap", kOtherDesign}, {"rose.qm1", kLily}, {"tulip.tap", kOldDesign}, {"tulip.qm1", kOldInfo},
          {"lily.tap", kLily}},
         false},
        {"a rename whose new name is saved before its record", true, ".rose.placing", false, "tulip.tap",
         {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}, {"tulip.tap", kOtherDesign}, {"tulip.qm1", kLily},
          {"lily.tap", kLily}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Place folder;
        Fill(folder.Path(), roses);
        TDesignChange change = RoseToTulip(folder);
        if (!c.rename)
            change.newDesign.clear();
        committed = false;
        bool interfered = false;
        change.step = [&](const fs::path& path) {
            if (!interfered && path.filename() == c.interfereAt && committed == c.afterRecord) {
                interfered = true;
                // Another program lists the folder (finishing the change when
                // its record is there) and saves the name.
                RecoverPlacements(folder.Path());
                EXPECT_FALSE(TDesignPlace(folder / c.savedName).Write(WritersOf(kOtherDesign, kLily)));
            }
            return true;
        };
        SetPlaceStepHook(NoteCommitted);
        const std::error_code error = ChangeDesign(change);
        SetPlaceStepHook(nullptr);
        EXPECT_TRUE(interfered);
        EXPECT_EQ(static_cast<bool>(error), c.fails) << error.message();
        if (c.fails) {
            EXPECT_EQ(error, std::errc::file_exists);
        }
        RecoverPlacements(folder.Path());
        // Nothing hidden is left but the new files of a change that could not be made.
        EXPECT_EQ(c.fails ? WithoutLeftovers(EntriesIn(folder.Path())) : EntriesIn(folder.Path()), c.after);
    }
}

// A save cut right after its record was made, by a user who may change the
// folder's designs; another such user lists the folder and saves the name:
// the record is finished and ended, and the save is made.
TEST(Placement, AnotherUserFinishesARecordAndSavesItsName) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing the user needs root";
    TempFolder folder;
    ::chmod(folder.Path().c_str(), 0777);
    Fill(folder.Path(), {{"rose.tap", kOldDesign}, {"rose.qm1", kOldInfo}});
    for (const char* name : {"rose.tap", "rose.qm1"})
        ::chmod((folder / name).c_str(), 0666);
    ASSERT_EQ(PlaceInChild(folder / "rose.tap", true, 0, kCommitted), kCutExit + kCommitted);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        if (!RecoverPlacements(folder.Path()).empty())
            ::_exit(11);
        if (fs::exists(folder / ".rose.placing"))
            ::_exit(12);
        ::_exit(TDesignPlace(folder / "rose.tap").Write(WritersOf(kOtherDesign, kLily)) ? 13 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(EntriesIn(folder.Path()), (Folder{{"rose.tap", kOtherDesign}, {"rose.qm1", kLily}}));
}

} // namespace
