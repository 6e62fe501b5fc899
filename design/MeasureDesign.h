#pragma once
// A design window's own statistics pass, run after every edit: it differs
// from the statistics taken at opening in that a colour change directly
// before the end counts as one stitch, and the blocks carry no needle byte.
#include "design/StitchRecord.h"

// Recomputes info and refills the (emptied) block list from the stitches;
// the stitch list's cursor is kept.
void MeasureDesign(StitchList& stitches, DesignInfo& info, ColorBlockList& blocks);
