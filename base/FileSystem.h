#pragma once
// The file calls through which a design takes its place in a folder, a
// listing finishes what it meets there and the library's commands change
// designs: one small interface, the system's own calls by default. A test
// puts a simulated folder in its place, to try what happens in every order
// of the calls of several programs, on each kind of share.
#include <cerrno>
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace platform {

// A name of a folder as its listing gave it, with its kind when the listing
// told it (DT_UNKNOWN when not).
struct TFolderEntry {
    std::string name;
    unsigned char type = 0;
};

// Each call answers as the system call of its name does, with the error
// number in place of -1 and errno: 0 (or a count, a descriptor) when it was
// made, else minus the error number.
class TFileSystem {
public:
    virtual ~TFileSystem() = default;
    virtual int Open(const char* path, int flags, mode_t mode) = 0;
    virtual ssize_t Read(int fd, void* buffer, std::size_t size) = 0;
    virtual ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) = 0;
    virtual ssize_t Write(int fd, const void* buffer, std::size_t size) = 0;
    virtual int Sync(int fd) = 0;
    virtual int FileStat(int fd, struct stat* st) = 0;
    virtual int FileChmod(int fd, mode_t mode) = 0;
    virtual int Close(int fd) = 0;
    // lstat when follow is false.
    virtual int Stat(const char* path, struct stat* st, bool follow) = 0;
    // The kind of what path names, a link not followed (st_mode's S_IFMT
    // bits). A name's kind does not change while it names one file, so the
    // system's calls take it from the lookup of the name, without asking a
    // share a second time; a lstat by default.
    virtual int Kind(const char* path, mode_t& kind) {
        struct stat st {};
        const int answer = Stat(path, &st, false);
        if (answer == 0)
            kind = st.st_mode & S_IFMT;
        return answer;
    }
    // The folder's names but "." and "..", and its own facts when folder
    // is given (as the listing's own look at it found them).
    virtual int List(const char* path, std::vector<TFolderEntry>& entries, struct stat* folder) = 0;
    // noReplace: renameat2's RENAME_NOREPLACE.
    virtual int Rename(const char* from, const char* to, bool noReplace) = 0;
    virtual int Link(const char* from, const char* to) = 0;
    virtual int Unlink(const char* path) = 0;
    virtual int MakeFolder(const char* path, mode_t mode) = 0;
    virtual int RemoveFolder(const char* path) = 0;
    virtual int Chmod(const char* path, mode_t mode) = 0;
    // (uid_t)-1 or (gid_t)-1: that one stays.
    virtual int Chown(const char* path, uid_t uid, gid_t gid) = 0;
    virtual int ReadLink(const char* path, std::string& target) = 0;
    virtual int Access(const char* path, int mode) = 0;
    // Who this program is to the folder.
    virtual uid_t EffectiveUser() = 0;
    virtual gid_t EffectiveGroup() = 0;
    // Random bytes, for names nothing else takes.
    virtual void Random(void* bytes, std::size_t size) = 0;
    // The kind of file an open descriptor is (st_mode's S_IFMT bits), as
    // far as its open told it: a file's kind never changes, so a share need
    // not be asked again.
    virtual int FileKind(int fd, mode_t* kind) {
        struct stat st {};
        const int answer = FileStat(fd, &st);
        *kind = st.st_mode & S_IFMT;
        return answer;
    }
    // Reads of a descriptor opened without blocking block again.
    virtual int SetBlocking(int /*fd*/) { return 0; }
    // The longest name in bytes the file system of folder takes (pathconf's
    // _PC_NAME_MAX), or 0 when it does not tell: the system's answer unless
    // a test's file calls tell another.
    virtual long NameLimit(const char* folder);
};

// The file calls in use: the system's, unless a test set others.
TFileSystem& Files();
// A test's file calls from now on (nullptr: the system's again). Not for a
// program: every thread of the process takes them.
void SetFileSystem(TFileSystem* files);

// The calls in use, answering as the system's own do: -1 with errno set when
// a call failed.
namespace sys {
namespace detail {
inline int Errno(int answer) {
    if (answer >= 0)
        return answer;
    errno = -answer;
    return -1;
}
inline ssize_t Errno(ssize_t answer) {
    if (answer >= 0)
        return answer;
    errno = static_cast<int>(-answer);
    return -1;
}
} // namespace detail
inline int open(const char* path, int flags, mode_t mode = 0) {
    return detail::Errno(Files().Open(path, flags, mode));
}
inline ssize_t read(int fd, void* buffer, std::size_t size) {
    return detail::Errno(Files().Read(fd, buffer, size));
}
inline ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) {
    return detail::Errno(Files().ReadAt(fd, buffer, size, offset));
}
inline ssize_t write(int fd, const void* buffer, std::size_t size) {
    return detail::Errno(Files().Write(fd, buffer, size));
}
inline int fsync(int fd) {
    return detail::Errno(Files().Sync(fd));
}
inline int fstat(int fd, struct stat* st) {
    return detail::Errno(Files().FileStat(fd, st));
}
inline int fchmod(int fd, mode_t mode) {
    return detail::Errno(Files().FileChmod(fd, mode));
}
inline int close(int fd) {
    return detail::Errno(Files().Close(fd));
}
inline int stat(const char* path, struct stat* st) {
    return detail::Errno(Files().Stat(path, st, true));
}
inline int lstat(const char* path, struct stat* st) {
    return detail::Errno(Files().Stat(path, st, false));
}
inline int kind(const char* path, mode_t& kind) {
    return detail::Errno(Files().Kind(path, kind));
}
inline int rename(const char* from, const char* to) {
    return detail::Errno(Files().Rename(from, to, false));
}
inline int rename_noreplace(const char* from, const char* to) {
    return detail::Errno(Files().Rename(from, to, true));
}
inline int link(const char* from, const char* to) {
    return detail::Errno(Files().Link(from, to));
}
inline int unlink(const char* path) {
    return detail::Errno(Files().Unlink(path));
}
inline int mkdir(const char* path, mode_t mode) {
    return detail::Errno(Files().MakeFolder(path, mode));
}
inline int rmdir(const char* path) {
    return detail::Errno(Files().RemoveFolder(path));
}
inline int chmod(const char* path, mode_t mode) {
    return detail::Errno(Files().Chmod(path, mode));
}
inline int chown(const char* path, uid_t uid, gid_t gid) {
    return detail::Errno(Files().Chown(path, uid, gid));
}
inline int access(const char* path, int mode) {
    return detail::Errno(Files().Access(path, mode));
}
} // namespace sys

} // namespace platform
