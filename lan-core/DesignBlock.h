#pragma once
// The frames of a design sent to a machine: 3072 data bytes a block, each
// numbered from 1 with the count of blocks, the rest of a short block zero.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace library {

inline constexpr std::size_t kBlockFrameSize = 3087;
inline constexpr std::size_t kBlockDataSize = 3072;
inline constexpr std::size_t kBlockDataOffset = 13;
inline constexpr std::uint64_t kMaxBlocks = 65535;
inline constexpr std::uint64_t kDstHeaderSize = 512;

using TBlockFrame = std::array<std::uint8_t, kBlockFrameSize>;

// "U<U" 'M' 3081 "PPS", number, count, the data (at most 3072 bytes), 0D 00.
TBlockFrame DesignBlockFrame(std::uint16_t number, std::uint16_t count, const std::uint8_t* data,
                             std::size_t size);

// What of a design file is sent: a DST-family file (extension all lower or
// all upper case) without its 512-byte header, any other whole.
struct TSendPlan {
    std::uint64_t headerSkip = 0;
    std::uint64_t dataSize = 0;
    std::uint64_t blocks = 0;
};
TSendPlan PlanSend(const std::filesystem::path& design, std::uint64_t fileSize);

// The design file of one send, open from the first block to the last, so
// that every block comes from the same file; a file replaced or rewritten
// under it (another PC saving a new version on a shared folder) is seen.
class TSendFile {
public:
    TSendFile() = default;
    TSendFile(const TSendFile&) = delete;
    TSendFile& operator=(const TSendFile&) = delete;
    ~TSendFile();

    // 0, or the system's error number; a file that is no regular file gives
    // EISDIR (a folder) or EINVAL, and is never waited on.
    int Open(const std::filesystem::path& path);
    std::uint64_t Size() const { return size_; }
    // Reads count bytes at offset; false when fewer could be read.
    bool Read(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) const;

    enum class State { Same, Changed, Gone };
    // Whether the path still names the file opened, as it was opened.
    State Check() const;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::int64_t modified_ = 0; // ns
};

} // namespace library
