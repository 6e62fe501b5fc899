/*
 * Runs several test programs on threads against a simulated shared folder, with the explorer
 * installed as the platform file system. Each file call of a program thread goes through Call,
 * which publishes the call and blocks until RunOnce's loop grants it a turn. So only one program
 * runs at a time, and the loop alone decides the order. RunOnce builds a fresh folder per run,
 * asks a chooser which ready program goes next, injects cut, failed, lost or late calls, and
 * records them in a TRun. Every, Bounded, Deepening, EachFault, Random, Replay, Prioritised and
 * Held differ only in their choosers and budgets; each checks the run and then uninstalls the file
 * system.
 */
#include "tests/support/core/Explorer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

// The program whose thread this is, in the run going on.
thread_local void* currentProgram = nullptr;

// A call that may be answered now and made later: one that changes names.
bool MayLandLate(const std::string& kind) {
    // Only these kinds may become a late call; RunOnce turns a Late fault on any other kind into a
    // failure.
    return kind == "rename" || kind == "link" || kind == "unlink" || kind == "mkdir" || kind == "rmdir" ||
           kind == "chmod" || kind == "chown";
}

// A path as a failing order shows it (a pinned folder as "@<number>").
std::string Short(const std::string& path, const std::string& root) {
    // The root and the separator after it are stripped: root "/r" turns "/r/a/b" into "a/b". min
    // keeps substr in range when the path is the root itself.
    std::string shown =
        path.compare(0, root.size(), root) == 0 ? path.substr(std::min(path.size(), root.size() + 1)) : path;
    std::replace(shown.begin(), shown.end(), '\x01', '@');
    return shown;
}

} // namespace

// Two calls conflict when they share an object and at least one of them changes it. Two calls that
// only read the same object can be swapped without changing the outcome.
bool Dependent(const std::vector<TTouch>& a, const std::vector<TTouch>& b) {
    for (const TTouch& x : a)
        for (const TTouch& y : b)
            if (x.object == y.object && (x.changes || y.changes))
                return true;
    return false;
}

std::string TFault::Text() const {
    const char* what = kind == TKind::Cut    ? "cut before"
                       : kind == TKind::Fail ? "fails at"
                       : kind == TKind::Late ? "lands late at"
                                             : "has its answer lost at";
    std::string text = "program " + std::to_string(actor) + " " + what + " its call " + std::to_string(call);
    // A cut call is never made, so it has no error to show.
    if (kind != TKind::Cut)
        text += std::string(" (") + (error == ENOENT ? "ENOENT" : error == ESTALE ? "ESTALE" : error == EIO ? "EIO"
                                                                                               : std::to_string(error).c_str()) + ")";
    return text;
}

namespace {

std::string FaultsText(const std::vector<TFault>& faults) {
    std::string text;
    for (const TFault& fault : faults)
        text += "\n" + fault.Text();
    return text;
}

} // namespace

std::string TRun::Text(const std::vector<TActor>& actors) const {
    std::ostringstream text;
    text << "order:";
    for (const int choice : choices)
        text << ' ' << choice;
    text << "\ncalls:\n";
    for (const TCallMade& call : calls) {
        // Programs past the scenario's actors are those created for late calls, shown by their
        // index.
        const std::string who =
            call.actor < static_cast<int>(actors.size()) ? actors[static_cast<std::size_t>(call.actor)].name
                                                         : "late call " + std::to_string(call.actor);
        text << "  " << who << ": " << call.call << '\n';
    }
    text << "answers:";
    // Only the scenario's own programs give answers; late-call programs have none.
    for (std::size_t i = 0; i < answers.size() && i < actors.size(); ++i)
        text << "  " << actors[i].name << " = " << answers[i] << ';';
    if (endless)
        text << " (a program went on past the limit of calls)";
    return text.str();
}

// A folder exists from construction on, so calls from outside a run have something to act on; each
// RunOnce replaces it.
TExplorer::TExplorer(std::string root, TShareKind kind, unsigned owner, unsigned group, unsigned mode)
    : root_(std::move(root)), kind_(kind), owner_(owner), group_(group), mode_(mode),
      folder_(std::make_unique<TSimFolder>(root_, kind_, owner_, group_, mode_)) {}

TExplorer::~TExplorer() {
    // The file system is uninstalled only while it is still this explorer, so another explorer's
    // installation is left in place.
    if (&platform::Files() == this)
        platform::SetFileSystem(nullptr);
}

// Outside a late call pinned_ is empty, so the path is returned unchanged.
std::string TExplorer::Here(const std::string& path) const {
    const auto it = pinned_.find(path);
    return it == pinned_.end() ? path : it->second;
}

TExplorer::TProgram* TExplorer::Current() {
    return static_cast<TProgram*>(currentProgram);
}

