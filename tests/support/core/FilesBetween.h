/*
 * Forwards every file call of the platform interface to another file system given at construction,
 * with the same arguments, and returns that system's result unchanged. A test subclasses it and
 * overrides only the calls it watches or alters; every call it does not override still reaches the
 * wrapped system. Nothing is checked, counted or stored between calls.
 */
#pragma once
// File calls that pass each call on to other file calls: a test's own file
// calls override those it watches or changes, and leave the rest as they are.
#include "base/FileSystem.h"

namespace testsupport {

class TFilesBetween : public platform::TFileSystem {
public:
    // The wrapped system is held by reference and not owned, so it must outlive this object.
    explicit TFilesBetween(platform::TFileSystem& system) : system_(system) {}

    // Flags and mode pass through untouched, including O_CREAT and O_EXCL; any errors come only
    // from the wrapped system.
    int Open(const char* path, int flags, mode_t mode) override { return system_.Open(path, flags, mode); }
    ssize_t Read(int fd, void* b, std::size_t n) override { return system_.Read(fd, b, n); }
    ssize_t ReadAt(int fd, void* b, std::size_t n, off_t at) override { return system_.ReadAt(fd, b, n, at); }
    ssize_t Write(int fd, const void* b, std::size_t n) override { return system_.Write(fd, b, n); }
    int Sync(int fd) override { return system_.Sync(fd); }
    int FileStat(int fd, struct stat* st) override { return system_.FileStat(fd, st); }
    int FileChmod(int fd, mode_t mode) override { return system_.FileChmod(fd, mode); }
    int Close(int fd) override { return system_.Close(fd); }
    int Stat(const char* path, struct stat* st, bool follow) override { return system_.Stat(path, st, follow); }
    int Kind(const char* path, mode_t& kind) override { return system_.Kind(path, kind); }
    int List(const char* path, std::vector<platform::TFolderEntry>& entries, struct stat* folder) override {
        return system_.List(path, entries, folder);
    }
    int Rename(const char* from, const char* to, bool noReplace) override {
        return system_.Rename(from, to, noReplace);
    }
    int Link(const char* from, const char* to) override { return system_.Link(from, to); }
    int Unlink(const char* path) override { return system_.Unlink(path); }
    int MakeFolder(const char* path, mode_t mode) override { return system_.MakeFolder(path, mode); }
    int RemoveFolder(const char* path) override { return system_.RemoveFolder(path); }
    int Chmod(const char* path, mode_t mode) override { return system_.Chmod(path, mode); }
    int Chown(const char* path, uid_t uid, gid_t gid) override { return system_.Chown(path, uid, gid); }
    int ReadLink(const char* path, std::string& target) override { return system_.ReadLink(path, target); }
    int Access(const char* path, int mode) override { return system_.Access(path, mode); }
    uid_t EffectiveUser() override { return system_.EffectiveUser(); }
    gid_t EffectiveGroup() override { return system_.EffectiveGroup(); }
    // The buffer is filled by the wrapped system alone; nothing is returned to check.
    void Random(void* bytes, std::size_t size) override { system_.Random(bytes, size); }
    int FileKind(int fd, mode_t* kind) override { return system_.FileKind(fd, kind); }
    int SetBlocking(int fd) override { return system_.SetBlocking(fd); }
    long NameLimit(const char* folder) override { return system_.NameLimit(folder); }

private:
    // Being a reference, it cannot be reseated, so copy assignment of this class is implicitly
    // deleted.
    platform::TFileSystem& system_;
};

} // namespace testsupport
