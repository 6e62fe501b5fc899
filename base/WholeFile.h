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

// At most maxBytes of a regular file, from its start; none when it does not
// open or is no regular file (a pipe is never waited on, a folder never read).
// cut, when given, tells whether the file held more than was read.
std::optional<std::string> ReadFileHead(const std::filesystem::path& file, std::size_t maxBytes,
                                        bool* cut = nullptr);

} // namespace platform
