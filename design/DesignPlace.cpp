#include "design/DesignPlace.h"

#include "base/WholeFile.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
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

// ".<name>.kept<n>": hidden, so the library does not list it, and ending in
// no extension a design or an information file goes by.
fs::path KeptName(const fs::path& file, int n) {
    return file.parent_path() / ("." + file.filename().string() + ".kept" + std::to_string(n));
}

// Keeps file aside under the hidden name given: renamed there, or, when it
// stays at its name, linked there too (a file system without hard links gets
// a synced copy instead, which needs the room for it). Never over anything.
int KeepAside(const fs::path& file, const fs::path& hidden, bool stays) {
    if (!stays)
        return RenameNoReplace(file, hidden);
    int error = renameFault.load() == TRenameFault::NoFlagNoLinks ? EPERM
                : ::link(file.c_str(), hidden.c_str()) == 0      ? 0
                                                                  : errno;
    if (error == EPERM || error == EMLINK || NoReplaceUnknown(error))
        error = Exists(hidden) ? EEXIST : platform::CopyWholeFile(file, hidden);
    return error;
}

// ---- The journal ----
//
// A placement's journal is a hidden file beside the design, one for every
// design and information file of a name (".<name before its first '.', in
// lower case>.placing"). It is written whole and synced under a name of its
// own, locked, and only then takes its name, so a journal found there is
// always whole. Its writer holds the lock until the placement has ended and
// the journal has gone; a journal whose lock can be taken belongs to a
// placement that was cut short. Until the mark of whole files is on it, the
// placement is undone; with it, finished.

std::atomic<TPlaceStepHook> placeStepHook{nullptr};

void Step(TPlaceStep step) {
    if (const TPlaceStepHook hook = placeStepHook.load())
        hook(step);
}

constexpr std::string_view kJournalMagic = "qimra placement 1\n";
constexpr std::string_view kWholeMark = "whole\n";
constexpr std::string_view kJournalEnd = ".placing";
constexpr std::string_view kKeptInfix = ".kept";
constexpr std::size_t kJournalLimit = 64 * 1024;
constexpr std::size_t kTemporaryTail = 7; // "." and the 6 letters mkstemp chooses

