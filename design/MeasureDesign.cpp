#include "design/MeasureDesign.h"

#include <algorithm>

void MeasureDesign(StitchList& stitches, DesignInfo& info, ColorBlockList& blocks) {
    info = DesignInfo{};
    blocks.Clear();
    auto* saved = stitches.GetCurrent();

    int x = 0;
    int y = 0;
    int recordCounter = 0;
    bool firstBlock = true;
    ColorBlock open{};

    for (auto* node = stitches.Head(); node; node = node->next) {
        const StitchRecord& r = *node->data;
        ++recordCounter;
        if (r.IsMove()) {
            ++info.StitchCount;
            x += r.X();
            y += r.Y();
            info.MaxX = std::max(info.MaxX, x);
            info.MinX = std::min(info.MinX, x);
            info.MaxY = std::max(info.MaxY, y);
            info.MinY = std::min(info.MinY, y);
        } else if (r.Is(StitchFunction::ColorChange)) {
            if (!node->next)
                continue;
            if (node->next->data->Is(StitchFunction::End)) {
                ++info.StitchCount;
                continue;
            }
            if (firstBlock) {
                firstBlock = false;
            } else {
                ++info.StitchCount;
                open.RecordCount = recordCounter;
                blocks.Emplace(open);
                recordCounter = 0;
            }
            ++info.ColorChangeCount;
            open = ColorBlock{};
            open.ColorIndex = r.Argument();
            open.FirstStitch = info.StitchCount;
            open.BlockNumber = info.ColorChangeCount;
        }
    }
    open.RecordCount = recordCounter;
    blocks.Emplace(open);
    info.Width = info.MaxX - info.MinX;
    info.Height = info.MaxY - info.MinY;
    stitches.SetCurrent(saved);
}
