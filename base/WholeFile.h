#pragma once
// Reads a file no further than a limit, and writes a whole file so that it is never left half written: the
// bytes go to a temporary file in the same folder, which is renamed over the target.
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// 0 when the file holds exactly content, else the system's error number
// (ENOENT when the folder does not exist). The file gets the given mode.
// Synced: the bytes reach the disk before the rename; a file rewritten very
// often (a machine's log) may skip that and rely on the rename alone.
enum class WriteSync { Synced, Unsynced };
int WriteWholeFile(const std::filesystem::path& target, const std::string& content, mode_t mode,
                   WriteSync sync = WriteSync::Synced);

// Writes content to a new file beside target, made under a name of its own
// (so a link planted beside it is never written through) and synced; the
// caller renames temporary into place. 0 or the system's error number.
int WriteFileBeside(const std::filesystem::path& target, const std::string& content, mode_t mode,
                    std::filesystem::path& temporary, WriteSync sync = WriteSync::Synced);

// Copies a regular file (a link to one is followed) to target through a
// synced file beside target renamed over it: target is whole, old or new,
// and a link at target is replaced, never written through. The copy keeps
// the source's permissions. 0 or the system's error number.
int CopyWholeFile(const std::filesystem::path& source, const std::filesystem::path& target);

// While one lives on this thread, a whole-file write or copy (and a
// design's data file written through TDataWrite) makes its target itself,
// where nothing may be yet, instead of a file beside it renamed over it: for
// a file nobody sees before it is placed whole (a placement's new file in
// its hidden folder), which a rename would only cost calls. Given a mode,
// the file takes it as it is made (Applied() then tells that it did).
class TWriteInPlace {
public:
    explicit TWriteInPlace(std::optional<mode_t> mode = std::nullopt);
    ~TWriteInPlace();
    TWriteInPlace(const TWriteInPlace&) = delete;
    TWriteInPlace& operator=(const TWriteInPlace&) = delete;
    static bool Active();
    // The mode a file made in place takes instead of its writer's, which it
    // is then told was applied.
    static std::optional<mode_t> TakeMode();
    bool Applied() const { return applied_; }

private:
    TWriteInPlace* outer_ = nullptr;
    std::optional<mode_t> mode_;
    bool applied_ = false;
};

// At most maxBytes of a regular file, from its start; none when it does not
// open or is no regular file (a pipe is never waited on, a folder never read).
// cut, when given, tells whether the file held more than was read.
std::optional<std::string> ReadFileHead(const std::filesystem::path& file, std::size_t maxBytes,
                                        bool* cut = nullptr);

} // namespace platform
