#pragma once
// The reference renderer: the design drawing with one line call per segment
// and nothing left out, against which the tests check the drawing pixel for
// pixel. Same signatures as the drawing's own routines.
#include "widgets/DesignDrawing.h"

namespace referencedrawing {

drawing::DrawPosition DrawPlainStitches(QImage& image, const drawing::DrawingState& state,
                                        const StitchList& stitches);
drawing::DrawPosition DrawStitches(QImage& image, const drawing::DrawingState& state,
                                   const StitchList& stitches, const ColorBlockList& blocks);
void DrawNeedlePoints(QImage& image, const drawing::DrawingState& state, const StitchList& stitches,
                      const ColorBlockList& blocks);
void DrawAdjustedPreview(QImage& image, const drawing::DrawingState& state, const StitchList& stitches,
                         const drawing::AdjustParameters& adjust);
void DrawAdjustedNeedlePoints(QImage& image, const drawing::DrawingState& state, const StitchList& stitches,
                              const drawing::AdjustParameters& adjust);
void DrawStitchCursor(QImage& image, drawing::DrawingState& state, std::int32_t x, std::int32_t y,
                      bool erase);
// One whole repaint: background, stitches or preview, needle points, cursor.
void Paint(QImage& image, drawing::DrawingState& state, const drawing::PaintSources& sources);

} // namespace referencedrawing
