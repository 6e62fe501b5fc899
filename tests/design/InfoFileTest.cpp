/*
 * Checks the 3072-byte design information header and the files that hold it: default bytes and
 * field offsets, byte-exact round trips, partial and short reads, names taken from paths, default
 * and in-place rewrites. It also checks info-file naming and case-insensitive lookup, including a
 * cache of folder listings. The rest covers the rules that pick, from drive type and device facts,
 * where an info file is read or written and which message is raised, and the writer that carries
 * those plans out. It ends with creation racing another writer under a placement hold, temporary
 * copies and deletion, and reading one block's needle byte.
 */
#include "design/InfoFile.h"
#include "design/InfoHeader.h"
#include "messages/Linkmessage.h"
#include "design/DesignPlace.h"
#include "tests/support/core/PlacementHold.h"
#include "tests/support/core/TestFiles.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using storage::DriveType;
using testsupport::ReadFileBytes;
using testsupport::TempFolder;
using testsupport::WriteFileBytes;

namespace {

// Copies the header's byte array into a vector, so it compares directly with file contents.
std::vector<unsigned char> Bytes(const DesignInfoHeader& h) {
    auto a = InfoHeaderBytes(h);
    return {a.begin(), a.end()};
}

// Reads a little-endian 16-bit word at the given offset.
unsigned Word(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

} // namespace

TEST(InfoHeader, DefaultBytes) {
    DesignInfoHeader h;
    // The expected image is zero everywhere except the four leading bytes, the words at 20, 128,
    // 130 and 164, bytes 162 and 163, and the 11-byte name at 240; 128 and 130 are ScaleX and
    // ScaleY, whose default is 100.
    InitInfoHeader(h, "/designs/ROSE.tap");
    auto b = Bytes(h);
    ASSERT_EQ(b.size(), 3072u);
    std::vector<unsigned char> expected(3072, 0);
    auto put16 = [&](std::size_t at, unsigned v) {
        expected[at] = v & 0xFF;
        expected[at + 1] = v >> 8;
    };
    expected[0] = 0x55, expected[1] = 0xAA, expected[2] = 0x55, expected[3] = 0xAA;
    put16(20, 1);
    put16(128, 100);
    put16(130, 100);
    expected[162] = 1;
    expected[163] = 1;
    put16(164, 1);
    // The name is the stem padded to eight characters with spaces, followed by the upper-case
    // extension without its dot.
    const char name[] = "ROSE    TAP";
    for (int i = 0; i < 11; ++i)
        expected[240 + i] = static_cast<unsigned char>(name[i]);
    EXPECT_EQ(b, expected);
}

TEST(InfoHeader, FieldsLieAtTheirOffsets) {
    DesignInfoHeader h;
    h.ScaleX = 150, h.ScaleY = 60, h.Angle = -90, h.Width = -10, h.Conversion = 7;
    h.OffsetX = -300, h.OffsetY = 400, h.FrameOutX = 1234, h.FrameOutY = -5;
    h.Priority = 1, h.PiecesX = 30, h.PiecesY = 2, h.PiecesTotal = 60, h.SpaceX = -9999, h.SpaceY = 9999;
    h.NeedleTable[0] = {0xC5, 0x0B};
    h.NeedleTable[249] = {0x0F, 0x02};
    auto b = Bytes(h);
    EXPECT_EQ(Word(b, 128), 150u);
    EXPECT_EQ(Word(b, 130), 60u);
    // Signed fields are stored as two's-complement words, so they are read back through int16_t.
    EXPECT_EQ(static_cast<std::int16_t>(Word(b, 132)), -90);
    // Width is a single byte at 134 with 135 left zero, so -10 shows as 0xF6.
    EXPECT_EQ(b[134], 0xF6);
    EXPECT_EQ(b[135], 0);
    EXPECT_EQ(Word(b, 136), 7u);
    EXPECT_EQ(static_cast<std::int16_t>(Word(b, 144)), -300);
    EXPECT_EQ(Word(b, 146), 400u);
    EXPECT_EQ(Word(b, 152), 1234u);
    EXPECT_EQ(static_cast<std::int16_t>(Word(b, 154)), -5);
    EXPECT_EQ(Word(b, 160), 1u);
    // PiecesX and PiecesY are single bytes at 162 and 163, not words.
    EXPECT_EQ(b[162], 30);
    EXPECT_EQ(b[163], 2);
    EXPECT_EQ(Word(b, 164), 60u);
    EXPECT_EQ(static_cast<std::int16_t>(Word(b, 166)), -9999);
    EXPECT_EQ(Word(b, 168), 9999u);
    // Needle entries take two bytes each from offset 1024, so entry 249 lands at 1024 + 498 =
    // 1522.
    EXPECT_EQ(b[1024], 0xC5);
    EXPECT_EQ(b[1025], 0x0B);
    EXPECT_EQ(b[1522], 0x0F);
    EXPECT_EQ(b[1523], 0x02);
    // Stop(n) is NeedleTable[n-1], so Stop(1) decodes the 0xC5, 0x0B entry set above; Stop(251)
    // lies past the 250 entries and gives needle 0.
    EXPECT_EQ(h.Stop(1).Needle(), 5);
    EXPECT_TRUE(h.Stop(1).Borer());
    EXPECT_TRUE(h.Stop(1).Stop());
    EXPECT_TRUE(h.Stop(1).FrameOut());
    EXPECT_EQ(h.Stop(1).Speed(), 10);
    EXPECT_EQ(h.Stop(251).Needle(), 0);
}

TEST(InfoHeader, FileRoundTripByteForByte) {
    TempFolder dir;
    std::vector<unsigned char> original(3072);
    // A varying byte pattern, so any byte that is lost or moved shows in the comparison.
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<unsigned char>(i * 7 + 3);
    WriteFileBytes(dir / "A.qm1", original);

    DesignInfoHeader full;
    ASSERT_TRUE(ReadInfoHeaderFile(dir / "A.qm1", full));
    ASSERT_TRUE(WriteInfoHeaderFile(dir / "B.qm1", full));
    EXPECT_EQ(ReadFileBytes(dir / "B.qm1"), original);

    // A tape design reads up to the needle table's end; the rest stays 0.
    DesignInfoHeader tape;
    // The tape limit stops the read at byte 1524, the end of the needle table (1024 + 250 × 2).
    ASSERT_TRUE(ReadInfoHeaderFile(dir / "A.qm1", tape, kTapeInfoReadLimit));
    auto written = Bytes(tape);
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 1524, written.begin()));
    EXPECT_TRUE(std::all_of(written.begin() + 1524, written.end(), [](unsigned char c) { return c == 0; }));
}

