#include "design/DesignPlace.h"

#include "base/FileSystem.h"
#include "base/WholeFile.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace sys = platform::sys;

// ---- How a placement goes ----
//
// Redo, never undo, and every step acts on the bytes its record names. A
// placement first writes each new file whole under a hidden name of its own
// beside its target (".<target>.<token>.saving"): nothing an operator sees
// has changed, and a failure only takes these files away again. It then
// makes its record: a hidden folder ".<token>.making" holding one file named
// by its token, which names each file the placement writes by its length and
// checksum and each name it replaces or removes by the bytes that name held,
// closed by its own length and checksum. One rename makes that folder the
// record of the name, ".<name>.placing" (the name before its first '.', in
// lower case: one for every design and information file of that name), and
// it fails where another record of the name is: no record is ever seen half
// made, and none lands in another's.
//
// From there the placement is made, and its steps may be made by anyone who
// meets the record, twice or by two at once, with the same end:
//  1. each name that goes without a new file taking it (a design of the
//     name in another case, a renamed or deleted design) is moved aside
//     under a hidden name of the record (".<name>.<token>.gone"), never
//     removed where it stands, and what was moved aside is looked at: bytes
//     other than the record's (a design saved since) go back to their name,
//     and the placement cannot be finished;
//  2. each new file takes its name only from its own hidden file: over a
//     name the record replaces (a rename that lands late finds its hidden
//     file gone once another has made the step), else only where the name
//     is free; a hidden file gone has taken its name only where the name
//     holds its bytes;
//  3. what was moved aside is removed, each while it holds the record's
//     bytes (and, where this call did not look at it, while the record is
//     there);
//  4. the record file goes, then its folder, which goes only while empty.
// A save's own writer, right after it made its record, does not look again
// at what it read a moment before: the record of the name keeps every other
// save of the name away meanwhile.
// A placement that cannot be finished puts back what it moved aside, ends
// its record and leaves its new files hidden; its writer is told so, and so
// is the operator at the next listing. What was moved aside of a record that
// is gone (a call that landed after its placement ended) goes back to its
// name where that is free. Nothing here asks a lock, a process id, an inode
// or device number, or a date which placement goes on or is over; a share
// keeps none of them faithfully. A hidden file that no record names goes
// once this program has seen it unchanged for a day.

namespace {

std::atomic<TRenameFault> renameFault{TRenameFault::None};
std::atomic<TPlaceStepHook> placeStepHook{nullptr};

std::mutex seamMutex;
TPlacementSeam seam;

TPlacementSeam Seam() {
    const std::lock_guard lock(seamMutex);
    return seam;
}

void Step(TPlaceStep step) {
    if (const TPlaceStepHook hook = placeStepHook.load())
        hook(step);
}

// Answers of a file system that does not know the no-replace flag.
bool NoReplaceUnknown(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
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

std::error_code ErrorOf(int error) {
    return {error, std::generic_category()};
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool AllHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; });
}

// A plain file name of the folder.
bool PlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

constexpr std::string_view kRecordMagic = "qimra placement 4\n";
constexpr std::string_view kRecordMagic3 = "qimra placement 3\n";
constexpr std::string_view kOlderMagics[] = {"qimra placement 1\n", "qimra placement 2\n"};
constexpr std::string_view kRecordEnd = ".placing";
constexpr std::string_view kTemporaryEnd = ".saving";
constexpr std::string_view kAsideEnd = ".gone";
constexpr std::string_view kMakingEnd = ".making";
constexpr std::string_view kKeptInfix = ".kept";
constexpr std::size_t kRecordLimit = 64 * 1024;
constexpr std::size_t kTokenLength = 12;
constexpr std::size_t kWholeFileTail = 7; // "." and the 6 letters mkstemp chooses
constexpr std::size_t kTrailerLength = 1 + 8 + 16 + 1; // 'e', length, checksum, '\n'
constexpr std::size_t kMarkSample = 64 * 1024;        // a mark reads this much at each end

std::uint64_t Checksum(std::string_view bytes, std::uint64_t hash = 14695981039346656037ULL);
std::string Hex(std::uint64_t value, int digits);
std::optional<std::uint64_t> ParseHex(std::string_view text);

// ---- Names ----

std::string RecordName(const fs::path& target) {
    return "." + LowerAscii(StemOf(target)) + std::string(kRecordEnd);
}

// ".<name>.placing", name without a '.'.
bool IsRecordName(std::string_view name) {
    if (name.size() <= 1 + kRecordEnd.size() || name[0] != '.' || !EndsWith(name, kRecordEnd))
        return false;
    const std::string_view stem = name.substr(1, name.size() - 1 - kRecordEnd.size());
    return PlainName(stem) && stem.find('.') == std::string_view::npos;
}

bool IsTokenName(std::string_view name) {
    return name.size() == kTokenLength && AllHex(name);
}

// ".<token>.making": a record being made, the token, or nothing.
std::string_view MakingToken(std::string_view name) {
    if (name.size() != 1 + kTokenLength + kMakingEnd.size() || name[0] != '.' || !EndsWith(name, kMakingEnd))
        return {};
    const std::string_view token = name.substr(1, kTokenLength);
    return IsTokenName(token) ? token : std::string_view();
}

std::string MakingName(const std::string& token) {
    return "." + token + std::string(kMakingEnd);
}

// What a whole-file write of base leaves beside it while it goes on:
// ".<base>.XXXXXX".
bool IsWholeFileTemporaryOf(std::string_view entry, std::string_view base) {
    if (entry.size() != base.size() + 1 + kWholeFileTail || entry[0] != '.' || entry.substr(1, base.size()) != base ||
        entry[base.size() + 1] != '.')
        return false;
    const std::string_view tail = entry.substr(entry.size() - (kWholeFileTail - 1));
    return std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The base a whole-file write's temporary file is beside, or nothing.
std::string_view WholeFileBase(std::string_view entry) {
    if (entry.size() <= 1 + kWholeFileTail)
        return {};
    const std::string_view base = entry.substr(1, entry.size() - 1 - kWholeFileTail);
    return IsWholeFileTemporaryOf(entry, base) ? base : std::string_view();
}

// ".<target>.<token><end>": the target and token, or nothing.
std::optional<std::pair<std::string_view, std::string_view>> HiddenParts(std::string_view name, std::string_view end) {
    const std::size_t fixed = 1 + 1 + kTokenLength + end.size();
    if (name.size() <= fixed || name[0] != '.' || !EndsWith(name, end))
        return std::nullopt;
    const std::size_t tokenAt = name.size() - end.size() - kTokenLength;
    const std::string_view token = name.substr(tokenAt, kTokenLength);
    const std::string_view target = name.substr(1, tokenAt - 2);
    if (name[tokenAt - 1] != '.' || !AllHex(token) || !PlainName(target))
        return std::nullopt;
    return std::make_pair(target, token);
}

bool IsTemporaryName(std::string_view name) {
    return HiddenParts(name, kTemporaryEnd).has_value();
}

bool IsAsideName(std::string_view name) {
    return HiddenParts(name, kAsideEnd).has_value();
}

// Names earlier builds kept a replaced file under: ".<original>.kept<n>".
bool IsKeptName(std::string_view name) {
    const std::size_t infix = name.rfind(kKeptInfix);
    return name.size() > 1 && name[0] == '.' && infix != std::string_view::npos && infix > 1 &&
           AllDigits(name.substr(infix + kKeptInfix.size()));
}

std::string OriginalOfKept(const std::string& kept) {
    return kept.substr(1, kept.rfind(kKeptInfix) - 1);
}

// A hidden file a placement of this build or an earlier one left on its way:
// a new file being written, a journal or a kept copy being written.
bool IsPlacementWorkFile(std::string_view name) {
    if (IsTemporaryName(name))
        return true;
    const std::string_view base = WholeFileBase(name);
    return !base.empty() && (IsTemporaryName(base) || IsRecordName(base) || IsKeptName(base));
}

std::string NewToken() {
    unsigned char bytes[kTokenLength / 2] = {};
    platform::Files().Random(bytes, sizeof bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 15];
    }
    return token;
}

