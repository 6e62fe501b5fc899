#pragma once
// The commands of the two program buttons: a setup program below the source
// root on the old systems, the Windows Installer with a package from XP on.
#include "platform/Processes.h"

#include <cstdint>
#include <string>

enum class InstallProduct { Link, Lan };

struct InstallCommand {
    platform::ProcessCommand command; // runs in the source root
    std::string installerPath;        // the file the command needs (setup program or package)
    std::string commandLine;          // as an operator would type it, for reports
};

// Joins a source root and a path below it with "/"; doubled separators collapse into one.
std::string JoinSourcePath(const std::string& sourceRoot, const std::string& relative);

// language 1041 takes the Japanese setup program or package, any other the English one.
InstallCommand ProgramInstallCommand(InstallProduct product, int language, std::uint8_t osCode,
                                     const std::string& sourceRoot);