TEST(InfoHeader, ShortFileKeepsDefaultsOfMissingFields) {
    TempFolder dir;
    DesignInfoHeader source;
    source.ScaleX = 55;
    source.ScaleY = 66;
    auto bytes = Bytes(source);
    WriteFileBytes(dir / "S.qm1", {bytes.begin(), bytes.begin() + 131}); // ScaleY cut in half
    DesignInfoHeader h;
    ASSERT_TRUE(ReadInfoHeaderFile(dir / "S.qm1", h));
    EXPECT_EQ(h.ScaleX, 55);
    // A field the file only half covers keeps its default of 100 rather than taking a mixed value.
    EXPECT_EQ(h.ScaleY, 100);
    // A failed read leaves the header as it was, so ScaleX is still 55.
    EXPECT_FALSE(ReadInfoHeaderFile(dir / "missing.qm1", h));
    EXPECT_EQ(h.ScaleX, 55);
}

TEST(InfoHeader, DesignNames) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {{"/d/ROSE.tap", "ROSE    "}, {"/d/LONGNAME12.dst", "LONGNAME"}, {"/d/ab", "        "},
                 {"/d/abcd", "        "},     {"/d/abcde", "a       "},          {"/d.x/R.tap", "R       "}};
    // Names come from the stem before the first dot, cut or padded to eight; a dot in a folder is
    // ignored. A name with no dot loses its last four characters, so "ab" and "abcd" give spaces
    // and "abcde" gives "a".
    for (const Case& c : cases) {
        DesignInfoHeader h;
        InitInfoHeader(h, c.path);
        EXPECT_EQ(h.DesignNameText(), c.name) << c.path;
    }
}