// ---- File calls ----

// Errors of a file system that cannot sync a folder, which is no failure.
bool SyncUnknown(int error) {
    return error == EINVAL || error == EROFS || error == EBADF || error == ENOTSUP || error == EOPNOTSUPP ||
           error == ENOSYS;
}

// The folder's names (renames, removals) reach the disk.
int SyncFolder(const fs::path& folder) {
    const int fd = sys::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_DIRECTORY);
    if (fd < 0)
        return errno;
    const int error = sys::fsync(fd) == 0 ? 0 : errno;
    sys::close(fd);
    return SyncUnknown(error) ? 0 : error;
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

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<platform::TFolderEntry> entries;
    platform::Files().List(folder.c_str(), entries, nullptr);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (platform::TFolderEntry& entry : entries)
        names.push_back(std::move(entry.name));
    return names;
}

// A folder's names with what its listing told of each (a folder or not),
// and the folder's permissions, from the listing's own look at it.
struct TListing {
    std::vector<std::string> names;
    std::set<std::string> folders;    // names the listing told are folders
    std::set<std::string> notFolders; // names the listing told are no folders
    std::optional<mode_t> mode;
};

TListing ListFolder(const fs::path& folder) {
    TListing listing;
    std::vector<platform::TFolderEntry> entries;
    struct stat st {};
    if (platform::Files().List(folder.c_str(), entries, &st) != 0)
        return listing;
    listing.mode = st.st_mode & 0777;
    for (platform::TFolderEntry& entry : entries) {
        if (entry.type == DT_DIR)
            listing.folders.insert(entry.name);
        else if (entry.type != DT_UNKNOWN)
            listing.notFolders.insert(entry.name);
        listing.names.push_back(std::move(entry.name));
    }
    return listing;
}

void RemoveFiles(const std::vector<fs::path>& files) {
    for (const fs::path& file : files)
        sys::unlink(file.c_str());
}

// A file of a record's folder, as a reader finds it: Absent, its bytes (a
// file no bigger than a record), or something else (a link, a folder, too
// big) or nothing readable.
struct TRecordFile {
    enum class TKind { Absent, Bytes, Other, Unreadable } kind = TKind::Absent;
    std::string bytes;
    bool operator==(const TRecordFile&) const = default;
};

TRecordFile ReadRecordFile(const fs::path& path) {
    using TKind = TRecordFile::TKind;
    const int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        return {errno == ELOOP ? TKind::Other : TKind::Unreadable, {}};
    }
    struct stat st {};
    TRecordFile file{TKind::Bytes, {}};
    if (sys::fstat(fd, &st) != 0)
        file.kind = TKind::Unreadable;
    else if (!S_ISREG(st.st_mode))
        file.kind = TKind::Other;
    char chunk[4096];
    while (file.kind == TKind::Bytes) {
        const ssize_t got = sys::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            file.kind = TKind::Unreadable;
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

bool SameBytes(const fs::path& a, const fs::path& b) {
    const int fa = sys::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    const int fb = fa < 0 ? -1 : sys::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    bool same = fa >= 0 && fb >= 0;
    struct stat sa {}, sb {};
    same = same && sys::fstat(fa, &sa) == 0 && sys::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) &&
           sa.st_size == sb.st_size;
    std::vector<char> ba(65536), bb(65536);
    while (same) {
        const ssize_t ga = sys::read(fa, ba.data(), ba.size());
        if (ga <= 0) {
            same = ga == 0;
            break;
        }
        std::size_t have = 0;
        while (same && have < static_cast<std::size_t>(ga)) {
            const ssize_t gb = sys::read(fb, bb.data() + have, static_cast<std::size_t>(ga) - have);
            same = gb > 0;
            have += gb > 0 ? static_cast<std::size_t>(gb) : 0;
        }
        same = same && std::equal(ba.begin(), ba.begin() + ga, bb.begin());
    }
    if (fa >= 0)
        sys::close(fa);
    if (fb >= 0)
        sys::close(fb);
    return same;
}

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

