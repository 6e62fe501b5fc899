// The storage probe: what the mount table says of the volume a path lies on,
// its links followed, and a volume that stops answering holding no caller.
#include "platform/Storage.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::DriveType;

// A mount table of the test's own while it exists.
class MountTableScope {
public:
    MountTableScope(const fs::path& file, const std::string& lines) {
        std::ofstream(file) << lines;
        platform::SetMountTableFile(file);
    }
    ~MountTableScope() { platform::SetMountTableFile({}); }
};

std::optional<platform::Volume> Listed(const fs::path& mountPoint) {
    for (const platform::Volume& volume : platform::MountedVolumes())
        if (volume.mountPoint == mountPoint)
            return volume;
    return std::nullopt;
}

TEST(Storage, APathProbesAsTheDeepestVolumeItsLinksLeadTo) {
    testsupport::TempFolder folder;
    const fs::path base = fs::canonical(folder.Path());
    fs::create_directories(base / "cd" / "sub");
    fs::create_directories(base / "net" / "stick");
    fs::create_directories(base / "a b");
    fs::create_directories(base / "ovr");
    fs::create_directory_symlink(base / "cd", base / "to-cd");
    fs::create_directory_symlink("net/stick", base / "to-stick");
    fs::create_directory_symlink("ovr", base / "to-ovr");
    fs::create_directory_symlink("loop", base / "loop");
    const std::string b = base.string();
    MountTableScope table(base / "mounts", "/dev/vda / ext4 rw 0 0\n"
                                           "/dev/sr0 " + b + "/cd iso9660 ro 0 0\n"
                                           "server:/x " + b + "/net nfs4 rw 0 0\n"
                                           "/dev/fd0 " + b + "/net/stick vfat rw 0 0\n"
                                           "//srv/a\\040b " + b + "/a\\040b cifs rw 0 0\n"
                                           "broken line\n");
    platform::SetStorageOverride(base / "ovr", {DriveType::RamDisk, false, 1234});
    const testsupport::CurrentFolderScope current(base / "net");

    const struct {
        fs::path path;
        DriveType type;
        bool floppy;
    } cases[] = {
        {base / "cd" / "sub" / "A.tap", DriveType::CdRom, false},
        {base / "cd", DriveType::CdRom, false},
        {base / "cdx" / "A.tap", DriveType::Fixed, false}, // a sibling with a longer name
        {base / "to-cd" / "sub" / "A.tap", DriveType::CdRom, false},
        {base / "to-stick" / "B.dst", DriveType::Removable, true},
        {base / "to-stick" / ".." / "B.dst", DriveType::Remote, false}, // up from where the link leads
        {base / "net" / "stick" / ".." / "B.dst", DriveType::Remote, false},
        {base / "net" / "new" / "deeper" / "C.tap", DriveType::Remote, false},
        {base / "a b" / "D.tap", DriveType::Remote, false},
        {base / "loop" / "E.tap", DriveType::Fixed, false}, // a link to itself ends the walk
        {base / "to-ovr" / "F.tap", DriveType::RamDisk, false},
        {"stick/G.tap", DriveType::Removable, true}, // from the current folder
    };
    for (const auto& c : cases) {
        const platform::StorageInfo info = platform::ProbeStorage(c.path);
        EXPECT_EQ(info.type, c.type) << c.path;
        EXPECT_EQ(info.floppy, c.floppy) << c.path;
        EXPECT_EQ(platform::DriveTypeOf(c.path), c.type) << c.path;
    }
    EXPECT_EQ(platform::FreeSpace(base / "to-ovr" / "F.tap").value_or(0), 1234u);
    EXPECT_GT(platform::FreeSpace(base / "missing" / "H.tap").value_or(0), 0u); // the nearest folder that exists
    platform::ClearStorageOverrides();
}

