/*
 * Pure rules behind the needle and frame-out dialogs: speed and needle-colour lookups, the texts
 * of one colour stop, and the list edits between a design and the dialog's working copies.
 * CopyDesignToWork and ResetWork fill the WorkLists from a design, SelectStop, ChooseNeedle and
 * RecolorNeedle edit blocks and records in place, and ApplyWork and StoreColorsToDesign copy them
 * back. Those copies clear and refill the design's block list and leave both design lists on their
 * first node.
 */
#include "design/NeedleRules.h"

#include <algorithm>
#include <memory>

namespace needlerules {

namespace {
// Machines with fewer needles than this, or more than the panels, show the coloured-needle count
// instead.
constexpr int kMinVisibleNeedles = 6;
constexpr int kDefaultNeedle16Color = 26;
constexpr int kPaletteColumns = 16;
constexpr int kPaletteRows = 16;
constexpr ThreadColor kColorMask = 0xFFFFFF;
constexpr ThreadColor kFallbackXor = 0xC0C0C0;
constexpr std::int64_t kMinContrast = 70000;

// A speed-change value with its list text; a choice's position in kSpeeds is its radio index.
struct SpeedChoice {
    int value;
    const char* text;
};
constexpr std::array<SpeedChoice, kSpeedChoices> kSpeeds{
    {{0, ""}, {10, "sph"}, {8, "sp1"}, {6, "sp2"}, {2, "spm"}}};

// Example: Padded(42, {100, 10}) adds two blanks for 100 and none for 10, giving "  42";
// StitchNumberText(7) is ten blanks and "7".
std::string Padded(int value, std::initializer_list<int> limits) {
    // Two blanks for every limit the value stays below, counted from the largest.
    std::string blanks;
    for (int limit : limits)
        if (value < limit)
            blanks += "  ";
    return blanks + std::to_string(value);
}

std::string NeedleText(int needle) {
    return needle < 10 ? "  " + std::to_string(needle) : std::to_string(needle);
}

// Copies each record by value in list order after emptying the target; the source is walked by
// links, so its cursor does not move.
template <typename T> void CopyList(TDblList<T>& from, TDblList<T>& to) {
    to.Clear();
    for (auto* node = from.Head(); node; node = node->next)
        to.Emplace(*node->data);
}
} // namespace

// Example: 8 shows 8 panels, while 5 and 20 show 15.
int VisibleNeedles(int needleCount) {
    return needleCount >= kMinVisibleNeedles && needleCount <= kNeedlePanels ? needleCount : kColoredNeedles;
}

// Counts not listed here, 9 among them, give all 16 panels.
int RemoteVisibleNeedles(int needleCount) {
    switch (needleCount) {
    case 7:
    case 8:
    case 15:
    case 16:
        return needleCount;
    case 10:
    case 11:
        return 10;
    case 12:
    case 13:
    case 14:
        return 12;
    default:
        return kNeedlePanels;
    }
}

std::string NeedleColorName(int needle) {
    return "NdlCol" + std::to_string(needle);
}

int NeedleColorDefault(int needle) {
    return needle == kNeedlePanels ? kDefaultNeedle16Color : DefaultNeedlePaletteIndex(needle);
}

int ValidPaletteIndex(int value) {
    return value >= 0 && value < kThreadPaletteSize ? value : 0;
}

// A choice outside 0..4 gives 0, the same as normal speed.
int SpeedValueOfChoice(int choice) {
    return choice >= 0 && choice < kSpeedChoices ? kSpeeds[static_cast<std::size_t>(choice)].value : 0;
}

int SpeedChoiceOfValue(int value) {
    for (int i = 0; i < kSpeedChoices; ++i)
        if (kSpeeds[static_cast<std::size_t>(i)].value == value)
            return i;
    return -1;
}

// Choice 0's text is empty, so normal speed and unknown values both yield no text.
std::string SpeedText(int value) {
    const int choice = SpeedChoiceOfValue(value);
    return choice < 0 ? std::string() : kSpeeds[static_cast<std::size_t>(choice)].text;
}

// All five speed values are even, so they leave bit 0 alone; e.g. byte1 0x0B (frame out, value 10)
// with value 6 gives 0x07.
std::uint8_t WithSpeed(std::uint8_t byte1, int value) {
    return static_cast<std::uint8_t>((value & 0xFF) | (byte1 & NeedleEntry::kFrameOutBit));
}

// Example: (45, 20) is column 45/20 = 2 and row 20/16 = 1, so index 2 + 16 = 18.
int PaletteIndexAt(int x, int y) {
    if (x < 0 || y < 0 || x >= kPaletteColumns * kPaletteCellWidth || y >= kPaletteRows * kPaletteCellHeight)
        return -1;
    return x / kPaletteCellWidth + kPaletteColumns * (y / kPaletteCellHeight);
}

std::string StitchNumberText(int value) {
    return Padded(value, {100000, 10000, 1000, 100, 10});
}

std::string StopNumberText(int value) {
    return Padded(value, {100, 10});
}

// Example: 0x808080 has inverse 0x7F7F7F, a difference of -65793 inside the bound, so the font is
// 0x808080 ^ 0xC0C0C0 = 0x404040; black gets white. Bits above 24 are dropped first.
ThreadColor SwatchFontColor(ThreadColor swatch) {
    swatch &= kColorMask;
    const ThreadColor inverse = swatch ^ kColorMask;
    const std::int64_t distance = static_cast<std::int64_t>(inverse) - static_cast<std::int64_t>(swatch);
    if (distance > -kMinContrast && distance < kMinContrast)
        return swatch ^ kFallbackXor;
    return inverse;
}

// Texts come in drawing order, and a negative stitchX or speedX drops that text. Frame out wins:
// its needle and "@" are returned without stop or borer marks. Otherwise a stop shows the needle
// and "*", a borer adds "B ", and a borer without a stop shows no needle number.
std::vector<ItemText> ItemTexts(const ColorBlock& block, const ItemLayout& layout) {
    std::vector<ItemText> texts;
    if (layout.stitchX >= 0)
        texts.push_back({layout.stitchX, 2, StitchNumberText(block.FirstStitch), false});
    texts.push_back({layout.stopX, 2, StopNumberText(block.BlockNumber), false});
    const auto byte0 = static_cast<std::uint8_t>(block.NeedleByte);
    const auto byte1 = static_cast<std::uint8_t>(block.NeedleFlags);
    const std::string speed = SpeedText(byte1 & ~NeedleEntry::kFrameOutBit & 0xFF);
    if (!speed.empty() && layout.speedX >= 0)
        texts.push_back({layout.speedX, 1, speed, false});
    const std::string needle = NeedleText(byte0 & NeedleEntry::kNeedleMask);
    if (byte1 & NeedleEntry::kFrameOutBit) {
        texts.push_back({layout.needleX, 1, needle, true});
        texts.push_back({layout.markX, 1, "@", true});
        return texts;
    }
    const bool stop = byte0 & NeedleEntry::kStopBit;
    const bool borer = byte0 & NeedleEntry::kBorerBit;
    if (stop) {
        texts.push_back({layout.needleX, 1, needle, true});
        texts.push_back({layout.markX, 1, "*", true});
    }
    if (borer)
        texts.push_back({layout.borerX, 1, "B ", true});
    if (!stop && !borer)
        texts.push_back({layout.needleX, 1, needle, true});
    return texts;
}

// Only the stop number and the two bytes are set; other fields keep ColorBlock's defaults, which
// reach the output only through a layout with a stitch column.
std::vector<ItemText> StopItemTexts(const NeedleEntry& stop, int stopNumber, const ItemLayout& layout) {
    ColorBlock block;
    block.BlockNumber = stopNumber;
    block.NeedleByte = stop.Byte0;
    block.NeedleFlags = stop.Byte1;
    return ItemTexts(block, layout);
}

// Block k takes stop k of the header, which reads empty past 250. Only the first 520 blocks get a
// table slot, and since the table is emptied first, slots past the last block are empty.
void CopyDesignToWork(ColorBlockList& designBlocks, StitchList& designStitches,
                      const DesignInfoHeader& header, WorkLists work) {
    work.blocks.Clear();
    work.table.fill(NeedleEntry{});
    int k = 0;
    for (auto* node = designBlocks.Head(); node; node = node->next) {
        ++k;
        const NeedleEntry entry = header.Stop(k);
        ColorBlock copy = *node->data;
        copy.NeedleByte = entry.Byte0;
        copy.NeedleFlags = entry.Byte1;
        work.blocks.Append(std::make_unique<ColorBlock>(copy));
        if (k <= kWorkNeedleSlots)
            work.table[static_cast<std::size_t>(k - 1)] = entry;
    }
    CopyList(designStitches, work.stitches);
    work.blocks.First();
    work.stitches.First();
}

void ResetWork(ColorBlockList& designBlocks, StitchList& designStitches, WorkLists work) {
    work.blocks.Clear();
    int k = 0;
    for (auto* node = designBlocks.Head(); node; node = node->next) {
        ++k;
        ColorBlock copy = *node->data;
        copy.ColorIndex = k;
        copy.NeedleByte = 0;
        copy.NeedleFlags = 0;
        work.blocks.Append(std::make_unique<ColorBlock>(copy));
        if (k <= kWorkNeedleSlots)
            work.table[static_cast<std::size_t>(k - 1)] = NeedleEntry{};
    }
    CopyList(designStitches, work.stitches);
    // Each colour-change record, the opening one included, gets its ordinal in byte 1; the cast
    // wraps the 256th to 0.
    int change = 0;
    for (auto* node = work.stitches.Head(); node; node = node->next)
        if (node->data->Is(StitchFunction::ColorChange))
            node->data->Byte1 = static_cast<std::uint8_t>(++change);
    work.blocks.First();
    work.stitches.First();
}

// Example: index 2 puts the block cursor on the third block and the stitch cursor on the third
// colour change. With fewer colour changes the stitch cursor stays where it was, and the result is
// still true.
bool SelectStop(WorkLists work, int index) {
    if (index < 0)
        return false;
    auto* block = work.blocks.Head();
    for (int i = 0; block && i < index; ++i)
        block = block->next;
    if (!block)
        return false;
    work.blocks.SetCurrent(block);
    int change = -1;
    for (auto* node = work.stitches.Head(); node; node = node->next)
        if (node->data->Is(StitchFunction::ColorChange) && ++change == index) {
            work.stitches.SetCurrent(node);
            break;
        }
    return true;
}

// The needle is compared after masking and stored masked, so needle 64 becomes 0. On a change,
// byte 0 loses stop and borer, and WithSpeed with 0 leaves only the frame-out bit in the flags. A
// null or non-colour-change record is left alone.
bool ChooseNeedle(ColorBlock& block, StitchRecord* colorChange, int needle, int color) {
    block.ColorIndex = color;
    bool cleared = false;
    if ((block.NeedleByte & NeedleEntry::kNeedleMask) != needle) {
        block.NeedleByte = needle & NeedleEntry::kNeedleMask;
        block.NeedleFlags = WithSpeed(static_cast<std::uint8_t>(block.NeedleFlags), 0);
        cleared = true;
    }
    if (colorChange && colorChange->Is(StitchFunction::ColorChange))
        colorChange->Byte1 = static_cast<std::uint8_t>(color);
    return cleared;
}

// Slots 251..520 of the working table reach no header entry.
void ApplyWork(ColorBlockList& designBlocks, StitchList& designStitches, DesignInfoHeader& header,
               WorkLists work) {
    designBlocks.Clear();
    for (auto* node = work.blocks.Head(); node; node = node->next) {
        ColorBlock copy = *node->data;
        copy.NeedleFlags = 0; // the design's blocks carry the needle byte only
        designBlocks.Append(std::make_unique<ColorBlock>(copy));
    }
    for (int k = 1; k <= kNeedleEntryCount; ++k)
        header.NeedleTable[static_cast<std::size_t>(k - 1)] = work.table[static_cast<std::size_t>(k - 1)];
    CopyList(work.stitches, designStitches);
    designBlocks.First();
    designStitches.First();
}

// Needle 0 matches every block that has no needle chosen.
void RecolorNeedle(ColorBlockList& blocks, int needle, int color) {
    for (auto* node = blocks.Head(); node; node = node->next)
        if ((node->data->NeedleByte & NeedleEntry::kNeedleMask) == needle)
            node->data->ColorIndex = color;
}

int ColorOfNeedle(const NeedleColors& colors, int needle) {
    return needle >= 1 && needle <= kColoredNeedles ? colors[static_cast<std::size_t>(needle)] : 0;
}

// Colour change i in the working stitches takes stopColors[i] only while i is below both stopCount
// and the block count; the rest keep byte 1. The working stitches are thus changed too, while the
// working blocks are not.
void StoreColorsToDesign(const NeedleColors& colors, ColorBlockList& designBlocks, StitchList& designStitches,
                         WorkLists work, int stopCount) {
    std::vector<int> stopColors;
    designBlocks.Clear();
    for (auto* node = work.blocks.Head(); node; node = node->next) {
        ColorBlock copy = *node->data;
        copy.ColorIndex = ColorOfNeedle(colors, copy.NeedleByte & NeedleEntry::kNeedleMask);
        copy.NeedleFlags = 0;
        stopColors.push_back(copy.ColorIndex);
        designBlocks.Append(std::make_unique<ColorBlock>(copy));
    }
    std::size_t change = 0;
    for (auto* node = work.stitches.Head(); node; node = node->next) {
        if (!node->data->Is(StitchFunction::ColorChange))
            continue;
        if (static_cast<int>(change) < stopCount && change < stopColors.size())
            node->data->Byte1 = static_cast<std::uint8_t>(stopColors[change]);
        ++change;
    }
    CopyList(work.stitches, designStitches);
    designBlocks.First();
    designStitches.First();
}

} // namespace needlerules