std::string LowerAscii(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string JournalName(const fs::path& target) {
    return "." + LowerAscii(StemOf(target)) + std::string(kJournalEnd);
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A plain file name of the folder.
bool PlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// What a whole-file write of name leaves beside it while it goes on:
// ".<name>.XXXXXX".
bool IsTemporaryOf(std::string_view entry, std::string_view name) {
    if (entry.size() != name.size() + 1 + kTemporaryTail || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[name.size() + 1] != '.')
        return false;
    const std::string_view tail = entry.substr(entry.size() - (kTemporaryTail - 1));
    return std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// ".<original>.kept<n>" of a plain original.
bool IsKeptNameOf(std::string_view hidden, std::string_view original) {
    return hidden.size() > original.size() + 1 + kKeptInfix.size() && hidden[0] == '.' &&
           hidden.substr(1, original.size()) == original &&
           hidden.substr(1 + original.size(), kKeptInfix.size()) == kKeptInfix &&
           AllDigits(hidden.substr(1 + original.size() + kKeptInfix.size()));
}

bool IsKeptName(std::string_view name) {
    const std::size_t infix = name.rfind(kKeptInfix);
    return name.size() > 1 && name[0] == '.' && infix != std::string_view::npos && infix > 1 &&
           AllDigits(name.substr(infix + kKeptInfix.size()));
}

bool IsJournalName(std::string_view name) {
    return name.size() > kJournalEnd.size() && name[0] == '.' && EndsWith(name, kJournalEnd);
}

// The journal's own file while it is written, before it takes its name.
bool IsJournalTemporary(std::string_view name) {
    return name.size() > kTemporaryTail && IsJournalName(name.substr(0, name.size() - kTemporaryTail)) &&
           IsTemporaryOf(name, name.substr(1, name.size() - 1 - kTemporaryTail));
}

// Errors of a file system that cannot sync a folder, which is no failure.
bool SyncUnknown(int error) {
    return error == EINVAL || error == EROFS || error == EBADF || error == ENOTSUP || error == EOPNOTSUPP;
}

int SyncPath(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0)
        return errno;
    int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return SyncUnknown(error) ? 0 : error;
}

// The folder's names (renames, links, removals) reach the disk.
int SyncFolder(const fs::path& folder) {
    return SyncPath(folder, O_DIRECTORY);
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return put < 0 ? errno : EIO;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

std::optional<std::string> ReadJournal(int fd) {
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
        if (bytes.size() > kJournalLimit)
            return std::nullopt; // no journal of ours
    }
}

bool SameInode(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Undoes a placement: the names it wrote where nothing was go, and each of
// the first keptCount files it kept aside takes its name again. True when
// nothing is left to do.
bool Undo(const fs::path& folder, const TPlacementJournal& journal, std::size_t keptCount) {
    bool done = true;
    for (const std::string& name : journal.fresh)
        if (::unlink((folder / name).c_str()) != 0 && errno != ENOENT)
            done = false;
    for (std::size_t i = 0; i < keptCount && i < journal.kept.size(); ++i) {
        const TPlacementJournal::TKept& kept = journal.kept[i];
        const fs::path hidden = folder / kept.hidden;
        const fs::path original = folder / kept.original;
        if (!Exists(hidden))
            continue; // never kept, or already back
        int error = 0;
        if (SameInode(hidden, original))
            error = ::unlink(hidden.c_str()) == 0 ? 0 : errno; // the very file is at its name
        else if (kept.stays)
            error = ::rename(hidden.c_str(), original.c_str()) == 0 ? 0 : errno; // over what was written
        else
            error = RenameNoReplace(hidden, original);
        if (error != 0)
            done = false;
    }
    return done;
}

// Finishes a placement whose new files are whole: what it kept goes.
bool Finish(const fs::path& folder, const TPlacementJournal& journal) {
    bool done = true;
    for (const TPlacementJournal::TKept& kept : journal.kept)
        if (::unlink((folder / kept.hidden).c_str()) != 0 && errno != ENOENT)
            done = false;
    return done;
}

// The files a placement cut short was writing when it ended.
void RemoveTemporaries(const fs::path& folder, const TPlacementJournal& journal, const std::vector<std::string>& names) {
    for (const std::string& entry : names) {
        const bool of = std::any_of(journal.written.begin(), journal.written.end(),
                                    [&](const std::string& name) { return IsTemporaryOf(entry, name); }) ||
                        std::any_of(journal.kept.begin(), journal.kept.end(), [&](const TPlacementJournal::TKept& k) {
                            return IsTemporaryOf(entry, k.hidden);
                        });
        if (of)
            ::unlink((folder / entry).c_str());
    }
}

// A file of folder opened and locked for a recovery: nothing when another
// holds its lock (its placement goes on), when it cannot be written (a
// read-only disk), or when it has gone meanwhile.
class TLockedFile {
public:
    TLockedFile(const fs::path& path, bool* going) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd_ < 0)
            return;
        struct stat st {};
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (going)
                *going = errno == EWOULDBLOCK;
            Close();
        } else if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0) {
            Close(); // its writer has ended it and it has gone
        }
    }
    ~TLockedFile() { Close(); }
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;
    int Fd() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

// Recovers the placement whose journal is folder/name. True when the journal
// has gone (recovered, or ended by its writer meanwhile); going tells that
// its placement is still going on.
bool RecoverJournal(const fs::path& folder, const std::string& name, const std::vector<std::string>& names,
                    bool* going = nullptr) {
    const fs::path path = folder / name;
    const TLockedFile file(path, going);
    if (!file)
        return !Exists(path);
    const std::optional<std::string> bytes = ReadJournal(file.Fd());
    const std::optional<TPlacementJournal> journal =
        bytes ? ParsePlacementJournal(*bytes) : std::optional<TPlacementJournal>();
    if (!journal)
        return false; // no journal of ours: left as it is
    const bool done = journal->whole ? Finish(folder, *journal) : Undo(folder, *journal, journal->kept.size());
    RemoveTemporaries(folder, *journal, names);
    // What was done reaches the disk before the journal that tells it goes.
    if (!done || SyncFolder(folder) != 0)
        return false;
    return ::unlink(path.c_str()) == 0;
}

