#include "tests/support/core/StuckFolder.h"

// libfuse's folder handles, which a listing by another program of a test's
// stuck folder may leave open when it is unmounted, are no leak of ours. (A
// test program with its own suppressions, which name libfuse too, takes its
// own.)
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfuse3\n";
}

#include <stdexcept>
#include <unistd.h>

#ifdef QIMRA_HAVE_FUSE
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>
#include <utility>
#include <cstdio>
#include <stdio_ext.h>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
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

// The folders are served by threads of the test program. A program that dies
// while a thread of it waits in the kernel for the answer of one of its own
// folders would never end: the kernel waits for that answer without end, and
// the program's FUSE descriptor, whose closing would end the wait, stays open
// as long as the waiting thread lives. So the connections of its folders are
// aborted as it dies: from inside when it ends on its own or by a signal it
// can catch (the exit handler, the fatal signals' handlers, the sanitizers'
// death callback), and by a watcher process when nothing inside can act
// (SIGKILL). What runs in a signal handler or in the watcher (a child forked
// from a program of many threads) makes plain system calls only: no memory is
// allocated and no lock taken there.
constexpr const char* kConnections = "/sys/fs/fuse/connections";
// A sanitizer's report ends the program through its death callback, where
// there is a sanitizer.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

// A connection of the program's mounted folders: the file that aborts it.
struct TConnection {
    std::atomic<bool> mounted{false};
    char abort[64]{};
};
TConnection gConnections[64];
// The program whose connections they are: a child forked from it (a test's
// child process) neither aborts nor watches them.
std::atomic<pid_t> gOwner{0};
std::mutex gConnectionsMutex;
struct sigaction gFormerHandlers[NSIG];
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// Text written into a fixed buffer (no allocation): Add appends while there
// is room; the text stays terminated.
struct TText {
    char* at;
    char* end;
    TText& Add(const char* text) {
        while (*text && at + 1 < end)
            *at++ = *text++;
        *at = '\0';
        return *this;
    }
    TText& Add(unsigned long long number) {
        char digits[24];
        int count = 0;
        do
            digits[count++] = static_cast<char>('0' + number % 10);
        while ((number /= 10) != 0);
        while (count > 0 && at + 1 < end)
            *at++ = digits[--count];
        *at = '\0';
        return *this;
    }
};

// The decimal number at at (digits only), at moved past it.
unsigned long long Number(const char*& at) {
    unsigned long long number = 0;
    while (*at >= '0' && *at <= '9')
        number = number * 10 + static_cast<unsigned long long>(*at++ - '0');
    return number;
}

// The name the folders of the program pid are mounted under.
void FoldersName(pid_t pid, char (&name)[40]) {
    TText{name, name + sizeof name}.Add("qimra-stuck-").Add(static_cast<unsigned long long>(pid));
}

// The abort file of the connection of the device minor.
void AbortFileOf(unsigned long long minor, char (&path)[64]) {
    TText{path, path + sizeof path}.Add(kConnections).Add("/").Add(minor).Add("/abort");
}

void AbortConnection(const char* abortFile) {
    const int fd = ::open(abortFile, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)!::write(fd, "1", 1);
    ::close(fd);
}

// Aborts the connections of this program's mounted folders (in a signal handler too).
void AbortOwnConnections() {
    if (gOwner.load() != ::getpid())
        return;
    for (TConnection& connection : gConnections)
        if (connection.mounted.load(std::memory_order_acquire))
            AbortConnection(connection.abort);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    const int error = errno;
    AbortOwnConnections();
    errno = error;
    const struct sigaction& former = gFormerHandlers[signal];
    if (former.sa_flags & SA_SIGINFO) {
        former.sa_sigaction(signal, info, context);
    } else if (former.sa_handler != SIG_DFL && former.sa_handler != SIG_IGN) {
        former.sa_handler(signal);
    } else if (former.sa_handler == SIG_DFL) {
        // The default action ends the program once this handler returns.
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(signal, &byDefault, nullptr);
        ::raise(signal);
    }
}

// The whole of a small file into buffer, terminated; its length, -1 when it
// cannot be read.
ssize_t ReadSmallFile(const char* path, char* buffer, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::size_t length = 0;
    ssize_t count = 0;
    while (length + 1 < size && (count = ::read(fd, buffer + length, size - 1 - length)) > 0)
        length += static_cast<std::size_t>(count);
    ::close(fd);
    buffer[length] = '\0';
    return count < 0 ? -1 : static_cast<ssize_t>(length);
}

// Calls found(id) for each number listed in the folder path (the threads of
// a process).
template <typename TFound>
void ForEachNumberIn(const char* path, TFound found) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    alignas(8) char entries[4096];
    long count = 0;
    while ((count = ::syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0) {
        for (long at = 0; at < count;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            const char* end = entry->d_name;
            const unsigned long long id = Number(end);
            if (end != entry->d_name && *end == '\0')
                found(static_cast<pid_t>(id));
        }
    }
    ::close(fd);
}

