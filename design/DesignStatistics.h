#pragma once
// Statistics and colour blocks of a stitch list, the needle colour table
// hand-over and the disk space a saved design needs.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "design/StitchRecord.h"

// The needle position and the extents reached by a run of moves. Summed in
// 64 bits, so that no number of moves overflows; a length or extent beyond the
// range of DesignInfo is stored at the nearest value it holds.
class TRunningExtents {
public:
    void Move(int dx, int dy) {
        x_ += dx;
        y_ += dy;
        maxX_ = std::max(maxX_, x_);
        minX_ = std::min(minX_, x_);
        maxY_ = std::max(maxY_, y_);
        minY_ = std::min(minY_, y_);
    }
    std::int64_t X() const { return x_; }
    std::int64_t Y() const { return y_; }
    // Writes the extents, width and height into info.
    void StoreIn(DesignInfo& info) const;

private:
    std::int64_t x_ = 0, y_ = 0;
    std::int64_t maxX_ = 0, minX_ = 0, maxY_ = 0, minY_ = 0;
};

// Byte 0 of the needle entry of colour block k (from 1); 0 when unknown.
using BlockNeedleSource = std::function<int(int block)>;

// Fills info and appends one colour block per colour stop to the (empty)
// block list. blockNeedle gives each block's needle byte; leave it empty when
// information files are not read (the needle byte is then 0). When the list
// opens no block, a copy of spare receives the record count and is appended.
// The stitch list's cursor is left at its last record.
void BuildDesignStatistics(StitchList& stitches, DesignInfo& info, ColorBlockList& blocks,
                           const ColorBlock& spare, const BlockNeedleSource& blockNeedle = {});

// Clears the needle colour choices (entries 17 to 33) of the table that the
// needle and frame-out dialogs are about to edit, and hands it back.
NeedleColorTable* BindNeedleColorTable(NeedleColorTable& table);

// Bytes that saving the list as a tape with its information file needs:
// 3 per move or end record after the head (at least 1024) plus 3072. The
// list's cursor is kept.
std::uint64_t DesignFileSize(StitchList& stitches);
