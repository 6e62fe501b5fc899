// Feeds arbitrary line bytes, cut at arbitrary places and with arbitrary
// pauses, to the reply assembler; every frame it gives must be well formed.
#include "machine/ReplyFrame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TReplyAssembler assembler;
    std::int64_t now = 0;
    std::size_t at = 0;
    while (at < size) {
        // First byte of each piece: its length and the pause before it.
        const std::uint8_t control = data[at++];
        const std::size_t piece = std::min<std::size_t>(size - at, 1 + control % 64 * 16);
        now += (control & 0x80) ? TReplyAssembler::kStallMs : control % 8;
        if (control & 0x40)
            assembler.DropIfStalled(now); // the reader found the line silent
        assembler.Feed(data + at, piece, now);
        at += piece;
        while (assembler.HasFrame()) {
            const TReplyFrame frame = assembler.TakeFrame();
            if (frame.Size() < kReplyHeaderSize || frame.Size() > kReplyBufferSize || !frame.HasReplyMark() ||
                frame.Size() != kReplyHeaderSize + frame.Length())
                std::abort();
            (void)frame.U32(frame.Size() - 1); // reads past the end give 0
        }
    }
    return 0;
}
