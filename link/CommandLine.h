#pragma once
// The design path given on the program's command line.
#include <string>
#include <vector>

// kDesignNamed: the text looks like a design path and the file is not looked
// at yet (the program looks at its first paint, off the main thread).
enum CommandLineDesign : int { kNoDesign = 0, kDesignExists = 1, kDesignMissing = 2, kDesignNamed = 3 };

// The program's arguments as one text, as the program was given them (blank-separated).
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// The command line as the design check takes it: the arguments joined, and a
// text that does not start at the root taken relative to the caller's folder
// (where the user typed the command), as the desktop hands over full paths.
std::string CommandLineDesignText(const std::vector<std::string>& arguments, const std::string& callerFolder);

// The caller's folder: the one run.sh names in QIMRA_CALLER_DIR (it starts
// the program in a folder of its own), else the current folder.
std::string CallerFolder();

// 0 when the text does not look like a design path, 1 when it names an existing
// file, 2 when it names none (or something that is not a file: a folder, a
// pipe, a device). A design path starts at the root ("/") and has ".tap",
// ".dst", ".dsb" or ".dsz" (either case) somewhere in its first 248
// characters after the root; the extension need not end the text.
int ParseCommandLineDesign(const std::string& commandLine);

// What the program starts with: kDesignNamed when the text looks like a
// design path (as ParseCommandLineDesign takes it), else kNoDesign. Touches
// no file, so a design on a share that does not answer never holds the start.
int CommandLineDesignAtStart(const std::string& commandLine);
