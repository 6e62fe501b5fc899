#pragma once
// The folder that is current when the main window is created. Working files
// (temporary copies, production files, user frames, help) live under it.
#include <filesystem>

namespace platform {

// Records the current folder as the start folder.
void CaptureStartFolder();
void SetStartFolder(const std::filesystem::path& folder);
// The start folder; the current folder when none was captured yet.
std::filesystem::path StartFolder();

} // namespace platform
