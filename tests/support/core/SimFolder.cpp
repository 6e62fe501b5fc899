/*
 * An in-memory share for tests: a tree of nodes under top_, reached through paths that begin with
 * root_ and are resolved by Resolve into a TPlace (parent folder, name, index, node and the
 * folders searched on the way). Calls check permissions with May and MayTake and answer a result
 * or a negative errno, as system calls do. The TShareKind flags change the behaviour:
 * case-insensitive names, links shared, copied or refused, open files kept under a hidden name,
 * listing order, a name length limit. open_ maps descriptors to node, flags and offset, clock_
 * stamps each change, and Touches reports which keys a call reads or changes.
 */
#include "tests/support/core/SimFolder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Casting to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Drops empty parts and "." but keeps "..": "/a//./b/" gives {"a", "b"}. Letting at reach size
// lets the part after the last slash be looked at, even when it is empty.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    return parts;
}

// One rwx triple of a mode; search is the execute bit.
constexpr unsigned kRead = 4;
constexpr unsigned kWrite = 2;
constexpr unsigned kSearch = 1;

} // namespace

// Builds a label from the kind's flags, e.g. no-replace flag, one-file links and case-insensitive
// names give "flag_links_anycase".
std::string TShareKind::Name() const {
    std::string name = noReplaceFlag ? "flag" : "noflag";
    name += links == TLinks::OneFile ? "_links" : links == TLinks::Copies ? "_copylinks" : "_nolinks";
    if (caseInsensitive)
        name += "_anycase";
    if (!listsKinds)
        name += "_nokinds";
    if (looksByName)
        name += "_byname";
    if (keepsNameOnRename)
        name += "_keepsname";
    if (keepsOpenFiles)
        name += "_keepsopen";
    if (listingOrderVaries)
        name += "_anyorder";
    return name;
}

// The top folder gets inode 1, two links and the current clock; later inodes come from nextIno_
// through Made.
TSimFolder::TSimFolder(std::string root, TShareKind kind, unsigned owner, unsigned group, unsigned mode)
    : root_(std::move(root)), kind_(kind), top_(std::make_shared<TNode>()) {
    top_->folder = true;
    top_->mode = mode;
    top_->uid = owner;
    top_->gid = group;
    top_->ino = 1;
    top_->links = 2;
    top_->time = clock_;
}

bool TSimFolder::Same(const std::string& a, const std::string& b) const {
    return kind_.caseInsensitive ? Lower(a) == Lower(b) : a == b;
}

// On a case-insensitive share "Rose" and "rose" in folder 1 share the key "E1/rose", so Touches
// sees them as one name.
std::string TSimFolder::Key(const TNode* folder, const std::string& name) const {
    return "E" + std::to_string(folder->ino) + "/" + (kind_.caseInsensitive ? Lower(name) : name);
}

// Names the file itself, whichever of its names reached it.
std::string TSimFolder::NodeKey(const TNode& node) const {
    return "N" + std::to_string(node.ino);
}