// On a thread that is not a program's, the call is made at once under the lock with the outside
// caller and no scheduling. A program's call is published as pending and waits for RunOnce to set
// its turn and decision.
template <typename TCallResult>
TCallResult TExplorer::Call(TPending pending, const std::function<TCallResult(const TCaller&)>& make) {
    TProgram* program = Current();
    std::unique_lock lock(mutex_);
    if (!program)
        return make(outside);
    // A dead program gets -EIO at once without being scheduled, so nothing it does after being cut
    // reaches the folder.
    if (program->dead)
        return -EIO;
    const bool closes = pending.kind == "close";
    program->pending = std::move(pending);
    program->state = TState::Blocked;
    changed_.notify_all();
    changed_.wait(lock, [program] { return program->turn; });
    // After this the program runs its own code until its next Call or its end. RunOnce waits for
    // that, so program code never runs at the same time as another's.
    program->turn = false;
    program->state = TState::Running;
    // The count includes faulted calls; faults are matched against calls + 1, that is, 1-based
    // call numbers.
    ++program->calls;
    switch (program->decision) {
    case TDecision::Make:
        // make runs with mutex_ held, so folder changes never overlap.
        return make(program->caller);
    case TDecision::Cut:
        // A program cut dies: the system closes what it left open.
        program->dead = true;
        for (const int fd : program->open)
            folder_->Close(program->caller, fd);
        program->open.clear();
        return -EIO;
    case TDecision::Fail:
        // A close that fails has closed all the same.
        if (closes)
            make(program->caller);
        return -program->lostError;
    case TDecision::Lost: {
        // (A file opened for an answer that never came is held by nobody.)
        const TCallResult made = make(program->caller);
        // Only a successful open yields a descriptor to close.
        if (program->pending.kind == "open" && made >= 0)
            folder_->Close(program->caller, static_cast<int>(made));
        return -program->lostError;
    }
    case TDecision::Late: {
        // The call is handed to a new program appended after the scenario's actors. It is Blocked
        // with the same pending call, so any later round may choose to make it. Meanwhile the
        // sender already has its error.
        auto late = std::make_unique<TProgram>();
        late->caller = program->caller;
        late->state = TState::Blocked;
        // A call a share holds names its folders as they were when it was
        // sent: it lands in them wherever they went meanwhile.
        late->pending = program->pending;
        std::map<std::string, std::string> pins;
        // Both the source and the target name are pinned. pins maps each name as sent to its
        // pinned form, so Here can translate the names that make captured.
        for (std::string* path : {&late->pending.path, &late->pending.to})
            if (!path->empty()) {
                const std::string pinned = folder_->Pinned(*path);
                pins[*path] = pinned;
                *path = pinned;
            }
        const TCaller caller = program->caller;
        // RunOnce calls this under mutex_ on its own thread, so pinned_ is set only while this one
        // call is made.
        late->late = [this, make, caller, pins = std::move(pins)] {
            pinned_ = pins;
            const int answer = static_cast<int>(make(caller));
            pinned_.clear();
            return answer;
        };
        programs_.push_back(std::move(late));
        return -program->lostError;
    }
    }
    return -EIO;
}

