/*
 * Writes whole files by filling a new file beside the target and renaming it over the target,
 * copies files the same way, and reads a file's head up to a limit. FillFileBeside creates the
 * file, sets its mode, runs a fill callback and optionally syncs it; RenameOver then puts it in
 * place. A TWriteInPlace scope on the thread makes the first step create the target itself, and
 * RenameOver then does nothing.
 */
#include "base/WholeFile.h"

#include "base/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The innermost live TWriteInPlace of this thread; each scope keeps the one it hides, so nested
// scopes unwind in order.
thread_local TWriteInPlace* writeInPlace = nullptr;

// Six letters and digits, as mkstemp puts in the name of the file it makes.
std::string RandomLetters() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    Files().Random(bytes, sizeof bytes);
    std::string letters;
    for (const unsigned char byte : bytes)
        letters += kLetters[byte % (sizeof kLetters - 1)];
    return letters;
}

// Writes all size bytes; 0 or the system's error number.
int WriteAll(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = sys::write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A write that puts zero bytes would make this loop spin forever, so it is reported as
        // EIO.
        if (put <= 0)
            return put < 0 ? errno : EIO;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

// A new file beside target (made exclusively, so a link planted under any
// name there is never followed) filled by fill; synced when asked.
int FillFileBeside(const std::filesystem::path& target, mode_t mode, WriteSync sync,
                   const std::function<int(int)>& fill, std::filesystem::path& temporary) {
    std::string name;
    int fd = -1;
    if (TWriteInPlace::Active()) {
        name = target.string();
        // In place, the target itself is created with O_EXCL, so an existing file fails with
        // EEXIST rather than being overwritten; the scope's mode, if set, replaces the caller's.
        fd = sys::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno;
        mode = TWriteInPlace::TakeMode().value_or(mode);
    }
    // A name of its own, made only where nothing is, as mkstemp makes it.
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        // A hidden name in the target's own folder, so the later rename stays on one file system:
        // for /d/a.tap it is /d/.a.tap. followed by six random characters.
        name = (target.parent_path() / ("." + target.filename().string() + "." + RandomLetters())).string();
        fd = sys::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Only a name that is already taken is tried again, up to 100 times.
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    // fchmod is not reduced by the umask, so the file gets exactly mode before any byte is
    // written.
    int error = sys::fchmod(fd, mode) == 0 ? 0 : errno;
    if (error == 0)
        error = fill(fd);
    if (error == 0 && sync == WriteSync::Synced && sys::fsync(fd) != 0)
        error = errno;
    if (sys::close(fd) != 0 && error == 0)
        error = errno;
    // On failure the half-made file is removed, the target itself when in place, and temporary is
    // left untouched; a close error counts only when nothing failed earlier.
    if (error != 0)
        sys::unlink(name.c_str());
    else
        temporary = name;
    return error;
}

int RenameOver(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    if (temporary == target)
        return 0; // written in place
    if (sys::rename(temporary.c_str(), target.c_str()) == 0)
        return 0;
    const int error = errno;
    // A failed rename removes the temporary so no hidden file is left behind, and the rename's own
    // error is returned.
    sys::unlink(temporary.c_str());
    return error;
}

} // namespace

// Pushes this scope onto the thread's chain and the destructor pops it, so scopes must end in
// reverse order of creation, as stack objects do.
TWriteInPlace::TWriteInPlace(std::optional<mode_t> mode) : outer_(writeInPlace), mode_(mode) {
    writeInPlace = this;
}

TWriteInPlace::~TWriteInPlace() {
    writeInPlace = outer_;
}

bool TWriteInPlace::Active() {
    return writeInPlace != nullptr;
}

std::optional<mode_t> TWriteInPlace::TakeMode() {
    if (!writeInPlace || !writeInPlace->mode_)
        return std::nullopt;
    writeInPlace->applied_ = true;
    return writeInPlace->mode_;
}

int WriteFileBeside(const std::filesystem::path& target, const std::string& content, mode_t mode,
                    std::filesystem::path& temporary, WriteSync sync) {
    return FillFileBeside(
        target, mode, sync, [&](int fd) { return WriteAll(fd, content.data(), content.size()); }, temporary);
}

int WriteWholeFile(const std::filesystem::path& target, const std::string& content, mode_t mode,
                   WriteSync sync) {
    std::filesystem::path temporary;
    const int error = WriteFileBeside(target, content, mode, temporary, sync);
    return error != 0 ? error : RenameOver(temporary, target);
}

int CopyWholeFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    // O_NONBLOCK keeps the open from waiting when source is a pipe; the fstat check then rejects
    // anything but a regular file, and a folder with EISDIR.
    const int in = sys::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return errno;
    struct stat st {};
    if (sys::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        sys::close(in);
        return error;
    }
    std::filesystem::path temporary;
    // The copy takes the source's permission bits, setuid, setgid and sticky included, and is
    // always synced before the rename.
    int error = FillFileBeside(
        target, st.st_mode & 07777, WriteSync::Synced,
        [in](int fd) {
            char chunk[65536];
            for (;;) {
                const ssize_t got = sys::read(in, chunk, sizeof chunk);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return errno;
                if (got == 0)
                    return 0;
                if (const int error = WriteAll(fd, chunk, static_cast<std::size_t>(got)))
                    return error;
            }
        },
        temporary);
    sys::close(in);
    return error != 0 ? error : RenameOver(temporary, target);
}

std::optional<std::string> ReadFileHead(const std::filesystem::path& file, std::size_t maxBytes, bool* cut) {
    if (cut)
        *cut = false;
    // Without blocking: opening a pipe for reading would wait for a writer.
    const int fd = sys::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (sys::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        sys::close(fd);
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(std::min(maxBytes, static_cast<std::size_t>(std::max<off_t>(st.st_size, 0))));
    char chunk[65536];
    bool failed = false;
    for (;;) {
        const std::size_t room = maxBytes - bytes.size();
        // One byte past the limit tells whether the file goes on.
        const ssize_t got = sys::read(fd, chunk, std::min(sizeof chunk, room + 1));
        if (got < 0 && errno == EINTR)
            continue;
        failed = got < 0;
        if (got <= 0)
            break;
        // With maxBytes 10 and a 15-byte file, the read asks for 11, gets 11, keeps 10 and sets
        // cut; a file of exactly 10 bytes ends on a read of 0, so cut stays false.
        if (static_cast<std::size_t>(got) > room) {
            bytes.append(chunk, room);
            if (cut)
                *cut = true;
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    sys::close(fd);
    if (failed)
        return std::nullopt;
    return bytes;
}

} // namespace platform
