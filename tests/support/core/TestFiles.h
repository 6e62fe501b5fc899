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

} // namespace testsupport
