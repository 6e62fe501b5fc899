#pragma once
// Layout of the cloth-colour palette: 16 rows of 16 cells, one cell per
// thread-palette entry, with one pixel column and row of background between cells.

namespace ClothColorPalette {

inline constexpr int kColumns = 16;
inline constexpr int kRows = 16;
inline constexpr int kCellPitchX = 20;
inline constexpr int kCellPitchY = 16;
inline constexpr int kCellWidth = 19;                    // pixels 20c .. 20c + 18
inline constexpr int kCellHeight = 15;                   // pixels 16r .. 16r + 14
inline constexpr int kBoxWidth = kColumns * kCellPitchX; // 320
inline constexpr int kBoxHeight = kRows * kCellPitchY;   // 256

struct CellRect {
    int left;
    int top;
    int width;
    int height;
};

// The cell of palette entry index (0..255).
CellRect CellOfIndex(int index);

// The palette entry picked by a press at (x, y) of the box: the cell whose
// pitch holds the point, gaps included; -1 outside the box.
int IndexAt(int x, int y);

} // namespace ClothColorPalette