TEST(InfoHeader, WriteDefaultInfoFileResetsParametersKeepsReserved) {
    TempFolder dir;
    DesignInfoHeader h;
    h.ScaleX = 180;
    h.PiecesX = 4;
    h.NeedleTable[3] = {9, 1};
    h.Reserved256[5] = 0x77;
    // Parameters go back to their defaults (ScaleX 100, PiecesX 1, needle entries cleared), while
    // reserved bytes such as Reserved256[5] at byte 261 are kept; the name comes from the third
    // argument.
    ASSERT_TRUE(WriteDefaultInfoFile(dir / "rose.qm1", h, "rose.b.tap"));
    auto b = ReadFileBytes(dir / "rose.qm1");
    ASSERT_EQ(b.size(), 3072u);
    EXPECT_EQ(Word(b, 128), 100u);
    EXPECT_EQ(b[162], 1);
    EXPECT_EQ(b[1030], 0);
    EXPECT_EQ(b[261], 0x77);
    EXPECT_EQ(std::string(b.begin() + 240, b.begin() + 251), "rose    TAP");
    // A folder that does not exist makes the write fail.
    EXPECT_FALSE(WriteDefaultInfoFile(dir / "no-such-folder" / "x.qm1", h, "x.tap"));
}

TEST(InfoHeader, FailedWriteLeavesTheOldFile) {
    TempFolder dir;
    std::vector<unsigned char> old(3072, 0x11);
    WriteFileBytes(dir / "R.qm1", old);
    // Takes write permission from the folder for the write only, and gives it back before any
    // check so the folder can still be removed.
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    bool ok = WriteInfoHeaderFile(dir / "R.qm1", DesignInfoHeader{});
    fs::permissions(dir.Path(), fs::perms::owner_all);
    // Root is not stopped by permission bits, so failure is required only of other users; whenever
    // the write fails, the old bytes must be intact.
    if (::geteuid() != 0) {
        EXPECT_FALSE(ok);
    }
    if (!ok) {
        EXPECT_EQ(ReadFileBytes(dir / "R.qm1"), old);
    }
}