// The permissions a placement's record takes: the folder's, so that anyone
// who may change the folder's designs may finish and end it.
mode_t FolderMode(const fs::path& folder) {
    struct stat st {};
    return sys::stat(folder.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0755;
}

// Makes folder path with mode as it is, whatever the umask.
int MakeFolder(const fs::path& path, mode_t mode) {
    if (sys::mkdir(path.c_str(), mode) != 0)
        return errno;
    if ((mode & ~Umask()) != mode)
        sys::chmod(path.c_str(), mode);
    return 0;
}

// Removes a folder of ours with the files in it; false when it stays.
bool RemoveFolderWhole(const fs::path& folder) {
    for (const std::string& name : NamesIn(folder))
        if (sys::unlink((folder / name).c_str()) != 0 && errno == EISDIR)
            sys::rmdir((folder / name).c_str());
    return sys::rmdir(folder.c_str()) == 0 || errno == ENOENT;
}

// Renames the folder from to to, never over another record: fails where a
// folder that is not empty or a file is at to.
int RenameFolderNoReplace(const fs::path& from, const fs::path& to) {
    if (renameFault.load() == TRenameFault::None) {
        if (sys::rename_noreplace(from.c_str(), to.c_str()) == 0)
            return 0;
        if (!NoReplaceUnknown(errno))
            return errno;
    }
    // Without the flag a rename replaces only an empty folder, which holds no
    // record: one left there goes first, so that nothing is replaced.
    sys::rmdir(to.c_str());
    return sys::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// ---- What the operator is told ----
//
// Each text once while the program runs: a record that cannot be read is
// met by every listing of its folder.

using TNotices = std::vector<std::string>;

std::mutex toldMutex;
std::set<std::string> told;
std::map<std::string, TNotices> pending; // met by a placement, for the next listing of its folder to tell

void TellLater(const fs::path& folder, const std::string& notice) {
    const std::lock_guard lock(toldMutex);
    pending[folder.lexically_normal().string()].push_back(notice);
}

TNotices NotToldYet(const fs::path& folder, TNotices notices) {
    const std::lock_guard lock(toldMutex);
    if (const auto it = pending.find(folder.lexically_normal().string()); it != pending.end()) {
        notices.insert(notices.begin(), it->second.begin(), it->second.end());
        pending.erase(it);
    }
    TNotices fresh;
    for (const std::string& notice : notices)
        if (told.insert(notice).second)
            fresh.push_back(notice);
    return fresh;
}

std::string StepLeft(const fs::path& record, int error) {
    return record.string() + ", the record of a save, could not be finished yet (" +
           std::generic_category().message(error) + "): the next listing of its folder goes on with it.";
}

std::string NotFinished(const fs::path& record, const std::string& name) {
    return record.string() + ", the record of a save, could not be finished: " + name +
           " was saved or changed by another program meanwhile. The designs there were left as they are.";
}

// A record that cannot be read, as a listing meets it (nothing it names is
// touched) and as the next save of its name does.
enum class TUnreadable { Left, Removed, Stays };
std::string Unreadable(const fs::path& record, TUnreadable what) {
    const std::string text = record.string() + ", the record of a save, could not be read";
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

std::string KeptLeft(const fs::path& kept, const std::string& original) {
    return kept.string() + " keeps an earlier " + original + ", which could not take its name again.";
}

// ---- The record ----

std::string RecordFileName(const std::string& token) {
    return token;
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

// Makes the steps of a whole record of an earlier build that are not made
// yet, as that build made them, then ends it.
int FinishEarlier(const fs::path& folder, const std::string& recordName, const TPlacementRecord& record,
                  const std::function<void(const fs::path&)>& announce) {
    const fs::path lock = folder / recordName;
    const fs::path file = lock / RecordFileName(record.token);
    bool looked = false;
    for (const TPlacementRecord::TStep& step : record.steps) {
        const fs::path name = folder / step.name;
        if (announce)
            announce(step.move ? folder / step.target : name);
        if (step.move) {
            if (sys::rename(name.c_str(), (folder / step.target).c_str()) != 0 && errno != ENOENT)
                return errno;
        } else {
            if (!looked && !Exists(file))
                return 0;
            looked = true;
            if (sys::unlink(name.c_str()) != 0 && errno != ENOENT && errno != EISDIR)
                return errno;
        }
        Step(TPlaceStep::StepMade);
    }
    if (const int error = SyncFolder(folder))
        return error;
    if (const int error = EndRecord(lock, record.token))
        return error;
    Step(TPlaceStep::Ended);
    return 0;
}

// A file moved aside goes back to its name where that is free; where the
// name holds its very bytes it goes; else it stays, and is told.
void PutBack(const fs::path& aside, const fs::path& name, TNotices& notices) {
    int error = RenameNoReplace(aside, name);
    if (error == EEXIST && MarkOfFile(aside) == MarkOfFile(name))
        error = sys::unlink(aside.c_str()) == 0 ? 0 : errno;
    if (error == EEXIST)
        notices.push_back(KeptLeft(aside, name.filename().string()));
}

// How far whoever met a record came.
struct TFinished {
    int error = 0;        // a step that cannot be made now: the record stays for whoever meets it next
    std::string conflict; // the name that keeps the placement from being finished: it was ended unfinished
    bool ended = false;   // this call made every step left and ended the record
};

// Makes the steps of a whole record that are not made yet, then ends it.
// announce is told of each name before it is touched. fresh: its writer,
// right after it made the record, when no step can have been made yet.
// trusted: and what it replaces was looked at by itself right before, with
// the record of the name to keep any other save of the name away meanwhile
// (a save; a rename or a delete has a record of another name, or none, that
// keeps the saves of its old name away).
TFinished Finish(const fs::path& folder, const std::string& recordName, const TPlacementRecord& record,
                 TNotices& notices, const std::function<void(const fs::path&)>& announce = {}, bool fresh = false,
                 bool trusted = false) {
    if (record.version < 4)
        return {FinishEarlier(folder, recordName, record, announce), {}};
    using TStep = TPlacementRecord::TStep;
    const fs::path lock = folder / recordName;
    const fs::path recordFile = lock / RecordFileName(record.token);
    std::vector<const TStep*> moves;
    std::vector<const TStep*> goes; // moved aside first: no new file takes their name
    std::set<std::string> replaced; // names a new file takes over
    for (const TStep& step : record.steps)
        if (step.move)
            moves.push_back(&step);
    for (const TStep& step : record.steps)
        if (!step.move) {
            if (std::any_of(moves.begin(), moves.end(), [&](const TStep* move) { return move->target == step.name; }))
                replaced.insert(step.name);
            else
                goes.push_back(&step);
        }
    const auto at = [&](const std::string& name) { return folder / name; };
    const auto aside = [&](const TStep& step) { return folder / PlacementAsideName(step.name, record.token); };
    const auto unfinished = [&](const std::string& name) {
        // What went aside goes back; the new files stay hidden, named by
        // no record. A record gone meanwhile was finished by another, and
        // what this call found was saved since.
        const bool there = Exists(recordFile);
        for (const TStep* step : goes)
            if (Exists(aside(*step)))
                PutBack(aside(*step), at(step->name), notices);
        if (!there)
            return TFinished{};
        EndRecord(lock, record.token);
        return TFinished{0, name};
    };

    std::vector<bool> hidden; // a new file's hidden file is there
    bool anyHidden = false;
    for (const TStep* step : moves) {
        hidden.push_back(fresh || Exists(at(step->name)));
        anyHidden = anyHidden || hidden.back();
    }
    // A new file whose name is taken has taken it already where its hidden
    // file went meanwhile, or where the name holds its bytes (a move cut
    // between its link and its removal, where links are copies): its hidden
    // file, the placement's own, goes.
    const auto Moved = [&](const TStep& move) {
        if (!Exists(at(move.name)))
            return true;
        if (MarkOfFile(at(move.target)) != move.mark)
            return false;
        sys::unlink(at(move.name).c_str());
        return true;
    };
    bool looked = false; // what went aside was looked at by this call, or needs no look
    if (anyHidden || moves.empty()) {
        // 1. What goes, aside: a call that lands late moves a newer file
        // aside, never removes it.
        for (const TStep* step : goes) {
            if (!fresh && !Exists(recordFile))
                return {}; // ended by another meanwhile
            if (announce)
                announce(at(step->name));
            int error = RenameNoReplace(at(step->name), aside(*step));
            // A move aside cut between its link and its removal: both hold the record's bytes.
            if (error == EEXIST && MarkOfFile(at(step->name)) == step->mark && MarkOfFile(aside(*step)) == step->mark)
                error = sys::rename(at(step->name).c_str(), aside(*step).c_str()) == 0 ? 0 : errno;
            if (error != 0 && error != ENOENT && error != EEXIST)
                return {error, {}};
            Step(TPlaceStep::StepMade);
        }
        if (!trusted)
            for (const TStep* step : goes)
                if (const std::optional<TFileMark> mark = MarkOfFile(aside(*step)); mark && *mark != step->mark)
                    return unfinished(step->name);
        looked = true;
        // 2. The new files: over a name the record replaces (a move that
        // lands late finds its hidden file gone, once another has made it
        // and a newer save may have come), else only where the name is free.
        // (Each is looked at first, so that none is moved where another cannot be.)
        for (std::size_t i = 0; i < moves.size() && !fresh; ++i)
            if (hidden[i] && !replaced.count(moves[i]->target) && Exists(at(moves[i]->target)) && !Moved(*moves[i]))
                return unfinished(moves[i]->target);
        for (std::size_t i = 0; i < moves.size(); ++i) {
            if (!hidden[i])
                continue;
            if (announce)
                announce(at(moves[i]->target));
            const bool over = replaced.count(moves[i]->target) > 0;
            int error = 0;
            if (over)
                error = sys::rename(at(moves[i]->name).c_str(), at(moves[i]->target).c_str()) == 0 ? 0 : errno;
            else
                error = RenameNoReplace(at(moves[i]->name), at(moves[i]->target));
            if (error == EEXIST && !Moved(*moves[i]))
                return unfinished(moves[i]->target);
            if (error == ENOENT || error == EEXIST)
                hidden[i] = false; // taken by another meanwhile: looked at below
            else if (error != 0)
                return {error, {}};
            Step(TPlaceStep::StepMade);
        }
    }
    // A hidden file gone has taken its name only where the name holds its bytes.
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (hidden[i] || MarkOfFile(at(moves[i]->target)) == moves[i]->mark)
            continue;
        if (!Exists(recordFile))
            return {}; // finished and ended by another, and saved over since
        return unfinished(moves[i]->target);
    }
    // 3. What went aside goes, each while it holds the record's bytes.
    for (const TStep* step : goes) {
        const fs::path moved = aside(*step);
        if (!looked) {
            const std::optional<TFileMark> mark = MarkOfFile(moved);
            if (!mark)
                continue;
            if (*mark != step->mark) {
                PutBack(moved, at(step->name), notices);
                continue;
            }
        }
        // One this call looked at holds the record's bytes still: nothing
        // but this record's own moves aside takes its name, and never over
        // it. One it did not look at goes only while the record is there.
        if (!looked && !Exists(recordFile))
            return {};
        if (sys::unlink(moved.c_str()) != 0 && errno != ENOENT)
            return {errno, {}};
        Step(TPlaceStep::StepMade);
    }
    if (const int error = SyncFolder(folder))
        return {error, {}};
    if (const int error = EndRecord(lock, record.token))
        return {error, {}};
    Step(TPlaceStep::Ended);
    return {0, {}, true};
}

bool IsOlderRecord(const std::string& bytes) {
    return std::any_of(std::begin(kOlderMagics), std::end(kOlderMagics),
                       [&](std::string_view magic) { return bytes.compare(0, magic.size(), magic) == 0; });
}

// A record as a listing or a placement meets it.
struct TMet {
    enum class TKind { Gone, Whole, Older, Damaged } kind = TKind::Gone;
    std::string look; // what was found, to tell whether it changes
    std::optional<TPlacementRecord> record;
    std::vector<std::string> tokens; // the names of record files found in it
    bool operator==(const TMet& other) const { return kind == other.kind && look == other.look; }
};

TMet Meet(const fs::path& folder, const std::string& recordName) {
    const fs::path lock = folder / recordName;
    const std::string stem = recordName.substr(1, recordName.size() - 1 - kRecordEnd.size());
    TMet met;
    struct stat st {};
    if (sys::lstat(lock.c_str(), &st) != 0) {
        if (errno != ENOENT)
            met.kind = TMet::TKind::Damaged;
        return met;
    }
    if (!S_ISDIR(st.st_mode)) {
        // A file of an earlier build's journal, or what is no record.
        const TRecordFile file = ReadRecordFile(lock);
        met.look = std::to_string(static_cast<int>(file.kind)) + file.bytes;
        met.kind = file.kind == TRecordFile::TKind::Bytes && IsOlderRecord(file.bytes) ? TMet::TKind::Older
                                                                                       : TMet::TKind::Damaged;
        return met;
    }
    met.kind = TMet::TKind::Damaged;
    for (const std::string& name : NamesIn(lock)) {
        if (IsTokenName(name))
            met.tokens.push_back(name);
        const TRecordFile file = ReadRecordFile(lock / name);
        met.look += name + '\0' + std::to_string(static_cast<int>(file.kind)) + file.bytes + '\0';
        if (met.record || !IsTokenName(name) || file.kind != TRecordFile::TKind::Bytes)
            continue;
        std::optional<TPlacementRecord> record = ParsePlacementRecord(file.bytes);
        if (record && record->token == name && PlacementRecordNamesOwn(*record, stem)) {
            met.kind = TMet::TKind::Whole;
            met.record = std::move(record);
        }
    }
    return met;
}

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

// ---- What earlier builds left ----
//
// They kept what a save replaced aside under ".<original>.kept<n>" and
// undid or finished by a journal file of the record's name. A journal that
// tells its placement was not whole is undone as its build undid it: a new
// file it wrote goes where its name still holds it (told by its size and
// time, as that journal names it) and what it kept takes its name again.
// Then their kept files take their names again where the names are free
// (one whose very bytes are at its name goes), and their journals go; what
// cannot take its name again is told and left hidden.

// What an earlier build's journal tells, as far as undoing it needs.
struct TEarlierJournal {
    struct TKept {
        std::string original;
        std::string hidden;
    };
    std::vector<std::string> written;
    std::vector<std::string> fresh;         // written where nothing was
    std::vector<TKept> kept;
    std::map<std::size_t, std::string> ids; // a written file's "device.inode.size.mtime-ns", by its index
    bool whole = false;
};

// None when the bytes are no journal of an earlier build. Never throws.
std::optional<TEarlierJournal> ParseEarlierJournal(std::string_view bytes) {
    TEarlierJournal journal;
    const bool first = bytes.substr(0, kOlderMagics[0].size()) == kOlderMagics[0];
    if (!first && bytes.substr(0, kOlderMagics[1].size()) != kOlderMagics[1])
        return std::nullopt;
    std::size_t at = kOlderMagics[0].size();
    const auto text = [&](std::string& into) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos)
            return false;
        into.assign(bytes.substr(at, end - at));
        at = end + 1;
        return true;
    };
    while (at < bytes.size()) {
        const char tag = bytes[at++];
        std::string field;
        if (!first && (tag == 'c' || tag == 'b' || tag == 'p' || tag == 's' || tag == 'r')) {
            if (!text(field))
                return std::nullopt;
            continue;
        }
        if (tag == 'w' || tag == 'f') {
            if (!text(field) || !PlainName(field))
                return std::nullopt;
            (tag == 'w' ? journal.written : journal.fresh).push_back(std::move(field));
        } else if (tag == 'k') {
            TEarlierJournal::TKept kept;
            if (!text(kept.original) || !text(kept.hidden) || !PlainName(kept.original) || !IsKeptName(kept.hidden) ||
                OriginalOfKept(kept.hidden) != kept.original || at >= bytes.size() ||
                (bytes[at] != '0' && bytes[at] != '1'))
                return std::nullopt;
            ++at;
            journal.kept.push_back(std::move(kept));
        } else if (tag == '.') {
            std::string_view rest = bytes.substr(at);
            if (first) {
                journal.whole = rest == "whole\n";
                return journal;
            }
            for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
                const std::string_view line = rest.substr(0, end);
                if (line == "whole")
                    journal.whole = true;
                const std::size_t space = line.find(' ');
                if (line.size() < 3 || line[0] != 'W' || space == std::string_view::npos || space > 7 ||
                    !AllDigits(line.substr(1, space - 1)))
                    continue;
                std::size_t index = 0;
                for (const char c : line.substr(1, space - 1))
                    index = index * 10 + static_cast<std::size_t>(c - '0');
                journal.ids[index] = std::string(line.substr(space + 1));
            }
            return journal;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The file at path is the one a journal's id names: its size and time (its
// device and inode number are another mount's, or another computer's).
bool IsJournalId(const fs::path& path, const std::string& id) {
    struct stat st {};
    if (sys::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const std::size_t second = id.find('.', id.find('.') + 1);
    if (second == std::string::npos)
        return false;
    const std::string mtime =
        std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec);
    return id.substr(second + 1) == std::to_string(st.st_size) + "." + mtime;
}

// Undoes the placement of an earlier build's journal that is not whole.
void UndoEarlier(const fs::path& folder, const TEarlierJournal& journal) {
    const auto ownNew = [&](const std::string& name) {
        for (std::size_t i = 0; i < journal.written.size(); ++i)
            if (journal.written[i] == name && journal.ids.count(i) && IsJournalId(folder / name, journal.ids.at(i)))
                return true;
        return false;
    };
    for (const TEarlierJournal::TKept& kept : journal.kept) {
        const fs::path hidden = folder / kept.hidden;
        const fs::path original = folder / kept.original;
        if (Exists(hidden) && Exists(original) && ownNew(kept.original))
            sys::rename(hidden.c_str(), original.c_str()); // over the new file it wrote
    }
    for (const std::string& name : journal.fresh)
        if (ownNew(name))
            sys::unlink((folder / name).c_str());
}

void MeetEarlierBuilds(const fs::path& folder, const std::vector<std::string>& names, TNotices& notices) {
    for (const std::string& name : names) {
        if (!IsRecordName(name))
            continue;
        const TRecordFile file = ReadRecordFile(folder / name);
        if (file.kind != TRecordFile::TKind::Bytes)
            continue;
        if (const std::optional<TEarlierJournal> journal = ParseEarlierJournal(file.bytes); journal && !journal->whole)
            UndoEarlier(folder, *journal);
    }
    for (const std::string& name : names) {
        if (!IsKeptName(name))
            continue;
        const fs::path kept = folder / name;
        const fs::path original = folder / OriginalOfKept(name);
        if (!Exists(kept))
            continue;
        int error = Exists(original) ? EEXIST : RenameNoReplace(kept, original);
        if (error == EEXIST && SameBytes(kept, original))
            error = sys::unlink(kept.c_str()) == 0 ? 0 : errno;
        if (error == EEXIST)
            notices.push_back(KeptLeft(kept, original.filename().string()));
    }
    for (const std::string& name : names)
        if (IsRecordName(name) && Meet(folder, name).kind == TMet::TKind::Older)
            sys::unlink((folder / name).c_str());
}

// A record that is not whole as this process has seen it: whether it has
// looked the same for the settle time.
// What this program saw of a name, and since when it looked so.
using TSeen = std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>>;
std::mutex seenMutex;
TSeen seenDamaged;
TSeen seenHidden;

bool SettledDamaged(const fs::path& path, const TMet& met) {
    std::mutex& mutex = seenMutex;
    TSeen& seen = seenDamaged;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex);
    auto [it, first] = seen.try_emplace(path.string(), met.look, now);
    if (!first && it->second.first != met.look)
        it->second = {met.look, now};
    return now - it->second.second >= std::chrono::milliseconds(Seam().settleMs);
}

// A hidden file of a placement that no record names: whether this program
// has seen it unchanged for the time after which it counts as abandoned.
// Its date tells nothing (a link carries its design's; a share's clock may
// be years off): only what it looked like, and since when, as seen here.
bool SeenUnchanged(const fs::path& path) {
    struct stat st {};
    if (sys::lstat(path.c_str(), &st) != 0)
        return false;
    const std::string look = std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
                             std::to_string(st.st_mtim.tv_nsec) + ':' + std::to_string(st.st_mode);
    std::mutex& mutex = seenMutex;
    TSeen& seen = seenHidden;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex);
    auto [it, first] = seen.try_emplace(path.string(), look, now);
    if (!first && it->second.first != look)
        it->second = {look, now};
    return now - it->second.second >= std::chrono::milliseconds(Seam().abandonedMs);
}

// Removes a record that is not whole: a file or link in its place, or its
// folder with whatever is in it. False when it stays.
bool RemoveDamaged(const fs::path& lock) {
    struct stat st {};
    if (sys::lstat(lock.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return sys::unlink(lock.c_str()) == 0 || errno == ENOENT;
    return RemoveFolderWhole(lock);
}

// The token a hidden file of a placement of this build carries: a new file,
// a name moved aside, a record being made; empty for any other.
std::string TokenOfHidden(std::string_view name) {
    if (const auto parts = HiddenParts(name, kTemporaryEnd))
        return std::string(parts->second);
    if (const auto parts = HiddenParts(name, kAsideEnd))
        return std::string(parts->second);
    return std::string(MakingToken(name));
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
        case TMet::TKind::Whole: {
            const TFinished finished = Finish(folder, name, *met.record, notices);
            if (!finished.conflict.empty())
                notices.push_back(NotFinished(folder / name, finished.conflict));
            else if (finished.error != 0 && finished.error != EROFS)
                notices.push_back(StepLeft(folder / name, finished.error));
            changed = true;
            break;
        }
        case TMet::TKind::Older:
            earlier = true;
            break;
        case TMet::TKind::Damaged:
            // An empty record folder held no record: it goes once it stayed
            // so, and nothing is said of it.
            if (!SettledDamaged(folder / name, met))
                break;
            if (met.look.empty() && sys::rmdir((folder / name).c_str()) == 0)
                changed = true;
            else
                notices.push_back(Unreadable(folder / name, TUnreadable::Left));
            break;
        }
    }
    if (earlier) {
        MeetEarlierBuilds(folder, names, notices);
        changed = true;
    }
    std::vector<std::string> asides;
    for (const std::string& name : names) {
        const std::string token = TokenOfHidden(name);
        if (!token.empty() && tokens.count(token))
            continue;
        if (IsAsideName(name)) {
            asides.push_back(name);
            continue;
        }
        const bool making = !MakingToken(name).empty();
        if ((making || IsPlacementWorkFile(name)) && SeenUnchanged(folder / name)) {
            if (making ? RemoveFolderWhole(folder / name) : sys::unlink((folder / name).c_str()) == 0)
                changed = true;
        }
    }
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

// ---- Making the record ----

// The record's bytes, made again when another record of its name was met
// first (metAnother); an error stops the placement.
using TRecordMaker = std::function<std::error_code(bool metAnother, std::string& bytes)>;

// Makes the placement's record (token) at folder/recordName, whole and in
// one rename, never over another's. A whole record of another placement of
// the name is finished first; an earlier build's journal is met; what is no
// record is removed once it has stayed so for the settle time. mayCommit is
// asked right before the record is made: false, and nothing is made.
std::error_code Commit(const fs::path& folder, const std::string& recordName, const std::string& token,
                       const TRecordMaker& make, const std::function<bool()>& mayCommit, int folderMode = -1) {
    const fs::path lock = folder / recordName;
    const fs::path making = folder / MakingName(token);
    const mode_t mode = folderMode >= 0 ? static_cast<mode_t>(folderMode) : FolderMode(folder);
    if (const int error = MakeFolder(making, mode))
        return ErrorOf(error);
    const auto fail = [&](std::error_code error) {
        RemoveFolderWhole(making);
        return error;
    };
    bool metAnother = false;
    for (int tries = 0; tries < 16; ++tries) {
        std::string bytes;
        if (const std::error_code error = make(metAnother, bytes))
            return fail(error);
        const fs::path file = making / RecordFileName(token);
        const int fd = sys::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode & 0666);
        int error = fd < 0 ? errno : WriteAll(fd, bytes);
        if (fd >= 0) {
            if (error == 0 && ((mode & 0666) & ~Umask()) != (mode & 0666))
                sys::fchmod(fd, mode & 0666);
            if (error == 0 && sys::fsync(fd) != 0 && !SyncUnknown(errno))
                error = errno;
            sys::close(fd);
        }
        if (error != 0)
            return fail(ErrorOf(error));
        if (mayCommit && !mayCommit())
            return fail(std::make_error_code(std::errc::operation_canceled));
        error = RenameFolderNoReplace(making, lock);
        if (error == 0)
            return {};
        if (error != EEXIST && error != ENOTEMPTY && error != ENOTDIR && error != EISDIR)
            return fail(ErrorOf(error));
        metAnother = true;
        const TMet met = Meet(folder, recordName);
        if (met.kind == TMet::TKind::Whole) {
            TNotices notices;
            const TFinished finished = Finish(folder, recordName, *met.record, notices);
            for (const std::string& notice : notices)
                TellLater(folder, notice);
            if (!finished.conflict.empty())
                TellLater(folder, NotFinished(lock, finished.conflict));
            else if (finished.error != 0)
                return fail(ErrorOf(finished.error));
        } else if (met.kind == TMet::TKind::Older) {
            TNotices notices;
            MeetEarlierBuilds(folder, NamesIn(folder), notices);
        } else if (met.kind == TMet::TKind::Damaged) {
            // Watched until it has looked the same for the settle time: a
            // record an earlier build writes becomes whole or goes meanwhile.
            const auto since = std::chrono::steady_clock::now();
            const auto settle = std::chrono::milliseconds(Seam().settleMs);
            TMet now = met;
            while (now == met && std::chrono::steady_clock::now() - since < settle) {
                std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(settle, std::chrono::milliseconds(200)));
                now = Meet(folder, recordName);
            }
            if (now == met) {
                const bool removed = RemoveDamaged(lock);
                TellLater(folder, Unreadable(lock, removed ? TUnreadable::Removed : TUnreadable::Stays));
                if (!removed)
                    return fail(ErrorOf(EBUSY));
            }
        }
    }
    return fail(ErrorOf(EBUSY));
}

