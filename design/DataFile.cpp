#include "design/DataFile.h"

#include "base/FileSystem.h"
#include "base/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sys = platform::sys;

namespace {
// The read fault of the test seam; tests set it on the thread that reads.
struct ReadFault {
    std::mutex lock;
    std::string fileName;
    std::size_t failAfter = 0;
};
// (Never destroyed: a read on a thread a share holds may still look at it
// while the program ends.)
ReadFault& TheReadFault() {
    static ReadFault* const fault = new ReadFault;
    return *fault;
}

// Six letters and digits, as mkstemp puts in the name of the file it makes.
std::string RandomLetters() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    platform::Files().Random(bytes, sizeof bytes);
    std::string letters;
    for (const unsigned char byte : bytes)
        letters += kLetters[byte % (sizeof kLetters - 1)];
    return letters;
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
    int fd = sys::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kind of the file opened, as the open left it known: a file's kind
    // never changes, and a share is not asked again for what it just told.
    mode_t kind = 0;
    const bool known = platform::Files().FileKind(fd, &kind) == 0;
    if (!known || !S_ISREG(kind)) {
        notRegular_ = known;
        sys::close(fd);
        return false;
    }
    platform::Files().SetBlocking(fd);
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
            got = sys::read(fd_, buffer, wanted);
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
        sys::close(fd_);
    fd_ = -1;
}

bool TDataWrite::IsWriteProtected(const std::filesystem::path& path) {
    struct stat st {};
    if (sys::stat(path.c_str(), &st) != 0)
        return false; // nothing there yet
    return (st.st_mode & S_IWUSR) == 0 || sys::access(path.c_str(), W_OK) != 0;
}

bool TDataWrite::Open(const std::filesystem::path& path) {
    Abandon();
    failed_ = true;
    target_ = path;
    // A file nobody sees yet is made itself, where nothing is.
    if (platform::TWriteInPlace::Active()) {
        const int fd = sys::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        if (const std::optional<mode_t> mode = platform::TWriteInPlace::TakeMode())
            sys::fchmod(fd, *mode);
        failed_ = false;
        fd_ = fd;
        temporary_ = path;
        return true;
    }
    failed_ = false;
    if (IsWriteProtected(path)) {
        failed_ = true;
        return false;
    }
    // A file of its own beside the target, made only where nothing is (as
    // mkstemp makes it, a link planted there is never followed), with the
    // mode a new file takes under the umask; one replacing a file takes that
    // file's mode.
    const std::filesystem::path folder = path.parent_path();
    std::string temporary;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temporary = (folder / ("." + path.filename().string() + "." + RandomLetters())).string();
        fd = sys::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    struct stat st {};
    if (sys::stat(path.c_str(), &st) == 0)
        sys::fchmod(fd, st.st_mode & 07777);
    fd_ = fd;
    temporary_ = temporary;
    return true;
}

bool TDataWrite::Write(const void* buffer, std::size_t n) {
    if (fd_ < 0 || failed_)
        return false;
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        ssize_t put = sys::write(fd_, in + done, n - done);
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
    bool ok = !failed_ && sys::fsync(fd_) == 0;
    ok = sys::close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok && temporary_ != target_)
        ok = !IsWriteProtected(target_) && sys::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        sys::unlink(temporary_.c_str());
        failed_ = true;
    }
    temporary_.clear();
    return ok;
}

void TDataWrite::Abandon() {
    if (fd_ >= 0) {
        sys::close(fd_);
        sys::unlink(temporary_.c_str());
    }
    fd_ = -1;
    temporary_.clear();
}
