#include "tests/support/core/TestFiles.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/statvfs.h>

namespace testsupport {
namespace fs = std::filesystem;

fs::path SamplesFolder() {
    fs::path folder = QIMRA_SAMPLES_DIR;
    std::error_code ec;
    return fs::is_directory(folder, ec) ? folder : fs::path();
}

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

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

CurrentFolderScope::CurrentFolderScope() : previous_(fs::current_path()) {}

CurrentFolderScope::CurrentFolderScope(const fs::path& folder) : CurrentFolderScope() {
    fs::current_path(folder);
}

CurrentFolderScope::~CurrentFolderScope() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

std::vector<unsigned char> ReadFileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::vector<unsigned char>> FilesIn(const fs::path& folder) {
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!entry.is_directory())
            files[entry.path().filename().string()] = ReadFileBytes(entry.path());
    return files;
}

SmallDisk::SmallDisk(std::uint64_t bytes, const fs::path& at) : path_(at.empty() ? own_.Path() : at) {
    fs::create_directories(path_);
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        mounted_ = true;
    else
        why_ = "a tmpfs cannot be mounted here: " + std::string(std::strerror(errno));
}

SmallDisk::~SmallDisk() {
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

void SmallDisk::Fill(const std::string& name, std::uint64_t leaveFree) const {
    struct statvfs st {};
    if (::statvfs(path_.c_str(), &st) != 0)
        throw std::runtime_error("no free space to read");
    const std::uint64_t free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    if (free < leaveFree)
        throw std::runtime_error("the disk has less room than is to be left");
    WriteFileBytes(path_ / name, std::vector<unsigned char>(free - leaveFree, 0xEE));
}

void SnapshotFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        const std::filesystem::path target = to / entry.path().filename();
        if (entry.path().extension() == ".placing")
            std::filesystem::copy(entry.path(), target, std::filesystem::copy_options::recursive);
        else
            std::filesystem::create_hard_link(entry.path(), target);
    }
}

} // namespace testsupport
