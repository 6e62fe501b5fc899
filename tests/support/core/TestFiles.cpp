/*
 * Provides file-system fixtures for tests and a way to run a function as another user. TempFolder
 * owns a freshly made directory that is deleted on destruction, and SmallDisk mounts a
 * size-limited tmpfs either on its own TempFolder or on a given path, unmounting it before that
 * folder goes. SnapshotFolder freezes a folder's current state using hard links plus a few copies.
 * RunAsUser forks, drops the child to the given uid and gid, and ships the function's string
 * result back through a pipe. The parent reads that pipe until end-of-file or the deadline, then
 * reaps the child with WaitForChild or kills it.
 */
#include "tests/support/core/TestFiles.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace fs = std::filesystem;

// The error_code overload turns a missing or unreadable folder into an empty path instead of an
// exception.
fs::path SamplesFolder() {
    fs::path folder = QIMRA_SAMPLES_DIR;
    std::error_code ec;
    return fs::is_directory(folder, ec) ? folder : fs::path();
}

// Tries up to 100 random names under the system temp directory; create_directory returns false
// when the name already exists, so a collision just draws another number.
TempFolder::TempFolder() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("qimra-test-" + std::to_string(rd()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

// Deletes the whole tree; errors go into ec instead of being thrown out of a destructor.
TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

CurrentFolderScope::CurrentFolderScope() : previous_(fs::current_path()) {}

// Delegating first records previous_, so if changing to folder throws, the completed delegated
// constructor still makes the destructor restore the old folder.
CurrentFolderScope::CurrentFolderScope(const fs::path& folder) : CurrentFolderScope() {
    fs::current_path(folder);
}

// Restores with the error_code overload, so a folder that can no longer be entered is ignored
// rather than thrown.
CurrentFolderScope::~CurrentFolderScope() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

// istreambuf_iterator copies every byte unformatted; a file that cannot be opened yields an empty
// vector, not an error.
std::vector<unsigned char> ReadFileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Truncates any existing file; a failed open or write is not reported.
void WriteFileBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Entries that are directories, including symlinks to directories, are skipped; the map orders
// files by name, and an unopenable folder makes directory_iterator throw.
std::map<std::string, std::vector<unsigned char>> FilesIn(const fs::path& folder) {
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!entry.is_directory())
            files[entry.path().filename().string()] = ReadFileBytes(entry.path());
    return files;
}

// own_ is declared before path_, so it is already built when own_.Path() is used here. A mount
// failure is stored in why_ instead of thrown; for example, bytes 1048576 gives the option
// "size=1048576".
SmallDisk::SmallDisk(std::uint64_t bytes, const fs::path& at) : path_(at.empty() ? own_.Path() : at) {
    fs::create_directories(path_);
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        why_ = "a tmpfs cannot be mounted here: " + std::string(std::strerror(errno));
}

// MNT_DETACH unmounts even while files are still open; own_ is destroyed after this body, so its
// folder is removed only after the unmount.
SmallDisk::~SmallDisk() {
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

// Free space is f_bavail times f_frsize: 100 free blocks of 4096 with leaveFree 8192 writes 401408
// bytes of 0xEE. Leaving exactly leaveFree free relies on it being a whole number of blocks.
void SmallDisk::Fill(const std::string& name, std::uint64_t leaveFree) const {
    struct statvfs st {};
    if (::statvfs(path_.c_str(), &st) != 0)
        throw std::runtime_error("no free space to read");
    const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    if (free < leaveFree)
        throw std::runtime_error("the disk has less room than is to be left");
    WriteFileBytes(path_ / name, std::vector<unsigned char>(free - leaveFree, 0xEE));
}

// Top-level files are hard-linked, so both trees share the same inodes. Entries with extension
// ".placing" are copied whole because their writer still changes them; a bare name ".placing" has
// no extension and is not treated this way. Other directories are remade one level deep. The
// destination must exist, and hard links fail across file systems.
void SnapshotFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        const std::filesystem::path target = to / entry.path().filename();
        if (entry.path().extension() == ".placing") {
            std::filesystem::copy(entry.path(), target, std::filesystem::copy_options::recursive);
        } else if (entry.is_directory()) {
            std::filesystem::create_directory(target);
            for (const auto& inner : std::filesystem::directory_iterator(entry.path())) {
                // Nested real directories are copied recursively; everything else at this level is
                // hard-linked like a top-level file.
                if (inner.is_directory() && !inner.is_symlink())
                    std::filesystem::copy(inner.path(), target / inner.path().filename(),
                                          std::filesystem::copy_options::recursive);
                else
                    std::filesystem::create_hard_link(inner.path(), target / inner.path().filename());
            }
        } else {
            std::filesystem::create_hard_link(entry.path(), target);
        }
    }
}