TEST(InfoHeader, RewriteKeepsWhatALongerFileHeldPastTheHeader) {
    TempFolder dir;
    DesignInfoHeader h;
    h.OffsetX = -125;
    const auto header = InfoHeaderBytes(h);
    struct Case {
        std::size_t oldSize;
        std::size_t newSize;
    };
    // Cases are no file, a file shorter than the header, one exactly the header's size, and a
    // longer one. The result is the new header followed by whatever the old file held past byte
    // 3072, so the size becomes 3072 or stays 5000.
    for (const Case& c : {Case{0, 3072}, Case{100, 3072}, Case{3072, 3072}, Case{5000, 5000}}) {
        std::vector<unsigned char> old(c.oldSize);
        for (std::size_t i = 0; i < old.size(); ++i)
            old[i] = static_cast<unsigned char>(i * 7);
        // Removed first, so each case starts from only the old size it writes.
        fs::remove(dir / "R.qm1");
        if (c.oldSize > 0)
            WriteFileBytes(dir / "R.qm1", old);
        ASSERT_TRUE(RewriteInfoHeaderFile(dir / "R.qm1", h)) << c.oldSize;
        const auto bytes = ReadFileBytes(dir / "R.qm1");
        ASSERT_EQ(bytes.size(), c.newSize) << c.oldSize;
        EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
        EXPECT_TRUE(std::equal(bytes.begin() + 3072, bytes.end(),
                               old.begin() + std::min<std::size_t>(3072, old.size())));
    }
    // A folder that is not there: nothing is created.
    EXPECT_FALSE(RewriteInfoHeaderFile(dir / "gone" / "R.qm1", h));
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST(InfoFileName, FirstDotOfTheFileNameOnly) {
    // The info name cuts the file name at its first dot and adds qm1; dots in folder names are
    // left alone, and a name with no dot gets "qm1" appended directly.
    EXPECT_EQ(InfoFilePathOf("/x/A.B.tap"), fs::path("/x/A.qm1"));
    EXPECT_EQ(InfoFilePathOf("my.designs/R.tap"), fs::path("my.designs/R.qm1"));
    EXPECT_EQ(InfoFilePathOf("/a.b/c.d/ROSE.DST"), fs::path("/a.b/c.d/ROSE.qm1"));
    EXPECT_EQ(ReplaceExtension("/x/A.B.dst", "tap"), fs::path("/x/A.tap"));
    EXPECT_EQ(InfoFilePathOf("/x/NODOT"), fs::path("/x/NODOTqm1"));
}

TEST(InfoFileName, NamesOfAFolderListedOnceFindWhatEachLookupFinds) {
    TempFolder dir;
    for (const char* name : {"ROSE.QM1", "Tulip.qm1", "lily.qm1", "LILY.QM1", "daisy.tap"})
        WriteFileBytes(dir / name, {1});
    fs::create_directories(dir / "sub");
    WriteFileBytes(dir / "sub" / "Inner.QM1", {1});
    TFolderNamesAnyCase names;
    // Each lookup through the cache must give what a fresh FindFileAnyCase gives for the same
    // path.
    const auto same = [&](const std::string& wanted) {
        const fs::path path = dir / wanted;
        EXPECT_EQ(names.Find(path), FindFileAnyCase(path)) << wanted;
    };
    // The name itself, then the first of the folder's names in any case.
    for (int round = 0; round < 3; ++round)
        for (const char* wanted : {"rose.qm1", "ROSE.QM1", "tulip.QM1", "Lily.qm1", "lily.qm1", "LILY.QM1",
                                   "daisy.qm1", "other.qm1", "sub/inner.qm1", "sub/none.qm1", "none/x.qm1"})
            same(wanted);
    // With no exact match, the lookup returns the name the folder holds, in that name's own case.
    EXPECT_EQ(names.Find(dir / "rose.qm1"), dir / "ROSE.QM1");
    EXPECT_EQ(names.Find(dir / "daisy.qm1"), dir / "daisy.qm1");
    // The folder and its sub-folder once each; the missing folder at each lookup.
    EXPECT_EQ(names.Listings(), 2 + 3);
    // Names that come, go or change are found at the next lookup, at once.
    WriteFileBytes(dir / "DAISY.Qm1", {1});
    EXPECT_EQ(names.Find(dir / "daisy.qm1"), dir / "DAISY.Qm1");
    fs::remove(dir / "ROSE.QM1");
    // Once ROSE.QM1 is removed, the lookup falls back to the path it was asked for.
    EXPECT_EQ(names.Find(dir / "rose.qm1"), dir / "rose.qm1");
    WriteFileBytes(dir / "Rose.Qm1", {1});
    fs::rename(dir / "Tulip.qm1", dir / "TULIP.QM1");
    fs::rename(dir / "sub" / "Inner.QM1", dir / "sub" / "INNER.qm1");
    for (const char* wanted : {"rose.qm1", "tulip.qm1", "sub/inner.qm1", "daisy.qm1"})
        same(wanted);
    EXPECT_EQ(names.Find(dir / "rose.qm1"), dir / "Rose.Qm1");
    EXPECT_EQ(names.Find(dir / "tulip.qm1"), dir / "TULIP.QM1");
    EXPECT_EQ(names.Find(dir / "sub" / "inner.qm1"), dir / "sub" / "INNER.qm1");
}

TEST(InfoFileName, NamesAListingGaveFindWhatItHeldWithoutAskingTheFolder) {
    TempFolder dir;
    for (const char* name : {"ROSE.QM1", "lily.qm1", "LILY.QM1", "daisy.tap"})
        WriteFileBytes(dir / name, {1});
    fs::create_directories(dir / "sub");
    WriteFileBytes(dir / "sub" / "Inner.QM1", {1});
    std::vector<std::string> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path()))
        listed.push_back(entry.path().filename().string());
    TFolderNamesAnyCase names;
    // Trust hands the cache a listing taken earlier; for that folder, the cache answers from it
    // alone.
    names.Trust(std::make_shared<const TListedNames>(dir.Path(), listed));
    // What each lookup finds, the first of the folder's order among names in two cases.
    for (const char* wanted : {"rose.qm1", "ROSE.QM1", "lily.qm1", "LILY.QM1", "Lily.qm1"})
        EXPECT_EQ(names.Find(dir / wanted), FindFileAnyCase(dir / wanted)) << wanted;
    // A name the listing did not hold is none, without a look, even once it has come.
    EXPECT_EQ(names.Find(dir / "daisy.qm1"), fs::path());
    WriteFileBytes(dir / "Tulip.qm1", {1});
    EXPECT_EQ(names.Find(dir / "tulip.qm1"), fs::path());
    EXPECT_EQ(names.Listings(), 0);
    // Another folder is looked up as before.
    EXPECT_EQ(names.Find(dir / "sub" / "inner.qm1"), dir / "sub" / "Inner.QM1");
    // The sub-folder had no trusted listing, so it is listed once.
    EXPECT_EQ(names.Listings(), 1);
}

