#pragma once
// Runs programs against a simulated folder (SimFolder.h) one file call at a
// time, in an order the explorer chooses, and tries their orders: every
// order of their calls that can end otherwise (calls on other names, or two
// looks at one name, are made in either order with the same end, so one of
// those orders stands for both), or seeded random orders. A call may also be
// the last of its program (it is cut there, as a crash or a power cut ends
// it), fail without being made, or be answered with a failure and made later
// (a call a share held and made after its program gave up on it). While a
// run lasts the explorer is the process's file calls (platform::Files()):
// the programs run the product's own code unchanged.
#include "tests/support/core/SimFolder.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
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
    } kind = TKind::Cut;
    int actor = 0;
    int call = 1;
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
    std::string Text(const std::vector<TActor>& actors) const;
};

// A scenario: its programs and its faults, made fresh for each run (the
// folder is made again with them).
struct TScenario {
    std::string name;
    std::function<void(TSimFolder&)> prepare;   // what the folder holds first
    std::vector<TActor> actors;
    std::vector<TFault> faults;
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
    // Random orders (and, when faultsToo, a random cut, failure or late
    // call of a random program) for the given time, from seed.
    TExplored Random(const TScenario& scenario, std::uint64_t seed, double seconds, bool faultsToo);
    // One run in the order given (a choice past its end: the first program
    // ready); what the check said.
    std::optional<std::string> Replay(const TScenario& scenario, const std::vector<int>& order, TRun* run = nullptr);

    // Called before each run, when given (to forget what the programs kept
    // of the run before).
    std::function<void()> beforeRun;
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
    enum class TState { Starting, Running, Blocked, Done };
    enum class TDecision { Make, Cut, Fail, Late };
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
    };
    // Chooses the program that makes the next call: its index among ready.
    using TChooser = std::function<int(std::size_t depth, const std::vector<int>& ready,
                                       const std::vector<std::vector<TTouch>>& touches)>;

    TRun RunOnce(const TScenario& scenario, const std::vector<TFault>& faults, const TChooser& choose);
    template <typename TCallResult>
    TCallResult Call(TPending pending, const std::function<TCallResult(const TCaller&)>& make);
    TProgram* Current();

    std::string root_;
    TShareKind kind_;
    unsigned owner_;
    unsigned group_;
    unsigned mode_;
    std::unique_ptr<TSimFolder> folder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<TProgram>> programs_;
    std::mt19937_64 outsideRandom_;
};

// Two lists of touches that may not be made in either order with the same end.
bool Dependent(const std::vector<TTouch>& a, const std::vector<TTouch>& b);

} // namespace testsupport
