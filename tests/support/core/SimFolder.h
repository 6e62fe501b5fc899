#pragma once
// A folder simulated in memory, as the programs' file calls meet it on each
// kind of share: with or without the no-replace rename, hard links that are
// one file (NFS), copies of their own number, or none, names in any case on
// a case-sensitive or a case-insensitive folder, and the modes, owners and
// groups a disk keeps, checked for each caller. It answers the calls of
// platform::TFileSystem; who calls is given with each call. Not thread-safe
// by itself: the explorer (Explorer.h) makes one call at a time.
#include "base/FileSystem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The kind of share the folder is.
struct TShareKind {
    bool noReplaceFlag = true; // renameat2(RENAME_NOREPLACE) known; else EINVAL
    enum class TLinks { OneFile, Copies, None } links = TLinks::OneFile;
    bool caseInsensitive = false; // names are found in any case; a name keeps the case it was made in
    bool listsKinds = true;       // a listing tells each name's kind
    // A look at an open file asks for its name (a FUSE share does so): one
    // whose name went is answered ENOENT.
    bool looksByName = false;
    // A rename over a name in another case keeps the case of the name that
    // was there (vfat, a server that finds a name in any case); else the
    // name takes the case asked.
    bool keepsNameOnRename = false;
    // A file unlinked or renamed over while open stays, until its last close,
    // as a hidden ".nfs<hex>" entry of its folder (an NFS client keeps it so
    // for its open files): the folder cannot be removed meanwhile.
    bool keepsOpenFiles = false;
    // Each listing tells the names in another order (rotated by one more
    // each time); else in the order they were made.
    bool listingOrderVaries = false;
    // The longest name, in bytes (ENAMETOOLONG past it).
    std::size_t nameMax = 255;
    std::string Name() const;
};

// Who makes a call: a user with a group and other groups, and the mask of
// the permissions it makes files with.
struct TCaller {
    unsigned uid = 0;
    unsigned gid = 0;
    std::vector<unsigned> groups;
    unsigned umask = 022;
};

// What a call touches, for telling which calls may be made in either order
// with the same end: the objects it reads or changes.
struct TTouch {
    std::string object;
    bool changes = false;
};

class TSimFolder {
public:
    // The folder is root (an absolute path that no real folder needs to
    // have), owned by owner with mode.
    TSimFolder(std::string root, TShareKind kind, unsigned owner = 0, unsigned group = 0, unsigned mode = 0755);

    const std::string& Root() const { return root_; }
    const TShareKind& Kind() const { return kind_; }

    // What a test puts there and reads back, without the calls' checks.
    void Put(const std::string& name, std::string bytes, unsigned mode = 0644, unsigned uid = 0, unsigned gid = 0);
    // The files of the folder: each name (a file in a folder of it as
    // "<folder>/<name>", a folder as "<name>/") and its bytes.
    std::map<std::string, std::string> Files() const;
    // The folder's own permissions and group, as chmod and chgrp set them.
    void SetFolder(unsigned mode, unsigned gid);

    // The calls, as the caller makes them: each answers as
    // platform::TFileSystem's do.
    int Open(const TCaller& who, const char* path, int flags, mode_t mode);
    ssize_t Read(const TCaller& who, int fd, void* buffer, std::size_t size);
    ssize_t ReadAt(const TCaller& who, int fd, void* buffer, std::size_t size, off_t offset);
    ssize_t Write(const TCaller& who, int fd, const void* buffer, std::size_t size);
    int Sync(const TCaller& who, int fd);
    int FileStat(const TCaller& who, int fd, struct stat* st);
    int FileChmod(const TCaller& who, int fd, mode_t mode);
    int Close(const TCaller& who, int fd);
    int Stat(const TCaller& who, const char* path, struct stat* st, bool follow);
    int List(const TCaller& who, const char* path, std::vector<platform::TFolderEntry>& entries, struct stat* folder);
    int Rename(const TCaller& who, const char* from, const char* to, bool noReplace);
    int Link(const TCaller& who, const char* from, const char* to);
    int Unlink(const TCaller& who, const char* path);
    int MakeFolder(const TCaller& who, const char* path, mode_t mode);
    int RemoveFolder(const TCaller& who, const char* path);
    int Chmod(const TCaller& who, const char* path, mode_t mode);
    int Chown(const TCaller& who, const char* path, uid_t uid, gid_t gid);
    int Access(const TCaller& who, const char* path, int mode);

