/*
 * Carries the system's own file calls behind the file-call interface and chooses which
 * implementation every caller reaches. TSystemFiles turns each call's -1 and errno into minus the
 * error number, and retries open, read, pread and write when a signal interrupts them. Files()
 * returns the calls a test installed through SetFileSystem, or the static system ones when none
 * are set.
 */
#include "base/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// pathconf gives -1 both when it fails and when the file system sets no limit; either way the
// answer becomes 0.
long TFileSystem::NameLimit(const char* folder) {
    const long limit = ::pathconf(folder, _PC_NAME_MAX);
    return limit > 0 ? limit : 0;
}

namespace {

// Turns a call's -1 into minus the errno it left, so 0, a descriptor or a count pass through
// unchanged; it must run straight after the call, before anything else can change errno.
int Answer(int result) {
    return result < 0 ? -errno : result;
}

ssize_t Count(ssize_t result) {
    return result < 0 ? -static_cast<ssize_t>(errno) : result;
}

// The system's own calls; each restarted when a signal cut it short.
class TSystemFiles final : public TFileSystem {
public:
    int Open(const char* path, int flags, mode_t mode) override {
        int fd = -1;
        do
            fd = ::open(path, flags, mode);
        while (fd < 0 && errno == EINTR);
        return Answer(fd);
    }
    ssize_t Read(int fd, void* buffer, std::size_t size) override {
        ssize_t got = -1;
        do
            got = ::read(fd, buffer, size);
        while (got < 0 && errno == EINTR);
        return Count(got);
    }
    ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override {
        ssize_t got = -1;
        do
            got = ::pread(fd, buffer, size, offset);
        while (got < 0 && errno == EINTR);
        return Count(got);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t size) override {
        ssize_t put = -1;
        do
            put = ::write(fd, buffer, size);
        while (put < 0 && errno == EINTR);
        return Count(put);
    }
    int Sync(int fd) override { return Answer(::fsync(fd)); }
    int FileStat(int fd, struct stat* st) override { return Answer(::fstat(fd, st)); }
    int FileChmod(int fd, mode_t mode) override { return Answer(::fchmod(fd, mode)); }
    int Close(int fd) override { return Answer(::close(fd)); }
    int Stat(const char* path, struct stat* st, bool follow) override {
        return Answer(follow ? ::stat(path, st) : ::lstat(path, st));
    }
    int Kind(const char* path, mode_t& kind) override {
        // AT_SYMLINK_NOFOLLOW keeps a link's own kind, STATX_TYPE asks only for the type, and
        // AT_STATX_DONT_SYNC lets a network share answer from attributes it already holds.
        struct statx st {};
        if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0)
            return -errno;
        kind = st.stx_mode & S_IFMT;
        return 0;
    }
    int List(const char* path, std::vector<TFolderEntry>& entries, struct stat* folder) override {
        entries.clear();
        DIR* dir = ::opendir(path);
        if (!dir)
            return -errno;
        if (folder && ::fstat(::dirfd(dir), folder) != 0) {
            const int error = errno;
            ::closedir(dir);
            return -error;
        }
        // readdir returns null both at the end and on an error, so errno is cleared before each
        // call and read afterwards; 0 then means the listing finished.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                entries.push_back({name, entry->d_type});
            errno = 0;
        }
        const int error = errno;
        ::closedir(dir);
        return -error;
    }
    int Rename(const char* from, const char* to, bool noReplace) override {
        if (!noReplace)
            return Answer(::rename(from, to));
        // RENAME_NOREPLACE makes the rename fail with EEXIST when to already exists, instead of
        // replacing it.
        return Answer(::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
    }
    int Link(const char* from, const char* to) override { return Answer(::link(from, to)); }
    int Unlink(const char* path) override { return Answer(::unlink(path)); }
    int MakeFolder(const char* path, mode_t mode) override { return Answer(::mkdir(path, mode)); }
    int RemoveFolder(const char* path) override { return Answer(::rmdir(path)); }
    int Chmod(const char* path, mode_t mode) override { return Answer(::chmod(path, mode)); }
    int Chown(const char* path, uid_t uid, gid_t gid) override { return Answer(::chown(path, uid, gid)); }
    int ReadLink(const char* path, std::string& target) override {
        // readlink writes no terminating zero and returns a byte count, so the string is sized
        // first and then cut to that count.
        target.assign(4096, '\0');
        const ssize_t got = ::readlink(path, target.data(), target.size());
        if (got < 0) {
            target.clear();
            return -errno;
        }
        target.resize(static_cast<std::size_t>(got));
        return 0;
    }
    int Access(const char* path, int mode) override { return Answer(::access(path, mode)); }
    int FileKind(int fd, mode_t* kind) override {
        struct statx st {};
        // With AT_EMPTY_PATH and an empty path, statx describes the descriptor itself; the type is
        // used only when stx_mask says it was filled, else the base class's fstat decides.
        if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &st) == 0 && (st.stx_mask & STATX_TYPE)) {
            *kind = st.stx_mode & S_IFMT;
            return 0;
        }
        return TFileSystem::FileKind(fd, kind);
    }
    int SetBlocking(int fd) override {
        const int flags = ::fcntl(fd, F_GETFL);
        // Only O_NONBLOCK is cleared and the other status flags are kept; a failed F_GETFL passes
        // its -1 on as the error.
        return Answer(flags < 0 ? flags : ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK));
    }
    uid_t EffectiveUser() override { return ::geteuid(); }
    gid_t EffectiveGroup() override { return ::getegid(); }
    void Random(void* bytes, std::size_t size) override {
        auto* at = static_cast<unsigned char*>(bytes);
        // getrandom may return fewer bytes or fail; then every byte is drawn again from
        // std::random_device, one call per byte, keeping its low eight bits.
        if (::getrandom(at, size, 0) == static_cast<ssize_t>(size))
            return;
        std::random_device device;
        for (std::size_t i = 0; i < size; ++i)
            at[i] = static_cast<unsigned char>(device());
    }
};

TSystemFiles systemFiles;
// Null until a test sets its calls; release on store and acquire on load let a reading thread see
// the object behind the pointer fully built.
std::atomic<TFileSystem*> current{nullptr};

} // namespace

TFileSystem& Files() {
    TFileSystem* files = current.load(std::memory_order_acquire);
    return files ? *files : systemFiles;
}

void SetFileSystem(TFileSystem* files) {
    current.store(files, std::memory_order_release);
}

} // namespace platform