// Calls found(minor, mountPoint) for each folder of the mount table at table
// mounted under name, its mount point unescaped; false when the table cannot
// be read (that of a process whose first thread ended cannot).
template <typename TFound>
bool ForEachFolderIn(const char* table, const char* name, TFound found) {
    const int fd = ::open(table, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // One line: "id parent major:minor root mountpoint options [tags] - type source options".
    const auto line = [&](char* text) {
        char* fields[8] = {};
        int field = 0;
        bool dash = false;
        for (char* at = text; *at && field < 8;) {
            char* start = at;
            while (*at && *at != ' ')
                ++at;
            if (*at)
                *at++ = '\0';
            if (field < 5 || dash)
                fields[field++] = start;
            else if (std::strcmp(start, "-") == 0)
                dash = true;
        }
        // fields: 0 id, 1 parent, 2 device, 3 root, 4 mount point, 5 type, 6 source
        if (!fields[6] || std::strncmp(fields[5], "fuse", 4) != 0 || std::strcmp(fields[6], name) != 0)
            return;
        const char* minor = std::strchr(fields[2], ':');
        if (!minor || std::strncmp(fields[2], "0:", 2) != 0)
            return;
        char* out = fields[4];
        for (const char* in = fields[4]; *in; ++in) {
            if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' && in[3] >= '0' &&
                in[3] <= '7') {
                *out++ = static_cast<char>((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
                in += 3;
            } else {
                *out++ = *in;
            }
        }
        *out = '\0';
        ++minor;
        found(Number(minor), static_cast<const char*>(fields[4]));
    };
    char buffer[8192];
    std::size_t have = 0;
    bool overlong = false; // the rest of a line longer than the buffer is passed over
    for (bool first = true;; first = false) {
        const ssize_t count = ::read(fd, buffer + have, sizeof buffer - 1 - have);
        if (count < 0 && first) {
            ::close(fd);
            return false;
        }
        if (count <= 0) {
            if (have > 0 && !overlong) {
                buffer[have] = '\0';
                line(buffer);
            }
            break;
        }
        have += static_cast<std::size_t>(count);
        std::size_t start = 0;
        for (std::size_t at = 0; at < have; ++at) {
            if (buffer[at] != '\n')
                continue;
            buffer[at] = '\0';
            if (!overlong)
                line(buffer + start);
            overlong = false;
            start = at + 1;
        }
        std::memmove(buffer, buffer + start, have - start);
        have -= start;
        if (have == sizeof buffer - 1) {
            overlong = true;
            have = 0;
        }
    }
    ::close(fd);
    return true;
}

// Aborts the connections of the folders of program found in the mount table
// at table, and unmounts them when asked, counting them in aborted; false
// when the table cannot be read.
bool AbortFolders(pid_t program, const char* table, bool unmount, int* aborted = nullptr) {
    char name[40];
    FoldersName(program, name);
    return ForEachFolderIn(table, name, [&](unsigned long long minor, const char* mountPoint) {
        char abortFile[64];
        AbortFileOf(minor, abortFile);
        AbortConnection(abortFile);
        if (unmount)
            ::umount2(mountPoint, MNT_DETACH);
        if (aborted)
            ++*aborted;
    });
}

// Whether the program is dying: a thread of it has SIGKILL pending (the
// kernel gives it to every other thread on a fatal signal, on exit_group and
// on a core dump), or its first thread is exiting or gone while every other
// thread is exiting too.
bool Dying(pid_t program) {
    constexpr unsigned long long kPfExiting = 0x4; // PF_EXITING of the thread's flags
    char folder[64];
    TText{folder, folder + sizeof folder}.Add("/proc/").Add(static_cast<unsigned long long>(program)).Add("/task");
    bool killed = false;
    bool leaderExiting = false;
    bool othersExiting = true;
    ForEachNumberIn(folder, [&](pid_t thread) {
        char path[96];
        TText{path, path + sizeof path}.Add(folder).Add("/").Add(static_cast<unsigned long long>(thread)).Add("/stat");
        char stat[1024];
        if (ReadSmallFile(path, stat, sizeof stat) <= 0)
            return;
        // After the command's closing parenthesis: state (field 3), ...,
        // flags (9), ..., the thread's pending signals (31).
        const char* at = std::strrchr(stat, ')');
        if (!at)
            return;
        ++at;
        char state = '?';
        unsigned long long flags = 0;
        unsigned long long pending = 0;
        for (int field = 3; field <= 31 && *at; ++field) {
            while (*at == ' ')
                ++at;
            if (field == 3)
                state = *at;
            else if (field == 9)
                flags = Number(at);
            else if (field == 31)
                pending = Number(at);
            while (*at && *at != ' ')
                ++at;
        }
        killed = killed || (pending & (1ull << (SIGKILL - 1))) != 0;
        const bool exiting = (flags & kPfExiting) != 0 || state == 'Z' || state == 'X';
        if (thread == program)
            leaderExiting = exiting;
        else
            othersExiting = othersExiting && exiting;
    });
    return killed || (leaderExiting && othersExiting);
}

// The watcher of program, its child: aborts and unmounts the program's
// folders as soon as it is dying, ends when it is gone (a child whose parent
// goes gets another).
[[noreturn]] void Watch(pid_t program) {
    // A session of its own (a signal to the program's group leaves it), and
    // nothing of the program held: not its FUSE descriptors, not the pipes of
    // its output (whoever runs it reads them to their end), not its folder.
    ::setsid();
    (void)!::chdir("/");
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
        rlimit files {};
        ::getrlimit(RLIMIT_NOFILE, &files);
        for (rlim_t fd = 3; fd < files.rlim_cur && fd < 1048576; ++fd)
            ::close(static_cast<int>(fd));
    }
    ::prctl(PR_SET_NAME, "qimra-watcher");
    while (::getppid() == program) {
        if (Dying(program))
            AbortFolders(program, "/proc/self/mountinfo", true); // its mount table is the program's
        ::poll(nullptr, 0, 50);
    }
    ::_exit(0);
}

// Before a folder of this program is mounted: the watcher and the handlers
// that abort its connections as it dies (under gConnectionsMutex).
void GuardProgram() {
    const pid_t self = ::getpid();
    if (gOwner.load() == self)
        return;
    // A child forked from the program starts with none of its connections.
    for (TConnection& connection : gConnections)
        connection.mounted = false;
    // Forked before the program's own handlers are set, from whatever thread
    // mounts first: the watcher makes system calls only.
    if (::fork() == 0)
        Watch(self);
    static bool handlersSet = false;
    if (!handlersSet) {
        handlersSet = true;
        // exit() with a folder mounted: the leak checker, whose exit handler
        // runs after this one (it was set before), stops every thread first
        // and would wait for ever for one that waits in a folder, before the
        // program begins to end, where the watcher would see it.
        std::atexit(AbortOwnConnections);
        for (const int signal : kFatalSignals) {
            struct sigaction ours {};
            ours.sa_sigaction = OnFatalSignal;
            ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
            ::sigemptyset(&ours.sa_mask);
            ::sigaction(signal, &ours, &gFormerHandlers[signal]);
        }
        if (__sanitizer_set_death_callback)
            __sanitizer_set_death_callback(AbortOwnConnections);
    }
    gOwner = self;
}

// The folder just mounted at mountPoint (its real path) is aborted should
// the program die from now on; its entry among the connections, -1 when its
// connection is not found.
int AddConnection(const fs::path& mountPoint) {
    const std::lock_guard lock(gConnectionsMutex);
    unsigned long long minor = 0;
    bool found = false;
    char name[40];
    FoldersName(::getpid(), name);
    ForEachFolderIn("/proc/self/mountinfo", name, [&](unsigned long long device, const char* at) {
        if (at == mountPoint.native()) {
            minor = device;
            found = true;
        }
    });
    if (!found)
        return -1;
    char abortFile[64];
    AbortFileOf(minor, abortFile);
    // The connections are listed where the FUSE control file system is
    // mounted, which a program of its own mount table mounts for itself.
    if (::access(abortFile, W_OK) != 0)
        ::mount("fusectl", kConnections, "fusectl", 0, nullptr);
    for (int slot = 0; slot < static_cast<int>(std::size(gConnections)); ++slot) {
        TConnection& connection = gConnections[slot];
        if (connection.mounted.load())
            continue;
        std::memcpy(connection.abort, abortFile, sizeof abortFile);
        connection.mounted.store(true, std::memory_order_release);
        return slot;
    }
    return -1;
}

void RemoveConnection(int slot) {
    if (slot < 0)
        return;
    const std::lock_guard lock(gConnectionsMutex);
    gConnections[slot].mounted.store(false, std::memory_order_release);
}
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
        // A name removed while its file is open goes at once, as on a disk,
        // instead of staying as a hidden name until the file is closed: the
        // calls on the open file then come without a path, with its handle.
        config->hard_remove = 1;
        // The inode numbers are the files' own (two names of a file give one).
        config->use_ino = 1;
        return fuse_get_context()->private_data;
    }

    // The name of path: without its leading slash ("" the folder itself).
    static const char* NameOf(const char* path) { return path && path[0] == '/' ? path + 1 : path; }

    // The file or folder a call is on: the open file of its handle, else the
    // one its path names; null when there is none (under the store's lock).
    static TNodePtr NodeOf(TStuckFolder& folder, const char* path, const fuse_file_info* info) {
        if (info && info->fh) {
            const auto it = folder.handles_.find(info->fh);
            if (it != folder.handles_.end())
                return it->second;
        }
        return path ? folder.store_->Find(NameOf(path)) : nullptr;
    }

    // file is open through info from now on (under the store's lock).
    static void Opened(TStuckFolder& folder, TNodePtr file, fuse_file_info* info) {
        info->fh = ++folder.lastHandle_;
        folder.handles_[info->fh] = std::move(file);
    }

    // A file removed while it is open (KeepsOpenFilesHidden): the name an
    // NFS client gives it instead, in the same folder.
    static bool KeptOpenName(const std::string& name) {
        const std::size_t slash = name.rfind('/');
        return name.compare(slash == std::string::npos ? 0 : slash + 1, 4, ".nfs") == 0;
    }
    static bool OpenHere(const TStuckFolder& folder, const TNodePtr& file) {
        return std::any_of(folder.handles_.begin(), folder.handles_.end(),
                           [&](const auto& handle) { return handle.second == file; });
    }
    // Whether the name at it, about to go, stays as a hidden ".nfs" name of
    // its file instead: its last name, open through this mount (under the
    // store's lock). The name is then taken away, and the hidden one given.
    static bool KeepHiddenWhileOpen(TStuckFolder& folder, TStore& store, TNames::iterator it) {
        const TNodePtr file = it->second;
        if (!folder.keepOpenHidden_ || file->names != 1 || !OpenHere(folder, file))
            return false;
        const std::size_t slash = it->first.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string() : it->first.substr(0, slash + 1);
        char hidden[64];
        std::snprintf(hidden, sizeof hidden, ".nfs%016llx%08llx", static_cast<unsigned long long>(file->ino),
                      static_cast<unsigned long long>(++folder.lastHiddenOpen_));
        TStore::Unname(store.files, it);
        TStore::Name(store.files, dir + hidden, file);
        return true;
    }

    static int GetAttr(const char* path, struct stat* st, fuse_file_info* info) {
        TStuckFolder& folder = Folder();
        if (const int error = folder.Gate(TKind::Meta, NameOf(path)))
            return -error;
        folder.Count("getattr", path);
        const std::lock_guard lock(folder.store_->mutex);
        const std::string found = folder.store_->Found(path);
        const TNodePtr node = NodeOf(folder, path ? found.c_str() : nullptr, info);
        if (!node)
            return -ENOENT;
        StatOf(*node, st);
        return 0;
    }

    // The facts of a file or folder of the store (under its lock).
    static void StatOf(const TNode& node, struct stat* st) {
        std::memset(st, 0, sizeof *st);
        st->st_ino = node.ino;
        st->st_mode = (node.dir ? S_IFDIR : S_IFREG) | node.meta.mode;
        st->st_nlink = node.dir ? 2 : node.names;
        st->st_uid = node.meta.uid;
        st->st_gid = node.meta.gid;
        st->st_atim = node.meta.atime;
        st->st_mtim = node.meta.mtime;
        st->st_ctim = node.meta.ctime;
        if (!node.dir)
            st->st_size = static_cast<off_t>(node.bytes.size());
    }

    static int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info*,
                       fuse_readdir_flags) {
        TStuckFolder& folder = Folder();
        if (const int error = folder.Gate(TKind::Meta))
            return -error;
        folder.Count("readdir", path);
        bool pieces = false;
        {
            const std::lock_guard lock(folder.mutex_);
            pieces = folder.atOnce_ > 0;
        }
        const std::lock_guard lock(folder.store_->mutex);
        const TStore& store = *folder.store_;
        // A folder removed while it was open lists nothing, as on a disk.
        if (!path)
            return 0;
        const std::string found = store.Found(path);
        path = found.c_str();
        const bool root = std::strcmp(path, "/") == 0;
        if (!root && !store.dirs.contains(path + 1))
            return -ENOENT;
        const std::string prefix = root ? std::string() : std::string(path + 1) + "/";
        std::vector<std::pair<std::string, struct stat>> entries;
        const auto add = [&](const std::string& name, const TNode& node) {
            struct stat st {};
            StatOf(node, &st);
            entries.emplace_back(name, st);
        };
        for (const auto& [name, file] : store.files) {
            if (name.compare(0, prefix.size(), prefix) == 0 && name.find('/', prefix.size()) == std::string::npos)
                add(name.substr(prefix.size()), *file);
        }
        for (const auto& [name, dir] : store.dirs) {
            if (name.compare(0, prefix.size(), prefix) == 0 && name.find('/', prefix.size()) == std::string::npos)
                add(name.substr(prefix.size()), *dir);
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
        if (const int error = folder.Gate(TKind::Meta))
            return -error;
        folder.Count("open", path);
        const std::lock_guard lock(folder.store_->mutex);
        const std::string found = folder.store_->Found(path);
        path = found.c_str();
        const auto it = folder.store_->files.find(path + 1);
        if (it == folder.store_->files.end())
            return -ENOENT;
        if ((info->flags & O_TRUNC) && (info->flags & O_ACCMODE) != O_RDONLY) {
            it->second->bytes.clear();
            folder.Touched(*it->second);
        }
        Opened(folder, it->second, info);
        return 0;
    }

    // Names that may be made: its own, and those of its folders (at any
    // depth), under the store's lock.
    static bool InFolder(const TStore& store, const char* path) {
        if (path[0] != '/' || !path[1])
            return false;
        const std::string name = path + 1;
        const std::size_t slash = name.rfind('/');
        return slash == std::string::npos || (slash + 1 < name.size() && store.dirs.contains(name.substr(0, slash)));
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
        if (const int error = folder.Gate(TKind::Meta, nullptr, "mkdir", NameOf(path)))
            return -error;
        TStore& store = *folder.store_;
        const std::lock_guard lock(store.mutex);
        const std::string found = store.Found(path);
        if (store.files.contains(found.substr(1)) || store.dirs.contains(found.substr(1)))
            return -EEXIST;
        if (!InFolder(store, found.c_str()))
            return -ENOENT;
        store.dirs[found.substr(1)] = store.Fresh(true, MadeByCaller(store, mode));
        NamesChanged(store, found.substr(1));
        return 0;
    }

    // A folder's date changes as names in it come and go, as on a disk
    // (under the store's lock).
    static void NamesChanged(TStore& store, const std::string& name) {
        const std::size_t slash = name.rfind('/');
        TNodePtr dir = store.root;
        if (slash != std::string::npos) {
            const auto it = store.dirs.find(name.substr(0, slash));
            dir = it == store.dirs.end() ? nullptr : it->second;
        }
        if (dir)
            dir->meta.mtime = dir->meta.ctime = store.Now();
    }

    // Whether the folder dir of the store holds any file or folder (under its lock).
    static bool HoldsFiles(const TStore& store, const std::string& dir) {
        const std::string prefix = dir + "/";
        for (const TNames* names : {&store.files, &store.dirs}) {
            const auto next = names->lower_bound(prefix);
            if (next != names->end() && next->first.compare(0, prefix.size(), prefix) == 0)
                return true;
        }
        return false;
    }

    static int Rmdir(const char* path) {
        TStuckFolder& folder = Folder();
        if (const int error = folder.Gate(TKind::Meta, nullptr, "rmdir", NameOf(path)))
            return -error;
        const std::lock_guard lock(folder.store_->mutex);
        const std::string found = folder.store_->Found(path);
        path = found.c_str();
        if (!folder.store_->dirs.contains(path + 1))
            return folder.store_->files.contains(path + 1) ? -ENOTDIR : -ENOENT;
        if (HoldsFiles(*folder.store_, path + 1))
            return -ENOTEMPTY;
        folder.store_->dirs.erase(path + 1);
        NamesChanged(*folder.store_, path + 1);
        return 0;
    }

    static int Create(const char* path, mode_t mode, fuse_file_info* info) {
        TStuckFolder& folder = Folder();
        if (const int error = folder.Gate(TKind::Meta, nullptr, "create", NameOf(path)))
            return -error;
        TStore& store = *folder.store_;
        const std::lock_guard lock(store.mutex);
        const std::string found = store.Found(path);
        path = found.c_str();
        if (!InFolder(store, path))
            return -ENOENT;
        if (store.dirs.contains(path + 1))
            return -EISDIR;
        const auto it = store.files.find(path + 1);
        if (it == store.files.end()) {
            const TNodePtr file = store.Fresh(false, MadeByCaller(store, mode));
            TStore::Name(store.files, path + 1, file);
            NamesChanged(store, path + 1);
            Opened(folder, file, info);
            return 0;
        }
        if (info->flags & O_EXCL)
            return -EEXIST;
        if (info->flags & O_TRUNC)
            it->second->bytes.clear();
        folder.Touched(*it->second);
        Opened(folder, it->second, info);
        return 0;
    }

    static int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* info) {
        TStuckFolder& folder = Folder();
        if (const int error = folder.Gate(TKind::Meta, nullptr, "write", NameOf(path)))
            return -error;
        const std::lock_guard lock(folder.store_->mutex);
        const std::string found = folder.store_->Found(path);
        const TNodePtr file = NodeOf(folder, path ? found.c_str() : nullptr, info);
        if (!file || file->dir)
            return -ENOENT;
        if (offset < 0)
            return -EINVAL;
        std::vector<unsigned char>& bytes = file->bytes;
        const std::size_t end = static_cast<std::size_t>(offset) + size;
        if (bytes.size() < end)
            bytes.resize(end);
        std::memcpy(bytes.data() + offset, buffer, size);
        folder.Touched(*file);
        return static_cast<int>(size);
    }

    static int Truncate(const char* path, off_t size, fuse_file_info* info) {
        TStuckFolder& folder = Folder();
        if (const int error = folder.Gate(TKind::Meta))
            return -error;
        const std::lock_guard lock(folder.store_->mutex);
        const std::string found = folder.store_->Found(path);
        const TNodePtr file = NodeOf(folder, path ? found.c_str() : nullptr, info);
        if (!file || file->dir)
            return -ENOENT;
        if (size < 0)
            return -EINVAL;
        file->bytes.resize(static_cast<std::size_t>(size));
        folder.Touched(*file);
        return 0;
    }

    static int Unlink(const char* path) {
        TStuckFolder& folder = Folder();
        if (const int error = folder.Gate(TKind::Meta, nullptr, "unlink", NameOf(path)))
            return -error;
        TStore& store = *folder.store_;
        const std::lock_guard lock(store.mutex);
        const std::string found = store.Found(path);
        const auto it = store.files.find(found.substr(1));
        if (it == store.files.end())
            return -ENOENT;
        const TNodePtr file = it->second;
        if (folder.keepOpenHidden_ && KeptOpenName(it->first) && OpenHere(folder, file))
            return -EBUSY;
        if (!KeepHiddenWhileOpen(folder, store, it))
            TStore::Unname(store.files, it);
        NamesChanged(store, found.substr(1));
        file->meta.ctime = store.Now();
        return 0;
    }

    static int Rename(const char* from, const char* to, unsigned int flags) {
        TStuckFolder& folder = Folder();
        const bool refused = (flags & ~RENAME_NOREPLACE) || (flags && !folder.renameFlag_);
        // The folder a file goes into is the one its path named when the
        // call came, whatever it is called when the call is made (a share
        // names it by its handle, a disk by what the path led to): a call
        // held while that folder took another name lands there, and one
        // held while it went finds it gone.
        TNodePtr intoFolder;
        std::string leaf;
        if (const char* slash = std::strrchr(to + 1, '/')) {
            const std::lock_guard lock(folder.store_->mutex);
            const std::string foundTo = folder.store_->Found(to);
            slash = foundTo.c_str() + (slash - to);
            if (const auto it = folder.store_->dirs.find(std::string(foundTo.c_str() + 1, slash));
                it != folder.store_->dirs.end()) {
                intoFolder = it->second;
                leaf = slash + 1;
            }
        }
        if (const int error = folder.Gate(TKind::Meta, nullptr, "rename", refused ? nullptr : NameOf(from)))
            return -error;
        if (refused)
            return -EINVAL;
        const std::lock_guard lock(folder.store_->mutex);
        TStore& store = *folder.store_;
        std::string into;
        if (intoFolder) {
            for (const auto& [name, dir] : store.dirs)
                if (dir == intoFolder)
                    into = "/" + name + "/" + leaf;
            if (into.empty())
                return -ENOENT;
            to = into.c_str();
        }
        // Where names are found in any case, a file renamed over an entry of
        // its name in another case keeps the entry's name, and one renamed to
        // its own name in another case takes that case.
        const std::string foundFrom = store.Found(from);
        std::string foundTo = store.Found(to);
        if (foundTo == foundFrom)
            foundTo = to;
        from = foundFrom.c_str();
        to = foundTo.c_str();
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
        if (folder.keepOpenHidden_ && KeptOpenName(it->first) && OpenHere(folder, it->second))
            return -EBUSY;
        const auto target = store.files.find(to + 1);
        if ((flags & RENAME_NOREPLACE) && target != store.files.end())
            return -EEXIST;
        // Two names of one file: nothing is done, as POSIX says.
        if (target != store.files.end() && target->second == it->second)
            return 0;
        if (target != store.files.end())
            KeepHiddenWhileOpen(folder, store, target);
        const TNodePtr file = it->second;
        TStore::Unname(store.files, it);
        TStore::Name(store.files, to + 1, file);
        NamesChanged(store, from + 1);
        NamesChanged(store, to + 1);
        file->meta.ctime = store.Now();
        return 0;
    }

    // A folder takes the name to with what it holds, as rename does on a
    // disk: over a folder only when that is empty, never into itself.
    static int RenameFolder(TStore& store, const std::string& from, const std::string& to, unsigned int flags) {
        if (from == to)
            return 0;
        if (to.compare(0, from.size() + 1, from + "/") == 0)
            return -EINVAL;
        if (!InFolder(store, ("/" + to).c_str()))
            return -ENOENT;
        if (store.files.contains(to))
            return -ENOTDIR;
        if (store.dirs.contains(to)) {
            if (flags & RENAME_NOREPLACE)
                return -EEXIST;
            if (HoldsFiles(store, to))
                return -ENOTEMPTY;
            store.dirs.erase(to);
        }
        // What it holds, files and folders, takes names under to.
        const std::string prefix = from + "/";
        for (TNames* held : {&store.files, &store.dirs}) {
            std::vector<std::string> names;
            for (auto it = held->lower_bound(prefix);
                 it != held->end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
                names.push_back(it->first);
            for (const std::string& name : names) {
                auto moved = held->extract(name);
                moved.key() = to + name.substr(from.size());
                held->insert(std::move(moved));
            }
        }
        const TNodePtr dir = store.dirs[from];
        store.dirs.erase(from);
        store.dirs[to] = dir;
        NamesChanged(store, from);
        NamesChanged(store, to);
        dir->meta.ctime = store.Now();
        return 0;
    }

    // Hard links are refused, as many shares do, made as copies, or made as
    // names of the same file.
    static int Link(const char* from, const char* to) {
        TStuckFolder& folder = Folder();
        if (const int error = folder.Gate(TKind::Meta, nullptr, "link", NameOf(from)))
            return -error;
        TStore& store = *folder.store_;
        const std::lock_guard lock(store.mutex);
        const std::string foundFrom = store.Found(from);
        const std::string foundTo = store.Found(to);
        from = foundFrom.c_str();
        to = foundTo.c_str();
        const TLinks links = folder.links_;
        if (links == TLinks::Refused)
            return -EPERM;
        const auto it = store.files.find(from + 1);
        if (it == store.files.end())
            return store.dirs.contains(from + 1) ? -EPERM : -ENOENT;
        if (!InFolder(store, to) || store.files.contains(to + 1) || store.dirs.contains(to + 1))
            return -EEXIST;
        const TNodePtr file = it->second;
        if (links == TLinks::Real) {
            TStore::Name(store.files, to + 1, file);
            NamesChanged(store, to + 1);
            file->meta.ctime = store.Now();
        } else {
            const TNodePtr copy = store.Fresh(false, file->meta);
            copy->bytes = file->bytes;
            TStore::Name(store.files, to + 1, copy);
        }
        return 0;
    }

    // Changes the facts of the file or folder of path (the folder itself
    // too) as change says, which makes them change now.
    template <typename TChange>
    static int Change(const char* path, const fuse_file_info* info, TChange change) {
        TStuckFolder& folder = Folder();
        if (const int error = folder.Gate(TKind::Meta))
            return -error;
        const std::lock_guard lock(folder.store_->mutex);
        TStore& store = *folder.store_;
        const std::string found = store.Found(path);
        const TNodePtr node = NodeOf(folder, path ? found.c_str() : nullptr, info);
        if (!node)
            return -ENOENT;
        change(store, node->meta);
        node->meta.ctime = store.Now();
        return 0;
    }
    static int Chmod(const char* path, mode_t mode, fuse_file_info* info) {
        return Change(path, info, [mode](TStore&, TMeta& meta) { meta.mode = mode & 07777; });
    }
    static int Chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* info) {
        return Change(path, info, [uid, gid](TStore&, TMeta& meta) {
            if (uid != static_cast<uid_t>(-1))
                meta.uid = uid;
            if (gid != static_cast<gid_t>(-1))
                meta.gid = gid;
        });
    }
    static int Utimens(const char* path, const timespec* times, fuse_file_info* info) {
        return Change(path, info, [times](TStore& store, TMeta& meta) {
            const auto set = [&](timespec& time, const timespec* given) {
                if (given && given->tv_nsec == UTIME_OMIT)
                    return;
                time = !given || given->tv_nsec == UTIME_NOW ? store.Now() : *given;
            };
            set(meta.atime, times ? &times[0] : nullptr);
            set(meta.mtime, times ? &times[1] : nullptr);
        });
    }
    static int Fsync(const char* path, int, fuse_file_info* info) {
        TStuckFolder& folder = Folder();
        if (const int error = folder.Gate(TKind::Meta))
            return -error;
        const std::lock_guard lock(folder.store_->mutex);
        return NodeOf(folder, path, info) ? 0 : -ENOENT;
    }

    // The file is closed through this handle; one whose last name went goes
    // with its last handle. A file written through a share that sets its
    // time when it is closed gets it here.
    static int Release(const char*, fuse_file_info* info) {
        TStuckFolder& folder = Folder();
        const std::lock_guard lock(folder.store_->mutex);
        const auto it = folder.handles_.find(info->fh);
        if (it == folder.handles_.end())
            return 0;
        if (folder.timeAtClose_ && (info->flags & O_ACCMODE) != O_RDONLY) {
            TMeta& meta = it->second->meta;
            meta.mtime = meta.ctime = folder.store_->Now();
        }
        const TNodePtr file = it->second;
        folder.handles_.erase(it);
        // Its hidden names go with its last handle here.
        if (folder.keepOpenHidden_ && !OpenHere(folder, file)) {
            TStore& store = *folder.store_;
            for (auto named = store.files.begin(); named != store.files.end();) {
                const auto next = std::next(named);
                if (named->second == file && KeptOpenName(named->first))
                    TStore::Unname(store.files, named);
                named = next;
            }
        }
        return 0;
    }

    static int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
        TStuckFolder& folder = Folder();
        if (const int error = folder.Gate(TKind::Read))
            return -error;
        folder.Count("read", path);
        const std::lock_guard lock(folder.store_->mutex);
        const std::string found = folder.store_->Found(path);
        const TNodePtr file = NodeOf(folder, path ? found.c_str() : nullptr, info);
        if (!file || file->dir)
            return -ENOENT;
        const std::vector<unsigned char>& bytes = file->bytes;
        if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size())
            return 0;
        const std::size_t count = std::min(size, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, bytes.data() + offset, count);
        return static_cast<int>(count);
    }

    static int StatFs(const char*, struct statvfs* st) {
        if (const int error = Folder().Gate(TKind::Meta))
            return -error;
        std::memset(st, 0, sizeof *st);
        st->f_bsize = st->f_frsize = 4096;
        st->f_blocks = st->f_bfree = st->f_bavail = 1024;
        st->f_namemax = 255;
        return 0;
    }

    static int Access(const char*, int) {
        if (const int error = Folder().Gate(TKind::Meta))
            return -error;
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
    {
        const std::lock_guard lock(gConnectionsMutex);
        GuardProgram();
    }
    std::string pattern = (parent / "qimra-stuck-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no mount point for a stuck folder: " + std::string(std::strerror(errno)));
    path_ = pattern;
    std::error_code ec;
    const fs::path realPath = fs::canonical(path_, ec); // as the mount table names it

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
    // Mounted under the program's name for its folders, by which its watcher
    // knows them.
    char folders[40];
    FoldersName(::getpid(), folders);
    std::string named = std::string("fsname=") + folders;
    // Other users reach a folder only when it is mounted so (root may mount
    // so; another user only where /etc/fuse.conf says user_allow_other), and
    // then the kernel lets each in by the modes and owners the folder gives,
    // as on a disk.
    char option[] = "-o";
    char anyUser[] = "allow_other,default_permissions";
    char* argv[] = {name, option, named.data(), option, anyUser, nullptr};
    fuse_args args = FUSE_ARGS_INIT(reach == TReach::AnyUser ? 5 : 3, argv);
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
        fs::remove(path_, ec);
        throw std::runtime_error("the stuck folder could not be mounted at " + path_.string());
    }
    connection_ = AddConnection(realPath);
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
    RemoveConnection(connection_);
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

