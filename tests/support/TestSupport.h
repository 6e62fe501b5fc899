#pragma once
// Small helpers shared by the test programs.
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

// Wipes the settings store of this test process.
void ClearSettings();

// A time-out for waiting until something happens (a reply, bytes on the
// line): ten times what the program allows, since such a wait ends as soon as
// the thing happens and a loaded test machine must not fail it.
constexpr int Generous(int programMs) { return programMs * 10; }

// Runs the program clock at real speed while it exists, for tests whose
// bounds lie closer together than a loaded machine keeps at the fast clock.
class RealTimeScope {
public:
    RealTimeScope();
    ~RealTimeScope();
    RealTimeScope(const RealTimeScope&) = delete;
    RealTimeScope& operator=(const RealTimeScope&) = delete;

private:
    double saved_;
};

} // namespace testsupport
