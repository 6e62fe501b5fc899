// Saves, deletes and renames of designs, with listings of their folder and
// other programs copying files in, tried in every order of their file calls
// on each kind of share (a simulated folder): after each order the folder
// must hold what some order of the whole commands leaves, each answer must
// be true, and nothing may stay half done.
#include "design/DesignPlace.h"
#include "design/DesignType.h"
#include "design/InfoFile.h"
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
#include <map>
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

// Whether a design of names other than except (in any case) reads the
// information file info.
bool ReadByAnother(const TNames& names, const std::string& info, const std::string& except) {
    for (const auto& [name, bytes] : names)
        if (ListedDesignType(fs::path(name)) != 0 && !SameNameAnyCase(name, except) &&
            SameNameAnyCase(Stem(name) + ".qm1", info))
            return true;
    return false;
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
            if (command.info || !ReadByAnother(names, name, command.name))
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
            if (!ReadByAnother(names, name, command.name))
                names.erase(name);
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
        names[target] = names[command.name];
        names.erase(command.name);
        if (info) {
            // Its design name field (8 characters at 240) holds the new name.
            std::string bytes = names[*info];
            std::string field = command.to;
            field.resize(8, ' ');
            bytes.replace(240, 8, field);
            if (!shared)
                names.erase(*info);
            names[command.to + info->substr(info->find('.'))] = bytes;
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
            items.push_back({&command, p, answer == "ok" || answer == "cut" || answer == "later", answer == "ok"});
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
    return {share(true, TLinks::OneFile, false),   // a disk of this computer
            share(false, TLinks::OneFile, false),  // NFS
            share(false, TLinks::Copies, false, true), // a share whose links are files of their own, served by a program
            share(false, TLinks::None, false),     // SMB, many NAS
            share(false, TLinks::None, true),      // a Windows server's share
            share(true, TLinks::OneFile, true)};   // a folder of this computer that is one name in any case
}

// The explorer, as the tests run it: what stays as it is for a while is as
// a program that is slow meanwhile, which every order tries too.
struct TExploring {
    explicit TExploring(const TShareKind& kind, unsigned owner = 0, unsigned group = 0, unsigned mode = 0755)
        : explorer(kRoot, kind, owner, group, mode) {
        TPlacementSeam seam;
        seam.settleMs = 0;
        SetPlacementSeam(seam);
        explorer.beforeRun = [] { ForgetPlacementsSeen(); };
    }
    ~TExploring() { SetPlacementSeam({}); }
    TExploring(const TExploring&) = delete;
    TExploring& operator=(const TExploring&) = delete;
    TExplorer explorer;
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

// At most so many orders of two programs (QIMRA_EXPLORE_RUNS for more).
long EveryBound(long inSuite) {
    const char* given = std::getenv("QIMRA_EXPLORE_RUNS");
    return given ? std::atol(given) : inSuite;
}

const std::string kOld = Design("old");
const std::string kOldInfo = Info("old info", "x");
const std::string kNewInfo = Info("new info", "x");

// Two programs' scenarios: every order of their calls on each share.
std::vector<TScenario> TwoPrograms() {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const TNames alone{{"x.tap", kOld}};
    const TNames shared{{"x.tap", kOld}, {"x.dst", Design("dst")}, {"x.qm1", kOldInfo}};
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
        Scenario("a rename beside a delete", pair, {Rename("x.tap", "y"), Delete("x.tap")}),
        Scenario("a rename beside a listing", pair, {Rename("x.tap", "y"), Listing()}),
        Scenario("a save beside a listing", pair, {Save("x.tap", Design("new"), kNewInfo), Listing()}),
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
    };
}

std::optional<std::string> EveryOrder(const TShareKind& kind, const TScenario& scenario, long bound) {
    TExploring exploring(kind);
    const TExplored explored = exploring.explorer.Every(scenario, bound);
    // A longer run says how far it came.
    if (std::getenv("QIMRA_EXPLORE_RUNS"))
        std::printf("%s on %s: %ld orders (%ld found tried already)%s\n", scenario.name.c_str(),
                    kind.Name().c_str(), explored.runs, explored.redundant, explored.complete ? ", every one" : "");
    return explored.failure;
}

std::optional<std::string> RandomOrders(const TShareKind& kind, const TScenario& scenario, double seconds,
                                        bool faults) {
    TExploring exploring(kind);
    return exploring.explorer.Random(scenario, Seed(), seconds, faults).failure;
}

// Each kind of share is a test of its own.
class OnEachShare : public ::testing::TestWithParam<std::size_t> {
protected:
    TShareKind Kind() const { return Shares()[GetParam()]; }
};

std::string ShareName(const ::testing::TestParamInfo<std::size_t>& info) {
    return Shares()[info.param].Name();
}

TEST_P(OnEachShare, EveryOrderOfTwoPrograms) {
    const long bound = EveryBound(50);
    for (const TScenario& scenario : TwoPrograms()) {
        if (!Explored(scenario, Kind()))
            continue;
        const std::optional<std::string> failure = EveryOrder(Kind(), scenario, bound);
        EXPECT_FALSE(failure) << scenario.name << " on " << Kind().Name() << ":\n" << *failure;
    }
}

TEST_P(OnEachShare, RandomOrdersOfTwoAndThreeProgramsWithCutsFailuresAndLateCalls) {
    for (const bool three : {false, true})
        for (const TScenario& scenario : three ? ThreePrograms() : TwoPrograms()) {
            if (!Explored(scenario, Kind()))
                continue;
            const std::optional<std::string> failure =
                RandomOrders(Kind(), scenario, RandomSeconds(three ? 0.5 : 0.3), WithFaults());
            EXPECT_FALSE(failure) << scenario.name << " on " << Kind().Name() << ":\n" << *failure;
        }
}

// Each program cut at each of its calls, in every order with a listing (as
// long as it makes that many calls).
TEST_P(OnEachShare, AProgramCutAtEachCallIsFinishedOrLeftAsItWas) {
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const std::vector<TProgramOf> programs{Save("X.tap", Design("new"), kNewInfo), Delete("x.tap"),
                                           Rename("x.tap", "y")};
    for (const TProgramOf& program : programs)
        for (int call = 1;; ++call) {
            TScenario scenario = Scenario(program.actor.name + " cut before its call " + std::to_string(call), pair,
                                          {program, Listing()}, {{TFault::TKind::Cut, 0, call}});
            bool cut = false;
            scenario.check = [check = scenario.check, &cut](TSimFolder& folder, const TRun& run) {
                cut = cut || run.answers.front() == "cut";
                return check(folder, run);
            };
            const std::optional<std::string> failure = EveryOrder(Kind(), scenario, EveryBound(8));
            EXPECT_FALSE(failure) << scenario.name << " on " << Kind().Name() << ":\n" << *failure;
            if (!cut || failure)
                break; // it makes fewer calls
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

INSTANTIATE_TEST_SUITE_P(PlacementOrders, OnEachShare, ::testing::Range<std::size_t>(0, 6), ShareName);

// A folder that users of one group may change (0775, without the
// set-group-id bit): a save by one of them cut at each of its calls is
// finished by another's listing, whose own groups are not the first one's.
TEST(PlacementOrders, AnotherMemberOfTheFoldersGroupFinishesWhatOneLeft) {
    constexpr unsigned kGroup = 100;
    const testsupport::TCaller first{1000, 1000, {kGroup}, 022};
    const testsupport::TCaller second{1001, 1001, {kGroup}, 022};
    for (const TShareKind& kind : {Shares()[0], Shares()[3]})
        for (int call = 1;; ++call) {
            TProgramOf save = Save("x.tap", Design("new"), kNewInfo);
            save.actor.caller = first;
            TProgramOf listing = Listing();
            listing.actor.caller = second;
            TScenario scenario = Scenario("a save cut before its call " + std::to_string(call), {},
                                          {save, listing}, {{TFault::TKind::Cut, 0, call}});
            scenario.prepare = [&](TSimFolder& folder) {
                folder.Put("x.tap", kOld, 0664, first.uid, kGroup);
                folder.Put("x.qm1", kOldInfo, 0664, first.uid, kGroup);
            };
            const TNames start{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
            const std::vector<TProgramOf> programs{save, listing};
            bool cut = false;
            scenario.check = [start, programs, &cut](TSimFolder& folder, const TRun& run) {
                cut = cut || run.answers.front() == "cut";
                return Check(folder, run, start, programs);
            };
            TExploring exploring(kind, 0, kGroup, 0775);
            exploring.explorer.outside = second;
            const TExplored explored = exploring.explorer.Every(scenario, EveryBound(8));
            EXPECT_FALSE(explored.failure) << scenario.name << " on " << kind.Name() << ":\n" << *explored.failure;
            if (!cut || explored.failure)
                break;
        }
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
            const TNames start{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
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
            const TExplored explored = exploring.explorer.Every(scenario, EveryBound(8));
            EXPECT_FALSE(explored.failure) << scenario.name << " on " << kind.Name() << ":\n" << *explored.failure;
            if (!cut || explored.failure)
                break;
        }
    ::umask(umaskBefore);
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
        std::string told;
        for (int listing = 0; listing < 2; ++listing)
            for (const std::string& notice : RecoverPlacements(kRoot))
                told += "listing " + std::to_string(listing + 1) + ": " + notice + "\n";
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
                                 ", the record of a save, could not be read (Permission denied): nothing it names "
                                 "was changed, and no design of its name can be saved, deleted or renamed there "
                                 "until it can be read.\nsave: Permission denied";
    EXPECT_EQ(run.answers[0], expected);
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
    for (const auto& c : cases) {
        const TNames start{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
        TProgramOf save = Save("x.tap", Design("new"), c.withInfo ? std::optional<std::string>(kNewInfo) : std::nullopt);
        save.actor.caller = saver;
        TProgramOf listing = Listing();
        listing.actor.caller = other;
        listing.actor.mayFault = false;
        TScenario scenario = Scenario(std::string("a save over ") + c.what, start, {save, listing});
        scenario.prepare = [&c](TSimFolder& folder) {
            folder.Put("x.tap", kOld, 0664, c.designOwner, 100);
            folder.Put("x.qm1", kOldInfo, 0664, c.infoOwner, 100);
        };
        const std::vector<TProgramOf> programs{save, listing};
        scenario.check = [&c, start, programs](TSimFolder& folder, const TRun& run) -> std::optional<std::string> {
            if (run.answers[0] != c.answer)
                return "the save answered " + run.answers[0];
            if (const auto failure = Check(folder, run, start, programs))
                return failure;
            for (const auto& [name, bytes] : folder.Files())
                if (name[0] == '.')
                    return "left: " + name;
            return std::nullopt;
        };
        for (const TShareKind& kind : {Shares()[0], Shares()[3]}) {
            TExploring exploring(kind, c.folderOwner, 100, 01777);
            exploring.explorer.outside = other;
            const TExplored explored = exploring.explorer.Every(scenario, EveryBound(50));
            EXPECT_FALSE(explored.failure) << scenario.name << " on " << kind.Name() << ":\n" << *explored.failure;
        }
    }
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

// The orders in which the explorer found the placements of the build
// before this one to lose or mix designs, each run again as it was: a
// delete whose removal came late on a share with real links and no
// no-replace rename, after a listing finished it and a pair was copied in;
// a delete cut between a link and its removal, finished by a listing; two
// saves over a design without information file; a delete that went on
// after a listing finished it and the design was saved again, edited in
// its middle; two saves of designs of one length; a rename beside a save of
// its design.
TEST(PlacementOrders, TheOrdersThatMixedOrLostDesignsBeforeLeaveWholePairs) {
    const auto order = [](const std::string& text) {
        std::vector<int> choices;
        std::istringstream in(text);
        for (int choice = 0; in >> choice;)
            choices.push_back(choice);
        return choices;
    };
    const auto named = [](const std::string& name) {
        for (std::vector<TScenario> list : {TwoPrograms(), ThreePrograms()})
            for (TScenario& scenario : list)
                if (scenario.name == name)
                    return scenario;
        ADD_FAILURE() << "no scenario " << name;
        return TScenario();
    };
    const TNames pair{{"x.tap", kOld}, {"x.qm1", kOldInfo}};
    const struct {
        TScenario scenario;
        int share; // of Shares()
        std::string order;
    } kept[] = {
        {named("a delete, a listing, a pair copied in"), 1,
         "1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 "
         "2 2 2 2 2 2 2 2 2 2 2 2 0 0 0 0 0 0 0 0 0 0"},
        {Scenario("a delete cut before its call 24", pair, {Delete("x.tap"), Listing()}, {{TFault::TKind::Cut, 0, 24}}),
         1, "0 0 0 0 0 1"},
        {Scenario("a delete cut before its call 27", pair, {Delete("x.tap"), Listing()}, {{TFault::TKind::Cut, 0, 27}}),
         1, "0 0 0 0 0 1"},
        {named("two saves over a design without information file"), 0,
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0 0 1"},
        {named("a delete, a listing, a save of the design edited in its middle"), 0,
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 "
         "2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 1 1 1 1 1 1 1 1 1 1 1 1 0 0 0"},
        {named("two saves of designs of one length over a new name"), 1,
         "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
         "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1"},
        {named("a rename beside a save of its design"), 0,
         "0 0 1 1 0 1 0 1 0 1 1 1 1 0 1 0 1 1 0 1 0 1 1 1 1 0 1 1 0 1 0 0 0 0 1 0 0 1 0 1 1 1 1 1 0 1 1 1 0 0 1"},
    };
    for (const auto& k : kept) {
        TExploring exploring(Shares()[static_cast<std::size_t>(k.share)]);
        const std::optional<std::string> failure = exploring.explorer.Replay(k.scenario, order(k.order));
        EXPECT_FALSE(failure) << k.scenario.name << ":\n" << *failure;
    }
}

} // namespace
