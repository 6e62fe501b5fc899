#include "link/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {
constexpr std::size_t kSearchLength = 248;

bool IsDesignExtensionAt(const std::string& text, std::size_t dot) {
    if (text[dot] != '.' || dot + 3 >= text.size())
        return false;
    std::string ext;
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

int ParseCommandLineDesign(const std::string& commandLine) {
    if (commandLine.empty() || commandLine[0] != '/')
        return kNoDesign;
    const std::size_t end = std::min(commandLine.size(), 1 + kSearchLength);
    for (std::size_t i = 1; i < end; ++i) {
        if (IsDesignExtensionAt(commandLine, i)) {
            std::error_code ec;
            return std::filesystem::exists(commandLine, ec) ? kDesignExists : kDesignMissing;
        }
    }
    return kNoDesign;
}
