#pragma once
// Starting other programs: always a program and its argument list, never a
// shell string. A started program either runs on by itself or is waited for
// with a time limit. Callers hold a ProcessStarter so that tests can record
// the commands instead of running them.
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct ProcessCommand {
    std::string program;                 // a path, or a name looked up on PATH
    std::vector<std::string> arguments;  // passed as they are, one argument each
    std::filesystem::path workingFolder; // empty: the current folder
};

struct ProcessOutcome {
    bool started = false;
    bool finished = false; // ended before the time limit (a program that did not is killed)
    int exitCode = -1;     // meaningful when finished; a crash counts as -1
    bool Succeeded() const { return started && finished && exitCode == 0; }
};

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;
    // Starts the program and lets it run on its own; false when it cannot be started.
    virtual bool StartDetached(const ProcessCommand& command) = 0;
    // Runs the program and waits for its end, at most limitMs of program time,
    // without processing the main thread's events.
    virtual ProcessOutcome RunAndWait(const ProcessCommand& command, int limitMs) = 0;
};

// The real starter of this system.
ProcessStarter& SystemProcesses();

} // namespace platform