TEST(InfoFileName, FoundWhateverTheCase) {
    TempFolder dir;
    WriteFileBytes(dir / "ROSE.QM1", {1, 2, 3});
    EXPECT_EQ(FindFileAnyCase(dir / "rose.qm1"), dir / "ROSE.QM1");
    // A name found in no case comes back unchanged.
    EXPECT_EQ(FindFileAnyCase(dir / "other.qm1"), dir / "other.qm1");
    // A rewrite keeps the name the file already has.
    InfoWriteFacts facts;
    facts.DeviceReady = true;
    WriteFileBytes(dir / "ROSE.tap", {1});
    // The write must land on the ROSE.QM1 that is already there, not create a second file as
    // ROSE.qm1.
    ASSERT_TRUE(WriteInfoFileByRule(dir / "ROSE.qm1", DesignInfoHeader{}, facts, {dir.Path()}, dir / "ROSE.tap").Ok);
    EXPECT_EQ(ReadFileBytes(dir / "ROSE.QM1").size(), 3072u);
    EXPECT_FALSE(fs::exists(dir / "ROSE.qm1"));
}

TEST(InfoFileRules, ReadRuleByDriveType) {
    using K = InfoReaderKind;
    using L = InfoLocation;
    struct Case {
        DriveType drive;
        bool floppyCurrent;
        L beside; // tape coding 1 and ".dst"
        L temp;   // codings 2, 3, ".dsb", ".dsz"
    } cases[] = {
        {DriveType::Fixed, false, L::Beside, L::Beside},
        {DriveType::Remote, true, L::Beside, L::Beside},
        {DriveType::RamDisk, false, L::Beside, L::Beside},
        {DriveType::CdRom, false, L::CdTemp, L::CdTemp},
        {DriveType::Removable, true, L::Beside, L::FloppyTemp},
        {DriveType::Removable, false, L::Beside, L::Beside},
        {DriveType::Unknown, false, L::None, L::None},
        {DriveType::NoRootDir, true, L::None, L::None},
    };
    // Fixed, remote and RAM drives read beside the design, and a CD reads from its temporary
    // folder. A current floppy reads from its own folder only for the TempOnFloppy kind, and
    // unknown or rootless drives read nowhere.
    for (const Case& c : cases) {
        StorageFacts facts{c.drive, c.floppyCurrent};
        EXPECT_EQ(InfoFileReadRule(facts, K::BesideOnRemovable), c.beside) << static_cast<int>(c.drive);
        EXPECT_EQ(InfoFileReadRule(facts, K::TempOnFloppy), c.temp) << static_cast<int>(c.drive);
    }
    InfoTempFolders temps{"/start"};
    EXPECT_EQ(InfoFileReadPath("/cd/ROSE.tap", {DriveType::CdRom, false}, K::TempOnFloppy, temps),
              fs::path("/start/qmrctemp300/ROSE.qm1"));
    EXPECT_EQ(InfoFileReadPath("/fd/A.B.dsb", {DriveType::Removable, true}, K::TempOnFloppy, temps),
              fs::path("/start/qmrftemp300/A.qm1"));
    // Where no location applies, the path is empty.
    EXPECT_TRUE(InfoFileReadPath("/x/A.tap", {DriveType::Unknown, false}, K::TempOnFloppy, temps).empty());
}

