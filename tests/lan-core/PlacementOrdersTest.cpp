// Saves, deletes and renames of designs, with listings of their folder and
// other programs copying files in or reading designs, tried in every order
// of their file calls with at most a few preemptions, and in random orders,
// on each kind of share (a simulated folder): after each order the folder
// must hold what some order of the whole commands leaves, each answer must
// be true when it is given, nothing may stay half done or hidden, and a
// command that can be made is made.
#include "design/DesignPlace.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"
#include "design/InfoHeader.h"
#include "lan-core/LibraryFiles.h"
#include "tests/support/core/Explorer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::TActor;
using testsupport::TExplored;
using testsupport::TExplorer;
using testsupport::TFault;
using testsupport::TRun;
using testsupport::TScenario;
using testsupport::TShareKind;
using testsupport::TSimFolder;
using TLinks = TShareKind::TLinks;

const std::string kRoot = "/qimra-sim";

std::string At(const std::string& name) {
    return kRoot + "/" + name;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Stem(const std::string& name) {
    return name.substr(0, name.find('.'));
}

// ---- Contents ----

// A design's bytes: a text, long enough to be told apart only by all its
// bytes when big (its middle differs, its length and ends do not).
std::string Design(const std::string& text, bool big = false) {
    if (!big)
        return "design " + text;
    std::string bytes(300 * 1024, 'd');
    bytes.replace(bytes.size() / 2, text.size(), text);
    return bytes;
}

// An information file's bytes: 256 of them, its name field (8 characters
// at 240) as the library's rename rewrites it.
std::string Info(const std::string& text, const std::string& name) {
    std::string bytes(256, 'i');
    bytes.replace(0, text.size(), text);
    std::string field = name;
    field.resize(8, ' ');
    bytes.replace(240, 8, field);
    return bytes;
}

// ---- The commands, as the programs make them ----

std::string Answer(const std::error_code& error) {
    if (error == std::errc::operation_in_progress)
        return "later";
    return error ? error.message() : "ok";
}

std::string LibraryAnswer(const library::TFileOutcome& outcome) {
    switch (outcome.result) {
    case library::TFileResult::Done:
        return "ok";
    case library::TFileResult::WillBeMade:
        return "later";
    case library::TFileResult::AlreadyExists:
        return "exists";
    case library::TFileResult::Failed:
        return "failed: " + outcome.error;
    default:
        return "refused " + std::to_string(static_cast<int>(outcome.result));
    }
}

// Writes bytes whole at path, as a design's writer does.
std::error_code WriteBytes(const fs::path& path, const std::string& bytes) {
    namespace sys = platform::sys;
    const int fd = sys::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return {errno, std::generic_category()};
    const bool whole = sys::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const int error = whole ? 0 : errno ? errno : EIO;
    sys::close(fd);
    return {error, std::generic_category()};
}

// What a command does to the names of the folder (their bytes), as it
// would alone: nothing when it cannot be made there.
struct TCommand {
    enum class TKind { Save, Delete, Rename, Put, Params, Create } kind = TKind::Save;
    // the design saved, deleted, renamed, whose parameters are saved or whose
    // information file is made; the file put
    std::string name;
    // the design saved, the file put, the header of the parameters saved or
    // of the information file made
    std::string bytes;
    std::optional<std::string> info;
    std::string to; // a rename's new name
};

using TNames = std::map<std::string, std::string>;

std::vector<std::string> NamedAnyCase(const TNames& names, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& [entry, bytes] : names)
        if (SameNameAnyCase(entry, name))
            found.push_back(entry);
    return found;
}

// Whether a design of names other than except (that very name: a design
// whose name differs in case only is another design) reads the information
// file info.
bool ReadByAnother(const TNames& names, const std::string& info, const std::string& except) {
    for (const auto& [name, bytes] : names)
        if (ListedDesignType(fs::path(name)) != 0 && name != except &&
            SameNameAnyCase(Stem(name) + ".qm1", info))
            return true;
    return false;
}

// The permissions a file may have: those given, or any (none given).
using TModeSet = std::optional<std::set<unsigned>>;
// The permissions of a folder's files, by name (as TNames names them).
using TModes = std::map<std::string, unsigned>;

// The folder as the commands leave it in some order: its names with their
// bytes, and the permissions each file may have. A file written over one
// of its name takes that file's permissions, which its writer read before
// the name's record held the name: those of any file its very name held
// since the start, or any once the name was free at some moment; where only
// files of its name in another case are there, those of any file one of
// them held so (a file made where none was takes its writer's).
struct TModel {
    TNames names;
    std::map<std::string, TModeSet> modes;
    std::map<std::string, TModeSet> held; // of each name

    TModeSet Held(const std::string& name) const {
        const auto it = held.find(name);
        return it == held.end() ? TModeSet() : it->second;
    }
    TModeSet ModeOf(const std::string& name) const {
        const auto it = modes.find(name);
        return it == modes.end() ? TModeSet() : it->second;
    }
    // The name goes; freed: no file takes its place at once.
    void Erase(const std::string& name, bool freed = true) {
        names.erase(name);
        modes.erase(name);
        if (freed)
            held[name] = std::nullopt;
    }
    void Make(const std::string& name, const std::string& bytes, TModeSet mode) {
        names[name] = bytes;
        modes[name] = std::move(mode);
    }
};

// False when the command could not be made on the model's names.
bool Apply(const TCommand& command, TModel& model) {
    const TNames& names = model.names;
    const std::string infoName = Stem(command.name) + ".qm1";
    switch (command.kind) {
    case TCommand::TKind::Save: {
        // Its information file keeps a name of its design's exact stem.
        std::string keptInfo = infoName;
        for (const std::string& info : NamedAnyCase(names, infoName))
            if (Stem(info) == Stem(command.name))
                keptInfo = info;
        // (Where its very name is not there: the permissions of those of
        // its name in another case that it replaces.)
        const auto heldBy = [&model, &names](const std::string& name, const std::vector<std::string>& anyCase) {
            if (names.count(name) || anyCase.empty())
                return model.Held(name);
            std::set<unsigned> modes;
            for (const std::string& other : anyCase) {
                const TModeSet held = model.Held(other);
                if (!held)
                    return TModeSet();
                modes.insert(held->begin(), held->end());
            }
            return TModeSet(modes);
        };
        const TModeSet designMode = heldBy(command.name, NamedAnyCase(names, command.name));
        const TModeSet infoMode = heldBy(keptInfo, NamedAnyCase(names, infoName));
        for (const std::string& name : NamedAnyCase(names, command.name))
            model.Erase(name, name != command.name);
        for (const std::string& name : NamedAnyCase(names, infoName))
            if (command.info || !ReadByAnother(names, name, command.name))
                model.Erase(name, !command.info || name != keptInfo);
        model.Make(command.name, command.bytes, designMode);
        if (command.info)
            model.Make(keptInfo, *command.info, infoMode);
        return true;
    }
    case TCommand::TKind::Delete: {
        if (!names.count(command.name))
            return false;
        model.Erase(command.name);
        for (const std::string& name : NamedAnyCase(names, infoName))
            if (!ReadByAnother(names, name, command.name))
                model.Erase(name);
        return true;
    }
    case TCommand::TKind::Rename: {
        const std::string ext = command.name.substr(command.name.find('.'));
        const std::string target = command.to + ext;
        if (!names.count(command.name))
            return false;
        for (const auto& [name, bytes] : names)
            if (SameNameAnyCase(name, target) && name != command.name)
                return false;
        std::vector<std::string> infos = NamedAnyCase(names, infoName);
        std::optional<std::string> info;
        if (!infos.empty())
            info = names.count(infoName) ? infoName : infos.front();
        const bool shared = info && ReadByAnother(names, *info, command.name);
        for (const std::string& name : NamedAnyCase(names, command.to + ".qm1"))
            if (!info || name != *info || shared)
                return false;
        if (info && ReadByAnother(names, command.to + ".qm1", command.name))
            return false;
        // The design is moved: it keeps its permissions.
        model.Make(target, names.at(command.name), model.ModeOf(command.name));
        model.Erase(command.name);
        if (info) {
            // Its design name field (8 characters at 240) holds the new name.
            std::string bytes = names.at(*info);
            std::string field = command.to;
            field.resize(8, ' ');
            bytes.replace(240, 8, field);
            if (!shared)
                model.Erase(*info);
            model.Make(command.to + info->substr(info->find('.')), bytes, std::nullopt);
        }
        return true;
    }
    case TCommand::TKind::Params: {
        // Made only while its design is there: the information file found
        // in any case (its own name first) takes the header, and keeps what
        // lies past the header of the one it replaces.
        if (!names.count(command.name))
            return false;
        const std::vector<std::string> infos = NamedAnyCase(names, infoName);
        const std::string target = infos.empty() || names.count(infoName) ? infoName : infos.front();
        const std::string replaced = names.count(target) ? names.at(target) : std::string();
        model.Make(target, command.bytes + (replaced.size() > kInfoHeaderSize ? replaced.substr(kInfoHeaderSize) : ""),
                   model.Held(target));
        return true;
    }
    case TCommand::TKind::Create:
        // Made only while its design is there and no information file of
        // its name is, in any case.
        if (!names.count(command.name) || !NamedAnyCase(names, infoName).empty())
            return false;
        model.Make(infoName, command.bytes, model.Held(infoName));
        return true;
    case TCommand::TKind::Put:
        for (const std::string& name : NamedAnyCase(names, command.name))
            model.Erase(name);
        model.Make(command.name, command.bytes, std::nullopt);
        return true;
    }
    return false;
}

// A program of a scenario: its commands in order (a listing has none), and
// how its answer tells whether they were made.
struct TProgramOf {
    std::vector<TCommand> commands;
    TActor actor;
};

// The visible names of the folder and their bytes (a folder as "<name>/",
// the files in it as "<name>/<file>"), in lower case on a share that keeps
// the case of a name a file is renamed over (the case is the share's there).
TNames Visible(const TSimFolder& folder) {
    TNames names;
    for (const auto& [name, bytes] : folder.Files())
        if (name[0] != '.')
            names[folder.Kind().keepsNameOnRename ? Lower(name) : name] = bytes;
    return names;
}

// The hidden entries of the folder (those of a placement, of earlier
// builds', of the share).
std::set<std::string> Hidden(const TSimFolder& folder) {
    std::set<std::string> hidden;
    for (const auto& [name, bytes] : folder.Files())
        if (name[0] == '.' && (name.find('/') == std::string::npos || name.find('/') + 1 == name.size()))
            hidden.insert(name);
    return hidden;
}

std::string Show(const TNames& names) {
    std::string text;
    for (const auto& [name, bytes] : names) {
        std::string shown = bytes.size() > 40 ? bytes.substr(0, 20) + "..." : bytes;
        if (bytes.size() > 1000) {
            // A big design: its middle tells it.
            const std::size_t middle = bytes.size() / 2;
            shown = "[" + std::to_string(bytes.size()) + " bytes, middle " + bytes.substr(middle, 12) + "]";
        }
        text += "  " + name + " = " + shown + "\n";
    }
    return text;
}

// A command whose writer was told it is made (its record visible), though
// its answer is a failure (the operator gave up on it after that).
bool Committed(const std::string& answer) {
    return answer.rfind("committed", 0) == 0;
}

