/*
 * Builds the fixed-size frames that carry a design to a machine, and plans how many a file needs.
 * TSendFile keeps the design open for the whole send and reads each block's bytes by offset. Its
 * Check compares the path's current identity, and the open file's size and modification time, with
 * what Open recorded, so a caller can notice a replaced or rewritten design between blocks.
 */
#include "lan-core/DesignBlock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace library {

TBlockFrame DesignBlockFrame(std::uint16_t number, std::uint16_t count, const std::uint8_t* data,
                             std::size_t size) {
    // Value-initialised, so the bytes past a short block's data stay zero, and with null data the
    // whole data area does.
    TBlockFrame frame{};
    const std::uint8_t head[] = {0x55, 0x3C, 0x55, 'M', 0x09, 0x0C, 'P', 'P', 'S'};
    std::copy(std::begin(head), std::end(head), frame.begin());
    // Block number and count are stored low byte first.
    frame[9] = static_cast<std::uint8_t>(number);
    frame[10] = static_cast<std::uint8_t>(number >> 8);
    frame[11] = static_cast<std::uint8_t>(count);
    frame[12] = static_cast<std::uint8_t>(count >> 8);
    // Data longer than one block is cut at 3072 bytes.
    if (data)
        std::copy_n(data, std::min(size, kBlockDataSize), frame.begin() + kBlockDataOffset);
    frame[kBlockFrameSize - 2] = 0x0D;
    frame[kBlockFrameSize - 1] = 0x00;
    return frame;
}

TSendPlan PlanSend(const std::filesystem::path& design, std::uint64_t fileSize) {
    const std::string extension = design.extension().string();
    TSendPlan plan;
    // Only these exact spellings skip the header; a mixed-case extension such as ".Dst" sends the
    // file whole.
    for (const char* dst : {".dst", ".DST", ".dsb", ".DSB", ".dsz", ".DSZ"})
        if (extension == dst)
            plan.headerSkip = kDstHeaderSize;
    plan.dataSize = fileSize > plan.headerSkip ? fileSize - plan.headerSkip : 0;
    // Rounds up: a 10000-byte DST gives 9488 data bytes and (9488 + 3071) / 3072 = 4 blocks, the
    // last holding 272; no data gives 0 blocks.
    plan.blocks = (plan.dataSize + kBlockDataSize - 1) / kBlockDataSize;
    return plan;
}

namespace {
std::int64_t Nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}
} // namespace

TSendFile::~TSendFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

int TSendFile::Open(const std::filesystem::path& path) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_ = path;
    // Non-blocking: a pipe in the design's place is refused, not waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The fcntl above restores blocking mode once the file is known to be regular, so later reads
    // wait as usual.
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(st.st_size);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    modified_ = Nanoseconds(st.st_mtim);
    return 0;
}

bool TSendFile::Read(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) const {
    if (fd_ < 0)
        return false;
    std::size_t done = 0;
    while (done < count) {
        // pread uses no shared file position; short reads and EINTR are retried, and end of file
        // before count bytes gives false.
        const ssize_t n = ::pread(fd_, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

TSendFile::State TSendFile::Check() const {
    if (fd_ < 0)
        return State::Gone;
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0)
        return State::Gone;
    struct stat open {};
    if (::fstat(fd_, &open) != 0)
        return State::Gone;
    // Device and inode come from the path, catching a file renamed over it; size and time come
    // from the open descriptor, catching a rewrite in place.
    if (named.st_dev != device_ || named.st_ino != inode_ || static_cast<std::uint64_t>(open.st_size) != size_ ||
        Nanoseconds(open.st_mtim) != modified_)
        return State::Changed;
    return State::Same;
}

} // namespace library