// The path must be root_ or continue it after a '/': with root "/r", "/rx" is ENOENT. For the last
// part, folder and name are set even when nothing is there, so callers can create; a null node
// then means missing. A missing or non-folder part before the last gives ENOENT or ENOTDIR.
TSimFolder::TPlace TSimFolder::Resolve(const std::string& path) const {
    TPlace place;
    if (path.compare(0, root_.size(), root_) != 0 || (path.size() > root_.size() && path[root_.size()] != '/')) {
        place.error = ENOENT;
        return place;
    }
    const std::vector<std::string> parts = Split(path.substr(root_.size()));
    TNodePtr at = top_;
    // The root itself has no parent: folder stays null and only node is set.
    if (parts.empty()) {
        // The folder itself: held by nothing we model.
        place.node = top_;
        return place;
    }
    if (TooLong(path)) {
        place.error = ENAMETOOLONG;
        return place;
    }
    std::size_t first = 0;
    // A first part of kPinned plus an inode number starts from that folder wherever it now is; it
    // needs a name after it, so a pinned folder alone is ESTALE as well.
    if (parts[0].size() > 1 && parts[0][0] == kPinned) {
        // A folder named by what it is (as a share's handle names it), not
        // by its way: stale once it is no longer in the folder at all.
        at = Reachable(std::stoull(parts[0].substr(1)));
        if (!at || parts.size() < 2) {
            place.error = ESTALE;
            return place;
        }
        first = 1;
    }
    for (std::size_t i = first; i < parts.size(); ++i) {
        if (!at->folder) {
            place.error = ENOTDIR;
            return place;
        }
        // Each folder searched is kept so callers can demand search permission on all of them.
        place.way.push_back(at.get());
        place.lookups.emplace_back(at.get(), parts[i]);
        const auto found = std::find_if(at->names.begin(), at->names.end(),
                                        [&](const auto& entry) { return Same(entry.first, parts[i]); });
        if (i + 1 == parts.size()) {
            place.folder = at;
            place.name = parts[i];
            if (found != at->names.end()) {
                // The index is valid only until the folder's names change, which is why Rename
                // resolves its source again.
                place.index = static_cast<std::size_t>(found - at->names.begin());
                place.node = found->second;
            }
            return place;
        }
        if (found == at->names.end()) {
            place.error = ENOENT;
            return place;
        }
        at = found->second;
    }
    return place;
}

// Depth-first search from top_ over folders only, as files are never pushed; null once the folder
// is unlinked from the tree.
TSimFolder::TNodePtr TSimFolder::Reachable(std::uint64_t ino) const {
    std::vector<TNodePtr> folders{top_};
    while (!folders.empty()) {
        const TNodePtr folder = folders.back();
        folders.pop_back();
        if (folder->ino == ino)
            return folder;
        for (const auto& entry : folder->names)
            if (entry.second->folder)
                folders.push_back(entry.second);
    }
    return nullptr;
}

// Rewrites a path as root/<kPinned><parent inode>/<name>, so it keeps reaching the same parent
// after that parent is renamed and turns ESTALE once it is removed. Errors and the root itself
// come back unchanged.
std::string TSimFolder::Pinned(const std::string& path) const {
    const TPlace place = Resolve(path);
    if (place.error || !place.folder)
        return path;
    return root_ + "/" + kPinned + std::to_string(place.folder->ino) + "/" + place.name;
}

// Only the first class that applies counts: an owner with mode 0077 is refused though others are
// allowed. Every wanted bit must be present: a group member of a 0750 node asking read and search
// gets bits 5, and 5 & 5 == 5.
bool TSimFolder::May(const TCaller& who, const TNode& node, unsigned want) const {
    if (who.uid == 0)
        return true;
    unsigned bits = node.mode & 7;
    if (node.uid == who.uid)
        bits = (node.mode >> 6) & 7;
    else if (node.gid == who.gid || std::find(who.groups.begin(), who.groups.end(), node.gid) != who.groups.end())
        bits = (node.mode >> 3) & 7;
    return (bits & want) == want;
}

// With the sticky bit set on the folder, only root, the folder's owner or the entry's owner may
// remove or rename the entry.
bool TSimFolder::MayTake(const TCaller& who, const TNode& folder, const TNode& entry) {
    return !(folder.mode & S_ISVTX) || who.uid == 0 || who.uid == folder.uid || who.uid == entry.uid;
}

// A non-root caller outside the node's group loses set-group-id: 02755 becomes 0755.
unsigned TSimFolder::Chmodded(const TCaller& who, const TNode& node, unsigned mode) {
    const bool member = who.uid == 0 || node.gid == who.gid ||
                        std::find(who.groups.begin(), who.groups.end(), node.gid) != who.groups.end();
    return mode & (member ? 07777u : 07777u & ~static_cast<unsigned>(S_ISGID));
}

