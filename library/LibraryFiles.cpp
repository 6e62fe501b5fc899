#include "library/LibraryFiles.h"

namespace library {

namespace fs = std::filesystem;

std::uint32_t FileAttributes(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec)
        return 0;
    std::uint32_t attributes = fs::is_directory(status) ? kAttrDirectory : kAttrArchive;
    const std::string name = path.filename().string();
    if (!name.empty() && name[0] == '.')
        attributes |= kAttrHidden;
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
        attributes |= kAttrReadOnly;
    return attributes;
}

std::string AttributeText(std::uint32_t attributes) {
    static constexpr struct {
        std::uint32_t bit;
        const char* text;
    } kTexts[] = {{kAttrArchive, "Archive   "}, {kAttrCompressed, "Compressed"}, {kAttrDirectory, "Folder    "},
                  {kAttrNormal, "Normal    "},  {kAttrHidden, "Hidden    "},     {kAttrReadOnly, "Read only "},
                  {kAttrSystem, "System    "},  {kAttrTemporary, "Temporary "}};
    std::string text;
    for (const auto& entry : kTexts)
        if (attributes & entry.bit)
            text += entry.text;
    return text;
}

} // namespace library