int TStuckFolder::AbortFoldersOf(int pid) {
    // The mount table of a process whose first thread has ended is read
    // through one of its other threads.
    const std::string process = "/proc/" + std::to_string(pid);
    std::vector<std::string> tables{process + "/mountinfo"};
    ForEachNumberIn((process + "/task").c_str(),
                    [&](pid_t thread) { tables.push_back(process + "/task/" + std::to_string(thread) + "/mountinfo"); });
    for (const std::string& table : tables) {
        int aborted = 0;
        if (AbortFolders(pid, table.c_str(), false, &aborted))
            return aborted;
    }
    return 0;
}

#else

TStuckFolder::TStuckFolder(const fs::path&, TReach, TServe) {
    throw std::runtime_error(Unavailable());
}
TStuckFolder::TStuckFolder(TStuckFolder&, const fs::path&, TReach, TServe) {
    throw std::runtime_error(Unavailable());
}
TStuckFolder::~TStuckFolder() = default;
std::string TStuckFolder::Unavailable() {
    return "built without FUSE (libfuse3-dev): a folder that stops answering cannot be made";
}
int TStuckFolder::AbortFoldersOf(int) {
    return 0;
}

#endif

TStuckFolder::TStore::TStore() : root(Fresh(true, Made(0755, ::geteuid(), ::getegid()))) {}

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