TRun TExplorer::RunOnce(const TScenario& scenario, const std::vector<TFault>& faults, const TChooser& choose) {
    // Each run starts from a new folder, so runs do not see each other's files.
    folder_ = std::make_unique<TSimFolder>(root_, kind_, owner_, group_, mode_);
    if (scenario.prepare)
        scenario.prepare(*folder_);
    if (beforeRun)
        beforeRun();
    // Fixed seeds make outside random bytes, and each program's bytes (0x51AB0000 + index), repeat
    // from run to run, so a replayed order behaves the same.
    outsideRandom_.seed(7);
    platform::SetFileSystem(this);
    programs_.clear();
    for (std::size_t i = 0; i < scenario.actors.size(); ++i) {
        auto program = std::make_unique<TProgram>();
        program->caller = scenario.actors[i].caller;
        program->random.seed(0x51AB0000u + i);
        // Only the actor named by cutAt carries it; Mark compares against it.
        if (scenario.cutAt.actor == static_cast<int>(i))
            program->cutAt = scenario.cutAt;
        programs_.push_back(std::move(program));
    }
    TRun run;
    run.placed.assign(scenario.actors.size(), false);
    std::vector<std::thread> threads;
    // The program whose code runs (onSwitch told so).
    int running = -1;
    // onSwitch is told only when the running program changes; -1 is passed once all have ended.
    const auto goes = [&](int actor) {
        if (actor != running && onSwitch)
            onSwitch(actor);
        running = actor;
    };
    // The programs start one after the other, each up to its first call.
    for (std::size_t i = 0; i < scenario.actors.size(); ++i) {
        TProgram* program = programs_[i].get();
        goes(static_cast<int>(i));
        {
            const std::lock_guard lock(mutex_);
            program->state = TState::Running;
        }
        // The body is taken by reference; scenario outlives the threads because they are joined
        // before RunOnce returns.
        threads.emplace_back([this, program, &body = scenario.actors[i].body] {
            currentProgram = program;
            std::string answer = body();
            currentProgram = nullptr;
            const std::lock_guard lock(mutex_);
            // A program cut dies: the system closes what it left open.
            if (program->dead)
                for (const int fd : program->open)
                    folder_->Close(program->caller, fd);
            program->open.clear();
            // The folder's files are captured at the moment the program gives its answer, for the
            // check.
            program->atAnswer = folder_->Files();
            program->answer = program->dead ? "cut" : std::move(answer);
            program->state = TState::Done;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [program] { return program->state != TState::Running; });
    }
    // The first fault listed for this program and call number applies.
    const auto faultAt = [&](int index, int call) -> std::optional<TFault> {
        for (const TFault& fault : faults)
            if (fault.actor == index && fault.call == call)
                return fault;
        return std::nullopt;
    };
    int current = -1;
    for (;;) {
        std::vector<int> ready;
        std::vector<std::vector<TTouch>> touches;
        {
            const std::lock_guard lock(mutex_);
            // Ready programs are collected in index order, so the chooser's index maps back
            // through ready. Their pending calls' touches come from the folder's current state.
            for (std::size_t i = 0; i < programs_.size(); ++i) {
                const TProgram& program = *programs_[i];
                if (program.state != TState::Blocked)
                    continue;
                ready.push_back(static_cast<int>(i));
                const TPending& pending = program.pending;
                touches.push_back(folder_->Touches(pending.kind, pending.path, pending.to, pending.flags, pending.fd));
            }
        }
        // With no program blocked, every program is Done and the run is over.
        if (ready.empty())
            break;
        // callLimit caps the calls of one run. Past it, each ready program is cut: its Call
        // returns -EIO, and so do all its later calls, so its body ends. Late calls are dropped
        // without being made.
        if (static_cast<int>(run.calls.size()) >= callLimit) {
            // A program that goes on for ever: every one ends here.
            run.endless = true;
            std::unique_lock lock(mutex_);
            for (const int index : ready) {
                TProgram& program = *programs_[static_cast<std::size_t>(index)];
                if (program.late) {
                    program.state = TState::Done;
                    continue;
                }
                program.decision = TDecision::Cut;
                program.turn = true;
            }
            changed_.notify_all();
            changed_.wait(lock, [&] {
                return std::all_of(programs_.begin(), programs_.end(),
                                   [](const auto& program) { return program->state == TState::Done; });
            });
            break;
        }
        // The chooser gets the number of choices made so far and returns a position in ready, not
        // a program number.
        const int chosen = choose(run.choices.size(), ready, touches);
        const int index = ready[static_cast<std::size_t>(chosen)];
        // A switch counts as a preemption only when the last program could have gone on. With 0
        // and 1 ready, current 0 and 1 chosen, it counts; had 0 ended, it would not.
        if (index != current && std::find(ready.begin(), ready.end(), current) != ready.end())
            ++run.preemptions;
        current = index;
        TProgram& program = *programs_[static_cast<std::size_t>(index)];
        const TPending& pending = program.pending;
        // This notes which programs had answered before this call, so inPlace is judged only for
        // programs that had not answered yet, or for the one called.
        std::vector<bool> answeredBefore;
        {
            const std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < scenario.actors.size(); ++i)
                answeredBefore.push_back(programs_[i]->state == TState::Done);
        }
        TCallMade made{index, pending.kind, touches[static_cast<std::size_t>(chosen)]};
        if (!pending.path.empty())
            made.call += " " + Short(pending.path, root_);
        if (!pending.to.empty())
            made.call += " -> " + Short(pending.to, root_);
        run.choices.push_back(index);
        // A late call has no thread: it is made here, on the controller's thread, under the lock.
        if (program.late) {
            made.call += " (made late)";
            run.calls.push_back(std::move(made));
            const std::lock_guard lock(mutex_);
            program.late();
            program.late = nullptr;
            program.state = TState::Done;
            continue;
        }
        goes(index);
        TDecision decision = TDecision::Make;
        // program.calls + 1 is the number this call will have once it is granted.
        if (const std::optional<TFault> fault = faultAt(index, program.calls + 1)) {
            decision = fault->kind == TFault::TKind::Cut    ? TDecision::Cut
                       : fault->kind == TFault::TKind::Fail ? TDecision::Fail
                       : fault->kind == TFault::TKind::Lost ? TDecision::Lost
                                                            : TDecision::Late;
            // For example, a Late fault on a "write" is treated as Fail.
            if (decision == TDecision::Late && !MayLandLate(pending.kind))
                decision = TDecision::Fail;
            program.lostError = fault->error;
            made.call += decision == TDecision::Cut    ? " (cut before it)"
                         : decision == TDecision::Fail ? " (failed)"
                         : decision == TDecision::Lost ? " (made, its answer lost)"
                                                       : " (answered, not made yet)";
            // Cut, failed and late calls touch nothing now, so their touches are dropped; a lost
            // call was made and keeps them.
            if (decision != TDecision::Make && decision != TDecision::Lost)
                made.touches.clear();
            run.faulted = true;
        }
        run.calls.push_back(std::move(made));
        std::unique_lock lock(mutex_);
        program.decision = decision;
        program.turn = true;
        changed_.notify_all();
        // The wait ends once the program has taken its turn and either blocked at its next call or
        // ended.
        changed_.wait(lock, [&program] {
            return !program.turn && program.state != TState::Running;
        });
        if (decision == TDecision::Cut)
            changed_.wait(lock, [&program] { return program.state == TState::Done; });
        // A program is marked placed the first time, after any call, that inPlace holds for it
        // while it had not yet answered or was the one just called.
        if (scenario.inPlace)
            for (std::size_t i = 0; i < scenario.actors.size(); ++i)
                if (!run.placed[i] && (!answeredBefore[i] || static_cast<int>(i) == index) &&
                    scenario.inPlace(static_cast<int>(i), *folder_))
                    run.placed[i] = true;
    }
    // Only scenario programs have threads; late programs were made or dropped in the loop.
    for (std::thread& thread : threads)
        thread.join();
    goes(-1);
    for (std::size_t i = 0; i < scenario.actors.size(); ++i) {
        run.answers.push_back(programs_[i]->answer);
        run.atAnswer.push_back(programs_[i]->atAnswer);
    }
    // Files still open once every program has ended are kept for the check.
    run.openFiles = folder_->OpenFiles();
    return run;
}

std::optional<std::string> TExplorer::Replay(const TScenario& scenario, const std::vector<int>& order, TRun* out) {
    return Checked(scenario,
                   RunOnce(scenario, scenario.faults,
                           [&](std::size_t depth, const std::vector<int>& ready, const std::vector<std::vector<TTouch>>&) {
                               // The given order names programs per step; a step past its end, or
                               // a program not ready, falls back to the first ready program.
                               if (depth < order.size())
                                   for (std::size_t i = 0; i < ready.size(); ++i)
                                       if (ready[i] == order[depth])
                                           return static_cast<int>(i);
                               return 0;
                           }),
                   out);
}

