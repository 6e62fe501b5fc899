#include "platform/Storage.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/statvfs.h>

namespace platform {
namespace fs = std::filesystem;
namespace {

// What the tests set in place of the system's. The probes read it on any
// thread, one of which may wait on a folder that does not answer until the
// program has ended: it is never destroyed.
struct TConfigured {
    std::mutex mutex;
    std::map<fs::path, StorageInfo> overrides;
    fs::path mountTable = "/proc/self/mounts";
};

TConfigured& Configured() {
    static auto* configured = new TConfigured;
    return *configured;
}

std::map<fs::path, StorageInfo> Overrides() {
    const std::lock_guard lock(Configured().mutex);
    return Configured().overrides;
}

fs::path MountTableFile() {
    const std::lock_guard lock(Configured().mutex);
    return Configured().mountTable;
}

fs::path Normal(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec)
        absolute = path;
    fs::path weak = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute : weak).lexically_normal();
}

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

std::vector<Volume> ReadMountTable() {
    std::vector<Volume> volumes;
    std::ifstream mounts(MountTableFile());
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

} // namespace

StorageInfo ProbeStorage(const fs::path& path) {
    fs::path normal = Normal(path);
    const StorageInfo* best = nullptr;
    std::size_t bestDepth = 0;
    const std::map<fs::path, StorageInfo> overrides = Overrides();
    for (const auto& [folder, info] : overrides) {
        if (!IsUnder(normal, folder))
            continue;
        std::size_t depth = static_cast<std::size_t>(std::distance(folder.begin(), folder.end()));
        if (!best || depth > bestDepth) {
            best = &info;
            bestDepth = depth;
        }
    }
    if (best)
        return *best;

    const Volume* volume = nullptr;
    std::vector<Volume> volumes = ReadMountTable();
    std::size_t volumeDepth = 0;
    for (const Volume& v : volumes) {
        if (!IsUnder(normal, v.mountPoint))
            continue;
        std::size_t depth = static_cast<std::size_t>(std::distance(v.mountPoint.begin(), v.mountPoint.end()));
        if (!volume || depth >= volumeDepth) {
            volume = &v;
            volumeDepth = depth;
        }
    }
    StorageInfo info;
    if (volume) {
        info.type = volume->type;
        info.floppy = volume->floppy;
    }
    return info;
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

std::uint64_t FreeSpace(const fs::path& path) {
    StorageInfo info = ProbeStorage(path);
    if (info.freeBytes)
        return *info.freeBytes;
    fs::path probe = Normal(path);
    std::error_code ec;
    while (!probe.empty() && !fs::exists(probe, ec)) {
        if (probe == probe.parent_path())
            break;
        probe = probe.parent_path();
    }
    struct statvfs st {};
    if (::statvfs(probe.c_str(), &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::vector<Volume> MountedVolumes() {
    std::vector<Volume> result;
    bool root = false;
    for (Volume& v : ReadMountTable()) {
        if (IsPseudo(v.fsType))
            continue;
        if (v.fsType == "tmpfs" && v.mountPoint != "/tmp")
            continue;
        std::error_code ec;
        if (!fs::is_directory(v.mountPoint, ec))
            continue; // a single file mounted over another (/etc/hosts in a container)
        root = root || v.mountPoint == "/";
        result.push_back(std::move(v));
    }
    // The root is always there to browse, whatever file system holds it.
    if (!root)
        result.push_back(Classify("/", "", ""));
    for (const auto& [folder, info] : Overrides())
        result.push_back(Volume{folder, "", "override", info.type, info.floppy});
    return result;
}

void SetStorageOverride(const fs::path& folder, const StorageInfo& info) {
    const fs::path normal = Normal(folder);
    const std::lock_guard lock(Configured().mutex);
    Configured().overrides[normal] = info;
}
void ClearStorageOverrides() {
    const std::lock_guard lock(Configured().mutex);
    Configured().overrides.clear();
}
void SetMountTableFile(const fs::path& file) {
    const std::lock_guard lock(Configured().mutex);
    Configured().mountTable = file.empty() ? fs::path("/proc/self/mounts") : file;
}

} // namespace platform