// The mode is masked by the caller's umask (0666 with 022 gives 0644). The node is not put in the
// folder; callers add it.
TSimFolder::TNodePtr TSimFolder::Made(const TCaller& who, const TNode& folder, bool isFolder, unsigned mode) {
    auto node = std::make_shared<TNode>();
    node->folder = isFolder;
    node->mode = mode & ~who.umask & 07777;
    node->uid = who.uid;
    // A folder whose set-group-id bit is set gives what is made in it its
    // group, and a folder made in it the bit too.
    node->gid = (folder.mode & S_ISGID) ? folder.gid : who.gid;
    if (isFolder && (folder.mode & S_ISGID))
        node->mode |= S_ISGID;
    node->ino = nextIno_++;
    node->links = isFolder ? 2 : 1;
    node->time = ++clock_;
    return node;
}

// Device is fixed at 77, all three times are the same whole-second clock value, and the only types
// given are folder and regular file.
void TSimFolder::FillStat(const TNode& node, struct stat* st) const {
    std::memset(st, 0, sizeof *st);
    st->st_mode = (node.folder ? S_IFDIR : S_IFREG) | node.mode;
    st->st_ino = node.ino;
    st->st_dev = 77;
    st->st_nlink = node.links;
    st->st_uid = node.uid;
    st->st_gid = node.gid;
    st->st_size = static_cast<off_t>(node.bytes.size());
    st->st_mtim.tv_sec = node.time;
    st->st_ctim.tv_sec = node.time;
    st->st_atim.tv_sec = node.time;
}

// Looks only in the top folder and one level down, a deeper name winning over a top one; anything
// not found there reads "(unlinked)".
std::vector<std::string> TSimFolder::OpenPaths() const {
    std::vector<std::string> paths;
    for (const auto& [fd, open] : open_) {
        std::string path = "(unlinked)";
        for (const auto& [name, node] : top_->names) {
            if (node == open.node)
                path = name;
            if (node->folder)
                for (const auto& [inner, child] : node->names)
                    if (child == open.node)
                        path = name + "/" + inner;
        }
        paths.push_back(path);
    }
    return paths;
}

// Only on a share that keeps open files, only for an open regular file with this single name: it
// is renamed ".nfs" plus sixteen hex digits of a counter and kept, and true tells the caller not
// to remove it. The 32-byte buffer holds those 20 characters and the terminator.
bool TSimFolder::KeepOpen(const TNodePtr& folder, std::size_t index) {
    const TNodePtr node = folder->names[index].second;
    if (!kind_.keepsOpenFiles || node->folder || node->links > 1)
        return false;
    const bool open = std::any_of(open_.begin(), open_.end(), [&](const auto& entry) { return entry.second.node == node; });
    if (!open)
        return false;
    char name[32];
    std::snprintf(name, sizeof name, ".nfs%016llx", static_cast<unsigned long long>(nextKept_++));
    folder->names[index].first = name;
    // It moves to the end, as a name made now.
    auto entry = folder->names[index];
    folder->names.erase(folder->names.begin() + static_cast<std::ptrdiff_t>(index));
    folder->names.push_back(entry);
    return true;
}

// A nameMax of 0 means no limit; pinned parts are exempt, and the parts of root_ are checked too.
bool TSimFolder::TooLong(const std::string& path) const {
    if (kind_.nameMax == 0)
        return false;
    for (const std::string& part : Split(path))
        if (part.size() > kind_.nameMax && part[0] != kPinned)
            return true;
    return false;
}

// The link count stops at zero; the node itself stays while open descriptors or other names still
// hold it.
void TSimFolder::Forget(const TNodePtr& node) {
    if (node->links > 0)
        --node->links;
}

// Test setup without permission checks: an existing entry gets new bytes and time but keeps its
// mode and owner; a new file takes the given mode and owner with no umask. A missing parent or a
// resolution error makes it do nothing, and the parent's time is left as it was.
void TSimFolder::Put(const std::string& name, std::string bytes, unsigned mode, unsigned uid, unsigned gid) {
    TPlace place = Resolve(root_ + "/" + name);
    if (place.node) {
        place.node->bytes = std::move(bytes);
        place.node->time = ++clock_;
        return;
    }
    if (!place.folder)
        return;
    TCaller who{uid, gid, {}, 0};
    TNodePtr node = Made(who, *place.folder, false, mode);
    node->bytes = std::move(bytes);
    place.folder->names.emplace_back(place.name, node);
}

