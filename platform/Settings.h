#pragma once
// The program's settings store: sections holding named values, every value
// kept as a string. Each operation opens the store, reads or writes what it
// needs with a default, and lets it go; nothing is cached here.
#include "base/NumberText.h"

#include <filesystem>
#include <memory>
#include <string>

class QSettings;

namespace platform {

// Names the store of this program ("QimraLink", "QimraEth"); organisation is "Qimra".
void SetSettingsApplication(const std::string& application);
std::string SettingsApplication();
// The folder that holds the settings files of both programs
// (~/.config/Qimra, under XDG_CONFIG_HOME when set).
std::filesystem::path SettingsFolder();

// Whole decimal integers, as every number value is read.
using numbertext::ParseInteger;

class IniSettings {
public:
    IniSettings();
    ~IniSettings();
    IniSettings(const IniSettings&) = delete;
    IniSettings& operator=(const IniSettings&) = delete;

    bool ValueExists(const std::string& section, const std::string& name) const;
    std::string ReadString(const std::string& section, const std::string& name,
                           const std::string& defaultValue) const;
    int ReadInteger(const std::string& section, const std::string& name, int defaultValue) const;
    bool ReadBool(const std::string& section, const std::string& name, bool defaultValue) const;

    void WriteString(const std::string& section, const std::string& name, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& name, int value);
    void WriteBool(const std::string& section, const std::string& name, bool value);
    void DeleteValue(const std::string& section, const std::string& name);

    // Pushes pending writes to disk; also done when the object goes away.
    void Flush();

private:
    std::unique_ptr<QSettings> store_;
};

} // namespace platform
