#pragma once
// Small file helpers shared by the test programs; plain C++, usable by the
// test programs of the Qt-free libraries.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The folder of sample designs beside the checkout; empty when it is absent.
std::filesystem::path SamplesFolder();

// A fresh empty folder for one test, removed when the object goes away.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Keeps the process's working folder as it found it: whatever a test or the
// program under test makes current meanwhile, the folder current when the
// guard was made is current again when it goes, however the test ends (a
// failed assertion returns early). A test that leaves a temporary folder
// current would leave the next tests in a folder that no longer exists.
class CurrentFolderScope {
public:
    CurrentFolderScope();
    // Also makes folder current now.
    explicit CurrentFolderScope(const std::filesystem::path& folder);
    ~CurrentFolderScope();
    CurrentFolderScope(const CurrentFolderScope&) = delete;
    CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

private:
    std::filesystem::path previous_;
};

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

// The files of folder from as a program cut short right now leaves them,
// into folder to: each the very file (a hard link), but a placement's record
// (the folder ".<name>.placing"), which its writer removes once its steps
// are made, copied; a placement's other hidden folders made again, holding
// their very files.
void SnapshotFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// Every file of a folder, hidden ones too, by name with its bytes (folders left out).
std::map<std::string, std::vector<unsigned char>> FilesIn(const std::filesystem::path& folder);

// A disk of its own with little room: a tmpfs of the given size mounted for
// one test on a fresh folder (or on the folder at, made when missing),
// unmounted when the object goes, however the test ends. Mounting needs root
// (the tests run as root, in CI too); where it is not permitted, Mounted() is
// false, Why() says what the system answered, and the test skips.
class SmallDisk {
public:
    explicit SmallDisk(std::uint64_t bytes, const std::filesystem::path& at = {});
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Writes the file name, of as many bytes as leave exactly leaveFree bytes
    // (whole blocks) free on the disk.
    void Fill(const std::string& name, std::uint64_t leaveFree) const;

private:
    TempFolder own_;
    std::filesystem::path path_;
    bool mounted_ = false;
    std::string why_;
};

// The user a test runs something as to be refused by the modes of files:
// 'nobody', in the group 'nogroup' and no other.
constexpr unsigned kNobody = 65534;
constexpr unsigned kNoGroup = 65534;

// How a function run as another user ended.
struct TChildRun {
    // What the function returned; when it did not return, why, in brackets:
    // the child could not be made or could not take the user, the function
    // threw, the child ended otherwise or was not done by the deadline.
    std::string result;
    // The child's exit code: 0 when the function returned; -1 when the
    // child ended by a signal, had to be killed at the deadline, or its end
    // could not be learned.
    int exitCode = -1;
};

// Runs fn in a child process (fork) that first takes the user uid and the
// group gid, in no other group (only root may), and hands back through a
// pipe what fn returned (up to 64 KiB). The caller waits at most deadline,
// then kills the child. The child is a copy of the test program with only
// the calling thread: fn makes plain calls and returns what it saw (a test
// assertion in it stays in the child). The child does not run the test
// program's exit handlers.
TChildRun RunAsUser(const std::function<std::string()>& fn, unsigned uid = kNobody, unsigned gid = kNoGroup,
                    std::chrono::seconds deadline = std::chrono::seconds(30));

} // namespace testsupport
