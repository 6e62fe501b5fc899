/*
 * Holds reply frames whose reads past the end give 0, and cuts the byte stream of the line into
 * such frames. Feed stamps a time and passes each byte to FeedByte, which matches "U>U", takes the
 * length once six bytes are in, and queues the frame when it reaches 6 + length bytes. TakeFrame
 * hands frames out in the order they were completed. A partial frame lasts across feeds until it
 * completes, is dropped by DropIfStalled or an overflow, or is cleared by Reset.
 */
#include "machine/ReplyFrame.h"

#include <algorithm>

// Anything past the buffer size is dropped, so no frame held here exceeds 4096 bytes.
TReplyFrame::TReplyFrame(const std::uint8_t* bytes, std::size_t count)
    : bytes_(bytes, bytes + std::min(count, kReplyBufferSize)) {}

TReplyFrame::TReplyFrame(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
    if (bytes_.size() > kReplyBufferSize)
        bytes_.resize(kReplyBufferSize);
}

TReplyFrame TReplyFrame::FromBuffer(const std::uint8_t* buffer, std::size_t capacity) {
    if (capacity < kReplyHeaderSize)
        return TReplyFrame(buffer, capacity);
    // Length bytes 0x05 0x01 give 261, so the frame is 267 bytes, or fewer when the buffer is
    // smaller.
    const std::size_t size =
        kReplyHeaderSize + (buffer[kReplyLengthOffset] | (buffer[kReplyLengthOffset + 1] << 8));
    return TReplyFrame(buffer, std::min(size, capacity));
}

void TReplyFrame::CopyOut(std::size_t offset, std::uint8_t* out, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = Byte(offset + i);
}

std::vector<std::uint8_t> TReplyFrame::Make(char classLetter, std::uint8_t c1, std::uint8_t c2,
                                            std::uint8_t c3, const std::vector<std::uint8_t>& data) {
    // The length counts the three command bytes plus the data: four data bytes give 7, written 07
    // 00.
    const std::size_t length = 3 + data.size();
    std::vector<std::uint8_t> frame{'U',
                                    '>',
                                    'U',
                                    static_cast<std::uint8_t>(classLetter),
                                    static_cast<std::uint8_t>(length & 0xFF),
                                    static_cast<std::uint8_t>((length >> 8) & 0xFF),
                                    c1,
                                    c2,
                                    c3};
    const std::size_t headerSize = frame.size();
    frame.resize(headerSize + data.size());
    std::copy(data.begin(), data.end(), frame.begin() + static_cast<std::ptrdiff_t>(headerSize));
    return frame;
}

void TReplyAssembler::Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t nowMs) {
    // An empty feed leaves lastByteMs_ alone, so the stall time keeps running.
    if (count == 0)
        return;
    // Every byte of one feed shares this time, and it is what the header and body timestamps take.
    lastByteMs_ = nowMs;
    for (std::size_t i = 0; i < count; ++i)
        FeedByte(bytes[i]);
}

std::int64_t TReplyAssembler::PartialDeadlineMs() const {
    if (partial_.empty() || limits_.HeaderMs <= 0)
        return -1;
    // With the network limits, a first byte at 1000 ms gives a deadline of 3000 until the header
    // is whole; a header completed at 1500 ms gives 4500.
    return partial_.size() < kReplyHeaderSize ? headerStartMs_ + limits_.HeaderMs
                                              : headerDoneMs_ + limits_.BodyMs;
}

bool TReplyAssembler::DropIfStalled(std::int64_t nowMs, int stallMs) {
    if (partial_.empty())
        return false;
    // Drops at or after the deadline; without header times, once stallMs or more have passed since
    // the last feed that brought bytes.
    if (limits_.HeaderMs > 0 ? nowMs < PartialDeadlineMs() : nowMs - lastByteMs_ < stallMs)
        return false;
    partial_.clear();
    expected_ = 0;
    ++dropped_;
    return true;
}

void TReplyAssembler::FeedByte(std::uint8_t byte) {
    switch (partial_.size()) {
    case 0:
        if (byte == 'U') {
            partial_.push_back(byte);
            headerStartMs_ = lastByteMs_;
        }
        return;
    case 1:
        if (byte == '>')
            partial_.push_back(byte);
        else if (byte != 'U') // a second 'U' is the new first byte
            partial_.clear();
        return;
    // After "U>", anything but 'U' throws the partial away; that byte is not examined again.
    case 2:
        if (byte == 'U')
            partial_.push_back(byte);
        else
            partial_.clear();
        return;
    default:
        break;
    }
    if (partial_.size() >= kReplyBufferSize) {
        // The frame would run past the buffer: drop it and search again from this byte.
        partial_.clear();
        expected_ = 0;
        ++dropped_;
        FeedByte(byte);
        return;
    }
    partial_.push_back(byte);
    if (partial_.size() == kReplyHeaderSize) {
        const std::size_t length = partial_[4] | (partial_[5] << 8);
        // Without the check, a length of 0 makes expected_ 6, and the bare header is queued as a
        // frame straight away.
        if (limits_.CheckHeader && (length == 0 || length > limits_.MaxLength)) {
            // No frame starts here: look again from the byte after its 'U'.
            const std::vector<std::uint8_t> rest(partial_.begin() + 1, partial_.end());
            partial_.clear();
            expected_ = 0;
            ++dropped_;
            for (std::uint8_t b : rest)
                FeedByte(b);
            return;
        }
        expected_ = kReplyHeaderSize + length;
        headerDoneMs_ = lastByteMs_;
    }
    // A length too large to fit never completes here; the frame is dropped at 4096 bytes instead.
    if (partial_.size() >= kReplyHeaderSize && partial_.size() == expected_) {
        ready_.emplace_back(std::move(partial_));
        partial_.clear();
        expected_ = 0;
    }
}

TReplyFrame TReplyAssembler::TakeFrame() {
    // With nothing queued, an empty frame of size 0 is returned, and every Byte() read of it gives
    // 0.
    if (ready_.empty())
        return {};
    TReplyFrame frame = std::move(ready_.front());
    ready_.pop_front();
    return frame;
}

// The dropped-frame count and the timestamps are kept.
void TReplyAssembler::Reset() {
    partial_.clear();
    expected_ = 0;
    ready_.clear();
}
