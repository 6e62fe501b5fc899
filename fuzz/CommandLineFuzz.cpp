// The design path on the command line: arguments (split at zero bytes) of any
// bytes give one of the three answers, a relative text is taken in the
// caller's folder, only a rooted path is a design, and the start names as a
// design just what the check looks at.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "link/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back(static_cast<char>(data[i]));
    }
    const std::string joined = JoinCommandLine(arguments);
    const std::string line = CommandLineDesignText(arguments, "/no-such-caller");
    FuzzRequire(joined.empty() || line[0] == '/', "the text is rooted");
    FuzzRequire(line.size() >= joined.size() &&
                    line.compare(line.size() - joined.size(), joined.size(), joined) == 0,
                "the arguments end the text");
    const int state = ParseCommandLineDesign(line);
    FuzzRequire(state == kNoDesign || state == kDesignExists || state == kDesignMissing, "one of three answers");
    FuzzRequire(CommandLineDesignAtStart(line) == (state == kNoDesign ? kNoDesign : kDesignNamed),
                "the start names the designs the check looks at");
    if (state != kNoDesign)
        FuzzRequire(!line.empty() && line[0] == '/', "a design path starts at the root");
    return 0;
}
