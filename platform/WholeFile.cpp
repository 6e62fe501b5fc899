/*
 * Writes a whole file by way of a temporary file in the target's own folder and renames it over
 * the target, so readers see either the old content or the new and never half of it; it returns 0
 * or an errno value. ReadFileHead reads at most maxBytes of a regular file and tells through cut
 * whether the file went on past them.
 */
#include "platform/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int WriteWholeFile(const std::filesystem::path& target, const std::string& content, mode_t mode,
                   WriteSync sync) {
    // Example: /a/b.txt is written first as /a/.b.txt.XXXXXX, where mkostemp replaces the Xs; the
    // same folder keeps the rename on one file system.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    // Short writes are resumed and EINTR retried; a write that returns 0 is reported as EIO so the
    // loop cannot spin.
    for (std::size_t done = 0; error == 0 && done < content.size();) {
        const ssize_t put = ::write(fd, content.data() + done, content.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            error = put < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(put);
    }
    if (error == 0 && sync == WriteSync::Synced && ::fsync(fd) != 0)
        error = errno;
    // A failure to close is reported only when no earlier error was.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    // Once the rename has succeeded the temporary name is gone, so only failed attempts delete it.
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}

std::optional<std::string> ReadFileHead(const std::filesystem::path& file, std::size_t maxBytes, bool* cut) {
    if (cut)
        *cut = false;
    // Without blocking: opening a pipe for reading would wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(std::min(maxBytes, static_cast<std::size_t>(std::max<off_t>(st.st_size, 0))));
    char chunk[65536];
    bool failed = false;
    for (;;) {
        const std::size_t room = maxBytes - bytes.size();
        // One byte past the limit tells whether the file goes on.
        const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, room + 1));
        if (got < 0 && errno == EINTR)
            continue;
        failed = got < 0;
        if (got <= 0)
            break;
        if (static_cast<std::size_t>(got) > room) {
            bytes.append(chunk, room);
            if (cut)
                *cut = true;
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    return bytes;
}

} // namespace platform
