#include "design/DesignPlace.h"

#include "base/FileSystem.h"
#include "base/WholeFile.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"
#include "design/InfoHeader.h"
#include "design/PlacementShared.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace sys = platform::sys;

using namespace placement;

// ---- How a placement goes ----
//
// A save, a paste or drop, a parameter save (a design's information file
// alone), a delete and a rename each change a folder that
// other programs and computers change at the same time, on shares that
// differ in what they keep (a name's case, a listing's kinds, links, the
// no-replace rename, files a reader holds open). Each goes the same way:
//  1. Before anything: what can be known without the names' lock is looked
//     at, and the command is refused with nothing changed where it cannot
//     be made: a folder listing that did not answer, a name it would use
//     that does not fit in the folder, a rename's information file its user
//     may not read, a sticky folder's file its user may not move away, a
//     name that is a folder.
//  2. Everything it makes before its record lies in its own hidden folder
//     (".<token>.own"), so that one cut short leaves one entry: in it, the
//     folder its record is made in (".<token>.making"), and a save's new
//     files, each written whole ("s.d", "s.i"): nothing an operator sees
//     has changed.
//  3. The record: one file in ".<token>.making" named by its token, which
//     says what is made (a save of a design and its information file, a
//     delete, a rename), closed by its own length and checksum. One rename
//     moves that folder out to be the lock of its name, ".<name>.placing"
//     (the name before its first '.', in lower case; a rename holds both
//     its names, the lower first). It fails where another record holds the
//     name, which is finished first. From here on the placement is made,
//     whoever finishes it.
//  4. Its steps, made by anyone who meets the record (its writer, a
//     listing, a placement of the name), twice or at once with the same end.
//     A save's new files take their names; what goes is found from the
//     folder's names while the record holds them, and is moved into the
//     hidden folder, closed before the record goes: a move made late (a
//     call a share held) finds no folder to go to and changes nothing. No
//     bytes, dates, inode numbers or links decide whether a step is the
//     placement's.
//  5. The hidden folder goes with what it holds (what a share keeps there
//     for a reader of a removed file is the share's: the folder then goes
//     aside as ".<token>.left" for a later listing), then the second name's
//     lock, then the record.
// What a placement cut short before its record left goes once it is hours
// old by its share's own clock, claimed first by the rename its record would
// have needed ("What placements cut short left").
// What each program is told is what happened: a save is told saved once its
// pair is in place; where the folder left a step (a call not answered), it
// is told the design will be saved as soon as the folder answers, and a
// delete or rename that the change will be made; a parameter save whose
// design went before its record held the name is told so, nothing made, and
// so is an information file made only where none of its name is (the one
// made for a design opened without) where one came first. A
// delete or rename one of whose files the folder refuses to move for good
// once steps were made (a folder put at the new name, another user's file in
// a sticky folder) is taken back by whoever meets it, and its writer told it
// was not made, and why; where another took it back, the listing that ended
// it tells so too. The rules of each kind of
// record follow under "Placements of this build"; records of the builds
// before this one are met as told in PlacementEarlier.cpp, by the earlier
// builds' own account kept there.

