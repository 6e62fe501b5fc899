#include "design/DesignPlace.h"

#include "base/WholeFile.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<TRenameFault> renameFault{TRenameFault::None};

// Answers of a file system that does not know the no-replace flag.
bool NoReplaceUnknown(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// One file under two names: the same name, or another case of it on a file
// system that ignores case (many USB disks).
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return a == b || fs::equivalent(a, b, ec);
}

// The part of a file name before its first ".", which names its information file.
std::string StemOf(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.substr(0, name.find('.'));
}

std::error_code ErrorOf(int error) {
    return {error, std::generic_category()};
}

// A file replaced, kept aside beside it while the new files are written.
struct TKept {
    fs::path original;
    fs::path hidden;
    // Still at its own name too, as a second link or a copy: a writer that
    // writes over that name reads it and keeps its mode.
    bool stays = false;
};

// ".<name>.kept<n>": hidden, so the library does not list it, and ending in
// no extension a design or an information file goes by.
fs::path KeptName(const fs::path& file, int n) {
    return file.parent_path() / ("." + file.filename().string() + ".kept" + std::to_string(n));
}

// Keeps file aside under a hidden name nothing holds: renamed there, or,
// when it stays at its name, linked there too (a file system without hard
// links gets a synced copy instead, which needs the room for it).
int KeepAside(const fs::path& file, bool stays, TKept& kept) {
    for (int n = 0; n < 1000; ++n) {
        const fs::path hidden = KeptName(file, n);
        int error = 0;
        if (!stays) {
            error = RenameNoReplace(file, hidden);
        } else {
            error = renameFault.load() == TRenameFault::NoFlagNoLinks ? EPERM
                    : ::link(file.c_str(), hidden.c_str()) == 0      ? 0
                                                                      : errno;
            if (error == EPERM || error == EMLINK || NoReplaceUnknown(error))
                error = Exists(hidden) ? EEXIST : platform::CopyWholeFile(file, hidden);
        }
        if (error == 0) {
            kept = {file, hidden, stays};
            return 0;
        }
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// After a failure: the files written where nothing was go, and every kept
// file takes its name again.
void PutBack(const std::vector<TKept>& kept, const std::vector<fs::path>& fresh) {
    std::error_code ec;
    for (const fs::path& path : fresh)
        fs::remove(path, ec);
    for (const TKept& k : kept) {
        if (k.stays) {
            // Over what was written at its name. Where the name still holds
            // the very file, the rename does nothing and the second link goes.
            ::rename(k.hidden.c_str(), k.original.c_str());
            ::unlink(k.hidden.c_str());
        } else {
            RenameNoReplace(k.hidden, k.original);
        }
    }
}

} // namespace

void SetRenameFault(TRenameFault fault) {
    renameFault = fault;
}

// Where the file system does not know the flag for it (network shares, many
// mounted USB disks), a hard link (which fails on an existing target) takes
// the new name and the old one goes; where it has no hard links either, the
// target is checked right before the rename.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
    const TRenameFault fault = renameFault.load();
    int error = EINVAL;
    if (fault == TRenameFault::None) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        error = errno;
    }
    if (!NoReplaceUnknown(error))
        return error;
    int linkError = EPERM;
    if (fault != TRenameFault::NoFlagNoLinks)
        linkError = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (linkError == 0) {
        if (::unlink(from.c_str()) == 0)
            return 0;
        const int unlinkError = errno;
        ::unlink(to.c_str());
        return unlinkError;
    }
    if (linkError != EPERM && !NoReplaceUnknown(linkError) && linkError != EMLINK)
        return linkError;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::vector<fs::path> DesignsNaming(const fs::path& info, const std::vector<fs::path>& except) {
    std::vector<fs::path> designs;
    const fs::path folder = info.parent_path();
    const std::string infoName = info.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path design = folder / it->path().filename();
        if (ListedDesignType(design.filename()) == 0 ||
            !SameNameAnyCase(InfoFilePathOf(design).filename().string(), infoName))
            continue;
        std::error_code typeError;
        if (fs::is_directory(it->status(typeError)))
            continue;
        if (std::none_of(except.begin(), except.end(), [&](const fs::path& other) {
                return other.lexically_normal() == design.lexically_normal();
            }))
            designs.push_back(design);
    }
    std::sort(designs.begin(), designs.end());
    return designs;
}

