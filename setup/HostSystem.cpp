/*
 * Gives the setup program a view of this Linux host. The version record carries platform 0, the
 * PRETTY_NAME from the os-release file and the uname machine. The locale abbreviation comes from
 * Qt's system locale, and the process counts as administrator when its effective uid is 0. The USB
 * ids are read from the link program's INI settings, and a restart starts "systemctl reboot"
 * detached.
 */
#include "setup/HostSystem.h"

#include <QLocale>
#include <QSettings>
#include <QString>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {
constexpr const char* kUsbSection = "USBDEVICE";

// The value of a "NAME=value" line of the os-release file, quotes removed.
std::string OsReleaseValue(const std::filesystem::path& file, const std::string& name) {
    // A missing file makes the first getline fail, so the result is empty; the first matching line
    // wins.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 is a prefix test, so asking for "NAME" does not match a
        // "PRETTY_NAME=" line.
        if (line.rfind(name + "=", 0) != 0)
            continue;
        std::string value = line.substr(name.size() + 1);
        // Strips only one matching pair of quotes: PRETTY_NAME="Example OS" gives Example OS,
        // while a lone or mismatched quote stays.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

std::string ReadUsbValue(QSettings& settings, const char* name) {
    // Reads the key "USBDEVICE/VendorId" or "USBDEVICE/ProductId"; a missing key gives an empty
    // string.
    return settings.value(QString(kUsbSection) + '/' + name).toString().toStdString();
}
} // namespace

OsVersionRecord HostSetupSystem::QueryVersion() {
    OsVersionRecord record;
    record.platformId = kPlatformNone;
    record.systemName = OsReleaseValue(osRelease_, "PRETTY_NAME");
    struct utsname names {};
    // machine stays empty if uname fails.
    if (::uname(&names) == 0)
        record.machine = names.machine;
    return record;
}

std::string HostSetupSystem::LocaleAbbrev() {
    const QLocale::Language language = QLocale::system().language();
    if (language == QLocale::Japanese)
        return "JPN";
    // The C locale is treated as English. Any other language gives its uppercased ISO 639-2 code,
    // which may be empty.
    if (language == QLocale::English || language == QLocale::C)
        return "ENU";
    return QLocale::languageToCode(language, QLocale::ISO639Part2).toUpper().toStdString();
}

bool HostSetupSystem::IsAdministrator() {
    return ::geteuid() == 0;
}

UsbDeviceSetting HostSetupSystem::LinkUsbDevice() {
    const char* sudoUser = std::getenv("SUDO_USER");
    // Under sudo the effective uid is 0 and SUDO_USER names the calling user, so that user's
    // settings file is read instead of root's. If getpwnam finds no such user, the code falls
    // through to the caller's own settings.
    if (::geteuid() == 0 && sudoUser && *sudoUser) {
        if (const passwd* user = ::getpwnam(sudoUser)) {
            const std::filesystem::path file =
                std::filesystem::path(user->pw_dir) / ".config/Qimra/QimraLink.ini";
            QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
            return {ReadUsbValue(settings, "VendorId"), ReadUsbValue(settings, "ProductId")};
        }
    }
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Qimra"),
                       QStringLiteral("QimraLink"));
    return {ReadUsbValue(settings, "VendorId"), ReadUsbValue(settings, "ProductId")};
}

bool HostRestarter::Restart() {
    // true means only that the process started, not that the system restarted.
    return processes_.StartDetached({"systemctl", {"reboot"}, {}});
}