namespace frmoutrules {

namespace {
constexpr int kPresetSide = 1000;
constexpr int kPresetDepth = 1000;
} // namespace

// Left lies at positive X and Right at negative X, all three at the same depth; None is the
// origin.
Position PresetPosition(Preset preset) {
    switch (preset) {
    case Preset::Left:
        return {kPresetSide, kPresetDepth};
    case Preset::Front:
        return {0, kPresetDepth};
    case Preset::Right:
        return {-kPresetSide, kPresetDepth};
    case Preset::None:
        break;
    }
    return {};
}

// None is never matched, so (0, 0) also gives None.
Preset PresetOf(int x, int y) {
    for (Preset preset : {Preset::Left, Preset::Front, Preset::Right}) {
        const Position p = PresetPosition(preset);
        if (p.x == x && p.y == y)
            return preset;
    }
    return Preset::None;
}

std::uint8_t WithFrameOut(std::uint8_t byte1, bool on) {
    return static_cast<std::uint8_t>(on ? (byte1 | NeedleEntry::kFrameOutBit)
                                        : (byte1 & ~NeedleEntry::kFrameOutBit));
}

// Frame out is checked before borer, and the stop bit is ignored; only the borer mark sits at y 0.
std::vector<needlerules::ItemText> RemoteItemTexts(const NeedleEntry& stop, int stopNumber) {
    const needlerules::ItemLayout& layout = kRemoteItemLayout;
    const std::string number = std::to_string(stopNumber);
    const std::string needle = (stop.Needle() <= 9 ? "  " : "") + std::to_string(stop.Needle());
    std::vector<needlerules::ItemText> texts{{layout.stopX, 2, stopNumber <= 9 ? "  " + number : number, false}};
    if (stop.FrameOut()) {
        texts.push_back({layout.needleX, 1, needle, true});
        texts.push_back({layout.markX, 1, "@", true});
    } else if (stop.Borer()) {
        texts.push_back({layout.borerX, 0, "B ", true});
    } else {
        texts.push_back({layout.needleX, 1, needle, true});
    }
    return texts;
}

// Unlike needlerules::ApplyWork the blocks keep NeedleFlags, and with stopCount 0 or below no
// header entry changes. The stitches are untouched; only their cursor moves.
void ApplyWork(ColorBlockList& designBlocks, StitchList& designStitches, DesignInfoHeader& header,
               needlerules::WorkLists work, int stopCount) {
    designBlocks.Clear();
    for (auto* node = work.blocks.Head(); node; node = node->next)
        designBlocks.Append(std::make_unique<ColorBlock>(*node->data));
    const int stops = std::min(stopCount, kNeedleEntryCount);
    for (int k = 1; k <= stops; ++k)
        header.NeedleTable[static_cast<std::size_t>(k - 1)] = work.table[static_cast<std::size_t>(k - 1)];
    designBlocks.First();
    designStitches.First();
}

} // namespace frmoutrules
