/*
 * Holds the start folder in a function-local static; while it is empty, StartFolder follows the
 * live current folder.
 */
#include "platform/StartFolder.h"

namespace platform {
namespace {
std::filesystem::path& Stored() {
    static std::filesystem::path folder;
    return folder;
}
} // namespace

void CaptureStartFolder() {
    std::error_code ec;
    // On failure current_path(ec) yields an empty path, so StartFolder keeps falling back.
    Stored() = std::filesystem::current_path(ec);
}

void SetStartFolder(const std::filesystem::path& folder) {
    Stored() = folder;
}

std::filesystem::path StartFolder() {
    if (Stored().empty()) {
        std::error_code ec;
        return std::filesystem::current_path(ec);
    }
    return Stored();
}

} // namespace platform