std::optional<std::string> TExplorer::Prioritised(const TScenario& scenario, const std::vector<int>& before,
                                                  const std::vector<int>& after, TRun* out) {
    // The first late-call program takes the index right after the scenario's actors.
    const int lateActor = static_cast<int>(scenario.actors.size());
    return Checked(scenario,
                   RunOnce(scenario, scenario.faults,
                           [&](std::size_t, const std::vector<int>& ready, const std::vector<std::vector<TTouch>>&) {
                               // While that late call waits, after sets the preference; otherwise
                               // before does. The first listed program that is ready goes, else
                               // the first ready one.
                               const bool lateWaits =
                                   std::find(ready.begin(), ready.end(), lateActor) != ready.end();
                               for (const int actor : lateWaits ? after : before)
                                   for (std::size_t i = 0; i < ready.size(); ++i)
                                       if (ready[i] == actor)
                                           return static_cast<int>(i);
                               return 0;
                           }),
                   out);
}

std::optional<std::string> TExplorer::Checked(const TScenario& scenario, TRun run, TRun* out) {
    // The check inspects folder_ before the file system is uninstalled. The run trace is appended
    // to a failure, and the run goes to out either way.
    std::optional<std::string> failure = scenario.check ? scenario.check(*folder_, run) : std::nullopt;
    platform::SetFileSystem(nullptr);
    if (failure)
        failure = *failure + "\n" + run.Text(scenario.actors);
    if (out)
        *out = std::move(run);
    return failure;
}

