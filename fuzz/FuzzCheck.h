#pragma once
// What every design read must give, whatever the input: a list that opens
// with a colour change and holds only moves within range and known functions,
// and that statistics and every tape writer take.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "design/DesignStatistics.h"
#include "design/NewQimraTape.h"

inline void FuzzRequire(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

// selector (an input byte) picks the one tape coding the list is written in
// and read back from, so each input costs one round trip, not three.
inline void FuzzCheckList(StitchList& list, std::uint8_t selector) {
    list.First();
    const StitchRecord* first = list.CurrentData();
    FuzzRequire(first && first->Is(StitchFunction::ColorChange), "list opens with a colour change");
    for (const StitchRecord* r = first; r; r = list.Next()) {
        FuzzRequire(r->IsMove() || (r->Byte0 >= 0x80 && r->Byte0 <= 0x82), "record is a move or a function");
        if (r->IsMove())
            FuzzRequire(r->Y() >= -kMaxStitchMove && r->Y() <= kMaxStitchMove, "Y within range");
    }
    DesignInfo info;
    ColorBlockList blocks;
    BuildDesignStatistics(list, info, blocks, ColorBlock{});
    FuzzRequire(!blocks.Empty(), "at least one colour block");
    FuzzRequire(DesignFileSize(list) >= 4096, "file size estimate");
    const int coding = 1 + selector % 3;
    std::vector<std::uint8_t> tape = TNewQimraTape(list).EncodeTape(coding);
    StitchList back;
    TNewQimraTape(back).DecodeTape(coding, tape.data(), tape.size());
    DesignInfo backInfo;
    ColorBlockList backBlocks;
    BuildDesignStatistics(back, backInfo, backBlocks, ColorBlock{});
}

// The input's first byte, or 0 for an empty input.
inline std::uint8_t FuzzSelector(const std::uint8_t* data, std::size_t size) {
    return size > 0 ? data[0] : 0;
}
