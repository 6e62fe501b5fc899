#pragma once
// The design path given on the program's command line.
#include <string>
#include <vector>

enum CommandLineDesign : int { kNoDesign = 0, kDesignExists = 1, kDesignMissing = 2 };

// The program's arguments as one text, as the program was given them (blank-separated).
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// 0 when the text does not look like a design path, 1 when it names an existing
// file, 2 when it names none. A design path starts at the root ("/") and has
// ".tap", ".dst", ".dsb" or ".dsz" (either case) somewhere in its first 248
// characters after the root; the extension need not end the text.
int ParseCommandLineDesign(const std::string& commandLine);