TStuckFolder::TNodePtr TStuckFolder::TStore::Fresh(bool dir, const TMeta& meta) {
    auto node = std::make_shared<TNode>();
    node->dir = dir;
    node->meta = meta;
    node->ino = ++lastIno;
    return node;
}

TStuckFolder::TNodePtr TStuckFolder::TStore::Find(const std::string& name) const {
    if (name.empty())
        return root;
    if (const auto file = files.find(name); file != files.end())
        return file->second;
    const auto dir = dirs.find(name);
    return dir == dirs.end() ? nullptr : dir->second;
}

namespace {
bool SameInAnyCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

std::string TStuckFolder::TStore::Found(const char* path) const {
    if (!path)
        return {};
    if (!anyCase || path[0] != '/')
        return path;
    std::string name = path + 1;
    // Its folders first, from the top, then the name in the last.
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        for (const auto& [dir, node] : dirs)
            if (SameInAnyCase(dir, std::string_view(name).substr(0, slash))) {
                name = dir + name.substr(slash);
                break;
            }
    for (const TNames* names : {&files, &dirs})
        for (const auto& [entry, node] : *names)
            if (SameInAnyCase(entry, name))
                return "/" + entry;
    return "/" + name;
}

void TStuckFolder::TStore::Name(TNames& names, const std::string& name, TNodePtr node) {
    ++node->names;
    TNodePtr& named = names[name];
    if (named)
        --named->names;
    named = std::move(node);
}

void TStuckFolder::TStore::Unname(TNames& names, TNames::iterator it) {
    --it->second->names;
    names.erase(it);
}

void TStuckFolder::AddFile(const std::string& name, std::vector<unsigned char> bytes) {
    const std::lock_guard lock(store_->mutex);
    if (const auto it = store_->files.find(name); it != store_->files.end()) {
        TNode& file = *it->second;
        file.bytes = std::move(bytes);
        file.meta.mtime = file.meta.ctime = store_->Now();
        return;
    }
    const TNodePtr file = store_->Fresh(false, store_->Made(0644, ::geteuid(), ::getegid()));
    file->bytes = std::move(bytes);
    TStore::Name(store_->files, name, file);
}

void TStuckFolder::Touched(TNode& file) {
    if (!timeAtClose_)
        file.meta.mtime = file.meta.ctime = store_->Now();
}

void TStuckFolder::ClockBehind(std::chrono::seconds by) {
    const std::lock_guard lock(store_->mutex);
    store_->behind = by;
}

std::map<std::string, std::vector<unsigned char>> TStuckFolder::Files() const {
    const std::lock_guard lock(store_->mutex);
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& [name, file] : store_->files)
        files.emplace(name, file->bytes);
    for (const auto& [name, dir] : store_->dirs)
        files[name + "/"];
    return files;
}