TDesignPlace::TDesignPlace(fs::path target, const std::string& infoName) : target_(std::move(target)) {
    const fs::path folder = target_.parent_path();
    const std::string name = target_.filename().string();
    const fs::path ownInfo = InfoFilePathOf(target_);
    const std::string infoFileName = ownInfo.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path entry = folder / it->path().filename();
        const std::string entryName = entry.filename().string();
        const bool isDesign = SameNameAnyCase(entryName, name);
        const bool isInfo = SameNameAnyCase(entryName, infoFileName);
        if (!isDesign && !isInfo)
            continue;
        std::error_code typeError;
        const bool folderEntry = fs::is_directory(it->status(typeError));
        if (isDesign && folderEntry)
            designBlocked_ = true;
        else if (isDesign)
            designs_.push_back(entry);
        if (isInfo && folderEntry)
            infoBlocked_ = true;
        else if (isInfo)
            infoFiles_.push_back(entry);
    }
    std::sort(designs_.begin(), designs_.end());
    std::sort(infoFiles_.begin(), infoFiles_.end());
    info_ = infoName.empty() ? ownInfo : folder / infoName;
    for (const fs::path& info : infoFiles_)
        if (StemOf(info) == StemOf(target_))
            info_ = info;
}

bool TDesignPlace::OtherCase() const {
    return std::any_of(designs_.begin(), designs_.end(), [&](const fs::path& d) { return d != target_; });
}

std::vector<fs::path> TDesignPlace::Replaced(bool withInfo) const {
    std::vector<fs::path> replaced = designs_;
    std::vector<fs::path> gone = designs_;
    gone.push_back(target_);
    // Without an information file of its own, the design reads one of its
    // name that a design not replaced reads too; any other goes.
    for (const fs::path& info : infoFiles_)
        if (withInfo || DesignsNaming(info, gone).empty())
            replaced.push_back(info);
    return replaced;
}

// The steps: every file replaced is kept aside (one at a name written again
// stays there as well, as a second link), the design is written, then its
// information file (each through a synced file renamed over its name), and
// only then does what was kept go. A crash between them leaves each name
// holding a whole file, old or new, and what was kept under its hidden name
// beside it, which the library does not list. A design of the name in
// another case, and an information file the design does not bring, are gone
// before the new design comes; between the design's rename and its
// information file's, the new design may lie beside the old information
// file it replaces.
std::error_code TDesignPlace::Write(const TDesignWriters& writers) const {
    const bool withInfo = static_cast<bool>(writers.info);
    if (designBlocked_ || (withInfo && infoBlocked_))
        return std::make_error_code(std::errc::is_a_directory);
    // One of its name in another case takes the name the information file is
    // written under, so a writer that keeps part of the file keeps it.
    fs::path renamedInfo;
    if (withInfo && !Exists(info_) && !infoFiles_.empty())
        renamedInfo = infoFiles_.front();
    const auto writtenAgain = [&](const fs::path& file) {
        return file == renamedInfo || SameFile(file, target_) || (withInfo && SameFile(file, info_));
    };
    std::vector<fs::path> fresh; // names written where nothing was
    if (!Exists(target_))
        fresh.push_back(target_);
    if (withInfo && !Exists(info_))
        fresh.push_back(info_);

    std::vector<TKept> kept;
    const auto fail = [&](std::error_code error) {
        PutBack(kept, fresh);
        return error;
    };
    for (const fs::path& file : Replaced(withInfo)) {
        TKept k;
        if (const int error = KeepAside(file, writtenAgain(file), k))
            return fail(ErrorOf(error));
        kept.push_back(k);
    }
    if (!renamedInfo.empty())
        if (const int error = RenameNoReplace(renamedInfo, info_))
            return fail(ErrorOf(error));
    if (const std::error_code error = writers.design(target_))
        return fail(error);
    if (withInfo)
        if (const std::error_code error = writers.info(info_))
            return fail(error);
    // The design and its information file are whole. A kept file that
    // cannot be removed stays hidden, and the design is in its place all the same.
    for (const TKept& k : kept)
        ::unlink(k.hidden.c_str());
    return {};
}