// Whether names (and the permissions of their files) are what the
// programs' commands leave in some order of them (each program's in its own
// order): every command answered "ok" made, none answered otherwise made,
// one of a program cut made or not. lower: the names compared in lower case.
bool SomeOrderLeaves(const TModel& start, const std::vector<TProgramOf>& programs, const TRun& run,
                     const TNames& end, const TModes& endModes, bool lower = false) {
    struct TItem {
        const TCommand* command;
        std::size_t program;
        bool may;  // may be made
        bool must; // must be made
    };
    std::vector<TItem> items;
    // (Compared in lower case, the names are the share's in any case asked:
    // a command names them in lower case.)
    std::vector<TCommand> commands;
    for (const TProgramOf& program : programs)
        for (const TCommand& command : program.commands) {
            commands.push_back(command);
            if (lower) {
                commands.back().name = Lower(command.name);
                commands.back().to = Lower(command.to);
            }
        }
    for (std::size_t p = 0, c = 0; p < programs.size(); ++p) {
        const std::string& answer = run.answers[p];
        for (std::size_t i = 0; i < programs[p].commands.size(); ++i)
            items.push_back({&commands[c++], p, answer == "ok" || answer == "cut" || answer == "later" || Committed(answer),
                             answer == "ok" || Committed(answer)});
    }
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Every order of the commands that keeps each program's own order, and
    // every choice of the commands that may be made.
    do {
        bool ownOrder = true;
        for (std::size_t i = 0; i < order.size() && ownOrder; ++i)
            for (std::size_t j = i + 1; j < order.size(); ++j)
                if (items[order[i]].program == items[order[j]].program && order[i] > order[j])
                    ownOrder = false;
        if (!ownOrder)
            continue;
        for (unsigned made = 0; made < (1u << items.size()); ++made) {
            bool fits = true;
            TModel model = start;
            for (std::size_t i = 0; i < order.size() && fits; ++i) {
                const TItem& item = items[order[i]];
                const bool makes = (made >> order[i]) & 1u;
                if (makes && !item.may)
                    fits = false;
                else if (!makes && item.must)
                    fits = false;
                else if (makes && !Apply(*item.command, model))
                    fits = false;
            }
            if (!fits)
                continue;
            TNames names;
            std::map<std::string, TModeSet> modes;
            for (const auto& [name, bytes] : model.names) {
                names[lower ? Lower(name) : name] = bytes;
                modes[lower ? Lower(name) : name] = model.ModeOf(name);
            }
            const auto keeps = [&](const std::pair<const std::string, unsigned>& file) {
                const auto it = modes.find(file.first);
                return it == modes.end() || !it->second || it->second->count(file.second);
            };
            if (names == end && std::all_of(endModes.begin(), endModes.end(), keeps))
                return true;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return false;
}

// Whether the saves of program are in place in folder (its design and
// information file, in any case, holding their bytes).
bool SavesInPlace(const TProgramOf& program, const TSimFolder& folder) {
    bool saves = false;
    for (const TCommand& command : program.commands)
        saves = saves || command.kind == TCommand::TKind::Save;
    if (!saves)
        return true;
    const auto holds = [&](const std::string& name, const std::string& bytes) { return folder.Holds(name, bytes); };
    for (const TCommand& command : program.commands)
        if (command.kind == TCommand::TKind::Save &&
            (!holds(command.name, command.bytes) || (command.info && !holds(Stem(command.name) + ".qm1", *command.info))))
            return false;
    return true;
}

// A listing's answer: "ok", then each notice it told after "told: ".
const std::string kTold = "\ntold: ";

std::string ListingAnswer(const std::vector<std::string>& notices) {
    std::string answer = "ok";
    for (const std::string& notice : notices)
        answer += kTold + notice;
    return answer;
}

std::vector<std::string> Told(const std::string& answer) {
    std::vector<std::string> notices;
    for (std::size_t at = answer.find(kTold); at != std::string::npos;) {
        const std::size_t next = answer.find(kTold, at + kTold.size());
        notices.push_back(answer.substr(at + kTold.size(), next == std::string::npos ? next : next - at - kTold.size()));
        at = next;
    }
    return notices;
}

// Whether a notice is of a kind the product tells, of an entry of the
// folder: a record it could not finish yet (of a save, a delete, a rename,
// an earlier build's change) or not read, one an earlier build left
// unfinished, a file kept aside that could not take its name again; or of a
// design whose delete or rename a listing took back.
bool KnownNotice(const std::string& notice) {
    if (notice.rfind(kRoot + "/", 0) == 0 && notice.ends_with(") and was taken back.") &&
        (notice.find(": its delete could not be made (") != std::string::npos ||
         (notice.find(": its rename to ") != std::string::npos &&
          notice.find(" could not be made (") != std::string::npos)))
        return true;
    std::vector<std::string> kinds = {
        ", the record of a change, could not be read",
        ", the record of a change an earlier build began, was ended unfinished: ",
        " keeps an earlier ",
    };
    for (const char* change : {"a save", "a delete", "a rename", "a change"})
        kinds.push_back(", the record of " + std::string(change) + ", could not be finished yet (");
    return notice.rfind(kRoot + "/.", 0) == 0 &&
           std::any_of(kinds.begin(), kinds.end(),
                       [&](const std::string& kind) { return notice.find(kind) != std::string::npos; });
}

// The permissions of the folder's visible files (named as Visible names
// them).
TModes Modes(TSimFolder& folder) {
    TModes modes;
    for (const auto& [name, bytes] : folder.Files()) {
        struct stat st {};
        if (name[0] != '.' && name.find('/') == std::string::npos &&
            folder.Stat({}, At(name).c_str(), &st, false) == 0)
            modes[folder.Kind().keepsNameOnRename ? Lower(name) : name] = st.st_mode & 07777;
    }
    return modes;
}

// What a folder holds first, as the check compares the end with it: its
// visible names and their bytes, the permissions of its files, its hidden
// entries.
struct TStart {
    TNames names;
    TModes modes;
    std::set<std::string> hidden;
};

// What must hold after a run. Before each program answered: a save told
// "ok" had its pair in place at some moment. In a run where every call was
// answered and no program cut: no program is told its command will be made
// later or that the folder is busy or failing, and, where the folder held
// nothing hidden first, no listing tells a notice (but, in a sticky folder,
// that it may not make another user's step). Whatever the run: a notice a
// listing tells is of a kind the product tells, and no file is left open (a
// program cut had what it held closed by the system). Once another program
// listed the folder (and finished what it met): the folder holds what some
// order of the commands leaves, each file written over one of its name with
// the permissions of a file that name held (in another case where its very
// name was not there), no name is there in two
// cases, no record is left and no design kept hidden, no hidden entry is
// left that was not there before (what a cut placement began is taken for
// abandoned by those listings) but a folder a placement left to the share
// for a file it keeps open (".left"), and, in a folder that gives what is
// made in it its group, everything there has its group.
std::optional<std::string> Check(TSimFolder& folder, const TRun& run, const TStart& start,
                                 const std::vector<TProgramOf>& programs) {
    if (run.endless)
        return "a program never ended";
    bool cut = false;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        cut = cut || run.answers[p] == "cut";
        if (run.answers[p] == "ok" && !run.placed.empty() && !run.placed[p])
            return programs[p].actor.name + " answered \"ok\" though its pair was never in place before:\n" +
                   Show(TNames(run.atAnswer[p].begin(), run.atAnswer[p].end()));
    }
    const bool clean = !run.faulted && !cut;
    // (In a sticky folder a listing of another user may not make the steps
    // of a record it meets while its writer makes them, and tells so.)
    struct stat top {};
    folder.Stat({}, kRoot.c_str(), &top, true);
    const auto othersStep = [&](const std::string& notice) {
        return (top.st_mode & S_ISVTX) &&
               notice.find("could not be finished yet (" + std::generic_category().message(EPERM) + ")") !=
                   std::string::npos;
    };
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const std::string& answer = run.answers[p];
        if (clean && (answer == "later" || answer.find("busy") != std::string::npos ||
                      answer.find("Input/output") != std::string::npos || answer.find("answer") != std::string::npos))
            return programs[p].actor.name + " was told \"" + answer + "\" though every call was answered";
        for (const std::string& notice : Told(answer)) {
            if (!KnownNotice(notice))
                return programs[p].actor.name + " told a notice of no kind the product tells: " + notice;
            if (clean && start.hidden.empty() && !othersStep(notice))
                return programs[p].actor.name + " told a notice though every call was answered: " + notice;
        }
    }
    if (run.openFiles)
        return std::to_string(run.openFiles) + " files left open: " + [&] {
            std::string paths;
            for (const std::string& path : folder.OpenPaths())
                paths += " " + path;
            return paths;
        }();
    {
        // The listings after the run: a decision kept for a writer that
        // had read its record's end already (another finisher ended the
        // record after the writer looked) has nobody waiting; the listings
        // remove it once they saw it unchanged for the time the product
        // gives such a writer, here none. What a cut placement began is
        // taken for abandoned at once: the first listing claims it, the
        // second removes what the claim kept.
        const TPlacementSeam during = CurrentPlacementSeam();
        TPlacementSeam seam;
        seam.settleMs = 0;
        seam.unreadKeptMs = 0;
        seam.abandonedMs = 0;
        SetPlacementSeam(seam);
        RecoverPlacements(kRoot);
        RecoverPlacements(kRoot);
        SetPlacementSeam(during);
    }
    const TNames end = Visible(folder);
    // (Two designs whose names differ in case only, on a case-sensitive
    // share, may stay so where the start held them so.)
    std::set<std::string> lower, twinsAtStart, seenAtStart;
    for (const auto& [name, bytes] : start.names)
        if (!seenAtStart.insert(Lower(name)).second)
            twinsAtStart.insert(Lower(name));
    for (const auto& [name, bytes] : end)
        if (name.find('/') == std::string::npos && !lower.insert(Lower(name)).second && !twinsAtStart.count(Lower(name)))
            return "a name is there in two cases:\n" + Show(end);
    for (const auto& [name, bytes] : folder.Files()) {
        if (name.find(".placing") != std::string::npos && !start.hidden.count(name))
            return "a record is left: " + name + "\n" + Show(end);
        if (name.size() > 5 && name.substr(name.size() - 5) == ".gone")
            return "a file is kept hidden: " + name + "\n" + Show(end);
    }
    for (const std::string& name : Hidden(folder))
        if (!start.hidden.count(name) && !name.ends_with(".left") && !name.ends_with(".left/"))
            return "a hidden entry is left: " + name + "\n" + Show(end);
    if (top.st_mode & S_ISGID)
        for (const auto& [name, bytes] : folder.Files()) {
            struct stat st {};
            const std::string path = At(name.ends_with('/') ? name.substr(0, name.size() - 1) : name);
            if (folder.Stat({}, path.c_str(), &st, false) == 0 && st.st_gid != top.st_gid)
                return name + " has the group " + std::to_string(st.st_gid) + ", not its folder's " +
                       std::to_string(top.st_gid) + "\n" + Show(end);
        }
    // (Where the share keeps the case of a name a file is renamed over,
    // the names are compared in lower case, and the permissions not: the
    // file a save replaces is at its very name only while the case it was
    // made in is the one asked.)
    const bool lowered = folder.Kind().keepsNameOnRename;
    TModel from;
    for (const auto& [name, bytes] : start.names) {
        const auto mode = start.modes.find(name);
        if (lowered || mode == start.modes.end()) {
            from.Make(lowered ? Lower(name) : name, bytes, std::nullopt);
            continue;
        }
        from.Make(name, bytes, std::set<unsigned>{mode->second});
        from.held[name] = from.ModeOf(name);
    }
    const TModes endModes = Modes(folder);
    if (!SomeOrderLeaves(from, programs, run, end, endModes, lowered)) {
        std::string modes;
        for (const auto& [name, mode] : endModes)
            modes += "  " + name + " " + [mode] {
                char text[8];
                std::snprintf(text, sizeof text, "%04o", mode);
                return std::string(text);
            }() + "\n";
        return "no order of the commands leaves this:\n" + Show(end) + "with the permissions\n" + modes + "from:\n" +
               Show(from.names);
    }
    return std::nullopt;
}

// ---- The programs ----

TProgramOf Save(const std::string& name, const std::string& bytes, std::optional<std::string> info) {
    TProgramOf program;
    program.commands.push_back({TCommand::TKind::Save, name, bytes, info, {}});
    program.actor.name = "save " + name;
    program.actor.body = [name, bytes, info] {
        TDesignWriters writers;
        writers.design = [bytes](const fs::path& path) { return WriteBytes(path, bytes); };
        if (info)
            writers.info = [info](const fs::path& path) { return WriteBytes(path, *info); };
        return Answer(TDesignPlace(At(name)).Write(writers));
    };
    return program;
}

// A save whose operator gives up (Cancel in the box that waits for it) at
// the nth time it is asked whether the record may be made visible: told
// "not saved" when nothing was made, "committed" when the record was told
// visible before (it is made, whoever finishes it).
TProgramOf SaveGivenUp(const std::string& name, const std::string& bytes, std::optional<std::string> info, int nth) {
    TProgramOf program = Save(name, bytes, info);
    program.actor.name = "save " + name + " given up at its ask " + std::to_string(nth);
    program.actor.body = [name, bytes, info, nth] {
        TDesignWriters writers;
        writers.design = [bytes](const fs::path& path) { return WriteBytes(path, bytes); };
        if (info)
            writers.info = [info](const fs::path& path) { return WriteBytes(path, *info); };
        int asked = 0;
        bool visible = false;
        writers.mayCommit = [&asked, nth] { return ++asked < nth; };
        writers.committed = [&visible](bool made) { visible = visible || made; };
        const std::error_code error = TDesignPlace(At(name)).Write(writers);
        if (!error)
            return std::string("ok");
        if (visible)
            return "committed: " + error.message();
        return error == std::errc::operation_canceled ? std::string("not saved") : error.message();
    };
    return program;
}

