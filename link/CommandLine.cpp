/*
 * Turns the program's arguments into one design text and classifies it. JoinCommandLine rebuilds
 * the text, CommandLineDesignText anchors a relative text in the caller's folder, and
 * CommandLineDesignAtStart looks only at the characters for a leading "/" and one of four
 * extensions. ParseCommandLineDesign runs that same test first and only then asks the file system
 * whether a regular file is there.
 */
#include "link/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace {
constexpr std::size_t kSearchLength = 248;

bool IsDesignExtensionAt(const std::string& text, std::size_t dot) {
    // The three extension characters must all exist, so the dot needs at least three characters
    // after it; for "/a.tap" (size 6) the dot at 2 gives 5 < 6 and the test goes on, and text may
    // follow the extension.
    if (text[dot] != '.' || dot + 3 >= text.size())
        return false;
    std::string ext;
    // Lowered first, so ".TAP" and ".Dst" match as well.
    for (std::size_t i = dot + 1; i <= dot + 3; ++i)
        ext += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    return ext == "tap" || ext == "dst" || ext == "dsb" || ext == "dsz";
}
} // namespace

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& a : arguments) {
        if (!line.empty())
            line += ' ';
        line += a;
    }
    return line;
}

std::string CommandLineDesignText(const std::vector<std::string>& arguments,
                                  const std::string& callerFolder) {
    const std::string line = JoinCommandLine(arguments);
    // Text that is empty, already starts at the root, or has no caller folder to anchor it is
    // returned unchanged.
    if (line.empty() || line[0] == '/' || callerFolder.empty())
        return line;
    // For example, the folder "/home/u" and the line "a.dst" give "/home/u/a.dst". Because
    // arguments were joined with blanks, a path split into several arguments becomes one path
    // again.
    return (std::filesystem::path(callerFolder) / line).string();
}

std::string CallerFolder() {
    const char* named = std::getenv("QIMRA_CALLER_DIR");
    // A value that does not start with "/" is ignored. If the current folder cannot be read, the
    // error code is set and the result is an empty text.
    if (named && named[0] == '/')
        return named;
    std::error_code ec;
    return std::filesystem::current_path(ec).string();
}

int CommandLineDesignAtStart(const std::string& commandLine) {
    if (commandLine.empty() || commandLine[0] != '/')
        return kNoDesign;
    // Dot positions 1 to 248 are searched, so the extension must start within the first 248
    // characters after the root.
    const std::size_t end = std::min(commandLine.size(), 1 + kSearchLength);
    for (std::size_t i = 1; i < end; ++i)
        if (IsDesignExtensionAt(commandLine, i))
            return kDesignNamed;
    return kNoDesign;
}

int ParseCommandLineDesign(const std::string& commandLine) {
    if (CommandLineDesignAtStart(commandLine) == kNoDesign)
        return kNoDesign;
    std::error_code ec;
    // Any error while looking, or a path that is not a regular file, counts as missing. Unlike the
    // start check, this can block on the file system.
    return std::filesystem::is_regular_file(commandLine, ec) ? kDesignExists : kDesignMissing;
}
