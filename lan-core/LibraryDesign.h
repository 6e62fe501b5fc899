#pragma once
// The library's view of a design file: which names it lists, the type of a
// listed name, and the design read for an icon (tapes in the chosen coding,
// or the coding their first records show when none is chosen).
#include "design/DesignReader.h"
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"

#include <filesystem>
#include <string>

namespace library {

// 1 tape, 2 ".dst", 3 ".dsb", 4 ".dsz" by the extension in any case; 0 for any other name.
int ListedDesignType(const std::filesystem::path& name);

// Reads the design of the given type into the (emptied) list; coding 0
// detects a tape's coding. True when the file was read.
bool ReadLibraryDesign(const std::filesystem::path& path, int type, int tapeCoding,
                       const DesignReadSettings& settings, StitchList& stitches, DesignInfoHeader& header);

} // namespace library