TEST(InfoFileRules, WriteRuleByDriveType) {
    using M = InfoFileMessage;
    struct Case {
        DriveType drive;
        bool floppyCurrent;
        bool exists;
        bool ready;
        std::uint64_t free;
        bool beside, floppyTemp, cdTemp;
        M message;
    } cases[] = {
        {DriveType::Removable, true, true, true, 0, true, true, false, M::None},
        {DriveType::Removable, true, false, false, 1 << 20, false, true, false, M::DeviceNotReady},
        {DriveType::Removable, true, false, true, 3072, false, true, false, M::DriveFull},
        {DriveType::Removable, true, false, true, 3073, true, true, false, M::None},
        {DriveType::Removable, false, false, false, 0, true, false, false, M::None},
        {DriveType::Fixed, false, false, true, 0, true, false, false, M::None},
        {DriveType::Remote, true, false, true, 0, true, false, false, M::None},
        {DriveType::RamDisk, false, false, true, 0, true, false, false, M::None},
        {DriveType::CdRom, false, false, true, 0, false, false, true, M::None},
        {DriveType::Unknown, false, false, true, 0, false, false, false, M::WriteProtected},
        {DriveType::NoRootDir, false, false, true, 0, false, false, false, M::WriteProtected},
    };
    // A current floppy always plans the floppy copy. It writes beside only if the file exists, or
    // the drive is ready with more than 3072 bytes free; exactly 3072 gives DriveFull. Other
    // removable, fixed, remote and RAM drives write beside, a CD writes only its temporary copy,
    // and unknown or rootless drives write nothing and report WriteProtected.
    for (const Case& c : cases) {
        InfoWriteFacts facts{{c.drive, c.floppyCurrent}, c.exists, c.ready, c.free};
        InfoWritePlan plan = InfoFileWriteRule(facts);
        SCOPED_TRACE(static_cast<int>(c.drive));
        EXPECT_EQ(plan.WriteBeside, c.beside);
        EXPECT_EQ(plan.WriteFloppyTemp, c.floppyTemp);
        EXPECT_EQ(plan.WriteCdTemp, c.cdTemp);
        EXPECT_EQ(plan.Message, c.message);
    }
    // Each message maps to its message id; WriteProtected shows the media-not-ready text, and None
    // maps to 0.
    EXPECT_EQ(InfoFileMessageId(M::DeviceNotReady), Linkmessage::_SDeviceNotReady);
    EXPECT_EQ(InfoFileMessageId(M::DriveFull), Linkmessage::_SDriveFull);
    EXPECT_EQ(InfoFileMessageId(M::WriteProtected), Linkmessage::_SMediaNotReady);
    EXPECT_EQ(InfoFileMessageId(M::None), 0);
}

TEST(InfoFileRules, CreateRuleByDriveType) {
    using M = InfoFileMessage;
    struct Case {
        DriveType drive;
        bool floppyCurrent;
        bool exists;
        bool ready;
        std::uint64_t free;
        bool write;
        M message;
    } cases[] = {
        {DriveType::Removable, true, true, true, 1 << 20, false, M::None},
        {DriveType::Removable, true, false, false, 1 << 20, false, M::DeviceNotReady},
        {DriveType::Removable, true, false, true, 100, false, M::DriveFull},
        {DriveType::Removable, true, false, true, 1 << 20, true, M::None},
        {DriveType::Removable, false, false, true, 1 << 20, false, M::None},
        {DriveType::Fixed, false, false, true, 0, true, M::None},
        {DriveType::Remote, false, false, true, 0, true, M::None},
        {DriveType::RamDisk, false, false, true, 0, true, M::None},
        {DriveType::CdRom, false, false, true, 0, false, M::None},
        {DriveType::Unknown, false, false, true, 0, false, M::None},
    };
    // Creation writes only beside, never a temporary copy. An existing file blocks it, and a
    // current floppy needs readiness and space (100 bytes gives DriveFull). A removable drive that
    // is not the current floppy, a CD and an unknown drive all write nothing, with no message.
    for (const Case& c : cases) {
        InfoWritePlan plan = InfoFileCreateRule({{c.drive, c.floppyCurrent}, c.exists, c.ready, c.free});
        EXPECT_EQ(plan.WriteBeside, c.write) << static_cast<int>(c.drive);
        EXPECT_EQ(plan.Message, c.message) << static_cast<int>(c.drive);
        EXPECT_FALSE(plan.WriteFloppyTemp || plan.WriteCdTemp);
    }
}

