#include "design/DesignPlace.h"

#include "base/WholeFile.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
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

bool SameInode(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Keeps file aside under the hidden name given: renamed there, or, when it
// stays at its name, linked there too (a file system without hard links gets
// a synced copy instead, which needs the room for it; so does one whose
// links of a file do not share its number, where a link could not be told
// from another file). Never over anything.
int KeepAside(const fs::path& file, const fs::path& hidden, bool stays) {
    if (!stays)
        return RenameNoReplace(file, hidden);
    int error = renameFault.load() == TRenameFault::NoFlagNoLinks ? EPERM
                : ::link(file.c_str(), hidden.c_str()) == 0      ? 0
                                                                  : errno;
    if (error == 0 && !SameInode(file, hidden)) {
        ::unlink(hidden.c_str());
        error = EPERM;
    }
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
// always whole. It tells who writes it (the computer, its start, the
// process and the process's start) and, as the placement goes on, the
// identity of every file it keeps aside and writes, each record appended
// and synced; a record cut short was never made. Its writer holds the lock
// until the placement has ended and the journal has gone, but a lock tells
// only this computer (on some shares only this mount) that the placement
// goes on: a journal is over when its writer, of this computer, has gone,
// or, when the writer cannot be told, once it has stayed unchanged a few
// minutes (each record keeps it fresh). Until the mark of whole files is on
// it, the placement is undone; with it, finished.

std::atomic<TPlaceStepHook> placeStepHook{nullptr};

void Step(TPlaceStep step) {
    if (const TPlaceStepHook hook = placeStepHook.load())
        hook(step);
}

constexpr std::string_view kJournalMagic1 = "qimra placement 1\n";
constexpr std::string_view kJournalMagic = "qimra placement 2\n";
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

// ---- Who writes a journal, and whether it is over ----

std::mutex seamMutex;
TPlacementSeam seam;

TPlacementSeam Seam() {
    const std::lock_guard lock(seamMutex);
    return seam;
}

// The first line of a small file of the system; empty when it cannot be read.
std::string FirstLine(const char* path) {
    const std::optional<std::string> bytes = platform::ReadFileHead(path, 256);
    return bytes ? bytes->substr(0, bytes->find('\n')) : std::string();
}

std::string ThisComputer() {
    if (std::string computer = Seam().computer; !computer.empty())
        return computer;
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string(host) + "/" + FirstLine("/etc/machine-id");
}

std::string BootId() {
    return FirstLine("/proc/sys/kernel/random/boot_id");
}

// When the process pid started, in clock ticks since the computer's start:
// empty when there is no such process (or only its remains), none when it
// cannot be told.
std::optional<std::string> ProcessStart(const std::string& pid) {
    if (!AllDigits(pid) || pid.size() > 9)
        return std::nullopt;
    const std::string path = "/proc/" + pid + "/stat";
    if (::access(path.c_str(), F_OK) != 0)
        return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    const std::optional<std::string> stat = platform::ReadFileHead(path, 4096);
    const std::size_t close = stat ? stat->rfind(')') : std::string::npos;
    if (close == std::string::npos)
        return std::optional<std::string>(std::string()); // it ended meanwhile
    // After the name: the state (field 3), ..., the start (field 22).
    std::vector<std::string> fields;
    std::size_t at = close + 1;
    while (fields.size() < 20) {
        at = stat->find_first_not_of(' ', at);
        if (at == std::string::npos)
            return std::nullopt;
        const std::size_t end = std::min(stat->find(' ', at), stat->size());
        fields.push_back(stat->substr(at, end - at));
        at = end;
    }
    if (fields[0] == "Z" || fields[0] == "X")
        return std::optional<std::string>(std::string());
    return fields[19];
}

TPlacementJournal::TWriter ThisWriter() {
    const std::string pid = std::to_string(::getpid());
    return {ThisComputer(), BootId(), pid, ProcessStart(pid).value_or("")};
}

enum class TWriterIs { Going, Gone, Unknown };

TWriterIs WriterOf(const TPlacementJournal& journal) {
    if (!journal.writer)
        return TWriterIs::Unknown;
    const std::string boot = BootId();
    if (boot.empty() || journal.writer->boot != boot || journal.writer->computer != ThisComputer())
        return TWriterIs::Unknown;
    const std::optional<std::string> start = ProcessStart(journal.writer->pid);
    if (!start)
        return TWriterIs::Unknown;
    return !start->empty() && *start == journal.writer->start ? TWriterIs::Going : TWriterIs::Gone;
}

long long Nanoseconds(const timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

// A file's identity as the journal records it.
std::string IdText(const struct stat& st) {
    return std::to_string(st.st_dev) + "." + std::to_string(st.st_ino) + "." + std::to_string(st.st_size) + "." +
           std::to_string(Nanoseconds(st.st_mtim));
}

// The identity of the file at path (a link is not followed): "-" when
// nothing is there, empty when it is a folder or cannot be told.
std::string IdOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "-" : "";
    return S_ISDIR(st.st_mode) ? "" : IdText(st);
}

bool IsIdText(std::string_view text) {
    int parts = 0;
    for (std::size_t at = 0; at <= text.size(); ++parts) {
        const std::size_t end = std::min(text.find('.', at), text.size());
        if (end == at || end - at > 20 || !AllDigits(text.substr(at, end - at)))
            return false;
        at = end + 1;
    }
    return parts == 4;
}

// A journal whose writer cannot be told is over once it has stayed unchanged
// for the quiet time, as this process has seen it; the first look starts it.
bool StayedQuiet(const fs::path& path, const struct stat& st) {
    static std::mutex mutex;
    static std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> seen;
    const std::string look = IdText(st) + "." + std::to_string(Nanoseconds(st.st_ctim));
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex);
    auto [it, first] = seen.try_emplace(path.string(), look, now);
    if (!first && it->second.first != look)
        it->second = {look, now};
    return now - it->second.second >= std::chrono::milliseconds(Seam().quietMs);
}

std::string KeptRecord(const TPlacementJournal::TKeptId& kept) {
    return "K" + std::to_string(kept.index) + " " + kept.original + " " + kept.hidden + "\n";
}

std::string WrittenRecord(const TPlacementJournal::TWrittenId& written) {
    return std::string(written.done ? "W" : "P") + std::to_string(written.index) + " " + written.id + "\n";
}

// ---- Undoing and finishing ----

using TNotices = std::vector<std::string>;

const TPlacementJournal::TKeptId* KeptIdOf(const TPlacementJournal& journal, std::size_t index) {
    const TPlacementJournal::TKeptId* found = nullptr;
    for (const TPlacementJournal::TKeptId& kept : journal.keptIds)
        if (kept.index == index)
            found = &kept;
    return found;
}

bool IsWrittenId(const TPlacementJournal& journal, const std::string& id) {
    return std::any_of(journal.writtenIds.begin(), journal.writtenIds.end(),
                       [&](const TPlacementJournal::TWrittenId& w) { return w.done && w.id == id; });
}

// A file at a name the placement wrote where nothing was is its own when it
// wrote it, or when it is a file it kept aside (renamed there): removing it
// loses nothing.
bool IsOwnFresh(const TPlacementJournal& journal, const std::string& id) {
    if (id.empty() || id == "-")
        return false;
    return IsWrittenId(journal, id) ||
           std::any_of(journal.keptIds.begin(), journal.keptIds.end(), [&](const TPlacementJournal::TKeptId& k) {
               return k.original == id || k.hidden == id;
           });
}

std::string HeldByAnother(const std::string& name) {
    return name + " holds a file the interrupted save did not write: it was left as it is.";
}

std::string KeptLeft(const std::string& hidden, const std::string& original) {
    return hidden + " keeps an earlier " + original + ", which could not take its name again.";
}

// Puts a kept file back where its name is free, or drops it where the very
// file is at its name; tells what stays. False on a failure to try again.
bool PutBackWhereFree(const fs::path& hidden, const fs::path& original, TNotices& notices) {
    if (SameInode(hidden, original))
        return ::unlink(hidden.c_str()) == 0 || errno == ENOENT;
    const int error = RenameNoReplace(hidden, original);
    if (error == EEXIST)
        notices.push_back(KeptLeft(hidden.filename().string(), original.filename().string()));
    return error == 0 || error == EEXIST;
}

// Undoes a placement: the names it wrote where nothing was go, and each of
// the first keptCount files it kept aside takes its name again; only files
// it can tell to be its own are removed or replaced, the rest is told. True
// when nothing is left to do but what the operator was told.
bool Undo(const fs::path& folder, const TPlacementJournal& journal, std::size_t keptCount, TNotices& notices) {
    bool done = true;
    for (std::size_t index = 0; index < journal.written.size(); ++index) {
        const std::string& name = journal.written[index];
        if (std::find(journal.fresh.begin(), journal.fresh.end(), name) == journal.fresh.end())
            continue;
        const std::string id = IdOf(folder / name);
        if (id == "-")
            continue;
        if (!IsOwnFresh(journal, id))
            notices.push_back(HeldByAnother(name));
        else if (::unlink((folder / name).c_str()) != 0 && errno != ENOENT)
            done = false;
    }
    for (std::size_t i = 0; i < keptCount && i < journal.kept.size(); ++i) {
        const TPlacementJournal::TKept& kept = journal.kept[i];
        const fs::path hidden = folder / kept.hidden;
        const fs::path original = folder / kept.original;
        const std::string hiddenId = IdOf(hidden);
        if (hiddenId == "-")
            continue; // never kept, or already back
        const TPlacementJournal::TKeptId* recorded = KeptIdOf(journal, i);
        const std::string originalId = IdOf(original);
        if (!recorded || recorded->hidden != hiddenId || originalId == "-") {
            // Not told to be the one kept (an older journal), or its name is free.
            done = PutBackWhereFree(hidden, original, notices) && done;
        } else if (originalId == hiddenId || originalId == recorded->original) {
            // The file kept is at its name too (a link), or was never replaced (a copy).
            if (::unlink(hidden.c_str()) != 0 && errno != ENOENT)
                done = false;
        } else if (kept.stays && IsWrittenId(journal, originalId)) {
            if (::rename(hidden.c_str(), original.c_str()) != 0) // over what was written
                done = false;
        } else {
            notices.push_back(KeptLeft(kept.hidden, kept.original));
        }
    }
    return done;
}

// Finishes a placement whose new files are whole: what it kept goes, where
// it can tell that it is what it kept.
bool Finish(const fs::path& folder, const TPlacementJournal& journal, TNotices& notices) {
    bool done = true;
    for (std::size_t i = 0; i < journal.kept.size(); ++i) {
        const TPlacementJournal::TKept& kept = journal.kept[i];
        const std::string id = IdOf(folder / kept.hidden);
        if (id == "-")
            continue;
        const TPlacementJournal::TKeptId* recorded = KeptIdOf(journal, i);
        if (!recorded || recorded->hidden != id)
            notices.push_back(kept.hidden + " was left as it is: a finished save cannot tell it for the " +
                              kept.original + " it replaced.");
        else if (::unlink((folder / kept.hidden).c_str()) != 0 && errno != ENOENT)
            done = false;
    }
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
        struct stat now {};
        if (!Seam().locksUnseen && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (going)
                *going = errno == EWOULDBLOCK;
            Close();
        } else if (::fstat(fd_, &st_) != 0 || !S_ISREG(st_.st_mode) || st_.st_nlink == 0 ||
                   ::lstat(path.c_str(), &now) != 0 || now.st_dev != st_.st_dev || now.st_ino != st_.st_ino) {
            Close(); // its writer has ended it and it has gone, or another took its name
        }
    }
    ~TLockedFile() { Close(); }
    TLockedFile(const TLockedFile&) = delete;
    TLockedFile& operator=(const TLockedFile&) = delete;
    int Fd() const { return fd_; }
    const struct stat& Stat() const { return st_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
    struct stat st_ {};
};

// Removes path when it still is the file st tells.
bool UnlinkIfSame(const fs::path& path, const struct stat& st) {
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0)
        return errno == ENOENT;
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// The original name of a kept name (".<original>.kept<n>").
std::string OriginalOfKept(const std::string& hidden) {
    return hidden.substr(1, hidden.rfind(kKeptInfix) - 1);
}

// A journal that cannot be read (damaged, of another's, a folder or a link in
// its place), quiet for long enough: what was kept aside of its name comes
// back where that name is free, the journal goes, and what stays is told.
bool RecoverUnreadable(const fs::path& folder, const fs::path& path, const struct stat& st, const std::string& stem,
                       const std::vector<std::string>& names, TNotices& notices) {
    bool done = true;
    for (const std::string& entry : names) {
        if (!IsKeptName(entry) || LowerAscii(StemOf(OriginalOfKept(entry))) != stem)
            continue;
        done = PutBackWhereFree(folder / entry, folder / OriginalOfKept(entry), notices) && done;
    }
    if (!done || SyncFolder(folder) != 0)
        return false;
    const bool gone = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) == 0 : UnlinkIfSame(path, st);
    notices.push_back(path.filename().string() + ", the record of an interrupted save, could not be read" +
                      (gone ? " and was removed." : ": remove it to save under its name again."));
    return gone;
}

