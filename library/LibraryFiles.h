#pragma once
// The file facts the library lists: the attribute bits of a file as the
// "Attribute" column shows them, and their text.
#include <cstdint>
#include <filesystem>
#include <string>

namespace library {

inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;
inline constexpr std::uint32_t kAttrTemporary = 0x100;
inline constexpr std::uint32_t kAttrCompressed = 0x800;

// A folder has the directory bit, a file the archive bit; a name starting
// with "." is hidden, an entry without the owner's write permission read-only.
std::uint32_t FileAttributes(const std::filesystem::path& path);

// Ten characters per set bit, in the column's order: archive, compressed,
// folder, normal, hidden, read only, system, temporary.
std::string AttributeText(std::uint32_t attributes);

} // namespace library
