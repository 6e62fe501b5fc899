// The thumbnail index file and its rules, without windows.
#include "lan-core/ThumbnailIndex.h"
#include "tests/support/core/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace thumbindex;
using testsupport::TempFolder;
namespace fs = std::filesystem;

// Encodes v as four bytes, lowest first: 0x3788 becomes 0x88, 0x37, 0x00, 0x00.
std::string Int(std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// The bytes of one entry as the file holds it.
std::string EntryBytes(std::uint32_t number, std::uint32_t stitches, std::uint32_t send, std::uint32_t drive,
                       const std::string& name, const std::string& address, const std::string& machine,
                       const std::string& path) {
    // Four 32-bit numbers, then four texts each led by its 32-bit length, then the three-byte
    // trailer 0, CR, LF. With four empty texts an entry is 16 + 16 + 3 = 35 bytes.
    return Int(number) + Int(stitches) + Int(send) + Int(drive) +
           Int(static_cast<std::uint32_t>(name.size())) + name +
           Int(static_cast<std::uint32_t>(address.size())) + address +
           Int(static_cast<std::uint32_t>(machine.size())) + machine +
           Int(static_cast<std::uint32_t>(path.size())) + path + std::string("\0\r\n", 3);
}

// 16 + (4+8) + (4+12) + (4+2) + (4+16) + 3 = 73 bytes. 0x3788 is the 14216 stitches the first test
// checks.
const std::string kRose = EntryBytes(3, 0x3788, 7, 3, "ROSE0001", "192.168.1.20", "M1", "designs/rose.tap");

std::string FileBytes(const fs::path& path) {
    const auto bytes = testsupport::ReadFileBytes(path);
    // A string, so a file compares directly with kRose and with EncodeIndex's output.
    return std::string(bytes.begin(), bytes.end());
}

TEST(ThumbnailIndex, AnEntryRoundTripsByteForByte) {
    const TIndex index = ParseIndex(kRose);
    ASSERT_EQ(index.Entries.size(), 1u);
    EXPECT_FALSE(index.Damaged);
    const TEmbThumbnail& e = index.Entries[0];
    EXPECT_EQ(e.DesignNumber, 3);
    // 0x3788 = 3·4096 + 7·256 + 8·16 + 8 = 14216.
    EXPECT_EQ(e.Stitches, 14216);
    EXPECT_EQ(e.SendNumber, 7);
    EXPECT_EQ(e.DriveType, 3);
    EXPECT_EQ(e.DesignName, "ROSE0001");
    EXPECT_EQ(e.Address, "192.168.1.20");
    EXPECT_EQ(e.MachineName, "M1");
    EXPECT_EQ(e.DesignPath, "designs/rose.tap");
    // Encoding the parsed entry gives back all 73 bytes, trailer included, so nothing is lost or
    // added on the way through.
    EXPECT_EQ(EncodeIndex(index.Entries), kRose);
}

TEST(ThumbnailIndex, ReadingStopsAtTheFirstDamagedEntry) {
    // 55 bytes: 16, then 4+5, 4+8, 4+2, 4+5, then the trailer. Cutting at 30 leaves the address
    // length read but only one address byte.
    const std::string second = EntryBytes(4, 1, 8, 3, "TULIP", "10.0.0.2", "M2", "t.tap");
    // In "a tail of zeros", 35 zero bytes make an entry with four empty texts, which "no texts"
    // shows is refused, so the kRose after the zeros is never reached.
    struct Case {
        const char* what;
        std::string bytes;
        // The entries read before the first refused one, where reading stops.
        std::size_t entries;
    } cases[] = {
        {"empty", "", 0},
        {"cut in the second entry", kRose + second.substr(0, 30), 1},
        {"cut in the trailer", kRose + second.substr(0, second.size() - 1), 1},
        {"name length 255", kRose + EntryBytes(4, 1, 8, 3, std::string(255, 'n'), "a", "b", "c") + kRose, 1},
        {"address length 20", EntryBytes(4, 1, 8, 3, "n", std::string(20, '1'), "b", "c") + kRose, 0},
        {"path length 259", EntryBytes(4, 1, 8, 3, "n", "a", "b", std::string(259, 'p')) + kRose, 2},
        {"path length 260", kRose + EntryBytes(4, 1, 8, 3, "n", "a", "b", std::string(260, 'p')), 1},
        {"a length beyond the file", kRose + Int(1) + Int(2) + Int(3) + Int(4) + Int(50) + "x", 1},
        {"a tail of zeros", kRose + std::string(35 * 100, '\0') + kRose, 1},
        {"no texts", kRose + EntryBytes(4, 1, 8, 3, "", "", "", "") + kRose, 1},
        {"no keep mark of 0", kRose + kRose.substr(0, kRose.size() - 3) + "\x01\r\n", 1},
        {"no CR LF", kRose + kRose.substr(0, kRose.size() - 2) + "\n\n" + kRose, 1},
        {"some texts empty", EntryBytes(4, 1, 8, 3, "n", "", "", "p") + kRose, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TIndex index = ParseIndex(c.bytes);
        EXPECT_EQ(index.Entries.size(), c.entries);
        // Damaged holds exactly when bytes were left unread. In "cut in the trailer" the input is
        // 73 + 54 bytes and the re-encoding is 73, so Damaged is true.
        EXPECT_EQ(index.Damaged, EncodeIndex(index.Entries).size() != c.bytes.size());
    }
    // An entry a reader could not take back is not written, so the entries after it stay readable.
    TEmbThumbnail tooLong = ParseIndex(kRose).Entries[0];
    // 260 bytes is the path length the "path length 260" case refuses.
    tooLong.DesignPath = std::string(260, 'p');
    // The middle entry is default-constructed. The expected bytes show that EncodeIndex leaves out
    // both it and tooLong, writing only the last entry's 55 bytes.
    const std::vector<TEmbThumbnail> entries{tooLong, TEmbThumbnail{}, ParseIndex(second).Entries[0]};
    EXPECT_EQ(EncodeIndex(entries), second);
}

TEST(ThumbnailIndex, ARewriteKeepsThePreviousFileAsTheBackup) {
    TempFolder dir;
    const fs::path file = dir / kIndexFileName;
    const fs::path backup = dir / kBackupFileName;
    // kRose and the first 30 bytes of a tulip entry: one readable entry and a cut tail, so the
    // read is Damaged.
    const std::string damaged = kRose + EntryBytes(4, 1, 8, 3, "TULIP", "a", "b", "c").substr(0, 30);
    testsupport::WriteFileBytes(file, std::vector<unsigned char>(damaged.begin(), damaged.end()));
    const TIndex index = ReadIndex(file);
    ASSERT_EQ(index.Entries.size(), 1u);
    EXPECT_TRUE(index.Damaged);
    // 0 means success. The rewrite holds only what was read, without the cut tail.
    ASSERT_EQ(WriteIndex(file, backup, index.Entries), 0);
    EXPECT_EQ(FileBytes(file), kRose);
    // The backup is the earlier file byte for byte, damaged tail included, so bytes the rewrite
    // dropped are not lost.
    EXPECT_EQ(FileBytes(backup), damaged);
    // A missing file is an empty index, and the first write leaves no backup.
    fs::remove(file);
    fs::remove(backup);
    EXPECT_TRUE(ReadIndex(file).Entries.empty());
    ASSERT_EQ(WriteIndex(file, backup, {}), 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(backup));
    // A folder that cannot take the file: an error, nothing changed.
    EXPECT_NE(WriteIndex(dir / "none" / kIndexFileName, dir / "none" / kBackupFileName, index.Entries), 0);
}

TEST(ThumbnailIndex, TheStoreWritesItsChangesWhenAskedAndTakesInAnotherWritersFile) {
    TempFolder dir;
    const fs::path file = dir / kIndexFileName;
    const fs::path backup = dir / kBackupFileName;
    const std::string tulip = EntryBytes(4, 1, 8, 3, "TULIP", "a", "b", "c");
    testsupport::WriteFileBytes(file, std::vector<unsigned char>(kRose.begin(), kRose.end()));
    // Construction reads the file, so the store already holds its one entry.
    TIndexStore store(file, backup);
    ASSERT_EQ(store.Current().Entries.size(), 1u);

    // Changes wait in the store, seen by every later look, until written.
    store.Current().Entries.push_back(ParseIndex(tulip).Entries[0]);
    // The mark comes before the erase, yet the erase is written too. The file ends up holding
    // tulip alone, so Write writes the entries as they stand then.
    store.MarkChanged();
    store.Current().Entries.erase(store.Current().Entries.begin());
    // Nothing reaches the file before Write.
    EXPECT_EQ(FileBytes(file), kRose);
    ASSERT_EQ(store.Current().Entries.size(), 1u);
    ASSERT_EQ(store.Write(), 0);
    // A successful write clears the pending mark.
    EXPECT_FALSE(store.Pending());
    EXPECT_EQ(FileBytes(file), tulip);
    // The backup is the file as it was before this write.
    EXPECT_EQ(FileBytes(backup), kRose);

    // A file another writer puts in place is read again, damaged tail and all.
    const std::string damaged = kRose + tulip + "xx";
    testsupport::WriteFileBytes(file, std::vector<unsigned char>(damaged.begin(), damaged.end()));
    // Current() notices the replaced file and reads it again: two whole entries, then the "xx"
    // tail that makes it Damaged.
    EXPECT_EQ(store.Current().Entries.size(), 2u);
    EXPECT_TRUE(store.Current().Damaged);

    // A rewrite that fails keeps the change waiting, and a later one writes it.
    const fs::path folder = dir / "gone";
    fs::create_directories(folder);
    TIndexStore elsewhere(folder / kIndexFileName, folder / kBackupFileName);
    elsewhere.Current().Entries = ParseIndex(tulip).Entries;
    elsewhere.MarkChanged();
    // The folder is still empty, since nothing was written, so it can be removed, and the next
    // write then fails.
    fs::remove(folder);
    EXPECT_NE(elsewhere.Write(), 0);
    // The failed write leaves the change pending, so the retry below needs no new MarkChanged.
    EXPECT_TRUE(elsewhere.Pending());
    fs::create_directories(folder);
    ASSERT_EQ(elsewhere.Write(), 0);
    EXPECT_EQ(FileBytes(folder / kIndexFileName), tulip);
}

TEST(ThumbnailIndex, AFileLongerThanAnyIndexIsReadToTheLimitAndMovedWholeToTheBackup) {
    TempFolder dir;
    const fs::path file = dir / kIndexFileName;
    const fs::path backup = dir / kBackupFileName;
    testsupport::WriteFileBytes(file, std::vector<unsigned char>(kRose.begin(), kRose.end()));
    // 3 GiB, more than any index can hold. resize_file pads with zero bytes, so only kRose
    // precedes the zeros.
    constexpr std::uintmax_t kHuge = std::uintmax_t{3} << 30; // a tail of zeros, never written out
    fs::resize_file(file, kHuge);
    // Reading stops at the limit and at the zeros, but the rose entry at the front is still taken.
    const TIndex index = ReadIndex(file);
    EXPECT_TRUE(index.Damaged);
    ASSERT_FALSE(index.Entries.empty());
    EXPECT_EQ(index.Entries[0].DesignPath, "designs/rose.tap");
    ASSERT_EQ(WriteIndex(file, backup, {index.Entries[0]}), 0);
    EXPECT_EQ(FileBytes(file), kRose);
    // The backup has the whole 3 GiB, not just what was read: the earlier file goes aside as it
    // is.
    EXPECT_EQ(fs::file_size(backup), kHuge);

    // A pipe in the index's place is no index, and is not waited on.
    fs::remove(file);
    // A FIFO with no writer. Opening it for reading can block, but the read must return an empty
    // index instead.
    ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    EXPECT_TRUE(ReadIndex(file).Entries.empty());
}

TEST(ThumbnailIndex, AdoptionAndLookUp) {
    TEmbThumbnail sent;
    sent.SendNumber = 7;
    sent.DesignName = "rose";
    sent.Address = "127.0.0.2";
    sent.MachineName = "EMB1";
    sent.DesignPath = "/d/rose.tap";
    std::vector<TEmbThumbnail> entries{sent};
    // Design number, name and stitches as the machine reports them.
    const TReportedDesign reported{3, "ROSE0001", 14216};

    // Another machine's report neither adopts the entry nor ends the wait for it.
    TInfoOutcome other = OnMachineInfo(entries, {"EMB2", "127.0.0.3"}, reported, true, 7);
    EXPECT_EQ(other.Entry, -1);
    EXPECT_FALSE(other.SendDone);
    // Nor does a machine of the same name at another address.
    EXPECT_FALSE(OnMachineInfo(entries, {"EMB1", "127.0.0.9"}, reported, true, 7).Changed);
    // Name and address match the entry with SendNumber 7. It takes the reported number, name and
    // stitches, and the wait ends.
    TInfoOutcome own = OnMachineInfo(entries, {"EMB1", "127.0.0.2"}, reported, true, 7);
    EXPECT_EQ(own.Entry, 0);
    EXPECT_TRUE(own.Changed);
    EXPECT_TRUE(own.SendDone);
    EXPECT_EQ(entries[0].DesignNumber, 3);
    EXPECT_EQ(entries[0].DesignName, "ROSE0001");
    EXPECT_EQ(entries[0].Stitches, 14216);

    // Later reports find the entry by number, name, stitches and machine.
    EXPECT_EQ(OnMachineInfo(entries, {"EMB1", "127.0.0.2"}, reported, false, 7).Entry, 0);
    EXPECT_EQ(OnMachineInfo(entries, {"EMB2", "127.0.0.3"}, reported, false, 7).Entry, -1);
    EXPECT_EQ(OnMachineInfo(entries, {"EMB1", "127.0.0.2"}, {3, "ROSE0001", 1}, false, 7).Entry, -1);
    // A report matching what the entry already holds changes nothing.
    EXPECT_FALSE(OnMachineInfo(entries, {"EMB1", "127.0.0.2"}, reported, false, 7).Changed);
    // A sent design without an entry waits for nothing.
    EXPECT_TRUE(OnMachineInfo(entries, {"EMB1", "127.0.0.2"}, reported, true, 8).SendDone);
}

TEST(ThumbnailIndex, ADesignListKeepsOnlyTheDesignsItStillHolds) {
    auto entry = [](int number, const std::string& name, const std::string& machine,
                    const std::string& path) {
        TEmbThumbnail e;
        e.DesignNumber = number;
        e.DesignName = name;
        e.MachineName = machine;
        // Every entry shares address "a", so only the machine name tells M1 from M2 here.
        e.Address = "a";
        e.DesignPath = path;
        return e;
    };
    std::vector<TEmbThumbnail> entries{
        entry(3, "ROSE    ", "M1", "/designs/rose.tap"), // listed as "ROSE    ": kept
        entry(4, "TULIP", "M1", "/designs/tulip.tap"),   // not listed: removed
        entry(5, "LILY", "M1", "/designs/daisy.tap"),    // listed, but its file is another: removed
        entry(4, "TULIP", "M2", "/designs/tulip.tap"),   // another machine's: kept
    };
    // Listed names here are padded with spaces to eight characters.
    const std::vector<TListedDesign> listed{{3, "ROSE    "}, {5, "LILY    "}};
    // True because entries were removed. The remaining two keep their order.
    EXPECT_TRUE(PruneToDesignList(entries, {"M1", "a"}, listed));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].DesignName, "ROSE    ");
    EXPECT_EQ(entries[1].MachineName, "M2");
    // Nothing more to remove, so false: the result says whether the entries changed.
    EXPECT_FALSE(PruneToDesignList(entries, {"M1", "a"}, listed));
    // Index of M1's entry with design number 3, or -1 when there is none, as for 4 after pruning.
    EXPECT_EQ(FindMachineDesign(entries, {"M1", "a"}, 3), 0);
    EXPECT_EQ(FindMachineDesign(entries, {"M1", "a"}, 4), -1);
}

} // namespace
