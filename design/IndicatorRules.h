#pragma once
// When the main window's indicator panels show that a design carries sewing
// parameters: one rule per parameter dialog, read from the design's header.
#include "design/InfoHeader.h"

// Scale, angle, width change or conversion differs from its default.
bool AdjustIndicator(int scaleX, int scaleY, int angle, int width, int conversion);
bool AdjustIndicator(const DesignInfoHeader& header);
// More than one piece in all, a space, or any priority but X first.
bool RepeatIndicator(int priority, int piecesTotal, int spaceX, int spaceY);
bool RepeatIndicator(const DesignInfoHeader& header);
// A needle, borer or stop set for any of the first stopCount colour stops (at most 250).
bool NeedleIndicator(const DesignInfoHeader& header, int stopCount);
// The design is shifted.
bool OffsetIndicator(int offsetX, int offsetY);
bool OffsetIndicator(const DesignInfoHeader& header);
// A frame out at any of the first stopCount colour stops (at most 250).
bool FrameOutIndicator(const DesignInfoHeader& header, int stopCount);
