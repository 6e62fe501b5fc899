#pragma once
// A folder that stops answering, as a network share does when its server or
// line goes: a file system of the test's own (FUSE), served by threads of the
// test program. While it is held every call on it (the folder's own stat,
// lookups, stat and open of its files, reads, listings, the free space) waits
// until it is released, as long as that takes; the calling thread is stuck in
// the kernel meanwhile, whichever process it belongs to.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct fuse;

namespace testsupport {

class TStuckFolder {
public:
    // Empty when such a folder can be mounted here; otherwise why not (for a
    // test to skip with). The answer of a trial mount, made once.
    static std::string Unavailable();

    // Mounts an empty folder at a fresh mount point in parent (the system's
    // temporary folder by default); throws when it cannot.
    explicit TStuckFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    // Releases every waiting call and unmounts.
    ~TStuckFolder();
    TStuckFolder(const TStuckFolder&) = delete;
    TStuckFolder& operator=(const TStuckFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Puts a file in the folder (its name as given: names are case-sensitive).
    // The folder takes new files, writes, renames and removals as a disk does.
    void AddFile(const std::string& name, std::vector<unsigned char> bytes);
    // From now on every call waits; with a count, only after that many more
    // calls were answered (a file that answers its stat and then hangs in its
    // read: HoldAfterReads(0) lets every lookup and stat through and holds the
    // first read).
    void Hold();
    void HoldAfterReads(int reads);
    // From the first write of file data on, every call waits (a share that
    // goes while a file is written).
    void HoldAtWrite();
    void Release();
    // How many calls wait now.
    int Waiting() const;
    // How many reads of file data were answered.
    int ReadsAnswered() const;

    // The file system's calls, from its serving threads.
    struct TCalls;

private:
    friend struct TCalls;
    enum class TKind { Meta, Read, Write };
    // Waits while the folder is held; counts the call.
    void Gate(TKind kind);

    std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, std::vector<unsigned char>> files_;
    bool held_ = false;
    int holdAfterReads_ = -1; // -1: hold reads only through held_
    bool holdAtWrite_ = false;
    int waiting_ = 0;
    int reads_ = 0;
    struct fuse* fuse_ = nullptr;
    std::thread loop_;
};

} // namespace testsupport