// Recovers the placement whose journal is folder/name. True when the journal
// has gone (recovered, or ended by its writer meanwhile); going tells that
// its placement may still go on.
bool RecoverJournal(const fs::path& folder, const std::string& name, const std::vector<std::string>& names,
                    TNotices& notices, bool* going = nullptr) {
    const fs::path path = folder / name;
    const std::string stem = name.substr(1, name.size() - 1 - kJournalEnd.size());
    const auto goingOn = [&] {
        if (going)
            *going = true;
        return false;
    };
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode))
        return StayedQuiet(path, st) ? RecoverUnreadable(folder, path, st, stem, names, notices) : goingOn();
    const TLockedFile file(path, going);
    if (!file)
        return !Exists(path);
    const std::optional<std::string> bytes = ReadJournal(file.Fd());
    std::optional<TPlacementJournal> journal =
        bytes ? ParsePlacementJournal(*bytes) : std::optional<TPlacementJournal>();
    if (journal && !PlacementJournalNamesOwn(*journal, stem))
        journal.reset(); // no journal of ours: what it names is not touched
    if (!journal)
        return StayedQuiet(path, file.Stat()) ? RecoverUnreadable(folder, path, file.Stat(), stem, names, notices)
                                              : goingOn();
    const TWriterIs writer = WriterOf(*journal);
    if (writer == TWriterIs::Going || (writer == TWriterIs::Unknown && !StayedQuiet(path, file.Stat())))
        return goingOn();
    const bool done = journal->whole ? Finish(folder, *journal, notices)
                                     : Undo(folder, *journal, journal->kept.size(), notices);
    RemoveTemporaries(folder, *journal, names);
    // What was done reaches the disk before the journal that tells it goes.
    if (!done || SyncFolder(folder) != 0)
        return false;
    return UnlinkIfSame(path, file.Stat());
}

