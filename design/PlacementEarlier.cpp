#include "design/DesignPlace.h"

#include "base/FileSystem.h"
#include "design/PlacementShared.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;
namespace sys = platform::sys;

using namespace placement;

// How a placement of the builds before went (records of versions 3 and
// 4, met below as far as they cannot lose a design saved since):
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

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::string_view kOlderMagics[] = {"qimra placement 1\n", "qimra placement 2\n"};
constexpr std::string_view kKeptInfix = ".kept";

std::string OriginalOfKept(const std::string& kept) {
    return kept.substr(1, kept.rfind(kKeptInfix) - 1);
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

std::string KeptLeft(const fs::path& kept, const std::string& original) {
    return kept.string() + " keeps an earlier " + original + ", which could not take its name again.";
}

// What a record of an earlier build left as it was, told once.
std::string LeftByEarlier(const fs::path& record, const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return record.string() + ", the record of a change an earlier build began, was ended unfinished: " + list +
           " may have been saved since, and " + (names.size() == 1 ? "was" : "were") +
           " left as " + (names.size() == 1 ? "it is" : "they are") + ".";
}

} // namespace

namespace placement {

// Names earlier builds kept a replaced file under: ".<original>.kept<n>".
bool IsKeptName(std::string_view name) {
    const std::size_t infix = name.rfind(kKeptInfix);
    return name.size() > 1 && name[0] == '.' && infix != std::string_view::npos && infix > 1 &&
           AllDigits(name.substr(infix + kKeptInfix.size()));
}

// A file moved aside goes back to its name where that is free; where the
// name holds its very bytes (every byte of them) it goes; else it stays, and
// is told: it may be the only copy of a design.
void PutBack(const fs::path& aside, const fs::path& name, TNotices& notices) {
    int error = RenameNoReplace(aside, name);
    if (error == EEXIST && SameBytes(aside, name))
        error = sys::unlink(aside.c_str()) == 0 ? 0 : errno;
    if (error == EEXIST)
        notices.push_back(KeptLeft(aside, name.filename().string()));
}

// Meets a whole record of an earlier build (versions 3 and 4). Those builds
// told a file by its length and a sum of its ends, or not at all, so a
// design saved at one of its names since cannot be told from the one the
// record meant: of its steps only those that cannot lose a design are made.
// A new file it wrote takes its name where that is free (its hidden file
// goes where the name holds its very bytes); nothing at a name is replaced
// or removed. A new file whose name is taken is kept as what the record
// moved aside is (".<name>.<token>.gone"), and what was moved aside takes
// its name again where that is free: a listing gives such a file its name
// once the name is free, and never removes it. Then the record ends; what
// was left, and why, is told.
TFinished Finish(const fs::path& folder, const std::string& recordName, const TPlacementRecord& record,
                 TNotices& notices) {
    using TStep = TPlacementRecord::TStep;
    const fs::path lock = folder / recordName;
    std::set<std::string> targets; // names a new file of the record takes
    for (const TStep& step : record.steps)
        if (step.move)
            targets.insert(step.target);
    std::vector<std::string> left;
    TNotices kept;
    for (const TStep& step : record.steps) {
        if (!step.move)
            continue;
        const fs::path hidden = folder / step.name;
        const fs::path target = folder / step.target;
        int error = RenameNoReplace(hidden, target);
        if (error == EEXIST && SameBytes(hidden, target))
            error = sys::unlink(hidden.c_str()) == 0 ? 0 : errno;
        if (error == EEXIST) {
            // Its name holds other bytes: the new file is kept aside.
            const fs::path aside = folder / PlacementAsideName(step.target, record.token);
            error = RenameNoReplace(hidden, aside);
            if (error == EEXIST && SameBytes(hidden, aside))
                error = sys::unlink(hidden.c_str()) == 0 ? 0 : errno;
            if (error == 0)
                PutBack(aside, target, kept);
            if (error == 0 || error == EEXIST)
                left.push_back(step.target);
            if (error == EEXIST)
                continue; // (it stays under its hidden name)
        }
        if (error != 0 && error != ENOENT)
            return {error};
        Step(TPlaceStep::StepMade);
    }
    // What goes without a new file taking its name stays, and what went
    // aside takes its name again where that is free.
    for (const TStep& step : record.steps) {
        if (step.move || targets.count(step.name))
            continue;
        const fs::path aside = folder / PlacementAsideName(step.name, record.token);
        if (Exists(aside))
            PutBack(aside, folder / step.name, kept);
    }
    const std::vector<std::string> names = NamesIn(folder);
    for (const TStep& step : record.steps)
        if (!step.move && !targets.count(step.name) &&
            std::find(names.begin(), names.end(), step.name) != names.end() &&
            std::find(left.begin(), left.end(), step.name) == left.end())
            left.push_back(step.name);
    if (const int error = SyncFolder(folder))
        return {error};
    if (const int error = EndRecord(lock, record.token))
        return {error};
    Step(TPlaceStep::Ended);
    if (!left.empty())
        notices.push_back(LeftByEarlier(lock, left));
    notices.insert(notices.end(), kept.begin(), kept.end());
    return {0, true};
}

bool IsOlderRecord(const std::string& bytes) {
    return std::any_of(std::begin(kOlderMagics), std::end(kOlderMagics),
                       [&](std::string_view magic) { return bytes.compare(0, magic.size(), magic) == 0; });
}

} // namespace placement

namespace {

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

} // namespace

namespace placement {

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

} // namespace placement

std::optional<bool> EarlierJournalWhole(std::string_view bytes) {
    const std::optional<TEarlierJournal> journal = ParseEarlierJournal(bytes);
    return journal ? std::optional<bool>(journal->whole) : std::nullopt;
}
