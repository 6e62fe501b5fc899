#pragma once
// What kind of storage a path lies on, and how much room it has. Read from the
// mount table; tests override it per folder. A volume that does not answer
// (a share whose server is gone) holds no caller: its file calls are made on
// threads of their own and waited for while they make progress, half a second
// at most once they make none, and while a call left so makes none, no probe
// touches a file of it again (FileCall.h). Any thread may probe.
#include "base/DriveType.h"
#include "platform/FileCall.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using storage::DriveType;

struct StorageInfo {
    DriveType type = DriveType::Fixed;
    bool floppy = false;                    // a floppy disk drive (the old A: and B:)
    std::optional<std::uint64_t> freeBytes; // empty: ask the file system
};

struct Volume {
    std::filesystem::path mountPoint;
    std::string device;
    std::string fsType;
    DriveType type = DriveType::Fixed;
    bool floppy = false;
    bool ready = true; // false: its folder did not answer; nothing in it is to be touched now
};

// True when path lies in folder (or is it), compared name by name.
bool IsUnder(const std::filesystem::path& path, const std::filesystem::path& folder);

// Where a path really lies: its links followed as far as it exists, as far
// as the volumes on the way answer (a folder ~/Designs that is a link to a
// share lies on the share, not on the disk of the home folder).
struct RealPlace {
    std::filesystem::path path;   // the rest as written from where a volume did not answer
    std::filesystem::path volume; // the deepest mount point above path; path itself when none
    bool answered = false;        // every volume on the way answered
    // A disk of this computer (or its memory): such a volume may be slow but
    // never stops answering. Never so for a path whose way did not answer.
    bool localDisk = false;
};
// Follows path's links on a thread of its own, waited for as a file call is
// (FileCall.h): a volume on the way that makes no progress for patience ends
// the walk unanswered; a silent one ends it at once. Nothing of it is kept.
RealPlace RealPlaceOf(const std::filesystem::path& path, std::chrono::milliseconds patience = kAnswerWait);
// The same for a path whose links are followed already: from the mount table
// alone, touching nothing (answered is true).
RealPlace PlaceFromMountTable(const std::filesystem::path& realPath);
// RealPlaceOf(path).volume and RealPlaceOf(path).localDisk.
std::filesystem::path VolumeFolderOf(const std::filesystem::path& path);
bool OnLocalDisk(const std::filesystem::path& path);

// The storage of a path: the volume holding it, its links followed as far as
// it exists (as far as its volumes answer).
StorageInfo ProbeStorage(const std::filesystem::path& path);
DriveType DriveTypeOf(const std::filesystem::path& path);
// For work on a file call's thread: path with its links followed as far as
// it exists, each name looked at through call (Touch), so that a link on a
// local disk to a share is waited for as the share; as written from a name
// whose volume is silent on.
std::filesystem::path RealPathOf(const std::filesystem::path& path, TFileCall& call);
// For work on a file call's thread: the storage of path, its links followed
// through call (RealPathOf), so a slow share is waited for with the work's
// own patience.
StorageInfo ProbeStorage(const std::filesystem::path& path, TFileCall& call);
bool IsFloppyPath(const std::filesystem::path& path);
bool CurrentFolderIsFloppy();
// Free bytes of the volume holding path; nothing when they cannot be told
// (the volume did not answer within patience of no progress, or is silent).
std::optional<std::uint64_t> FreeSpace(const std::filesystem::path& path,
                                       std::chrono::milliseconds patience = kAnswerWait);

// The mounted volumes a user can browse: every mounted folder (a mounted
// single file, the kernel's own file systems and tmpfs outside /tmp left
// out), the root folder always. A volume whose folder does not answer is
// listed as not ready once a call on its folder made no progress for
// patience (a caller off the main thread waits as long as a job does).
std::vector<Volume> MountedVolumes(std::chrono::milliseconds patience = kAnswerWait);

// Tests: every path under folder probes as info.
void SetStorageOverride(const std::filesystem::path& folder, const StorageInfo& info);
void ClearStorageOverrides();
// Tests: the mount table is read from file (empty: the system's own).
void SetMountTableFile(const std::filesystem::path& file);

} // namespace platform
