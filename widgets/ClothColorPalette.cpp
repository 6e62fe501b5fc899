/*
 * Maps palette entries to their cells in the 320 by 256 box and back, filling rows of 16.
 */
#include "widgets/ClothColorPalette.h"

namespace ClothColorPalette {

CellRect CellOfIndex(int index) {
    const int row = index / kColumns;
    const int column = index % kColumns;
    return {column * kCellPitchX, row * kCellPitchY, kCellWidth, kCellHeight};
}

int IndexAt(int x, int y) {
    if (x < 0 || y < 0 || x >= kBoxWidth || y >= kBoxHeight)
        return -1;
    // A press at (45, 20) gives row 1, column 2, entry 18.
    return (y / kCellPitchY) * kColumns + x / kCellPitchX;
}

} // namespace ClothColorPalette