void TStuckFolder::Replace(const std::map<std::string, std::vector<unsigned char>>& files) {
    const std::lock_guard lock(store_->mutex);
    TStore& store = *store_;
    while (!store.files.empty())
        TStore::Unname(store.files, store.files.begin());
    store.dirs.clear();
    const TMeta made = store.Made(0644, ::geteuid(), ::getegid());
    for (const auto& [name, bytes] : files) {
        const TNodePtr file = store.Fresh(false, made);
        file->bytes = bytes;
        TStore::Name(store.files, name, file);
    }
}

void TStuckFolder::KeepNamesInAnyCase() {
    const std::lock_guard lock(store_->mutex);
    store_->anyCase = true;
}

void TStuckFolder::NoRenameFlag() {
    const std::lock_guard lock(mutex_);
    renameFlag_ = false;
}

void TStuckFolder::KeepsOpenFilesHidden() {
    keepOpenHidden_ = true;
}

void TStuckFolder::TimeAtClose() {
    const std::lock_guard lock(mutex_);
    timeAtClose_ = true;
}

void TStuckFolder::HoldOneCall(const std::string& call, int nth, const std::string& endingWith) {
    const std::lock_guard lock(mutex_);
    holdOneCall_ = call;
    holdOneCount_ = nth;
    holdOneEnding_ = endingWith;
}