// Covers the top folder and one level down, folders with a trailing '/': {"a.txt": bytes, "d/":
// "", "d/x": bytes}. Deeper entries are not listed.
std::map<std::string, std::string> TSimFolder::Files() const {
    std::map<std::string, std::string> files;
    for (const auto& [name, node] : top_->names) {
        if (!node->folder) {
            files[name] = node->bytes;
            continue;
        }
        files[name + "/"];
        for (const auto& [inner, child] : node->names)
            files[name + "/" + inner + (child->folder ? "/" : "")] = child->bytes;
    }
    return files;
}

// Looks only in the top folder and ignores case whatever the share's kind; the bytes must match
// exactly.
bool TSimFolder::Holds(const std::string& name, const std::string& bytes) const {
    for (const auto& [entry, node] : top_->names)
        if (!node->folder && Lower(entry) == Lower(name) && node->bytes == bytes)
            return true;
    return false;
}

// Sets the top folder's mode and group with no checks and no new time.
void TSimFolder::SetFolder(unsigned mode, unsigned gid) {
    top_->mode = mode;
    top_->gid = gid;
}

// Search is needed on every folder of the way. Creating needs O_CREAT and write plus search on the
// parent, and the new file's own mode is not checked. An existing entry refuses O_EXCL, opens
// folders read-only only and checks the access asked for; O_TRUNC empties only a file opened for
// writing. Offsets start at 0.
int TSimFolder::Open(const TCaller& who, const char* path, int flags, mode_t mode) {
    TPlace place = Resolve(path);
    if (place.error)
        return -place.error;
    for (const TNode* folder : place.way)
        if (!May(who, *folder, kSearch))
            return -EACCES;
    const int access = flags & O_ACCMODE;
    if (!place.node) {
        if (!(flags & O_CREAT))
            return -ENOENT;
        if (!May(who, *place.folder, kWrite | kSearch))
            return -EACCES;
        place.node = Made(who, *place.folder, false, mode);
        place.folder->names.emplace_back(place.name, place.node);
        place.folder->time = ++clock_;
    } else {
        if ((flags & O_CREAT) && (flags & O_EXCL))
            return -EEXIST;
        if (place.node->folder && access != O_RDONLY)
            return -EISDIR;
        if ((flags & O_DIRECTORY) && !place.node->folder)
            return -ENOTDIR;
        const unsigned want = (access == O_RDONLY ? kRead : access == O_WRONLY ? kWrite : kRead | kWrite);
        if (!May(who, *place.node, want))
            return -EACCES;
        if ((flags & O_TRUNC) && access != O_RDONLY && !place.node->folder) {
            place.node->bytes.clear();
            place.node->time = ++clock_;
        }
    }
    const int fd = nextFd_++;
    open_[fd] = {place.node, flags, 0};
    return fd;
}

// The stored offset advances only by bytes actually read; errors and end of file leave it.
ssize_t TSimFolder::Read(const TCaller& who, int fd, void* buffer, std::size_t size) {
    const auto it = open_.find(fd);
    if (it == open_.end())
        return -EBADF;
    const ssize_t got = ReadAt(who, fd, buffer, size, it->second.offset);
    if (got > 0)
        it->second.offset += got;
    return got;
}

// Reads from the given offset without moving the descriptor's own: with 10 bytes, offset 8 and
// size 5 it copies 2; an offset at or past the end gives 0.
ssize_t TSimFolder::ReadAt(const TCaller&, int fd, void* buffer, std::size_t size, off_t offset) {
    const auto it = open_.find(fd);
    if (it == open_.end() || (it->second.flags & O_ACCMODE) == O_WRONLY)
        return -EBADF;
    const TNode& node = *it->second.node;
    if (node.folder)
        return -EISDIR;
    if (offset < 0)
        return -EINVAL;
    if (static_cast<std::size_t>(offset) >= node.bytes.size())
        return 0;
    const std::size_t count = std::min(size, node.bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, node.bytes.data() + offset, count);
    return static_cast<ssize_t>(count);
}

