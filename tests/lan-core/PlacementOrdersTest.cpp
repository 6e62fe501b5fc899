// Saves, deletes and renames of designs, with listings of their folder and
// other programs copying files in, tried in every order of their file calls
// on each kind of share (a simulated folder): after each order the folder
// must hold what some order of the whole commands leaves, each answer must
// be true, and nothing may stay half done.
#include "design/DesignPlace.h"
#include "design/InfoFile.h"
#include "lan-core/LibraryFiles.h"
#include "tests/support/core/Explorer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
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
    return error ? error.message() : "ok";
}

std::string LibraryAnswer(const library::TFileOutcome& outcome) {
    switch (outcome.result) {
    case library::TFileResult::Done:
        return "ok";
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
    enum class TKind { Save, Delete, Rename, Put } kind = TKind::Save;
    std::string name;  // the design saved, deleted or renamed; the file put
    std::string bytes; // the design saved, the file put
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

// False when the command could not be made on names.
bool Apply(const TCommand& command, TNames& names) {
    const std::string infoName = Stem(command.name) + ".qm1";
    switch (command.kind) {
    case TCommand::TKind::Save: {
        // Its information file keeps a name of its design's exact stem.
        std::string keptInfo = infoName;
        for (const std::string& info : NamedAnyCase(names, infoName))
            if (Stem(info) == Stem(command.name))
                keptInfo = info;
        for (const std::string& name : NamedAnyCase(names, command.name))
            names.erase(name);
        for (const std::string& name : NamedAnyCase(names, infoName))
            names.erase(name);
        names[command.name] = command.bytes;
        if (command.info)
            names[keptInfo] = *command.info;
        return true;
    }
    case TCommand::TKind::Delete: {
        if (!names.count(command.name))
            return false;
        names.erase(command.name);
        for (const std::string& name : NamedAnyCase(names, infoName))
            names.erase(name);
        return true;
    }
    case TCommand::TKind::Rename: {
        const std::string ext = command.name.substr(command.name.find('.'));
        const std::string target = command.to + ext;
        if (!names.count(command.name) || !NamedAnyCase(names, target).empty() ||
            !NamedAnyCase(names, command.to + ".qm1").empty())
            return false;
        names[target] = names[command.name];
        names.erase(command.name);
        const std::vector<std::string> infos = NamedAnyCase(names, infoName);
        if (!infos.empty()) {
            std::string info = names[infos.front()];
            std::string field = command.to;
            field.resize(8, ' ');
            info.replace(240, 8, field);
            names[command.to + infos.front().substr(infos.front().find('.'))] = info;
            for (const std::string& name : infos)
                names.erase(name);
        }
        return true;
    }
    case TCommand::TKind::Put:
        for (const std::string& name : NamedAnyCase(names, command.name))
            names.erase(name);
        names[command.name] = command.bytes;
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

// The visible names of the folder and their bytes (a folder as "<name>/").
TNames Visible(const TSimFolder& folder) {
    TNames names;
    for (const auto& [name, bytes] : folder.Files())
        if (name[0] != '.' && name.find('/') == std::string::npos)
            names[name] = bytes;
    return names;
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

// Whether names are what the programs' commands leave in some order of them
// (each program's in its own order): every command answered "ok" made, none
// answered otherwise made, one of a program cut made or not.
bool SomeOrderLeaves(const TNames& start, const std::vector<TProgramOf>& programs, const TRun& run,
                     const TNames& end) {
    struct TItem {
        const TCommand* command;
        std::size_t program;
        bool may;  // may be made
        bool must; // must be made
    };
    std::vector<TItem> items;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        const std::string& answer = run.answers[p];
        for (const TCommand& command : programs[p].commands)
            items.push_back({&command, p, answer == "ok" || answer == "cut", answer == "ok"});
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
            TNames names = start;
            for (std::size_t i = 0; i < order.size() && fits; ++i) {
                const TItem& item = items[order[i]];
                const bool makes = (made >> order[i]) & 1u;
                if (makes && !item.may)
                    fits = false;
                else if (!makes && item.must)
                    fits = false;
                else if (makes && !Apply(*item.command, names))
                    fits = false;
            }
            if (fits && names == end)
                return true;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return false;
}

// What must hold after a run: once another program listed the folder (and
// finished what it met), the folder holds what some order of the commands
// leaves, no name is there in two cases, no record is left and no design is
// kept hidden.
std::optional<std::string> Check(TSimFolder& folder, const TRun& run, const TNames& start,
                                 const std::vector<TProgramOf>& programs) {
    if (run.endless)
        return "a program never ended";
    RecoverPlacements(kRoot);
    RecoverPlacements(kRoot);
    const TNames end = Visible(folder);
    std::set<std::string> lower;
    for (const auto& [name, bytes] : end)
        if (!lower.insert(Lower(name)).second)
            return "a name is there in two cases:\n" + Show(end);
    for (const auto& [name, bytes] : folder.Files()) {
        if (name.find(".placing") != std::string::npos)
            return "a record is left: " + name + "\n" + Show(end);
        if (name.size() > 5 && name.substr(name.size() - 5) == ".gone")
            return "a file is kept hidden: " + name + "\n" + Show(end);
    }
    if (!SomeOrderLeaves(start, programs, run, end))
        return "no order of the commands leaves this:\n" + Show(end) + "from:\n" + Show(start);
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

TProgramOf Listing() {
    TProgramOf program;
    program.actor.name = "listing";
    program.actor.body = [] {
        RecoverPlacements(kRoot);
        return std::string("ok");
    };
    return program;
}

// Another program (a file manager) copies files in, one after the other,
// each written where it is.
TProgramOf CopyIn(const std::vector<std::pair<std::string, std::string>>& files) {
    TProgramOf program;
    program.actor.name = "copy in";
    for (const auto& [name, bytes] : files)
        program.commands.push_back({TCommand::TKind::Put, name, bytes, {}, {}});
    program.actor.body = [files] {
        namespace sys = platform::sys;
        for (const auto& [name, bytes] : files) {
            const int fd = sys::open(At(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return std::string("failed");
            sys::write(fd, bytes.data(), bytes.size());
            sys::close(fd);
        }
        return std::string("ok");
    };
    return program;
}

TScenario Scenario(const std::string& name, const TNames& start, const std::vector<TProgramOf>& programs,
                   std::vector<TFault> faults = {}) {
    TScenario scenario;
    scenario.name = name;
    scenario.prepare = [start](TSimFolder& folder) {
        for (const auto& [file, bytes] : start)
            folder.Put(file, bytes);
    };
    for (const TProgramOf& program : programs)
        scenario.actors.push_back(program.actor);
    scenario.faults = std::move(faults);
    scenario.check = [start, programs](TSimFolder& folder, const TRun& run) {
        return Check(folder, run, start, programs);
    };
    return scenario;
}

// Explores a scenario on a share; the failure it found, with its order.
std::optional<std::string> Explore(const TShareKind& kind, const TScenario& scenario, long maxRuns, long* runs = nullptr) {
    TExplorer explorer(kRoot, kind);
    // What stays as it is for a while here is as a program that is slow
    // meanwhile: every order tries that too.
    TPlacementSeam seam;
    seam.settleMs = 0;
    SetPlacementSeam(seam);
    explorer.beforeRun = [] { ForgetPlacementsSeen(); };
    TExplored explored;
    if (const char* seconds = std::getenv("QIMRA_EXPLORE_SECONDS"))
        explored = explorer.Random(scenario, 1, std::atof(seconds), false);
    else
        explored = explorer.Every(scenario, maxRuns);
    SetPlacementSeam({});
    if (runs)
        *runs = explored.runs;
    return explored.failure;
}

TShareKind Share(bool flag, TLinks links, bool anyCase = false) {
    TShareKind kind;
    kind.noReplaceFlag = flag;
    kind.links = links;
    kind.caseInsensitive = anyCase;
    return kind;
}

const std::string kOld = Design("old");
const std::string kOldInfo = Info("old info", "x");

void ExpectNoFailure(const TShareKind& kind, const TScenario& scenario, long maxRuns = 100000) {
    long runs = 0;
    if (const char* given = std::getenv("QIMRA_EXPLORE_RUNS"))
        maxRuns = std::atol(given);
    const std::optional<std::string> failure = Explore(kind, scenario, maxRuns, &runs);
    std::cout << scenario.name << " on " << kind.Name() << ": " << runs << " runs\n";
    EXPECT_FALSE(failure) << scenario.name << " on " << kind.Name() << ":\n" << *failure;
}

TEST(PlacementOrders, TwoSavesOfANameWithoutInformationFile) {
    ExpectNoFailure(Share(true, TLinks::OneFile),
                    Scenario("two saves", {{"x.tap", kOld}},
                             {Save("x.tap", Design("A"), Info("A info", "x")), Save("x.tap", Design("B"), Info("B info", "x"))}));
}

TEST(PlacementOrders, ADeleteBesideAListingAndACopy) {
    ExpectNoFailure(Share(false, TLinks::OneFile),
                    Scenario("delete, listing, copy", {{"x.tap", kOld}, {"x.qm1", kOldInfo}},
                             {Delete("x.tap"), Listing(), CopyIn({{"x.tap", Design("new")}, {"x.qm1", Info("new", "x")}})}));
}

TEST(PlacementOrders, ADeleteCutAtEachCallBesideAListing) {
    for (int call = 1; call <= 40; ++call)
        ExpectNoFailure(Share(false, TLinks::OneFile),
                        Scenario("delete cut at " + std::to_string(call), {{"x.tap", kOld}, {"x.qm1", kOldInfo}},
                                 {Delete("x.tap"), Listing()}, {{TFault::TKind::Cut, 0, call}}));
}

TEST(PlacementOrders, ADeleteBesideAListingAndASaveOfTheEditedDesign) {
    ExpectNoFailure(Share(true, TLinks::OneFile),
                    Scenario("delete, listing, save", {{"x.tap", kOld}, {"x.qm1", kOldInfo}},
                             {Delete("x.tap"), Listing(), Save("x.tap", Design("edited"), kOldInfo)}));
}

TEST(PlacementOrders, TwoSavesOfDesignsOfOneLength) {
    ExpectNoFailure(Share(true, TLinks::OneFile),
                    Scenario("two saves of one length", {},
                             {Save("x.tap", Design("AAAA", true), Info("A", "x")),
                              Save("x.tap", Design("BBBB", true), Info("B", "x"))}));
}

TEST(PlacementOrders, ADeleteBesideASaveOfTheDesignEditedInItsMiddle) {
    ExpectNoFailure(Share(true, TLinks::OneFile),
                    Scenario("delete beside a save of one length", {{"x.tap", Design("old", true)}, {"x.qm1", kOldInfo}},
                             {Delete("x.tap"), Listing(), Save("x.tap", Design("new", true), kOldInfo)}));
}

TEST(PlacementOrders, ARenameBesideASaveOfItsDesign) {
    ExpectNoFailure(Share(true, TLinks::OneFile),
                    Scenario("rename beside a save", {{"x.tap", kOld}, {"x.qm1", kOldInfo}},
                             {Rename("x.tap", "y"), Save("x.tap", Design("new"), Info("new", "x"))}));
}

} // namespace