// The journal's file left where its writer ended before it took its name:
// its writer cannot be told, so it goes once it has stayed unchanged.
void RemoveJournalTemporary(const fs::path& path) {
    if (const TLockedFile file(path, nullptr); file && StayedQuiet(path, file.Stat()))
        UnlinkIfSame(path, file.Stat());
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
            // Locked before it takes its name, so no listing of this
            // computer takes it for one cut short. A file system without
            // locks has none to take.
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
            TNotices notices;
            if (!RecoverJournal(folder, name, NamesIn(folder), notices, &going))
                return EBUSY;
        }
        return EBUSY;
    }

    // A record appended, on the disk; it keeps the journal fresh too.
    int Append(std::string_view record) {
        if (::lseek(fd_, 0, SEEK_END) < 0)
            return errno;
        if (const int error = WriteAll(fd_, record))
            return error;
        return ::fsync(fd_) == 0 ? 0 : errno;
    }

    // The journal at its name is still this one: no listing has taken it
    // for one cut short and recovered its placement.
    bool Own() const {
        struct stat mine {}, there {};
        return fd_ >= 0 && ::fstat(fd_, &mine) == 0 && mine.st_nlink > 0 && ::lstat(path_.c_str(), &there) == 0 &&
               mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
    }

    // The placement has ended: what it did reaches the disk, then the journal goes.
    void Remove() {
        if (fd_ < 0)
            return;
        SyncFolder(folder_);
        struct stat mine {};
        if (::fstat(fd_, &mine) == 0)
            UnlinkIfSame(path_, mine);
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

void SetPlacementSeam(const TPlacementSeam& newSeam) {
    const std::lock_guard lock(seamMutex);
    seam = newSeam;
}

std::string_view PlacementWholeMark() {
    return kWholeMark;
}

std::string EncodePlacementJournal(const TPlacementJournal& journal) {
    const bool first = journal.format == 1;
    std::string bytes(first ? kJournalMagic1 : kJournalMagic);
    const auto name = [&](char tag, const std::string& text) {
        if (tag)
            bytes += tag;
        bytes += text;
        bytes += '\0';
    };
    if (!first && journal.writer) {
        name('c', journal.writer->computer);
        name('b', journal.writer->boot);
        name('p', journal.writer->pid);
        name('s', journal.writer->start);
    }
    if (!first && !journal.from.empty())
        name('r', journal.from);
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
    if (!first) {
        for (const TPlacementJournal::TKeptId& kept : journal.keptIds)
            bytes += KeptRecord(kept);
        for (const TPlacementJournal::TWrittenId& written : journal.writtenIds)
            bytes += WrittenRecord(written);
    }
    return bytes;
}

namespace {

// A record appended to a journal: "K<i> <id> <id>", "P<i> <id or ->",
// "W<i> <id>", or the mark of whole files.
bool ParseRecord(std::string_view line, TPlacementJournal& journal) {
    if (line.size() < 2)
        return false;
    const char kind = line[0];
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space > 7 || !AllDigits(line.substr(1, space - 1)))
        return false;
    const std::size_t index = std::stoul(std::string(line.substr(1, space - 1)));
    const std::string_view rest = line.substr(space + 1);
    if (kind == 'K') {
        const std::size_t split = rest.find(' ');
        const auto id = [](std::string_view text) { return IsIdText(text) || text == "-"; };
        if (index >= journal.kept.size() || split == std::string_view::npos || !id(rest.substr(0, split)) ||
            !id(rest.substr(split + 1)))
            return false;
        journal.keptIds.push_back({index, std::string(rest.substr(0, split)), std::string(rest.substr(split + 1))});
        return true;
    }
    if ((kind != 'P' && kind != 'W') || index >= journal.written.size() ||
        !(IsIdText(rest) || (kind == 'P' && rest == "-")))
        return false;
    journal.writtenIds.push_back({index, kind == 'W', std::string(rest)});
    return true;
}

} // namespace