namespace {

// Milliseconds from now until end, none when it has passed.
int MsUntil(std::chrono::steady_clock::time_point end) {
    // A deadline already passed clamps to 0 instead of going negative; one 1500 ms ahead yields
    // 1500.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Waits until the child pid ended, at most until end; its wait status, or
// nothing when it had not ended by then (-1 when another reaped it).
std::optional<int> WaitForChild(pid_t pid, std::chrono::steady_clock::time_point end) {
    // A descriptor of the process that is readable once it ended; without
    // one the wait looks again every few milliseconds.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Stays empty when the deadline passes before the child is reaped.
    std::optional<int> status;
    for (;;) {
        int now = 0;
        // WNOHANG is checked before any waiting, so a child that already ended is reaped at once.
        const pid_t got = ::waitpid(pid, &now, WNOHANG);
        // Any error other than EINTR, such as the child having been reaped elsewhere, ends the
        // wait with status -1.
        if (got == pid || (got < 0 && errno != EINTR)) {
            status = got == pid ? now : -1;
            break;
        }
        const int left = MsUntil(end);
        if (left == 0)
            break;
        // Polls the process descriptor until it becomes readable. Without one, or if poll fails,
        // it sleeps at most 10 ms with an empty poll: with 3 ms left it sleeps 3.
        pollfd wait{ended, POLLIN, 0};
        if (ended < 0 || ::poll(&wait, 1, left) < 0)
            ::poll(nullptr, 0, std::min(left, 10));
    }
    if (ended >= 0)
        ::close(ended);
    return status;
}

} // namespace

// Returns a bracketed reason with -1 when no pipe or child can be made. Any text the child sent
// counts only if the pipe reached end-of-file before the deadline.
TChildRun RunAsUser(const std::function<std::string()>& fn, unsigned uid, unsigned gid,
                    std::chrono::seconds deadline) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {"(no pipe to the child: " + std::string(std::strerror(errno)) + ")", -1};
    const pid_t pid = ::fork();
    // errno is saved before the close calls can overwrite it.
    if (pid < 0) {
        const int error = errno;
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return {"(no child: " + std::string(std::strerror(error)) + ")", -1};
    }
    if (pid == 0) {
        ::close(pipeEnds[0]);
        // Loops over short writes and EINTR, then calls _exit, so the child never returns into the
        // copied test program or runs its exit handlers.
        const auto tell = [&](const std::string& text, int code) {
            for (std::size_t at = 0; at < text.size();) {
                const ssize_t n = ::write(pipeEnds[1], text.data() + at, text.size() - at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            ::_exit(code);
        };
        // The parent is recorded now so that, after the death signal is armed, a parent that
        // already died can be detected.
        const pid_t parent = ::getppid();
        // setgroups needs privilege, so it runs before setgid, and setgid runs before setuid gives
        // that privilege up; geteuid confirms the switch took effect.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() != uid)
            tell("(the child could not take the user " + std::to_string(uid) + ": " + std::strerror(errno) + ")", 1);
        // The child ends with the thread that made it (asked for once it
        // took the user, which clears that).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl was called, no signal would ever come, so the child
        // leaves at once.
        if (::getppid() != parent)
            ::_exit(1);
        std::string result;
        // Exceptions end the child with code 2 and their message; a normal return sends the result
        // with code 0.
        try {
            result = fn();
        } catch (const std::exception& e) {
            tell("(the function threw: " + std::string(e.what()) + ")", 2);
        } catch (...) {
            tell("(the function threw)", 2);
        }
        tell(result, 0);
    }
    ::close(pipeEnds[1]);

    // The deadline covers both reading the pipe and reaping the child.
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::string text;
    bool whole = false;
    // A poll timeout or error leaves whole false, which leads to the kill below.
    while (!whole) {
        pollfd ready{pipeEnds[0], POLLIN, 0};
        const int left = MsUntil(end);
        const int got = left > 0 ? ::poll(&ready, 1, left) : 0;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // n == 0 means every write end is closed. Text is capped at 64 KiB but reading continues
        // so a chatty child never blocks on a full pipe: at 65000 bytes, a 4096-byte read appends
        // only 536.
        if (n <= 0)
            whole = n == 0;
        else if (text.size() < 64 * 1024)
            text.append(buffer, static_cast<std::size_t>(std::min<ssize_t>(n, 64 * 1024 - text.size())));
        if (n < 0)
            break;
    }
    ::close(pipeEnds[0]);

    // Without end-of-file the child is not waited for, and it is killed below.
    std::optional<int> status = whole ? WaitForChild(pid, end) : std::nullopt;
    if (!status) {
        // Not done by the deadline. A child that waits in a call a file
        // system holds ends only once the call is answered: it is left then.
        ::kill(pid, SIGKILL);
        // The kill is followed by up to 5 s of reaping so the process does not linger as a zombie.
        WaitForChild(pid, std::chrono::steady_clock::now() + std::chrono::seconds(5));
        return {"(the child was not done within " + std::to_string(deadline.count()) + " s)", -1};
    }
    if (*status == -1) // reaped by another: what it told is all there is
        return {text, -1};
    if (WIFEXITED(*status))
        return {text, WEXITSTATUS(*status)};
    // WIFEXITED false here means a signal ended it, which WTERMSIG reports.
    return {"(the child ended by signal " + std::to_string(WTERMSIG(*status)) + ")", -1};
}

} // namespace testsupport
