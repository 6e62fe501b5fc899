/*
 * Rebuilds a design's counts, extents and colour blocks in one walk over its stitch records. Each
 * move is a stitch and widens the running extents, and each colour change closes the open block
 * and opens the next. The walk follows node links rather than the cursor, which is still saved and
 * put back.
 */
#include "design/MeasureDesign.h"

#include "design/DesignStatistics.h"

#include <algorithm>

void MeasureDesign(StitchList& stitches, DesignInfo& info, ColorBlockList& blocks) {
    info = DesignInfo{};
    blocks.Clear();
    auto* saved = stitches.GetCurrent();

    TRunningExtents extents;
    int recordCounter = 0;
    bool firstBlock = true;
    ColorBlock open{};

    for (auto* node = stitches.Head(); node; node = node->next) {
        const StitchRecord& r = *node->data;
        ++recordCounter;
        if (r.IsMove()) {
            ++info.StitchCount;
            extents.Move(r.X(), r.Y());
        } else if (r.Is(StitchFunction::ColorChange)) {
            if (!node->next)
                continue;
            if (node->next->data->Is(StitchFunction::End)) {
                ++info.StitchCount;
                continue;
            }
            // The first colour change only opens a block; a later one closes the open block with
            // every record since the last close, itself included. Example: CC, M, M, CC, M gives
            // block 1 four records and block 2 FirstStitch 3 with one record; a colour change as
            // the last record adds nothing.
            if (firstBlock) {
                firstBlock = false;
            } else {
                ++info.StitchCount;
                open.RecordCount = recordCounter;
                blocks.Emplace(open);
                recordCounter = 0;
            }
            ++info.ColorChangeCount;
            open = ColorBlock{};
            open.ColorIndex = r.Argument();
            open.FirstStitch = info.StitchCount;
            open.BlockNumber = info.ColorChangeCount;
        }
    }
    // The last block is closed even with no colour change at all, as a default block holding every
    // record.
    open.RecordCount = recordCounter;
    blocks.Emplace(open);
    extents.StoreIn(info);
    stitches.SetCurrent(saved);
}