// The journal's file left where its writer ended before it took its name.
void RemoveJournalTemporary(const fs::path& path) {
    if (const TLockedFile file(path, nullptr); file)
        ::unlink(path.c_str());
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// The journal of a placement going on, locked for as long as it goes on.
class TJournalFile {
public:
    TJournalFile() = default;
    ~TJournalFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TJournalFile(const TJournalFile&) = delete;
    TJournalFile& operator=(const TJournalFile&) = delete;

    // Writes bytes as the journal folder/name. EBUSY while a placement of
    // that name goes on; a journal of one cut short is recovered first.
    int Create(const fs::path& folder, const std::string& name, std::string_view bytes) {
        folder_ = folder;
        path_ = folder / name;
        for (int tries = 0; tries < 3; ++tries) {
            std::string temporary = (folder / (name + ".XXXXXX")).string();
            const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
            if (fd < 0)
                return errno;
            // Locked before it takes its name, so no listing takes it for one
            // cut short. A file system without locks has none to take.
            ::flock(fd, LOCK_EX | LOCK_NB);
            int error = ::fchmod(fd, 0644) == 0 ? 0 : errno;
            if (error == 0)
                error = WriteAll(fd, bytes);
            if (error == 0 && ::fsync(fd) != 0)
                error = errno;
            if (error == 0)
                error = RenameNoReplace(temporary, path_);
            if (error == 0) {
                fd_ = fd;
                const int syncError = SyncFolder(folder_);
                if (syncError != 0)
                    Remove();
                return syncError;
            }
            ::unlink(temporary.c_str());
            ::close(fd);
            if (error != EEXIST)
                return error;
            bool going = false;
            if (!RecoverJournal(folder, name, NamesIn(folder), &going))
                return EBUSY;
        }
        return EBUSY;
    }

    // The new files are whole: the journal says so, on the disk.
    int MarkWhole() {
        if (::lseek(fd_, 0, SEEK_END) < 0)
            return errno;
        if (const int error = WriteAll(fd_, kWholeMark))
            return error;
        return ::fsync(fd_) == 0 ? 0 : errno;
    }

    // The placement has ended: what it did reaches the disk, then the journal goes.
    void Remove() {
        if (fd_ < 0)
            return;
        SyncFolder(folder_);
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }

private:
    fs::path folder_;
    fs::path path_;
    int fd_ = -1;
};

} // namespace

void SetRenameFault(TRenameFault fault) {
    renameFault = fault;
}

void SetPlaceStepHook(TPlaceStepHook hook) {
    placeStepHook = hook;
}

std::string_view PlacementWholeMark() {
    return kWholeMark;
}

std::string EncodePlacementJournal(const TPlacementJournal& journal) {
    std::string bytes(kJournalMagic);
    const auto name = [&](char tag, const std::string& text) {
        if (tag)
            bytes += tag;
        bytes += text;
        bytes += '\0';
    };
    for (const std::string& written : journal.written)
        name('w', written);
    for (const std::string& fresh : journal.fresh)
        name('f', fresh);
    for (const TPlacementJournal::TKept& kept : journal.kept) {
        name('k', kept.original);
        name(0, kept.hidden);
        bytes += kept.stays ? '1' : '0';
    }
    bytes += '.';
    return bytes;
}