    // What a call of these arguments touches now. kind: the call's name
    // ("open", "rename", ...); fd for the calls on an open file.
    std::vector<TTouch> Touches(const std::string& kind, const std::string& path, const std::string& to, int flags,
                                int fd) const;
    // Whether a file of the folder itself named name (in any case) holds bytes.
    bool Holds(const std::string& name, const std::string& bytes) const;
    // How many files are open.
    std::size_t OpenFiles() const { return open_.size(); }
    // The paths of the files open (a file no name leads to as "(unlinked)").
    std::vector<std::string> OpenPaths() const;
    // path with the folder that holds its last name named by what it is,
    // as a share's handle names it, so a call given it later acts in that
    // folder wherever it went meanwhile (and fails ESTALE once it is gone
    // from the folder); path itself where no folder holds its last name.
    std::string Pinned(const std::string& path) const;

private:
    struct TNode {
        bool folder = false;
        std::string bytes;
        unsigned mode = 0644;
        unsigned uid = 0;
        unsigned gid = 0;
        std::uint64_t ino = 0;
        unsigned links = 0;
        std::int64_t time = 0;
        // A folder's names, in the order they were made (the case each was made in).
        std::vector<std::pair<std::string, std::shared_ptr<TNode>>> names;
    };
    using TNodePtr = std::shared_ptr<TNode>;
    struct TOpen {
        TNodePtr node;
        int flags = 0;
        off_t offset = 0;
    };
    // Where a path leads: the folder that holds its last name, the name as
    // asked, and the node of that name when there is one.
    struct TPlace {
        TNodePtr folder;
        std::string name;
        std::size_t index = 0; // of the name in the folder, when it is there
        TNodePtr node;
        int error = 0; // a folder on the way was missing (ENOENT) or no folder (ENOTDIR)
        std::vector<const TNode*> way; // the folders passed
        // Each name looked up on the way, in the folder it was looked up in.
        std::vector<std::pair<const TNode*, std::string>> lookups;
    };

    TPlace Resolve(const std::string& path) const;
    // The folder of that number still in the folder, or null.
    TNodePtr Reachable(std::uint64_t ino) const;
    // The first character of a pinned path's part that names a folder.
    static constexpr char kPinned = '\x01';
    bool Same(const std::string& a, const std::string& b) const;
    bool May(const TCaller& who, const TNode& node, unsigned want) const;
    // Whether who may take entry's name from folder (rename it away, replace
    // or remove it): in a sticky folder only the entry's owner, the
    // folder's owner or root may.
    static bool MayTake(const TCaller& who, const TNode& folder, const TNode& entry);
    // The mode chmod gives node: the set-group-id bit only where who is root
    // or of node's group, as Linux does.
    static unsigned Chmodded(const TCaller& who, const TNode& node, unsigned mode);
    TNodePtr Made(const TCaller& who, const TNode& folder, bool isFolder, unsigned mode);
    void FillStat(const TNode& node, struct stat* st) const;
    std::string Key(const TNode* folder, const std::string& name) const;
    std::string NodeKey(const TNode& node) const;
    void Forget(const TNodePtr& node);
    // The name of place goes from its folder.
    void Drop(const TPlace& place);

    std::string root_;
    TShareKind kind_;
    TNodePtr top_;
    std::map<int, TOpen> open_;
    int nextFd_ = 1000;
    std::uint64_t nextIno_ = 2;
    std::int64_t clock_ = 1'700'000'000;
    unsigned listings_ = 0;
    std::uint64_t nextKept_ = 0x1000;
    // An open file's name that would go: kept as ".nfs<hex>" in its folder
    // when the share keeps open files (true: kept).
    bool KeepOpen(const TNodePtr& folder, std::size_t index);
    // A name too long for the share on the way of path.
    bool TooLong(const std::string& path) const;
};

} // namespace testsupport