// Writes at the descriptor's offset, growing the file to offset plus size where needed, then moves
// the offset and the file's time.
ssize_t TSimFolder::Write(const TCaller&, int fd, const void* buffer, std::size_t size) {
    const auto it = open_.find(fd);
    if (it == open_.end() || (it->second.flags & O_ACCMODE) == O_RDONLY)
        return -EBADF;
    TNode& node = *it->second.node;
    const std::size_t at = static_cast<std::size_t>(it->second.offset);
    if (node.bytes.size() < at + size)
        node.bytes.resize(at + size);
    std::memcpy(node.bytes.data() + at, buffer, size);
    it->second.offset += static_cast<off_t>(size);
    node.time = ++clock_;
    return static_cast<ssize_t>(size);
}

// Only checks that the descriptor is open.
int TSimFolder::Sync(const TCaller&, int fd) {
    return open_.count(fd) ? 0 : -EBADF;
}

// A share that looks by name answers ENOENT for a file whose last name has gone, even through its
// open descriptor.
int TSimFolder::FileStat(const TCaller&, int fd, struct stat* st) {
    const auto it = open_.find(fd);
    if (it == open_.end())
        return -EBADF;
    if (kind_.looksByName && it->second.node->links == 0)
        return -ENOENT;
    FillStat(*it->second.node, st);
    return 0;
}

// Only root or the owner; the group rule is Chmodded's.
int TSimFolder::FileChmod(const TCaller& who, int fd, mode_t mode) {
    const auto it = open_.find(fd);
    if (it == open_.end())
        return -EBADF;
    TNode& node = *it->second.node;
    if (who.uid != 0 && who.uid != node.uid)
        return -EPERM;
    node.mode = Chmodded(who, node, mode);
    return 0;
}

// When the share keeps open files and this was the last descriptor on the node, each hidden ".nfs"
// name of it is removed and its link count dropped.
int TSimFolder::Close(const TCaller&, int fd) {
    const auto it = open_.find(fd);
    if (it == open_.end())
        return -EBADF;
    const TNodePtr node = it->second.node;
    open_.erase(it);
    if (kind_.keepsOpenFiles &&
        std::none_of(open_.begin(), open_.end(), [&](const auto& entry) { return entry.second.node == node; })) {
        // The share's hidden name of a file kept while open goes with its last close.
        std::vector<TNodePtr> folders{top_};
        while (!folders.empty()) {
            const TNodePtr folder = folders.back();
            folders.pop_back();
            for (std::size_t i = 0; i < folder->names.size(); ++i) {
                if (folder->names[i].second == node && folder->names[i].first.rfind(".nfs", 0) == 0) {
                    Forget(node);
                    folder->names.erase(folder->names.begin() + static_cast<std::ptrdiff_t>(i));
                    folder->time = ++clock_;
                    break;
                }
                if (folder->names[i].second->folder)
                    folders.push_back(folder->names[i].second);
            }
        }
    }
    return 0;
}

// The follow argument is not used here.
int TSimFolder::Stat(const TCaller& who, const char* path, struct stat* st, bool) {
    const TPlace place = Resolve(path);
    if (place.error)
        return -place.error;
    for (const TNode* folder : place.way)
        if (!May(who, *folder, kSearch))
            return -EACCES;
    if (!place.node)
        return -ENOENT;
    FillStat(*place.node, st);
    return 0;
}

