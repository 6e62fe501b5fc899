#include "platform/Storage.h"

#include "platform/FileCall.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {
namespace fs = std::filesystem;
namespace {

// The tests' stand-ins, read by every probe, on any thread.
struct TProbeSettings {
    std::mutex mutex;
    std::map<fs::path, StorageInfo> overrides;
    fs::path mountTable = "/proc/self/mounts";
};

// (Never destroyed: a probe on a thread a share holds may still run while
// the program ends.)
TProbeSettings& ProbeSettings() {
    static TProbeSettings* const settings = new TProbeSettings;
    return *settings;
}

std::size_t Depth(const fs::path& path) {
    return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

// Mount table entries use octal escapes for blanks and the like.
std::string Unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool ok = true;
            for (int k = 1; k <= 3; ++k) {
                char c = field[i + k];
                if (c < '0' || c > '7') {
                    ok = false;
                    break;
                }
                value = value * 8 + (c - '0');
            }
            if (ok) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool BlockDeviceRemovable(const std::string& device) {
    if (device.rfind("/dev/", 0) != 0)
        return false;
    std::string name = device.substr(5);
    // A partition's flag lies with its whole disk: sdb1 -> sdb, mmcblk0p1 -> mmcblk0.
    for (std::string candidate = name; !candidate.empty(); candidate.pop_back()) {
        std::ifstream flag("/sys/block/" + candidate + "/removable");
        if (flag) {
            int value = 0;
            flag >> value;
            return value != 0;
        }
    }
    return false;
}

bool IsPseudo(const std::string& fsType) {
    static const char* const pseudo[] = {
        "proc",        "sysfs",      "devtmpfs", "devpts",   "cgroup",    "cgroup2",  "securityfs", "debugfs",
        "tracefs",     "pstore",     "bpf",      "mqueue",   "hugetlbfs", "configfs", "fusectl",    "autofs",
        "binfmt_misc", "rpc_pipefs", "nsfs",     "efivarfs"};
    for (const char* p : pseudo)
        if (fsType == p)
            return true;
    return false;
}

// A disk served over the network (nbd, rbd, iSCSI), from where its block
// device lies among the kernel's devices: it stops answering as a share does.
// A mapped or assembled device (LVM, RAID, encryption) is such a disk when one
// below it is.
bool NetworkDisk(const std::string& name, int depth = 0) {
    if (name.starts_with("nbd") || name.starts_with("rbd"))
        return true;
    const fs::path device = fs::path("/sys/class/block") / name;
    std::error_code ec;
    const std::string place = fs::canonical(device, ec).string();
    if (ec)
        return false;
    if (place.find("/session") != std::string::npos || place.find("iscsi") != std::string::npos)
        return true;
    if (depth < 8)
        for (fs::directory_iterator it(device / "slaves", ec), end; !ec && it != end; it.increment(ec))
            if (NetworkDisk(it->path().filename().string(), depth + 1))
                return true;
    return false;
}

bool NetworkBlockDevice(const std::string& device) {
    std::error_code ec;
    const fs::path node = fs::canonical(device, ec); // /dev/mapper/x and /dev/disk/by-*/ are links
    return NetworkDisk((ec ? fs::path(device) : node).filename().string());
}

// A disk of this computer or its memory: a block device of its own under a
// file system of the kernel's, a ZFS pool or an overlay of such folders; not
// a share, a file system served by a program (FUSE) nor a disk on the network.
bool LocalDisk(const Volume& volume) {
    const std::string& type = volume.fsType;
    if (type == "tmpfs" || type == "ramfs" || type == "overlay" || type == "zfs")
        return true;
    return volume.device.starts_with("/dev/") && !type.starts_with("fuse") && type != "nfs" && type != "nfs4" &&
           type != "cifs" && type != "smb3" && type != "9p" && !NetworkBlockDevice(volume.device);
}

Volume Classify(fs::path mountPoint, std::string device, std::string fsType) {
    Volume v{std::move(mountPoint), std::move(device), std::move(fsType), DriveType::Fixed, false};
    if (v.fsType == "iso9660" || v.fsType == "udf")
        v.type = DriveType::CdRom;
    else if (v.fsType == "nfs" || v.fsType == "nfs4" || v.fsType == "cifs" || v.fsType == "smb3" ||
             v.fsType == "sshfs" || v.fsType == "fuse.sshfs")
        v.type = DriveType::Remote;
    else if (v.device.rfind("/dev/fd", 0) == 0) {
        v.type = DriveType::Removable;
        v.floppy = true;
    } else if (BlockDeviceRemovable(v.device))
        v.type = DriveType::Removable;
    return v;
}

// The mount table is the kernel's own (or a test's file): reading it touches
// no volume.
std::vector<Volume> ReadMountTable() {
    fs::path file;
    {
        TProbeSettings& settings = ProbeSettings();
        const std::lock_guard lock(settings.mutex);
        file = settings.mountTable;
    }
    std::vector<Volume> volumes;
    std::ifstream mounts(file);
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, fsType;
        if (!(fields >> device >> mountPoint >> fsType))
            continue;
        volumes.push_back(Classify(Unescape(mountPoint), Unescape(device), fsType));
    }
    return volumes;
}

// The volume holding path: the deepest mount point above it, the later one of
// two on the same folder (mounted over the first).
const Volume* VolumeHolding(const fs::path& path, const std::vector<Volume>& table) {
    const Volume* volume = nullptr;
    for (const Volume& v : table)
        if (IsUnder(path, v.mountPoint) && (!volume || Depth(v.mountPoint) >= Depth(volume->mountPoint)))
            volume = &v;
    return volume;
}

// A path with its links followed as far as it exists (as weakly_canonical
// gives it), and the deepest folder or file of it that exists.
struct TResolved {
    fs::path path;
    fs::path existing;
    bool answered = false;                  // every volume on the way answered
    std::optional<std::uint64_t> freeBytes; // of existing's volume, when asked
};

constexpr int kMaxLinks = 40;

// Walks absolute from its root one name at a time, each file call through
// call. A name whose volume is silent ends the walk: the rest is taken as it
// is written.
TResolved Resolve(const fs::path& absolute, TFileCall& call) {
    fs::path done = absolute.root_path();
    const fs::path relative = absolute.relative_path();
    std::deque<fs::path> rest(relative.begin(), relative.end());
    const auto asWritten = [&rest](fs::path from) {
        for (const fs::path& part : rest)
            from /= part;
        return from.lexically_normal();
    };
    int links = 0;
    while (!rest.empty()) {
        const fs::path part = rest.front();
        rest.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            done = done.parent_path();
            continue;
        }
        const fs::path next = done / part;
        if (!call.Touch(next, asWritten(next)))
            return {asWritten(next), done, false, {}};
        struct stat st {};
        const bool exists = ::lstat(next.c_str(), &st) == 0;
        std::error_code ec;
        const fs::path target = exists && S_ISLNK(st.st_mode) ? fs::read_symlink(next, ec) : fs::path();
        call.Untouch();
        if (!exists)
            return {asWritten(next), done, true, {}};
        if (!S_ISLNK(st.st_mode)) {
            done = next;
            continue;
        }
        if (target.empty() || ++links > kMaxLinks)
            return {asWritten(next), done, true, {}};
        const fs::path within = target.relative_path();
        rest.insert(rest.begin(), within.begin(), within.end());
        if (target.is_absolute())
            done = target.root_path();
    }
    return {done, done, true, {}};
}