std::optional<TPlacementJournal> ParsePlacementJournal(std::string_view bytes) {
    if (bytes.substr(0, kJournalMagic.size()) != kJournalMagic)
        return std::nullopt;
    std::size_t at = kJournalMagic.size();
    const auto name = [&](std::string& into) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos)
            return false;
        into.assign(bytes.substr(at, end - at));
        at = end + 1;
        return PlainName(into);
    };
    TPlacementJournal journal;
    while (at < bytes.size()) {
        const char tag = bytes[at++];
        std::string text;
        switch (tag) {
        case 'w':
            if (!name(text))
                return std::nullopt;
            journal.written.push_back(std::move(text));
            break;
        case 'f':
            // Only a name it writes is one it wrote where nothing was.
            if (!name(text) || std::find(journal.written.begin(), journal.written.end(), text) == journal.written.end())
                return std::nullopt;
            journal.fresh.push_back(std::move(text));
            break;
        case 'k': {
            TPlacementJournal::TKept kept;
            if (!name(kept.original) || !name(kept.hidden) || !IsKeptNameOf(kept.hidden, kept.original) ||
                at >= bytes.size() || (bytes[at] != '0' && bytes[at] != '1'))
                return std::nullopt;
            kept.stays = bytes[at++] == '1';
            journal.kept.push_back(std::move(kept));
            break;
        }
        case '.':
            // A mark of whole files not all there was never made.
            journal.whole = bytes.substr(at) == kWholeMark;
            return journal;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt; // cut before its end
}

bool IsPlacementFile(std::string_view name) {
    if (IsKeptName(name) || IsJournalName(name) || IsJournalTemporary(name))
        return true;
    // A kept file's copy on its way.
    return name.size() > 1 + kTemporaryTail && name[0] == '.' &&
           IsKeptName(name.substr(1, name.size() - 1 - kTemporaryTail)) &&
           IsTemporaryOf(name, name.substr(1, name.size() - 1 - kTemporaryTail));
}

void RecoverPlacements(const fs::path& folder) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const std::vector<std::string> names = NamesIn(dir);
    for (const std::string& name : names) {
        if (IsJournalName(name))
            RecoverJournal(dir, name, names);
        else if (IsJournalTemporary(name))
            RemoveJournalTemporary(dir / name);
    }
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
    // A placement cut short there is undone or finished before the folder is read.
    RecoverPlacements(folder);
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

// The steps: the journal is written; every file replaced is kept aside (one
// at a name written again stays there as well, as a second link); the
// design is written, then its information file (each through a synced file
// renamed over its name); both are synced and the journal marked; only then
// does what was kept go, and the journal last. A crash between any two of
// them leaves each name holding a whole file, old or new, what was kept
// under its hidden name beside it and the journal, from which the next
// listing or placement in the folder undoes it (unmarked) or finishes it
// (marked). A design of the name in another case, and an information file
// the design does not bring, are gone before the new design comes; between
// the design's rename and its information file's, the new design may lie
// beside the old information file it replaces.
std::error_code TDesignPlace::Write(const TDesignWriters& writers) const {
    const bool withInfo = static_cast<bool>(writers.info);
    if (designBlocked_ || (withInfo && infoBlocked_))
        return std::make_error_code(std::errc::is_a_directory);
    const fs::path folder = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
    // One of its name in another case takes the name the information file is
    // written under, so a writer that keeps part of the file keeps it.
    fs::path renamedInfo;
    if (withInfo && !Exists(info_) && !infoFiles_.empty())
        renamedInfo = infoFiles_.front();
    const auto writtenAgain = [&](const fs::path& file) {
        return file == renamedInfo || SameFile(file, target_) || (withInfo && SameFile(file, info_));
    };

    TPlacementJournal plan;
    plan.written.push_back(target_.filename().string());
    if (withInfo)
        plan.written.push_back(info_.filename().string());
    if (!Exists(target_))
        plan.fresh.push_back(target_.filename().string());
    if (withInfo && !Exists(info_))
        plan.fresh.push_back(info_.filename().string());
    for (const fs::path& file : Replaced(withInfo)) {
        TPlacementJournal::TKept kept{file.filename().string(), {}, writtenAgain(file)};
        for (int n = 0; n < 1000 && kept.hidden.empty(); ++n)
            if (const fs::path hidden = KeptName(file, n); !Exists(hidden))
                kept.hidden = hidden.filename().string();
        if (kept.hidden.empty())
            return ErrorOf(EEXIST);
        plan.kept.push_back(std::move(kept));
    }

    TJournalFile journal;
    if (const int error = journal.Create(folder, JournalName(target_), EncodePlacementJournal(plan)))
        return ErrorOf(error);
    Step(TPlaceStep::JournalWritten);
    std::size_t keptCount = 0;
    // What could not be put back now stays in the journal for the next listing.
    const auto fail = [&](std::error_code error) {
        if (Undo(folder, plan, keptCount))
            journal.Remove();
        return error;
    };
    for (const TPlacementJournal::TKept& kept : plan.kept) {
        if (const int error = KeepAside(folder / kept.original, folder / kept.hidden, kept.stays))
            return fail(ErrorOf(error));
        ++keptCount;
        Step(TPlaceStep::KeptAside);
    }
    // What is kept is on the disk before anything is written over it.
    if (const int error = SyncFolder(folder))
        return fail(ErrorOf(error));
    if (!renamedInfo.empty()) {
        if (const int error = RenameNoReplace(renamedInfo, info_))
            return fail(ErrorOf(error));
        Step(TPlaceStep::InfoRenamed);
    }
    if (const std::error_code error = writers.design(target_))
        return fail(error);
    Step(TPlaceStep::DesignWritten);
    if (withInfo) {
        if (const std::error_code error = writers.info(info_))
            return fail(error);
        Step(TPlaceStep::InfoWritten);
    }
    // The design and its information file are whole, on the disk, and the
    // journal says so: from here on the placement is finished, never undone.
    int error = SyncPath(target_, 0);
    if (error == 0 && withInfo)
        error = SyncPath(info_, 0);
    if (error == 0)
        error = SyncFolder(folder);
    if (error == 0)
        error = journal.MarkWhole();
    if (error != 0)
        return fail(ErrorOf(error));
    Step(TPlaceStep::Whole);
    // A kept file that cannot be removed stays hidden, and the design is in
    // its place all the same; the next listing tries again.
    bool removed = true;
    for (const TPlacementJournal::TKept& kept : plan.kept) {
        if (::unlink((folder / kept.hidden).c_str()) != 0 && errno != ENOENT)
            removed = false;
        Step(TPlaceStep::KeptRemoved);
    }
    if (removed)
        journal.Remove();
    return {};
}
