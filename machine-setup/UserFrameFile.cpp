/*
 * Reads and writes user frame records as fixed little-endian byte records inside a
 * TUserFrameTable, and writes that table to its file in the start folder. UserFrameAt and
 * StoreUserFrame find a record by multiplying its index by kUserFrameRecordSize and do not check
 * the index against the table. WriteUserFrames puts the table's bytes first, keeps any longer tail
 * of the existing file, and passes the result to platform::WriteWholeFile with the old file's
 * permission bits.
 */
#include "machine-setup/UserFrameFile.h"

#include "platform/StartFolder.h"
#include "base/WholeFile.h"

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {
constexpr std::size_t kTypeAt = 1;
constexpr std::size_t kSize2At = 2;
constexpr std::size_t kSize4At = 4;
constexpr mode_t kNewFileMode = 0644;

// Low byte first: the bytes 0x2C, 0x01 give 300.
int U16At(const TUserFrameTable& table, std::size_t at) {
    return table[at] | (table[at + 1] << 8);
}
void PutU16(TUserFrameTable& table, std::size_t at, int value) {
    table[at] = static_cast<std::uint8_t>(value & 0xFF);
    table[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
std::size_t RecordAt(int index) {
    return static_cast<std::size_t>(index) * kUserFrameRecordSize;
}
} // namespace

UserFrame UserFrameAt(const TUserFrameTable& table, int index) {
    const std::size_t at = RecordAt(index);
    return {table[at], table[at + kTypeAt], U16At(table, at + kSize2At), U16At(table, at + kSize4At)};
}

// Index and Type keep only their low byte, and the two sizes keep only their low 16 bits.
void StoreUserFrame(TUserFrameTable& table, int index, const UserFrame& frame) {
    const std::size_t at = RecordAt(index);
    table[at] = static_cast<std::uint8_t>(frame.Index);
    table[at + kTypeAt] = static_cast<std::uint8_t>(frame.Type);
    PutU16(table, at + kSize2At, frame.Size2);
    PutU16(table, at + kSize4At, frame.Size4);
}

std::filesystem::path UserFrameFilePath() {
    return platform::StartFolder() / kUserFrameFileName;
}

bool WriteUserFrames(const std::filesystem::path& path, const TUserFrameTable& table) {
    std::string content(table.begin(), table.end());
    mode_t mode = kNewFileMode;
    std::error_code ec;
    // An error while checking whether the file exists counts as a missing file, so a new file is
    // written with mode 0644.
    if (std::filesystem::exists(path, ec)) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        // The old contents are read so that bytes past the table survive; a shorter old file is
        // overwritten in full.
        std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (old.size() > content.size())
            content += old.substr(content.size());
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            // A file the user made read-only is refused, not replaced.
            if ((st.st_mode & S_IWUSR) == 0)
                return false;
            // The existing permission bits are reused; when stat fails, the new-file mode 0644
            // stays.
            mode = st.st_mode & 07777;
        }
    }
    return platform::WriteWholeFile(path, content, mode) == 0;
}