// path resolved (and the free space of its volume when free) on a thread of
// its own; a volume that does not answer leaves the rest of the path as it is
// written and the free space untold.
TResolved AskPath(const fs::path& path, bool free,
                  std::chrono::milliseconds patience = kAnswerWait) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec)
        absolute = path;
    auto answer = std::make_shared<TResolved>();
    auto call = TFileCall::Start(absolute.lexically_normal(), [absolute, free, answer](TFileCall& call) {
        TResolved resolved = Resolve(absolute, call);
        if (free && resolved.answered && call.Touch(resolved.existing)) {
            struct statvfs st {};
            if (::statvfs(resolved.existing.c_str(), &st) == 0)
                resolved.freeBytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
            call.Untouch();
        }
        *answer = std::move(resolved); // read by the caller only once the work has ended
    });
    call->PathsAreReal(); // the walk touches each name with the links before it followed
    if (call->Await(patience))
        return *answer;
    return {call->HeldAnswer(), {}, false, {}};
}

// The override of the deepest folder above path.
std::optional<StorageInfo> OverrideOf(const fs::path& path) {
    TProbeSettings& settings = ProbeSettings();
    const std::lock_guard lock(settings.mutex);
    const StorageInfo* best = nullptr;
    std::size_t bestDepth = 0;
    for (const auto& [folder, info] : settings.overrides) {
        if (IsUnder(path, folder) && (!best || Depth(folder) > bestDepth)) {
            best = &info;
            bestDepth = Depth(folder);
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

} // namespace

bool IsUnder(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue; // trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

RealPlace PlaceFromMountTable(const fs::path& realPath) {
    const std::vector<Volume> table = ReadMountTable();
    const Volume* volume = realPath.is_absolute() ? VolumeHolding(realPath, table) : nullptr;
    return {realPath, volume ? volume->mountPoint : realPath, true, volume && LocalDisk(*volume)};
}

RealPlace RealPlaceOf(const fs::path& path, std::chrono::milliseconds patience) {
    const TResolved resolved = AskPath(path, false, patience);
    RealPlace place = PlaceFromMountTable(resolved.path);
    place.answered = resolved.answered;
    place.localDisk = place.localDisk && resolved.answered;
    return place;
}

fs::path VolumeFolderOf(const fs::path& path) {
    return RealPlaceOf(path).volume;
}

bool OnLocalDisk(const fs::path& path) {
    return RealPlaceOf(path).localDisk;
}

namespace {
// The storage of a path whose links are followed already.
StorageInfo StorageOfResolved(const fs::path& resolved) {
    const std::vector<Volume> table = ReadMountTable();
    if (std::optional<StorageInfo> info = OverrideOf(resolved))
        return *info;
    StorageInfo info;
    if (const Volume* volume = VolumeHolding(resolved, table)) {
        info.type = volume->type;
        info.floppy = volume->floppy;
    }
    return info;
}
} // namespace

StorageInfo ProbeStorage(const fs::path& path) {
    return StorageOfResolved(AskPath(path, false).path);
}

StorageInfo ProbeStorage(const fs::path& path, TFileCall& call) {
    return StorageOfResolved(RealPathOf(path, call));
}

fs::path RealPathOf(const fs::path& path, TFileCall& call) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec)
        absolute = path;
    return Resolve(absolute, call).path;
}

DriveType DriveTypeOf(const fs::path& path) {
    return ProbeStorage(path).type;
}
bool IsFloppyPath(const fs::path& path) {
    return ProbeStorage(path).floppy;
}

bool CurrentFolderIsFloppy() {
    std::error_code ec;
    return IsFloppyPath(fs::current_path(ec));
}

std::optional<std::uint64_t> FreeSpace(const fs::path& path, std::chrono::milliseconds patience) {
    const TResolved resolved = AskPath(path, true, patience);
    const std::optional<StorageInfo> info = OverrideOf(resolved.path);
    if (info && info->freeBytes)
        return *info->freeBytes;
    return resolved.freeBytes;
}

std::vector<Volume> MountedVolumes(std::chrono::milliseconds patience) {
    const std::vector<Volume> table = ReadMountTable();
    std::vector<Volume> listed;
    // Per volume: empty while its folder has not answered whether it is one.
    std::vector<std::shared_ptr<std::optional<bool>>> folders;
    std::vector<std::shared_ptr<TFileCall>> calls;
    for (const Volume& v : table) {
        if (IsPseudo(v.fsType))
            continue;
        if (v.fsType == "tmpfs" && v.mountPoint != "/tmp")
            continue;
        listed.push_back(v);
        auto folder = std::make_shared<std::optional<bool>>();
        folders.push_back(folder);
        calls.push_back(TFileCall::Start({}, [mountPoint = v.mountPoint, folder](TFileCall& call) {
            if (!call.Touch(mountPoint))
                return;
            std::error_code ec;
            *folder = fs::is_directory(mountPoint, ec); // read by the caller only once the work has ended
            call.Untouch();
        }));
        calls.back()->PathsAreReal(); // the kernel's table names each mount point by its real path
    }
    std::vector<Volume> result;
    bool root = false;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        Volume& v = listed[i];
        v.ready = calls[i]->Await(patience) && folders[i]->has_value();
        if (v.ready && !**folders[i])
            continue; // a single file mounted over another (/etc/hosts in a container)
        root = root || v.mountPoint == "/";
        result.push_back(std::move(v));
    }
    // The root is always there to browse, whatever file system holds it.
    if (!root)
        result.push_back(Classify("/", "", ""));
    TProbeSettings& settings = ProbeSettings();
    const std::lock_guard lock(settings.mutex);
    for (const auto& [folder, info] : settings.overrides)
        result.push_back(Volume{folder, "", "override", info.type, info.floppy});
    return result;
}

void SetStorageOverride(const fs::path& folder, const StorageInfo& info) {
    const fs::path resolved = AskPath(folder, false).path;
    TProbeSettings& settings = ProbeSettings();
    const std::lock_guard lock(settings.mutex);
    settings.overrides[resolved] = info;
}
void ClearStorageOverrides() {
    TProbeSettings& settings = ProbeSettings();
    const std::lock_guard lock(settings.mutex);
    settings.overrides.clear();
}
void SetMountTableFile(const fs::path& file) {
    TProbeSettings& settings = ProbeSettings();
    const std::lock_guard lock(settings.mutex);
    settings.mountTable = file.empty() ? fs::path("/proc/self/mounts") : file;
}

} // namespace platform