void TStuckFolder::HoldOneCallTaking(const std::string& name) {
    const std::lock_guard lock(mutex_);
    holdTaking_ = name;
}

void TStuckFolder::ReleaseHeldCall() {
    FailHeldCall(0);
}

void TStuckFolder::FailHeldCall(int error) {
    {
        const std::lock_guard lock(mutex_);
        oneFails_ = oneHeld_ ? error : 0;
        oneHeld_ = false;
        holdOneCall_.clear();
        holdTaking_.clear();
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
        holdTaking_.clear();
        holdAfterReads_ = -1;
        turnAt_.clear();
        holdAtCall_.clear();
    }
    released_.notify_all();
}

void TStuckFolder::LinksOfTheirOwnNumber() {
    links_ = TLinks::Copies;
}

void TStuckFolder::RealLinks() {
    links_ = TLinks::Real;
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
    return it == store_->files.end() ? std::vector<unsigned char>() : it->second->bytes;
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

int TStuckFolder::CallsAnswered() const {
    const std::lock_guard lock(mutex_);
    return calls_;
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
    // A call on an open file whose name went comes without a path.
    ++answered_[{kind, !path ? "" : path[0] == '/' ? path + 1 : path}];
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

int TStuckFolder::Gate(TKind kind, const char* name, const char* call, const char* subject) {
    std::unique_lock lock(mutex_);
    ++calls_;
    // A process cut at a call ends there, the call not made; its later calls
    // (the kernel closing what it left open) are not made either.
    if (cutPid_ > 0 && fuse_get_context()->pid == cutPid_ && cutAt_ > 0 && ++callsOfCut_ >= cutAt_) {
        if (callsOfCut_ == cutAt_)
            ::kill(cutPid_, SIGKILL);
        return EIO;
    }
    const auto ofHeldSubject = [&] {
        if (holdOneEnding_.empty())
            return true;
        const std::string_view named = subject ? subject : "";
        return named.size() >= holdOneEnding_.size() &&
               named.substr(named.size() - holdOneEnding_.size()) == holdOneEnding_;
    };
    bool holdThis = false;
    if (call && !holdOneCall_.empty() && holdOneCall_ == call && ofHeldSubject() && --holdOneCount_ == 0) {
        holdOneCall_.clear();
        holdThis = true;
    }
    if (subject && !holdTaking_.empty() && holdTaking_ == subject) {
        holdTaking_.clear();
        holdThis = true;
    }
    if (holdThis) {
        oneHeld_ = true;
        ++oneWaiting_;
        released_.wait(lock, [this] { return !oneHeld_; });
        --oneWaiting_;
        if (const int failed = std::exchange(oneFails_, 0))
            return failed;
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
    return 0;
}

} // namespace testsupport