namespace {

std::atomic<TRenameFault> renameFault{TRenameFault::None};
std::atomic<TPlaceStepHook> placeStepHook{nullptr};

std::mutex seamMutex;
TPlacementSeam seam;

TPlacementSeam Seam() {
    const std::lock_guard lock(seamMutex);
    return seam;
}

// Answers of a file system that does not know the no-replace flag.
bool NoReplaceUnknown(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

std::error_code ErrorOf(int error) {
    return {error, std::generic_category()};
}

} // namespace

// ---- What this program keeps while it runs ----
//
// What it told, what it saw of the folders it met and since when: the
// program's own, as another computer's program keeps its own. Each use
// takes its lock for the use alone, with no file call under it, and looks
// the memory up again (a test makes another one current between two file
// calls of a placement).

struct TPlacementMemory::TKept {
    // The folders where this program found renames refuse the no-replace
    // flag: it is not asked there again.
    std::mutex flagMutex;
    std::set<std::string> flagRefused;
    // Each notice once while the program runs; those a placement met wait
    // for the next listing of its folder to tell them.
    std::mutex toldMutex;
    std::set<std::string> told;
    std::map<std::string, TNotices> pending;
    // What this program saw of a name, and since when it looked so: a
    // record that is not whole, a hidden file that no record names.
    using TSeen = std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>>;
    std::mutex seenMutex;
    TSeen seenDamaged;
    TSeen seenHidden;
    // What it learnt of the age of what a placement cut short left (by its
    // share's clock, when looked at), and when a listing last looked at new
    // ones in a folder (under seenMutex).
    struct TLeftoverSeen {
        long long ageMs = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::string, TLeftoverSeen> seenLeftovers;
    std::map<std::string, std::chrono::steady_clock::time_point> lookedAtNew;
};

TPlacementMemory::TPlacementMemory() : kept_(std::make_unique<TKept>()) {}

TPlacementMemory::~TPlacementMemory() = default;

namespace {

using TKept = TPlacementMemory::TKept;

std::atomic<TPlacementMemory*> usedMemory{nullptr};

// The memory in use: the process's own unless a test made another current.
// (The process's own is never destroyed: a listing on a thread a share
// holds may still use it while the program ends.)
TKept& Kept() {
    static TPlacementMemory* const own = new TPlacementMemory;
    TPlacementMemory* used = usedMemory.load();
    return (used ? *used : *own).Kept();
}

} // namespace

void UsePlacementMemory(TPlacementMemory* memory) {
    usedMemory = memory;
}

namespace placement {

void Step(TPlaceStep step) {
    if (const TPlaceStepHook hook = placeStepHook.load())
        hook(step);
}

bool Exists(const fs::path& path) {
    struct stat st {};
    return sys::lstat(path.c_str(), &st) == 0;
}

// The part of a file name before its first ".", which names its information file.
std::string StemOf(const fs::path& path) {
    const std::string name = path.filename().string();
    return name.substr(0, name.find('.'));
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace placement

namespace {

constexpr std::string_view kMade = "made";
constexpr std::string_view kNotMade = "not";
// A delete or rename taken back: "back.<error>", the error a move of its
// files met.
constexpr std::string_view kTakenBack = "back.";
constexpr std::string_view kNewInfo = "n"; // a rename's new information file, being written
constexpr std::size_t kNonceLength = 8;

// A save's new files in its hidden folder: short names of their own, which
// fit whatever the design's name, and which no step's name there takes.
std::string NewFileName(bool info) {
    return info ? "s.i" : "s.d";
}

// A name the share gives a file removed while a reader holds it open (an
// NFS client renames it ".nfs<digits>" in its folder, and removes it once
// the file is closed; until then it cannot be removed): the share's, no
// placement's.
bool KeptByShare(std::string_view name) {
    return name.substr(0, 4) == ".nfs";
}

// ---- File calls ----

// Errors of a file system that cannot sync a folder, which is no failure.
bool SyncUnknown(int error) {
    return error == EINVAL || error == EROFS || error == EBADF || error == ENOTSUP || error == EOPNOTSUPP ||
           error == ENOSYS;
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = sys::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return put < 0 ? errno : EIO;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

// A folder's names, or the error its listing gave (ENOENT: no folder).
int ListNames(const fs::path& folder, std::vector<std::string>& names) {
    std::vector<platform::TFolderEntry> entries;
    names.clear();
    if (const int answer = platform::Files().List(folder.c_str(), entries, nullptr); answer < 0)
        return -answer;
    for (platform::TFolderEntry& entry : entries)
        names.push_back(std::move(entry.name));
    return 0;
}

// A folder's names with what its listing told of each (a folder or not),
// and the folder's permissions, from the listing's own look at it.
struct TListing {
    std::vector<std::string> names;
    std::set<std::string> folders;    // names the listing told are folders
    std::set<std::string> notFolders; // names the listing told are no folders
    std::optional<mode_t> mode;
    long long group = -1;
    bool groupGiven = false;
    bool sticky = false; // only an entry's owner, the folder's or root may take an entry's name
    int error = 0;       // the listing's error, where it gave none of the above
};

TListing ListFolder(const fs::path& folder) {
    TListing listing;
    std::vector<platform::TFolderEntry> entries;
    struct stat st {};
    if (const int answer = platform::Files().List(folder.c_str(), entries, &st); answer != 0) {
        listing.error = answer < 0 ? -answer : EIO;
        return listing;
    }
    listing.mode = st.st_mode & 0777;
    listing.group = st.st_gid;
    listing.groupGiven = (st.st_mode & S_ISGID) != 0;
    listing.sticky = (st.st_mode & S_ISVTX) != 0;
    for (platform::TFolderEntry& entry : entries) {
        if (entry.type == DT_DIR)
            listing.folders.insert(entry.name);
        else if (entry.type != DT_UNKNOWN)
            listing.notFolders.insert(entry.name);
        listing.names.push_back(std::move(entry.name));
    }
    return listing;
}

} // namespace

namespace placement {

// The folder's names (renames, removals) reach the disk.
int SyncFolder(const fs::path& folder) {
    const int fd = sys::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_DIRECTORY);
    if (fd < 0)
        return errno;
    const int error = sys::fsync(fd) == 0 ? 0 : errno;
    sys::close(fd);
    return SyncUnknown(error) ? 0 : error;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<platform::TFolderEntry> entries;
    platform::Files().List(folder.c_str(), entries, nullptr);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (platform::TFolderEntry& entry : entries)
        names.push_back(std::move(entry.name));
    return names;
}

TRecordFile ReadRecordFile(const fs::path& path) {
    using TKind = TRecordFile::TKind;
    // (A file removed while it is read is gone: a share may say so on any
    // call on it, ENOENT or ESTALE.)
    const int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ESTALE)
            return {};
        return {errno == ELOOP ? TKind::Other : TKind::Unreadable, {}, errno};
    }
    struct stat st {};
    TRecordFile file{TKind::Bytes, {}};
    if (sys::fstat(fd, &st) != 0)
        file = {errno == ESTALE || errno == ENOENT ? TKind::Absent : TKind::Unreadable, {}, errno};
    else if (!S_ISREG(st.st_mode))
        file.kind = TKind::Other;
    char chunk[4096];
    while (file.kind == TKind::Bytes) {
        const ssize_t got = sys::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            file = {errno == ESTALE || errno == ENOENT ? TKind::Absent : TKind::Unreadable, {}, errno};
        else if (got == 0)
            break;
        else if (file.bytes.size() + static_cast<std::size_t>(got) > kRecordLimit)
            file = {TKind::Other, {}};
        else
            file.bytes.append(chunk, static_cast<std::size_t>(got));
    }
    sys::close(fd);
    return file;
}

} // namespace placement

namespace {

// The umask of this process, read once without changing it.
mode_t Umask() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Umask:", 0) == 0)
                return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        return static_cast<mode_t>(022);
    }();
    return mask;
}

// Makes folder path with mode as it is, whatever the umask.
int MakeFolder(const fs::path& path, mode_t mode) {
    if (sys::mkdir(path.c_str(), mode) != 0)
        return errno;
    if ((mode & ~Umask()) != mode)
        sys::chmod(path.c_str(), mode);
    return 0;
}

// Removes a folder of ours with what is in it (folders in it too, a few
// deep; a link is removed, never followed); false when it stays.
bool RemoveFolderWhole(const fs::path& folder, int depth = 0) {
    if (depth < 8)
        for (const std::string& name : NamesIn(folder))
            if (sys::unlink((folder / name).c_str()) != 0 && (errno == EISDIR || errno == EPERM))
                RemoveFolderWhole(folder / name, depth + 1);
    return sys::rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

// Renames the folder from to to, never over another record: fails where a
// folder that is not empty or a file is at to (without the flag, a rename
// replaces only an empty folder, which holds no record).
int RenameFolderNoReplace(const fs::path& from, const fs::path& to) {
    const std::string where = to.parent_path().string();
    bool flag = renameFault.load() == TRenameFault::None;
    if (flag) {
        TKept& kept = Kept();
        const std::lock_guard lock(kept.flagMutex);
        flag = !kept.flagRefused.count(where);
    }
    if (flag) {
        if (sys::rename_noreplace(from.c_str(), to.c_str()) == 0)
            return 0;
        if (!NoReplaceUnknown(errno))
            return errno;
        TKept& kept = Kept();
        const std::lock_guard lock(kept.flagMutex);
        kept.flagRefused.insert(where);
    }
    return sys::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// ---- What the operator is told ----
//
// Each text once while the program runs: a record that cannot be read is
// met by every listing of its folder. What a placement met waits for the
// next listing of its folder to tell it.

void TellLater(const fs::path& folder, const std::string& notice) {
    TKept& kept = Kept();
    const std::lock_guard lock(kept.toldMutex);
    kept.pending[folder.lexically_normal().string()].push_back(notice);
}

TNotices NotToldYet(const fs::path& folder, TNotices notices) {
    TKept& kept = Kept();
    const std::lock_guard lock(kept.toldMutex);
    if (const auto it = kept.pending.find(folder.lexically_normal().string()); it != kept.pending.end()) {
        notices.insert(notices.begin(), it->second.begin(), it->second.end());
        kept.pending.erase(it);
    }
    TNotices fresh;
    for (const std::string& notice : notices)
        if (kept.told.insert(notice).second)
            fresh.push_back(notice);
    return fresh;
}

// What a record read is a record of: an earlier build's tells only its
// steps.
std::string_view ChangeOf(const TPlacementRecord& record) {
    switch (record.kind) {
    case TPlacementRecord::TKind::Save:
        return "a save";
    case TPlacementRecord::TKind::Delete:
        return "a delete";
    case TPlacementRecord::TKind::Rename:
    case TPlacementRecord::TKind::Joined:
        return "a rename";
    case TPlacementRecord::TKind::Steps:
        break;
    }
    return "a change";
}

std::string StepLeft(const fs::path& lock, const TPlacementRecord& record, int error) {
    return lock.string() + ", the record of " + std::string(ChangeOf(record)) + ", could not be finished yet (" +
           std::generic_category().message(error) + "): the next listing of its folder goes on with it.";
}

// A delete or rename taken back by a finisher that is not its writer: the
// writer may have been told it will be made once the folder answers.
std::string TakenBack(const fs::path& folder, const TPlacementRecord& record, int error) {
    const std::string change =
        record.kind == TPlacementRecord::TKind::Rename ? "rename to " + record.newDesign : "delete";
    return (folder / record.design).string() + ": its " + change + " could not be made" +
           (error != 0 ? " (" + std::generic_category().message(error) + ")" : "") + " and was taken back.";
}

// A record that cannot be read, as a listing meets it (nothing it names is
// touched) and as the next save of its name does. (What it is a record of
// is not known: a save, a delete or a rename.)
enum class TUnreadable { Left, Removed, Stays };
std::string Unreadable(const fs::path& record, TUnreadable what) {
    const std::string text = record.string() + ", the record of a change, could not be read";
    switch (what) {
    case TUnreadable::Left:
        return text + ": nothing it names was changed, and the next save of its name removes it.";
    case TUnreadable::Removed:
        return text + " and was removed.";
    case TUnreadable::Stays:
        break;
    }
    return text + " nor removed: remove it to save under its name again.";
}

// Whether a call failed because this user may not make it (another's
// file, a folder that does not let him): it fails so again.
bool Forbidden(int error) {
    return error == EACCES || error == EPERM;
}

// A record this user may not read, as a listing meets it: nothing it names
// is touched, and its name is held until it can be read.
std::string NotReadable(const fs::path& record, int error) {
    return record.string() + ", the record of a change, could not be read (" + std::generic_category().message(error) +
           "): nothing it names was changed, and no design of its name can be saved, deleted or renamed there "
           "until it can be read.";
}

// ---- The record ----

std::string RecordFileName(const std::string& token) {
    return token;
}

} // namespace

namespace placement {

// A lock that could not be removed because it is not empty: where all it
// holds is what the share keeps for a reader that holds a removed file open
// (the record, read by a listing; the share's, not a placement's), that
// moves out beside it under a name of its own, which a later listing
// removes, and the lock goes. The lock itself is never renamed: its name may
// hold another's record by then, and the share's entry, named as no other
// is, moves only while it is there. True when the lock went.
bool MoveOutWhatOnlyTheShareKeeps(const fs::path& lock) {
    std::vector<std::string> left;
    if (const int error = ListNames(lock, left); error != 0)
        return error == ENOENT;
    if (left.empty() ||
        !std::all_of(left.begin(), left.end(), [](const std::string& name) { return KeptByShare(name); }))
        return false;
    for (const std::string& name : left)
        if (sys::rename((lock / name).c_str(), (lock.parent_path() / LeftName(NewToken())).c_str()) != 0 &&
            errno != ENOENT)
            return false;
    return sys::rmdir(lock.c_str()) == 0 || errno == ENOENT;
}

// Ends a record: its file goes, then its folder, unless another's record
// took the folder meanwhile. What is no record in it (a file a file manager
// or a sync tool left there) goes with it.
int EndRecord(const fs::path& lock, const std::string& token) {
    if (sys::unlink((lock / RecordFileName(token)).c_str()) != 0 && errno != ENOENT)
        return errno;
    if (sys::rmdir(lock.c_str()) == 0 || errno == ENOENT)
        return 0;
    if (errno != ENOTEMPTY && errno != EEXIST)
        return errno;
    bool stray = false;
    for (const std::string& name : NamesIn(lock))
        if (!IsTokenName(name)) {
            if (sys::unlink((lock / name).c_str()) != 0 && errno == EISDIR)
                sys::rmdir((lock / name).c_str());
            stray = true;
        }
    if (stray && sys::rmdir(lock.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
        return errno;
    return 0;
}

TMet Meet(const fs::path& folder, const std::string& recordName) {
    const fs::path lock = folder / recordName;
    const std::string stem = recordName.substr(1, recordName.size() - 1 - kRecordEnd.size());
    TMet met;
    struct stat st {};
    if (sys::lstat(lock.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            met.kind = TMet::TKind::Unanswered;
            met.error = errno;
        }
        return met;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A file of an earlier build's journal, or what is no record.
        const TRecordFile file = ReadRecordFile(lock);
        met.look = std::to_string(static_cast<int>(file.kind)) + file.bytes;
        met.kind = file.kind == TRecordFile::TKind::Bytes && IsOlderRecord(file.bytes) ? TMet::TKind::Older
                   : file.kind == TRecordFile::TKind::Unreadable                         ? TMet::TKind::Unanswered
                                                                                         : TMet::TKind::Damaged;
        met.error = file.error;
        return met;
    }
    met.kind = TMet::TKind::Damaged;
    std::vector<std::string> names;
    if (const int error = ListNames(lock, names)) {
        // (Gone since it was looked at: the record ended meanwhile.)
        met.kind = error == ENOENT ? TMet::TKind::Gone : TMet::TKind::Unanswered;
        met.error = error == ENOENT ? 0 : error;
        return met;
    }
    bool unanswered = false;
    bool gone = false; // a name listed went before it was read: the lock changes
    met.names = names;
    for (const std::string& name : names) {
        if (IsTokenName(name))
            met.tokens.push_back(name);
        const TRecordFile file = ReadRecordFile(lock / name);
        gone = gone || (IsTokenName(name) && file.kind == TRecordFile::TKind::Absent);
        unanswered = unanswered || file.kind == TRecordFile::TKind::Unreadable;
        if (file.kind == TRecordFile::TKind::Unreadable && met.error == 0)
            met.error = file.error;
        met.look += name + '\0' + std::to_string(static_cast<int>(file.kind)) + file.bytes + '\0';
        if (met.record || !IsTokenName(name) || file.kind != TRecordFile::TKind::Bytes)
            continue;
        std::optional<TPlacementRecord> record = ParsePlacementRecord(file.bytes);
        if (record && record->token == name && PlacementRecordNamesOwn(*record, stem)) {
            met.kind = TMet::TKind::Whole;
            met.record = std::move(record);
        }
    }
    if (unanswered && met.kind != TMet::TKind::Whole)
        met.kind = TMet::TKind::Unanswered;
    else if (gone && met.kind != TMet::TKind::Whole)
        met.kind = TMet::TKind::Gone; // met again
    if (met.kind != TMet::TKind::Unanswered)
        met.error = 0;
    return met;
}

} // namespace placement

namespace {

// The tokens of the records of a folder as they are now.
std::set<std::string> RecordTokens(const fs::path& folder) {
    std::set<std::string> tokens;
    for (const std::string& name : NamesIn(folder))
        if (IsRecordName(name))
            for (const std::string& file : NamesIn(folder / name))
                if (IsTokenName(file))
                    tokens.insert(file);
    return tokens;
}

// A record that is not whole as this process has seen it: whether it has
// looked the same for the settle time.
bool SettledDamaged(const fs::path& path, const TMet& met) {
    TKept& kept = Kept();
    TKept::TSeen& seen = kept.seenDamaged;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(kept.seenMutex);
    auto [it, first] = seen.try_emplace(path.string(), met.look, now);
    if (!first && it->second.first != met.look)
        it->second = {met.look, now};
    return now - it->second.second >= std::chrono::milliseconds(Seam().settleMs);
}

// A hidden file of a placement that no record names: whether this program
// has seen it unchanged for the time after which it counts as abandoned.
// Its date tells nothing (a link carries its design's; a share's clock may
// be years off): only what it looked like, and since when, as seen here.
bool SeenUnchanged(const fs::path& path, std::optional<long long> forMs = std::nullopt) {
    struct stat st {};
    if (sys::lstat(path.c_str(), &st) != 0)
        return false;
    const std::string look = std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
                             std::to_string(st.st_mtim.tv_nsec) + ':' + std::to_string(st.st_mode);
    TKept& kept = Kept();
    TKept::TSeen& seen = kept.seenHidden;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(kept.seenMutex);
    auto [it, first] = seen.try_emplace(path.string(), look, now);
    if (!first && it->second.first != look)
        it->second = {look, now};
    return now - it->second.second >= std::chrono::milliseconds(forMs ? *forMs : Seam().abandonedMs);
}

// Removes a record that is not whole: a file or link in its place, or its
// folder with whatever is in it. False when it stays.
// Removes what was met in a lock that is no record: the names met in it
// (a folder among them whole), then the lock, which goes only while empty,
// so that a record made there since is never removed. False when it stays.
bool RemoveDamaged(const fs::path& lock, const std::vector<std::string>& met) {
    struct stat st {};
    if (sys::lstat(lock.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return sys::unlink(lock.c_str()) == 0 || errno == ENOENT;
    for (const std::string& name : met)
        if (sys::unlink((lock / name).c_str()) != 0 && (errno == EISDIR || errno == EPERM))
            RemoveFolderWhole(lock / name);
    if (sys::rmdir(lock.c_str()) == 0 || errno == ENOENT)
        return true;
    if (errno != ENOTEMPTY && errno != EEXIST && errno != EBUSY)
        return false;
    return MoveOutWhatOnlyTheShareKeeps(lock);
}

// The token a hidden file of a placement of this build carries: a new file,
// a name moved aside, a record being made; empty for any other.
std::string TokenOfHidden(std::string_view name) {
    if (const auto parts = HiddenParts(name, kTemporaryEnd))
        return std::string(parts->second);
    if (const auto parts = HiddenParts(name, kAsideEnd))
        return std::string(parts->second);
    if (const std::string_view token = TokenBefore(name, kFenceEnd); !token.empty())
        return std::string(token);
    return std::string(MakingToken(name));
}

// ---- Placements of this build ----
//
// A record of this build (version 5) says what is made: a save (a design,
// and its information file when it brings one, or that file alone), a
// delete, or a rename. It
// holds its name's lock (".<name>.placing", the name before its first '.'
// in lower case, a rename both its names) from the one call that makes it
// visible until it ends, so no other placement of a name is made meanwhile.
// What goes is found as the folder's names are while it holds them, and is
// moved into the placement's own hidden folder (".<token>.own"), made before
// the record and closed before the record goes: a move made late (a call a
// share held, a program that lost its turn) finds no folder to go to once
// the placement ended, and changes nothing. So nothing but the record
// decides whether a step is the placement's: no bytes, dates, inode numbers
// or links. Each step may be made by anyone who meets the record, twice or
// at once, with the same end:
//  - a save: each new file takes its name over what is there, out of the
//    hidden folder (a move made again finds none), then every other
//    file of its name in any case goes into the hidden folder;
//  - a save of an information file alone: whether its design is there is
//    decided once, as a delete's is (and, for one made only where none is,
//    whether no information file of its name is there, in any case: it
//    replaces nothing); then a copy of its new file (which
//    stays in the hidden folder), written there whole, takes the name of
//    the information file of its name as the folder lists it then, keeping
//    what lies past the header of the file it replaces where the record
//    says so; nothing else of its name is touched;
//  - a delete: whether its design is there is decided once, by the first to
//    come, and kept in the hidden folder ("made" or "not"); then the design
//    and its information file go into it;
//  - a rename: the same decision (the design there, its new name free),
//    then the information file goes into the hidden folder, a copy holding
//    the new name is written there and takes the new name, then the design
//    goes into the folder and from there takes the new name.
// Then what the hidden folder holds goes with it (a decision, where another
// ends the record, is kept for its writer in a folder of its
// own, ".<token>.ended", until the writer has read it, or a day), the second
// name's lock is let go, and the record goes.
// A move of a delete's or rename's file that the folder refuses for good
// (RefusedForGood: not a call left unanswered, which the next listing makes
// again) takes the change back, whoever meets it, unless its design moved
// already (what is refused then came after it, another's, and stays where it
// is): that is kept in the hidden folder first ("back.<error>", over the
// decision), so whoever comes later takes it back too; then what was moved
// into the hidden folder goes back to its name, a rename's copy of its
// information file leaves the new name, and the record ends as any other,
// both names free again.
// Whether a placement can be made at all, as far as that does not hang on
// the folder's names while its record holds them, is found before its
// record is made: every name it uses fits in the folder, and a rename's
// information file can be read by its user; else it is refused with
// nothing changed. A writer that meets a step it cannot ever make before
// any step was made ends its record unmade (its hidden folder goes first,
// only while empty, so a step another finisher makes after that finds no
// folder to go to), and says why.

std::string Nonce() {
    return RandomHex(kNonceLength);
}

// A file in a hidden folder of a placement: "<kind>.<nonce>.<name>" (a file
// that goes 'g', a renamed design 'd', an information file renamed 'i'). A
// name longer than kFencedName is kept there by its extension alone
// ("~.QM1"), the only part of it read back, so that every name in the
// hidden folder fits whatever the length of the design's (a reader takes
// both forms alike).
constexpr std::size_t kFencedName = 64;

std::string InFence(char kind, const std::string& name) {
    std::string kept = name;
    if (kept.size() > kFencedName) {
        const std::string extension = fs::path(name).extension().string();
        kept = "~" + (extension.size() < kFencedName ? extension : std::string());
    }
    return std::string(1, kind) + "." + Nonce() + "." + kept;
}

std::optional<std::pair<char, std::string>> FenceEntry(std::string_view entry) {
    if (entry.size() < 2 + kNonceLength + 2 || entry[1] != '.' || entry[2 + kNonceLength] != '.' ||
        !AllHex(entry.substr(2, kNonceLength)))
        return std::nullopt;
    return std::make_pair(entry[0], std::string(entry.substr(3 + kNonceLength)));
}

// The lower-case name before the first '.', which names a lock.
std::string LockStem(const std::string& name) {
    return LowerAscii(StemOf(name));
}

std::string LockName(const std::string& stem) {
    return "." + stem + std::string(kRecordEnd);
}

// Names no longer than this fit in every folder a workshop's shares and
// disks hold (the shortest limit among them is 143 bytes): the folder is
// asked its limit only for a longer one, which costs a share a call.
constexpr std::size_t kNamesFitEverywhere = 143;

// 0 when each of names fits in folder (its file system's limit, 255 where
// it does not tell); else ENAMETOOLONG.
int NamesFit(const fs::path& folder, const std::vector<std::string>& names) {
    std::size_t longest = 0;
    for (const std::string& name : names)
        longest = std::max(longest, name.size());
    if (longest <= kNamesFitEverywhere)
        return 0;
    const long told = platform::Files().NameLimit(folder.c_str());
    const std::size_t limit = told > 0 ? static_cast<std::size_t>(told) : 255;
    return longest <= limit ? 0 : ENAMETOOLONG;
}

// A rename's two names, in the order their locks are taken (the record
// lies in the first); one when they differ only in case.
std::pair<std::string, std::string> RenameLocks(const TPlacementRecord& record) {
    const std::string a = LockStem(record.design);
    const std::string b = LockStem(record.newDesign);
    return a < b ? std::make_pair(a, b) : b < a ? std::make_pair(b, a) : std::make_pair(a, std::string());
}

} // namespace

namespace placement {

// The lock a record of this build lies in.
std::string PrimaryLock(const TPlacementRecord& record) {
    if (record.kind == TPlacementRecord::TKind::Rename)
        return RenameLocks(record).first;
    return LockStem(record.design);
}

} // namespace placement

namespace {

// The folder's permissions and group, as a record's folders take them.
struct TFolderFacts {
    mode_t mode = 0755;
    long long group = -1;
    bool groupGiven = false; // its set-group-id bit gives what is made in it its group
    bool sticky = false;     // only a file's owner, the folder's or root may move a file out
    long long owner = -1;
};

TFolderFacts FactsOf(const fs::path& folder) {
    TFolderFacts facts;
    struct stat st {};
    if (sys::stat(folder.c_str(), &st) == 0) {
        facts.mode = st.st_mode & 0777;
        facts.group = st.st_gid;
        facts.groupGiven = (st.st_mode & S_ISGID) != 0;
        facts.sticky = (st.st_mode & S_ISVTX) != 0;
        facts.owner = st.st_uid;
    }
    return facts;
}

// Whether what this program makes in the folder needs the folder's group
// given to it.
bool NeedsGroup(const TFolderFacts& facts) {
    return facts.group >= 0 && !facts.groupGiven &&
           static_cast<gid_t>(facts.group) != platform::Files().EffectiveGroup();
}

// Makes a folder of a placement with the folder's permissions and group, so
// that whoever may change the folder's designs may finish and end it. Where
// the folder gives what is made in it its group, so does this one: its mode
// keeps the set-group-id bit it took (a mode set without it takes it away,
// and the record made in it would take its writer's own group, which the
// folder's other users may not read).
int MakeOwnFolder(const fs::path& path, const TFolderFacts& facts) {
    if (const int error = MakeFolder(path, facts.mode | (facts.groupGiven ? S_ISGID : 0)))
        return error;
    if (NeedsGroup(facts))
        sys::chown(path.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(facts.group));
    return 0;
}

// Writes a small file whole where nothing is: 0, or the error.
int WriteNewFile(const fs::path& path, std::string_view bytes, mode_t mode, const TFolderFacts* facts = nullptr,
                 bool sync = true) {
    const int fd = sys::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0666);
    if (fd < 0)
        return errno;
    int error = WriteAll(fd, bytes);
    if (error == 0 && ((mode & 0666) & ~Umask()) != (mode & 0666))
        sys::fchmod(fd, mode & 0666);
    if (error == 0 && sync && sys::fsync(fd) != 0 && !SyncUnknown(errno))
        error = errno;
    sys::close(fd);
    if (error == 0 && facts && NeedsGroup(*facts))
        sys::chown(path.c_str(), static_cast<uid_t>(-1), static_cast<gid_t>(facts->group));
    if (error != 0)
        sys::unlink(path.c_str());
    return error;
}

// Reads a whole file (no bigger than limit) with its permissions.
std::optional<std::string> ReadWhole(const fs::path& path, mode_t& mode, std::size_t limit) {
    const int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (sys::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
        bytes.emplace();
        char chunk[65536];
        for (;;) {
            const ssize_t got = sys::read(fd, chunk, sizeof chunk);
            if (got < 0 || bytes->size() + static_cast<std::size_t>(got) > limit) {
                bytes.reset();
                break;
            }
            if (got == 0)
                break;
            bytes->append(chunk, static_cast<std::size_t>(got));
        }
    }
    sys::close(fd);
    return bytes;
}

// What meets a record: who it tells, and how deep in other records'
// finishing it is (a rename waits for the records of its second name).
struct TMeeting {
    TNotices& notices;
    std::function<void(const fs::path&)> announce;
    int depth = 0;
    bool writer = false;   // a placement's writer, which removes what lies in a lock and is no record
    std::string ownToken;  // the writer's own record, right after it was made (no step made yet)
    const TFolderFacts* facts = nullptr; // the folder's, as the writer found them
    // The record's hidden folder was there after the names it decided from
    // were read (a step into it was made, or it was listed or closed): the
    // decision was made while the record held its names.
    bool confirmed = false;
    bool madeStep = false; // this call made a visible step of the record
    // This call moved a delete's or rename's design where the change puts it
    // (after that nobody takes the change back).
    bool designMoved = false;
    // This call's last look at the hidden folder, as it emptied it to end
    // the record, found the change decided made and not taken back.
    bool emptiedMade = false;
    // Another finisher was seen at the record (a decision it kept in the
    // hidden folder, a step or an entry it made first): it may keep a
    // decision for the writer.
    bool othersSeen = false;
};

// Whether a placement's hidden folder that a call found gone is: a second
// look tells, as the end of its record may not rest on an answer that was
// lost on its way.
bool Gone(const fs::path& fence) {
    struct stat st {};
    return sys::lstat(fence.c_str(), &st) != 0 && errno == ENOENT;
}

// How far whoever met a record of this build came.
struct TFinished5 {
    int error = 0;     // a step that cannot be made now: the record stays for whoever meets it next
    char decision = 0; // of a record that decides (Decides): 'm' made, 'n' not made, 'b' taken back, 0 not decided yet
    int refused = 0;   // what a delete or rename taken back met
    bool ended = false;
    bool closedByAnother = false; // its hidden folder was closed by another finisher
    bool closedHere = false;      // this call closed its hidden folder
    // A delete's or rename's design, as this call's listing of the folder
    // showed it while the record held its name (none: not listed).
    std::optional<bool> designListed = std::nullopt;
};

TFinished5 Finish5(const fs::path& folder, const std::string& lockName, const TPlacementRecord& record,
                   TMeeting& meeting);
int FinishMet(const fs::path& folder, const std::string& lockName, const TMet& met, TMeeting& meeting);

// What lies in a lock that is no record: watched until it has looked the
// same for the settle time (a record of an earlier build being written
// becomes whole or goes meanwhile), then removed. 0 once it is gone.
int SettleDamaged(const fs::path& folder, const std::string& lockName, const TMet& met) {
    const fs::path lock = folder / lockName;
    const auto since = std::chrono::steady_clock::now();
    const auto settle = std::chrono::milliseconds(Seam().settleMs);
    TMet now = met;
    while (now == met && std::chrono::steady_clock::now() - since < settle) {
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(settle, std::chrono::milliseconds(200)));
        now = Meet(folder, lockName);
    }
    if (!(now == met))
        return 0; // it changed: met again
    const bool removed = RemoveDamaged(lock, met.names);
    if (!removed) {
        // A record made in the lock once what it held went (a rename over
        // an empty folder, where the share has no no-replace rename) is met
        // again, as whatever else came there meanwhile.
        const TMet again = Meet(folder, lockName);
        if (again.kind != TMet::TKind::Unanswered && !(again == met))
            return 0;
    }
    TellLater(folder, Unreadable(lock, removed ? TUnreadable::Removed : TUnreadable::Stays));
    return removed ? 0 : EBUSY;
}

// Takes the lock lockName for token: its folder making (holding the
// record file) becomes the lock in one rename, never over another record.
// Whatever holds the lock first is met: a whole record is finished (a
// rename's second name's lock, whose record lies elsewhere, by finishing
// that record), an empty lock removed, what is no record removed once it
// stayed so (only when settle is true). mayCommit is asked right before
// each rename, committed told after it once its answer says whether it was
// made (a failure that is no answer of a lock there may be made later: then
// committed is not told, *untold is set, and the caller tells it once it
// knows). 0 once taken; ECANCELED when mayCommit said no.
int TakeLock(const fs::path& folder, const std::string& lockName, const fs::path& making, const std::string& token,
             TMeeting& meeting, const std::function<bool()>& mayCommit,
             const std::function<void(bool)>& committed, bool settle, bool* moved = nullptr,
             bool* untold = nullptr) {
    const fs::path lock = folder / lockName;
    for (int tries = 0; tries < 16; ++tries) {
        if (mayCommit && !mayCommit())
            return ECANCELED;
        int error = RenameFolderNoReplace(making, lock);
        if (moved)
            *moved = error == 0;
        if (error != 0) {
            // A rename answered with a failure may have been made all the
            // same (its answer lost), or another finisher took the lock for
            // the same record: the lock holds its record then.
            struct stat st {};
            if (sys::lstat((lock / RecordFileName(token)).c_str(), &st) == 0)
                error = 0;
        }
        const bool lockThere = error == EEXIST || error == ENOTEMPTY || error == ENOTDIR || error == EISDIR;
        if (error != 0 && !lockThere) {
            if (untold)
                *untold = true;
            else if (committed)
                committed(false);
            return error;
        }
        if (committed)
            committed(error == 0);
        if (error == 0)
            return 0;
        const TMet met = Meet(folder, lockName);
        switch (met.kind) {
        case TMet::TKind::Gone:
            break;
        case TMet::TKind::Whole:
            if (const int finishError = FinishMet(folder, lockName, met, meeting))
                return finishError;
            break;
        case TMet::TKind::Older: {
            TNotices notices;
            MeetEarlierBuilds(folder, NamesIn(folder), notices);
            break;
        }
        case TMet::TKind::Unanswered:
            return Forbidden(met.error) ? met.error : EIO;
        case TMet::TKind::Damaged:
            // An empty lock is what an ending left: it held no record.
            if (met.look.empty()) {
                if (sys::rmdir(lock.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
                    return errno;
                break;
            }
            if (!settle)
                return EBUSY;
            if (const int settleError = SettleDamaged(folder, lockName, met))
                return settleError;
            break;
        }
    }
    return EBUSY;
}

// Removes what a folder of a placement holds but the names kept and what
// the share keeps there for a reader (KeptByShare); true when every other
// name went.
bool EmptyFence(const fs::path& fence, const std::vector<std::string>& names, bool keepDecision,
                bool* missing = nullptr) {
    bool empty = true;
    for (const std::string& name : names) {
        if ((keepDecision && (name == kMade || name == kNotMade)) || KeptByShare(name))
            continue;
        const fs::path path = fence / name;
        if (sys::unlink(path.c_str()) == 0)
            continue;
        if (errno == ENOENT) {
            if (missing)
                *missing = true; // removed by another meanwhile
        } else {
            if (errno == EISDIR || errno == EPERM)
                RemoveFolderWhole(path);
            else
                empty = false;
        }
    }
    return empty;
}

// The error a delete or rename taken back met, as a hidden folder of a
// placement keeps it (0: not taken back).
int TakenBackFor(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (name.size() > kTakenBack.size() && name.compare(0, kTakenBack.size(), kTakenBack) == 0) {
            const int error = std::atoi(name.c_str() + kTakenBack.size());
            return error > 0 ? error : EIO;
        }
    return 0;
}

std::string TakenBackName(int error) {
    return std::string(kTakenBack) + std::to_string(error);
}

// The decision a hidden folder of a placement holds: a change taken back
// ('b') holds over the decision it was made on.
char DecisionOf(const std::vector<std::string>& names) {
    if (TakenBackFor(names) != 0)
        return 'b';
    if (std::find(names.begin(), names.end(), kMade) != names.end())
        return 'm';
    if (std::find(names.begin(), names.end(), kNotMade) != names.end())
        return 'n';
    return 0;
}

// Keeps a decision in the hidden folder, unless the first to decide kept
// one there already: the decision that holds.
char Decide(const fs::path& fence, char decision, int& error) {
    const std::string name(decision == 'm' ? kMade : kNotMade);
    error = WriteNewFile(fence / name, {}, 0644, nullptr, false);
    if (error == 0)
        return decision;
    if (error != EEXIST)
        return 0;
    std::vector<std::string> names;
    error = ListNames(fence, names);
    const char kept = DecisionOf(names);
    if (kept == 0 && error == 0)
        error = ENOENT; // the folder went meanwhile: the record ends
    return kept;
}

// Moves name into the placement's hidden folder as kind; 0 also when it is
// gone already (moved by another, or the folder is closed).
// Moves name into the placement's hidden folder as kind: 0 and the name it
// took there, or the error (ENOENT: gone already, moved by another, or the
// folder is closed).
int MoveIn(const fs::path& folder, const fs::path& fence, const std::string& name, char kind, TMeeting& meeting,
           std::string* placed = nullptr) {
    if (meeting.announce)
        meeting.announce(folder / name);
    const std::string into = InFence(kind, name);
    if (sys::rename((folder / name).c_str(), (fence / into).c_str()) != 0) {
        meeting.othersSeen = meeting.othersSeen || errno == ENOENT;
        return errno;
    }
    meeting.confirmed = true;
    meeting.madeStep = true;
    if (placed)
        *placed = into;
    Step(TPlaceStep::StepMade);
    return 0;
}

// Designs of the listing, other than the names except (each by its exact
// name: a design whose name differs from one of them only in case is
// another design), that read the information file info.
bool ReadByAnother(const TListing& listing, const std::string& info, const std::vector<std::string>& except) {
    for (const std::string& name : listing.names) {
        if (ListedDesignType(fs::path(name)) == 0 || listing.folders.count(name) || IsPlacementFile(name))
            continue;
        if (std::find(except.begin(), except.end(), name) != except.end())
            continue;
        if (SameNameAnyCase(InfoFilePathOf(fs::path(name)).filename().string(), info))
            return true;
    }
    return false;
}

bool Listed(const TListing& listing, const std::string& name) {
    return std::find(listing.names.begin(), listing.names.end(), name) != listing.names.end();
}

// The names of the listing that are name in any case.
std::vector<std::string> AnyCase(const TListing& listing, const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& entry : listing.names)
        if (SameNameAnyCase(entry, name) && !listing.folders.count(entry))
            found.push_back(entry);
    return found;
}

// Where the listing did not tell whether a name is a folder (a share's
// listing without kinds), a look at it tells: a placement moves and removes
// no folder that is not its own. A name the look does not find stays
// untold (a move of it finds nothing either).
int LookAtKinds(const fs::path& folder, TListing& listing, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (listing.folders.count(name) || listing.notFolders.count(name))
            continue;
        mode_t kind = 0;
        if (sys::kind((folder / name).c_str(), kind) != 0) {
            // A look that did not answer tells nothing: the step waits for
            // one that does.
            if (errno != ENOENT && errno != ENOTDIR)
                return errno;
            continue;
        }
        (S_ISDIR(kind) ? listing.folders : listing.notFolders).insert(name);
    }
    return 0;
}

// The file a new file renamed to name is, as the folder lists it: name, or
// on a share that answers a name in any case and keeps the name of an entry
// a file is renamed over (a USB stick's vfat, a server resolving names in
// any case) the entry of name in another case that it landed on. None when
// the folder does not hold it (taken away by other software). Never one of
// a case-sensitive folder's other designs.
std::vector<std::string> PlacedAs(const fs::path& folder, const TListing& listing, const std::string& name) {
    if (Listed(listing, name))
        return {name};
    const std::vector<std::string> found = AnyCase(listing, name);
    if (found.size() <= 1)
        return found; // the only file of the name, which nothing else could have put there
    // Several in any case: the one a look at the name answers with, where
    // it answers for another name's file.
    struct stat placed {};
    if (sys::lstat((folder / name).c_str(), &placed) != 0)
        return {};
    for (const std::string& entry : found) {
        struct stat st {};
        if (sys::lstat((folder / entry).c_str(), &st) == 0 && st.st_dev == placed.st_dev &&
            st.st_ino == placed.st_ino)
            return {entry};
    }
    return found; // not told apart: none of them goes
}

// Moves the names that go into the hidden folder, adding the names they
// took there to moved.
int MoveAllIn(const fs::path& folder, const fs::path& fence, const std::vector<std::string>& going, TMeeting& meeting,
              std::vector<std::string>& moved) {
    for (const std::string& name : going) {
        std::string placed;
        const int error = MoveIn(folder, fence, name, 'g', meeting, &placed);
        if (error != 0 && error != ENOENT)
            return error;
        if (error == 0)
            moved.push_back(placed);
    }
    return 0;
}

// A save's steps: its new files take their names, then the other files of
// its name go.
int SaveSteps(const fs::path& folder, const fs::path& fence, const TPlacementRecord& record, TMeeting& meeting,
              std::vector<std::string>& moved) {
    std::vector<std::string> targets{record.design};
    if (!record.info.empty())
        targets.push_back(record.info);
    for (const std::string& target : targets) {
        if (meeting.announce)
            meeting.announce(folder / target);
        // (A record of the build before this one wrote them beside their names.)
        const fs::path temp = record.newInFence ? fence / NewFileName(target != record.design)
                                                : folder / PlacementTemporaryName(target, record.token);
        if (sys::rename(temp.c_str(), (folder / target).c_str()) != 0 && errno != ENOENT)
            return errno;
        Step(TPlaceStep::StepMade);
    }
    TListing listing = ListFolder(folder);
    if (!listing.mode)
        return EIO;
    const std::string infoName = InfoFilePathOf(fs::path(record.design)).filename().string();
    // The new files as the folder lists them: on a share that kept the name
    // of the entry a new file was renamed over, under that name.
    std::vector<std::string> placed;
    for (const std::string& target : targets)
        for (const std::string& name : PlacedAs(folder, listing, target))
            placed.push_back(name);
    const auto isPlaced = [&](const std::string& name) {
        return std::find(placed.begin(), placed.end(), name) != placed.end();
    };
    // Every design of its name in any case is replaced: none of them keeps
    // an information file of its name.
    std::vector<std::string> replaced = AnyCase(listing, record.design);
    replaced.push_back(record.design);
    std::vector<std::string> going;
    for (const std::string& name : AnyCase(listing, record.design))
        if (!isPlaced(name))
            going.push_back(name);
    for (const std::string& name : AnyCase(listing, infoName)) {
        if (isPlaced(name) || (!record.info.empty() ? name == record.info : ReadByAnother(listing, name, replaced)))
            continue;
        going.push_back(name);
    }
    if (const int error = LookAtKinds(folder, listing, going))
        return error;
    std::erase_if(going, [&](const std::string& name) { return listing.folders.count(name) > 0; });
    return MoveAllIn(folder, fence, going, meeting, moved);
}

// The entries of the hidden folder of a kind ('i', 'd').
std::vector<std::string> OfKind(const std::vector<std::string>& inFence, char kind) {
    std::vector<std::string> found;
    for (const std::string& name : inFence)
        if (const auto entry = FenceEntry(name); entry && entry->first == kind)
            found.push_back(name);
    return found;
}

// The steps' answer where a file of a delete or rename cannot be moved for
// good, or another finisher found so: the change is taken back (TakeBack).
constexpr int kTakeBack = -2;

// The name a file of a delete or rename had, as its entry in the hidden
// folder keeps it (a long one by its extension alone: the design's name
// tells the rest).
std::string NameBefore(const TPlacementRecord& record, const std::string& entry) {
    const std::string kept = FenceEntry(entry)->second;
    if (kept.empty() || kept[0] != '~')
        return kept;
    return StemOf(record.design) + fs::path(kept).extension().string();
}

// Whether a delete's or rename's design, which was there when it was
// decided made, was moved already: in its hidden folder, gone from its name
// (a delete's), or at its new name (a rename's), as inFence and the listing
// made while the record held its names show them.
bool DesignMovedIn(const TPlacementRecord& record, const std::vector<std::string>& inFence, const TListing& listing) {
    if (record.kind == TPlacementRecord::TKind::Rename)
        return !OfKind(inFence, 'd').empty() || !AnyCase(listing, record.newDesign).empty();
    if (!Listed(listing, record.design))
        return true;
    for (const std::string& entry : OfKind(inFence, 'g'))
        if (NameBefore(record, entry) == record.design)
            return true;
    return false;
}

// A delete's decision from the folder's names: its design is there.
char DeleteDecision(const TListing& listing, const TPlacementRecord& record) {
    return Listed(listing, record.design) && !listing.folders.count(record.design) ? 'm' : 'n';
}

// The decision of a save of an information file made only where none is
// there, from the folder's names: its design is there, and no name of its
// information file in any case (a folder's neither).
char InfoNewDecision(const TListing& listing, const TPlacementRecord& record) {
    if (DeleteDecision(listing, record) != 'm')
        return 'n';
    for (const std::string& name : listing.names)
        if (SameNameAnyCase(name, record.info))
            return 'n';
    return 'm';
}

// A delete's steps: its design, then its information file, into the hidden
// folder. One that cannot be moved for good (forGood) stays where it is once
// the design is in the hidden folder (it came after, another's); where the
// design cannot be moved, refused tells why, and the delete is taken back.
int DeleteSteps(const fs::path& folder, const fs::path& fence, const TPlacementRecord& record, const TListing& listing,
                TMeeting& meeting, std::vector<std::string>& moved, const std::function<bool(int)>& forGood,
                int& refused) {
    const std::string infoName = InfoFilePathOf(fs::path(record.design)).filename().string();
    std::vector<std::string> going;
    if (Listed(listing, record.design) && !listing.folders.count(record.design))
        going.push_back(record.design);
    for (const std::string& name : AnyCase(listing, infoName))
        if (!ReadByAnother(listing, name, {record.design}))
            going.push_back(name);
    for (const std::string& name : going) {
        std::string placed;
        const int error = MoveIn(folder, fence, name, 'g', meeting, &placed);
        if (error == 0)
            moved.push_back(placed);
        meeting.designMoved = meeting.designMoved || (error == 0 && name == record.design);
        if (error == 0 || error == ENOENT)
            continue;
        if (!forGood(error))
            return error;
        std::vector<std::string> inFence;
        if (const int listError = ListNames(fence, inFence))
            return listError;
        if (TakenBackFor(inFence) == 0 && DesignMovedIn(record, inFence, listing))
            continue;
        refused = error;
        return kTakeBack;
    }
    return 0;
}

// A rename's information file: the one its design reads (its own name
// first, then any case), and the new one's name.
struct TRenameInfo {
    std::string info;    // empty: none
    bool shared = false; // another design reads it: it stays, the renamed design takes a copy
    std::string newInfo;
};

TRenameInfo RenameInfoOf(const TListing& listing, const TPlacementRecord& record) {
    TRenameInfo found;
    const std::string own = InfoFilePathOf(fs::path(record.design)).filename().string();
    const std::vector<std::string> infos = AnyCase(listing, own);
    if (!infos.empty())
        found.info = Listed(listing, own) ? own : infos.front();
    if (!found.info.empty()) {
        found.shared = ReadByAnother(listing, found.info, {record.design});
        found.newInfo = StemOf(record.newDesign) + fs::path(found.info).extension().string();
    }
    return found;
}

// The error opening path for reading gives, as a rename reads an
// information file: 0 when it opened.
int OpenForReading(const fs::path& path) {
    const int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno;
    sys::close(fd);
    return 0;
}

// A file gone, as a share may tell it.
bool GoneError(int error) {
    return error == ENOENT || error == ESTALE;
}

// Whether the information file a rename reads (its design's own name
// first, else one of its name in any case) can be opened for reading by
// this user: 0, or the error. touch is shown each file first; false: not
// answered, nothing looked at.
int RenameInfoUnreadable(const fs::path& folder, const TPlacementRecord& record,
                         const std::function<bool(const fs::path&)>& touch, bool& answered) {
    const fs::path own = InfoFilePathOf(folder / record.design);
    if (!(answered = touch(own)))
        return 0;
    if (const int error = OpenForReading(own); !GoneError(error))
        return error;
    const TListing listing = ListFolder(folder);
    const std::string info = RenameInfoOf(listing, record).info;
    if (info.empty())
        return 0;
    if (!(answered = touch(folder / info)))
        return 0;
    const int error = OpenForReading(folder / info);
    return GoneError(error) ? 0 : error;
}

// A rename's decision from the folder's names: its design is there, and the
// new name is free for it and its information file.
char RenameDecision(const TListing& listing, const TPlacementRecord& record) {
    if (!Listed(listing, record.design) || listing.folders.count(record.design))
        return 'n';
    for (const std::string& name : listing.names)
        if (SameNameAnyCase(name, record.newDesign) && name != record.design)
            return 'n';
    const TRenameInfo info = RenameInfoOf(listing, record);
    const std::string newOwn = InfoFilePathOf(fs::path(record.newDesign)).filename().string();
    for (const std::string& name : listing.names)
        if (SameNameAnyCase(name, newOwn) && (info.info.empty() || name != info.info || info.shared))
            return 'n';
    if (!info.info.empty() && ReadByAnother(listing, newOwn, {record.design}))
        return 'n';
    return 'm';
}

// Writes an information file whole in the hidden folder and gives it the
// name target (over one another finisher gave it: the same bytes; a write
// or move made late finds no hidden folder).
int PlaceInfoFromFence(const fs::path& folder, const fs::path& fence, const std::string& bytes, mode_t mode,
                       const std::string& target, TMeeting& meeting) {
    const fs::path part = fence / (std::string(kNewInfo) + "." + Nonce());
    if (const int error = WriteNewFile(part, bytes, mode))
        return error;
    meeting.confirmed = true;
    if (mode & ~0666)
        sys::chmod(part.c_str(), mode);
    if (meeting.announce)
        meeting.announce(folder / target);
    if (sys::rename(part.c_str(), (folder / target).c_str()) != 0) {
        const int error = errno;
        sys::unlink(part.c_str());
        return error;
    }
    meeting.madeStep = true;
    Step(TPlaceStep::StepMade);
    return 0;
}

// Writes the rename's new information file from source (its bytes holding
// the new name, unless write-protected) and gives it its name.
int WriteNewInfo(const fs::path& folder, const fs::path& fence, const fs::path& source, const std::string& newInfo,
                 const TPlacementRecord& record, TMeeting& meeting) {
    mode_t mode = 0644;
    errno = 0;
    const std::optional<std::string> bytes = ReadWhole(source, mode, kRecordLimit * 64);
    if (!bytes)
        return errno ? errno : EIO;
    const std::string written = (mode & S_IWUSR) ? RenamedInfoBytes(*bytes, StemOf(record.newDesign)) : *bytes;
    return PlaceInfoFromFence(folder, fence, written, mode, newInfo, meeting);
}

// The information file a save of it alone replaces, as the folder lists it
// now: its record's name, else one of its name in another case, else (none
// there) its record's name.
std::string InfoReplaced(const TListing& listing, const TPlacementRecord& record) {
    const std::vector<std::string> found = AnyCase(listing, record.info);
    if (found.empty() || std::find(found.begin(), found.end(), record.info) != found.end())
        return record.info;
    return found.front();
}

// The step of a save of an information file alone, decided made: the file
// its writer wrote (which stays in the hidden folder until the record ends)
// takes the name of the information file of its name, written whole in the
// hidden folder first; where its record says so, it keeps what lies past
// the header of the file it replaces, as that file is now. Two finishers at
// once place the same bytes.
int InfoAloneSteps(const fs::path& folder, const fs::path& fence, const TPlacementRecord& record,
                   const TListing& listing, TMeeting& meeting) {
    const std::string target = InfoReplaced(listing, record);
    mode_t mode = 0644;
    errno = 0;
    const fs::path written = fence / NewFileName(true);
    std::optional<std::string> bytes = ReadWhole(written, mode, kRecordLimit * 64);
    // Gone: its hidden folder is being closed, or was, by another, who goes
    // on to close it only once its step was made; nothing is left to make
    // but the end. That rests on a second look that finds it so (an answer
    // lost on its way may tell a file that is there gone).
    if (!bytes) {
        const int error = errno;
        if (error == ENOENT)
            return Gone(written) ? 0 : EIO;
        return error ? error : EIO;
    }
    if (record.keepsTail) {
        mode_t replacedMode = 0;
        std::optional<std::string> replaced;
        bool absent = false;
        int error = 0;
        // A file that went between its open and its read was replaced by
        // another finisher's step, which kept the same tail: it is read
        // again. Only a name that holds nothing leaves nothing to keep.
        for (int look = 0; look < 4; ++look) {
            errno = 0;
            replaced = ReadWhole(folder / target, replacedMode, kRecordLimit * 64);
            error = errno;
            if (replaced || !GoneError(error))
                break;
            struct stat st {};
            if (sys::lstat((folder / target).c_str(), &st) != 0 && GoneError(errno)) {
                absent = true;
                break;
            }
        }
        // A file there that cannot be read may hold what lies past its
        // header: it is not replaced without it.
        if (!replaced && !absent)
            return error && !GoneError(error) ? error : EIO;
        bytes->resize(std::min(bytes->size(), kInfoHeaderSize));
        if (replaced && replaced->size() > kInfoHeaderSize)
            bytes->append(*replaced, kInfoHeaderSize);
    }
    return PlaceInfoFromFence(folder, fence, *bytes, mode, target, meeting);
}

// RenameSteps' answer where another finisher decided the rename not made
// before any of its steps.
constexpr int kDecidedNotMade = -1;

// Whether a move of a delete's or rename's file that failed with error
// fails so for whoever meets the record: a folder or no folder on the way, a
// name that does not fit, another file system. One this user may not make
// counts only where the record's writer may not make it either (this call
// is its writer, or runs as the user whose lock the record lies in);
// another leaves it to one who may.
bool RefusedForGood(const fs::path& folder, const TPlacementRecord& record, int error, const TMeeting& meeting) {
    switch (error) {
    case ENAMETOOLONG:
    case EXDEV:
    case ENOTDIR:
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST:
        return true;
    case EACCES:
    case EPERM: {
        if (meeting.ownToken == record.token)
            return true;
        struct stat st {};
        return sys::lstat((folder / LockName(PrimaryLock(record))).c_str(), &st) == 0 &&
               st.st_uid == platform::Files().EffectiveUser();
    }
    default:
        return false; // not answered: the record stays for the next listing
    }
}

// The copies a rename's information file took at the new name, as a rename
// taken back finds them in the folder: its names that are the new design's
// information file in any case (the rename was decided only where none
// was, and under its locks no other placement puts one there). None where
// the new name is the old one in another case: the information file
// replaces its copy as it goes back.
std::vector<std::string> CopiesAtNewName(const fs::path& folder, const TPlacementRecord& record, int& error) {
    error = 0;
    if (SameNameAnyCase(StemOf(record.newDesign), StemOf(record.design)))
        return {};
    const TListing listing = ListFolder(folder);
    if (!listing.mode) {
        error = listing.error ? listing.error : EIO;
        return {};
    }
    return AnyCase(listing, InfoFilePathOf(fs::path(record.newDesign)).filename().string());
}

int RenameSteps(const fs::path& folder, const fs::path& fence, const TPlacementRecord& record,
                const TListing& listing, std::vector<std::string> inFence, TMeeting& meeting, int& refused) {
    // 1. The information file: into the hidden folder (unless another
    // design reads it), then a copy holding the new name takes the new
    // name; the design goes only once that is done. What this call made is
    // known to it; where a step finds another came first (ENOENT), the
    // hidden folder and the new name are looked at again.
    const TRenameInfo info = RenameInfoOf(listing, record);
    bool infoThere = !info.info.empty() && !info.shared;
    std::optional<bool> newThere; // none: as the listing showed it
    for (int step = 0; step < 8; ++step) {
        const std::vector<std::string> olds = OfKind(inFence, 'i');
        const std::string newInfo =
            !olds.empty() ? StemOf(record.newDesign) + fs::path(FenceEntry(olds.front())->second).extension().string()
                          : info.newInfo;
        if (newInfo.empty())
            break; // it has none
        if (!newThere)
            newThere = Listed(listing, newInfo);
        if (*newThere)
            break;
        int error = 0;
        std::string placed;
        if (olds.empty() && info.shared && DecisionOf(inFence) == 0) {
            // The information file stays for the design that reads it too,
            // so nothing of this rename would be seen in the hidden folder
            // once its copy took the new name: another finisher, looking
            // then, would find the new name taken and decide the rename
            // not made. The decision is kept first.
            int decideError = 0;
            const char kept = Decide(fence, 'm', decideError);
            if (kept == 'n')
                return kDecidedNotMade;
            if (kept == 0)
                return decideError != 0 ? decideError : ENOENT;
            inFence.push_back(std::string(kMade));
        }
        if (!olds.empty() || info.shared) {
            error = WriteNewInfo(folder, fence, !olds.empty() ? fence / olds.front() : folder / info.info, newInfo,
                                 record, meeting);
            if (error == 0)
                break;
        } else if (infoThere) {
            // One this finisher may not read stays where it is (one that
            // may makes the step); the record's writer found it readable
            // right before it made the record.
            if (meeting.ownToken != record.token)
                if (const int unreadable = OpenForReading(folder / info.info); unreadable && !GoneError(unreadable))
                    return unreadable;
            error = MoveIn(folder, fence, info.info, 'i', meeting, &placed);
            infoThere = false;
            if (error == 0)
                inFence.push_back(placed);
        } else {
            break; // moved and taken in by another, who came further
        }
        if (error == ENOENT) {
            // Another came first: where it came to is looked at again.
            if (const int listError = ListNames(fence, inFence))
                return listError;
            struct stat st {};
            newThere = sys::lstat((folder / newInfo).c_str(), &st) == 0;
        } else if (error != 0) {
            return error;
        }
    }
    // 2. The design: into the hidden folder, and from there to its new name.
    // A move of it that fails for good takes the rename back, as does one
    // who finds it taken back.
    const auto takeBack = [&](int error) {
        refused = TakenBackFor(inFence);
        if (refused == 0 && error != 0 && RefusedForGood(folder, record, error, meeting))
            refused = error;
        return refused != 0;
    };
    if (takeBack(0))
        return kTakeBack;
    if (Listed(listing, record.design)) {
        std::string placed;
        const int error = MoveIn(folder, fence, record.design, 'd', meeting, &placed);
        if (error == 0)
            inFence.push_back(placed);
        else if (error != ENOENT) {
            if (!takeBack(error))
                return error;
            // (A file at its name that came after the design moved stays.)
            if (const int listError = ListNames(fence, inFence))
                return listError;
            if (TakenBackFor(inFence) != 0 || !DesignMovedIn(record, inFence, listing))
                return kTakeBack;
            refused = 0;
        } else if (const int listError = ListNames(fence, inFence))
            return listError;
        else if (takeBack(0))
            return kTakeBack;
    }
    for (const std::string& name : OfKind(inFence, 'd')) {
        if (meeting.announce)
            meeting.announce(folder / record.newDesign);
        if (sys::rename((fence / name).c_str(), (folder / record.newDesign).c_str()) != 0) {
            const int error = errno;
            if (error == ENOENT) {
                meeting.othersSeen = true; // moved on by another, or back
                continue;
            }
            return takeBack(error) ? kTakeBack : error;
        }
        meeting.madeStep = true;
        meeting.designMoved = true;
        Step(TPlaceStep::StepMade);
    }
    return 0;
}

// Takes back a delete or rename whose file cannot be moved for good
// (error), as whoever meets it does: that is kept in its hidden folder
// first, so that whoever comes later takes it back too, then what it moved
// goes back to its name: a delete's files; a rename's design, then the copy
// of its information file leaves the new name (into the hidden folder,
// which goes with it), and the information file goes back. Under the
// record's locks nothing but its own steps puts a file at these names. 0
// once done (ENOENT: the hidden folder went meanwhile).
int TakeBack(const fs::path& folder, const fs::path& fence, const TPlacementRecord& record,
             std::vector<std::string>& inFence, int error, TMeeting& meeting) {
    if (TakenBackFor(inFence) == 0)
        if (const int kept = WriteNewFile(fence / TakenBackName(error), {}, 0644, nullptr, false);
            kept != 0 && kept != EEXIST)
            return kept;
    if (const int listError = ListNames(fence, inFence))
        return listError;
    meeting.confirmed = true;
    const auto moveOut = [&](const std::string& entry, const std::string& name) {
        if (meeting.announce)
            meeting.announce(folder / name);
        if (sys::rename((fence / entry).c_str(), (folder / name).c_str()) != 0)
            return errno == ENOENT ? 0 : errno;
        meeting.madeStep = true;
        Step(TPlaceStep::StepMade);
        return 0;
    };
    if (record.kind == TPlacementRecord::TKind::Delete) {
        for (const std::string& entry : OfKind(inFence, 'g'))
            if (const int moveError = moveOut(entry, NameBefore(record, entry)))
                return moveError;
        return 0;
    }
    for (const std::string& entry : OfKind(inFence, 'd'))
        if (const int moveError = moveOut(entry, record.design))
            return moveError;
    int listError = 0;
    for (const std::string& copy : CopiesAtNewName(folder, record, listError))
        if (const int moveError = MoveIn(folder, fence, copy, 'g', meeting); moveError != 0 && moveError != ENOENT)
            return moveError;
    if (listError)
        return listError;
    for (const std::string& entry : OfKind(inFence, 'i'))
        if (const int moveError = moveOut(entry, NameBefore(record, entry)))
            return moveError;
    return 0;
}

// A rename holds its second name too: a lock of that name whose record
// says where the rename's record lies. 0 once held.
int JoinSecondName(const fs::path& folder, const TPlacementRecord& record, const std::string& second,
                   TMeeting& meeting) {
    TPlacementRecord joined;
    joined.token = record.token;
    joined.kind = TPlacementRecord::TKind::Joined;
    joined.primary = RenameLocks(record).first;
    const TFolderFacts facts = meeting.facts ? *meeting.facts : FactsOf(folder);
    const fs::path making = folder / MakingName(NewToken());
    if (const int error = MakeOwnFolder(making, facts))
        return error;
    // (Not synced: a lock cut short so is taken for damaged, and goes.)
    int error =
        WriteNewFile(making / RecordFileName(record.token), EncodePlacementRecord(joined), facts.mode, &facts, false);
    bool moved = false;
    if (error == 0) {
        TMeeting deeper{meeting.notices, meeting.announce, meeting.depth + 1, meeting.writer, {}, meeting.facts};
        error = TakeLock(folder, LockName(second), making, record.token, deeper, {}, {}, meeting.writer, &moved);
    }
    // (Left where another finisher joined first.)
    if (!moved)
        RemoveFolderWhole(making);
    return error;
}

// The end of a record of this build: its hidden folder removed (a delete's
// or rename's decision first kept for its writer in ".<token>.ended" unless
// its writer ends it), a rename's second lock let go, then the
// record and its lock. names: what the hidden folder is known to hold
// (none: it is listed). takenBack: the error a delete or rename taken back
// met, where its hidden folder told so.
int EndRecord5(const fs::path& folder, const std::string& lockName, const TPlacementRecord& record, bool fenceThere,
               bool keep, std::optional<std::vector<std::string>> names, bool* closedByAnother = nullptr,
               bool* closedHere = nullptr, bool* othersSeen = nullptr, int* takenBack = nullptr,
               bool* emptiedMade = nullptr) {
    const fs::path fence = folder / FenceName(record.token);
    bool others = false;       // another finisher seen at it
    bool afterNotEmpty = false; // listed again as it was found not empty
    const bool rename = record.kind == TPlacementRecord::TKind::Rename;
    bool removedHere = false; // the hidden folder removed by this call
    int back = 0;             // taken back, as the hidden folder told it once
    for (int tries = 0; fenceThere && tries < 8; ++tries) {
        // (A move that landed late comes in between: what it brought was
        // the placement's, and goes with the rest; a renamed design in it
        // takes its new name first.)
        if (!names || rename) {
            names.emplace();
            if (const int error = ListNames(fence, *names); error == ENOENT && Gone(fence)) {
                fenceThere = false; // closed by another
                if (closedByAnother)
                    *closedByAnother = true;
                break;
            } else if (error != 0) {
                return error;
            }
        }
        // (Taken back: what a delete or rename moved goes back to its
        // name; a rename's copy of its information file goes.)
        if (record.kind != TPlacementRecord::TKind::Save && back == 0) {
            back = TakenBackFor(*names);
            // (Another that takes it back may not have come to the copy,
            // or one of its copies landed late.)
            int listError = 0;
            for (const std::string& copy :
                 back && rename ? CopiesAtNewName(folder, record, listError) : std::vector<std::string>()) {
                const std::string into = InFence('g', copy);
                if (sys::rename((folder / copy).c_str(), (fence / into).c_str()) == 0)
                    names->push_back(into);
                else if (errno != ENOENT)
                    return errno;
            }
            if (listError)
                return listError;
        }
        const bool del = record.kind == TPlacementRecord::TKind::Delete;
        for (std::string& name : *names)
            if (const auto entry = FenceEntry(name);
                entry && ((rename && (entry->first == 'd' || (back && entry->first == 'i'))) ||
                          (del && back && entry->first == 'g'))) {
                const std::string to = entry->first != 'd' ? NameBefore(record, name)
                                       : back              ? record.design
                                                           : record.newDesign;
                if (sys::rename((fence / name).c_str(), (folder / to).c_str()) != 0 && errno != ENOENT)
                    return errno;
                name.clear();
            }
        names->erase(std::remove(names->begin(), names->end(), std::string()), names->end());
        if (emptiedMade)
            *emptiedMade = back == 0 && DecisionOf(*names) == 'm';
        // (What came in after this call emptied it came by another's hand,
        // or late; what the share keeps for a reader is no finisher's.)
        others = others || DecisionOf(*names) != 0 ||
                 (afterNotEmpty && std::any_of(names->begin(), names->end(),
                                               [](const std::string& name) { return !KeptByShare(name); }));
        // The decision kept for the writer goes into a folder made for it:
        // the hidden folder itself goes, never only takes another name, as a
        // move that comes late goes into the folder it was sent to under any
        // name that folder took (a share names it by its handle).
        if (const char decision = keep ? (back ? 'b' : DecisionOf(*names)) : 0) {
            const fs::path ended = folder / EndedName(record.token);
            const TFolderFacts facts = FactsOf(folder);
            int error = MakeOwnFolder(ended, facts);
            // (One kept there already, by a finisher cut short, holds.)
            if (error == EEXIST)
                error = DecisionOf(NamesIn(ended)) != 0 ? EEXIST : 0;
            if (error == 0)
                error = WriteNewFile(ended / (decision == 'b'   ? TakenBackName(back)
                                              : decision == 'm' ? std::string(kMade)
                                                                : std::string(kNotMade)),
                                     {}, 0644, nullptr, false);
            // (The kept folder gone before the decision was in it, with the
            // hidden folder: the writer ended the record meanwhile and took
            // it away, having read its decision itself.)
            if (error == ENOENT && Gone(fence)) {
                fenceThere = false;
                if (closedByAnother)
                    *closedByAnother = true;
                break;
            }
            if (error != 0 && error != EEXIST)
                return error;
        }
        if (!EmptyFence(fence, *names, false, &others))
            return errno ? errno : EIO;
        // A file the share keeps there for a reader that holds it open is
        // the share's: the hidden folder goes all the same, under a name of
        // its own that no step uses (a move sent to it late lands there, and
        // the listings put it back), and the listings remove it once the
        // share let that file go.
        const bool keptByShare = std::any_of(names->begin(), names->end(), [](const std::string& name) {
            return KeptByShare(name);
        });
        const int error =
            (keptByShare ? sys::rename(fence.c_str(), (folder / LeftName(record.token)).c_str()) : sys::rmdir(fence.c_str())) == 0
                ? 0
                : errno;
        removedHere = removedHere || error == 0;
        if (error == 0 || error == ENOENT)
            fenceThere = false;
        else if (error != ENOTEMPTY && error != EEXIST)
            return error;
        afterNotEmpty = fenceThere;
        if (error == ENOENT && closedByAnother)
            *closedByAnother = true;
        names.reset();
    }
    if (fenceThere)
        return EBUSY;
    // A decision kept for the writer stays until the writer has read it:
    // the hidden folder may have been closed by another finisher, whose
    // decision the writer reads. Where the writer closed it itself, the
    // writer removes whatever was kept (ChangeDesign); one that no writer
    // reads (it died) goes by the listings.
    if (closedHere)
        *closedHere = removedHere;
    if (takenBack)
        *takenBack = back;
    if (othersSeen)
        *othersSeen = *othersSeen || others;
    if (rename) {
        if (const std::string second = RenameLocks(record).second; !second.empty()) {
            const fs::path join = folder / LockName(second);
            if ((sys::unlink((join / RecordFileName(record.token)).c_str()) == 0 || errno == ENOENT) &&
                sys::rmdir(join.c_str()) != 0 && (errno == ENOTEMPTY || errno == EEXIST))
                MoveOutWhatOnlyTheShareKeeps(join);
        }
    }
    const fs::path lock = folder / lockName;
    if (sys::unlink((lock / RecordFileName(record.token)).c_str()) != 0 && errno != ENOENT)
        return errno;
    if (sys::rmdir(lock.c_str()) != 0) {
        if (errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
            return errno;
        if (errno != ENOENT)
            MoveOutWhatOnlyTheShareKeeps(lock);
    }
    Step(TPlaceStep::Ended);
    return 0;
}

// Whether a record's placement is decided once, by the first to come, as
// the folder's names are while it holds them (a delete, a rename, a save of
// an information file alone, made only while its design is there); a save
// of a design is always made.
bool Decides(const TPlacementRecord& record) {
    return record.kind != TPlacementRecord::TKind::Save || record.designStays;
}

TFinished5 Finish5(const fs::path& folder, const std::string& lockName, const TPlacementRecord& record,
                   TMeeting& meeting) {
    using TKind = TPlacementRecord::TKind;
    const fs::path fence = folder / FenceName(record.token);
    // The writer right after it made its record knows its hidden folder
    // empty and nothing decided; another lists it.
    const bool fresh = meeting.ownToken == record.token;
    std::vector<std::string> inFence;
    if (!fresh) {
        if (const int error = ListNames(fence, inFence); error == ENOENT && Gone(fence)) {
            // Its hidden folder was closed: the record ends.
            TFinished5 finished;
            finished.error = EndRecord5(folder, lockName, record, false, false, {});
            finished.ended = finished.error == 0;
            finished.closedByAnother = true;
            return finished;
        } else if (error != 0) {
            return {error, 0, false};
        }
    }
    TFinished5 finished;
    finished.decision = !Decides(record) ? 'm' : DecisionOf(inFence);
    if (record.kind == TKind::Rename && finished.decision == 0) {
        if (const std::string second = RenameLocks(record).second; !second.empty()) {
            if (meeting.depth > 32)
                return {ELOOP, 0, false};
            if (const int error = JoinSecondName(folder, record, second, meeting))
                return {error, 0, false};
        }
    }
    int error = 0;
    std::vector<std::string> moved; // what this call moved into the hidden folder
    bool known = fresh;              // and whether that is all it holds, as far as this call knows
    // (A save of an information file alone keeps its new file there until the end.)
    if (record.designStays)
        moved.push_back(NewFileName(true));
    if (!Decides(record)) {
        error = SaveSteps(folder, fence, record, meeting, moved);
    } else {
        TListing listing = ListFolder(folder);
        if (!listing.mode)
            return {EIO, finished.decision, false};
        // What it moves, where the listing did not tell its kind, is looked
        // at: a folder of the name is neither deleted nor renamed.
        std::vector<std::string> moving =
            AnyCase(listing, InfoFilePathOf(fs::path(record.design)).filename().string());
        if (Listed(listing, record.design))
            moving.push_back(record.design);
        if (const int error = LookAtKinds(folder, listing, moving))
            return {error, finished.decision, false};
        finished.designListed = Listed(listing, record.design) && !listing.folders.count(record.design);
        if (finished.decision == 0) {
            // Decided from the folder's names as they were before any step
            // (the design there, the new name free): where its names may
            // show steps made already (a design gone, an information file
            // gone), the hidden folder tells whether they were, or what the
            // first to decide kept there. Decisions alike or harmless: one
            // that sees nothing left to make makes nothing.
            // (A save of an information file alone decides as a delete does,
            // one made only where none is there by its names too.)
            const char fromNames = record.kind == TKind::Rename ? RenameDecision(listing, record)
                                   : record.infoNew              ? InfoNewDecision(listing, record)
                                                                 : DeleteDecision(listing, record);
            // (Names that say "not made" may show a step another made: a
            // shared information file's copy at the new name.)
            const bool untouched =
                fromNames == 'm' && (record.kind == TKind::Delete ||
                                     (Listed(listing, record.design) && !RenameInfoOf(listing, record).info.empty()));
            finished.decision = fromNames;
            if (!fresh || !untouched) {
                error = ListNames(fence, inFence);
                known = false;
                meeting.confirmed = error == 0;
                if (error != 0)
                    finished.decision = 0; // (closed by another: it kept the decision)
                if (error == 0) {
                    finished.decision = DecisionOf(inFence);
                    meeting.othersSeen = meeting.othersSeen || finished.decision != 0;
                    // Names that say "not made" beside a hidden folder that
                    // holds nothing: another finisher may have made every
                    // step and, ending the record, taken its decision out
                    // of the hidden folder into the one kept for the
                    // writer (made before the decision left): that holds.
                    // (A change taken back is left to be met as it is.)
                    if (finished.decision == 0 && fromNames == 'n' && inFence.empty())
                        if (const char kept = DecisionOf(NamesIn(folder / EndedName(record.token)));
                            kept == 'm' || kept == 'n') {
                            finished.decision = kept;
                            meeting.othersSeen = true;
                        }
                    if (finished.decision == 0)
                        finished.decision =
                            !OfKind(inFence, 'g').empty() || !OfKind(inFence, 'i').empty() || !OfKind(inFence, 'd').empty()
                                ? 'm'
                                : fromNames;
                    // The decision is kept for the record's writer, who
                    // decides alike without keeping one.
                    if (!fresh && DecisionOf(inFence) == 0)
                        finished.decision = Decide(fence, finished.decision, error);
                }
            }
        } else {
            known = false;
        }
        if (error == 0 && finished.decision == 'm') {
            if (record.kind == TKind::Delete) {
                error = DeleteSteps(
                    folder, fence, record, listing, meeting, moved,
                    [&](int failed) { return RefusedForGood(folder, record, failed, meeting); }, finished.refused);
            } else if (record.designStays) {
                error = InfoAloneSteps(folder, fence, record, listing, meeting);
            } else {
                error = RenameSteps(folder, fence, record, listing, inFence, meeting, finished.refused);
            }
            if (error == kDecidedNotMade) {
                finished.decision = 'n';
                error = 0;
            }
        }
        if (error == kTakeBack || (error == 0 && finished.decision == 'b')) {
            finished.decision = 'b';
            if (finished.refused == 0)
                finished.refused = TakenBackFor(inFence);
            error = TakeBack(folder, fence, record, inFence, finished.refused, meeting);
            known = false;
        }
    }
    if (error == ENOENT && !Exists(fence))
        error = 0; // ended by another meanwhile: what is left is the end
    if (error == 0)
        error = SyncFolder(folder);
    // A delete's or rename's writer that ends its record reads its decision
    // here: nothing of it is kept for later.
    const bool keep = Decides(record) && !fresh;
    int back = 0;
    if (error == 0)
        error = EndRecord5(folder, lockName, record, true, keep,
                           known ? std::optional<std::vector<std::string>>(moved) : std::nullopt,
                           &finished.closedByAnother, &finished.closedHere, &meeting.othersSeen, &back,
                           &meeting.emptiedMade);
    if (back != 0) {
        finished.decision = 'b';
        finished.refused = back;
    }
    if (error == 0 && !finished.closedByAnother)
        meeting.confirmed = true; // it closed the hidden folder itself
    finished.error = error;
    finished.ended = error == 0;
    // Taken back, its hidden folder closed here by another than its writer
    // (only one closes it): told, as its writer may be waiting no more.
    if (!fresh && finished.ended && finished.closedHere && finished.decision == 'b')
        meeting.notices.push_back(TakenBack(folder, record, finished.refused));
    return finished;
}

// Finishes a whole record met in a lock (one of this build, a rename's
// joined name through the rename's record, or an earlier build's).
int FinishMet(const fs::path& folder, const std::string& lockName, const TMet& met, TMeeting& meeting) {
    const TPlacementRecord& record = *met.record;
    if (record.version < 5) {
        return Finish(folder, lockName, record, meeting.notices).error;
    }
    if (record.kind != TPlacementRecord::TKind::Joined)
        return Finish5(folder, lockName, record, meeting).error;
    // A rename's second name: its record lies in the lock of its first.
    // That it is gone rests on two looks that find it so (an answer lost on
    // its way may tell a file that is there gone).
    TMet primary;
    bool there = false;
    for (int look = 0; look < 2 && !there; ++look) {
        primary = Meet(folder, LockName(record.primary));
        if (primary.kind == TMet::TKind::Unanswered)
            return Forbidden(primary.error) ? primary.error : EIO;
        there = primary.kind == TMet::TKind::Whole && primary.record->version == 5 &&
                primary.record->token == record.token;
    }
    if (!there) {
        // The rename ended (this lock was taken by a call that came late):
        // it holds the name no more.
        const fs::path lock = folder / lockName;
        if (sys::unlink((lock / RecordFileName(record.token)).c_str()) == 0 || errno == ENOENT)
            if (sys::rmdir(lock.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
                return errno;
        return 0;
    }
    if (meeting.depth > 32)
        return ELOOP;
    TMeeting deeper{meeting.notices, meeting.announce, meeting.depth + 1, meeting.writer, {}, meeting.facts};
    return Finish5(folder, LockName(record.primary), *primary.record, deeper).error;
}

// Everything a placement makes before its record lies in its own hidden
// folder (".<token>.own"), so that one cut short leaves one entry: first the
// folder, then in it the folder its record is made in, then a save's new
// files, then the record. One rename of the record's folder out of it makes
// the record (TakeLock). A listing that takes such a folder for abandoned
// claims it by renaming that record folder away (ClaimAbandoned): the two
// renames cannot both be made, so a writer that was only slow is told its
// save was not made, never half made.
// The folder a placement's record is made in: in its hidden folder.
fs::path MakingOf(const fs::path& folder, const std::string& token) {
    return folder / FenceName(token) / MakingName(token);
}

int BeginRecord(const fs::path& folder, const std::string& token, const TFolderFacts& facts) {
    const fs::path fence = folder / FenceName(token);
    if (const int error = MakeOwnFolder(fence, facts))
        return error;
    if (const int error = MakeOwnFolder(MakingOf(folder, token), facts)) {
        sys::rmdir(fence.c_str());
        return error;
    }
    return 0;
}

// Removes what a writer made before its record, once the record is not
// made: the new files first and the record's folder last but one, so that a
// removal cut short leaves a folder a listing can claim.
void DropBegun(const fs::path& fence, const std::string& token) {
    for (const bool info : {false, true})
        sys::unlink((fence / NewFileName(info)).c_str());
    const fs::path making = MakingOf(fence.parent_path(), token);
    sys::unlink((making / RecordFileName(token)).c_str());
    sys::rmdir(making.c_str());
    RemoveFolderWhole(fence);
}

// A record of this build made by its writer, in the hidden folder begun
// (BeginRecord), then moved out of it to be its lock. An error with nothing
// made: what was begun is gone again.
struct TMadeRecord {
    std::error_code error;
    fs::path fence;
};

TMadeRecord MakeRecord5(const fs::path& folder, const TPlacementRecord& record, const TFolderFacts& facts,
                        const std::function<bool()>& mayCommit, const std::function<void(bool)>& committed,
                        bool begun = false) {
    TMadeRecord made;
    made.fence = folder / FenceName(record.token);
    if (!begun)
        if (const int error = BeginRecord(folder, record.token, facts)) {
            made.error = ErrorOf(error);
            return made;
        }
    const fs::path making = MakingOf(folder, record.token);
    bool untold = false; // the rename that makes the record failed, and may land later
    int error =
        WriteNewFile(making / RecordFileName(record.token), EncodePlacementRecord(record), facts.mode, &facts);
    if (error == 0) {
        TNotices notices;
        TMeeting meeting{notices, {}, 0, true, {}, &facts};
        error = TakeLock(folder, LockName(PrimaryLock(record)), making, record.token, meeting, mayCommit, committed,
                         true, nullptr, &untold);
        for (const std::string& notice : notices)
            TellLater(folder, notice);
    }
    if (error == 0)
        return made;
    // Not made: unless the record went into the lock after all (a rename
    // answered with a failure, made later), nothing of it stays. Once the
    // record file is gone from where it was made, a rename landing later
    // moves a folder that holds no record.
    if (sys::unlink((making / RecordFileName(record.token)).c_str()) != 0) {
        const bool gone = errno == ENOENT;
        struct stat st {};
        if (sys::lstat((folder / LockName(PrimaryLock(record)) / RecordFileName(record.token)).c_str(), &st) == 0) {
            if (untold && committed)
                committed(true);
            return made;
        }
        // Claimed by a listing that took it for abandoned: not made.
        const fs::path dropped = folder / DroppedName(record.token);
        if (gone && sys::lstat(dropped.c_str(), &st) == 0) {
            if (untold && committed)
                committed(false);
            DropBegun(made.fence, record.token);
            RemoveFolderWhole(dropped);
            made.error = std::make_error_code(std::errc::no_such_file_or_directory);
            return made;
        }
        // A record gone from both places was made and finished by another
        // already: its hidden folder went with it.
        if (gone && sys::lstat(made.fence.c_str(), &st) != 0 && errno == ENOENT) {
            if (untold && committed)
                committed(true);
            return made;
        }
    }
    if (untold && committed)
        committed(false);
    DropBegun(made.fence, record.token);
    made.error = error == ECANCELED ? std::make_error_code(std::errc::operation_canceled) : ErrorOf(error);
    return made;
}

// An error of a step that this program cannot ever make there: it is not
// let read or change the file, or a name does not fit.
bool CannotEverBeMade(int error) {
    return error == EACCES || error == EPERM || error == ENAMETOOLONG;
}

// Ends a change whose writer cannot make a step, where nobody made one:
// its hidden folder goes first, and only while it is empty (no decision
// kept in it, nothing moved into it), so that a step another finisher makes
// after that finds no folder to go to and changes nothing. False when it
// stays (another goes on with the change).
bool EndUnmade(const fs::path& folder, const std::string& lockName, const TPlacementRecord& record) {
    if (sys::rmdir((folder / FenceName(record.token)).c_str()) != 0)
        return false;
    // (A record left without its hidden folder is ended by whoever meets it.)
    EndRecord5(folder, lockName, record, false, false, {});
    return true;
}

// What a delete's or rename's writer is told once its record was made and
// met: the decision its hidden folder keeps (then the kept folder goes), and
// what a change taken back met.
char ReadDecision(const fs::path& folder, const std::string& token, int& refused) {
    const fs::path fence = folder / FenceName(token);
    const fs::path ended = folder / EndedName(token);
    std::vector<std::string> names = NamesIn(fence);
    char decision = DecisionOf(names);
    refused = TakenBackFor(names);
    names = NamesIn(ended);
    if (decision == 0) {
        decision = DecisionOf(names);
        refused = TakenBackFor(names);
    }
    if (!names.empty() || decision != 0) {
        EmptyFence(ended, names, false);
        sys::rmdir(ended.c_str());
    }
    return decision;
}

// The decision another finisher kept for a delete's or rename's writer as
// it ended the record (0: none), which goes once read, and what a change
// taken back met.
char TakeKept(const fs::path& folder, const std::string& token, int* refused = nullptr) {
    const fs::path ended = folder / EndedName(token);
    const std::vector<std::string> names = NamesIn(ended);
    const char kept = DecisionOf(names);
    if (refused)
        *refused = TakenBackFor(names);
    if (!names.empty()) {
        EmptyFence(ended, names, false);
        sys::rmdir(ended.c_str());
    }
    return kept;
}

// A hidden folder left by the end of a record because the share kept a
// file in it for a reader (KeptByShare): what a move sent to it late
// brought goes back to its name (it came after the placement ended),
// anything else of the placement's goes, and the folder goes once the share
// let its files go. True when it changed a name.
bool EndLeft(const fs::path& folder, const std::string& name, TNotices& notices) {
    const fs::path left = folder / name;
    std::vector<std::string> inLeft;
    if (const int error = ListNames(left, inLeft); error == ENOTDIR)
        return sys::unlink(left.c_str()) == 0; // what the share kept in a lock, moved out of it
    else if (error != 0)
        return false;
    bool changed = false;
    for (const std::string& entry : inLeft) {
        if (KeptByShare(entry))
            continue;
        const auto moved = FenceEntry(entry);
        if (moved && std::string_view("gdi").find(moved->first) != std::string_view::npos &&
            PlainName(moved->second) && !IsPlacementFile(moved->second))
            PutBack(left / entry, folder / moved->second, notices);
        else if (sys::unlink((left / entry).c_str()) != 0 && (errno == EISDIR || errno == EPERM))
            RemoveFolderWhole(left / entry);
        changed = true;
    }
    if (sys::rmdir(left.c_str()) == 0)
        changed = true;
    return changed;
}

// ---- What placements cut short left ----
//
// A placement cut short before its record leaves its hidden folder
// (".<token>.own", holding the folder its record was being made in and a
// save's new files); the build before this one left them beside it
// (".<token>.making", ".<target>.<token>.saving"). Each is told from the
// listing's names (no record of its token holds a lock), with no look at
// it. It goes once it is abandoned: unchanged for abandonedMs by its
// share's own clock (its date against that of a file just made there; this
// computer's clock, or how long this program ran, tells nothing of it).
// What this program learnt of a leftover's age is kept, so that a listing
// looks at one only once it may be due, and at a few new ones: a folder
// holding many costs a listing no more calls than one holding few.

// A name a placement cut short leaves, or one a listing left on its way.
bool IsLeftover(const std::string& name) {
    return !MakingToken(name).empty() || !TokenBefore(name, kFenceEnd).empty() ||
           !TokenBefore(name, kEndedEnd).empty() || !TokenBefore(name, kDroppedEnd).empty() ||
           !TokenBefore(name, kClockEnd).empty() || IsPlacementWorkFile(name);
}

// New leftovers a listing looks at, at most once a minute in a folder
// (sooner where leftovers are abandoned sooner).
constexpr std::size_t kLeftoverLooks = 4;

std::chrono::milliseconds LookEvery() {
    return std::chrono::milliseconds(std::min<long long>(60 * 1000, Seam().abandonedMs / 16));
}

// The share's time now: the date a file just made there takes. None when
// the folder did not answer.
std::optional<timespec> ShareNow(const fs::path& folder) {
    const fs::path probe = folder / ("." + NewToken() + std::string(kClockEnd));
    const int fd = sys::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    const bool told = sys::fstat(fd, &st) == 0;
    sys::close(fd);
    sys::unlink(probe.c_str());
    if (!told)
        return std::nullopt;
    return st.st_mtim;
}

long long MsBetween(const timespec& from, const timespec& to) {
    return (static_cast<long long>(to.tv_sec) - from.tv_sec) * 1000 + (to.tv_nsec - from.tv_nsec) / 1000000;
}

// The tokens of the records of a folder as they are now; none when a lock
// could not be read.
std::optional<std::set<std::string>> LiveTokens(const fs::path& folder) {
    std::vector<std::string> names;
    if (ListNames(folder, names) != 0)
        return std::nullopt;
    std::set<std::string> tokens;
    for (const std::string& name : names) {
        if (!IsRecordName(name))
            continue;
        std::vector<std::string> inLock;
        if (const int error = ListNames(folder / name, inLock); error != 0 && error != ENOENT && error != ENOTDIR)
            return std::nullopt;
        for (const std::string& file : inLock)
            if (IsTokenName(file))
                tokens.insert(file);
    }
    return tokens;
}

// Empties a folder claimed from an abandoned placement and leaves it, dated
// now by its share, for the writer to find should it be only slow.
void KeepDropped(const fs::path& dropped) {
    bool emptied = false;
    for (const std::string& name : NamesIn(dropped)) {
        if (sys::unlink((dropped / name).c_str()) != 0 && (errno == EISDIR || errno == EPERM))
            RemoveFolderWhole(dropped / name);
        emptied = true;
    }
    if (!emptied) {
        const fs::path mark = dropped / "c";
        const int fd = sys::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            sys::close(fd);
        sys::unlink(mark.c_str());
    }
}

// Claims an abandoned leftover and removes it. A placement's hidden folder
// is claimed by renaming away the folder its record was being made in, the
// very rename its writer's record needs: once that is done, no record of it
// can be made. True when it changed a name.
bool ClaimAbandoned(const fs::path& folder, const std::string& name, const std::optional<std::set<std::string>>& live) {
    const fs::path path = folder / name;
    if (const std::string_view fenceToken = TokenBefore(name, kFenceEnd); !fenceToken.empty()) {
        const std::string token(fenceToken);
        const fs::path dropped = folder / DroppedName(token);
        if (sys::rename(MakingOf(folder, token).c_str(), dropped.c_str()) == 0) {
            KeepDropped(dropped);
            RemoveFolderWhole(path);
            return true;
        }
        if (errno != ENOENT)
            return false;
        // No record folder in it: cut before one was made, or its record is
        // made (then it is no leftover, and is left as it is).
        if (!live || live->count(token))
            return false;
        return sys::rmdir(path.c_str()) == 0;
    }
    if (!live || live->count(TokenOfHidden(name)))
        return false;
    if (const std::string_view making = MakingToken(name); !making.empty()) {
        const fs::path dropped = folder / DroppedName(std::string(making));
        if (sys::rename(path.c_str(), dropped.c_str()) != 0)
            return false;
        KeepDropped(dropped);
        return true;
    }
    if (!TokenBefore(name, kDroppedEnd).empty() || !TokenBefore(name, kEndedEnd).empty())
        return RemoveFolderWhole(path);
    return sys::unlink(path.c_str()) == 0;
}

// What this program learnt of a leftover's age when it looked at it (none:
// it went).
void NoteLeftover(const std::string& key, std::optional<long long> ageMs, std::chrono::steady_clock::time_point at) {
    TKept& kept = Kept();
    const std::lock_guard lock(kept.seenMutex);
    if (ageMs)
        kept.seenLeftovers[key] = {*ageMs, at};
    else
        kept.seenLeftovers.erase(key);
}

// Removes the leftovers of a listing that are abandoned. True when it
// changed a name.
bool RemoveAbandoned(const fs::path& folder, const std::vector<std::string>& leftovers) {
    if (leftovers.empty())
        return false;
    const long long dueMs = Seam().abandonedMs;
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> looking;
    {
        TKept& kept = Kept();
        const std::lock_guard lock(kept.seenMutex);
        const auto last = kept.lookedAtNew.find(folder.string());
        std::size_t fresh = last != kept.lookedAtNew.end() && now - last->second < LookEvery() ? kLeftoverLooks : 0;
        for (const std::string& name : leftovers) {
            const auto it = kept.seenLeftovers.find((folder / name).string());
            if (it == kept.seenLeftovers.end()) {
                if (fresh++ < kLeftoverLooks) {
                    looking.push_back(name);
                    kept.lookedAtNew[folder.string()] = now;
                }
            } else if (it->second.ageMs +
                           std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second.at).count() >=
                       dueMs) {
                looking.push_back(name);
            }
        }
    }
    if (looking.empty())
        return false;
    const std::optional<timespec> shareNow = ShareNow(folder);
    if (!shareNow)
        return false;
    bool changed = false;
    std::optional<std::optional<std::set<std::string>>> live; // looked at before the first claim
    for (const std::string& name : looking) {
        const std::string key = (folder / name).string();
        struct stat st {};
        if (sys::lstat((folder / name).c_str(), &st) != 0) {
            NoteLeftover(key, std::nullopt, now);
            continue;
        }
        const long long ageMs = std::max(0LL, MsBetween(st.st_mtim, *shareNow));
        NoteLeftover(key, ageMs, now);
        if (ageMs < dueMs)
            continue;
        if (!live)
            live = LiveTokens(folder);
        if (ClaimAbandoned(folder, name, *live)) {
            changed = true;
            NoteLeftover(key, std::nullopt, now);
        }
    }
    return changed;
}

// The recovery of a folder whose names are given: whole records finished,
// damaged ones told once they stayed so, what earlier builds left met, what
// went aside of a record that is gone put back, and abandoned hidden files
// of placements removed. True when it changed a name.
bool RecoverIn(const fs::path& folder, const std::vector<std::string>& names, TNotices& notices) {
    bool changed = false;
    std::set<std::string> tokens; // of records there: their hidden files are theirs
    bool earlier = false;
    for (const std::string& name : names) {
        if (IsKeptName(name))
            earlier = true;
        if (!IsRecordName(name))
            continue;
        const TMet met = Meet(folder, name);
        tokens.insert(met.tokens.begin(), met.tokens.end());
        switch (met.kind) {
        case TMet::TKind::Gone:
            break;
        case TMet::TKind::Unanswered:
            // A share that did not answer is met again at the next listing;
            // a record this user may not read stays so, and is told.
            if (Forbidden(met.error))
                notices.push_back(NotReadable(folder / name, met.error));
            break;
        case TMet::TKind::Whole: {
            TMeeting meeting{notices, {}, 0, false, {}, nullptr};
            const int error = FinishMet(folder, name, met, meeting);
            if (error != 0 && error != EROFS)
                notices.push_back(StepLeft(folder / name, *met.record, error));
            changed = true;
            break;
        }
        case TMet::TKind::Older:
            earlier = true;
            break;
        case TMet::TKind::Damaged:
            // An empty lock is what an ending left (it held no record): it
            // goes, and nothing is said of it.
            if (met.look.empty()) {
                if (sys::rmdir((folder / name).c_str()) == 0)
                    changed = true;
                break;
            }
            if (SettledDamaged(folder / name, met))
                notices.push_back(Unreadable(folder / name, TUnreadable::Left));
            break;
        }
    }
    if (earlier) {
        MeetEarlierBuilds(folder, names, notices);
        changed = true;
    }
    std::vector<std::string> asides;
    std::vector<std::string> leftovers; // of placements cut short, as their names tell
    for (const std::string& name : names) {
        const std::string token = TokenOfHidden(name);
        if (!token.empty() && tokens.count(token))
            continue;
        if (IsAsideName(name)) {
            asides.push_back(name);
            continue;
        }
        if (!TokenBefore(name, kLeftEnd).empty()) {
            changed = EndLeft(folder, name, notices) || changed;
            continue;
        }
        if (const std::string_view kept = TokenBefore(name, kEndedEnd);
            !kept.empty() && !tokens.count(std::string(kept)) &&
            std::find(names.begin(), names.end(), FenceName(std::string(kept))) == names.end()) {
            // (Its writer reads it right after its record ended: one still
            // there a while later has no writer waiting; it died, or was
            // held so long that it tells the change will be made.)
            if (SeenUnchanged(folder / name, Seam().unreadKeptMs) &&
                RemoveFolderWhole(folder / name))
                changed = true;
            continue;
        }
        if (IsLeftover(name))
            leftovers.push_back(name);
    }
    changed = RemoveAbandoned(folder, leftovers) || changed;
    // What went aside of a record that is gone (a move that landed after its
    // placement ended, or one put back that found its name taken) takes its
    // name again where it is free. The records are looked at again first: a
    // listing that was read while one was made may hold its hidden files
    // without it.
    if (!asides.empty()) {
        const std::set<std::string> now = RecordTokens(folder);
        for (const std::string& name : asides) {
            const auto parts = HiddenParts(name, kAsideEnd);
            if (now.count(std::string(parts->second)))
                continue;
            PutBack(folder / name, folder / std::string(parts->first), notices);
            changed = true;
        }
    }
    return changed;
}

fs::path FolderOf(const fs::path& path) {
    return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// Writes target through writer under its hidden name temp, where a copy
// of readable (when given) is first; an error with nothing left. It takes
// the mode of kept, the file of its name it replaces as the folder's listing
// named it (target itself, else one of its name in another case; none: a
// name the listing did not name has no mode to keep).
std::error_code WriteHidden(const fs::path& temp, const fs::path& target,
                            const std::function<std::error_code(const fs::path&)>& writer, bool asReplaced,
                            const fs::path& readable, const fs::path& kept) {
    struct stat replaced {};
    bool there = false;
    if (asReplaced && !kept.empty()) {
        // A look that did not answer tells nothing of the mode to keep or of
        // a write protection: nothing is written. One that tells the file
        // gone is made again (an answer lost on its way may tell a file that
        // is there gone).
        int looked = 0;
        for (int look = 0; look < 2; ++look) {
            looked = sys::stat(kept.c_str(), &replaced) == 0 ? 0 : errno;
            if (looked != ENOENT && looked != ENOTDIR)
                break;
        }
        if (looked == 0)
            there = S_ISREG(replaced.st_mode);
        else if (looked != ENOENT && looked != ENOTDIR)
            return ErrorOf(looked);
    }
    // (A file moved aside by another save meanwhile is no refusal. A file of
    // its name in another case gives its mode alone.)
    const bool owned = platform::Files().EffectiveUser() == 0 || replaced.st_uid == platform::Files().EffectiveUser();
    if (there && kept == target &&
        ((replaced.st_mode & S_IWUSR) == 0 || (!owned && sys::access(target.c_str(), W_OK) != 0 && errno == EACCES)))
        return ErrorOf(EACCES);
    std::error_code error;
    // (Written in place: the new file is seen by nobody before it is placed.
    // A writer that reads a copy first rewrites it whole.)
    // It takes the mode of the file it replaces as it is made, where its
    // writer makes it so; else that mode is set once it is written.
    std::optional<platform::TWriteInPlace> inPlace;
    if (readable.empty())
        inPlace.emplace(there ? std::optional<mode_t>(replaced.st_mode & 07777) : std::nullopt);
    else
        error = ErrorOf(platform::CopyWholeFile(readable, temp));
    if (!error)
        error = writer(temp);
    const bool modeTaken = inPlace && inPlace->Applied();
    if (!error && there && !modeTaken && sys::chmod(temp.c_str(), replaced.st_mode & 07777) != 0 && errno != EPERM)
        error = ErrorOf(errno);
    if (error)
        sys::unlink(temp.c_str());
    return error;
}

// The files of a name in a folder, in any case.
struct TNameScan {
    std::vector<fs::path> designs;
    std::vector<fs::path> infoFiles;
    bool designBlocked = false;
    bool infoBlocked = false;
};

TNameScan ScanName(const fs::path& folder, const std::vector<std::string>& names, const std::string& design,
                   const std::string& info, const TListing* listing = nullptr) {
    TNameScan scan;
    for (const std::string& entryName : names) {
        const bool isDesign = SameNameAnyCase(entryName, design);
        const bool isInfo = SameNameAnyCase(entryName, info);
        if (!isDesign && !isInfo)
            continue;
        const fs::path entry = folder / entryName;
        // What the listing told of it, else a look at it.
        bool folderEntry = listing && listing->folders.count(entryName);
        if (!listing || (!folderEntry && !listing->notFolders.count(entryName))) {
            mode_t kind = 0;
            folderEntry = sys::kind(entry.c_str(), kind) == 0 && S_ISDIR(kind);
        }
        if (isDesign && folderEntry)
            scan.designBlocked = true;
        else if (isDesign)
            scan.designs.push_back(entry);
        if (isInfo && folderEntry)
            scan.infoBlocked = true;
        else if (isInfo)
            scan.infoFiles.push_back(entry);
    }
    std::sort(scan.designs.begin(), scan.designs.end());
    std::sort(scan.infoFiles.begin(), scan.infoFiles.end());
    return scan;
}

// The files that writing a design at target (with an information file or
// without) overwrites or removes, of those scanned.
std::vector<fs::path> ReplacedOf(const TNameScan& scan, const fs::path& target, bool withInfo) {
    std::vector<fs::path> replaced = scan.designs;
    std::vector<fs::path> gone = scan.designs;
    gone.push_back(target);
    // Without an information file of its own, the design reads one of its
    // name that a design not replaced reads too; any other goes.
    for (const fs::path& info : scan.infoFiles)
        if (withInfo || DesignsNaming(info, gone).empty())
            replaced.push_back(info);
    return replaced;
}

// What the writer of a record that decides whether it is made (Decides)
// is told once it met its record: the decision it came to, or the one
// another finisher that ended the record kept for it.
std::error_code DecidedOutcome(const fs::path& folder, const std::string& lockName, const TPlacementRecord& record,
                               const TFinished5& finished, const TMeeting& meeting) {
    // A step this program cannot ever make, before any step was made: the
    // change ends unmade, and says why.
    // (A save of an information file alone keeps its new file in its hidden
    // folder, which is never empty: it is left for whoever may make it.)
    if (!record.designStays && !finished.ended && !meeting.madeStep && CannotEverBeMade(finished.error) &&
        EndUnmade(folder, lockName, record))
        return ErrorOf(finished.error);
    char decision = finished.decision;
    int refused = finished.refused;
    bool ended = finished.ended;
    // Ended by another: the decision it kept for this call goes, and holds
    // unless this call decided while the record held its names (it may
    // have looked only after the record ended; the other, in turn, may
    // have come only once nothing was left to make).
    if (finished.closedByAnother) {
        int back = 0;
        const char kept = ReadDecision(folder, record.token, back);
        // (None read: not known, unless this call moved the design itself
        // or found the change not made: another may have taken it back. Or
        // unless this call emptied the hidden folder of its decision "made"
        // itself: a change taken back would have been told there first, and
        // one who closes it after finds no decision to keep.)
        if (!meeting.confirmed || decision == 0 || kept == 'b' ||
            (kept == 0 && decision == 'm' && !meeting.designMoved && !meeting.emptiedMade))
            decision = kept;
        if (kept == 'b')
            refused = back;
    } else if (!finished.ended) {
        // A step failed here: another finisher that made every step keeps
        // the decision for this call as it ends the record. Whatever is
        // kept goes: nobody else reads it.
        int back = 0;
        if (const char kept = TakeKept(folder, record.token, &back)) {
            // (Kept once every step was made; where this call made steps
            // itself, it decided while the record held its names, and one
            // who looked only after those steps found nothing to make. A
            // change taken back was not made, whatever was decided.)
            if (!meeting.madeStep || decision == 0 || kept == 'b')
                decision = kept;
            if (kept == 'b')
                refused = back;
            ended = true;
        } else if (!meeting.confirmed) {
            decision = 0; // decided from names read when the record may have ended already
        }
    } else if (finished.closedHere && meeting.othersSeen) {
        // Closed here, another finisher seen: a decision it kept meanwhile
        // has no reader but this call, and holds where it took the change
        // back (what this call found gone it had moved back).
        int back = 0;
        if (sys::rmdir((folder / EndedName(record.token)).c_str()) != 0 && errno != ENOENT) {
            const char kept = TakeKept(folder, record.token, &back);
            if (kept == 'b' || (kept == 0 && decision == 'm' && !meeting.designMoved))
                decision = kept;
            if (kept == 'b')
                refused = back;
        }
    }
    // Taken back, a file of it not movable for good: not made, and why.
    if (decision == 'b' && ended)
        return ErrorOf(refused);
    if (decision == 'n') {
        // A rename not made because its design is not there is told so,
        // as a delete is; one whose new name is taken, that it is, and so
        // is an information file made only where none is there.
        const bool taken = record.kind == TPlacementRecord::TKind::Rename || record.infoNew;
        const bool gone = taken && finished.designListed && !*finished.designListed;
        return std::make_error_code(taken && !gone ? std::errc::file_exists : std::errc::no_such_file_or_directory);
    }
    if (decision == 'm' && ended)
        return {};
    // Made, and decided when its folder answers: the next listing finishes it.
    return std::make_error_code(std::errc::operation_in_progress);
}

} // namespace

void SetRenameFault(TRenameFault fault) {
    renameFault = fault;
}

void SetPlaceStepHook(TPlaceStepHook hook) {
    placeStepHook = hook;
}

void ForgetPlacementsSeen() {
    TKept& kept = Kept();
    {
        const std::lock_guard lock(kept.toldMutex);
        kept.told.clear();
        kept.pending.clear();
    }
    {
        const std::lock_guard lock(kept.flagMutex);
        kept.flagRefused.clear();
    }
    const std::lock_guard lock(kept.seenMutex);
    kept.seenDamaged.clear();
    kept.seenHidden.clear();
    kept.seenLeftovers.clear();
    kept.lookedAtNew.clear();
}

TPlacementSeam CurrentPlacementSeam() {
    return Seam();
}

void SetPlacementSeam(const TPlacementSeam& newSeam) {
    const std::lock_guard lock(seamMutex);
    seam = newSeam;
}

std::string RenamedInfoBytes(std::string bytes, const std::string& newName) {
    if (bytes.size() < kDesignNameOffset + 8)
        return bytes;
    std::string field = newName.substr(0, 8);
    field.resize(8, ' ');
    bytes.replace(kDesignNameOffset, 8, field);
    return bytes;
}

std::vector<std::string> RecoverPlacements(const fs::path& folder) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    TNotices notices;
    RecoverIn(dir, NamesIn(dir), notices);
    return NotToldYet(dir, notices);
}

// Where the file system does not know the flag for it (network shares, many
// mounted USB disks), a hard link (which fails on an existing target) takes
// the new name and the old one goes; where it has no hard links either, the
// target is checked right before the rename.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
    const TRenameFault fault = renameFault.load();
    int error = EINVAL;
    if (fault == TRenameFault::None) {
        if (sys::rename_noreplace(from.c_str(), to.c_str()) == 0)
            return 0;
        error = errno;
    }
    if (!NoReplaceUnknown(error))
        return error;
    int linkError = EPERM;
    if (fault != TRenameFault::NoFlagNoLinks)
        linkError = sys::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (linkError == 0) {
        if (sys::unlink(from.c_str()) == 0)
            return 0;
        const int unlinkError = errno;
        sys::unlink(to.c_str());
        return unlinkError;
    }
    if (linkError != EPERM && !NoReplaceUnknown(linkError) && linkError != EMLINK)
        return linkError;
    struct stat st {};
    if (sys::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return sys::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::vector<fs::path> DesignsNaming(const fs::path& info, const std::vector<fs::path>& except) {
    std::vector<fs::path> designs;
    const fs::path folder = info.parent_path();
    const std::string infoName = info.filename().string();
    for (const std::string& name : NamesIn(folder.empty() ? fs::path(".") : folder)) {
        const fs::path design = folder / name;
        if (ListedDesignType(design.filename()) == 0 ||
            !SameNameAnyCase(InfoFilePathOf(design).filename().string(), infoName))
            continue;
        // (A link to a folder is no design either.)
        struct stat st {};
        if (sys::stat(design.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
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
    const fs::path dir = FolderOf(target_);
    // A placement cut short there is finished before the folder is read.
    TListing listing = ListFolder(dir);
    TNotices notices;
    if (RecoverIn(dir, listing.names, notices))
        listing = ListFolder(dir);
    for (const std::string& notice : notices)
        TellLater(dir, notice);
    if (listing.mode) {
        folderMode_ = static_cast<int>(*listing.mode);
        folderGroup_ = listing.group;
        folderGroupGiven_ = listing.groupGiven;
        folderSticky_ = listing.sticky;
    } else {
        folderError_ = listing.error != 0 ? listing.error : EIO;
    }
    const fs::path ownInfo = InfoFilePathOf(target_);
    TNameScan scan =
        ScanName(folder, listing.names, target_.filename().string(), ownInfo.filename().string(), &listing);
    designs_ = std::move(scan.designs);
    infoFiles_ = std::move(scan.infoFiles);
    designBlocked_ = scan.designBlocked;
    infoBlocked_ = scan.infoBlocked;
    info_ = infoName.empty() ? ownInfo : folder / infoName;
    for (const fs::path& info : infoFiles_)
        if (StemOf(info) == StemOf(target_))
            info_ = info;
}

bool TDesignPlace::OtherCase() const {
    return std::any_of(designs_.begin(), designs_.end(), [&](const fs::path& d) { return d != target_; });
}

std::vector<fs::path> TDesignPlace::Replaced(bool withInfo) const {
    TNameScan scan;
    scan.designs = designs_;
    scan.infoFiles = infoFiles_;
    return ReplacedOf(scan, target_, withInfo);
}

std::error_code TDesignPlace::Write(const TDesignWriters& writers) const {
    const bool withInfo = static_cast<bool>(writers.info);
    // Its information file alone: the design stays as it is.
    const bool alone = writers.designStays;
    if ((alone && !withInfo) || (writers.infoNew && !alone))
        return std::make_error_code(std::errc::invalid_argument);
    if (designBlocked_ || (withInfo && infoBlocked_))
        return std::make_error_code(std::errc::is_a_directory);
    // A folder whose listing did not answer told nothing of what the save
    // replaces (a write-protected design, the modes its files keep): nothing
    // is written.
    if (folderMode_ < 0)
        return ErrorOf(folderError_ != 0 ? folderError_ : EIO);
    const bool infoListed = std::find(infoFiles_.begin(), infoFiles_.end(), info_) != infoFiles_.end();
    if (alone && std::find(designs_.begin(), designs_.end(), target_) == designs_.end())
        return std::make_error_code(std::errc::no_such_file_or_directory);
    // One made only where none is there is not made where the listing
    // found one.
    if (writers.infoNew && !infoFiles_.empty())
        return std::make_error_code(std::errc::file_exists);
    const fs::path folder = FolderOf(target_);
    // In a sticky folder (one every user may write in, as a shared folder
    // often is) only a file's owner, the folder's or root may replace or
    // move a file: a save that could not take what it replaces is refused
    // before anything is made, never made half.
    if (folderSticky_ && platform::Files().EffectiveUser() != 0) {
        const uid_t user = platform::Files().EffectiveUser();
        struct stat st {};
        const std::vector<fs::path> replaced =
            !alone ? Replaced(withInfo) : infoListed ? std::vector<fs::path>{info_} : std::vector<fs::path>{};
        if (sys::stat(folder.c_str(), &st) == 0 && st.st_uid != user)
            for (const fs::path& file : replaced)
                if (sys::lstat(file.c_str(), &st) == 0 && st.st_uid != user)
                    return ErrorOf(EPERM);
    }
    TPlacementRecord record;
    record.token = NewToken();
    record.kind = TPlacementRecord::TKind::Save;
    record.design = target_.filename().string();
    std::vector<fs::path> written;
    if (!alone)
        written.push_back(target_);
    if (withInfo) {
        record.info = info_.filename().string();
        written.push_back(info_);
    } else if (writers.keepsInfo) {
        // The record names the information file the design reads, which
        // brings no hidden file: that step finds nothing to move, and the
        // file stays as it is.
        record.info = (infoListed || infoFiles_.empty() ? info_ : infoFiles_.front()).filename().string();
    }
    record.newInFence = true;
    record.designStays = alone;
    record.infoNew = writers.infoNew;
    record.keepsTail = alone && writers.infoReadsReplaced && !writers.infoNew;
    // Every name the placement uses fits in the folder, or nothing is
    // written: a record made whose steps cannot be would hold its name for
    // good. (What lies in its hidden folder lies there under names that fit
    // whatever the design's length.)
    std::vector<std::string> names{LockName(PrimaryLock(record)), MakingName(record.token), FenceName(record.token),
                                   EndedName(record.token)};
    for (const fs::path& file : written)
        names.push_back(file.filename().string());
    if (const int error = NamesFit(folder, names))
        return ErrorOf(error);

    // 1. Its hidden folder, holding the folder its record is made in and
    // the new files, each whole: nothing visible yet.
    TFolderFacts facts;
    facts.mode = static_cast<mode_t>(folderMode_);
    facts.group = folderGroup_;
    facts.groupGiven = folderGroupGiven_;
    const fs::path fence = folder / FenceName(record.token);
    if (const int error = BeginRecord(folder, record.token, facts))
        return ErrorOf(error);
    // What the information file's writer keeps of the one it replaces: that
    // of its own name, else one of its name in another case.
    fs::path readable;
    if (withInfo && writers.infoReadsReplaced && !writers.infoNew)
        readable = Exists(info_) ? info_ : infoFiles_.empty() ? fs::path() : infoFiles_.front();
    for (const fs::path& file : written) {
        const bool info = file == info_ && withInfo;
        const auto& writer = info ? writers.info : writers.design;
        // It keeps the mode of the file it replaces: that of its very name,
        // else one of its name in another case.
        const auto& listed = info ? infoFiles_ : designs_;
        const fs::path kept = std::find(listed.begin(), listed.end(), file) != listed.end() ? file
                              : listed.empty()                                              ? fs::path()
                                                                                            : listed.front();
        if (const std::error_code error =
                WriteHidden(fence / NewFileName(info), file, writer, writers.asReplaced, info ? readable : fs::path(),
                            kept)) {
            DropBegun(fence, record.token);
            return error;
        }
        Step(TPlaceStep::Written);
    }

    // 2. The record, which holds the name from the call that makes it
    // visible; what goes is found once it holds it. (A writer held so long
    // that a listing took what it began for abandoned finds its record's
    // folder claimed, and is told the design was not saved.)
    const auto mayCommit = [&] { return !writers.mayCommit || writers.mayCommit(); };
    const TMadeRecord made = MakeRecord5(folder, record, facts, mayCommit, writers.committed, true);
    if (made.error)
        return made.error;
    Step(TPlaceStep::Committed);
    // 3. The steps, as anyone who meets the record makes them. One that
    // cannot be made now is made by whoever meets the record next: the
    // placement is made all the same.
    TNotices notices;
    TMeeting meeting{notices, {}, 0, true, record.token, &facts};
    const TFinished5 finished = Finish5(folder, LockName(PrimaryLock(record)), record, meeting);
    for (const std::string& notice : notices)
        TellLater(folder, notice);
    // A step this user may not make (another's file came meanwhile where
    // the folder lets only its owner move it) is not made by his next try
    // either: the design is not told saved. Its record stays for whoever
    // may make it.
    if (!finished.ended && Forbidden(finished.error))
        return ErrorOf(finished.error);
    // Its information file alone is placed only while its design is there,
    // as the first to decide found it.
    if (alone)
        return DecidedOutcome(folder, LockName(PrimaryLock(record)), record, finished, meeting);
    // A step the folder did not make now (a call answered with a failure):
    // the save is made, but only once whoever meets its record next has
    // made that step; it is not told placed before.
    if (!finished.ended && finished.error != 0)
        return std::make_error_code(std::errc::operation_in_progress);
    return {};
}

// A delete or rename: its record, then its steps as anyone who meets it
// makes them; the decision they kept tells the writer what was made.
std::error_code ChangeDesign(const TDesignChange& change) {
    const fs::path folder = FolderOf(change.design);
    const auto touch = [&](const fs::path& path) { return !change.step || change.step(path); };
    const std::error_code timedOut = std::make_error_code(std::errc::timed_out);
    // (What holds its lock is met when its record is made; the listing
    // that showed the design finished what else it met.)
    const bool renaming = !change.newDesign.empty();
    TPlacementRecord record;
    record.token = NewToken();
    record.kind = renaming ? TPlacementRecord::TKind::Rename : TPlacementRecord::TKind::Delete;
    record.design = change.design.filename().string();
    if (renaming)
        record.newDesign = change.newDesign.filename().string();
    const std::string lockName = LockName(PrimaryLock(record));
    if (!touch(change.design) || !touch(folder / lockName))
        return timedOut;
    // Whether the change can be made is found before anything is, as far
    // as it does not hang on the folder's names while its record holds
    // them: a step that cannot ever be made would hold its names for good.
    // Every name it uses fits in the folder (what goes into its hidden
    // folder goes there under names that fit whatever the design's length),
    // and a rename's information file, whose copy takes the new name, can
    // be read by this user.
    std::vector<std::string> names{LockName(LockStem(record.design)), MakingName(record.token),
                                   FenceName(record.token), EndedName(record.token)};
    if (renaming) {
        names.push_back(LockName(LockStem(record.newDesign)));
        names.push_back(record.newDesign);
        names.push_back(InfoFilePathOf(fs::path(record.newDesign)).filename().string());
    }
    if (const int error = NamesFit(folder, names))
        return ErrorOf(error);
    if (renaming) {
        bool answered = true;
        if (const int error = RenameInfoUnreadable(folder, record, touch, answered))
            return ErrorOf(error);
        if (!answered)
            return timedOut;
    }
    const TFolderFacts facts = FactsOf(folder);
    // In a sticky folder only a file's owner, the folder's or root may move
    // it: a delete or rename of another user's design, or of one whose
    // information file is another's, is refused before anything is made.
    if (const uid_t user = platform::Files().EffectiveUser();
        facts.sticky && user != 0 && facts.owner != static_cast<long long>(user))
        for (const fs::path& file : {change.design, InfoFilePathOf(change.design)}) {
            struct stat st {};
            if (sys::lstat(file.c_str(), &st) == 0 && st.st_uid != user)
                return ErrorOf(EPERM);
        }
    const TMadeRecord made = MakeRecord5(folder, record, facts, change.mayCommit, change.committed);
    if (made.error)
        return made.error;
    Step(TPlaceStep::Committed);
    TNotices notices;
    TMeeting meeting{notices, [&](const fs::path& path) { touch(path); }, 0, true, record.token, &facts};
    const TFinished5 finished = Finish5(folder, lockName, record, meeting);
    for (const std::string& notice : notices)
        TellLater(folder, notice);
    return DecidedOutcome(folder, lockName, record, finished, meeting);
}
