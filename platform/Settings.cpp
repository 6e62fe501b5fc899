/*
 * Keeps settings in an INI file in the user's scope, named by the application name in force when
 * each store is built. Each value lives under the key "section/name". Numbers and flags are
 * written as decimal text, and reads parse them back with ParseInteger. A read falls back to the
 * default when the value is missing, does not parse, or lies outside int.
 */
#include "platform/Settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <charconv>
#include <climits>

namespace platform {
namespace {
// The name defaults to "QimraLink" until SetSettingsApplication changes it; a store already built
// keeps the name it was constructed with.
std::string& ApplicationName() {
    static std::string name = "QimraLink";
    return name;
}
// A value written by hand with commas reads back as a list; keep it as text.
std::string ToText(const QVariant& v) {
    if (v.userType() == QMetaType::QStringList)
        return v.toStringList().join(',').toStdString();
    return v.toString().toStdString();
}
// For example, section "COM" and name "Port" give "COM/Port", which QSettings writes as key Port
// under the INI section [COM].
QString Key(const std::string& section, const std::string& name) {
    return QString::fromStdString(section) + '/' + QString::fromStdString(name);
}
} // namespace

void SetSettingsApplication(const std::string& application) {
    ApplicationName() = application;
}
std::string SettingsApplication() {
    return ApplicationName();
}

std::filesystem::path SettingsFolder() {
    const QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Qimra"),
                          QString::fromStdString(ApplicationName()));
    // The folder is taken from the file name QSettings itself chooses, so it follows the library's
    // placement rather than a path built here.
    return std::filesystem::path(QFileInfo(store.fileName()).absolutePath().toStdString());
}

IniSettings::IniSettings()
    : store_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Qimra"),
                                         QString::fromStdString(ApplicationName()))) {}

IniSettings::~IniSettings() {
    // Syncs on destruction, so short-lived stores (one per call elsewhere) still reach disk
    // without an explicit Flush.
    store_->sync();
}

bool IniSettings::ValueExists(const std::string& section, const std::string& name) const {
    return store_->contains(Key(section, name));
}

std::string IniSettings::ReadString(const std::string& section, const std::string& name,
                                    const std::string& defaultValue) const {
    QVariant v = store_->value(Key(section, name));
    if (!v.isValid())
        return defaultValue;
    return ToText(v);
}

int IniSettings::ReadInteger(const std::string& section, const std::string& name, int defaultValue) const {
    QVariant v = store_->value(Key(section, name));
    if (!v.isValid())
        return defaultValue;
    long long parsed = 0;
    // A stored "3000000000" parses but exceeds INT_MAX, so the default is returned rather than a
    // truncated number; text that is not a whole decimal also gives the default.
    if (!ParseInteger(ToText(v), parsed) || parsed < INT_MIN || parsed > INT_MAX)
        return defaultValue;
    return static_cast<int>(parsed);
}

bool IniSettings::ReadBool(const std::string& section, const std::string& name, bool defaultValue) const {
    // Any nonzero integer reads as true, so "2" is true; text such as "true" fails to parse and
    // yields the default instead.
    return ReadInteger(section, name, defaultValue ? 1 : 0) != 0;
}

void IniSettings::WriteString(const std::string& section, const std::string& name, const std::string& value) {
    store_->setValue(Key(section, name), QString::fromStdString(value));
}

void IniSettings::WriteInteger(const std::string& section, const std::string& name, int value) {
    // Integers and flags go through WriteString, so every value is stored as text that ReadInteger
    // can parse back.
    WriteString(section, name, std::to_string(value));
}

void IniSettings::WriteBool(const std::string& section, const std::string& name, bool value) {
    WriteString(section, name, value ? "1" : "0");
}

void IniSettings::DeleteValue(const std::string& section, const std::string& name) {
    store_->remove(Key(section, name));
}

void IniSettings::Flush() {
    store_->sync();
}

} // namespace platform
