/*
 * Splits the bytes of a USB read pipe into reply frames, however the frames are cut across reads.
 * Feed carries three things from one call to the next: the frame being built in partial_, the
 * bytes still due in remaining_, and the unread tail of a dropped frame in skipRemaining_. Each
 * complete frame that fits is queued in ready_, and TakeFrame hands them out oldest first.
 */
#include "machine/UsbFrameAssembler.h"

void TUsbFrameAssembler::Feed(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (skipRemaining_ > 0) {
            --skipRemaining_;
            continue;
        }
        if (partial_.empty() && byte == 0)
            continue; // filler before a frame
        partial_.push_back(byte);
        const std::size_t size = partial_.size();
        if (size < kReplyHeaderSize)
            continue;
        if (size == kReplyHeaderSize) {
            // The length is little-endian: length bytes 0x10 0x01 give 0x110, so 272 bytes follow
            // the header.
            const std::size_t length = partial_[kReplyLengthOffset] | (partial_[kReplyLengthOffset + 1] << 8);
            if (kReplyHeaderSize + length > kReplyBufferSize) {
                // Too long for the receive buffer: skip the rest of it.
                skipRemaining_ = length;
                partial_.clear();
                ++dropped_;
                continue;
            }
            // A frame of length 0 still takes one byte after its header.
            remaining_ = length == 0 ? 1 : length;
            continue;
        }
        if (--remaining_ == 0) {
            // When the queue is full the oldest frame goes, so the newest frame is always kept.
            if (ready_.size() >= kMaxQueuedFrames) {
                ready_.pop_front();
                ++dropped_;
            }
            ready_.emplace_back(std::move(partial_));
            partial_.clear();
        }
    }
}

TReplyFrame TUsbFrameAssembler::TakeFrame() {
    if (ready_.empty())
        return {};
    TReplyFrame frame = std::move(ready_.front());
    ready_.pop_front();
    return frame;
}

void TUsbFrameAssembler::Reset() {
    partial_.clear();
    remaining_ = 0;
    skipRemaining_ = 0;
    ready_.clear();
}
