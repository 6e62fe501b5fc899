#pragma once
// Small file helpers shared by the test programs; plain C++, usable by the
// test programs of the Qt-free libraries.
#include <filesystem>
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

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

} // namespace testsupport
