#pragma once
// Paints the strokes of a design preview: on a painter (a box's paint event)
// or into a white image of the box's size.
#include "design/DesignPreview.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <vector>

// Lines of pen width 1 in the palette colour of each stroke; a stroke before
// any colour change takes the painter's pen as it is.
void PaintPreviewStrokes(QPainter& painter, const std::vector<preview::TPreviewStroke>& strokes);

// A white image of width x height with the strokes drawn on it.
QImage PreviewImage(int width, int height, const std::vector<preview::TPreviewStroke>& strokes);
