#pragma once
// Reply frames from the machine:
//   "U>U", class letter, 16-bit little-endian length L, then L bytes
//   (three command bytes from offset 6, then the data).
// A frame is 6 + L bytes and is held in at most 4096 bytes. No checksum.
//
// TReplyFrame holds one whole frame and is the only way parsers look at it:
// a read past the frame's own length gives 0, as the zero-filled receive
// buffer of the machine link always did, so no parser can read stale or
// foreign bytes. TReplyAssembler turns the bytes of the line into frames.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

inline constexpr std::size_t kReplyBufferSize = 4096;
inline constexpr std::size_t kReplyHeaderSize = 6;
inline constexpr std::size_t kReplyClassOffset = 3;
inline constexpr std::size_t kReplyLengthOffset = 4;
inline constexpr std::size_t kReplyCommandOffset = 6;
inline constexpr std::size_t kReplyErrorNumberOffset = 10;

// Class letters.
inline constexpr char kReplyClassError = 'E';
inline constexpr char kReplyClassInformation = 'I';
inline constexpr char kReplyClassMachine = 'M';
inline constexpr char kReplyClassOperation = 'O';

class TReplyFrame {
public:
    TReplyFrame() = default;
    TReplyFrame(const std::uint8_t* bytes, std::size_t count);
    explicit TReplyFrame(std::vector<std::uint8_t> bytes);

    std::size_t Size() const { return bytes_.size(); }
    const std::uint8_t* Data() const { return bytes_.data(); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

    // Byte at offset; 0 past the end of the frame.
    std::uint8_t Byte(std::size_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }
    std::uint16_t U16(std::size_t offset) const {
        return static_cast<std::uint16_t>(Byte(offset) | (Byte(offset + 1) << 8));
    }
    std::int16_t S16(std::size_t offset) const { return static_cast<std::int16_t>(U16(offset)); }
    std::uint32_t U32(std::size_t offset) const {
        return static_cast<std::uint32_t>(U16(offset)) | (static_cast<std::uint32_t>(U16(offset + 2)) << 16);
    }
    // Copies count bytes from offset into out; bytes past the frame are 0.
    void CopyOut(std::size_t offset, std::uint8_t* out, std::size_t count) const;

    // The frame begins with 'U' '>'.
    bool HasReplyMark() const { return Byte(0) == 'U' && Byte(1) == '>'; }
    char Class() const { return static_cast<char>(Byte(kReplyClassOffset)); }
    std::uint16_t Length() const { return U16(kReplyLengthOffset); }
    bool CommandIs(std::uint8_t c1, std::uint8_t c2, std::uint8_t c3) const {
        return Byte(6) == c1 && Byte(7) == c2 && Byte(8) == c3;
    }

    // The frame at the start of a receive buffer of `capacity` bytes: its six
    // header bytes and the length they give, never more than the buffer holds.
    static TReplyFrame FromBuffer(const std::uint8_t* buffer, std::size_t capacity);

    // A well-formed frame of class `classLetter` with three command bytes and
    // data; the length is filled in. For tests and the simulated machine.
    static std::vector<std::uint8_t> Make(char classLetter, std::uint8_t c1, std::uint8_t c2, std::uint8_t c3,
                                          const std::vector<std::uint8_t>& data = {});

private:
    std::vector<std::uint8_t> bytes_;
};

// Collects reply frames from the bytes of a serial line.
//  - Header search: a frame starts with "U>U"; other bytes are skipped (a 'U'
//    where '>' was expected starts the search again at that 'U').
//  - With six bytes in, the length field says how many follow.
//  - A frame never grows past 4096 bytes: the byte that would go beyond is the
//    first byte of a new header search and the bytes before it are dropped.
//  - A partial frame is kept between feeds and never delivered. The reader
//    drops it (DropIfStalled) when it looks at the line, finds nothing, and
//    no byte has come for the stall time; bytes that waited on the line while
//    the reader could not look still continue the frame.
//  - Every frame completed by a feed is queued; frames are taken in order.
// What an assembler accepts. The defaults are the serial line's rules above.
// A network connection has stricter ones (kLanReplyLimits): a header that is
// not "U>U" or whose length is 0 or above MaxLength is skipped and the search
// resumes after its first byte; a header not whole HeaderMs after its first
// byte, or a body not whole BodyMs after its header, is dropped.
struct TReplyLimits {
    bool CheckHeader = false;
    std::size_t MaxLength = kReplyBufferSize - kReplyHeaderSize;
    int HeaderMs = 0;
    int BodyMs = 0;
};
inline constexpr TReplyLimits kLanReplyLimits{true, 4090, 2000, 3000};

class TReplyAssembler {
public:
    static constexpr int kStallMs = 3000;

    TReplyAssembler() = default;
    explicit TReplyAssembler(const TReplyLimits& limits) : limits_(limits) {}

    // Feeds bytes read from the line at nowMs (program time).
    void Feed(const std::uint8_t* bytes, std::size_t count, std::int64_t nowMs);
    // The line had nothing: drops a partial frame when nothing was fed for
    // stallMs (with header and body times: when its time is up); true when one
    // was dropped.
    bool DropIfStalled(std::int64_t nowMs, int stallMs = kStallMs);
    // With header and body times: when the partial frame's time is up; -1 without one.
    std::int64_t PartialDeadlineMs() const;

    bool HasFrame() const { return !ready_.empty(); }
    TReplyFrame TakeFrame();
    bool HasPartial() const { return !partial_.empty(); }
    std::size_t DroppedFrames() const { return dropped_; }
    void Reset();

private:
    void FeedByte(std::uint8_t byte);

    std::vector<std::uint8_t> partial_;
    std::size_t expected_ = 0; // total size once the length is known
    std::int64_t lastByteMs_ = 0;
    std::int64_t headerStartMs_ = 0;
    std::int64_t headerDoneMs_ = 0;
    TReplyLimits limits_;
    std::deque<TReplyFrame> ready_;
    std::size_t dropped_ = 0;
};