std::optional<TPlacementJournal> ParsePlacementJournal(std::string_view bytes) {
    TPlacementJournal journal;
    if (bytes.substr(0, kJournalMagic1.size()) == kJournalMagic1)
        journal.format = 1;
    else if (bytes.substr(0, kJournalMagic.size()) != kJournalMagic)
        return std::nullopt;
    std::size_t at = kJournalMagic.size();
    const auto text = [&](std::string& into) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string_view::npos)
            return false;
        into.assign(bytes.substr(at, end - at));
        at = end + 1;
        return true;
    };
    const auto name = [&](std::string& into) { return text(into) && PlainName(into); };
    const auto writer = [&]() -> TPlacementJournal::TWriter& {
        if (!journal.writer)
            journal.writer.emplace();
        return *journal.writer;
    };
    while (at < bytes.size()) {
        const char tag = bytes[at++];
        std::string field;
        if (journal.format != 1 && (tag == 'c' || tag == 'b' || tag == 'p' || tag == 's' || tag == 'r')) {
            if (!text(field))
                return std::nullopt;
            if (tag == 'c')
                writer().computer = std::move(field);
            else if (tag == 'b')
                writer().boot = std::move(field);
            else if (tag == 'p')
                writer().pid = std::move(field);
            else if (tag == 's')
                writer().start = std::move(field);
            else if (!PlainName(field) || field.find('.') != std::string::npos)
                return std::nullopt;
            else
                journal.from = std::move(field);
            continue;
        }
        switch (tag) {
        case 'w':
            if (!name(field))
                return std::nullopt;
            journal.written.push_back(std::move(field));
            break;
        case 'f':
            // Only a name it writes is one it wrote where nothing was.
            if (!name(field) ||
                std::find(journal.written.begin(), journal.written.end(), field) == journal.written.end())
                return std::nullopt;
            journal.fresh.push_back(std::move(field));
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
        case '.': {
            std::string_view rest = bytes.substr(at);
            if (journal.format == 1) {
                // A mark of whole files not all there was never made.
                journal.whole = rest == kWholeMark;
                return journal;
            }
            // Records, each made once its line is whole; nothing follows the mark.
            for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
                const std::string_view line = rest.substr(0, end);
                if (journal.whole)
                    return std::nullopt;
                if (line == kWholeMark.substr(0, kWholeMark.size() - 1))
                    journal.whole = true;
                else if (!ParseRecord(line, journal))
                    return std::nullopt;
            }
            return journal;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt; // cut before its end
}

bool PlacementJournalNamesOwn(const TPlacementJournal& journal, std::string_view name) {
    const auto own = [&](const std::string& file) {
        const std::string stem = LowerAscii(StemOf(file));
        if (stem != name && (journal.from.empty() || stem != LowerAscii(journal.from)))
            return false;
        return LowerAscii(fs::path(file).extension().string()) == ".qm1" || ListedDesignType(fs::path(file)) != 0;
    };
    return std::all_of(journal.written.begin(), journal.written.end(), own) &&
           std::all_of(journal.kept.begin(), journal.kept.end(),
                       [&](const TPlacementJournal::TKept& kept) { return own(kept.original); });
}

bool IsPlacementFile(std::string_view name) {
    if (IsKeptName(name) || IsJournalName(name) || IsJournalTemporary(name))
        return true;
    // A kept file's copy on its way.
    return name.size() > 1 + kTemporaryTail && name[0] == '.' &&
           IsKeptName(name.substr(1, name.size() - 1 - kTemporaryTail)) &&
           IsTemporaryOf(name, name.substr(1, name.size() - 1 - kTemporaryTail));
}

std::vector<std::string> RecoverPlacements(const fs::path& folder) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const std::vector<std::string> names = NamesIn(dir);
    TNotices notices;
    for (const std::string& name : names) {
        if (IsJournalName(name))
            RecoverJournal(dir, name, names, notices);
        else if (IsJournalTemporary(name))
            RemoveJournalTemporary(dir / name);
    }
    return notices;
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


namespace {

// A change of a folder's files under its journal: each file kept aside and
// each name written is recorded as it happens, a failure undoes what the
// change did, and a change whose journal a listing took from it (judged it
// over) fails without touching anything more.
class TJournaledChange {
public:
    TJournaledChange(fs::path folder, TPlacementJournal plan) : folder_(std::move(folder)), plan_(std::move(plan)) {
        plan_.writer = ThisWriter();
    }

    std::error_code Begin(const std::string& journalName) {
        return ErrorOf(journal_.Create(folder_, journalName, EncodePlacementJournal(plan_)));
    }

    // What could not be put back now stays in the journal for the next listing.
    std::error_code Fail(std::error_code error) {
        if (!journal_.Own())
            return Taken();
        TNotices notices;
        if (Undo(folder_, plan_, keptCount_, notices))
            journal_.Remove();
        return error;
    }

    // Another has recovered this change: it is no longer this one's to end.
    static std::error_code Taken() { return ErrorOf(ECANCELED); }
    bool Own() const { return journal_.Own(); }

    const TPlacementJournal& Plan() const { return plan_; }

    // Keeps the next file of the plan aside; an error is a failure's.
    std::error_code Keep() {
        if (!Own())
            return Taken();
        const TPlacementJournal::TKept& kept = plan_.kept[keptCount_];
        const fs::path original = folder_ / kept.original;
        const fs::path hidden = folder_ / kept.hidden;
        const std::string originalId = IdOf(original);
        if (const int error = KeepAside(original, hidden, kept.stays))
            return Fail(ErrorOf(error));
        ++keptCount_;
        return Record({keptCount_ - 1, originalId, IdOf(hidden)});
    }

    // Writes the written name at index through writer.
    std::error_code Write(std::size_t index, const std::function<std::error_code(const fs::path&)>& writer) {
        if (!Own())
            return Taken();
        const fs::path target = folder_ / plan_.written[index];
        if (const std::error_code error = Record({index, false, IdOf(target)}))
            return error;
        const std::error_code error = writer(target);
        const std::string now = IdOf(target);
        // A writer that failed after its file took the name leaves it to be undone.
        if (error && (now == "-" || now == plan_.writtenIds.back().id))
            return Fail(error);
        if (const std::error_code recordError = Record({index, true, now}))
            return recordError;
        return error ? Fail(error) : std::error_code();
    }

    // The new files are whole, on the disk, and the journal says so: from
    // here on the change is finished, never undone.
    std::error_code MarkWhole(const std::vector<fs::path>& synced) {
        int error = 0;
        for (const fs::path& file : synced)
            if (error == 0)
                error = SyncPath(file, 0);
        if (error == 0)
            error = SyncFolder(folder_);
        if (error != 0)
            return Fail(ErrorOf(error));
        if (!Own())
            return Taken();
        if (const int markError = journal_.Append(kWholeMark))
            return Fail(ErrorOf(markError));
        return {};
    }

    // What was kept goes (each file's end told to the test seam when asked),
    // then the journal; a kept file that cannot be removed stays hidden, and
    // the change is done all the same: the next listing tries again.
    std::error_code End(bool stepEach) {
        bool removed = true;
        for (const TPlacementJournal::TKept& kept : plan_.kept) {
            if (::unlink((folder_ / kept.hidden).c_str()) != 0 && errno != ENOENT)
                removed = false;
            if (stepEach)
                Step(TPlaceStep::KeptRemoved);
        }
        if (!Own())
            return Taken();
        if (removed)
            journal_.Remove();
        return {};
    }

private:
    std::error_code Record(TPlacementJournal::TKeptId id) {
        for (std::string* text : {&id.original, &id.hidden})
            if (text->empty())
                *text = "-";
        plan_.keptIds.push_back(id);
        return Appended(KeptRecord(id));
    }
    std::error_code Record(TPlacementJournal::TWrittenId id) {
        if (id.id.empty() || (id.done && id.id == "-"))
            return Fail(ErrorOf(EIO)); // what was written is not there
        plan_.writtenIds.push_back(id);
        return Appended(WrittenRecord(id));
    }
    std::error_code Appended(const std::string& record) {
        if (const int error = journal_.Append(record))
            return Fail(ErrorOf(error));
        return {};
    }

    fs::path folder_;
    TPlacementJournal plan_;
    TJournalFile journal_;
    std::size_t keptCount_ = 0;
};

// The first free kept name of file; empty when none is.
std::string FreeKeptName(const fs::path& file) {
    for (int n = 0; n < 1000; ++n)
        if (const fs::path hidden = KeptName(file, n); !Exists(hidden))
            return hidden.filename().string();
    return {};
}

} // namespace

// The steps: the journal is written; every file replaced is kept aside (one
// at a name written again stays there as well, as a second link); the
// design is written, then its information file (each through a synced file
// renamed over its name); both are synced and the journal marked; only then
// does what was kept go, and the journal last. Each file kept and written is
// recorded in the journal with its identity as it comes. A crash between
// any two of them leaves each name holding a whole file, old or new, what
// was kept under its hidden name beside it and the journal, from which the
// next listing or placement in the folder undoes it (unmarked) or finishes
// it (marked). A design of the name in another case, and an information
// file the design does not bring, are gone before the new design comes;
// between the design's rename and its information file's, the new design
// may lie beside the old information file it replaces.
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
        TPlacementJournal::TKept kept{file.filename().string(), FreeKeptName(file), writtenAgain(file)};
        if (kept.hidden.empty())
            return ErrorOf(EEXIST);
        plan.kept.push_back(std::move(kept));
    }

    TJournaledChange change(folder, std::move(plan));
    if (const std::error_code error = change.Begin(JournalName(target_)))
        return error;
    Step(TPlaceStep::JournalWritten);
    for (std::size_t i = 0; i < change.Plan().kept.size(); ++i) {
        if (const std::error_code error = change.Keep())
            return error;
        Step(TPlaceStep::KeptAside);
    }
    // What is kept is on the disk before anything is written over it.
    if (const int error = SyncFolder(folder))
        return change.Fail(ErrorOf(error));
    if (!renamedInfo.empty()) {
        if (!change.Own())
            return TJournaledChange::Taken();
        if (const int error = RenameNoReplace(renamedInfo, info_))
            return change.Fail(ErrorOf(error));
        Step(TPlaceStep::InfoRenamed);
    }
    if (const std::error_code error = change.Write(0, writers.design))
        return error;
    Step(TPlaceStep::DesignWritten);
    if (withInfo) {
        if (const std::error_code error = change.Write(1, writers.info))
            return error;
        Step(TPlaceStep::InfoWritten);
    }
    std::vector<fs::path> synced{target_};
    if (withInfo)
        synced.push_back(info_);
    if (const std::error_code error = change.MarkWhole(synced))
        return error;
    Step(TPlaceStep::Whole);
    return change.End(true);
}