// Entries are cleared first, so every error leaves them empty. Only read permission on the listed
// folder is checked, and "." and ".." are never listed.
int TSimFolder::List(const TCaller& who, const char* path, std::vector<platform::TFolderEntry>& entries,
                     struct stat* folder) {
    entries.clear();
    const TPlace place = Resolve(path);
    if (place.error)
        return -place.error;
    if (!place.node)
        return -ENOENT;
    if (!place.node->folder)
        return -ENOTDIR;
    if (!May(who, *place.node, kRead))
        return -EACCES;
    if (folder)
        FillStat(*place.node, folder);
    for (const auto& [name, node] : place.node->names) {
        const unsigned char type = !kind_.listsKinds ? DT_UNKNOWN : node->folder ? DT_DIR : DT_REG;
        entries.push_back({name, type});
    }
    // Each listing counts up, rotates by the count modulo the size and reverses on even counts: a
    // b c gives b c a first, then c a b reversed to b a c.
    if (kind_.listingOrderVaries && !entries.empty()) {
        const std::size_t by = ++listings_ % entries.size();
        std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(by), entries.end());
        if (listings_ % 2 == 0)
            std::reverse(entries.begin(), entries.end());
    }
    return 0;
}

// A no-replace rename needs the share's flag, else EINVAL; a target with no parent (the root) is
// EBUSY. Write and search are needed on both folders, and sticky folders are checked for both the
// source and any other file replaced.
int TSimFolder::Rename(const TCaller& who, const char* from, const char* to, bool noReplace) {
    if (noReplace && !kind_.noReplaceFlag)
        return -EINVAL;
    TPlace source = Resolve(from);
    if (source.error)
        return -source.error;
    if (!source.node)
        return -ENOENT;
    TPlace target = Resolve(to);
    if (target.error)
        return -target.error;
    if (!target.folder)
        return -EBUSY;
    if (!May(who, *source.folder, kWrite | kSearch) || !May(who, *target.folder, kWrite | kSearch))
        return -EACCES;
    if (!MayTake(who, *source.folder, *source.node) ||
        (target.node && target.node != source.node && !MayTake(who, *target.folder, *target.node)))
        return -EPERM;
    if (source.node->folder) {
        // Never into itself.
        for (const TNode* folder : target.way)
            if (folder == source.node.get())
                return -EINVAL;
    }
    // Both names reach one entry, e.g. "Rose" and "rose" on a case-insensitive share.
    const bool sameEntry = target.node && source.folder == target.folder && source.index == target.index;
    // The name a rename over another entry leaves: the one there where the
    // share keeps it.
    std::string targetName = target.name;
    // Replacing "rose.tap" by asking for "ROSE.tap" leaves the name "rose.tap" on such a share.
    if (target.node && !sameEntry && kind_.keepsNameOnRename)
        targetName = target.folder->names[target.index].first;
    if (target.node) {
        // The no-replace rename finds a name there, whatever file it is.
        if (noReplace && !sameEntry)
            return -EEXIST;
        // Holding the same file under both names, nothing moves and 0 is returned; for one entry
        // only its spelling takes the asked case.
        if (target.node == source.node) {
            // One file under both names: as POSIX says, nothing is done, but
            // where both are one name in another case, which takes the case asked.
            if (sameEntry)
                source.folder->names[source.index].first = target.name;
            return 0;
        }
        if (source.node->folder) {
            if (!target.node->folder)
                return -ENOTDIR;
            if (!target.node->names.empty())
                return -ENOTEMPTY;
        } else if (target.node->folder) {
            return -EISDIR;
        }
        // The replaced entry is either removed with a link dropped, or kept under a hidden name
        // and moved to the end; both shift the indices of the names after it.
        if (!KeepOpen(target.folder, target.index)) {
            Forget(target.node);
            target.folder->names.erase(target.folder->names.begin() + static_cast<std::ptrdiff_t>(target.index));
        }
        // The source's place in its folder moves when it came after the target.
        source = Resolve(from);
    }
    const TNodePtr node = source.node;
    // The node moves, so its link count is unchanged; it joins the target folder's end as a newly
    // made name would.
    source.folder->names.erase(source.folder->names.begin() + static_cast<std::ptrdiff_t>(source.index));
    target.folder->names.emplace_back(targetName, node);
    source.folder->time = target.folder->time = ++clock_;
    return 0;
}

