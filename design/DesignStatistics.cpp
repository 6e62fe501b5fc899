/*
 * Walks a stitch list once to fill a DesignInfo and cut the list into colour blocks. It also works
 * out the disk space a saved design needs and clears a needle colour table. BuildDesignStatistics
 * starts the list's shared cursor at First() and leaves it on the last record visited, while
 * DesignFileSize saves the cursor and puts it back. Extents are summed in 64 bits and narrowed to
 * DesignInfo's 32-bit fields only in StoreIn.
 */
#include "design/DesignStatistics.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace {

constexpr std::uint64_t kTapeRecordSize = 3;
constexpr std::uint64_t kMinimumTapeBytes = 1024;
constexpr std::uint64_t kInfoFileBytes = 3072;

std::int32_t Clamp32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

void TRunningExtents::StoreIn(DesignInfo& info) const {
    info.MaxX = Clamp32(maxX_);
    info.MinX = Clamp32(minX_);
    info.MaxY = Clamp32(maxY_);
    info.MinY = Clamp32(minY_);
    // Width and height are taken from the 64-bit extents before narrowing. So maxX 2,000,000,000
    // and minX -2,000,000,000 give INT32_MAX rather than a wrapped negative.
    info.Width = Clamp32(maxX_ - minX_);
    info.Height = Clamp32(maxY_ - minY_);
}

void BuildDesignStatistics(StitchList& stitches, DesignInfo& info, ColorBlockList& blocks,
                           const ColorBlock& spare, const BlockNeedleSource& blockNeedle) {
    info = DesignInfo{};
    stitches.First();
    blocks.First();
    TRunningExtents extents;
    std::int32_t recordCounter = 0;
    std::unique_ptr<ColorBlock> open;

    // The change is counted first, so block numbers and blockNeedle's argument start at 1.
    // FirstStitch is the number of stitches counted before the block opens.
    auto newBlock = [&](const StitchRecord& record) {
        ++info.ColorChangeCount;
        auto block = std::make_unique<ColorBlock>();
        block->ColorIndex = record.Argument();
        block->FirstStitch = info.StitchCount;
        block->BlockNumber = info.ColorChangeCount;
        block->NeedleByte = blockNeedle ? blockNeedle(info.ColorChangeCount) : 0;
        return block;
    };

    StitchList::Node* last = stitches.GetCurrent();
    for (StitchRecord* record = stitches.CurrentData(); record; record = stitches.Next()) {
        last = stitches.GetCurrent();
        // Every record is counted, function records included, and the colour change that opens a
        // block lands in the previous block's count. For M M CC M M CC M End, the first block gets
        // 6 records and the second 2.
        ++recordCounter;
        if (record->IsMove()) {
            ++info.StitchCount;
            extents.Move(record->X(), record->Y());
            continue;
        }
        if (!record->Is(StitchFunction::ColorChange))
            continue;
        // A colour change opens a block unless nothing, or only the end, follows it.
        StitchList::Node* here = stitches.GetCurrent();
        const StitchRecord* following = stitches.Next();
        stitches.SetCurrent(here);
        if (!following || following->Is(StitchFunction::End))
            continue;
        if (open) {
            ++info.StitchCount; // each colour change after the first counts as a stitch
            open->RecordCount = recordCounter;
            blocks.Append(std::move(open));
            recordCounter = 0;
        }
        open = newBlock(*record);
    }
    // The loop ends with the cursor run off the end; this puts it back on the last record seen.
    stitches.SetCurrent(last);

    // No colour change opened a block, so the spare copy takes every record.
    if (!open)
        open = std::make_unique<ColorBlock>(spare);
    open->RecordCount = recordCounter;
    blocks.Append(std::move(open));
    extents.StoreIn(info);
}

// Only entries kColorBase to kSize - 1 are zeroed; entries below kColorBase keep their values.
NeedleColorTable* BindNeedleColorTable(NeedleColorTable& table) {
    for (int i = NeedleColorTable::kColorBase; i < NeedleColorTable::kSize; ++i)
        table.Entries[static_cast<std::size_t>(i)] = 0;
    return &table;
}

std::uint64_t DesignFileSize(StitchList& stitches) {
    StitchList::Node* saved = stitches.GetCurrent();
    std::uint64_t count = 0;
    stitches.First();
    if (stitches.CurrentData()) {
        // Starting with Next() skips the head record.
        for (const StitchRecord* record = stitches.Next(); record; record = stitches.Next()) {
            if (!record->Is(StitchFunction::ColorChange) && !record->Is(StitchFunction::JumpMarker) &&
                !record->Is(StitchFunction::Reserved))
                ++count;
        }
    }
    stitches.SetCurrent(saved);
    // 100 counted records give 300 bytes, raised to 1024, so 4096 in all; 500 records give 1500 +
    // 3072 = 4572.
    std::uint64_t bytes = std::max(count * kTapeRecordSize, kMinimumTapeBytes);
    return bytes + kInfoFileBytes;
}