// A share that stops answering holds every file call on it until it answers
// again. While it does not, each probe answers at once from the mount table,
// the share is listed as not ready, and its free space is not told.
TEST(Storage, AVolumeThatDoesNotAnswerHoldsNoProbe) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.AddFile("A.TAP", {1, 2, 3});
    testsupport::TempFolder folder;
    fs::create_directory_symlink(share.Path(), folder / "share");
    // The share named as the network volume it stands for.
    MountTableScope table(folder / "mounts", "/dev/vda / ext4 rw 0 0\nserver:/designs " + share.Path().string() +
                                                 " nfs4 rw 0 0\n");
    ASSERT_TRUE(Listed(share.Path()).has_value());
    EXPECT_TRUE(Listed(share.Path())->ready);

    share.Hold();
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    for (const fs::path& path : {share / "A.TAP", share / "sub" / "B.dst", folder / "share" / "A.TAP"}) {
        EXPECT_EQ(platform::DriveTypeOf(path), DriveType::Remote) << path;
        EXPECT_FALSE(platform::IsFloppyPath(path)) << path;
        EXPECT_FALSE(platform::FreeSpace(path).has_value()) << path; // untold, not 0
    }
    const std::optional<platform::Volume> held = Listed(share.Path());
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(held->ready);
    EXPECT_EQ(held->type, DriveType::Remote);
    ASSERT_TRUE(Listed("/").has_value());
    EXPECT_TRUE(Listed("/")->ready);
    EXPECT_FALSE(guard.Fired()) << "a probe waited until the share answered";
    EXPECT_GE(share.Waiting(), 1); // the call that found it silent is still held
    guard.End();

    // Once it answers again, so does every probe.
    share.Release();
    const testsupport::Deadline deadline(testsupport::kMustHappenMs);
    while (!(Listed(share.Path()) && Listed(share.Path())->ready) && !deadline.Passed())
        std::this_thread::yield();
    EXPECT_TRUE(Listed(share.Path())->ready);
    EXPECT_EQ(platform::DriveTypeOf(folder / "share" / "A.TAP"), DriveType::Remote);
}

} // namespace

namespace {

// The processor time the calling thread has used.
std::chrono::nanoseconds ThreadTime() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace

// A call that moves is waited for however long it takes: a work that spends
// three times the wait for a call without progress working inside one call
// (a long read of a big design) gives its answer, and its volume is not
// taken for one that does not answer.
TEST(FileCall, ACallThatMovesIsWaitedForHoweverLongItTakes) {
    testsupport::TempFolder folder;
    const fs::path path = folder.Path();
    const std::optional<int> answer = platform::AnswerInTime<int>([path](platform::TFileCall& call, int& result) {
        if (!call.Touch(path))
            return;
        const std::chrono::nanoseconds start = ThreadTime();
        volatile std::uint64_t sum = 0;
        while (ThreadTime() - start < 3 * platform::kAnswerWait)
            for (int i = 0; i < 10000; ++i)
                sum = sum + static_cast<std::uint64_t>(i);
        call.Untouch();
        result = 7;
    });
    EXPECT_EQ(answer, std::optional<int>(7));
    EXPECT_FALSE(platform::IsSilent(path));
    EXPECT_FALSE(platform::IsSilent("/"));
}

// A share whose every call is answered, each after 0.7 s: no call on it, nor
// work of many such calls, is taken for one that does not answer. Its free
// space is told to a caller that waits as long as a save does, and is never
// 0 to one that waits less.
TEST(Storage, AShareThatAnswersSlowlyIsNoDeadOne) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.AddFile("A.TAP", {1, 2, 3});
    share.AnswerSlowly(std::chrono::milliseconds(700));
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    EXPECT_EQ(platform::FreeSpace(share / "A.TAP", platform::kSaveAnswerWait), std::optional<std::uint64_t>(4 << 20));
    EXPECT_NE(platform::FreeSpace(share / "A.TAP"), std::optional<std::uint64_t>(0));
    // Once the call left unanswered ends, nothing of it is silent.
    const testsupport::Deadline deadline(testsupport::kMustHappenMs);
    while (platform::IsSilent(share.Path()) && !deadline.Passed())
        std::this_thread::yield();
    EXPECT_FALSE(platform::IsSilent(share.Path()));
    // Work of many calls, each answered within the patience, is waited for
    // however long they take together.
    const std::optional<std::uintmax_t> sizes = platform::AnswerInTime<std::uintmax_t>(
        [folder = share.Path()](platform::TFileCall& call, std::uintmax_t& total) {
            if (!call.Touch(folder))
                return;
            for (int i = 0; i < 3; ++i) // a lookup and a stat each
                total += fs::file_size(folder / "A.TAP");
            call.Untouch();
        },
        platform::kSaveAnswerWait);
    EXPECT_EQ(sizes, std::optional<std::uintmax_t>(9));
    EXPECT_FALSE(guard.Fired());
}

