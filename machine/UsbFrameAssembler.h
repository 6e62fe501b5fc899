#pragma once
// Collects reply frames from the reads of the USB read pipe.
//  - Zero bytes before a frame are skipped; the first non-zero byte starts it.
//    The letters "U>U" are not checked here: the dispatcher ignores a frame
//    that does not begin "U>".
//  - Bytes 4 and 5 give the length L; the frame is complete after 6 + L bytes,
//    and a frame of length 0 after its seventh byte.
//  - A frame may arrive over several reads; several frames may arrive in one
//    read. Every complete frame is queued and taken in order.
//  - A frame that would not fit the 4096-byte receive buffer is dropped whole:
//    its remaining bytes are skipped, not read as the start of new frames.
#include "machine/ReplyFrame.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class TUsbFrameAssembler {
public:
    // Complete frames kept for the hand-over at most; a machine that floods a
    // hand-over that cannot keep up loses its oldest frames, not the memory.
    static constexpr std::size_t kMaxQueuedFrames = 4096;

    void Feed(const std::uint8_t* bytes, std::size_t count);

    bool HasFrame() const { return !ready_.empty(); }
    TReplyFrame TakeFrame();
    std::size_t QueuedFrames() const { return ready_.size(); }
    // A frame has begun and is not complete yet.
    bool HasPartial() const { return !partial_.empty() || skipRemaining_ > 0; }
    std::size_t DroppedFrames() const { return dropped_; }
    // Forgets the frame being assembled and the frames waiting.
    void Reset();

private:
    std::vector<std::uint8_t> partial_;
    std::size_t remaining_ = 0;     // bytes still to come once the length is known
    std::size_t skipRemaining_ = 0; // bytes of an oversized frame still to skip
    std::deque<TReplyFrame> ready_;
    std::size_t dropped_ = 0;
};
