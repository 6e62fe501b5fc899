#pragma once
// The rules of saving a design as a tape with its information file: the
// coding chosen by the design's extension, the free-space checks of the three
// save operations and the design name written into the header.
#include "design/InfoHeader.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The three ways a design is saved.
enum class SaveKind { SaveAs, SaveOnClose, OverwriteEdited };

// What a save sets in the main window before it writes. A DST-family design
// is written as a tape in the coding of its family.
struct SaveCoding {
    std::optional<int> dataFormat; // TapeCoding; empty: left as it is
    std::optional<int> designType; // DesignType; empty: left as it is
};

// ".dst" 1, ".dsb" 2, ".dsz" 3 (design type 1 each); ".tap" data format 0
// (detect) and design type 1 for Save As only. The extension is compared
// without regard to case; anything else sets nothing.
SaveCoding SaveCodingOfPath(const std::filesystem::path& designPath, SaveKind kind);

// Whether the volume has room: need is the size the design needs on the disk,
// free the volume's free bytes and existingSize the size of the file the save
// replaces (empty when there is none).
bool EnoughSpaceForSave(SaveKind kind, std::uint64_t need, std::uint64_t free,
                        std::optional<std::uint64_t> existingSize);

// The design name of the header from a saved file's name (no folder): its
// first (length - 4) characters, at most 8, over eight blanks.
void SetSavedDesignName(DesignInfoHeader& header, const std::string& fileName);

// The same folder and name with the extension ".tap" (the name proposed when
// a changed design is saved); a tape's own name as it is spelt, in any case.
std::filesystem::path TapePathOf(const std::filesystem::path& designPath);

// The free bytes a removable drive must have for the copy of an information
// file made when a design is saved on close.
inline constexpr std::uint64_t kInfoCopyMinimumFree = 2063;
// Headroom the free-space rules of Save As and the overwrite allow for the
// information file.
inline constexpr std::int64_t kSaveSpaceAllowance = 3072;