TEST(InfoFileRules, WritesTheFilesThePlanNames) {
    TempFolder start;
    TempFolder disk;
    InfoTempFolders temps{start.Path()};
    DesignInfoHeader h;
    h.OffsetX = 42;

    // Floppy without a disk in the drive: the message, and still the copy in the floppy folder.
    fs::path info = disk / "gone" / "ROSE.qm1";
    InfoWriteFacts notReady{{DriveType::Removable, true}, false, false, 1 << 20};
    // The beside write fails with DeviceNotReady, yet the floppy copy is still written, so Ok is
    // false while the copy exists.
    InfoWriteResult r = WriteInfoFileByRule(info, h, notReady, temps, disk / "gone" / "ROSE.tap");
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Messages, std::vector<InfoFileMessage>{InfoFileMessage::DeviceNotReady});
    EXPECT_EQ(ReadFileBytes(start / "qmrftemp300/ROSE.qm1").size(), 3072u);
    // Nothing is created under the missing folder.
    EXPECT_FALSE(fs::exists(info));

    // A CD: only the copy in the CD folder.
    InfoWriteFacts cd{{DriveType::CdRom, false}, false, true, 0};
    r = WriteInfoFileByRule(disk / "ROSE.qm1", h, cd, temps, disk / "ROSE.tap");
    EXPECT_TRUE(r.Ok);
    EXPECT_TRUE(fs::exists(start / "qmrctemp300/ROSE.qm1"));
    EXPECT_FALSE(fs::exists(disk / "ROSE.qm1"));

    // A target that cannot be written is reported, not passed over; a design
    // that is not there is told so, and gets no information file.
    InfoWriteFacts fixed{{DriveType::Fixed, false}, false, true, 0};
    WriteFileBytes(disk / "ROSE.tap", {1});
    WriteFileBytes(disk / "ROSE.qm1", {1, 2, 3});
    fs::permissions(disk / "ROSE.qm1", fs::perms::owner_read);
    // A read-only target on a fixed drive gives WriteProtected, and its old 3 bytes are left in
    // place.
    r = WriteInfoFileByRule(disk / "ROSE.qm1", h, fixed, temps, disk / "ROSE.tap");
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Messages, std::vector<InfoFileMessage>{InfoFileMessage::WriteProtected});
    EXPECT_EQ(ReadFileBytes(disk / "ROSE.qm1").size(), 3u);
    // There is no LILY.tap, so the writer reports DesignNotFound and creates nothing.
    r = WriteInfoFileByRule(disk / "LILY.qm1", h, fixed, temps, disk / "LILY.tap");
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Messages, std::vector<InfoFileMessage>{InfoFileMessage::DesignNotFound});
    EXPECT_FALSE(fs::exists(disk / "LILY.qm1"));

    // Creation writes the defaults with the opened file's name.
    WriteFileBytes(disk / "TULIP.tap", {1});
    // Creation writes default parameters, so OffsetX at 144 is 0 although h.OffsetX is 42, and the
    // name comes from the opened file.
    r = CreateInfoFile(disk / "TULIP.qm1", h, "TULIP.tap", fixed);
    EXPECT_TRUE(r.Ok);
    auto b = ReadFileBytes(disk / "TULIP.qm1");
    ASSERT_EQ(b.size(), 3072u);
    EXPECT_EQ(std::string(b.begin() + 240, b.begin() + 248), "TULIP   ");
    EXPECT_EQ(Word(b, 144), 0u);
}

// The information file made for a design opened without one is made only
// while the design is there and no information file of its name is, in any
// case, as the folder is once its name's lock holds it: one found, there
// before or put there by another program while the creation wrote its file,
// is kept whole, and the header is left as it was.
TEST(InfoFileRules, CreationKeepsAnInformationFileOfItsNameAndWritesNoneForADesignGone) {
    const InfoWriteFacts fixed{{DriveType::Fixed, false}, false, true, 0};
    struct Case {
        const char* name;
        std::vector<std::string> there; // besides the design, unless it is gone
        bool meanwhile;                 // there put once the creation wrote its file
        bool designThere;
        bool found;
        bool ok;
    } cases[] = {
        {"none there", {}, false, true, false, true},
        {"one of its very name", {"TULIP.qm1"}, false, true, true, true},
        {"one in another case", {"tulip.QM1"}, false, true, true, true},
        {"one put meanwhile", {"TULIP.qm1"}, true, true, true, true},
        {"one in another case put meanwhile", {"tulip.QM1"}, true, true, true, true},
        {"the design gone", {}, false, false, false, false},
    };
    // When an info file of the design's name is found in any case, the header keeps OffsetX 42 and
    // the file keeps its bytes. Otherwise the header is reset, which leaves OffsetX 0, and
    // TULIP.qm1 is written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder disk;
        if (c.designThere)
            WriteFileBytes(disk / "TULIP.tap", {1});
        const auto put = [&] {
            for (const std::string& info : c.there)
                WriteFileBytes(disk / info, {7, 7, 7});
        };
        if (!c.meanwhile)
            put();
        DesignInfoHeader h;
        h.OffsetX = 42;
        InfoWriteResult r;
        {
            // The hold stops the creation thread at the Written step, so a competing file can be
            // put there before the thread goes on.
            testsupport::TPlacementHold hold(TPlaceStep::Written);
            std::thread creation([&] { r = CreateInfoFile(disk / "TULIP.qm1", h, "TULIP.tap", fixed); });
            if (c.meanwhile) {
                // Waits up to 30 seconds for the thread to reach the hold; a timeout fails the
                // check below instead of hanging the test.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!hold.Held() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_TRUE(hold.Held());
                put();
            }
            // Released in every case, so the thread can finish and be joined before the results
            // are read.
            hold.Release();
            creation.join();
        }
        EXPECT_EQ(r.Found, c.found);
        EXPECT_EQ(r.Ok, c.ok);
        EXPECT_TRUE(r.Messages.empty());
        EXPECT_EQ(h.OffsetX, c.found ? 42 : 0);
        // Lists the folder, so the check also catches any file left beyond those expected.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(disk.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.there;
        if (c.designThere)
            expected.push_back("TULIP.tap");
        if (c.designThere && !c.found)
            expected.push_back("TULIP.qm1");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        for (const std::string& info : c.there)
            EXPECT_EQ(ReadFileBytes(disk / info), (std::vector<unsigned char>{7, 7, 7}));
    }
}

