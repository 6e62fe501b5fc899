// Feeds arbitrary reads of the USB read pipe, cut at arbitrary places, to the
// USB frame assembler; every frame it gives must fit the receive buffer and
// match its own length field.
#include "machine/UsbFrameAssembler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TUsbFrameAssembler assembler;
    std::size_t at = 0;
    while (at < size) {
        // First byte of each read: its length, and whether the state is reset before it.
        const std::uint8_t control = data[at++];
        const std::size_t piece = std::min<std::size_t>(size - at, 1 + control % 64 * 16);
        if (control == 0xFF)
            assembler.Reset();
        assembler.Feed(data + at, piece);
        at += piece;
        while (assembler.HasFrame()) {
            const TReplyFrame frame = assembler.TakeFrame();
            const std::size_t length = frame.Length();
            if (frame.Size() > kReplyBufferSize || frame.Byte(0) == 0 ||
                frame.Size() != kReplyHeaderSize + std::max<std::size_t>(length, 1))
                std::abort();
        }
    }
    return 0;
}