// Writes target through writer under its hidden name temp, where a copy
// of readable (when given) is first; an error with nothing left.
std::error_code WriteHidden(const fs::path& temp, const fs::path& target,
                            const std::function<std::error_code(const fs::path&)>& writer, bool asReplaced,
                            const fs::path& readable = {}, bool listed = true) {
    // (A target the folder's listing did not name has no mode to keep.)
    struct stat replaced {};
    const bool there = asReplaced && listed && sys::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
    // (A file moved aside by another save meanwhile is no refusal.)
    const bool owned = platform::Files().EffectiveUser() == 0 || replaced.st_uid == platform::Files().EffectiveUser();
    if (there && ((replaced.st_mode & S_IWUSR) == 0 ||
                  (!owned && sys::access(target.c_str(), W_OK) != 0 && errno == EACCES)))
        return ErrorOf(EACCES);
    std::error_code error;
    if (!readable.empty())
        error = ErrorOf(platform::CopyWholeFile(readable, temp));
    if (!error)
        error = writer(temp);
    // (That the writer left a file there is told by its mark, read next.)
    if (!error && there && sys::chmod(temp.c_str(), replaced.st_mode & 07777) != 0 && errno != EPERM)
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
            struct stat st {};
            folderEntry = sys::lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

} // namespace

