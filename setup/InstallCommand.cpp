/*
 * Builds the command for a program button. The product chooses its four file names and the
 * language chooses Japanese or English. Up to Windows 2000, and for codes that are not recognised,
 * the setup program is run directly. From XP on, msiexec /i is run with the package. Each path is
 * joined under the source root, which is also the working folder.
 */
#include "setup/InstallCommand.h"

#include "setup/OsCode.h"

namespace {
// The same number as kSetupJapanese; any other value gives the English files.
constexpr int kJapanese = 1041;
constexpr const char* kWindowsInstaller = "msiexec";

struct ProductFiles {
    const char* setupEnglish;
    const char* setupJapanese;
    const char* packageEnglish;
    const char* packageJapanese;
};

const ProductFiles& FilesOf(InstallProduct product) {
    // The setup paths are relative and the package paths begin with "/"; JoinSourcePath accepts
    // both.
    static const ProductFiles link{"linkenu/setup.exe", "linkjpn/setup.exe", "/msi/LinkEng.msi",
                                   "/msi/LinkJpn.msi"};
    static const ProductFiles lan{"lanenu/setup.exe", "lanjpn/setup.exe", "/msi/LanEng.msi",
                                  "/msi/LanJpn.msi"};
    return product == InstallProduct::Link ? link : lan;
}
} // namespace

std::string JoinSourcePath(const std::string& sourceRoot, const std::string& relative) {
    // "/cd" with "linkenu/setup.exe" gives "/cd/linkenu/setup.exe". "/cd/" with "/msi/LinkEng.msi"
    // first gives "/cd//msi/LinkEng.msi" and collapses to "/cd/msi/LinkEng.msi". Runs of "/"
    // collapse anywhere, the root included.
    const std::string joined = sourceRoot + (relative.rfind('/', 0) == 0 ? "" : "/") + relative;
    std::string collapsed;
    collapsed.reserve(joined.size());
    for (char c : joined)
        if (c != '/' || collapsed.empty() || collapsed.back() != '/')
            collapsed += c;
    return collapsed;
}

InstallCommand ProgramInstallCommand(InstallProduct product, int language, std::uint8_t osCode,
                                     const std::string& sourceRoot) {
    const ProductFiles& files = FilesOf(product);
    const bool japanese = language == kJapanese;
    InstallCommand result;
    result.command.workingFolder = sourceRoot;
    if (UsesSetupProgram(osCode)) {
        result.installerPath =
            JoinSourcePath(sourceRoot, japanese ? files.setupJapanese : files.setupEnglish);
        result.command.program = result.installerPath;
        result.commandLine = result.installerPath;
    } else {
        result.installerPath =
            JoinSourcePath(sourceRoot, japanese ? files.packageJapanese : files.packageEnglish);
        result.command.program = kWindowsInstaller;
        result.command.arguments = {"/i", result.installerPath};
        // The path goes to msiexec as its own argument; the quotes exist only in the text shown to
        // the operator.
        result.commandLine = std::string(kWindowsInstaller) + " /i \"" + result.installerPath + "\"";
    }
    return result;
}
