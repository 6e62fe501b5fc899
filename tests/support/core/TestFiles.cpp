#include "tests/support/core/TestFiles.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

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

} // namespace testsupport
