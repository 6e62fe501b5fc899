// Hands arbitrary frames to the parsers of the move, direct and design-memory
// replies; the design-list walk must stay inside the frame and the buffer's
// record limit, and every entry's text must stay short.
#include "machine/ConsoleMoves.h"
#include "machine/DirectMove.h"
#include "machine/PatternMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TReplyFrame frame(data, size < kReplyBufferSize ? size : kReplyBufferSize);
    (void)ConsoleMoves::ParseNeedleReply(frame);
    (void)ConsoleMoves::ParseDesignTop(frame);
    (void)DirectMove::ParseReply(frame);
    const PatternMemory::List list = PatternMemory::ParseList(frame);
    // A list without entries claims no bytes of the frame, however short it is.
    if (list.Entries.size() > PatternMemory::kMaxRecords ||
        (!list.Entries.empty() &&
         PatternMemory::kFirstRecord + list.Entries.size() * PatternMemory::kRecordSize > frame.Size()))
        std::abort();
    for (const PatternMemory::Entry& entry : list.Entries)
        if (entry.Number == 0 || PatternMemory::DisplayText(entry).size() > 3 + 1 + 8 + 2 + 8)
            std::abort();
    return 0;
}
