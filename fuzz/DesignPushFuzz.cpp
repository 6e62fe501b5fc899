// A machine's design push: any series of blocks, well-numbered or not, keeps
// at most the largest push's records, acknowledges only in a push, and a
// completed push gives a stitch list that opens with a colour change, holds
// only moves within range and ends once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "machine/DesignPush.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    designpush::TDesignPush push;
    std::size_t at = 0;
    while (at < size) {
        // A control byte: the block's number and count (small, so whole pushes
        // happen) and how many of the following bytes are its records.
        const std::uint8_t control = data[at++];
        std::vector<std::uint8_t> block =
            TReplyFrame::Make('M', 'M', 'D', 'S', std::vector<std::uint8_t>(4, 0));
        block[designpush::kBlockNumberOffset] = control & 0x07;
        block[designpush::kBlockTotalOffset] = (control >> 3) & 0x07;
        if (control & 0x40)
            block[designpush::kBlockTotalOffset + 1] = 0x10; // beyond the largest push
        const std::size_t body = std::min<std::size_t>(size - at, 1 + (control & 0x80 ? 255 : 31));
        block.insert(block.end(), data + at, data + at + body);
        at += body;
        bool started = false;
        const designpush::TBlockAnswer answer = push.OnBlock(TReplyFrame(block), started);
        FuzzRequire(push.Records().size() <= designpush::kMaxBlocks * designpush::kRecordsPerBlock,
                    "no more records than the largest push");
        FuzzRequire(answer != designpush::TBlockAnswer::Acknowledge || push.Receiving(),
                    "only a push in progress is acknowledged");
        if (answer != designpush::TBlockAnswer::Complete)
            continue;
        StitchList stitches;
        designpush::PushedDesignStitches(push.Records(), stitches);
        stitches.First();
        const StitchRecord* first = stitches.CurrentData();
        FuzzRequire(first && first->Is(StitchFunction::ColorChange), "a pushed design opens with a colour");
        bool ended = false;
        for (const StitchRecord* r = stitches.Next(); r; r = stitches.Next()) {
            FuzzRequire(!ended, "nothing follows the end");
            if (r->IsMove())
                FuzzRequire(r->Y() >= -kMaxStitchMove && r->Y() <= kMaxStitchMove, "moves within range");
            else
                FuzzRequire(ended = r->Is(StitchFunction::End), "a record is a move or the end");
        }
        FuzzRequire(ended, "a pushed design ends");
    }
    return 0;
}
