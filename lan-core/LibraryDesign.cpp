/*
 * Reads a design file for the library by type: 1 is a tape, 2 to 4 the DST family, and any other
 * type reads nothing and gives false.
 */
#include "lan-core/LibraryDesign.h"

#include "design/NewQimraTape.h"
#include "design/TajimaDST.h"

namespace library {

bool ReadLibraryDesign(const std::filesystem::path& path, int type, int tapeCoding,
                       const DesignReadSettings& settings, StitchList& stitches, DesignInfoHeader& header) {
    stitches.Clear();
    InitInfoHeader(header, path);
    // A copy, so the caller's settings keep their own ReadInfoFile.
    DesignReadSettings read = settings;
    read.ReadInfoFile = true;
    switch (type) {
    case 1: {
        TNewQimraTape reader(stitches, read);
        // Coding 0: told from the first bytes of the read itself (the file opened once).
        return reader.ReadTape(tapeCoding, path, header);
    }
    case 2:
    case 3:
    case 4: {
        const DstFamily family = type == 2 ? DstFamily::Dst : type == 3 ? DstFamily::Dsb : DstFamily::Dsz;
        TTajimaDST reader(stitches, read);
        return reader.Read(family, path, header);
    }
    default:
        return false;
    }
}

} // namespace library