// Refuses with EPERM on a share without links, EEXIST for an existing target, EPERM for folders;
// only the target folder needs write and search.
int TSimFolder::Link(const TCaller& who, const char* from, const char* to) {
    const TPlace source = Resolve(from);
    if (source.error)
        return -source.error;
    if (!source.node)
        return -ENOENT;
    const TPlace target = Resolve(to);
    if (target.error)
        return -target.error;
    if (kind_.links == TShareKind::TLinks::None)
        return -EPERM;
    if (target.node)
        return -EEXIST;
    if (source.node->folder)
        return -EPERM;
    if (!May(who, *target.folder, kWrite | kSearch))
        return -EACCES;
    // One-file links share the node and count up; copy links make a separate node with a new
    // inode, so later writes to one name do not show in the other.
    if (kind_.links == TShareKind::TLinks::OneFile) {
        ++source.node->links;
        target.folder->names.emplace_back(target.name, source.node);
    } else {
        auto copy = std::make_shared<TNode>(*source.node);
        copy->ino = nextIno_++;
        copy->links = 1;
        target.folder->names.emplace_back(target.name, copy);
    }
    target.folder->time = ++clock_;
    return 0;
}

// Needs place.node and place.folder set. Either way the folder's time advances.
void TSimFolder::Drop(const TPlace& place) {
    if (KeepOpen(place.folder, place.index)) {
        place.folder->time = ++clock_;
        return;
    }
    Forget(place.node);
    place.folder->names.erase(place.folder->names.begin() + static_cast<std::ptrdiff_t>(place.index));
    place.folder->time = ++clock_;
}

int TSimFolder::Unlink(const TCaller& who, const char* path) {
    const TPlace place = Resolve(path);
    if (place.error)
        return -place.error;
    if (!place.node)
        return -ENOENT;
    if (place.node->folder)
        return -EISDIR;
    if (!May(who, *place.folder, kWrite | kSearch))
        return -EACCES;
    if (!MayTake(who, *place.folder, *place.node))
        return -EPERM;
    // The share's own name of a file it keeps open is not for others to remove.
    if (kind_.keepsOpenFiles && place.name.rfind(".nfs", 0) == 0 &&
        std::any_of(open_.begin(), open_.end(), [&](const auto& entry) { return entry.second.node == place.node; }))
        return -EBUSY;
    Drop(place);
    return 0;
}

int TSimFolder::MakeFolder(const TCaller& who, const char* path, mode_t mode) {
    const TPlace place = Resolve(path);
    if (place.error)
        return -place.error;
    // EEXIST whatever kind of entry already holds the name.
    if (place.node)
        return -EEXIST;
    if (!May(who, *place.folder, kWrite | kSearch))
        return -EACCES;
    place.folder->names.emplace_back(place.name, Made(who, *place.folder, true, mode));
    place.folder->time = ++clock_;
    return 0;
}

int TSimFolder::RemoveFolder(const TCaller& who, const char* path) {
    const TPlace place = Resolve(path);
    if (place.error)
        return -place.error;
    if (!place.node)
        return -ENOENT;
    if (!place.node->folder)
        return -ENOTDIR;
    // A non-empty folder is refused before any permission is checked.
    if (!place.node->names.empty())
        return -ENOTEMPTY;
    if (!May(who, *place.folder, kWrite | kSearch))
        return -EACCES;
    if (!MayTake(who, *place.folder, *place.node))
        return -EPERM;
    // KeepOpen never keeps folders, so Drop always removes it.
    Drop(place);
    return 0;
}

int TSimFolder::Chmod(const TCaller& who, const char* path, mode_t mode) {
    const TPlace place = Resolve(path);
    if (place.error)
        return -place.error;
    if (!place.node)
        return -ENOENT;
    // Only the owner or root; no search permission is checked on the way.
    if (who.uid != 0 && who.uid != place.node->uid)
        return -EPERM;
    place.node->mode = Chmodded(who, *place.node, mode);
    return 0;
}