TExplored TExplorer::Every(const TScenario& scenario, long maxRuns) {
    // Dynamic partial-order reduction with sleep sets: a run goes on with
    // the first program ready; each call that may end otherwise when made
    // before an earlier call of another program, on which it does not wait,
    // marks the state before that earlier call to be tried again with its
    // program first. A program tried first at a state sleeps in the states
    // after another's call that does not touch what its call touches: an
    // order beginning with it there was tried already. A run where every
    // program ready sleeps goes on (to end its programs) as one tried
    // already: it is not looked at.
    using TSleep = std::map<int, std::vector<TTouch>>;
    // One state of the search. ready holds the programs blocked there, backtrack the programs to
    // try first there, done those tried already, and chosen the one this run takes.
    struct TNode {
        std::vector<int> ready;
        std::set<int> backtrack;
        std::set<int> done;
        int chosen = -1;
        TSleep sleep;   // programs sleeping as the state is entered, with their calls' touches
        TSleep tried;   // programs tried first here, with their calls' touches
    };
    std::vector<TNode> stack;
    std::vector<int> prefix;
    TExplored explored;
    for (;;) {
        if (explored.runs >= maxRuns)
            return explored;
        ++explored.runs;
        std::vector<int> actors;                   // of each call made, in order
        std::vector<std::vector<TTouch>> touched;  // of each call made
        // A vector clock per call: entry p counts the calls of program p that this call follows
        // through a chain of conflicting calls or program order.
        std::vector<std::vector<int>> clocks;      // of each call made
        std::map<int, std::vector<int>> latest;    // each program's clock after its last call
        std::optional<std::string> divergence;
        std::optional<std::size_t> redundantAt;    // where every program ready slept
        TSleep entering;                           // the sleep set of the next state
        const auto clockOf = [&](int actor) {
            const auto it = latest.find(actor);
            return it == latest.end() ? std::vector<int>() : it->second;
        };
        const auto at = [](const std::vector<int>& clock, int actor) {
            return actor < static_cast<int>(clock.size()) ? clock[static_cast<std::size_t>(actor)] : 0;
        };
        TRun run = RunOnce(scenario, scenario.faults,
                           [&](std::size_t depth, const std::vector<int>& ready,
                               const std::vector<std::vector<TTouch>>& touches) {
                               // After every ready program slept once, the rest of the run only
                               // finishes its programs and is not recorded.
                               if (redundantAt)
                                   return 0;
                               if (depth < prefix.size()) {
                                   // Replaying the prefix must meet the same ready programs;
                                   // otherwise the runs do not repeat, and this is reported as a
                                   // failure.
                                   if (stack[depth].ready != ready && !divergence)
                                       divergence = "a run in the same order went otherwise at call " +
                                                    std::to_string(depth + 1);
                               } else {
                                   TNode node;
                                   node.ready = ready;
                                   node.sleep = entering;
                                   // The first ready program not asleep is chosen. If all sleep,
                                   // the run is equivalent to one already tried.
                                   for (const int q : ready)
                                       if (!node.sleep.count(q)) {
                                           node.chosen = q;
                                           break;
                                       }
                                   if (node.chosen < 0) {
                                       redundantAt = depth;
                                       return 0;
                                   }
                                   node.backtrack.insert(node.chosen);
                                   node.done.insert(node.chosen);
                                   stack.push_back(std::move(node));
                               }
                               // Each program's next call against the calls made before it.
                               for (std::size_t r = 0; r < ready.size(); ++r) {
                                   const int q = ready[r];
                                   const std::vector<int> own = clockOf(q);
                                   // The latest earlier call by another program that conflicts
                                   // with q's next call and does not already precede q's last call
                                   // is the race to reverse. If the call's clock for p is 3 and
                                   // q's own clock for p is 3, q already follows it.
                                   for (std::size_t i = depth; i-- > 0;) {
                                       const int p = actors[i];
                                       if (p == q || !Dependent(touched[i], touches[r]))
                                           continue;
                                       if (at(clocks[i], p) <= at(own, p))
                                           continue; // q waits on it already
                                       TNode& before = stack[i];
                                       // If q was ready at that state it is tried first there; if
                                       // not, every program ready there is queued, since any of
                                       // them might lead to q.
                                       if (std::find(before.ready.begin(), before.ready.end(), q) != before.ready.end())
                                           before.backtrack.insert(q);
                                       else
                                           before.backtrack.insert(before.ready.begin(), before.ready.end());
                                       // Only the latest race per program is marked; earlier ones
                                       // are found when this state is explored.
                                       break;
                                   }
                               }
                               TNode& node = stack[depth];
                               const int chosen = node.chosen;
                               const auto it = std::find(ready.begin(), ready.end(), chosen);
                               // During the prefix, chosen is the stored choice; if it is missing
                               // from ready (after a divergence), the first ready program is
                               // taken.
                               const std::size_t index =
                                   it == ready.end() ? 0 : static_cast<std::size_t>(it - ready.begin());
                               const int actor = ready[index];
                               // The next state's sleepers: those asleep here and those
                               // tried first here, whose calls do not touch the chosen one's.
                               entering.clear();
                               for (const TSleep* from : {&node.sleep, &node.tried})
                                   for (const auto& [q, its] : *from)
                                       if (q != actor && !Dependent(its, touches[index]))
                                           entering[q] = its;
                               // The chosen program is recorded as tried, so in the sibling runs
                               // from this state it sleeps after any call that does not conflict
                               // with its own.
                               node.tried[actor] = touches[index];
                               // The chosen call's clock: its program's, and every earlier call it depends on.
                               std::vector<int> clock = clockOf(actor);
                               for (std::size_t i = 0; i < depth; ++i)
                                   if (Dependent(touched[i], touches[index])) {
                                       if (clock.size() < clocks[i].size())
                                           clock.resize(clocks[i].size());
                                       for (std::size_t k = 0; k < clocks[i].size(); ++k)
                                           clock[k] = std::max(clock[k], clocks[i][k]);
                                   }
                               if (clock.size() <= static_cast<std::size_t>(actor))
                                   clock.resize(static_cast<std::size_t>(actor) + 1);
                               ++clock[static_cast<std::size_t>(actor)];
                               latest[actor] = clock;
                               actors.push_back(actor);
                               touched.push_back(touches[index]);
                               clocks.push_back(std::move(clock));
                               return static_cast<int>(index);
                           });
        // A redundant run is not checked: an equivalent order was checked already.
        std::optional<std::string> failure =
            scenario.check && !redundantAt ? scenario.check(*folder_, run) : std::nullopt;
        platform::SetFileSystem(nullptr);
        // A divergence is reported only when the check itself passed.
        if (!failure && divergence)
            failure = *divergence;
        if (failure) {
            explored.failure = *failure + "\n" + run.Text(scenario.actors);
            explored.failingOrder = run.choices;
            return explored;
        }
        if (redundantAt)
            ++explored.redundant;
        // Only the states this run recorded are kept: those before the redundant point, or one per
        // choice made.
        stack.resize(std::min(stack.size(), redundantAt ? *redundantAt : run.choices.size()));
        // The deepest state with a program still to try first, not asleep there.
        std::size_t depth = stack.size();
        int next = -1;
        // The search backs up to the deepest state that still has a program queued that is neither
        // done nor asleep.
        while (depth-- > 0) {
            TNode& node = stack[depth];
            for (const int q : node.backtrack)
                if (!node.done.count(q) && !node.sleep.count(q)) {
                    next = q;
                    break;
                }
            if (next >= 0) {
                node.done.insert(next);
                node.chosen = next;
                break;
            }
        }
        if (next < 0) {
            explored.complete = true;
            return explored;
        }
        // The new prefix keeps every choice above that state and the new choice at it. The states
        // keep their done, sleep and tried sets, so the next run skips what was covered.
        stack.resize(depth + 1);
        prefix.clear();
        for (const TNode& node : stack)
            prefix.push_back(node.chosen);
    }
}

TExplored TExplorer::Bounded(const TScenario& scenario, int maxPreemptions, long maxRuns) {
    return BoundedWith(scenario, scenario.faults, maxPreemptions, maxRuns);
}

