/*
 * Takes an exclusive, non-blocking flock on a per-name lock file and keeps the descriptor open for
 * the object's life, so the lock lasts until the destructor closes it or the process ends.
 */
#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

InstanceLock::InstanceLock(std::string name) : name_(std::move(name)) {}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::filesystem::path InstanceLock::LockPath() const {
    std::filesystem::path folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        folder = runtime;
    else
        folder = std::filesystem::temp_directory_path() / ("qimra-" + std::to_string(::getuid()));
    return folder / (name_ + ".lock");
}

bool InstanceLock::Acquire() {
    // A repeated call after success returns true without reopening the file.
    if (fd_ >= 0)
        return true;
    std::filesystem::path path = LockPath();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no place for a lock: run rather than refuse every start
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another process holds the lock; any other flock failure lets the
        // program run unguarded.
        bool othersHold = errno == EWOULDBLOCK;
        ::close(fd);
        return !othersHold;
    }
    fd_ = fd;
    return true;
}

} // namespace platform
