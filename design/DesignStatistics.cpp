#include "design/DesignStatistics.h"

#include <algorithm>
#include <memory>

namespace {

constexpr std::uint64_t kTapeRecordSize = 3;
constexpr std::uint64_t kMinimumTapeBytes = 1024;
constexpr std::uint64_t kInfoFileBytes = 3072;

} // namespace

void BuildDesignStatistics(StitchList& stitches, DesignInfo& info, ColorBlockList& blocks,
                           const ColorBlock& spare, const BlockNeedleSource& blockNeedle) {
    info = DesignInfo{};
    stitches.First();
    blocks.First();
    int x = 0;
    int y = 0;
    std::int32_t recordCounter = 0;
    std::unique_ptr<ColorBlock> open;

    auto openBlock = [&](const StitchRecord& record) {
        ++info.ColorChangeCount;
        open = std::make_unique<ColorBlock>();
        open->ColorIndex = record.Argument();
        open->FirstStitch = info.StitchCount;
        open->BlockNumber = info.ColorChangeCount;
        open->NeedleByte = blockNeedle ? blockNeedle(info.ColorChangeCount) : 0;
    };

    StitchList::Node* last = stitches.GetCurrent();
    for (StitchRecord* record = stitches.CurrentData(); record; record = stitches.Next()) {
        last = stitches.GetCurrent();
        ++recordCounter;
        if (record->IsMove()) {
            ++info.StitchCount;
            x += record->X();
            y += record->Y();
            info.MaxX = std::max(info.MaxX, x);
            info.MinX = std::min(info.MinX, x);
            info.MaxY = std::max(info.MaxY, y);
            info.MinY = std::min(info.MinY, y);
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
        openBlock(*record);
    }
    stitches.SetCurrent(last);

    if (!open)
        open = std::make_unique<ColorBlock>(spare);
    open->RecordCount = recordCounter;
    blocks.Append(std::move(open));
    info.Width = info.MaxX - info.MinX;
    info.Height = info.MaxY - info.MinY;
}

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
        for (const StitchRecord* record = stitches.Next(); record; record = stitches.Next()) {
            if (!record->Is(StitchFunction::ColorChange) && !record->Is(StitchFunction::JumpMarker) &&
                !record->Is(StitchFunction::Reserved))
                ++count;
        }
    }
    stitches.SetCurrent(saved);
    std::uint64_t bytes = std::max(count * kTapeRecordSize, kMinimumTapeBytes);
    return bytes + kInfoFileBytes;
}
