/*
 * Reads and builds the machine's colour-stop tables for the needle and frame-out commands. Parsers
 * take a count byte and 2-byte NeedleEntry pairs at fixed offsets through ReadStops, so entries
 * past a short frame come back as 00 00. Builders start from SetFrameTemplate, a zeroed body
 * behind the header with the command letters filled in, then write the separators, the count and
 * the stops. Slots after the last stop written stay 00 00.
 */
#include "machine/RemoteStopFrames.h"

#include "machine/CommandFrame.h"

#include <algorithm>

namespace remoteframes {

namespace {
constexpr std::size_t kNeedleCountOffset = 9;
constexpr std::size_t kNeedleStopsOffset = 10;
constexpr std::size_t kFrameOutXOffset = 10;
constexpr std::size_t kFrameOutYOffset = 13;
constexpr std::size_t kFrameOutCountOffset = 16;
constexpr std::size_t kFrameOutStopsOffset = 17;

constexpr std::size_t kNeedleSetCount = 15;
constexpr std::size_t kNeedleSetStops = 16;
constexpr std::size_t kFrameOutSetX = 16;
constexpr std::size_t kFrameOutSetY = 19;
constexpr std::size_t kFrameOutSetCount = 22;
constexpr std::size_t kFrameOutSetStops = 23;

// Reads count pairs, the i-th at offset + 2i, with no regard to the frame's length; entries past
// its end read as zeros.
std::vector<NeedleEntry> ReadStops(const TReplyFrame& frame, std::size_t offset, int count) {
    std::vector<NeedleEntry> stops;
    stops.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::size_t at = offset + 2 * static_cast<std::size_t>(i);
        stops.push_back({frame.Byte(at), frame.Byte(at + 1)});
    }
    return stops;
}

// The frame's fixed part: header, command letters and the closing CR and zero.
template <std::size_t N> std::array<std::uint8_t, N> SetFrameTemplate(std::uint8_t c1, std::uint8_t c2) {
    std::array<std::uint8_t, N> frame{};
    // The body is sized so that the header, the body and the two closing bytes fill exactly N; the
    // command bytes are then written over its first three zeros.
    const CommandFrame::Bytes head = CommandFrame::Build(
        CommandFrame::kClassSetting, CommandFrame::Bytes(N - CommandFrame::kHeaderSize - 2, 0));
    std::copy(head.begin(), head.end(), frame.begin());
    frame[CommandFrame::kCommandOffset] = c1;
    frame[CommandFrame::kCommandOffset + 1] = c2;
    frame[CommandFrame::kCommandOffset + 2] = CommandFrame::kNoValue;
    return frame;
}

void PutStop(std::uint8_t* at, const NeedleEntry& stop) {
    at[0] = stop.Byte0;
    at[1] = stop.Byte1;
}

void PutS16(std::uint8_t* at, int value) {
    // Going through uint16 puts negatives in two's complement: -5 becomes 0xFFFB and is written FB
    // FF.
    const auto bits = static_cast<std::uint16_t>(value);
    at[0] = static_cast<std::uint8_t>(bits & 0xFF);
    at[1] = static_cast<std::uint8_t>(bits >> 8);
}
} // namespace

NeedleReply ParseNeedleReply(const TReplyFrame& frame) {
    NeedleReply reply;
    reply.stopCount = frame.Byte(kNeedleCountOffset);
    reply.stops = ReadStops(frame, kNeedleStopsOffset, reply.stopCount);
    return reply;
}

std::array<std::uint8_t, kNeedleSetSize> NeedleSetFrame(int stopCount,
                                                        const std::vector<NeedleEntry>& stops) {
    auto frame = SetFrameTemplate<kNeedleSetSize>('P', 'N');
    // The count is sent as given, apart from stops.size(), and only its low byte: 300 goes as 44.
    frame[kNeedleSetCount] = static_cast<std::uint8_t>(stopCount & 0xFF);
    // Stops beyond the frame's slots are ignored; with fewer stops, the rest of the slots stay
    // zero.
    const std::size_t sent = std::min(stops.size(), static_cast<std::size_t>(kSetFrameStops));
    for (std::size_t i = 0; i < sent; ++i)
        PutStop(&frame[kNeedleSetStops + 2 * i], stops[i]);
    return frame;
}

FrameOutReply ParseFrameOutReply(const TReplyFrame& frame) {
    FrameOutReply reply;
    reply.x = frame.S16(kFrameOutXOffset);
    reply.y = frame.S16(kFrameOutYOffset);
    reply.stopCount = frame.Byte(kFrameOutCountOffset);
    // Always reads the fixed number of entries whatever the count byte at 16 says; the count is
    // only reported.
    reply.stops = ReadStops(frame, kFrameOutStopsOffset, kFrameOutReplyStops);
    return reply;
}

std::array<std::uint8_t, kFrameOutSetSize> FrameOutSetFrame(int x, int y,
                                                            const std::vector<NeedleEntry>& stops) {
    auto frame = SetFrameTemplate<kFrameOutSetSize>('P', 'F');
    // Each value is preceded by a separator, written in the byte just before its offset.
    frame[kFrameOutSetX - 1] = CommandFrame::kFieldSeparator;
    PutS16(&frame[kFrameOutSetX], x);
    frame[kFrameOutSetY - 1] = CommandFrame::kFieldSeparator;
    PutS16(&frame[kFrameOutSetY], y);
    frame[kFrameOutSetCount - 1] = CommandFrame::kFieldSeparator;
    int withNeedle = 0;
    std::size_t sent = 0;
    for (const NeedleEntry& stop : stops) {
        // Sending stops at the first entry whose first byte is 0, so any stops after it are never
        // sent, even non-zero ones.
        if (stop.Byte0 == 0 || sent == static_cast<std::size_t>(kSetFrameStops))
            break;
        PutStop(&frame[kFrameOutSetStops + 2 * sent], stop);
        // Only entries with a non-zero Needle() are counted: if three stops are sent and one has
        // Needle() 0, byte 22 is 2.
        withNeedle += stop.Needle() != 0;
        ++sent;
    }
    frame[kFrameOutSetCount] = static_cast<std::uint8_t>(withNeedle);
    return frame;
}

} // namespace remoteframes