// When reached is given, it becomes true once any run makes at least call calls of actor;
// EachFault uses this to tell whether a fault at that call was ever met.
TExplored TExplorer::BoundedWith(const TScenario& scenario, const std::vector<TFault>& faults, int maxPreemptions,
                                 long maxRuns, bool* reached, int actor, int call) {
    // Depth first over the choices: a run goes on with the program that made
    // the last call while it can (the first program ready where it cannot);
    // each state keeps the programs still to try there, another program only
    // while the preemptions before it leave room for one more.
    struct TNode {
        std::vector<int> ready;
        std::vector<int> options; // to try here, the first tried first
        // Option 0 is taken by the run that creates the node, so backtracking starts at option 1.
        std::size_t next = 1;
        int chosen = -1;
    };
    std::vector<TNode> stack;
    TExplored explored;
    explored.bound = maxPreemptions;
    for (;;) {
        // deadline_ also bounds the search in real time; Deepening sets it and puts the latest
        // time point back afterwards.
        if (explored.runs >= maxRuns || std::chrono::steady_clock::now() >= deadline_)
            return explored;
        ++explored.runs;
        std::optional<std::string> divergence;
        int current = -1;
        int preemptions = 0;
        TRun run = RunOnce(scenario, faults,
                           [&](std::size_t depth, const std::vector<int>& ready,
                               const std::vector<std::vector<TTouch>>&) {
                               const bool goesOn = std::find(ready.begin(), ready.end(), current) != ready.end();
                               if (depth >= stack.size()) {
                                   TNode node;
                                   node.ready = ready;
                                   // The current program is tried first when it can go on. Others
                                   // are added only when switching is free because current is not
                                   // ready, or when a preemption is left. With bound 0 and current
                                   // 0 ready beside 1, the options are just {0}.
                                   node.options.push_back(goesOn ? current : ready.front());
                                   if (!goesOn || preemptions < maxPreemptions)
                                       for (const int q : ready)
                                           if (q != node.options.front())
                                               node.options.push_back(q);
                                   node.chosen = node.options.front();
                                   stack.push_back(std::move(node));
                               } else if (stack[depth].ready != ready && !divergence) {
                                   divergence = "a run in the same order went otherwise at call " +
                                                std::to_string(depth + 1);
                               }
                               const auto it = std::find(ready.begin(), ready.end(), stack[depth].chosen);
                               const std::size_t index =
                                   it == ready.end() ? 0 : static_cast<std::size_t>(it - ready.begin());
                               // Preemptions are counted as in RunOnce, so the bound matches the
                               // runs' own count.
                               if (goesOn && ready[index] != current)
                                   ++preemptions;
                               current = ready[index];
                               return static_cast<int>(index);
                           });
        // reached gathers over every run of this search.
        if (reached)
            *reached = *reached || std::count_if(run.calls.begin(), run.calls.end(), [actor](const TCallMade& made) {
                                       return made.actor == actor;
                                   }) >= call;
        std::optional<std::string> failure = scenario.check ? scenario.check(*folder_, run) : std::nullopt;
        platform::SetFileSystem(nullptr);
        if (!failure && divergence)
            failure = *divergence;
        if (failure) {
            explored.failure = *failure + FaultsText(faults) + "\n" + run.Text(scenario.actors);
            explored.failingOrder = run.choices;
            return explored;
        }
        stack.resize(std::min(stack.size(), run.choices.size()));
        // States whose options are all tried are dropped; the deepest remaining one moves to its
        // next option, and the next run recreates everything below it.
        while (!stack.empty() && stack.back().next >= stack.back().options.size())
            stack.pop_back();
        if (stack.empty()) {
            explored.complete = true;
            return explored;
        }
        TNode& node = stack.back();
        node.chosen = node.options[node.next++];
    }
}

TExplored TExplorer::Deepening(const TScenario& scenario, int maxPreemptions, double seconds) {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(seconds));
    TExplored explored;
    // The bound rises from 0. Each level repeats the smaller levels' runs, but a failure is found
    // with the fewest preemptions first.
    for (int bound = 0; bound <= maxPreemptions; ++bound) {
        // The run count is in effect unbounded, so a level stops early only at the real-time
        // deadline.
        const TExplored at = Bounded(scenario, bound, 1L << 40);
        explored.runs += at.runs;
        if (at.failure) {
            explored.failure = at.failure;
            explored.failingOrder = at.failingOrder;
            break;
        }
        // An unfinished level ends the deepening; bound then reports the highest level that
        // finished.
        if (!at.complete)
            break;
        explored.bound = bound;
        // The search counts as complete only when the highest bound asked for finished.
        explored.complete = bound == maxPreemptions;
    }
    deadline_ = std::chrono::steady_clock::time_point::max();
    return explored;
}

TExplored TExplorer::EachFault(const TScenario& scenario, const std::vector<TFault>& kinds, int maxPreemptions,
                               long maxRuns) {
    TExplored explored;
    explored.complete = true;
    explored.bound = maxPreemptions;
    for (std::size_t actor = 0; actor < scenario.actors.size(); ++actor) {
        if (!scenario.actors[actor].mayFault)
            continue;
        for (const TFault& kind : kinds)
            for (int call = 1;; ++call) {
                std::vector<TFault> faults = scenario.faults;
                TFault fault = kind;
                fault.actor = static_cast<int>(actor);
                fault.call = call;
                faults.push_back(fault);
                bool reached = false;
                const TExplored at = BoundedWith(scenario, faults, maxPreemptions, maxRuns - explored.runs, &reached,
                                                 static_cast<int>(actor), call);
                explored.runs += at.runs;
                explored.complete = explored.complete && at.complete;
                if (at.failure) {
                    explored.failure = at.failure;
                    explored.failingOrder = at.failingOrder;
                    return explored;
                }
                // When no run reached the call, later calls cannot be reached either: a program of
                // 3 calls stops at call 4.
                if (!reached || explored.runs >= maxRuns)
                    break;
            }
    }
    return explored;
}