TEST(InfoFileRules, TemporaryCopiesAndDeletion) {
    TempFolder start;
    TempFolder disk;
    InfoTempFolders temps{start.Path()};
    // TempCopyPath creates the floppy folder when needed and keeps the design's own file name.
    fs::path copy = TempCopyPath(temps.FloppyDir(), "/media/fd/ROSE.tap");
    EXPECT_EQ(copy, start / "qmrftemp300/ROSE.tap");
    EXPECT_TRUE(fs::is_directory(temps.FloppyDir()));

    WriteFileBytes(temps.FloppyDir() / "ROSE.QM1", {1});
    EXPECT_FALSE(DeleteTempInfoFile("/media/fd/ROSE.tap", DriveType::Fixed, temps));
    // A temporary info file is deleted only for a removable drive, and it is found in any case,
    // here as ROSE.QM1.
    EXPECT_TRUE(DeleteTempInfoFile("/media/fd/ROSE.tap", DriveType::Removable, temps));
    EXPECT_FALSE(fs::exists(temps.FloppyDir() / "ROSE.QM1"));

    // The last extension is replaced here: A.B.tap gives A.B.qm1.
    WriteFileBytes(disk / "A.B.qm1", {1});
    WriteFileBytes(disk / "A.qm1", {1});
    EXPECT_TRUE(DeleteInfoFile(disk / "A.B.tap"));
    EXPECT_FALSE(fs::exists(disk / "A.B.qm1"));
    // Deletion replaces only the last extension, so A.qm1 is not touched.
    EXPECT_TRUE(fs::exists(disk / "A.qm1"));
    // Deleting a file that is not there reports false.
    EXPECT_FALSE(DeleteInfoFile(disk / "none.tap"));
}

TEST(InfoFileRules, BlockNeedleStopsAtTheTable) {
    TempFolder dir;
    std::vector<unsigned char> b(3072, 0);
    b[1024] = 0x45;       // block 1
    b[1024 + 498] = 0x0C; // block 250
    b[1524] = 0x33;       // where block 251 would lie
    WriteFileBytes(dir / "N.qm1", b);
    // Block n reads byte 1024 + 2 × (n − 1). Blocks outside 1 to 250, missing files and files too
    // short all give 0, whatever lies past the table.
    EXPECT_EQ(ReadBlockNeedle(dir / "N.qm1", 1), 0x45);
    EXPECT_EQ(ReadBlockNeedle(dir / "N.qm1", 250), 0x0C);
    EXPECT_EQ(ReadBlockNeedle(dir / "N.qm1", 251), 0);
    EXPECT_EQ(ReadBlockNeedle(dir / "N.qm1", 0), 0);
    EXPECT_EQ(ReadBlockNeedle(dir / "none.qm1", 1), 0);
    WriteFileBytes(dir / "short.qm1", {b.begin(), b.begin() + 1025});
    // A file ending just past block 1's byte still gives that block; block 2 lies beyond the end
    // and gives 0.
    EXPECT_EQ(ReadBlockNeedle(dir / "short.qm1", 1), 0x45);
    EXPECT_EQ(ReadBlockNeedle(dir / "short.qm1", 2), 0);
    // InfoFileBlockNeedles binds the same lookup to one file as a callable taking the block
    // number.
    BlockNeedleSource needles = InfoFileBlockNeedles(dir / "N.qm1");
    EXPECT_EQ(needles(1), 0x45);
    EXPECT_EQ(needles(250), 0x0C);
    EXPECT_EQ(needles(251), 0);
    EXPECT_EQ(InfoFileBlockNeedles(dir / "none.qm1")(1), 0);
}
