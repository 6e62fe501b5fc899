#pragma once
// Runs programs against a simulated folder (SimFolder.h) one file call at a
// time, in an order the explorer chooses, and tries their orders: every
// order with at most k preemptions (a program stopped while it could go on,
// for another to go), which reaches first the orders where a second program
// acts early, and tells whether all of them were tried; every order of their
// calls that can end otherwise (calls on other names, or two looks at one
// name, are made in either order with the same end, so one of those orders
// stands for both), up to a number of runs; or seeded random orders. A call
// may also be the last of its program (it is cut there, as a crash or a
// power cut ends it), fail without being made, be made with its answer lost
// (a failure told instead: EIO, ENOENT, ESTALE), or be answered with a
// failure and made later (a call a share held and made after its program
// gave up on it). While a run lasts the explorer is the process's file calls
// (platform::Files()): the programs run the product's own code unchanged.
#include "tests/support/core/SimFolder.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

// A program of a run: what it does (its answer, as text), and as whom.
struct TActor {
    std::string name;
    TCaller caller;
    std::function<std::string()> body;
    // Random runs may cut it, fail its calls or make them late (not another
    // program's whose files take no part in the placements).
    bool mayFault = true;
};

// What may happen to one call of an actor (its nth call, counted from 1).
struct TFault {
    enum class TKind {
        Cut,  // the program ends right before the call: neither it nor any later call of it is made
        Fail, // the call fails (EIO) and is not made
        Late, // the call is answered with a failure (EIO) and made later, when the explorer chooses
        Lost, // the call is made, and its answer lost: the failure error is told instead
    } kind = TKind::Cut;
    int actor = 0;
    int call = 1;
    int error = EIO; // what a failing, late or lost call is answered
    std::string Text() const;
};

// One call made in a run.
struct TCallMade {
    int actor = 0; // a late call is its own actor, numbered after the programs
    std::string call;
    std::vector<TTouch> touches;
};

// How one run went.
struct TRun {
    std::vector<std::string> answers; // of each program; "cut" for one that was cut
    std::vector<TCallMade> calls;
    std::vector<int> choices; // the actor chosen at each call: the order, to run it again
    bool endless = false;     // a program went on past the limit of calls
    bool faulted = false;     // a fault was made (a cut, a failure, a late or lost answer)
    // The folder's files (as TSimFolder::Files) at the moment each program answered.
    std::vector<std::map<std::string, std::string>> atAnswer;
    // Of each program: what it makes was in place at some moment before it
    // answered (after one of the calls of the run), as inPlace told.
    std::vector<bool> placed;
    std::size_t openFiles = 0; // files left open once every program ended
    int preemptions = 0;       // programs stopped while they could go on
    bool held = false;         // Held: the program was held at the moment named
    std::string Text(const std::vector<TActor>& actors) const;
};

// A scenario: its programs and its faults, made fresh for each run (the
// folder is made again with them).
struct TScenario {
    std::string name;
    std::function<void(TSimFolder&)> prepare;   // what the folder holds first
    std::vector<TActor> actors;
    std::vector<TFault> faults;
    // A program cut right after it passed the nth moment of a kind (Mark):
    // none when actor is negative.
    struct TCutAtMark {
        int actor = -1;
        int mark = 0;
        int nth = 1;
    } cutAt;
    // Looked at after each call while a program has not answered, when
    // given: whether what the program makes is in place (TRun::placed).
    std::function<bool(int actor, const TSimFolder&)> inPlace;
    // What must hold once the programs ended: none, or what went wrong.
    // The folder is given as the run left it; calls made here go straight
    // to it, as the given caller.
    std::function<std::optional<std::string>(TSimFolder&, const TRun&)> check;
};

// The explorer's answer: how many runs it made, and the first failing one.
struct TExplored {
    long runs = 0;
    long redundant = 0;    // of them, runs found to be orders tried already, not looked at
    bool complete = false; // every order was tried (false: a bound or the time ran out)
    int bound = -1;        // Bounded: the most preemptions of the orders tried (all of them when complete)
    std::optional<std::string> failure;
    std::vector<int> failingOrder;
};

class TExplorer final : public platform::TFileSystem {
public:
    // root: the simulated folder's path; kind: the share it is.
    TExplorer(std::string root, TShareKind kind, unsigned owner = 0, unsigned group = 0, unsigned mode = 0755);
    ~TExplorer() override;

