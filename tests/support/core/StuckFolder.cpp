#include "tests/support/core/StuckFolder.h"

#include <stdexcept>
#include <unistd.h>

#ifdef QIMRA_HAVE_FUSE
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <ctime>
#include <fstream>
#include <sstream>
#include <cstdio>
#include <stdio_ext.h>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace testsupport {

namespace fs = std::filesystem;

#ifdef QIMRA_HAVE_FUSE

namespace {
// The folders of a test program are its own. Test programs run side by side,
// and one that lists the mounted volumes or follows a path would otherwise
// touch another's held folder and wait in it; a program that ends while a
// thread of it waits in a folder whose serving process is itself ending
// (the leak checker stops every thread first) would wait for ever. So,
// where it may (as root), the program takes a mount table of its own before
// its first thread starts, and its mounts reach no other process (nor the
// programs it starts, which share its table).
// The folders other test programs had mounted before are taken out of
// the table (they stay where they are for their programs), but for the one
// a test lends the program it starts (kLentFolderVariable names it).
// The folder's serving threads are cancelled when it is unmounted, maybe as
// the library tells (through perror) of a reply the kernel no longer takes:
// cancelled holding the standard error's lock, a thread would leave every
// later message of the test program (Qt's warnings among them) waiting for
// ever. The standard error of a program that serves such folders is written
// without that lock.
[[maybe_unused]] const bool kStandardErrorUnlocked = [] {
    ::__fsetlocking(stderr, FSETLOCKING_BYCALLER);
    return true;
}();

[[maybe_unused]] const bool kOwnMountTable = [] {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::vector<std::string> others;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        const char* lent = std::getenv(TStuckFolder::kLentFolderVariable);
        if (mountPoint.find("/qimra-stuck-") != std::string::npos && !(lent && mountPoint == lent))
            others.push_back(mountPoint);
    }
    for (const std::string& mountPoint : others)
        ::umount2(mountPoint.c_str(), MNT_DETACH); // no call reaches the folder's program
    return true;
}();
} // namespace

struct TStuckFolder::TCalls {
    static TStuckFolder& Folder() { return *static_cast<TStuckFolder*>(fuse_get_context()->private_data); }

    // Every answer comes fresh from here: nothing of the folder is kept by
    // the kernel, so a held folder holds every call.
    static void* Init(fuse_conn_info* conn, fuse_config* config) {
        // Listings that give attributes (AnswerAtOnce) give them in every piece.
        conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
        config->entry_timeout = 0;
        config->attr_timeout = 0;
        config->negative_timeout = 0;
        config->direct_io = 1;
        config->kernel_cache = 0;
        // A file removed while open goes at once, as on a disk, instead of
        // staying under a hidden name until it is closed.
        config->hard_remove = 1;
        return fuse_get_context()->private_data;
    }

