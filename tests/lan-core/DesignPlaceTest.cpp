// A design copied into a folder takes the place of the designs and
// information files of its name there, in whatever case they are named.
#include "design/DesignPlace.h"
#include "lan-core/LibraryFiles.h"
#include "tests/support/core/TestFiles.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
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

// A delete or a rename of a design with its information file, cut short by
// the program's end before any of its file calls (as a share holding one
// of them and the program ending meanwhile leave it): the next listing of
// the folder puts both back or ends both changed, never one without the
// other, and nothing hidden stays.
TEST(DesignPlace, ADeleteOrRenameCutShortIsUndoneOrFinishedByTheNextListing) {
    const Folder before{{"x.tap", kDesign}, {"x.qm1", Bytes(256, 7)}, {"y.tap", {1}}};
    for (const bool rename : {false, true}) {
        Folder whole = before;
        whole.erase("x.tap");
        whole.erase("x.qm1");
        if (rename) {
            whole["nw.tap"] = kDesign;
            whole["nw.qm1"] = Bytes(256, 7);
            for (std::size_t i = 0; i < 8; ++i)
                whole["nw.qm1"][240 + i] = static_cast<unsigned char>(i < 2 ? "nw"[i] : ' ');
        }
        int cut = 1;
        for (;; ++cut) {
            SCOPED_TRACE(testing::Message() << (rename ? "rename" : "delete") << ", cut before call " << cut);
            // A disk of its own in memory where one can be mounted: every step is synced.
            const testsupport::SmallDisk disk(1024 * 1024);
            const TempFolder temp;
            const fs::path folder = disk.Mounted() ? disk.Path() : temp.Path();
            Write(folder, before);
            const pid_t child = ::fork();
            if (child == 0) {
                int calls = 0;
                const TFileStep step = [&](const fs::path&) {
                    if (++calls == cut)
                        ::_exit(100);
                    return true;
                };
                const TFileOutcome outcome =
                    rename ? RenameDesign(folder / "x.tap", "nw", step) : DeleteDesign(folder / "x.tap", step);
                ::_exit(outcome.result == TFileResult::Done ? 0 : 1);
            }
            ASSERT_GT(child, 0);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 0) {
                EXPECT_EQ(testsupport::FilesIn(folder), whole);
                break;
            }
            ASSERT_EQ(WEXITSTATUS(status), 100);
            RecoverPlacements(folder);
            const Folder after = testsupport::FilesIn(folder);
            EXPECT_TRUE(after == before || after == whole) << testing::PrintToString(after);
            ASSERT_LT(cut, 20);
        }
        EXPECT_GE(cut, 3);
    }
}

} // namespace