    // Every order of the scenario's calls that can end otherwise, up to
    // maxRuns runs.
    TExplored Every(const TScenario& scenario, long maxRuns);
    // Every order of the scenario's calls with at most maxPreemptions
    // preemptions (each program may go first; a program that ends or waits
    // lets another go without one), up to maxRuns runs: complete when every
    // such order was tried. Preemptions are counted at each call, no
    // reduction being made (calls told independent are tried in both
    // orders), so the bound is what it says.
    TExplored Bounded(const TScenario& scenario, int maxPreemptions, long maxRuns);
    // Bounded with the bound raised from 0 while each bound completes and
    // the time given lasts: bound tells the last one completed.
    TExplored Deepening(const TScenario& scenario, int maxPreemptions, double seconds);
    // Each fault of the kinds given at each call of each program that may
    // fault, in every order with at most maxPreemptions preemptions; the
    // calls of a program are tried until one is past its last call.
    TExplored EachFault(const TScenario& scenario, const std::vector<TFault>& kinds, int maxPreemptions,
                        long maxRuns);
    // One run in which actor held goes until it made heldAfter calls (or,
    // when heldAfter < 0, until it passed the nth mark of kind mark, see
    // Mark), then the other programs in their order until they end, then
    // the rest of it: a found order as a scenario that names its moment.
    std::optional<std::string> Held(const TScenario& scenario, int held, int heldAfter, TRun* run = nullptr,
                                    int mark = -1, int nth = 1);
    // Called from a program's thread (a step hook of the product's) to mark
    // a moment of it, counted per program and kind.
    static void Mark(int kind);
    // Random orders (and, when faultsToo, a random cut, failure or late
    // call of a random program) for the given time, from seed.
    TExplored Random(const TScenario& scenario, std::uint64_t seed, double seconds, bool faultsToo);
    // One run in the order given (a choice past its end: the first program
    // ready); what the check said.
    std::optional<std::string> Replay(const TScenario& scenario, const std::vector<int>& order, TRun* run = nullptr);
    // One run in which the first ready program of before goes on while no
    // call waits to land late, and the first ready one of after once one
    // does (a late call is the actor numbered after the programs); what the
    // check said.
    std::optional<std::string> Prioritised(const TScenario& scenario, const std::vector<int>& before,
                                           const std::vector<int>& after, TRun* run = nullptr);

    // Called before each run, when given (to forget what the programs kept
    // of the run before).
    std::function<void()> beforeRun;
    // Called with a program's index before it starts and whenever it makes
    // the next call after another program's code ran (a late call landing
    // is the share's: it runs no program's code), and with -1 once the
    // programs ended, before the check: what the product keeps for its
    // whole process is made the program's own there, as each program were
    // a computer of its own.
    std::function<void(int actor)> onSwitch;
    // At most this many calls a run.
    int callLimit = 4000;
    // The folder of the run going on, or of the last one.
    TSimFolder& Folder() { return *folder_; }

    int Open(const char* path, int flags, mode_t mode) override;
    ssize_t Read(int fd, void* buffer, std::size_t size) override;
    ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override;
    ssize_t Write(int fd, const void* buffer, std::size_t size) override;
    int Sync(int fd) override;
    int FileStat(int fd, struct stat* st) override;
    int FileChmod(int fd, mode_t mode) override;
    int Close(int fd) override;
    int Stat(const char* path, struct stat* st, bool follow) override;
    int List(const char* path, std::vector<platform::TFolderEntry>& entries, struct stat* folder) override;
    int Rename(const char* from, const char* to, bool noReplace) override;
    int Link(const char* from, const char* to) override;
    int Unlink(const char* path) override;
    int MakeFolder(const char* path, mode_t mode) override;
    int RemoveFolder(const char* path) override;
    int Chmod(const char* path, mode_t mode) override;
    int Chown(const char* path, uid_t uid, gid_t gid) override;
    int ReadLink(const char* path, std::string& target) override;
    int Access(const char* path, int mode) override;
    uid_t EffectiveUser() override;
    gid_t EffectiveGroup() override;
    void Random(void* bytes, std::size_t size) override;

    // Who calls from threads that are no program of a run (the check).
    TCaller outside;

private:
    struct TPending {
        std::string kind;
        std::string path;
        std::string to;
        int flags = 0;
        int fd = -1;
    };
    // What the scenario's check says of a run just made (its text added to
    // a failure); the run given to out when asked.
    std::optional<std::string> Checked(const TScenario& scenario, TRun run, TRun* out);
    // The path a call lands on: pinned while a late call lands.
    std::string Here(const std::string& path) const;
    std::map<std::string, std::string> pinned_;
    enum class TState { Starting, Running, Blocked, Done };
    enum class TDecision { Make, Cut, Fail, Late, Lost };
    struct TProgram {
        TCaller caller;
        TState state = TState::Starting;
        bool turn = false;
        bool dead = false;
        TDecision decision = TDecision::Make;
        int calls = 0;
        TPending pending;
        std::function<int()> late; // a late call waiting to be made
        std::mt19937_64 random;
        std::string answer;
        std::map<int, int> marks; // the moments it passed (Mark), of each kind
        int lostError = EIO;      // what a faulted call of it is answered
        TScenario::TCutAtMark cutAt;
        std::map<std::string, std::string> atAnswer; // the folder's files when it answered
        std::set<int> open; // its open files, which the system closes once it is cut
    };
    // Chooses the program that makes the next call: its index among ready.
    using TChooser = std::function<int(std::size_t depth, const std::vector<int>& ready,
                                       const std::vector<std::vector<TTouch>>& touches)>;

    TRun RunOnce(const TScenario& scenario, const std::vector<TFault>& faults, const TChooser& choose);
    // Bounded, with the scenario's faults and these.
    TExplored BoundedWith(const TScenario& scenario, const std::vector<TFault>& faults, int maxPreemptions,
                          long maxRuns, bool* reached = nullptr, int actor = -1, int call = 0);
    template <typename TCallResult>
    TCallResult Call(TPending pending, const std::function<TCallResult(const TCaller&)>& make);
    static TProgram* Current();
    TProgram* held_ = nullptr; // for Held's chooser: the held program

    std::string root_;
    TShareKind kind_;
    unsigned owner_;
    unsigned group_;
    unsigned mode_;
    std::unique_ptr<TSimFolder> folder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<TProgram>> programs_;
    // Bounded and EachFault stop at this time (Deepening's).
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    std::mt19937_64 outsideRandom_;
};

// Two lists of touches that may not be made in either order with the same end.
bool Dependent(const std::vector<TTouch>& a, const std::vector<TTouch>& b);

} // namespace testsupport
