#pragma once
// The kind of a design file by its extension.
#include <filesystem>

enum DesignType : int { kDesignUnknown = 0, kDesignTap = 1, kDesignDst = 2, kDesignDsb = 3, kDesignDsz = 4 };

// ".tap"/".TAP" 1, ".dst"/".DST" 2, ".dsb"/".DSB" 3, ".dsz"/".DSZ" 4; anything
// else, mixed case included, 0.
int DesignTypeOfExtension(const std::filesystem::path& path);

// The design types of the names a folder's designs go by (the library lists
// them): 1 tape, 2 ".dst", 3 ".dsb", 4 ".dsz" by the extension in any case; 0
// for any other name.
int ListedDesignType(const std::filesystem::path& name);