    static int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta, path + 1))
            return -EIO;
        folder.Count("getattr", path);
        const std::lock_guard lock(folder.store_->mutex);
        return StatOf(*folder.store_, path + 1, st) ? 0 : -ENOENT;
    }

    // The facts of a file or folder of the store (under its lock); false
    // when there is none of the name ("" the folder itself).
    static bool StatOf(TStore& store, const std::string& name, struct stat* st) {
        std::memset(st, 0, sizeof *st);
        const bool dir = name.empty() || store.dirs.contains(name);
        const auto file = store.files.find(name);
        if (!dir && file == store.files.end())
            return false;
        const TMeta& meta = store.meta[name];
        st->st_mode = (dir ? S_IFDIR : S_IFREG) | meta.mode;
        st->st_nlink = dir ? 2 : 1;
        st->st_uid = meta.uid;
        st->st_gid = meta.gid;
        st->st_atim = meta.atime;
        st->st_mtim = meta.mtime;
        st->st_ctim = meta.ctime;
        if (!dir)
            st->st_size = static_cast<off_t>(file->second.size());
        return true;
    }

    static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info*,
                       fuse_readdir_flags) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta))
            return -EIO;
        folder.Count("readdir", path);
        bool pieces = false;
        {
            const std::lock_guard lock(folder.mutex_);
            pieces = folder.atOnce_ > 0;
        }
        const std::lock_guard lock(folder.store_->mutex);
        const bool root = std::strcmp(path, "/") == 0;
        if (!root && !folder.store_->dirs.contains(path + 1))
            return -ENOENT;
        const std::string prefix = root ? std::string() : std::string(path + 1) + "/";
        std::vector<std::pair<std::string, struct stat>> entries;
        for (const auto& [name, bytes] : folder.store_->files) {
            if (name.compare(0, prefix.size(), prefix) != 0 || name.find('/', prefix.size()) != std::string::npos)
                continue;
            struct stat st {};
            StatOf(*folder.store_, name, &st);
            entries.emplace_back(name.substr(prefix.size()), st);
        }
        if (root) {
            for (const std::string& name : folder.store_->dirs) {
                struct stat st {};
                StatOf(*folder.store_, name, &st);
                entries.emplace_back(name, st);
            }
        }
        if (pieces) {
            // As a share answering several calls at once: the listing comes in
            // pieces, each a call, and gives each file's kind and size, which
            // the system keeps for the lookups of those names that follow (so
            // they overlap, as lookups of names not yet listed do not).
            off_t at = 0;
            for (const auto& [name, st] : entries) {
                if (++at <= offset)
                    continue;
                if (fill(buffer, name.c_str(), &st, at, FUSE_FILL_DIR_PLUS) != 0)
                    break;
            }
            return 0;
        }
        fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
        fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
        for (const auto& [name, st] : entries)
            fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags{});
        return 0;
    }

    static int Open(const char* path, fuse_file_info* info) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta))
            return -EIO;
        folder.Count("open", path);
        const std::lock_guard lock(folder.store_->mutex);
        const auto it = folder.store_->files.find(path + 1);
        if (it == folder.store_->files.end())
            return -ENOENT;
        if ((info->flags & O_TRUNC) && (info->flags & O_ACCMODE) != O_RDONLY) {
            it->second.clear();
            folder.Touched(path + 1);
        }
        return 0;
    }

    // Files written into it: its own names, and those of its folders (one
    // level deep), under the store's lock.
    static bool InFolder(const TStore& store, const char* path) {
        if (path[0] != '/' || !path[1])
            return false;
        const char* slash = std::strchr(path + 1, '/');
        return !slash || (slash[1] && !std::strchr(slash + 1, '/') &&
                          store.dirs.contains(std::string(path + 1, static_cast<std::size_t>(slash - path - 1))));
    }

    // Made by the caller, its owner, with the mode asked for less the
    // caller's umask, as on a disk (the kernel may leave the umask to the
    // file system).
    static TMeta MadeByCaller(const TStore& store, mode_t mode) {
        const fuse_context* caller = fuse_get_context();
        return store.Made(mode & ~caller->umask & 07777, caller->uid, caller->gid);
    }

    static int Mkdir(const char* path, mode_t mode) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta, nullptr, "mkdir"))
            return -EIO;
        if (path[0] != '/' || !path[1] || std::strchr(path + 1, '/'))
            return -EPERM;
        const std::lock_guard lock(folder.store_->mutex);
        if (folder.store_->files.contains(path + 1) || !folder.store_->dirs.insert(path + 1).second)
            return -EEXIST;
        folder.store_->meta[path + 1] = MadeByCaller(*folder.store_, mode);
        return 0;
    }

    // Whether the folder dir of the store holds any file (under its lock).
    static bool HoldsFiles(const TStore& store, const std::string& dir) {
        const std::string prefix = dir + "/";
        const auto next = store.files.lower_bound(prefix);
        return next != store.files.end() && next->first.compare(0, prefix.size(), prefix) == 0;
    }

    static int Rmdir(const char* path) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta, nullptr, "rmdir"))
            return -EIO;
        const std::lock_guard lock(folder.store_->mutex);
        if (!folder.store_->dirs.contains(path + 1))
            return folder.store_->files.contains(path + 1) ? -ENOTDIR : -ENOENT;
        if (HoldsFiles(*folder.store_, path + 1))
            return -ENOTEMPTY;
        folder.store_->dirs.erase(path + 1);
        folder.store_->meta.erase(path + 1);
        return 0;
    }

    static int Create(const char* path, mode_t mode, fuse_file_info* info) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta, nullptr, "create"))
            return -EIO;
        const std::lock_guard lock(folder.store_->mutex);
        if (!InFolder(*folder.store_, path))
            return -ENOENT;
        if (folder.store_->dirs.contains(path + 1))
            return -EISDIR;
        const auto [it, fresh] = folder.store_->files.try_emplace(path + 1);
        if (!fresh && (info->flags & O_EXCL))
            return -EEXIST;
        if (fresh) {
            folder.store_->meta[path + 1] = MadeByCaller(*folder.store_, mode);
            return 0;
        }
        if (info->flags & O_TRUNC)
            it->second.clear();
        folder.Touched(path + 1);
        return 0;
    }

    static int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta, nullptr, "write"))
            return -EIO;
        const std::lock_guard lock(folder.store_->mutex);
        const auto it = folder.store_->files.find(path + 1);
        if (it == folder.store_->files.end())
            return -ENOENT;
        if (offset < 0)
            return -EINVAL;
        std::vector<unsigned char>& bytes = it->second;
        const std::size_t end = static_cast<std::size_t>(offset) + size;
        if (bytes.size() < end)
            bytes.resize(end);
        std::memcpy(bytes.data() + offset, buffer, size);
        folder.Touched(path + 1);
        return static_cast<int>(size);
    }

    static int Truncate(const char* path, off_t size, fuse_file_info*) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta))
            return -EIO;
        const std::lock_guard lock(folder.store_->mutex);
        const auto it = folder.store_->files.find(path + 1);
        if (it == folder.store_->files.end())
            return -ENOENT;
        if (size < 0)
            return -EINVAL;
        it->second.resize(static_cast<std::size_t>(size));
        folder.Touched(path + 1);
        return 0;
    }

    static int Unlink(const char* path) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta, nullptr, "unlink"))
            return -EIO;
        const std::lock_guard lock(folder.store_->mutex);
        if (!folder.store_->files.erase(path + 1))
            return -ENOENT;
        folder.store_->meta.erase(path + 1);
        return 0;
    }

    static int Rename(const char* from, const char* to, unsigned int flags) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta, nullptr, "rename"))
            return -EIO;
        if ((flags & ~RENAME_NOREPLACE) || (flags && !folder.renameFlag_))
            return -EINVAL;
        const std::lock_guard lock(folder.store_->mutex);
        TStore& store = *folder.store_;
        if (store.dirs.contains(from + 1))
            return RenameFolder(store, from + 1, to + 1, flags);
        if (!InFolder(store, to))
            return -ENOENT;
        if (store.dirs.contains(to + 1))
            return -EISDIR;
        const auto it = store.files.find(from + 1);
        if (it == store.files.end())
            return -ENOENT;
        if (std::strcmp(from, to) == 0)
            return 0;
        if ((flags & RENAME_NOREPLACE) && store.files.contains(to + 1))
            return -EEXIST;
        std::vector<unsigned char> bytes = std::move(it->second);
        store.files.erase(it);
        store.files[to + 1] = std::move(bytes);
        Moved(store, from + 1, to + 1);
        return 0;
    }

    // The file or folder from goes on as to, with its facts, changed now
    // (under the store's lock).
    static void Moved(TStore& store, const std::string& from, const std::string& to) {
        TMeta meta = store.meta[from];
        store.meta.erase(from);
        meta.ctime = store.Now();
        store.meta[to] = meta;
    }

    // A folder takes the name to with its files, as rename does on a disk:
    // over a folder only when that is empty, and onto no folder inside a
    // folder (the share takes folders one level deep).
    static int RenameFolder(TStore& store, const std::string& from, const std::string& to, unsigned int flags) {
        if (to.find('/') != std::string::npos)
            return -EPERM;
        if (from == to)
            return 0;
        if (store.files.contains(to))
            return -ENOTDIR;
        if (store.dirs.contains(to)) {
            if (flags & RENAME_NOREPLACE)
                return -EEXIST;
            if (HoldsFiles(store, to))
                return -ENOTEMPTY;
            store.dirs.erase(to);
            store.meta.erase(to);
        }
        std::vector<std::string> names;
        const std::string prefix = from + "/";
        for (auto it = store.files.lower_bound(prefix);
             it != store.files.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
            names.push_back(it->first);
        for (const std::string& name : names) {
            const std::string moved = to + name.substr(from.size());
            store.files[moved] = std::move(store.files[name]);
            store.files.erase(name);
            store.meta[moved] = store.meta[name];
            store.meta.erase(name);
        }
        store.dirs.erase(from);
        store.dirs.insert(to);
        Moved(store, from, to);
        return 0;
    }

    // Hard links are refused, as many shares do, or made as copies.
    static int Link(const char* from, const char* to) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta, nullptr, "link"))
            return -EIO;
        const std::lock_guard lock(folder.store_->mutex);
        if (!folder.links_)
            return -EPERM;
        const auto it = folder.store_->files.find(from + 1);
        if (it == folder.store_->files.end())
            return -ENOENT;
        if (!InFolder(*folder.store_, to) || folder.store_->files.contains(to + 1) || folder.store_->dirs.contains(to + 1))
            return -EEXIST;
        folder.store_->files[to + 1] = it->second;
        folder.store_->meta[to + 1] = folder.store_->meta[from + 1];
        return 0;
    }

    // Changes the facts of the file or folder of path (the folder itself
    // too) as change says, which makes them change now.
    template <typename TChange>
    static int Change(const char* path, TChange change) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta))
            return -EIO;
        const std::lock_guard lock(folder.store_->mutex);
        TStore& store = *folder.store_;
        const std::string name = path + 1;
        if (!name.empty() && !store.files.contains(name) && !store.dirs.contains(name))
            return -ENOENT;
        TMeta& meta = store.meta[name];
        change(store, meta);
        meta.ctime = store.Now();
        return 0;
    }
    static int Chmod(const char* path, mode_t mode, fuse_file_info*) {
        return Change(path, [mode](TStore&, TMeta& meta) { meta.mode = mode & 07777; });
    }
    static int Chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
        return Change(path, [uid, gid](TStore&, TMeta& meta) {
            if (uid != static_cast<uid_t>(-1))
                meta.uid = uid;
            if (gid != static_cast<gid_t>(-1))
                meta.gid = gid;
        });
    }
    static int Utimens(const char* path, const timespec* times, fuse_file_info*) {
        return Change(path, [times](TStore& store, TMeta& meta) {
            const auto set = [&](timespec& time, const timespec* given) {
                if (given && given->tv_nsec == UTIME_OMIT)
                    return;
                time = !given || given->tv_nsec == UTIME_NOW ? store.Now() : *given;
            };
            set(meta.atime, times ? &times[0] : nullptr);
            set(meta.mtime, times ? &times[1] : nullptr);
        });
    }
    static int Fsync(const char* path, int, fuse_file_info*) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Meta))
            return -EIO;
        const std::lock_guard lock(folder.store_->mutex);
        return folder.store_->files.contains(path + 1) || folder.store_->dirs.contains(path + 1) ? 0 : -ENOENT;
    }

    // A file written through a share that sets its time when it is closed
    // gets it here.
    static int Release(const char* path, fuse_file_info* info) {
        TStuckFolder& folder = Folder();
        if (folder.timeAtClose_ && (info->flags & O_ACCMODE) != O_RDONLY) {
            const std::lock_guard lock(folder.store_->mutex);
            if (folder.store_->files.contains(path + 1)) {
                TMeta& meta = folder.store_->meta[path + 1];
                meta.mtime = meta.ctime = folder.store_->Now();
            }
        }
        return 0;
    }

    static int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
        TStuckFolder& folder = Folder();
        if (!folder.Gate(TKind::Read))
            return -EIO;
        folder.Count("read", path);
        const std::lock_guard lock(folder.store_->mutex);
        const auto it = folder.store_->files.find(path + 1);
        if (it == folder.store_->files.end())
            return -ENOENT;
        const std::vector<unsigned char>& bytes = it->second;
        if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size())
            return 0;
        const std::size_t count = std::min(size, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, bytes.data() + offset, count);
        return static_cast<int>(count);
    }

    static int StatFs(const char*, struct statvfs* st) {
        if (!Folder().Gate(TKind::Meta))
            return -EIO;
        std::memset(st, 0, sizeof *st);
        st->f_bsize = st->f_frsize = 4096;
        st->f_blocks = st->f_bfree = st->f_bavail = 1024;
        st->f_namemax = 255;
        return 0;
    }

    static int Access(const char*, int) {
        if (!Folder().Gate(TKind::Meta))
            return -EIO;
        return 0;
    }
};

