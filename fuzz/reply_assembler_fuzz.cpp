// Feeds arbitrary line bytes, cut at arbitrary places and with arbitrary
// pauses of a fake clock, to the reply assembler under the serial line's
// rules or the network's limits; every frame it gives must be well formed and
// within the limits, and a partial frame never outlives its time.
#include "machine/ReplyFrame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void Require(bool condition) {
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the rules: the serial line's, or the network's.
    const bool network = data[0] & 1;
    const TReplyLimits limits = network ? kLanReplyLimits : TReplyLimits{};
    TReplyAssembler assembler(limits);
    std::int64_t now = 0;
    std::size_t at = 1;
    while (at < size) {
        // First byte of each piece: its length and the pause before it, up to
        // past the longest time a partial frame may take.
        const std::uint8_t control = data[at++];
        const std::size_t piece = std::min<std::size_t>(size - at, 1 + control % 64 * 16);
        now +=
            (control & 0x80) ? (control & 0x20 ? limits.BodyMs + 1 : TReplyAssembler::kStallMs) : control % 8;
        if (control & 0x40) {
            // The reader found the line silent: a partial frame whose time is up goes.
            const std::int64_t deadline = assembler.PartialDeadlineMs();
            const bool dropped = assembler.DropIfStalled(now);
            if (network && deadline >= 0)
                Require(dropped == (now >= deadline));
            if (dropped)
                Require(!assembler.HasPartial());
        }
        const std::size_t droppedBefore = assembler.DroppedFrames();
        assembler.Feed(data + at, piece, now);
        at += piece;
        Require(assembler.DroppedFrames() >= droppedBefore);
        if (network)
            Require(assembler.HasPartial() == (assembler.PartialDeadlineMs() >= 0));
        else
            Require(assembler.PartialDeadlineMs() < 0);
        // A partial frame's time runs from no later than now.
        if (network && assembler.HasPartial())
            Require(assembler.PartialDeadlineMs() <= now + std::max(limits.HeaderMs, limits.BodyMs));
        while (assembler.HasFrame()) {
            const TReplyFrame frame = assembler.TakeFrame();
            Require(frame.Size() >= kReplyHeaderSize && frame.Size() <= kReplyBufferSize &&
                    frame.HasReplyMark() && frame.Size() == kReplyHeaderSize + frame.Length());
            if (network)
                Require(frame.Byte(2) == 'U' && frame.Length() > 0 && frame.Length() <= limits.MaxLength);
            (void)frame.U32(frame.Size() - 1); // reads past the end give 0
        }
    }
    return 0;
}