// A program that holds a design open while it reads it a little at a time
// (the library's icon reader, a machine's transfer).
TProgramOf Reader(const std::string& name) {
    TProgramOf program;
    program.actor.name = "reader of " + name;
    program.actor.mayFault = false;
    program.actor.body = [name] {
        namespace sys = platform::sys;
        const int fd = sys::open(At(name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::string("not there");
        char buffer[4];
        for (int i = 0; i < 3; ++i)
            sys::read(fd, buffer, sizeof buffer);
        sys::close(fd);
        return std::string("ok");
    };
    return program;
}

TProgramOf Delete(const std::string& name) {
    TProgramOf program;
    program.commands.push_back({TCommand::TKind::Delete, name, {}, {}, {}});
    program.actor.name = "delete " + name;
    program.actor.body = [name] { return LibraryAnswer(library::DeleteDesign(At(name), {}, {})); };
    return program;
}

TProgramOf Rename(const std::string& name, const std::string& to) {
    TProgramOf program;
    program.commands.push_back({TCommand::TKind::Rename, name, {}, {}, to});
    program.actor.name = "rename " + name + " to " + to;
    program.actor.body = [name, to] { return LibraryAnswer(library::RenameDesign(At(name), to, {}, {})); };
    return program;
}

// A delete (to empty) or rename whose operator gives up at the nth time
// it is asked whether the change may be made visible, as the library's
// window asks through the same callbacks.
TProgramOf ChangeGivenUp(const std::string& name, const std::string& to, int nth) {
    TProgramOf program = to.empty() ? Delete(name) : Rename(name, to);
    program.actor.name += " given up at its ask " + std::to_string(nth);
    program.actor.body = [name, to, nth] {
        int asked = 0;
        bool visible = false;
        library::TMayCommit given;
        given.mayCommit = [&asked, nth] { return ++asked < nth; };
        given.committed = [&visible](bool made) { visible = visible || made; };
        const library::TFileOutcome outcome =
            to.empty() ? library::DeleteDesign(At(name), {}, given) : library::RenameDesign(At(name), to, {}, given);
        const std::string answer = LibraryAnswer(outcome);
        if (answer != "ok" && answer != "later" && visible)
            return "committed: " + answer;
        return answer;
    };
    return program;
}

// The parameters of a design's window saved: its information file alone,
// whose header holds scale, as the library's parameter dialogs write it.
TProgramOf Params(const std::string& name, int scale) {
    DesignInfoHeader header;
    header.ScaleX = static_cast<std::uint16_t>(scale);
    const auto bytes = InfoHeaderBytes(header);
    TProgramOf program;
    program.commands.push_back({TCommand::TKind::Params, name, std::string(bytes.begin(), bytes.end()), {}, {}});
    program.actor.name = "parameters of " + name;
    program.actor.body = [name, header] {
        TDesignWriters writers;
        writers.designStays = true;
        writers.infoReadsReplaced = true;
        writers.info = [header](const fs::path& path) {
            return RewriteInfoHeaderFile(path, header) ? std::error_code() : std::make_error_code(std::errc::io_error);
        };
        return Answer(TDesignPlace(At(name)).Write(writers));
    };
    return program;
}

// The information file made for a design opened without one, as qimralink's
// open makes it: its defaults, only where none of its name is there. Told
// "found" where one was, "not made" where it was not made (its design gone).
// givenUp: its operator gives up at that ask whether its record may be made
// visible (0: never), as the open's wait box gives up its file job: told
// "committed" where the record was told visible before, else "not made".
TProgramOf Create(const std::string& name, int givenUp = 0) {
    DesignInfoHeader header;
    SetDefaultInfoHeader(header, name);
    const auto bytes = InfoHeaderBytes(header);
    TProgramOf program;
    program.commands.push_back({TCommand::TKind::Create, name, std::string(bytes.begin(), bytes.end()), {}, {}});
    program.actor.name = "information file made for " + name;
    if (givenUp)
        program.actor.name += " given up at its ask " + std::to_string(givenUp);
    program.actor.body = [name, givenUp] {
        DesignInfoHeader header;
        const InfoWriteFacts disk{{storage::DriveType::Fixed, false}, false, true, 0};
        int asked = 0;
        bool visible = false;
        InfoCommitHooks hooks;
        if (givenUp) {
            hooks.mayCommit = [&asked, givenUp] { return ++asked < givenUp; };
            hooks.committed = [&visible](bool made) { visible = visible || made; };
        }
        const InfoWriteResult result = CreateInfoFile(At(Stem(name) + ".qm1"), header, name, disk, hooks);
        if (result.Found)
            return std::string("found");
        // (Given up, it is made only once its record was told visible.)
        if (givenUp)
            return std::string(visible ? "committed" : "not made");
        return std::string(result.Ok ? "ok" : "not made");
    };
    return program;
}

TProgramOf Listing() {
    TProgramOf program;
    program.actor.name = "listing";
    program.actor.body = [] { return ListingAnswer(RecoverPlacements(kRoot)); };
    return program;
}

// Another program (a file manager) copies files in, one after the other,
// each written where it is, once the folder shows no change of their name
// going on (the operator copies a pair in after he listed the folder's
// designs in one of the programs, which finished what it met): its files
// take no part in the placements, so only calls that come late meet them.
TProgramOf CopyIn(const std::vector<std::pair<std::string, std::string>>& files) {
    TProgramOf program;
    program.actor.name = "copy in";
    program.actor.mayFault = false;
    for (const auto& [name, bytes] : files)
        program.commands.push_back({TCommand::TKind::Put, name, bytes, {}, {}});
    program.actor.body = [files] {
        namespace sys = platform::sys;
        const std::string lock = At("." + Lower(Stem(files.front().first)) + ".placing");
        struct stat st {};
        // As an operator copies a pair with a file manager once its names
        // are free: a listing shows neither file, and no placement of the
        // name is under way; a name taken meanwhile is not replaced.
        const auto free = [&] {
            std::vector<platform::TFolderEntry> entries;
            if (sys::lstat(lock.c_str(), &st) == 0 || platform::Files().List(kRoot.c_str(), entries, nullptr) != 0)
                return false;
            for (const auto& file : files)
                for (const platform::TFolderEntry& entry : entries)
                    if (Lower(entry.name) == Lower(file.first))
                        return false;
            return true;
        };
        for (int look = 0;; ++look) {
            RecoverPlacements(kRoot);
            if (free())
                break;
            if (look == 4)
                return std::string("gave up");
        }
        for (const auto& [name, bytes] : files) {
            const int fd = sys::open(At(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return std::string("failed");
            sys::write(fd, bytes.data(), bytes.size());
            sys::close(fd);
        }
        return std::string("ok");
    };
    return program;
}

// What a scenario's folder holds first besides visible files: folders
// (with files in them), files of other owners and modes, what earlier
// builds or cut placements left.
using TPrepare = std::function<void(TSimFolder&)>;

// What prepare puts in a folder, as the check compares the end with it.
TStart StartOf(const TPrepare& prepare) {
    TSimFolder first(kRoot, TShareKind{});
    prepare(first);
    TStart start{Visible(first), Modes(first), {}};
    for (const auto& [entry, bytes] : first.Files())
        if (entry[0] == '.')
            start.hidden.insert(entry);
    return start;
}

TScenario Scenario(const std::string& name, const TNames& start, const std::vector<TProgramOf>& programs,
                   std::vector<TFault> faults = {}, const TPrepare& more = {}) {
    TScenario scenario;
    scenario.name = name;
    // (Its files are group-writable, unlike those the programs make anew: a
    // file that replaces one shows whether it kept its permissions.)
    scenario.prepare = [start, more](TSimFolder& folder) {
        for (const auto& [file, bytes] : start)
            if (file.find('/') == std::string::npos)
                folder.Put(file, bytes, 0664);
        if (more)
            more(folder);
    };
    for (const TProgramOf& program : programs)
        scenario.actors.push_back(program.actor);
    scenario.faults = std::move(faults);
    scenario.check = [from = StartOf(scenario.prepare), programs](TSimFolder& folder, const TRun& run) {
        return Check(folder, run, from, programs);
    };
    scenario.inPlace = [programs](int actor, const TSimFolder& folder) {
        return SavesInPlace(programs[static_cast<std::size_t>(actor)], folder);
    };
    return scenario;
}

// The kinds of share a folder may be.
std::vector<TShareKind> Shares() {
    const auto share = [](bool flag, TLinks links, bool anyCase, bool byName = false) {
        TShareKind kind;
        kind.noReplaceFlag = flag;
        kind.links = links;
        kind.caseInsensitive = anyCase;
        kind.looksByName = byName;
        return kind;
    };
    TShareKind stick = share(true, TLinks::None, true); // vfat on a USB stick or SD card
    stick.keepsNameOnRename = true;
    TShareKind view = share(false, TLinks::Copies, false, true); // a FUSE view whose listing tells no kinds
    view.listsKinds = false;
    TShareKind client = share(false, TLinks::OneFile, false); // an NFS client: open files kept, listings in any order
    client.keepsOpenFiles = true;
    client.listingOrderVaries = true;
    client.listsKinds = false;
    return {share(true, TLinks::OneFile, false),   // a disk of this computer
            share(false, TLinks::OneFile, false),  // NFS
            share(false, TLinks::Copies, false, true), // a share whose links are files of their own, served by a program
            share(false, TLinks::None, false),     // SMB, many NAS
            share(false, TLinks::None, true),      // a Windows server's share
            share(true, TLinks::OneFile, true),    // a folder of this computer that is one name in any case
            stick, view, client};
}

// The product's step hook, marking each program's moments for the explorer.
void MarkStep(TPlaceStep step) {
    TExplorer::Mark(static_cast<int>(step));
}

// The explorer, as the tests run it: what stays as it is for a while is as
// a program that is slow meanwhile, which every order tries too. What the
// product keeps for its whole process (the folders where the flag was
// refused, what it saw, the notices told) each program of a run keeps in a
// memory of its own, fresh for each run, as each were a computer of its
// own; the listings of the check after the run keep the process's own,
// forgotten before each run.
struct TExploring {
    explicit TExploring(const TShareKind& kind, unsigned owner = 0, unsigned group = 0, unsigned mode = 0755)
        : explorer(kRoot, kind, owner, group, mode) {
        TPlacementSeam seam;
        seam.settleMs = 0;
        SetPlacementSeam(seam);
        SetPlaceStepHook(&MarkStep);
        explorer.beforeRun = [this] {
            UsePlacementMemory(nullptr);
            memories.clear();
            ForgetPlacementsSeen();
        };
        explorer.onSwitch = [this](int actor) {
            if (actor < 0) {
                UsePlacementMemory(nullptr);
                return;
            }
            std::unique_ptr<TPlacementMemory>& memory = memories[actor];
            if (!memory)
                memory = std::make_unique<TPlacementMemory>();
            UsePlacementMemory(memory.get());
        };
    }
    ~TExploring() {
        UsePlacementMemory(nullptr);
        SetPlaceStepHook(nullptr);
        SetPlacementSeam({});
    }
    TExploring(const TExploring&) = delete;
    TExploring& operator=(const TExploring&) = delete;
    TExplorer explorer;
    std::map<int, std::unique_ptr<TPlacementMemory>> memories; // of each program of the run
};

// How long the random orders of each scenario run (seconds), and from which
// seed: a few seconds in the suite; QIMRA_EXPLORE_SECONDS and
// QIMRA_EXPLORE_SEED for a longer run.
double RandomSeconds(double inSuite) {
    const char* given = std::getenv("QIMRA_EXPLORE_SECONDS");
    return given ? std::atof(given) : inSuite;
}

std::uint64_t Seed() {
    const char* given = std::getenv("QIMRA_EXPLORE_SEED");
    return given ? std::strtoull(given, nullptr, 10) : 1;
}

// Whether a scenario is explored: QIMRA_EXPLORE_ONLY names a part of the
// names of those explored (all by default).
bool Explored(const TScenario& scenario, const TShareKind& kind) {
    const char* only = std::getenv("QIMRA_EXPLORE_ONLY");
    return !only || (scenario.name + " on " + kind.Name()).find(only) != std::string::npos;
}

// Whether the random orders bring cuts, failures and late calls too
// (QIMRA_EXPLORE_FAULTS=0: orders alone).
bool WithFaults() {
    const char* given = std::getenv("QIMRA_EXPLORE_FAULTS");
    return !given || std::string(given) != "0";
}

// The most preemptions of the orders tried (QIMRA_EXPLORE_PREEMPTIONS for
// more: the bound is raised from 0 while each completes, for at most
// QIMRA_EXPLORE_SECONDS a scenario).
int PreemptionBound(int inSuite) {
    const char* given = std::getenv("QIMRA_EXPLORE_PREEMPTIONS");
    return given ? std::atoi(given) : inSuite;
}

const std::string kOld = Design("old");
const std::string kOldInfo = Info("old info", "x");
const std::string kNewInfo = Info("new info", "x");

// An information file of a whole header (text in its first bytes) and what
// another program keeps past it.
std::string InfoWithTail(const std::string& text, const std::string& tail) {
    std::string bytes = Info(text, "x");
    bytes.resize(kInfoHeaderSize, 'h');
    return bytes + tail;
}

// A name of 247 bytes, as a workshop's long names reach.
const std::string kLong = std::string(243, 'n');

// The starting states earlier builds and cut placements leave.
const std::string kToken = "0123456789ab";

// A delete's record of an earlier build (version 3 or 4) of x.tap beside
// x.qm1, the design at the name written since: of the same length and ends
// as the one it deleted, edited in its middle.
TPrepare EarlierDelete(int version) {
    return [version](TSimFolder& folder) {
        TPlacementRecord record;
        record.version = version;
        record.token = kToken;
        record.steps = {{false, "x.tap", {}, MarkOfBytes(Design("old", true))},
                        {false, "x.qm1", {}, MarkOfBytes(kOldInfo)}};
        folder.MakeFolder({}, At(".x.placing").c_str(), 0755);
        folder.Put(".x.placing/" + kToken, EncodePlacementRecord(record));
    };
}

// What a save of x.tap cut while it wrote its files left: its new files
// under their hidden names, the record it was making.
void CutSaveLeft(TSimFolder& folder) {
    folder.Put("." + PlacementTemporaryName("x.tap", kToken) + ".Ab12Cd", Design("cut"));
    folder.MakeFolder({}, At("." + kToken + ".making").c_str(), 0755);
    folder.Put("." + kToken + ".making/" + kToken, "qimra placement 5\n");
}

// A lock folder of x holding a stray file (a file manager's copy).
void StrayInLock(TSimFolder& folder) {
    folder.MakeFolder({}, At(".x.placing").c_str(), 0755);
    folder.Put(".x.placing/stray", "stray");
}

// A folder named x.tap holding a file, or x.qm1.
TPrepare FolderNamed(const std::string& name) {
    return [name](TSimFolder& folder) {
        folder.MakeFolder({}, At(name).c_str(), 0755);
        folder.Put(name + "/inside", "inside");
    };
}

// Scenarios that a case-insensitive share cannot hold (two names in two cases).
bool FitsShare(const TScenario& scenario, const TShareKind& kind) {
    return !kind.caseInsensitive || scenario.name.find("in another case reads") == std::string::npos;
}

// Two programs' scenarios: their orders on each share.
std::vector<TScenario> TwoPrograms() {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const TNames alone{{"x.tap", kOld}};
    const TNames shared{{"x.tap", kOld}, {"x.dst", Design("dst")}, {"x.qm1", kOldInfo}};
    const TNames upper{{"X.TAP", kOld}, {"X.QM1", kOldInfo}};
    const TNames longPair{{kLong + ".tap", kOld}, {kLong + ".qm1", kOldInfo}};
    const TNames bigPair{{"x.tap", Design("new", true)}, {"x.qm1", kOldInfo}};
    const TNames tailed{{"x.tap", kOld}, {"x.qm1", InfoWithTail("old", "old tail")}};
    return {
        Scenario("two saves over a design without information file", alone,
                 {Save("x.tap", Design("A"), Info("A", "x")), Save("x.tap", Design("B"), Info("B", "x"))}),
        Scenario("saves of a name in two cases over a pair", pair,
                 {Save("x.tap", Design("A"), Info("A", "x")), Save("X.tap", Design("B"), Info("B", "X"))}),
        Scenario("a save with and one without information file", alone,
                 {Save("X.tap", Design("A"), std::nullopt), Save("x.tap", Design("B"), Info("B", "x"))}),
        Scenario("two saves of designs of one length over a new name", {},
                 {Save("x.tap", Design("AAAA", true), Info("A", "x")), Save("x.tap", Design("BBBB", true), Info("B", "x"))}),
        Scenario("a delete beside a save of the design edited", pair,
                 {Delete("x.tap"), Save("x.tap", Design("edited", true), kOldInfo)}),
        Scenario("a delete beside a listing", pair, {Delete("x.tap"), Listing()}),
        Scenario("a delete of a design whose information file another reads", shared, {Delete("x.tap"), Listing()}),
        Scenario("a rename beside a save of its design", pair,
                 {Rename("x.tap", "y"), Save("x.tap", Design("new"), kNewInfo)}),
        Scenario("a rename beside a save of its new name", pair,
                 {Rename("x.tap", "y"), Save("Y.tap", Design("new"), Info("new", "Y"))}),
        Scenario("two renames each to the other's name", {{"x.tap", kOld}, {"x.qm1", kOldInfo}, {"y.tap", Design("y")}},
                 {Rename("x.tap", "z"), Rename("y.tap", "x")}),
        Scenario("two renames, each of a design to the other's name", {{"x.tap", kOld}, {"y.tap", Design("y")}},
                 {Rename("x.tap", "y"), Rename("y.tap", "x")}),
        Scenario("a rename beside a delete", pair, {Rename("x.tap", "y"), Delete("x.tap")}),
        Scenario("a rename beside a listing", pair, {Rename("x.tap", "y"), Listing()}),
        Scenario("a save beside a listing", pair, {Save("x.tap", Design("new"), kNewInfo), Listing()}),
        // A pair in capitals, a save in small letters over it (the operator
        // answered Yes to the other case): the pair saved is left whole.
        Scenario("a save in small letters over a pair in capitals", upper,
                 {Save("x.tap", Design("new"), kNewInfo), Listing()}),
        // A folder named as a design, or as its information file: never
        // removed or moved by a placement.
        Scenario("a delete of a folder named as a design", {{"x.qm1", kOldInfo}},
                 {Delete("x.tap"), Listing()}, {}, FolderNamed("x.tap")),
        Scenario("a save without information file beside a folder named as its information file", alone,
                 {Save("x.tap", Design("new"), std::nullopt), Listing()}, {}, FolderNamed("x.qm1")),
        Scenario("a delete of a design whose information file a design of its name in another case reads",
                 {{"x.tap", kOld}, {"X.tap", Design("other")}, {"x.qm1", kOldInfo}}, {Delete("x.tap"), Listing()}),
        Scenario("a rename of a design whose information file a design of its name in another case reads",
                 {{"x.tap", kOld}, {"X.tap", Design("other")}, {"x.qm1", kOldInfo}}, {Rename("x.tap", "y"), Listing()}),
        Scenario("a delete of a design of a 247-byte name", longPair, {Delete(kLong + ".tap"), Listing()}),
        Scenario("a rename of a design of a 247-byte name to a short one", longPair,
                 {Rename(kLong + ".tap", "b"), Listing()}),
        Scenario("a delete of a design another program reads", pair, {Delete("x.tap"), Reader("x.tap")}),
        Scenario("a save over a design another program reads", pair,
                 {Save("x.tap", Design("new"), kNewInfo), Reader("x.tap")}),
        Scenario("a listing and a save beside a delete's record of version 4, the design written since", bigPair,
                 {Listing(), Save("y.tap", Design("y"), std::nullopt)}, {}, EarlierDelete(4)),
        Scenario("a listing and a save beside a delete's record of version 3, the design written since", bigPair,
                 {Listing(), Save("y.tap", Design("y"), std::nullopt)}, {}, EarlierDelete(3)),
        Scenario("a save and a listing beside what a cut save left", pair,
                 {Save("x.tap", Design("new"), kNewInfo), Listing()}, {}, &CutSaveLeft),
        Scenario("a delete and a listing beside what a cut save left", pair, {Delete("x.tap"), Listing()}, {},
                 &CutSaveLeft),
        Scenario("a save and a rename beside a lock holding a stray file", pair,
                 {Save("x.tap", Design("new"), kNewInfo), Rename("x.tap", "y")}, {}, &StrayInLock),
        Scenario("a save given up at its first ask beside a listing", pair,
                 {SaveGivenUp("x.tap", Design("new"), kNewInfo, 1), Listing()}),
        Scenario("a save given up at its second ask beside a save", pair,
                 {SaveGivenUp("x.tap", Design("new"), kNewInfo, 2), Save("x.tap", Design("B"), Info("B", "x"))}),
        Scenario("a delete given up at its first ask beside a listing", pair, {ChangeGivenUp("x.tap", "", 1), Listing()}),
        Scenario("a rename given up at its second ask beside a save", pair,
                 {ChangeGivenUp("x.tap", "y", 2), Save("x.tap", Design("new"), kNewInfo)}),
        // A parameter save takes its name's lock as any placement does: no
        // information file of no design, none of the name left or brought
        // back stale, none built from a file another save replaced.
        Scenario("a parameter save beside a delete", tailed, {Params("x.tap", 150), Delete("x.tap")}),
        Scenario("a parameter save beside a rename", tailed, {Params("x.tap", 150), Rename("x.tap", "y")}),
        Scenario("a parameter save beside a save of the pair", tailed,
                 {Params("x.tap", 150), Save("x.tap", Design("new"), InfoWithTail("new", "new tail"))}),
        // The information file made for a design opened without one takes
        // its name's lock too: the information file of a pair saved
        // meanwhile is never replaced by defaults, and none is left for a
        // design deleted meanwhile.
        Scenario("an information file made for a design opened without beside a save of the pair", alone,
                 {Create("x.tap"), Save("x.tap", Design("new"), kNewInfo)}),
        Scenario("an information file made for a design opened without beside a delete", alone,
                 {Create("x.tap"), Delete("x.tap")}),
        Scenario("an information file made for a design opened without given up at its first ask beside a listing",
                 alone, {Create("x.tap", 1), Listing()}),
    };
}

// Three programs' scenarios: random orders, with cuts, failures and late calls.
std::vector<TScenario> ThreePrograms() {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    return {
        Scenario("a delete, a listing, a pair copied in", pair,
                 {Delete("x.tap"), Listing(), CopyIn({{"x.tap", Design("copied")}, {"x.qm1", Info("copied", "x")}})}),
        Scenario("a delete, a listing, a save of the design edited in its middle",
                 {{"x.tap", Design("old", true)}, {"x.qm1", kOldInfo}},
                 {Delete("x.tap"), Listing(), Save("x.tap", Design("new", true), kOldInfo)}),
        Scenario("a rename, a listing, a save of its design", pair,
                 {Rename("x.tap", "y"), Listing(), Save("x.tap", Design("new"), kNewInfo)}),
        Scenario("three saves of a name in its cases", {{"x.tap", kOld}},
                 {Save("x.tap", Design("A"), Info("A", "x")), Save("X.TAP", Design("B"), std::nullopt),
                  Save("X.tap", Design("C"), Info("C", "X"))}),
        Scenario("a save, a rename to its name, a delete", pair,
                 {Save("y.tap", Design("y"), Info("y", "y")), Rename("x.tap", "y"), Delete("x.tap")}),
        // Three programs end one record: the writer is never told "later"
        // for a change that was made.
        Scenario("a delete and two listings", pair, {Delete("x.tap"), Listing(), Listing()}),
        Scenario("a rename and two listings", pair, {Rename("x.tap", "y"), Listing(), Listing()}),
    };
}

// Four programs' scenarios: random orders, with cuts, failures and late
// calls, and every order up to a bound of preemptions.
std::vector<TScenario> FourPrograms() {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    return {
        Scenario("two saves of a name in two cases, a delete, a listing", pair,
                 {Save("x.tap", Design("A"), Info("A", "x")), Save("X.tap", Design("B"), Info("B", "X")),
                  Delete("x.tap"), Listing()}),
        Scenario("two saves of a name in two cases, one without information file, a rename, a listing", pair,
                 {Save("x.tap", Design("A"), Info("A", "x")), Save("X.TAP", Design("B"), std::nullopt),
                  Rename("x.tap", "y"), Listing()}),
        Scenario("a rename, a save of its new name in another case, a listing, a pair copied in", pair,
                 {Rename("x.tap", "y"), Save("Y.tap", Design("y"), Info("y", "Y")), Listing(),
                  CopyIn({{"x.tap", Design("copied")}, {"x.qm1", Info("copied", "x")}})}),
    };
}

// Each kind of share is a test of its own.
class OnEachShare : public ::testing::TestWithParam<std::size_t> {
protected:
    TShareKind Kind() const { return Shares()[GetParam()]; }
};

std::string ShareName(const ::testing::TestParamInfo<std::size_t>& info) {
    return Shares()[info.param].Name();
}

// Every order of scenario on kind with at most bound preemptions (raised
// from none while each bound completes within seconds): no failure, and the
// bound completed; it says how many orders it tried.
void ExploreUpTo(const TScenario& scenario, const TShareKind& kind, int bound, double seconds) {
    TExploring exploring(kind);
    const TExplored explored = exploring.explorer.Deepening(scenario, bound, seconds);
    std::printf("%s on %s: %ld orders, all with at most %d preemptions tried%s\n", scenario.name.c_str(),
                kind.Name().c_str(), explored.runs, explored.bound,
                explored.complete ? " (complete)" : " (the bound asked was not completed)");
    std::fflush(stdout);
    EXPECT_FALSE(explored.failure) << scenario.name << " on " << kind.Name() << ":\n" << *explored.failure;
    EXPECT_TRUE(explored.failure || explored.complete) << scenario.name << " on " << kind.Name();
}

// Every order of two programs' calls with at most one preemption (so
// either program first, and each stopped at each of its calls while the
// other goes on to its end, or to its own stop, and back), on each share:
// each scenario must complete at the bound, and says how many orders it
// tried. A longer run raises the bound (QIMRA_EXPLORE_PREEMPTIONS). The
// scenarios are tried in two tests, the first ones and the rest, which run
// beside each other.
void OrdersOfTwoPrograms(const TShareKind& kind, std::size_t from, std::size_t to) {
    const int bound = PreemptionBound(1);
    const double seconds = RandomSeconds(1e9);
    const std::vector<TScenario> scenarios = TwoPrograms();
    for (std::size_t i = from; i < std::min(to, scenarios.size()); ++i) {
        const TScenario& scenario = scenarios[i];
        if (!Explored(scenario, kind) || !FitsShare(scenario, kind))
            continue;
        ExploreUpTo(scenario, kind, bound, seconds);
    }
}

TEST_P(OnEachShare, OrdersOfTwoProgramsUpToTheirPreemptionBound) {
    OrdersOfTwoPrograms(Kind(), 0, 16);
}

TEST_P(OnEachShare, OrdersOfTwoProgramsOfLaterScenariosUpToTheirPreemptionBound) {
    OrdersOfTwoPrograms(Kind(), 16, 1000);
}

// Two saves of one name, where the second meets the first's record only
// when it goes between the first's and its own listing and lock: every
// order with at most two preemptions, on a disk.
TEST(PlacementOrders, OrdersOfTwoSavesOfANameUpToTwoPreemptions) {
    const TShareKind kind = Shares()[0];
    for (const TScenario& scenario : TwoPrograms()) {
        if (scenario.name != "two saves over a design without information file" || !Explored(scenario, kind))
            continue;
        ExploreUpTo(scenario, kind, PreemptionBound(2), RandomSeconds(1e9));
    }
}

// A save beside a listing that takes what a placement began for abandoned
// as soon as it sees it (as one does hours after, by the share's clock): it
// claims it by the one rename the save's record needs. Every order with at
// most two preemptions: the save is made whole and told so, or told it was
// not saved with the folder as before, never half made.
TEST_P(OnEachShare, ASaveWhatItBeganTakenForAbandonedMeanwhileIsMadeWholeOrToldNotSaved) {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const std::vector<TScenario> scenarios{
        Scenario("a save beside a listing taking what it began for abandoned", pair,
                 {Save("x.tap", Design("new"), kNewInfo), Listing()}),
        Scenario("a save without information file beside such a listing", pair,
                 {Save("x.tap", Design("new"), std::nullopt), Listing()}),
    };
    for (const TScenario& scenario : scenarios) {
        if (!Explored(scenario, Kind()))
            continue;
        TExploring exploring(Kind());
        TPlacementSeam seam = CurrentPlacementSeam();
        seam.abandonedMs = 0;
        SetPlacementSeam(seam);
        const TExplored explored = exploring.explorer.Deepening(scenario, PreemptionBound(2), RandomSeconds(1e9));
        std::printf("%s on %s: %ld orders, all with at most %d preemptions tried%s\n", scenario.name.c_str(),
                    Kind().Name().c_str(), explored.runs, explored.bound,
                    explored.complete ? " (complete)" : " (the bound asked was not completed)");
        EXPECT_FALSE(explored.failure) << scenario.name << " on " << Kind().Name() << ":\n" << *explored.failure;
        EXPECT_TRUE(explored.failure || explored.complete) << scenario.name << " on " << Kind().Name();
    }
}

// Three programs ending one record: every order with at most one preemption.
TEST_P(OnEachShare, OrdersOfThreeProgramsEndingOneRecordUpToOnePreemption) {
    for (const TScenario& scenario : ThreePrograms()) {
        if (scenario.name.find("two listings") == std::string::npos || !Explored(scenario, Kind()))
            continue;
        TExploring exploring(Kind());
        const TExplored explored = exploring.explorer.Deepening(scenario, PreemptionBound(1), RandomSeconds(1e9));
        EXPECT_FALSE(explored.failure) << scenario.name << " on " << Kind().Name() << ":\n" << *explored.failure;
        EXPECT_TRUE(explored.failure || explored.complete) << scenario.name << " on " << Kind().Name();
    }
}

TEST_P(OnEachShare, RandomOrdersOfTwoAndThreeProgramsWithCutsFailuresAndLateCalls) {
    for (const bool three : {false, true})
        for (const TScenario& scenario : three ? ThreePrograms() : TwoPrograms()) {
            if (!Explored(scenario, Kind()) || !FitsShare(scenario, Kind()))
                continue;
            TExploring exploring(Kind());
            const TExplored explored =
                exploring.explorer.Random(scenario, Seed(), RandomSeconds(three ? 0.3 : 0.15), WithFaults());
            EXPECT_FALSE(explored.failure) << scenario.name << " on " << Kind().Name() << ":\n" << *explored.failure;
        }
}

// Four programs: a few seconds of random orders on each share in the suite
// (QIMRA_EXPLORE_SECONDS for more).
TEST_P(OnEachShare, RandomOrdersOfFourProgramsWithCutsFailuresAndLateCalls) {
    for (const TScenario& scenario : FourPrograms()) {
        if (!Explored(scenario, Kind()))
            continue;
        TExploring exploring(Kind());
        const TExplored explored = exploring.explorer.Random(scenario, Seed(), RandomSeconds(1.5), WithFaults());
        EXPECT_FALSE(explored.failure) << scenario.name << " on " << Kind().Name() << ":\n" << *explored.failure;
    }
}

// Four programs in every order without preemption (whichever goes on once
// one ends), on each share; the longer run raises the bound
// (QIMRA_EXPLORE_PREEMPTIONS).
TEST_P(OnEachShare, OrdersOfFourProgramsUpToTheirPreemptionBound) {
    for (const TScenario& scenario : FourPrograms())
        if (Explored(scenario, Kind()))
            ExploreUpTo(scenario, Kind(), PreemptionBound(0), RandomSeconds(1e9));
}

// Each program keeps what it told, as a computer of its own: two programs
// that each list a folder twice, where a lock holds a stray file, tell it
// at their first listing and not again, in every order with at most one
// preemption (whatever the other told meanwhile).
TEST(PlacementOrders, EachProgramTellsWhatItMetOnceWhateverAnotherToldMeanwhile) {
    TActor twice;
    twice.name = "two listings";
    twice.body = [] {
        std::string answer;
        for (int listing = 1; listing <= 2; ++listing)
            answer += std::to_string(listing) + ": " + std::to_string(RecoverPlacements(kRoot).size()) + " told; ";
        return answer;
    };
    TScenario scenario;
    scenario.name = "two programs listing twice beside a lock holding a stray file";
    scenario.prepare = &StrayInLock;
    scenario.actors = {twice, twice};
    scenario.check = [](TSimFolder&, const TRun& run) -> std::optional<std::string> {
        for (const std::string& answer : run.answers)
            if (answer != "1: 1 told; 2: 0 told; ")
                return "a program's listings told: " + answer;
        return std::nullopt;
    };
    TExploring exploring(Shares()[0]);
    const TExplored explored = exploring.explorer.Bounded(scenario, 1, 1L << 20);
    EXPECT_FALSE(explored.failure) << *explored.failure;
    EXPECT_TRUE(explored.complete);
}

// The faults tried at each call of each program.
std::vector<TFault> EachKindOfFault() {
    // A call not made is told EIO; one made whose answer was lost may be
    // told EIO, or, as a share tells a call it sent again, ENOENT (the name
    // went with the first) or ESTALE (its handle went).
    std::vector<TFault> kinds{{TFault::TKind::Cut}, {TFault::TKind::Fail}, {TFault::TKind::Late}};
    for (const int error : {EIO, ENOENT, ESTALE})
        kinds.push_back({TFault::TKind::Lost, 0, 1, error});
    return kinds;
}

// A save, a delete and a rename each cut before each of their calls, and
// each call failing, held and made late, or made with its answer lost (told
// EIO, ENOENT, ESTALE), while a listing goes on, in both programs' orders
// (QIMRA_EXPLORE_FAULT_PREEMPTIONS=1 and more: in every order up to that
// bound): what was answered made is made, what was answered not made is
// not, nothing is left half done.
TEST_P(OnEachShare, EachFaultAtEachCallIsFinishedOrLeftAsItWas) {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const char* given = std::getenv("QIMRA_EXPLORE_FAULT_PREEMPTIONS");
    const int bound = given ? std::atoi(given) : 0;
    for (const TProgramOf& program :
         {Save("X.tap", Design("new"), kNewInfo), Delete("x.tap"), Rename("x.tap", "y")}) {
        TProgramOf listing = Listing();
        listing.actor.mayFault = false;
        const TScenario scenario = Scenario(program.actor.name + " beside a listing", pair, {program, listing});
        if (!Explored(scenario, Kind()))
            continue;
        TExploring exploring(Kind());
        const TExplored explored = exploring.explorer.EachFault(scenario, EachKindOfFault(), bound, 1L << 40);
        EXPECT_FALSE(explored.failure) << scenario.name << " on " << Kind().Name() << ":\n" << *explored.failure;
    }
}

// Each call of a save, a delete and a rename held by the share (answered
// with a failure, made later) while another program's listing finishes
// what it left and a pair is copied in once its names are free; the held
// call then lands before the listing, before the copy, after it, or after
// its program ended.
TEST_P(OnEachShare, ACallHeldByTheShareAndMadeLateChangesNothingThatCameMeanwhile) {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const std::vector<TProgramOf> programs{Save("X.tap", Design("new"), kNewInfo), Delete("x.tap"),
                                           Rename("x.tap", "y")};
    const TProgramOf copy = CopyIn({{"x.tap", Design("copied")}, {"x.qm1", Info("copied", "x")}});
    // The listing, the copy, the late call and the program itself (3 is the late call).
    const std::vector<std::vector<int>> afterwards{{1, 2, 3, 0}, {1, 3, 2, 0}, {3, 1, 2, 0}, {1, 2, 0, 3}};
    for (const TProgramOf& program : programs)
        for (int call = 1;; ++call) {
            const TScenario scenario =
                Scenario(program.actor.name + " held at its call " + std::to_string(call), pair,
                         {program, Listing(), copy}, {{TFault::TKind::Late, 0, call}});
            bool reached = false;
            for (const std::vector<int>& after : afterwards) {
                TExploring exploring(Kind());
                TRun run;
                const std::optional<std::string> failure = exploring.explorer.Prioritised(scenario, {0, 1, 2}, after, &run);
                EXPECT_FALSE(failure) << scenario.name << " on " << Kind().Name() << ":\n" << *failure;
                reached = reached || std::count_if(run.calls.begin(), run.calls.end(),
                                                   [](const testsupport::TCallMade& made) { return made.actor == 0; }) >= call;
            }
            if (!reached || HasFailure())
                break; // it makes fewer calls
        }
}

INSTANTIATE_TEST_SUITE_P(PlacementOrders, OnEachShare, ::testing::Range<std::size_t>(0, Shares().size()), ShareName);

// A folder that users of one group may change: 0775 without the
// set-group-id bit, and the usual group folder, 02770 (no access for
// others) under umask 022. A save by one of them faulted at each of its
// calls is finished or undone by another's listing, whose own groups are
// not the first one's, and, in the group folder, the other's save of the
// name is then made.
// (One test for each folder mode and share, so that they run side by side.)
class AnotherMemberOfTheFoldersGroup : public testing::TestWithParam<std::tuple<unsigned, std::size_t>> {};

TEST_P(AnotherMemberOfTheFoldersGroup, FinishesWhatOneLeft) {
    constexpr unsigned kGroup = 100;
    const testsupport::TCaller first{1000, 1000, {kGroup}, 022};
    const testsupport::TCaller second{1001, 1001, {kGroup}, 022};
    const auto [mode, share] = GetParam();
    const TShareKind kind = Shares()[share];
    TProgramOf save = Save("x.tap", Design("new"), kNewInfo);
    save.actor.caller = first;
    TProgramOf listing = Listing();
    listing.actor.caller = second;
    listing.actor.mayFault = false;
    TProgramOf again = Save("x.tap", Design("again"), Info("again", "x"));
    again.actor.caller = second;
    again.actor.mayFault = false;
    const std::vector<TProgramOf> programs{save, listing, again};
    TScenario scenario = Scenario("a save of one member, a listing and a save of another", {}, programs);
    scenario.prepare = [&](TSimFolder& folder) {
        folder.Put("x.tap", kOld, 0664, first.uid, kGroup);
        folder.Put("x.qm1", kOldInfo, 0664, first.uid, kGroup);
    };
    const TStart start = StartOf(scenario.prepare);
    // Without the set-group-id bit what one member makes takes his own
    // group: the other may not write it (a write-protected file is not
    // replaced), and is told so.
    const bool groupGiven = (mode & S_ISGID) != 0;
    scenario.check = [start, programs, groupGiven](TSimFolder& folder, const TRun& run) -> std::optional<std::string> {
        if (groupGiven && run.answers[2] != "ok")
            return "the other member's save answered " + run.answers[2];
        return Check(folder, run, start, programs);
    };
    TExploring exploring(kind, 0, kGroup, mode);
    exploring.explorer.outside = second;
    const TExplored explored =
        exploring.explorer.EachFault(scenario, {{TFault::TKind::Cut}, {TFault::TKind::Late}}, 0, 1L << 40);
    EXPECT_FALSE(explored.failure) << scenario.name << " in a folder of mode " << std::oct << mode << " on "
                                   << kind.Name() << ":\n" << *explored.failure;
}

INSTANTIATE_TEST_SUITE_P(PlacementOrders, AnotherMemberOfTheFoldersGroup,
                         testing::Combine(testing::Values(0775u, 02770u), testing::Values(std::size_t{0}, std::size_t{3})),
                         [](const testing::TestParamInfo<AnotherMemberOfTheFoldersGroup::ParamType>& info) {
                             return std::string(std::get<0>(info.param) & S_ISGID ? "Mode2770" : "Mode775") + "_" +
                                    Shares()[std::get<1>(info.param)].Name();
                         });

// A rename whose information file another user keeps to himself (0600 in
// a folder all may change): refused with nothing changed, or made; never
// told "later", nothing left.
TEST(PlacementOrders, ARenameWhoseInformationFileThisUserCannotReadIsRefusedOrMade) {
    const testsupport::TCaller user{1000, 1000, {}, 022};
    for (const TShareKind& kind : {Shares()[0], Shares()[3]}) {
        TProgramOf rename = Rename("x.tap", "y");
        rename.actor.caller = user;
        TProgramOf listing = Listing();
        listing.actor.caller = user;
        TScenario scenario = Scenario("a rename of a design whose information file another user keeps to himself",
                                      {}, {rename, listing});
        scenario.prepare = [](TSimFolder& folder) {
            folder.Put("x.tap", kOld, 0644, 1000, 1000);
            folder.Put("x.qm1", kOldInfo, 0600, 1001, 1001);
        };
        const TStart start = StartOf(scenario.prepare);
        const std::vector<TProgramOf> programs{rename, listing};
        scenario.check = [start, programs](TSimFolder& folder, const TRun& run) {
            return Check(folder, run, start, programs);
        };
        TExploring exploring(kind, 0, 0, 0777);
        exploring.explorer.outside = user;
        const TExplored explored = exploring.explorer.Bounded(scenario, 1, 1L << 40);
        EXPECT_FALSE(explored.failure) << kind.Name() << ":\n" << *explored.failure;
    }
}

// A save over another user's pair in a sticky folder all may change
// (1777-like): told saved only when its pair is placed.
TEST(PlacementOrders, ASaveOverAnotherUsersPairInAStickyFolderIsToldSavedOnlyWhenPlaced) {
    const testsupport::TCaller user{1000, 1000, {}, 022};
    TProgramOf save = Save("x.tap", Design("new"), kNewInfo);
    save.actor.caller = user;
    TProgramOf listing = Listing();
    listing.actor.caller = user;
    TScenario scenario = Scenario("a save over another user's pair in a sticky folder", {}, {save, listing});
    scenario.prepare = [](TSimFolder& folder) {
        folder.Put("x.tap", kOld, 0644, 1001, 1001);
        folder.Put("x.qm1", kOldInfo, 0644, 1001, 1001);
    };
    const TStart start = StartOf(scenario.prepare);
    const std::vector<TProgramOf> programs{save, listing};
    scenario.check = [start, programs](TSimFolder& folder, const TRun& run) {
        return Check(folder, run, start, programs);
    };
    TExploring exploring(Shares()[0], 0, 0, 01777);
    exploring.explorer.outside = user;
    const TExplored explored = exploring.explorer.Bounded(scenario, 1, 1L << 40);
    EXPECT_FALSE(explored.failure) << *explored.failure;
}

// The usual shared folder: its group's members may change it, others
// nothing, and its set-group-id bit gives what is made in it the folder's
// group (02770); each member saves with umask 022. One member's save, cut
// at each of its calls, beside another member's save of the name: the
// second reads what the first left, finishes it and saves, and no record
// stays.
TEST(PlacementOrders, AGroupFoldersMembersFinishEachOthersPlacementsUnderUmask022) {
    constexpr unsigned kGroup = 100;
    const testsupport::TCaller first{1000, 1000, {kGroup}, 022};
    const testsupport::TCaller second{1001, 1001, {kGroup}, 022};
    // (This process's umask is what the placement reads as the writers' own.)
    const mode_t umaskBefore = ::umask(022);
    for (const TShareKind& kind : {Shares()[0], Shares()[3]})
        for (int call = 1;; ++call) {
            TProgramOf save = Save("x.tap", Design("first"), Info("first", "x"));
            save.actor.caller = first;
            TProgramOf other = Save("x.tap", Design("second"), Info("second", "x"));
            other.actor.caller = second;
            other.actor.mayFault = false;
            TScenario scenario = Scenario("a save cut before its call " + std::to_string(call), {},
                                          {save, other}, {{TFault::TKind::Cut, 0, call}});
            scenario.prepare = [&](TSimFolder& folder) {
                folder.Put("x.tap", kOld, 0664, first.uid, kGroup);
                folder.Put("x.qm1", kOldInfo, 0664, first.uid, kGroup);
            };
            const TStart start = StartOf(scenario.prepare);
            const std::vector<TProgramOf> programs{save, other};
            bool cut = false;
            scenario.check = [start, programs, &cut](TSimFolder& folder, const TRun& run) -> std::optional<std::string> {
                cut = cut || run.answers.front() == "cut";
                if (run.answers[1] != "ok")
                    return "the second member's save answered " + run.answers[1];
                return Check(folder, run, start, programs);
            };
            TExploring exploring(kind, 0, kGroup, 02770);
            exploring.explorer.outside = second;
            const TExplored explored = exploring.explorer.Every(scenario, 8);
            EXPECT_FALSE(explored.failure) << scenario.name << " on " << kind.Name() << ":\n" << *explored.failure;
            if (!cut || explored.failure)
                break;
        }
    ::umask(umaskBefore);
}

// What two listings in a row tell, each notice on a line of its own after
// "listing <n>: ".
std::string ToldByTwoListings() {
    std::string told;
    for (int listing = 0; listing < 2; ++listing)
        for (const std::string& notice : RecoverPlacements(kRoot))
            told += "listing " + std::to_string(listing + 1) + ": " + notice + "\n";
    return told;
}

// A record another user of the folder may not read (his own group's, 0600):
// a listing says so once, with the reason, and touches nothing it names; a
// save of its name is refused for that reason, the old pair left.
TEST(PlacementOrders, ARecordThisUserMayNotReadIsToldAndItsNameRefusedForThatReason) {
    const testsupport::TCaller writer{1000, 1000, {100}, 022};
    const testsupport::TCaller reader{1001, 1001, {100}, 022};
    TPlacementRecord record;
    record.token = "0123456789ab";
    record.kind = TPlacementRecord::TKind::Save;
    record.design = "x.tap";
    record.info = "x.qm1";
    TScenario scenario;
    scenario.name = "a listing and a save meeting a record they may not read";
    scenario.prepare = [&](TSimFolder& folder) {
        folder.Put("x.tap", kOld, 0664, writer.uid, 100);
        folder.Put("x.qm1", kOldInfo, 0664, writer.uid, 100);
        folder.MakeFolder(writer, At(".x.placing").c_str(), 0770);
        folder.Put(".x.placing/" + record.token, EncodePlacementRecord(record), 0600, writer.uid, writer.gid);
    };
    TActor actor;
    actor.name = "listings and a save";
    actor.caller = reader;
    actor.body = [] {
        const std::string told = ToldByTwoListings();
        TDesignWriters writers;
        writers.design = [](const fs::path& path) { return WriteBytes(path, Design("new")); };
        writers.info = [](const fs::path& path) { return WriteBytes(path, kNewInfo); };
        return told + "save: " + Answer(TDesignPlace(At("x.tap")).Write(writers));
    };
    scenario.actors.push_back(actor);
    scenario.check = [](TSimFolder& folder, const TRun&) -> std::optional<std::string> {
        const TNames left{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
        if (Visible(folder) != left)
            return "the pair changed:\n" + Show(Visible(folder));
        return std::nullopt;
    };
    TExploring exploring(TShareKind(), 0, 100, 02770);
    exploring.explorer.outside = reader;
    TRun run;
    EXPECT_FALSE(exploring.explorer.Replay(scenario, {}, &run));
    ASSERT_EQ(run.answers.size(), 1u);
    const std::string expected = "listing 1: " + At(".x.placing") +
                                 ", the record of a change, could not be read (Permission denied): nothing it names "
                                 "was changed, and no design of its name can be saved, deleted or renamed there "
                                 "until it can be read.\nsave: Permission denied";
    EXPECT_EQ(run.answers[0], expected);
}

// A save, a delete and a rename of one user, cut once their record was
// made, met by two listings of another user in a sticky folder, who may not
// move the first user's files: the first tells once that it could not finish
// the record, as the record of what it makes (a rename's second lock, which
// the first listing took for it, is told by the second).
TEST(PlacementOrders, ARecordAListingCannotFinishIsToldAsTheRecordOfWhatItMakes) {
    const testsupport::TCaller writer{1000, 1000, {100}, 022};
    const testsupport::TCaller reader{1001, 1001, {100}, 022};
    const struct {
        TProgramOf command;
        const char* change;
        std::vector<std::string> told; // by each listing in turn, the locks named
    } cases[] = {
        {Save("x.tap", Design("new"), kNewInfo), "a save", {"1: .x.placing"}},
        {Delete("x.tap"), "a delete", {"1: .x.placing"}},
        {Rename("x.tap", "y"), "a rename", {"1: .x.placing", "2: .y.placing"}},
    };
    for (const auto& c : cases) {
        TScenario scenario;
        scenario.name = c.command.actor.name + " cut once its record was made, then another user's listings";
        scenario.prepare = [&](TSimFolder& folder) {
            folder.Put("x.tap", kOld, 0664, writer.uid, 100);
            folder.Put("x.qm1", kOldInfo, 0664, writer.uid, 100);
        };
        TActor listings;
        listings.name = "two listings";
        listings.caller = reader;
        listings.body = ToldByTwoListings;
        scenario.actors = {c.command.actor, listings};
        scenario.actors[0].caller = writer;
        scenario.cutAt = {0, static_cast<int>(TPlaceStep::Committed), 1};
        scenario.check = [](TSimFolder&, const TRun&) -> std::optional<std::string> { return std::nullopt; };
        TExploring exploring(TShareKind(), 0, 100, 01777);
        exploring.explorer.outside = reader;
        TRun run;
        EXPECT_FALSE(exploring.explorer.Replay(scenario, {}, &run));
        ASSERT_EQ(run.answers.size(), 2u);
        EXPECT_EQ(run.answers[0], "cut") << scenario.name;
        std::string told;
        for (const std::string& lock : c.told)
            told += "listing " + lock.substr(0, 3) + At(lock.substr(3)) + ", the record of " + c.change +
                    ", could not be finished yet (Operation not permitted): the next listing of its folder goes on "
                    "with it.\n";
        EXPECT_EQ(run.answers[1], told) << scenario.name;
    }
}

// A command of user beside another user's listing in a sticky folder (1777)
// of folderOwner, where x.tap and x.qm1 are the given users': on a disk and
// a share, the command answers answer, the check holds and nothing hidden
// is left.
void ExploreInStickyFolder(TProgramOf command, const testsupport::TCaller& user, const testsupport::TCaller& other,
                           unsigned folderOwner, unsigned designOwner, unsigned infoOwner, const std::string& what,
                           const std::string& answer) {
    command.actor.caller = user;
    TProgramOf listing = Listing();
    listing.actor.caller = other;
    listing.actor.mayFault = false;
    TScenario scenario = Scenario(command.actor.name + " of " + what, {}, {command, listing});
    scenario.prepare = [designOwner, infoOwner](TSimFolder& folder) {
        folder.Put("x.tap", kOld, 0664, designOwner, 100);
        folder.Put("x.qm1", kOldInfo, 0664, infoOwner, 100);
    };
    const TStart start = StartOf(scenario.prepare);
    const std::vector<TProgramOf> programs{command, listing};
    scenario.check = [answer, start, programs](TSimFolder& folder, const TRun& run) -> std::optional<std::string> {
        if (run.answers[0] != answer)
            return "the command answered " + run.answers[0];
        if (const auto failure = Check(folder, run, start, programs))
            return failure;
        for (const auto& [name, bytes] : folder.Files())
            if (name[0] == '.')
                return "left: " + name;
        return std::nullopt;
    };
    for (const TShareKind& kind : {Shares()[0], Shares()[3]}) {
        TExploring exploring(kind, folderOwner, 100, 01777);
        exploring.explorer.outside = other;
        const TExplored explored = exploring.explorer.Every(scenario, 50);
        EXPECT_FALSE(explored.failure) << scenario.name << " on " << kind.Name() << ":\n" << *explored.failure;
    }
}

// A sticky folder every user may write in (01777, as a shared folder often
// is): only a file's owner, the folder's or root may replace or move it. A
// save over a pair it may not take away is refused with the reason before
// anything is made, beside another program's listing in every order: the
// pair stays as it was, nothing hidden is left, and it is never told saved.
TEST(PlacementOrders, ASaveInAStickyFolderIsRefusedWhereItMayNotTakeAwayWhatItReplaces) {
    const testsupport::TCaller saver{1000, 1000, {100}, 022};
    const testsupport::TCaller other{1001, 1001, {100}, 022};
    const std::string refused = std::generic_category().message(EPERM);
    const struct {
        const char* what;
        unsigned folderOwner;
        unsigned designOwner;
        unsigned infoOwner;
        bool withInfo;
        std::string answer;
    } cases[] = {
        {"another user's pair", 0, other.uid, other.uid, true, refused},
        {"his design, another user's information file", 0, saver.uid, other.uid, true, refused},
        {"another's information file, which a save without one removes", 0, saver.uid, other.uid, false, refused},
        {"his own pair", 0, saver.uid, saver.uid, true, "ok"},
        {"another user's pair in his own folder", saver.uid, other.uid, other.uid, true, "ok"},
    };
    for (const auto& c : cases)
        ExploreInStickyFolder(
            Save("x.tap", Design("new"), c.withInfo ? std::optional<std::string>(kNewInfo) : std::nullopt), saver,
            other, c.folderOwner, c.designOwner, c.infoOwner, c.what, c.answer);
}

// A sticky folder (1777): a delete or rename of another user's design, or
// of one whose information file is another user's, is refused with the
// reason and nothing made; one of his own pair is made.
TEST(PlacementOrders, ADeleteOrRenameInAStickyFolderIsRefusedWhereItMayNotMoveAFileAway) {
    const testsupport::TCaller user{1000, 1000, {100}, 022};
    const testsupport::TCaller other{1001, 1001, {100}, 022};
    const std::string refused = "failed: " + std::generic_category().message(EPERM);
    const struct {
        const char* what;
        unsigned designOwner;
        unsigned infoOwner;
        bool made;
    } cases[] = {
        {"another user's pair", other.uid, other.uid, false},
        {"his design, another user's information file", user.uid, other.uid, false},
        {"his own pair", user.uid, user.uid, true},
    };
    for (const auto& c : cases)
        for (const bool renaming : {false, true})
            ExploreInStickyFolder(renaming ? Rename("x.tap", "y") : Delete("x.tap"), user, other, 0, c.designOwner,
                                  c.infoOwner, c.what, c.made ? "ok" : refused);
}

// The same folder, where another user's program writes X.TAP right after
// the save's listing looked (so the save's look before its record does not
// see it): the save cannot move it away once its record is made, and is not
// told saved; X.TAP stays.
TEST(PlacementOrders, ASaveInAStickyFolderThatMeetsAnotherUsersFileAfterItsRecordIsNotToldSaved) {
    const testsupport::TCaller saver{1000, 1000, {100}, 022};
    const testsupport::TCaller other{1001, 1001, {100}, 022};
    TProgramOf save = Save("x.tap", Design("new"), std::nullopt);
    save.actor.caller = saver;
    TActor put;
    put.name = "another user's program writes X.TAP";
    put.caller = other;
    put.body = [] { return Answer(WriteBytes(At("X.TAP"), Design("other"))); };
    TScenario scenario;
    scenario.name = "a save meeting another user's file after its listing";
    scenario.prepare = [&](TSimFolder& folder) { folder.Put("x.tap", kOld, 0664, saver.uid, 100); };
    scenario.actors = {save.actor, put};
    scenario.check = [](TSimFolder& folder, const TRun& run) -> std::optional<std::string> {
        if (run.answers[0] != std::generic_category().message(EPERM))
            return "the save answered " + run.answers[0];
        if (!Visible(folder).count("X.TAP"))
            return "X.TAP went:\n" + Show(Visible(folder));
        return std::nullopt;
    };
    TExploring exploring(TShareKind(), 0, 100, 01777);
    exploring.explorer.outside = other;
    // The save's first call is its listing; the other program then goes to
    // its end before the save goes on.
    std::vector<int> order{0};
    order.resize(40, 1);
    const std::optional<std::string> failure = exploring.explorer.Replay(scenario, order);
    EXPECT_FALSE(failure) << *failure;
}

// A delete or rename one of whose files the folder refuses to move for good
// once it was decided made (a folder put at the rename's new name after its
// first step; the folder's owner's own file put at the design's name in his
// sticky folder): where its writer was cut, the listing of its user that
// takes it back tells so, once; a writer that takes it back itself is told,
// and its next listing tells nothing of it.
TEST(PlacementOrders, AChangeTakenBackByAListingIsToldByThatListing) {
    const testsupport::TCaller user{1000, 1000, {100}, 022};
    const testsupport::TCaller owner{1001, 1001, {100}, 022};
    TActor folderAtNewName;
    folderAtNewName.name = "another program makes a folder y.tap";
    folderAtNewName.caller = user;
    folderAtNewName.mayFault = false;
    folderAtNewName.body = [] {
        return std::string(platform::Files().MakeFolder(At("y.tap").c_str(), 0755) == 0 ? "ok" : "not made");
    };
    TActor ownersDesign;
    ownersDesign.name = "the folder's owner puts his file at x.tap";
    ownersDesign.caller = owner;
    ownersDesign.mayFault = false;
    ownersDesign.body = [] {
        const std::error_code written = WriteBytes(At(".x.tap.theirs"), Design("theirs"));
        return std::string(!written && platform::sys::rename(At(".x.tap.theirs").c_str(), At("x.tap").c_str()) == 0
                               ? "ok"
                               : "failed");
    };
    TActor listings;
    listings.name = "two listings";
    listings.caller = user;
    listings.mayFault = false;
    listings.body = ToldByTwoListings;
    const std::string renameBack = "listing 1: " + At("x.tap") +
                                   ": its rename to y.tap could not be made (Is a directory) and was taken back.\n";
    const std::string deleteBack = "listing 1: " + At("x.tap") +
                                   ": its delete could not be made (Operation not permitted) and was taken back.\n";
    const struct {
        TProgramOf command;
        TActor other;
        unsigned folderMode;
        TPlaceStep at;              // the writer is held (or cut) right after its first moment of this kind
        bool cut;                   // else it goes on once the other ended, then lists the folder itself
        std::vector<std::string> answers; // of the writer, the other, the listings
    } cases[] = {
        {Rename("x.tap", "y"), folderAtNewName, 0777, TPlaceStep::StepMade, true, {"cut", "ok", renameBack}},
        {Delete("x.tap"), ownersDesign, 01777, TPlaceStep::Committed, true, {"cut", "ok", deleteBack}},
        {Rename("x.tap", "y"), folderAtNewName, 0777, TPlaceStep::StepMade, false,
         {"failed: Is a directory\n", "ok"}},
    };
    for (const auto& c : cases) {
        TScenario scenario;
        scenario.name = c.command.actor.name + (c.cut ? " cut" : " held") + " beside " + c.other.name;
        scenario.prepare = [&](TSimFolder& folder) {
            folder.Put("x.tap", kOld, 0664, user.uid, 100);
            folder.Put("x.qm1", kOldInfo, 0664, user.uid, 100);
        };
        TActor writer = c.command.actor;
        writer.caller = user;
        writer.body = [command = c.command.actor.body] {
            const std::string answer = command();
            return answer + (answer == "ok" || answer == "later" ? "" : "\n" + ToldByTwoListings());
        };
        scenario.actors = {writer, c.other};
        if (c.cut) {
            scenario.actors.push_back(listings);
            scenario.cutAt = {0, static_cast<int>(c.at), 1};
        }
        scenario.check = [](TSimFolder& folder, const TRun&) -> std::optional<std::string> {
            if (!Visible(folder).count("x.tap") || Visible(folder).count("y.qm1"))
                return "not taken back:\n" + Show(Visible(folder));
            return std::nullopt;
        };
        TExploring exploring(TShareKind(), owner.uid, 100, c.folderMode);
        exploring.explorer.outside = user;
        TRun run;
        const std::optional<std::string> failure =
            exploring.explorer.Held(scenario, 0, -1, &run, static_cast<int>(c.at), 1);
        EXPECT_FALSE(failure) << scenario.name << ":\n" << *failure;
        EXPECT_EQ(run.answers, c.answers) << scenario.name;
    }
}

// A rename or delete whose files another program makes unmovable for good
// once it decided it can be made: a folder put at the rename's new name
// (nobody may move a file over it), or, in a sticky folder of another
// user's, that user's own file put at the name of the design or information
// file (this user may not move it). In every order with at most two
// preemptions (a listing taking it back while the writer is stopped at any
// of its steps, and the writer going on meanwhile): the change is taken
// back, whoever meets it (its writer, a listing beside it or after it, one
// of the writer's user where the writer was cut once it moved its
// information file), what it moved back at its name, no record left, and
// the writer is never told it will be made.
TEST(PlacementOrders, AChangeWhoseFilesCannotBeMovedForGoodIsTakenBack) {
    const testsupport::TCaller user{1000, 1000, {100}, 022};
    const testsupport::TCaller owner{1001, 1001, {100}, 022};
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    TProgramOf folderAtNewName;
    folderAtNewName.commands.push_back({TCommand::TKind::Put, "y.tap/", {}, {}, {}});
    folderAtNewName.actor.name = "another program makes a folder y.tap, then lists";
    folderAtNewName.actor.caller = user;
    folderAtNewName.actor.mayFault = false;
    folderAtNewName.actor.body = [] {
        const bool made = platform::Files().MakeFolder(At("y.tap").c_str(), 0755) == 0;
        RecoverPlacements(kRoot);
        return std::string(made ? "ok" : "not made");
    };
    // The folder's owner puts his own file at name, over the one there.
    const auto ownersFile = [&owner](const std::string& name, const std::string& bytes) {
        TProgramOf program;
        program.commands.push_back({TCommand::TKind::Put, name, bytes, {}, {}});
        program.actor.name = "the folder's owner puts his file at " + name;
        program.actor.caller = owner;
        program.actor.mayFault = false;
        program.actor.body = [name, bytes] {
            const std::error_code written = WriteBytes(At("." + name + ".theirs"), bytes);
            if (written || platform::sys::rename(At("." + name + ".theirs").c_str(), At(name).c_str()) != 0)
                return std::string("failed");
            return std::string("ok");
        };
        return program;
    };
    const struct {
        TProgramOf command;
        TProgramOf other;
        unsigned folderMode;
        std::vector<std::size_t> shares;
        int cutAfterStep = 0; // the command is cut right after its nth visible step (0: never)
    } cases[] = {
        {Rename("x.tap", "y"), folderAtNewName, 0777, {0, 3, 4, 8}},
        {Rename("x.tap", "y"), ownersFile("x.tap", Design("theirs")), 01777, {0, 3}},
        {Rename("x.tap", "y"), ownersFile("x.tap", Design("theirs")), 01777, {0}, 2},
        {Delete("x.tap"), ownersFile("x.qm1", Info("theirs", "x")), 01777, {0, 3}},
    };
    for (const auto& c : cases) {
        TProgramOf command = c.command;
        command.actor.caller = user;
        TScenario scenario = Scenario(command.actor.name + " beside " + c.other.actor.name, pair, {command, c.other});
        scenario.prepare = [](TSimFolder& folder) {
            folder.Put("x.tap", kOld, 0664, 1000, 100);
            folder.Put("x.qm1", kOldInfo, 0664, 1000, 100);
        };
        if (c.cutAfterStep)
            scenario.cutAt = {0, static_cast<int>(TPlaceStep::StepMade), c.cutAfterStep};
        for (const std::size_t share : c.shares) {
            TExploring exploring(Shares()[share], owner.uid, 100, c.folderMode);
            exploring.explorer.outside = user;
            const TExplored explored = exploring.explorer.Bounded(scenario, 2, 1L << 40);
            EXPECT_FALSE(explored.failure) << scenario.name << " on " << Shares()[share].Name() << ":\n"
                                           << *explored.failure;
            EXPECT_TRUE(explored.failure || explored.complete) << scenario.name << " on " << Shares()[share].Name();
        }
    }
}

// A share whose listing tells no kinds, where the look at a name's kind
// fails (a call the share did not answer): the folder named as a design is
// not taken for a file and moved away with what it holds; the delete waits
// for a look that answers. Each call of the delete fails in turn.
TEST(PlacementOrders, ADeleteOfAFolderNamedAsADesignWhoseLookFailsLeavesTheFolder) {
    for (const TShareKind& kind : Shares()) {
        if (kind.listsKinds)
            continue;
        for (int call = 1; call <= 16; ++call) {
            const TScenario scenario =
                Scenario("a delete of a folder named as a design, its call " + std::to_string(call) + " failing",
                         {{"x.qm1", kOldInfo}}, {Delete("x.tap"), Listing()}, {{TFault::TKind::Fail, 0, call}},
                         FolderNamed("x.tap"));
            TExploring exploring(kind);
            const std::optional<std::string> failure = exploring.explorer.Replay(scenario, {});
            EXPECT_FALSE(failure) << kind.Name() << ":\n" << *failure;
        }
    }
}

// The orders in which the explorer found earlier builds to lose or mix
// designs, each kept as the moment it names: a program held once it passed
// a step of its placement (or cut there), the others going on to their
// end, then it. Such an order puts the commands one after the other (one
// whose record is whole is made, whoever finishes it; one another finished
// was over before the next began): each program not cut is told its
// command was made, and the folder holds what they leave in that order,
// not only in some order.
TEST(PlacementOrders, TheMomentsThatMixedOrLostDesignsBeforeLeaveWholePairs) {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const TNames copied{{"x.tap", Design("copied")}, {"x.qm1", Info("copied", "x")}};
    const int written = static_cast<int>(TPlaceStep::Written);
    const int committed = static_cast<int>(TPlaceStep::Committed);
    const int stepMade = static_cast<int>(TPlaceStep::StepMade);
    const auto cutAt = [](TScenario scenario, int mark, int nth) {
        scenario.cutAt = {0, mark, nth};
        return scenario;
    };
    const struct {
        const char* moment;
        TScenario scenario;
        int share; // of Shares()
        int mark;  // the step it is held after (-1: none, cut at it)
        int nth;
        TNames end; // what the folder holds at the end
    } kept[] = {
        {"a delete held once its record is whole: a listing finishes it and a pair is copied in, then it goes on",
         Scenario("a delete, a listing, a pair copied in", pair,
                  {Delete("x.tap"), Listing(), CopyIn({copied.begin(), copied.end()})}),
         1, committed, 1, copied},
        {"a delete cut right after its first visible step, finished by a listing",
         cutAt(Scenario("a delete beside a listing", pair, {Delete("x.tap"), Listing()}), stepMade, 1), 1, -1, 0, {}},
        // (Its information file there in two cases: something of its name
        // is still to go after its second step.)
        {"a delete cut right after its second visible step, finished by a listing",
         cutAt(Scenario("a delete of a design whose information file is there in two cases beside a listing",
                        {{"x.tap", kOld}, {"x.qm1", kOldInfo}, {"X.qm1", kOldInfo}}, {Delete("x.tap"), Listing()}),
               stepMade, 2),
         1, -1, 0, {}},
        {"a save held once its new files are written, another save of the name made meanwhile",
         Scenario("two saves over a design without information file", {{"x.tap", kOld}},
                  {Save("x.tap", Design("A"), Info("A", "x")), Save("x.tap", Design("B"), Info("B", "x"))}),
         0, written, 2, {{"x.tap", Design("A")}, {"x.qm1", Info("A", "x")}}},
        {"a delete held once its record is whole: a listing finishes it, the design is saved again edited in its middle",
         Scenario("a delete, a listing, a save of the design edited in its middle",
                  {{"x.tap", Design("old", true)}, {"x.qm1", kOldInfo}},
                  {Delete("x.tap"), Listing(), Save("x.tap", Design("new", true), kOldInfo)}),
         0, committed, 1, {{"x.tap", Design("new", true)}, {"x.qm1", kOldInfo}}},
        {"a save of a design held once its record is whole, another of one length made meanwhile",
         Scenario("two saves of designs of one length over a new name", {},
                  {Save("x.tap", Design("AAAA", true), Info("A", "x")), Save("x.tap", Design("BBBB", true), Info("B", "x"))}),
         1, committed, 1, {{"x.tap", Design("BBBB", true)}, {"x.qm1", Info("B", "x")}}},
        {"a rename held once its record is whole, a save of its design made meanwhile",
         Scenario("a rename beside a save of its design", pair,
                  {Rename("x.tap", "y"), Save("x.tap", Design("new"), kNewInfo)}),
         0, committed, 1,
         {{"y.tap", kOld}, {"y.qm1", Info("old info", "y")}, {"x.tap", Design("new")}, {"x.qm1", kNewInfo}}},
    };
    for (const auto& k : kept) {
        TExploring exploring(Shares()[static_cast<std::size_t>(k.share)]);
        TRun run;
        const std::optional<std::string> failure =
            k.mark < 0 ? exploring.explorer.Held(k.scenario, 0, 1 << 30, &run)
                       : exploring.explorer.Held(k.scenario, 0, -1, &run, k.mark, k.nth);
        EXPECT_FALSE(failure) << k.moment << ":\n" << *failure;
        // The moment was reached: the program was held (or cut) there.
        if (k.mark < 0) {
            EXPECT_EQ(run.answers[0], "cut") << k.moment;
        } else {
            EXPECT_TRUE(run.held) << k.moment << ": never reached";
        }
        // Each program that was not cut was told its command was made.
        for (std::size_t p = k.mark < 0 ? 1 : 0; p < run.answers.size(); ++p)
            EXPECT_EQ(run.answers[p], "ok") << k.moment << ": " << k.scenario.actors[p].name;
        // (As the check's listings left it.)
        const TNames end = Visible(exploring.explorer.Folder());
        EXPECT_TRUE(end == k.end) << k.moment << ": the folder holds\n"
                                  << Show(end) << "where it must hold\n" << Show(k.end);
    }
}

// The number of actor's call (counted from 1 among its own) that first
// matches, in a run, after calls that match each of after in turn: 0 when
// none does.
int CallOf(const TRun& run, int actor, const std::function<bool(const std::string&)>& matches,
           const std::vector<std::function<bool(const std::string&)>>& after = {}) {
    int call = 0;
    std::size_t passed = 0;
    for (const auto& made : run.calls) {
        if (made.actor != actor)
            continue;
        ++call;
        if (passed == after.size() && matches(made.call))
            return call;
        if (passed < after.size() && after[passed](made.call))
            ++passed;
    }
    return 0;
}

bool StartsEnds(const std::string& text, const std::string& start, const std::string& end) {
    return text.size() >= start.size() + end.size() && text.rfind(start, 0) == 0 &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Moments found at two preemptions, each kept as its own run: a program
// held at a moment it names, another cut right before a call it names (as
// a run with nothing cut shows that call), then the held one goes on.
TEST(PlacementOrders, MomentsOfTwoPreemptionsEndAsSomeOrderOfTheCommands) {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const int committed = static_cast<int>(TPlaceStep::Committed);
    const auto lockHeld = [](const std::string& call) { return StartsEnds(call, "unlink .x.placing/", "stray"); };
    const auto fenceRemoved = [](const std::string& call) { return StartsEnds(call, "rmdir .", ".own"); };
    const auto recordEnded = [](const std::string& call) {
        return StartsEnds(call, "unlink .x.placing/", "") && call.find("stray") == std::string::npos;
    };
    const auto infoCopyBegun = [](const std::string& call) {
        return StartsEnds(call, "open .", "") && call.find(".own/n.") != std::string::npos;
    };
    const auto decisionRemoved = [](const std::string& call) { return StartsEnds(call, "unlink .", ".own/made"); };
    const struct {
        const char* moment;
        TScenario scenario;
        // The held program (0) is held after its committed mark, or after
        // its first call that heldAfter matches; program 1 is cut right
        // before its first call that cutBefore matches.
        std::function<bool(const std::string&)> heldAfter;
        std::function<bool(const std::string&)> cutBefore;
        // Calls of the held program that come, in turn, before the one heldAfter matches.
        std::vector<std::function<bool(const std::string&)>> heldPassing = {};
    } moments[] = {
        // Its writer finds its hidden folder empty and its design gone:
        // told made (the decision kept for it), never "no such design".
        {"a rename held once its record is made; a listing makes its steps and is cut before it removes the "
         "hidden folder it emptied",
         Scenario("a rename beside a listing", pair, {Rename("x.tap", "y"), Listing()}), nullptr, fenceRemoved},
        {"a delete held once its record is made; a listing makes its steps and is cut before it removes the "
         "hidden folder it emptied",
         Scenario("a delete beside a listing", pair, {Delete("x.tap"), Listing()}), nullptr, fenceRemoved},
        // Its writer finds the new name's information file there and its
        // design where it was: the hidden folder tells the rename was
        // decided and begun (a copy of an information file another design
        // reads took the new name); it goes on, never told "exists".
        {"a rename of a design whose information file another reads held once its record is made; a listing "
         "copies the information file to the new name and is cut before it moves the design",
         Scenario("a rename of a design whose information file a design of its name in another case reads",
                  {{"x.tap", kOld}, {"X.tap", Design("other")}, {"x.qm1", kOldInfo}}, {Rename("x.tap", "y"), Listing()}),
         nullptr, [](const std::string& call) { return StartsEnds(call, "rename x.tap -> .", ""); }},
        // The lock it emptied holds another's record by the time it removes
        // it: met again and finished, never told busy.
        {"a save held once it removed the stray file from its name's lock; a rename makes its record there and is "
         "cut before it ends it",
         Scenario("a save and a rename beside a lock holding a stray file", pair,
                  {Save("x.tap", Design("new"), kNewInfo), Rename("x.tap", "y")}, {}, &StrayInLock),
         lockHeld, recordEnded},
        // Its look at the information file it replaces finds that file
        // gone between its open and its read (the listing's step replaced
        // it): the file it places keeps what lies past the header all the same.
        {"a parameter save held right after it opened the information file it replaces; a rename makes its step "
         "and is cut before it removes the parameter save's hidden folder",
         Scenario("a parameter save beside a rename", {{"x.tap", kOld}, {"x.qm1", InfoWithTail("old", "old tail")}}, {Params("x.tap", 150), Rename("x.tap", "y")}),
         [](const std::string& call) { return call == "open x.qm1"; }, fenceRemoved,
         {[](const std::string& call) { return StartsEnds(call, "rename .", ".making -> .x.placing"); }}},
        // Its hidden folder holds the decision kept and no longer its new
        // file: the step was made, and whoever meets the record ends it,
        // never stopped for good by the new file it cannot read.
        {"an information file made for a design opened without held once it began its copy in its hidden folder; "
         "a delete places it and is cut before it removes the decision from the hidden folder it empties",
         Scenario("an information file made for a design opened without beside a delete", {{"x.tap", kOld}},
                  {Create("x.tap"), Delete("x.tap")}),
         infoCopyBegun, decisionRemoved},
        {"a parameter save held once it began its copy in its hidden folder; a delete places it and is cut "
         "before it removes the decision from the hidden folder it empties",
         Scenario("a parameter save beside a delete", pair, {Params("x.tap", 150), Delete("x.tap")}), infoCopyBegun,
         decisionRemoved},
    };
    for (const std::size_t share : {std::size_t{0}, std::size_t{1}, std::size_t{2}})
        for (const auto& m : moments) {
            TExploring exploring(Shares()[share]);
            TScenario scenario = m.scenario;
            const auto held = [&](TRun* run) {
                if (!m.heldAfter)
                    return exploring.explorer.Held(scenario, 0, -1, run, committed, 1);
                // (Where it holds, as a run in which it goes first to its
                // end shows.)
                TRun first;
                EXPECT_FALSE(exploring.explorer.Held(scenario, 0, 1 << 30, &first)) << m.moment;
                const int after = CallOf(first, 0, m.heldAfter, m.heldPassing);
                EXPECT_GT(after, 0) << m.moment << ": never reached\n" << first.Text(scenario.actors);
                return exploring.explorer.Held(scenario, 0, after, run);
            };
            TRun whole;
            ASSERT_FALSE(held(&whole)) << m.moment;
            const int cut = CallOf(whole, 1, m.cutBefore);
            ASSERT_GT(cut, 0) << m.moment << ": never reached\n" << whole.Text(scenario.actors);
            scenario.faults = {TFault{TFault::TKind::Cut, 1, cut}};
            TRun run;
            const std::optional<std::string> failure = held(&run);
            EXPECT_FALSE(failure) << m.moment << " on " << Shares()[share].Name() << ":\n" << *failure;
            EXPECT_EQ(run.answers[1], "cut") << m.moment;
            EXPECT_EQ(run.answers[0], "ok") << m.moment << "\n" << run.Text(scenario.actors);
        }
}


// A parameter save whose read of its new file in its hidden folder, once
// its record holds the name, has its answer lost as "no such file": the
// file is there, so the step is not taken for made by another; the save is
// made, or its record stays for the next listing, never told saved with the
// old information file in place.
TEST(PlacementOrders, AParameterSaveWhoseReadOfItsNewFileIsLostAsGoneIsNotToldMadeWithoutIt) {
    const TNames tailed{{"x.tap", kOld}, {"x.qm1", InfoWithTail("old", "old tail")}};
    const auto recordMade = [](const std::string& call) { return StartsEnds(call, "rename .", ".making -> .x.placing"); };
    const auto newFileOpened = [](const std::string& call) { return StartsEnds(call, "open .", ".own/s.i"); };
    for (const std::size_t share : {std::size_t{0}, std::size_t{2}}) {
        TExploring exploring(Shares()[share]);
        TScenario scenario = Scenario("a parameter save beside a listing", tailed, {Params("x.tap", 150), Listing()});
        TRun first;
        ASSERT_FALSE(exploring.explorer.Held(scenario, 0, 1 << 30, &first));
        const int read = CallOf(first, 0, newFileOpened, {recordMade});
        ASSERT_GT(read, 0) << first.Text(scenario.actors);
        TFault lost{TFault::TKind::Lost, 0, read};
        lost.error = ENOENT;
        scenario.faults = {lost};
        TRun run;
        const std::optional<std::string> failure = exploring.explorer.Held(scenario, 0, 1 << 30, &run);
        EXPECT_FALSE(failure) << Shares()[share].Name() << ":\n" << *failure;
    }
}

// A listing finishes a rename up to the end of its record and stops right
// before it looks at the hidden folder to close it; the rename's writer,
// finding every step made, empties that folder of the decision it read there
// ("made") and stops; the listing, finding it empty, closes it and ends the
// record, keeping nothing. The writer then finds its hidden folder closed by
// another and no decision kept for it: the one it read itself holds, and it
// is told the rename was made, never "later" for a change that was made.
TEST(PlacementOrders, AWriterThatEmptiedItsDecisionBeforeAnotherClosedTheHiddenFolderIsToldWhatItRead) {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const auto joined = [](const std::string& call) { return StartsEnds(call, "rename .", ".making -> .y.placing"); };
    const auto placed = [](const std::string& call) { return StartsEnds(call, "rename .", "-> y.tap"); };
    const auto synced = [](const std::string& call) { return call == "open "; };
    const auto fenceListed = [](const std::string& call) { return StartsEnds(call, "list .", ".own"); };
    const auto madeRemoved = [](const std::string& call) { return StartsEnds(call, "unlink .", ".own/made"); };
    const auto ordered = [](std::initializer_list<std::pair<int, int>> runs) {
        std::vector<int> order;
        for (const auto& [actor, count] : runs)
            order.insert(order.end(), static_cast<std::size_t>(count), actor);
        return order;
    };
    for (const std::size_t share : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        TExploring exploring(Shares()[share]);
        const TScenario scenario = Scenario("a rename beside a listing", pair, {Rename("x.tap", "y"), Listing()});
        // The rename until it holds both its names, then the listing to its end.
        TRun first;
        ASSERT_FALSE(exploring.explorer.Held(scenario, 0, 1, &first));
        TRun whole;
        const int join = CallOf(first, 0, joined);
        ASSERT_GT(join, 0) << first.Text(scenario.actors);
        ASSERT_FALSE(exploring.explorer.Replay(scenario, ordered({{0, join}, {1, 4000}, {0, 4000}}), &whole));
        // The listing's look at the hidden folder as it ends the record.
        const int closing = CallOf(whole, 1, fenceListed, {placed, synced});
        ASSERT_GT(closing, 0) << whole.Text(scenario.actors);
        TRun writer;
        ASSERT_FALSE(exploring.explorer.Replay(
            scenario, ordered({{0, join}, {1, closing - 1}, {0, 4000}, {1, 4000}}), &writer));
        const int emptied = CallOf(writer, 0, madeRemoved);
        ASSERT_GT(emptied, join) << writer.Text(scenario.actors);
        TRun run;
        const std::optional<std::string> failure = exploring.explorer.Replay(
            scenario, ordered({{0, join}, {1, closing - 1}, {0, emptied - join}, {1, 4000}, {0, 4000}}), &run);
        EXPECT_FALSE(failure) << Shares()[share].Name() << ":\n" << *failure;
        EXPECT_EQ(run.answers[0], "ok") << Shares()[share].Name() << "\n" << run.Text(scenario.actors);
    }
}

// On a share that keeps a removed file a reader holds open as a hidden entry
// of its folder: a delete removes its record's file while a listing reads
// it, so the lock cannot be removed, and looks at what is left in it (the
// share's entry alone); the listing lets go and ends; a save of the name
// takes the emptied lock with its own record; then the delete goes on. It
// never moves the save's lock away (which let another placement of the
// name go on beside the save), and nothing of it is left behind.
TEST(PlacementOrders, ALockTheShareKeepsARecordInForAReaderIsNeverMovedOnceAnotherTookItsName) {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const TShareKind share = Shares()[8];
    ASSERT_TRUE(share.keepsOpenFiles);
    TExploring exploring(share);
    const TScenario scenario = Scenario("a delete, a listing, two saves of a name in two cases", pair,
                                        {Delete("x.tap"), Listing(), Save("x.tap", Design("A"), Info("A", "x")),
                                         Save("X.tap", Design("B"), Info("B", "X"))});
    const auto callsOf = [](const TRun& run, int actor) {
        return static_cast<int>(std::count_if(run.calls.begin(), run.calls.end(),
                                              [actor](const auto& made) { return made.actor == actor; }));
    };
    // The order so far, then actor for count calls.
    std::vector<int> order;
    const auto then = [&order](int actor, int count) {
        std::vector<int> longer = order;
        longer.insert(longer.end(), static_cast<std::size_t>(count), actor);
        return longer;
    };
    const auto runOf = [&](const std::vector<int>& tried) {
        TRun run;
        EXPECT_FALSE(exploring.explorer.Replay(scenario, tried, &run));
        return run;
    };
    const auto recordRemoved = [](const std::string& call) { return StartsEnds(call, "unlink .x.placing/", ""); };
    // The delete up to its record's end; the listing until it opened that record.
    TRun run = runOf(then(0, 4000));
    const int ending = CallOf(run, 0, recordRemoved);
    ASSERT_GT(ending, 0) << run.Text(scenario.actors);
    order = then(0, ending - 1);
    run = runOf(then(1, 4000));
    const int opened = CallOf(run, 1, [](const std::string& call) { return StartsEnds(call, "open .x.placing/", ""); });
    ASSERT_GT(opened, 0) << run.Text(scenario.actors);
    order = then(1, opened);
    // The delete removes the record and looks at the lock it could not remove.
    run = runOf(then(0, 4000));
    const int look = CallOf(run, 0, [](const std::string& call) { return call == "list .x.placing"; }, {recordRemoved});
    ASSERT_GT(look, 0) << run.Text(scenario.actors);
    order = then(0, look - ending + 1);
    // The listing lets go and ends; the save of x.tap takes the emptied name
    // and stops before it places its design.
    run = runOf(then(1, 4000));
    order = then(1, callsOf(run, 1) - opened);
    run = runOf(then(2, 4000));
    const int place = CallOf(run, 2, [](const std::string& call) { return StartsEnds(call, "rename .", "/s.d -> x.tap"); });
    ASSERT_GT(place, 0) << run.Text(scenario.actors);
    order = then(2, place - 1);
    // The delete goes on to its end; the save of X.tap until it placed its pair.
    run = runOf(then(0, 4000));
    order = then(0, callsOf(run, 0) - look);
    run = runOf(then(3, 4000));
    const int placedX = CallOf(run, 3, [](const std::string& call) { return StartsEnds(call, "rename .", "-> X.qm1"); });
    order = placedX > 0 ? then(3, placedX) : order;
    // The save of x.tap, then that of X.tap, to their ends.
    order = then(2, 4000);
    order = then(3, 4000);
    const std::optional<std::string> failure = exploring.explorer.Replay(scenario, order, &run);
    EXPECT_FALSE(failure) << *failure;
    EXPECT_EQ(run.answers[2], "ok") << run.Text(scenario.actors);
    EXPECT_EQ(run.answers[3], "ok") << run.Text(scenario.actors);
    // The lock is never moved whole: by then it held the save's record, and
    // the other save took the name beside it (the end of this order passes
    // for some order of the commands; others did not).
    for (const auto& made : run.calls)
        EXPECT_FALSE(StartsEnds(made.call, "rename .x.placing -> ", "")) << run.Text(scenario.actors);
}

// A save that listed its folder before a rename of another name to its own
// made its records; the rename stops once it holds both names and listed the
// folder (its new name free), and the save
// meets the rename's second lock in its way, its read of the rename's record
// in the first having its answer lost; then the rename goes on. The rename's
// record still held the names: the save finishes it before it saves, never
// ends the second lock under it (the rename then moving its design over the
// saved one).
TEST(PlacementOrders, ASaveWhoseLookAtTheRecordThatHoldsItsNameIsLostNeverEndsThatRecordsSecondLock) {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const auto joined = [](const std::string& call) { return StartsEnds(call, "rename .", ".making -> .y.placing"); };
    for (const std::size_t share : {std::size_t{0}, std::size_t{1}}) {
        TExploring exploring(Shares()[share]);
        TScenario scenario = Scenario("a save of a name beside a rename to it in another case", pair,
                                      {Save("Y.tap", Design("new"), Info("new", "Y")), Rename("x.tap", "y")});
        // The save's listing, the rename up to its listing right after it
        // took its second name (as a run where it then goes on to its end
        // shows it), the save to its end, the rest of the rename.
        TRun whole;
        ASSERT_FALSE(exploring.explorer.Held(scenario, 0, 1, &whole));
        const int join = CallOf(whole, 1, joined);
        ASSERT_GT(join, 0) << whole.Text(scenario.actors);
        std::vector<int> order{0};
        order.insert(order.end(), static_cast<std::size_t>(join) + 1, 1);
        order.insert(order.end(), 4000, 0);
        TRun met;
        ASSERT_FALSE(exploring.explorer.Replay(scenario, order, &met));
        // The save's read of the rename's record, once it met the second lock.
        const int read = CallOf(met, 0, [](const std::string& call) { return call == "read"; },
                                {[](const std::string& call) { return StartsEnds(call, "open .y.placing/", ""); },
                                 [](const std::string& call) { return StartsEnds(call, "open .x.placing/", ""); }});
        ASSERT_GT(read, 0) << met.Text(scenario.actors);
        TFault lost{TFault::TKind::Lost, 0, read};
        lost.error = ESTALE;
        scenario.faults = {lost};
        TRun run;
        const std::optional<std::string> failure = exploring.explorer.Replay(scenario, order, &run);
        EXPECT_FALSE(failure) << Shares()[share].Name() << ":\n" << *failure;
        EXPECT_EQ(run.answers[0], "ok") << run.Text(scenario.actors);
    }
}

} // namespace