TStuckFolder::TStuckFolder(const fs::path& parent, TReach reach, TServe serve) : store_(std::make_shared<TStore>()) {
    Mount(parent, reach, serve);
}

TStuckFolder::TStuckFolder(TStuckFolder& same, const fs::path& parent, TReach reach, TServe serve) : store_(same.store_) {
    Mount(parent, reach, serve);
}

void TStuckFolder::Mount(const fs::path& parent, TReach reach, TServe serve) {
    std::string pattern = (parent / "qimra-stuck-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no mount point for a stuck folder: " + std::string(std::strerror(errno)));
    path_ = pattern;

    fuse_operations ops{};
    ops.init = &TCalls::Init;
    ops.getattr = &TCalls::GetAttr;
    ops.readdir = &TCalls::ReadDir;
    ops.open = &TCalls::Open;
    ops.read = &TCalls::Read;
    ops.statfs = &TCalls::StatFs;
    ops.access = &TCalls::Access;
    ops.create = &TCalls::Create;
    ops.write = &TCalls::Write;
    ops.truncate = &TCalls::Truncate;
    ops.unlink = &TCalls::Unlink;
    ops.rename = &TCalls::Rename;
    ops.link = &TCalls::Link;
    ops.chmod = &TCalls::Chmod;
    ops.chown = &TCalls::Chown;
    ops.utimens = &TCalls::Utimens;
    ops.fsync = &TCalls::Fsync;
    ops.release = &TCalls::Release;
    ops.mkdir = &TCalls::Mkdir;
    ops.rmdir = &TCalls::Rmdir;
    char name[] = "qimra-stuck";
    // Other users reach a folder only when it is mounted so (root may mount
    // so; another user only where /etc/fuse.conf says user_allow_other), and
    // then the kernel lets each in by the modes and owners the folder gives,
    // as on a disk.
    char option[] = "-o";
    char anyUser[] = "allow_other,default_permissions";
    char* argv[] = {name, option, anyUser, nullptr};
    fuse_args args = FUSE_ARGS_INIT(reach == TReach::AnyUser ? 3 : 1, argv);
    // The serving threads are cancelled when the folder is unmounted, maybe
    // while they tell of a reply the kernel no longer takes: told through
    // the standard error's own lock, a thread cancelled holding it would
    // leave every later message of the test program waiting for ever. So
    // what they tell goes out in one write, without a lock.
    fuse_set_log_func([](fuse_log_level, const char* format, va_list args) {
        char text[512];
        const int length = std::vsnprintf(text, sizeof text, format, args);
        if (length > 0)
            (void)!::write(STDERR_FILENO, text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
    });
    fuse_ = fuse_new(&args, &ops, sizeof ops, this);
    fuse_opt_free_args(&args);
    if (!fuse_ || fuse_mount(fuse_, path_.c_str()) != 0) {
        if (fuse_)
            fuse_destroy(fuse_);
        std::error_code ec;
        fs::remove(path_, ec);
        throw std::runtime_error("the stuck folder could not be mounted at " + path_.string());
    }
    // Many threads, so that calls held in some leave the others served.
    if (serve == TServe::OneAtATime)
        loop_ = std::thread([fuse = fuse_] { fuse_loop(fuse); });
    else
        loop_ = std::thread([fuse = fuse_] { fuse_loop_mt(fuse, 0); });
}

TStuckFolder::~TStuckFolder() {
    Release();
    // The kernel sends the release of a file or listing closed last after
    // the close, and an unmount drops what it has not sent yet: the serving
    // threads would never free what they keep for it. A call of our own goes
    // after every such release.
    struct stat st {};
    ::stat(path_.c_str(), &st);
    // Unmounting ends the connection once no file of it is open, and with it
    // the serving threads.
    ::umount2(path_.c_str(), MNT_DETACH);
    if (loop_.joinable())
        loop_.join();
    fuse_unmount(fuse_);
    fuse_destroy(fuse_);
    std::error_code ec;
    fs::remove(path_, ec);
}

std::string TStuckFolder::Unavailable() {
    static const std::string why = [] () -> std::string {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return "no FUSE here (/dev/fuse cannot be opened): a folder that stops answering cannot be made";
        try {
            TStuckFolder trial;
            struct stat st {};
            if (::stat(trial.Path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return "a FUSE folder was mounted but does not answer as one";
        } catch (const std::exception& e) {
            return std::string("no FUSE folder can be mounted here (") + e.what() +
                   "): a folder that stops answering cannot be made";
        }
        return {};
    }();
    return why;
}

#else

TStuckFolder::TStuckFolder(const fs::path&, TReach) {
    throw std::runtime_error(Unavailable());
}
TStuckFolder::TStuckFolder(TStuckFolder&, const fs::path&, TReach) {
    throw std::runtime_error(Unavailable());
}
TStuckFolder::~TStuckFolder() = default;
std::string TStuckFolder::Unavailable() {
    return "built without FUSE (libfuse3-dev): a folder that stops answering cannot be made";
}

#endif

TStuckFolder::TStore::TStore() {
    meta[""] = Made(0755, ::geteuid(), ::getegid());
}

timespec TStuckFolder::TStore::Now() const {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= static_cast<time_t>(behind.count());
    return now;
}

TStuckFolder::TMeta TStuckFolder::TStore::Made(unsigned mode, unsigned uid, unsigned gid) const {
    TMeta meta;
    meta.mode = mode;
    meta.uid = uid;
    meta.gid = gid;
    meta.atime = meta.mtime = meta.ctime = Now();
    return meta;
}

void TStuckFolder::AddFile(const std::string& name, std::vector<unsigned char> bytes) {
    const std::lock_guard lock(store_->mutex);
    const bool fresh = store_->files.insert_or_assign(name, std::move(bytes)).second;
    if (fresh) {
        store_->meta[name] = store_->Made(0644, ::geteuid(), ::getegid());
    } else {
        TMeta& meta = store_->meta[name];
        meta.mtime = meta.ctime = store_->Now();
    }
}

void TStuckFolder::Touched(const std::string& name) {
    if (!timeAtClose_) {
        TMeta& meta = store_->meta[name];
        meta.mtime = meta.ctime = store_->Now();
    }
}

void TStuckFolder::ClockBehind(std::chrono::seconds by) {
    const std::lock_guard lock(store_->mutex);
    store_->behind = by;
}

std::map<std::string, std::vector<unsigned char>> TStuckFolder::Files() const {
    const std::lock_guard lock(store_->mutex);
    std::map<std::string, std::vector<unsigned char>> files = store_->files;
    for (const std::string& dir : store_->dirs)
        files[dir + "/"];
    return files;
}

void TStuckFolder::Replace(const std::map<std::string, std::vector<unsigned char>>& files) {
    const std::lock_guard lock(store_->mutex);
    store_->files.clear();
    store_->dirs.clear();
    const TMeta folder = store_->meta[""];
    store_->meta.clear();
    store_->meta[""] = folder;
    const TMeta made = store_->Made(0644, ::geteuid(), ::getegid());
    for (const auto& [name, bytes] : files) {
        store_->files[name] = bytes;
        store_->meta[name] = made;
    }
}

void TStuckFolder::NoRenameFlag() {
    const std::lock_guard lock(mutex_);
    renameFlag_ = false;
}

void TStuckFolder::TimeAtClose() {
    const std::lock_guard lock(mutex_);
    timeAtClose_ = true;
}

void TStuckFolder::HoldOneCall(const std::string& call, int nth) {
    const std::lock_guard lock(mutex_);
    holdOneCall_ = call;
    holdOneCount_ = nth;
}

void TStuckFolder::ReleaseHeldCall() {
    {
        const std::lock_guard lock(mutex_);
        oneHeld_ = false;
        holdOneCall_.clear();
    }
    released_.notify_all();
}

int TStuckFolder::HeldCalls() const {
    const std::lock_guard lock(mutex_);
    return oneWaiting_;
}

void TStuckFolder::CutAtCall(int pid, int nth) {
    const std::lock_guard lock(mutex_);
    cutPid_ = pid;
    cutAt_ = nth;
    callsOfCut_ = 0;
}

int TStuckFolder::CallsOfCut() const {
    const std::lock_guard lock(mutex_);
    return callsOfCut_;
}

void TStuckFolder::Hold() {
    const std::lock_guard lock(mutex_);
    held_ = true;
}

void TStuckFolder::HoldAfterReads(int reads) {
    const std::lock_guard lock(mutex_);
    holdAfterReads_ = reads;
}

void TStuckFolder::Release() {
    {
        const std::lock_guard lock(mutex_);
        held_ = false;
        oneHeld_ = false;
        holdOneCall_.clear();
        holdAfterReads_ = -1;
        turnAt_.clear();
        holdAtCall_.clear();
    }
    released_.notify_all();
}

void TStuckFolder::LinksOfTheirOwnNumber() {
    const std::lock_guard lock(mutex_);
    links_ = true;
}

void TStuckFolder::HoldFromLookupOf(const std::string& name) {
    const std::lock_guard lock(mutex_);
    turnAt_ = name;
    turnHeld_ = true;
}

void TStuckFolder::AnswerSlowlyFromLookupOf(const std::string& name, std::chrono::milliseconds delay) {
    const std::lock_guard lock(mutex_);
    turnAt_ = name;
    turnHeld_ = false;
    turnDelay_ = delay;
}

void TStuckFolder::AnswerSlowly(std::chrono::milliseconds delay, int calls) {
    const std::lock_guard lock(mutex_);
    delay_ = calls == 0 ? std::chrono::milliseconds(0) : delay;
    slowCalls_ = calls;
}

std::vector<unsigned char> TStuckFolder::FileBytes(const std::string& name) const {
    const std::lock_guard lock(store_->mutex);
    const auto it = store_->files.find(name);
    return it == store_->files.end() ? std::vector<unsigned char>() : it->second;
}

std::vector<std::string> TStuckFolder::FileNames() const {
    const std::lock_guard lock(store_->mutex);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : store_->files)
        names.push_back(name);
    return names;
}

int TStuckFolder::Waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_;
}

int TStuckFolder::ReadsAnswered() const {
    const std::lock_guard lock(mutex_);
    return reads_;
}

void TStuckFolder::AnswerAtOnce(int calls) {
    {
        const std::lock_guard lock(mutex_);
        atOnce_ = calls;
    }
    released_.notify_all();
}

void TStuckFolder::Count(const char* kind, const char* path) {
    const std::lock_guard lock(mutex_);
    ++answered_[{kind, path[0] == '/' ? path + 1 : path}];
}

int TStuckFolder::Answered(const std::string& kind, const std::string& name) const {
    const std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& [call, n] : answered_)
        if (call.first == kind && (name.empty() || call.second == name))
            count += n;
    return count;
}

