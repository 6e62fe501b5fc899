#pragma once
// Writes a whole file so that it is never left half written: the bytes go to
// a temporary file in the same folder, which is renamed over the target.
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace platform {

// 0 when the file holds exactly content, else the system's error number
// (ENOENT when the folder does not exist). The file gets the given mode.
int WriteWholeFile(const std::filesystem::path& target, const std::string& content, mode_t mode);

} // namespace platform