std::optional<std::string> TExplorer::Held(const TScenario& scenario, int held, int heldAfter, TRun* out, int mark,
                                           int nth) {
    bool released = false;
    bool reached = false;
    TRun run;
    std::optional<std::string> failure = Checked(scenario,
                   RunOnce(scenario, scenario.faults,
                           [&](std::size_t, const std::vector<int>& ready, const std::vector<std::vector<TTouch>>&) {
                               const auto index = [&](int actor) {
                                   const auto it = std::find(ready.begin(), ready.end(), actor);
                                   return it == ready.end() ? -1 : static_cast<int>(it - ready.begin());
                               };
                               const TProgram& program = *programs_[static_cast<std::size_t>(held)];
                               // The hold point is either a number of calls made or, when
                               // heldAfter is negative, the nth pass of the given mark.
                               const bool holds = heldAfter >= 0 ? program.calls >= heldAfter
                                                                 : program.marks.count(mark) &&
                                                                       program.marks.at(mark) >= nth;
                               // Until its hold point, the held program goes whenever it is ready.
                               if (!released && !holds && index(held) >= 0)
                                   return index(held);
                               reached = reached || holds;
                               // Held: the others go on until they end, then it.
                               for (std::size_t i = 0; i < ready.size(); ++i)
                                   if (ready[i] != held)
                                       return static_cast<int>(i);
                               released = true;
                               return 0;
                           }),
                   &run);
    // held tells the check whether the hold point was met in this run.
    run.held = reached;
    if (out)
        *out = std::move(run);
    return failure;
}

void TExplorer::Mark(int kind) {
    TProgram* program = Current();
    if (!program)
        return;
    // Marks are counted per program and kind. Reaching the cutAt mark for the nth time kills the
    // program: its later calls get -EIO, and its open files are closed when its body ends.
    const int passed = ++program->marks[kind];
    if (program->cutAt.actor >= 0 && program->cutAt.mark == kind && program->cutAt.nth == passed)
        program->dead = true;
}

TExplored TExplorer::Random(const TScenario& scenario, std::uint64_t seed, double seconds, bool faultsToo) {
    std::mt19937_64 random(seed);
    TExplored explored;
    std::size_t lastLength = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // At least one run is made, however short the time given.
    do {
        ++explored.runs;
        std::vector<TFault> faults = scenario.faults;
        std::vector<int> faulty;
        for (std::size_t i = 0; i < scenario.actors.size(); ++i)
            if (scenario.actors[i].mayFault)
                faulty.push_back(static_cast<int>(i));
        // When faults are allowed, half the runs add one fault of any kind at a random call from 1
        // to 60 of a random program that may fault.
        if (faultsToo && random() % 2 == 0 && !faulty.empty()) {
            TFault fault;
            fault.kind = static_cast<TFault::TKind>(random() % 4);
            // A lost answer may be told as a call sent again is.
            const int errors[] = {EIO, ENOENT, ESTALE};
            // A lost call's error is drawn from EIO, ENOENT and ESTALE.
            if (fault.kind == TFault::TKind::Lost)
                fault.error = errors[random() % 3];
            fault.actor = faulty[random() % faulty.size()];
            fault.call = 1 + static_cast<int>(random() % 60);
            faults.push_back(fault);
        }
        // Half the runs choose at random at each call; the others give the
        // programs random priorities, the highest ready one going on, and
        // lower the one going at a few random calls: one program's long
        // stretch between another's two calls, which choosing at each call
        // hardly ever makes.
        const bool byPriority = random() % 2 == 0;
        std::vector<std::uint64_t> priority;
        std::set<std::size_t> changes;
        // Priority drops fall within the previous run's length, and at least within 20 calls, so
        // they land inside a run.
        const std::size_t length = std::max<std::size_t>(lastLength, 20);
        for (int i = 0, n = 1 + static_cast<int>(random() % 3); i < n; ++i)
            changes.insert(random() % length);
        TRun run = RunOnce(scenario, faults,
                           [&](std::size_t depth, const std::vector<int>& ready, const std::vector<std::vector<TTouch>>&) {
                               if (!byPriority)
                                   return static_cast<int>(random() % ready.size());
                               std::size_t best = 0;
                               for (std::size_t i = 0; i < ready.size(); ++i) {
                                   const auto actor = static_cast<std::size_t>(ready[i]);
                                   while (priority.size() <= actor)
                                       priority.push_back(random() | (1ULL << 40));
                                   if (priority[actor] > priority[static_cast<std::size_t>(ready[best])])
                                       best = i;
                               }
                               if (changes.count(depth))
                                   priority[static_cast<std::size_t>(ready[best])] = depth; // lowest of all
                               return static_cast<int>(best);
                           });
        lastLength = run.calls.size();
        std::optional<std::string> failure = scenario.check ? scenario.check(*folder_, run) : std::nullopt;
        platform::SetFileSystem(nullptr);
        if (failure) {
            explored.failure = *failure + FaultsText(faults) + "\n" + run.Text(scenario.actors);
            explored.failingOrder = run.choices;
            return explored;
        }
    } while (std::chrono::steady_clock::now() < until);
    return explored;
}

int TExplorer::Open(const char* path, int flags, mode_t mode) {
    // The path is copied because make may run after the caller's pointer has gone, as a late call
    // does.
    const int fd = Call<int>({"open", path, {}, flags, -1}, [=, this, path = std::string(path)](const TCaller& who) {
        return folder_->Open(who, path.c_str(), flags, mode);
    });
    // The descriptor is recorded so that a cut program's files can be closed for it.
    if (TProgram* program = Current(); program && fd >= 0)
        program->open.insert(fd);
    return fd;
}

ssize_t TExplorer::Read(int fd, void* buffer, std::size_t size) {
    // Calls on a descriptor carry no path; their touches come from the fd.
    return Call<ssize_t>({"read", {}, {}, 0, fd},
                         [=, this](const TCaller& who) { return folder_->Read(who, fd, buffer, size); });
}

ssize_t TExplorer::ReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
    return Call<ssize_t>({"pread", {}, {}, 0, fd},
                         [=, this](const TCaller& who) { return folder_->ReadAt(who, fd, buffer, size, offset); });
}

