#pragma once
// What the needle selection dialog does to a design, without widgets: the
// needles shown, the needle colours, the speed-change codes, the texts of a
// colour stop in the list, and the edits of the working lists that the
// dialog copies back into the design.
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"
#include "design/ThreadPalette.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace needlerules {

inline constexpr int kNeedlePanels = 16;     // panels the dialog has
inline constexpr int kColoredNeedles = 15;   // needles that can be chosen and coloured
inline constexpr int kWorkNeedleSlots = 520; // one per colour stop the dialog keeps

using WorkNeedleTable = std::array<NeedleEntry, kWorkNeedleSlots>;
// Palette index per needle; index 0 unused.
using NeedleColors = std::array<int, kNeedlePanels + 1>;

// Needles shown for a machine of needleCount needles: 6 to 16 as they are,
// any other count 15.
int VisibleNeedles(int needleCount);
// Needles the remote needle dialog shows: 7, 8, 10, 12, 15 or 16 panels (9,
// 11, 13 and 14 fall to the next lower of them); for any other count all 16.
int RemoteVisibleNeedles(int needleCount);

// Settings section and default colour of needle n (1..16).
inline constexpr const char* kNeedleColorSection = "NDLCOL";
std::string NeedleColorName(int needle);
int NeedleColorDefault(int needle);
// A stored colour outside the palette reads as 0.
int ValidPaletteIndex(int value);

// Speed change: radio index 0..4 and the value stored in bits 1-3 of byte 1.
inline constexpr int kSpeedChoices = 5;
int SpeedValueOfChoice(int choice);
// -1 for a value that is none of the five.
int SpeedChoiceOfValue(int value);
// "sph", "sp1", "sp2", "spm"; empty for normal and unknown values.
std::string SpeedText(int value);
// Byte 1 after a speed change: the new value with the frame-out bit kept.
std::uint8_t WithSpeed(std::uint8_t byte1, int value);

// Palette index under (x, y) of the 320 x 256 palette: 16 rows of 16 cells
// 20 x 16; -1 outside it.
inline constexpr int kPaletteCellWidth = 20;
inline constexpr int kPaletteCellHeight = 16;
int PaletteIndexAt(int x, int y);

// One text on a list item, left offset and top offset from the item's corner.
struct ItemText {
    int x = 0;
    int y = 0;
    std::string text;
    bool onSwatch = false; // bold, in the swatch's contrast colour
    friend bool operator==(const ItemText&, const ItemText&) = default;
};
// Where a list draws a colour stop: the swatch and each text's left edge.
struct ItemLayout {
    int swatchLeft, swatchRight, stitchX, stopX, speedX, needleX, markX, borerX;
};
inline constexpr ItemLayout kNeedleItemLayout{38, 94, 106, 4, 168, 46, 76, 54};
inline constexpr ItemLayout kFrameOutItemLayout{48, 104, 116, 14, -1, 56, 86, 65}; // no speed shown
// The machine's stops in the remote needle list: no stitch number.
inline constexpr ItemLayout kRemoteNeedleItemLayout{48, 104, -1, 16, 128, 56, 86, 64};
// Every text drawn for a colour stop (first stitch, stop number, speed, then
// the marks on the swatch); a layout without a place for a text leaves it out.
std::vector<ItemText> ItemTexts(const ColorBlock& block, const ItemLayout& layout = kNeedleItemLayout);
// The same for stop stopNumber of the machine's stop table.
std::vector<ItemText> StopItemTexts(const NeedleEntry& stop, int stopNumber,
                                    const ItemLayout& layout = kRemoteNeedleItemLayout);
// The number right-aligned by leading blanks: stitch numbers to 11
// characters' width, stop numbers to 5 (two blanks per missing digit).
std::string StitchNumberText(int value);
std::string StopNumberText(int value);
// Font colour on a swatch: the inverse colour, or the swatch XOR 0xC0C0C0
// when the inverse lies too close to it.
ThreadColor SwatchFontColor(ThreadColor swatch);

// The working copies the dialog edits.
struct WorkLists {
    ColorBlockList& blocks;
    StitchList& stitches;
    WorkNeedleTable& table;
};

// Empties the working lists and fills them from the design: blocks with the
// needle bytes of the header (0 beyond its table), the stitch list record by
// record. The design lists keep their cursors.
void CopyDesignToWork(ColorBlockList& designBlocks, StitchList& designStitches,
                      const DesignInfoHeader& header, WorkLists work);

// Rebuilds the working lists with every needle cleared: block k colour k,
// colour-change record k argument k.
void ResetWork(ColorBlockList& designBlocks, StitchList& designStitches, WorkLists work);

// Moves the working cursors to stop index (0-based): block index + 1 and the
// (index + 1)-th colour-change record. False when there is no such block.
bool SelectStop(WorkLists work, int index);

// Needle n chosen for the current stop: the block takes colour, its needle
// byte becomes n (stop, borer and speed cleared, frame-out kept) unless it
// already has needle n, and the current colour-change record takes colour.
// True when the stop's flags were cleared.
bool ChooseNeedle(ColorBlock& block, StitchRecord* colorChange, int needle, int color);

// Copies the working lists into the design and stops 1..250 of the working
// table into the header; both design lists end on their first node.
void ApplyWork(ColorBlockList& designBlocks, StitchList& designStitches, DesignInfoHeader& header,
               WorkLists work);

// Every block whose needle is n takes colour.
void RecolorNeedle(ColorBlockList& blocks, int needle, int color);

// Commits the needle colours to the design: its blocks become copies of the
// working blocks coloured by their needle (needle 0: colour 0), and its
// stitch list a copy of the working one whose first stopCount colour changes
// take the colour of their stop's needle (in both lists).
void StoreColorsToDesign(const NeedleColors& colors, ColorBlockList& designBlocks, StitchList& designStitches,
                         WorkLists work, int stopCount);

// The colour of needle n: needles 1..15 from colors, any other 0.
int ColorOfNeedle(const NeedleColors& colors, int needle);

} // namespace needlerules

// The frame-out dialog's share of the same rules.
namespace frmoutrules {

// The three preset frame-out positions, in 0.1 mm.
enum class Preset { None, Left, Front, Right };
struct Position {
    int x = 0;
    int y = 0;
};
Position PresetPosition(Preset preset);
// The preset a header position is; None for any other.
Preset PresetOf(int x, int y);

// Byte 1 of a stop with its frame-out bit set or cleared, the speed kept.
std::uint8_t WithFrameOut(std::uint8_t byte1, bool on);

// The machine's stops in the remote frame-out list: the stop number (two
// blanks up to 9), no stitch number, no speed and no stop mark; on the
// swatch the needle with "@" for a stop where the frame goes out, else "B "
// (one pixel higher) for a borer stop, else the needle.
inline constexpr needlerules::ItemLayout kRemoteItemLayout{48, 104, -1, 20, -1, 56, 86, 65};
std::vector<needlerules::ItemText> RemoteItemTexts(const NeedleEntry& stop, int stopNumber);

// Copies the working blocks (all six fields) over the design's blocks and
// stops 1..min(stopCount, 250) of the working table into the header; the
// stitch list keeps its content. Both design lists end on their first node.
void ApplyWork(ColorBlockList& designBlocks, StitchList& designStitches, DesignInfoHeader& header,
               needlerules::WorkLists work, int stopCount);

} // namespace frmoutrules
