/*
 * Gives the seat's user access to the link program's USB device through a udev rule.
 * InstallUsbAccessRule first checks for administrator rights. It then normalises the configured
 * vendor and product ids with UsbIdOf, writes the rule text into the rules folder, and runs the
 * udevadm reload and trigger in order. It returns the first failure as a RuleInstallResult kind.
 */
#include "setup/UsbAccessRule.h"

#include "base/WholeFile.h"

#include <cctype>

namespace {
constexpr std::size_t kUsbIdDigits = 4;
constexpr mode_t kRuleFileMode = 0644;
} // namespace

std::optional<std::string> UsbIdOf(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return std::nullopt;
    // Cuts from the first non-blank to the last one. For example, " 0A1b\t" becomes "0A1b", which
    // passes the four-digit check and leaves as "0a1b".
    const std::string id = text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
    if (id.size() != kUsbIdDigits)
        return std::nullopt;
    std::string lower;
    // The characters are taken as unsigned char because std::isxdigit and std::tolower are
    // undefined for negative char values.
    for (unsigned char c : id) {
        if (!std::isxdigit(c))
            return std::nullopt;
        lower += static_cast<char>(std::tolower(c));
    }
    return lower;
}

std::string UsbAccessRuleText(const std::string& vendorId, const std::string& productId) {
    return "# USB access to the embroidery machine for the user at the seat (written by inst_qmr)\n"
           "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" +
           vendorId + "\", ATTR{idProduct}==\"" + productId + "\", MODE=\"0660\", TAG+=\"uaccess\"\n";
}

std::vector<platform::ProcessCommand> UdevReloadCommands() {
    // The order matters: the rules are reloaded first, so that the trigger applies the new rule to
    // devices already plugged in.
    return {{"udevadm", {"control", "--reload-rules"}, {}}, {"udevadm", {"trigger"}, {}}};
}

RuleInstallResult InstallUsbAccessRule(SetupSystem& system, platform::ProcessStarter& processes,
                                       const std::filesystem::path& rulesFolder) {
    if (!system.IsAdministrator())
        return {RuleInstallResult::NotAdministrator};
    const UsbDeviceSetting device = system.LinkUsbDevice();
    const auto vendor = UsbIdOf(device.vendorId);
    const auto product = UsbIdOf(device.productId);
    if (!vendor || !product)
        return {RuleInstallResult::NoDevice};
    // WriteWholeFile answers with a nonzero error number on failure, and that number is carried in
    // the result.
    if (int error = platform::WriteWholeFile(rulesFolder / kUsbAccessRuleFile,
                                             UsbAccessRuleText(*vendor, *product), kRuleFileMode))
        return {RuleInstallResult::WriteFailed, error};
    // Stops at the first command that fails or exceeds kUdevLimitMs. The rule file stays written
    // in that case.
    for (const platform::ProcessCommand& command : UdevReloadCommands())
        if (!processes.RunAndWait(command, kUdevLimitMs).Succeeded())
            return {RuleInstallResult::ReloadFailed};
    return {RuleInstallResult::Installed};
}