void TStuckFolder::HoldAtCall(const std::string& call, int nth) {
    const std::lock_guard lock(mutex_);
    holdAtCall_ = call;
    holdAtCount_ = nth;
}

bool TStuckFolder::Gate(TKind kind, const char* name, const char* call) {
    std::unique_lock lock(mutex_);
    // A process cut at a call ends there, the call not made; its later calls
    // (the kernel closing what it left open) are not made either.
    if (cutPid_ > 0 && fuse_get_context()->pid == cutPid_ && cutAt_ > 0 && ++callsOfCut_ >= cutAt_) {
        if (callsOfCut_ == cutAt_)
            ::kill(cutPid_, SIGKILL);
        return false;
    }
    if (call && !holdOneCall_.empty() && holdOneCall_ == call && --holdOneCount_ == 0) {
        holdOneCall_.clear();
        oneHeld_ = true;
        ++oneWaiting_;
        released_.wait(lock, [this] { return !oneHeld_; });
        --oneWaiting_;
    }
    if (call && !holdAtCall_.empty() && holdAtCall_ == call && --holdAtCount_ == 0) {
        held_ = true;
        holdAtCall_.clear();
    }
    if (name && !turnAt_.empty() && turnAt_ == name) {
        if (turnHeld_)
            held_ = true;
        else {
            delay_ = turnDelay_;
            slowCalls_ = -1;
        }
        turnAt_.clear();
    }
    if (kind == TKind::Read && holdAfterReads_ >= 0) {
        if (holdAfterReads_ == 0) {
            held_ = true;
            holdAfterReads_ = -1;
        } else {
            --holdAfterReads_;
        }
    }
    if (held_) {
        ++waiting_;
        released_.wait(lock, [this] { return !held_; });
        --waiting_;
    }
    if (kind == TKind::Read)
        ++reads_;
    // A slow share: the call is answered, late. (The serving thread's sleep
    // is the share's slowness itself, not a wait of the test.)
    if (const std::chrono::milliseconds delay = delay_; delay.count() > 0) {
        if (slowCalls_ > 0 && --slowCalls_ == 0)
            delay_ = std::chrono::milliseconds(0);
        // A share that answers so many calls at once: the others wait their turn.
        released_.wait(lock, [this] { return atOnce_ <= 0 || answering_ < atOnce_; });
        ++answering_;
        lock.unlock();
        std::this_thread::sleep_for(delay);
        lock.lock();
        --answering_;
        released_.notify_all();
    }
    return true;
}

} // namespace testsupport
