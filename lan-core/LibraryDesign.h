#pragma once
// The library's view of a design file: the design read for an icon (tapes in
// the chosen coding, or the coding their first records show when none is
// chosen). Which names it lists is design/'s ListedDesignType.
#include "design/DesignReader.h"
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"

#include <filesystem>
#include <string>

namespace library {

// Reads the design of the given type into the (emptied) list; coding 0
// detects a tape's coding. True when the file was read.
bool ReadLibraryDesign(const std::filesystem::path& path, int type, int tapeCoding,
                       const DesignReadSettings& settings, StitchList& stitches, DesignInfoHeader& header);

} // namespace library