void SetRenameFault(TRenameFault fault) {
    renameFault = fault;
}

void SetPlaceStepHook(TPlaceStepHook hook) {
    placeStepHook = hook;
}

void ForgetPlacementsSeen() {
    {
        const std::lock_guard lock(toldMutex);
        told.clear();
        pending.clear();
    }
    const std::lock_guard lock(seenMutex);
    seenDamaged.clear();
    seenHidden.clear();
}

void SetPlacementSeam(const TPlacementSeam& newSeam) {
    const std::lock_guard lock(seamMutex);
    seam = newSeam;
}

std::string PlacementTemporaryName(const std::string& target, const std::string& token) {
    return "." + target + "." + token + std::string(kTemporaryEnd);
}

std::string PlacementAsideName(const std::string& name, const std::string& token) {
    return "." + name + "." + token + std::string(kAsideEnd);
}

namespace {

// FNV-1a, 64 bits.
std::uint64_t Checksum(std::string_view bytes, std::uint64_t hash) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string Hex(std::uint64_t value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = kHex[value & 15];
    return text;
}

std::optional<std::uint64_t> ParseHex(std::string_view text) {
    if (text.empty() || text.size() > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// A mark of bytes whose first and last pieces are given (the whole of a
// small file as head).
TFileMark Mark(std::uint64_t size, std::string_view head, std::string_view tail) {
    return {size, Checksum(tail, Checksum(head))};
}

constexpr std::uint64_t kLinkMark = ~0ULL;            // the size a link is marked by
constexpr std::uint64_t kUnreadableSum = 0x756e7265ULL; // the sum of a file that cannot be read

// Reads up to size bytes at offset.
bool ReadAt(int fd, std::string& into, std::size_t size, off_t offset) {
    into.resize(size);
    std::size_t have = 0;
    while (have < size) {
        const ssize_t got = sys::pread(fd, into.data() + have, size - have, offset + static_cast<off_t>(have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

TFileMark MarkOfBytes(std::string_view bytes) {
    if (bytes.size() <= 2 * kMarkSample)
        return Mark(bytes.size(), bytes, {});
    return Mark(bytes.size(), bytes.substr(0, kMarkSample), bytes.substr(bytes.size() - kMarkSample));
}

std::optional<TFileMark> MarkOfFile(const fs::path& path) {
    const int fd = sys::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd < 0) {
        if (errno == ENOENT || sys::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            return std::nullopt;
        if (S_ISLNK(st.st_mode)) {
            std::string target;
            platform::Files().ReadLink(path.c_str(), target);
            return TFileMark{kLinkMark, Checksum(target)};
        }
        return TFileMark{static_cast<std::uint64_t>(st.st_size), kUnreadableSum};
    }
    // A small file is read whole in one go, its size told by the read.
    std::optional<TFileMark> mark;
    std::string head(2 * kMarkSample + 1, '\0');
    ssize_t got = -1;
    do
        got = sys::pread(fd, head.data(), head.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got >= 0 && static_cast<std::size_t>(got) <= 2 * kMarkSample) {
        head.resize(static_cast<std::size_t>(got));
        mark = Mark(head.size(), head, {});
    } else if (sys::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        std::string tail;
        const bool read = got >= 0 && size > 2 * kMarkSample && ReadAt(fd, head, kMarkSample, 0) &&
                          ReadAt(fd, tail, kMarkSample, static_cast<off_t>(size - kMarkSample));
        mark = read ? Mark(size, head, tail) : TFileMark{size, kUnreadableSum};
    }
    sys::close(fd);
    return mark;
}

std::string EncodePlacementRecord(const TPlacementRecord& record) {
    const bool earlier = record.version < 4;
    std::string bytes(earlier ? kRecordMagic3 : kRecordMagic);
    const auto field = [&](char tag, const std::string& text) {
        if (tag)
            bytes += tag;
        bytes += text;
        bytes += '\0';
    };
    const auto mark = [&](const TFileMark& m) { field(0, Hex(m.size, 16) + Hex(m.sum, 16)); };
    field('t', record.token);
    if (!record.from.empty())
        field('r', record.from);
    for (const TPlacementRecord::TStep& step : record.steps) {
        if (step.move) {
            field(earlier ? 'm' : 'w', step.name);
            field(0, step.target);
        } else {
            field(earlier ? 'd' : 'g', step.name);
        }
        if (!earlier)
            mark(step.mark);
    }
    return SealedPlacementRecord(bytes);
}

std::string SealedPlacementRecord(std::string_view body) {
    std::string bytes(body);
    bytes += 'e';
    bytes += Hex(body.size(), 8);
    bytes += Hex(Checksum(body), 16);
    bytes += '\n';
    return bytes;
}

std::optional<TPlacementRecord> ParsePlacementRecord(std::string_view bytes) {
    if (bytes.size() > kRecordLimit || bytes.size() < kRecordMagic.size() + kTrailerLength)
        return std::nullopt;
    TPlacementRecord record;
    if (bytes.substr(0, kRecordMagic.size()) == kRecordMagic3)
        record.version = 3;
    else if (bytes.substr(0, kRecordMagic.size()) != kRecordMagic)
        return std::nullopt;
    const bool earlier = record.version < 4;
    // Whole: its trailer tells its length and checksum.
    const std::string_view body = bytes.substr(0, bytes.size() - kTrailerLength);
    const std::string_view trailer = bytes.substr(body.size());
    const std::optional<std::uint64_t> length = ParseHex(trailer.substr(1, 8));
    const std::optional<std::uint64_t> sum = ParseHex(trailer.substr(9, 16));
    if (trailer[0] != 'e' || trailer.back() != '\n' || !length || !sum || *length != body.size() ||
        *sum != Checksum(body))
        return std::nullopt;

    std::size_t at = kRecordMagic.size();
    const auto text = [&](std::string& into) {
        const std::size_t end = body.find('\0', at);
        if (end == std::string_view::npos)
            return false;
        into.assign(body.substr(at, end - at));
        at = end + 1;
        return true;
    };
    const auto mark = [&](TFileMark& into) {
        std::string hex;
        if (!text(hex) || hex.size() != 32)
            return false;
        const std::optional<std::uint64_t> size = ParseHex(std::string_view(hex).substr(0, 16));
        const std::optional<std::uint64_t> sum = ParseHex(std::string_view(hex).substr(16));
        if (!size || !sum)
            return false;
        into = {*size, *sum};
        return true;
    };
    if (at >= body.size() || body[at++] != 't' || !text(record.token) || record.token.size() != kTokenLength ||
        !AllHex(record.token))
        return std::nullopt;
    if (at < body.size() && body[at] == 'r') {
        ++at;
        if (!text(record.from) || !PlainName(record.from) || record.from.find('.') != std::string::npos)
            return std::nullopt;
    }
    while (at < body.size()) {
        const char tag = body[at++];
        TPlacementRecord::TStep step;
        if (tag == (earlier ? 'm' : 'w')) {
            step.move = true;
            if (!text(step.name) || !text(step.target) || !PlainName(step.target) || IsPlacementFile(step.target) ||
                step.name != PlacementTemporaryName(step.target, record.token))
                return std::nullopt;
        } else if (tag == (earlier ? 'd' : 'g')) {
            if (!text(step.name) || !PlainName(step.name) || IsPlacementFile(step.name))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (!earlier && !mark(step.mark))
            return std::nullopt;
        record.steps.push_back(std::move(step));
    }
    if (record.steps.empty())
        return std::nullopt;
    return record;
}

bool PlacementRecordNamesOwn(const TPlacementRecord& record, std::string_view name) {
    const std::string from = LowerAscii(record.from);
    const auto stemOf = [](const std::string& file) { return LowerAscii(StemOf(file)); };
    // A name removed is a design or an information file; a new file may take
    // any name of its own.
    const auto removable = [](const std::string& file) {
        return LowerAscii(fs::path(file).extension().string()) == ".qm1" || ListedDesignType(fs::path(file)) != 0;
    };
    if (record.steps.empty())
        return false;
    if (record.version < 4)
        return std::all_of(record.steps.begin(), record.steps.end(), [&](const TPlacementRecord::TStep& step) {
            const std::string stem = stemOf(step.move ? step.target : step.name);
            const bool own = stem == name || (!from.empty() && stem == from);
            return step.move ? own : own && removable(step.name);
        });
    // New files take names of its own; a rename's old name goes only where
    // the record moves a file to the new one.
    const bool moves = std::any_of(record.steps.begin(), record.steps.end(),
                                   [](const TPlacementRecord::TStep& step) { return step.move; });
    return std::all_of(record.steps.begin(), record.steps.end(), [&](const TPlacementRecord::TStep& step) {
        if (step.move)
            return stemOf(step.target) == name;
        const std::string stem = stemOf(step.name);
        return removable(step.name) && (stem == name || (moves && !from.empty() && stem == from));
    });
}

std::optional<bool> EarlierJournalWhole(std::string_view bytes) {
    const std::optional<TEarlierJournal> journal = ParseEarlierJournal(bytes);
    return journal ? std::optional<bool>(journal->whole) : std::nullopt;
}

bool IsPlacementFile(std::string_view name) {
    return IsRecordName(name) || IsKeptName(name) || IsPlacementWorkFile(name) || IsAsideName(name) ||
           !MakingToken(name).empty();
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
    if (listing.mode)
        folderMode_ = static_cast<int>(*listing.mode);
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

namespace {

// The steps of a record that remove files, each marked by the bytes it holds
// now (a file gone meanwhile is no step); a name a new file takes over is
// replaced as it is, unmarked.
void AddGoing(TPlacementRecord& record, const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        const bool takenOver = std::any_of(record.steps.begin(), record.steps.end(),
                                           [&](const TPlacementRecord::TStep& step) { return step.move && step.target == name; });
        if (takenOver)
            record.steps.push_back({false, name, {}, {}});
        else if (const std::optional<TFileMark> mark = MarkOfFile(file)) {
            record.steps.push_back({false, name, {}, *mark});
        }
    }
}

// Makes the steps of the record just made, then tells what its writer says:
// none when it is made, file_exists when a name it takes or replaces was
// saved anew meanwhile.
std::error_code FinishOwn(const fs::path& folder, const std::string& recordName, const TPlacementRecord& record,
                          bool trusted, const std::function<void(const fs::path&)>& announce = {}) {
    TNotices notices;
    const TFinished finished = Finish(folder, recordName, record, notices, announce, true, trusted);
    for (const std::string& notice : notices)
        TellLater(folder, notice);
    // A step that cannot be made now is made by whoever meets the record
    // next: the placement is made all the same. Else it is made where its
    // new files have taken their names (a record ended unfinished, by this
    // call or another, leaves them hidden).
    if (finished.error != 0 || finished.ended)
        return {};
    const bool moved = std::none_of(record.steps.begin(), record.steps.end(), [&](const TPlacementRecord::TStep& step) {
        return step.move && Exists(folder / step.name);
    });
    const bool made = record.steps.size() > 0 && std::any_of(record.steps.begin(), record.steps.end(),
                                                              [](const TPlacementRecord::TStep& step) { return step.move; })
                          ? moved
                          : finished.conflict.empty();
    return made ? std::error_code() : std::make_error_code(std::errc::file_exists);
}

} // namespace

std::error_code TDesignPlace::Write(const TDesignWriters& writers) const {
    const bool withInfo = static_cast<bool>(writers.info);
    if (designBlocked_ || (withInfo && infoBlocked_))
        return std::make_error_code(std::errc::is_a_directory);
    const fs::path folder = FolderOf(target_);
    std::string token = NewToken();
    std::vector<fs::path> written{target_};
    if (withInfo)
        written.push_back(info_);
    std::vector<fs::path> temps;
    for (const fs::path& file : written)
        temps.push_back(folder / PlacementTemporaryName(file.filename().string(), token));

    // 1. The new files, whole under their hidden names: nothing visible yet.
    // What the information file's writer keeps of the one it replaces: that
    // of its own name, else one of its name in another case.
    fs::path readable;
    if (withInfo && writers.infoReadsReplaced)
        readable = Exists(info_) ? info_ : infoFiles_.empty() ? fs::path() : infoFiles_.front();
    std::vector<TFileMark> marks;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const auto& writer = i == 0 ? writers.design : writers.info;
        const auto& listed = i == 0 ? designs_ : infoFiles_;
        std::error_code error =
            WriteHidden(temps[i], written[i], writer, writers.asReplaced, i == 0 ? fs::path() : readable,
                        std::find(listed.begin(), listed.end(), written[i]) != listed.end());
        const std::optional<TFileMark> mark = error ? std::nullopt : MarkOfFile(temps[i]);
        if (!error && !mark)
            error = ErrorOf(EIO);
        if (error) {
            RemoveFiles(temps);
            return error;
        }
        marks.push_back(*mark);
        Step(TPlaceStep::Written);
    }

    // 2. The record: the new files by their bytes, what they replace by the
    // bytes it holds. Another placement of the name met first has been
    // finished meanwhile: what goes is looked at again. Another save of the
    // name made between that look and the record is replaced in turn: the
    // record is made again, under a token of its own.
    std::vector<fs::path> replaced = Replaced(withInfo);
    const std::string recordName = RecordName(target_);
    for (int attempt = 0;; ++attempt) {
        TPlacementRecord record;
        const TRecordMaker make = [&](bool metAnother, std::string& bytes) {
            if (metAnother || attempt > 0) {
                const TNameScan scan = ScanName(target_.parent_path(), NamesIn(folder), target_.filename().string(),
                                                InfoFilePathOf(target_).filename().string());
                if (scan.designBlocked || (withInfo && scan.infoBlocked))
                    return std::make_error_code(std::errc::is_a_directory);
                replaced = ReplacedOf(scan, target_, withInfo);
            }
            record = {};
            record.token = token;
            for (std::size_t i = 0; i < written.size(); ++i)
                record.steps.push_back(
                    {true, temps[i].filename().string(), written[i].filename().string(), marks[i]});
            AddGoing(record, replaced);
            bytes = EncodePlacementRecord(record);
            return std::error_code();
        };
        if (const std::error_code error = Commit(folder, recordName, token, make, writers.mayCommit, folderMode_)) {
            RemoveFiles(temps);
            return error;
        }
        Step(TPlaceStep::Committed);
        // 3. The steps.
        const std::error_code error = FinishOwn(folder, recordName, record, true);
        if (!error || attempt == 3)
            return error;
        const std::string again = NewToken();
        for (std::size_t i = 0; i < temps.size(); ++i) {
            const fs::path temp = folder / PlacementTemporaryName(written[i].filename().string(), again);
            if (RenameNoReplace(temps[i], temp) != 0)
                return error;
            temps[i] = temp;
        }
        token = again;
    }
}

// A delete makes its record at once and then its steps; a rename first
// writes the new names' files under hidden names (the design as a second
// link of its file, or a copy), and its record moves them to their names
// once the old names have gone aside.
std::error_code ChangeDesign(const TDesignChange& change) {
    const fs::path folder = FolderOf(change.design);
    bool refused = false;
    const auto touch = [&](const fs::path& path) {
        refused = refused || (change.step && !change.step(path));
        return !refused;
    };
    const std::error_code timedOut = std::make_error_code(std::errc::timed_out);
    {
        TNotices notices;
        RecoverIn(folder, NamesIn(folder), notices);
        for (const std::string& notice : notices)
            TellLater(folder, notice);
    }
    const bool renaming = !change.newDesign.empty();
    const std::string token = NewToken();
    TPlacementRecord record;
    record.token = token;
    std::vector<fs::path> temps;
    const auto fail = [&](std::error_code error) {
        RemoveFiles(temps);
        return error;
    };
    // What the design holds: what a rename moves, what goes.
    std::optional<TFileMark> designMark;
    if (renaming) {
        record.from = StemOf(change.design);
        const fs::path temp = folder / PlacementTemporaryName(change.newDesign.filename().string(), token);
        if (!touch(change.design))
            return timedOut;
        temps.push_back(temp);
        int error = renameFault.load() == TRenameFault::NoFlagNoLinks ? EPERM
                    : sys::link(change.design.c_str(), temp.c_str()) == 0  ? 0
                                                                         : errno;
        if (error == EPERM || error == EMLINK || error == EXDEV || NoReplaceUnknown(error))
            error = platform::CopyWholeFile(change.design, temp);
        if (error == 0 && !(designMark = MarkOfFile(temp)))
            error = EIO;
        if (error != 0)
            return fail(ErrorOf(error));
        Step(TPlaceStep::Written);
        record.steps.push_back({true, temp.filename().string(), change.newDesign.filename().string(), *designMark});
        if (change.writeInfo) {
            const fs::path infoTemp = folder / PlacementTemporaryName(change.newInfo.filename().string(), token);
            if (!touch(change.newInfo))
                return fail(timedOut);
            temps.push_back(infoTemp);
            if (const std::error_code infoError = change.writeInfo(infoTemp))
                return fail(infoError);
            const std::optional<TFileMark> infoMark = MarkOfFile(infoTemp);
            if (!infoMark)
                return fail(ErrorOf(EIO));
            if (!touch(change.newInfo))
                return fail(timedOut);
            Step(TPlaceStep::Written);
            record.steps.push_back({true, infoTemp.filename().string(), change.newInfo.filename().string(), *infoMark});
        }
    } else {
        if (!touch(change.design))
            return timedOut;
        if (!(designMark = MarkOfFile(change.design)))
            return ErrorOf(ENOENT);
    }
    record.steps.push_back({false, change.design.filename().string(), {}, *designMark});
    if (!change.info.empty())
        AddGoing(record, {change.info});
    const std::string recordName = RecordName(renaming ? change.newDesign : change.design);
    if (!touch(folder / recordName))
        return fail(timedOut);
    const TRecordMaker make = [&](bool metAnother, std::string& bytes) {
        // A design saved under the new name meanwhile is not renamed over.
        if (metAnother && renaming && Exists(change.newDesign))
            return std::make_error_code(std::errc::file_exists);
        bytes = EncodePlacementRecord(record);
        return std::error_code();
    };
    if (const std::error_code error = Commit(folder, recordName, token, make, change.mayCommit))
        return fail(error);
    Step(TPlaceStep::Committed);
    return FinishOwn(folder, recordName, record, false, [&](const fs::path& path) {
        if (change.step)
            change.step(path);
    });
}
