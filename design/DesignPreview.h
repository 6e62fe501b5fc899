#pragma once
// The small line previews of design files that lie on the PC: the file read
// by its extension (tapes in the coding their first records show), measured,
// fitted into a box by a whole zoom, centred, and walked into the lines the
// surface draws. No drawing surface here: the caller paints the strokes.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "design/DesignReader.h"
#include "design/FileOpenRules.h"
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"

namespace preview {

// Reads the design at path into the (emptied) list the way the previews of a
// machine's design do: the type by the extension in exactly lower or upper
// case (any other form reads nothing), a tape's coding detected from its
// records, and the information file beside the design merged whatever drive
// it lies on. The header is given its defaults first (no type tag). True when
// the design file was opened and read.
bool ReadDesignInPlace(const std::filesystem::path& path, const DesignReadSettings& settings,
                       StitchList& stitches, DesignInfoHeader& header);

// Where a preview lies in its box: its measures, zoom and start point.
struct TPreviewLayout {
    FileOpenRules::PreviewStatistics stats;
    int zoom = 1;
    FileOpenRules::PreviewPoint start;
};
TPreviewLayout LayOutPreview(const StitchList& stitches, int boxWidth, int boxHeight);

// One line of the drawing in pixels of the box, in the palette colour of the
// last colour change before it (-1: none yet, the surface's own pen).
struct TPreviewStroke {
    int color = -1;
    FileOpenRules::PreviewPoint from;
    FileOpenRules::PreviewPoint to;
};

// Walks the list from its head to its end record: a move draws a line to the
// new point (screen Y downwards), unless a jump marker is pending, which only
// moves there; a colour change takes the palette colour of its argument. end
// (when given) receives the last point in pixels. A line that was drawn
// already, between the same two pixels and in the same colour with no change
// to another colour since, is not given again: painted with an opaque pen it
// would change no pixel. So a design of millions of stitches in a small box
// gives about as many lines as the box has distinct short lines. cancel (when
// given) is looked at every few thousand records; once it is set the walk
// stops with the lines it has.
std::vector<TPreviewStroke> PreviewStrokes(const StitchList& stitches, const TPreviewLayout& layout,
                                           FileOpenRules::PreviewPoint* end = nullptr,
                                           const std::atomic<bool>* cancel = nullptr);

} // namespace preview
