#pragma once
// One instance per user: a lock file named after the program's mutex in the
// user's runtime folder. The lock goes with the process, however it ends.
#include <filesystem>
#include <string>

namespace platform {

class InstanceLock {
public:
    explicit InstanceLock(std::string name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False only when another process holds the lock. When no lock file can be
    // made at all, the program runs without the guard.
    bool Acquire();
    bool Held() const { return fd_ >= 0; }
    std::filesystem::path LockPath() const;

private:
    std::string name_;
    int fd_ = -1;
};

} // namespace platform