// Whether a path lies on a disk of this computer is judged by where it
// really lies, its links followed: a link in a local folder to a share lies
// on the share. A ZFS pool, an overlay and memory are disks of this
// computer; a share, a program's file system and a disk on a network block
// device are not.
TEST(Storage, APathIsJudgedByTheVolumeItReallyLiesOn) {
    testsupport::TempFolder folder;
    const fs::path base = fs::canonical(folder.Path());
    const fs::path far = "/qimra-judged"; // no such folder: the table alone tells its volumes
    fs::create_directory_symlink(far / "nfs" / "sub", base / "to-nfs");
    fs::create_directory_symlink(far / "nbd", base / "to-nbd");
    fs::create_directory_symlink(far / "zfs", base / "to-zfs");
    MountTableScope table(base / "mounts", "/dev/vda1 / ext4 rw 0 0\n"
                                           "server:/x " + (far / "nfs").string() + " nfs4 rw 0 0\n"
                                           "rpool/designs " + (far / "zfs").string() + " zfs rw 0 0\n"
                                           "overlay " + (far / "overlay").string() + " overlay rw,lowerdir=/a 0 0\n"
                                           "/dev/nbd0p1 " + (far / "nbd").string() + " ext4 rw 0 0\n"
                                           "/dev/rbd3 " + (far / "rbd").string() + " xfs rw 0 0\n"
                                           "tmpfs " + (far / "mem").string() + " tmpfs rw 0 0\n"
                                           "u@h: " + (far / "ssh").string() + " fuse.sshfs rw 0 0\n");
    const struct {
        fs::path path;
        bool local;
        fs::path volume;
    } cases[] = {
        {base / "D.tap", true, "/"},
        {far / "zfs" / "D.tap", true, far / "zfs"},
        {far / "overlay" / "D.tap", true, far / "overlay"},
        {far / "mem" / "D.tap", true, far / "mem"},
        {far / "nfs" / "D.tap", false, far / "nfs"},
        {far / "nbd" / "D.tap", false, far / "nbd"},
        {far / "rbd" / "D.tap", false, far / "rbd"},
        {far / "ssh" / "D.tap", false, far / "ssh"},
        {base / "to-nfs" / "D.tap", false, far / "nfs"},
        {base / "to-nbd" / "D.tap", false, far / "nbd"},
        {base / "to-zfs" / "D.tap", true, far / "zfs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::OnLocalDisk(c.path), c.local) << c.path;
        EXPECT_EQ(platform::VolumeFolderOf(c.path), c.volume) << c.path;
        const platform::RealPlace place = platform::RealPlaceOf(c.path);
        EXPECT_TRUE(place.answered) << c.path;
        EXPECT_EQ(place.localDisk, c.local) << c.path;
    }
}

// A link in a local folder to a share of a program's own (FUSE): the share
// answering, and then not. A file call through the link that stops
// answering is given up as any call on the share is (not waited for as one
// on the local disk of the link), the share alone goes silent, and the
// judgement itself answers that such a way leads to no local disk.
TEST(Storage, ALinkToAShareLiesOnTheShareWhetherItAnswersOrNot) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.AddFile("A.TAP", {1, 2, 3});
    testsupport::TempFolder folder;
    fs::create_directory(folder / "local");
    fs::create_directory_symlink(share.Path(), folder / "share");
    fs::create_directory_symlink(folder / "local", folder / "here");
    const fs::path throughLink = folder / "share" / "A.TAP";
    EXPECT_FALSE(platform::OnLocalDisk(throughLink));
    EXPECT_EQ(platform::VolumeFolderOf(throughLink), share.Path());
    EXPECT_EQ(platform::OnLocalDisk(folder / "here" / "B.tap"), platform::OnLocalDisk(folder / "local" / "B.tap"));
    EXPECT_EQ(platform::VolumeFolderOf(folder / "here" / "B.tap"), platform::VolumeFolderOf(folder.Path()));

    share.Hold();
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::uintmax_t> size = platform::AnswerInTime<std::uintmax_t>(
        [throughLink](platform::TFileCall& call, std::uintmax_t& bytes) {
            if (!call.Touch(throughLink))
                return;
            std::error_code ec;
            bytes = fs::file_size(throughLink, ec);
            call.Untouch();
        });
    const auto waited = std::chrono::steady_clock::now() - start;
    const bool silent = platform::IsSilent(share / "A.TAP");
    const bool folderSilent = platform::IsSilent(folder / "local");
    const bool local = platform::OnLocalDisk(throughLink);
    const platform::RealPlace place = platform::RealPlaceOf(throughLink);
    const bool fired = guard.Fired();
    guard.End();
    share.Release();
    EXPECT_FALSE(fired) << "a call through the link waited until the share answered";
    EXPECT_FALSE(size.has_value());
    EXPECT_LT(waited, 6 * platform::kAnswerWait);
    EXPECT_TRUE(silent);
    EXPECT_FALSE(folderSilent);
    EXPECT_FALSE(local);
    EXPECT_FALSE(place.answered);
    EXPECT_EQ(place.volume, share.Path());
}
