#pragma once
// Statistics and colour blocks of a stitch list, the needle colour table
// hand-over and the disk space a saved design needs.
#include <cstdint>
#include <functional>

#include "design/StitchRecord.h"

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
