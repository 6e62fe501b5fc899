// Hands arbitrary frames to the console's reply parsers; the design-list walk
// must stay inside the frame and every text must stay short.
#include "machine/ConsoleReplies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TReplyFrame frame(data, size < kReplyBufferSize ? size : kReplyBufferSize);
    const ConsoleReplies::MachineInfo info = ConsoleReplies::ParseMachineInfo(frame);
    if (ConsoleReplies::DesignName(info).size() > ConsoleReplies::kDesignNameLength)
        std::abort();
    (void)ConsoleReplies::MachineInfoText(info);
    (void)ConsoleReplies::ParseSpeedStitches(frame);
    (void)ConsoleReplies::ParseStitches(frame);
    (void)ConsoleReplies::ParseCapIndicators(frame);
    const ConsoleReplies::CurrentDesign current = ConsoleReplies::ParseCurrentDesign(frame);
    // Number (at most three digits), blank, 8 name characters, two blanks, stitches (at most 8 digits).
    if (current.Text.size() > 3 + 1 + 8 + 2 + 8)
        std::abort();
    return 0;
}