int TSimFolder::Chown(const TCaller& who, const char* path, uid_t uid, gid_t gid) {
    const TPlace place = Resolve(path);
    if (place.error)
        return -place.error;
    if (!place.node)
        return -ENOENT;
    TNode& node = *place.node;
    // The owner may give it a group of its own; only root another owner.
    const bool member = gid == static_cast<gid_t>(-1) || gid == who.gid ||
                        std::find(who.groups.begin(), who.groups.end(), gid) != who.groups.end();
    if (who.uid != 0 && (who.uid != node.uid || (uid != static_cast<uid_t>(-1) && uid != node.uid) || !member))
        return -EPERM;
    if (uid != static_cast<uid_t>(-1))
        node.uid = uid;
    if (gid != static_cast<gid_t>(-1))
        node.gid = gid;
    return 0;
}

int TSimFolder::Access(const TCaller& who, const char* path, int mode) {
    const TPlace place = Resolve(path);
    if (place.error)
        return -place.error;
    if (!place.node)
        return -ENOENT;
    unsigned want = 0;
    if (mode & R_OK)
        want |= kRead;
    if (mode & W_OK)
        want |= kWrite;
    if (mode & X_OK)
        want |= kSearch;
    // F_OK asks for no bits, so want is 0 and any existing path passes for any caller.
    return May(who, *place.node, want) ? 0 : -EACCES;
}

// Paths are resolved against the tree as it stands, so this describes the call as it would be made
// now. Keys are "E<ino>/<name>" for a name, "N<ino>" for a file and "S<ino>" for a folder's whole
// set of names, each flagged changed or only read.
std::vector<TTouch> TSimFolder::Touches(const std::string& kind, const std::string& path, const std::string& to,
                                        int flags, int fd) const {
    std::vector<TTouch> touches;
    // A call on an open file touches that file alone.
    if (fd >= 0) {
        const auto it = open_.find(fd);
        if (it == open_.end() || kind == "close" || kind == "sync")
            return touches;
        const bool changes = kind == "write" || kind == "fchmod";
        touches.push_back({NodeKey(*it->second.node), changes});
        return touches;
    }
    // A call on a name reads the names on its way, and reads or changes the
    // name itself, the folder's list of names, and the file it names.
    const auto onName = [&](const std::string& at, bool changesName, bool changesNode) {
        const TPlace place = Resolve(at);
        // Every lookup but the last is read; the last is the name itself, added below with its
        // change flag. When resolution stopped early with an error, folder is unset and every
        // lookup made is read.
        for (std::size_t i = 0; i + 1 < place.lookups.size() || (!place.folder && i < place.lookups.size()); ++i)
            touches.push_back({Key(place.lookups[i].first, place.lookups[i].second), false});
        if (!place.folder) {
            if (place.node) // the folder itself
                touches.push_back({NodeKey(*place.node), false});
            return;
        }
        touches.push_back({Key(place.folder.get(), place.name), changesName});
        if (changesName)
            touches.push_back({"S" + std::to_string(place.folder->ino), true});
        if (place.node)
            touches.push_back({NodeKey(*place.node), changesNode});
    };
    if (kind == "list") {
        const TPlace place = Resolve(path);
        if (place.node)
            touches.push_back({"S" + std::to_string(place.node->ino), false});
        onName(path, false, false);
    } else if (kind == "open") {
        // Any O_CREAT counts as changing the name, even when the file already exists.
        const bool creates = (flags & O_CREAT) != 0;
        const bool truncates = (flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY;
        onName(path, creates, truncates);
    } else if (kind == "rename" || kind == "link") {
        // The file renamed is the same file; one replaced loses a name.
        onName(path, kind == "rename", kind == "link");
        onName(to, true, true);
    } else if (kind == "unlink" || kind == "mkdir" || kind == "rmdir") {
        onName(path, true, true);
        // rmdir also reads the removed folder's set of names, as it must be empty.
        const TPlace place = Resolve(path);
        if (kind == "rmdir" && place.node)
            touches.push_back({"S" + std::to_string(place.node->ino), false});
    } else if (kind == "chmod" || kind == "chown") {
        onName(path, false, true);
    } else {
        // stat, access and any kind not named above only read.
        onName(path, false, false); // stat, access
    }
    return touches;
}

} // namespace testsupport