// A delete keeps the design and its information file aside, then, once the
// journal is marked, removes them; a rename keeps them aside and writes the
// new names from them (the design as a second link of its file, or a copy)
// before it is marked. Cut short, either is undone or finished as a
// placement is.
std::error_code ChangeDesign(const TDesignChange& change) {
    const fs::path folder = change.design.parent_path().empty() ? fs::path(".") : change.design.parent_path();
    bool refused = false;
    const auto touch = [&](const fs::path& path) {
        refused = refused || (change.step && !change.step(path));
        return !refused;
    };
    const std::error_code timedOut = std::make_error_code(std::errc::timed_out);
    RecoverPlacements(folder);
    const bool renaming = !change.newDesign.empty();
    TPlacementJournal plan;
    std::vector<fs::path> originals{change.design};
    if (!change.info.empty())
        originals.push_back(change.info);
    for (const fs::path& file : originals) {
        TPlacementJournal::TKept kept{file.filename().string(), FreeKeptName(file), false};
        if (kept.hidden.empty())
            return ErrorOf(EEXIST);
        plan.kept.push_back(std::move(kept));
    }
    if (renaming) {
        plan.from = StemOf(change.design);
        plan.written.push_back(change.newDesign.filename().string());
        if (change.writeInfo)
            plan.written.push_back(change.newInfo.filename().string());
        plan.fresh = plan.written;
    }
    TJournaledChange journaled(folder, std::move(plan));
    if (const std::error_code error = journaled.Begin(JournalName(renaming ? change.newDesign : change.design)))
        return error;
    for (const fs::path& file : originals) {
        if (!touch(file))
            return journaled.Fail(timedOut);
        if (const std::error_code error = journaled.Keep())
            return error;
    }
    std::vector<fs::path> synced;
    if (renaming) {
        const fs::path keptDesign = folder / journaled.Plan().kept[0].hidden;
        if (!touch(change.newDesign))
            return journaled.Fail(timedOut);
        const auto linkDesign = [&](const fs::path& target) {
            int error = renameFault.load() == TRenameFault::NoFlagNoLinks ? EPERM
                        : ::link(keptDesign.c_str(), target.c_str()) == 0 ? 0
                                                                           : errno;
            if (error == EPERM || error == EMLINK || NoReplaceUnknown(error))
                error = Exists(target) ? EEXIST : platform::CopyWholeFile(keptDesign, target);
            return ErrorOf(error);
        };
        if (const std::error_code error = journaled.Write(0, linkDesign))
            return error;
        synced.push_back(change.newDesign);
        if (change.writeInfo) {
            if (!touch(change.newInfo))
                return journaled.Fail(timedOut);
            if (const std::error_code error = journaled.Write(1, change.writeInfo))
                return error;
            if (!touch(change.newInfo))
                return journaled.Fail(timedOut);
            synced.push_back(change.newInfo);
        }
    }
    if (const std::error_code error = journaled.MarkWhole(synced))
        return error;
    return journaled.End(false);
}