ssize_t TExplorer::Write(int fd, const void* buffer, std::size_t size) {
    return Call<ssize_t>({"write", {}, {}, 0, fd},
                         [=, this](const TCaller& who) { return folder_->Write(who, fd, buffer, size); });
}

int TExplorer::Sync(int fd) {
    return Call<int>({"sync", {}, {}, 0, fd}, [=, this](const TCaller& who) { return folder_->Sync(who, fd); });
}

int TExplorer::FileStat(int fd, struct stat* st) {
    return Call<int>({"fstat", {}, {}, 0, fd},
                     [=, this](const TCaller& who) { return folder_->FileStat(who, fd, st); });
}

int TExplorer::FileChmod(int fd, mode_t mode) {
    return Call<int>({"fchmod", {}, {}, 0, fd},
                     [=, this](const TCaller& who) { return folder_->FileChmod(who, fd, mode); });
}

int TExplorer::Close(int fd) {
    const int answer =
        Call<int>({"close", {}, {}, 0, fd}, [=, this](const TCaller& who) { return folder_->Close(who, fd); });
    // (A program cut makes no call: what it held stays open until it ends.)
    if (TProgram* program = Current(); program && !program->dead)
        program->open.erase(fd);
    return answer;
}

int TExplorer::Stat(const char* path, struct stat* st, bool follow) {
    return Call<int>({"stat", path, {}, 0, -1}, [=, this, path = std::string(path)](const TCaller& who) {
        return folder_->Stat(who, path.c_str(), st, follow);
    });
}

int TExplorer::List(const char* path, std::vector<platform::TFolderEntry>& entries, struct stat* folder) {
    return Call<int>({"list", path, {}, 0, -1}, [=, this, &entries, path = std::string(path)](const TCaller& who) {
        return folder_->List(who, path.c_str(), entries, folder);
    });
}

int TExplorer::Rename(const char* from, const char* to, bool noReplace) {
    // flags carries noReplace as 1 or 0 for the folder's touches.
    return Call<int>({noReplace ? "rename" : "rename", from, to, noReplace ? 1 : 0, -1},
                     [=, this, from = std::string(from), to = std::string(to)](const TCaller& who) {
                         // Here maps the names to their pinned folders when this runs as a late
                         // call.
                         return folder_->Rename(who, Here(from).c_str(), Here(to).c_str(), noReplace);
                     });
}

int TExplorer::Link(const char* from, const char* to) {
    return Call<int>({"link", from, to, 0, -1},
                     [=, this, from = std::string(from), to = std::string(to)](const TCaller& who) {
                         return folder_->Link(who, Here(from).c_str(), Here(to).c_str());
                     });
}

int TExplorer::Unlink(const char* path) {
    return Call<int>({"unlink", path, {}, 0, -1}, [=, this, path = std::string(path)](const TCaller& who) {
        return folder_->Unlink(who, Here(path).c_str());
    });
}

int TExplorer::MakeFolder(const char* path, mode_t mode) {
    return Call<int>({"mkdir", path, {}, 0, -1}, [=, this, path = std::string(path)](const TCaller& who) {
        return folder_->MakeFolder(who, Here(path).c_str(), mode);
    });
}

int TExplorer::RemoveFolder(const char* path) {
    return Call<int>({"rmdir", path, {}, 0, -1}, [=, this, path = std::string(path)](const TCaller& who) {
        return folder_->RemoveFolder(who, Here(path).c_str());
    });
}

int TExplorer::Chmod(const char* path, mode_t mode) {
    return Call<int>({"chmod", path, {}, 0, -1}, [=, this, path = std::string(path)](const TCaller& who) {
        return folder_->Chmod(who, Here(path).c_str(), mode);
    });
}

int TExplorer::Chown(const char* path, uid_t uid, gid_t gid) {
    return Call<int>({"chown", path, {}, 0, -1}, [=, this, path = std::string(path)](const TCaller& who) {
        return folder_->Chown(who, Here(path).c_str(), uid, gid);
    });
}

int TExplorer::ReadLink(const char* path, std::string& target) {
    target.clear();
    // This is scheduled and recorded as a stat. It returns the stat's error when the path fails
    // and -EINVAL otherwise, leaving target empty.
    return Call<int>({"stat", path, {}, 0, -1}, [=, this, path = std::string(path)](const TCaller& who) {
        struct stat st {};
        const int answer = folder_->Stat(who, path.c_str(), &st, false);
        return answer != 0 ? answer : -EINVAL; // no symbolic links here
    });
}

int TExplorer::Access(const char* path, int mode) {
    return Call<int>({"stat", path, {}, 0, -1}, [=, this, path = std::string(path)](const TCaller& who) {
        return folder_->Access(who, path.c_str(), mode);
    });
}

uid_t TExplorer::EffectiveUser() {
    const TProgram* program = Current();
    // Threads outside a run act as the outside caller.
    return program ? program->caller.uid : outside.uid;
}

gid_t TExplorer::EffectiveGroup() {
    const TProgram* program = Current();
    return program ? program->caller.gid : outside.gid;
}

void TExplorer::Random(void* bytes, std::size_t size) {
    TProgram* program = Current();
    // A program draws from its own generator, so its bytes depend only on its own earlier draws,
    // not on how the programs interleave.
    std::mt19937_64& random = program ? program->random : outsideRandom_;
    auto* at = static_cast<unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i)
        at[i] = static_cast<unsigned char>(random());
}

} // namespace testsupport
