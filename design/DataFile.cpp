#include "design/DataFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The read fault of the test seam; tests set it on the thread that reads.
struct ReadFault {
    std::mutex lock;
    std::string fileName;
    std::size_t failAfter = 0;
};
ReadFault& TheReadFault() {
    static ReadFault fault;
    return fault;
}
} // namespace

void TDataRead::SetReadFault(const std::string& fileName, std::size_t failAfter) {
    ReadFault& fault = TheReadFault();
    std::lock_guard<std::mutex> guard(fault.lock);
    fault.fileName = fileName;
    fault.failAfter = failAfter;
}

bool TDataRead::Open(const std::filesystem::path& path) {
    Close();
    notRegular_ = false;
    failed_ = false;
    // Without blocking: opening a pipe for reading would wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kind of the file opened, as the open left it known: a file's kind
    // never changes, and a share is not asked again for what it just told.
    struct statx st {};
    bool known = ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &st) == 0 &&
                 (st.stx_mask & STATX_TYPE);
    if (!known) {
        struct stat plain {};
        known = ::fstat(fd, &plain) == 0;
        st.stx_mode = static_cast<std::uint16_t>(plain.st_mode);
    }
    if (!known || !S_ISREG(st.stx_mode)) {
        notRegular_ = known;
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    {
        ReadFault& fault = TheReadFault();
        std::lock_guard<std::mutex> guard(fault.lock);
        faulty_ = !fault.fileName.empty() && path.filename() == fault.fileName;
        faultLeft_ = fault.failAfter;
    }
    return true;
}

bool TDataRead::ReadSome(void* buffer, std::size_t n) {
    lastCount_ = 0;
    if (fd_ < 0 || n == 0)
        return false;
    for (;;) {
        std::size_t wanted = n;
        ssize_t got;
        if (faulty_ && faultLeft_ == 0) {
            got = -1;
            errno = EIO;
        } else {
            if (faulty_)
                wanted = std::min(wanted, faultLeft_);
            got = ::read(fd_, buffer, wanted);
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failed_ = true;
        if (got <= 0)
            return false;
        if (faulty_)
            faultLeft_ -= static_cast<std::size_t>(got);
        lastCount_ = static_cast<std::size_t>(got);
        return true;
    }
}

bool TDataRead::Read(void* buffer, std::size_t n) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t count = 0;
    while (count < n && ReadSome(out + count, n - count))
        count += lastCount_;
    lastCount_ = count;
    return count > 0;
}

void TDataRead::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool TDataWrite::IsWriteProtected(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false; // nothing there yet
    return (st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool TDataWrite::Open(const std::filesystem::path& path) {
    Abandon();
    failed_ = false;
    target_ = path;
    if (IsWriteProtected(path)) {
        failed_ = true;
        return false;
    }
    std::filesystem::path folder = path.parent_path();
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    struct stat st {};
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    fd_ = fd;
    temporary_ = pattern;
    return true;
}

bool TDataWrite::Write(const void* buffer, std::size_t n) {
    if (fd_ < 0 || failed_)
        return false;
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        ssize_t put = ::write(fd_, in + done, n - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            failed_ = true;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool TDataWrite::Close() {
    if (fd_ < 0)
        return false;
    bool ok = !failed_ && ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok)
        ok = !IsWriteProtected(target_) && ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary_.c_str());
        failed_ = true;
    }
    temporary_.clear();
    return ok;
}

void TDataWrite::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temporary_.c_str());
    }
    fd_ = -1;
    temporary_.clear();
}
