#pragma once
// The udev rule that gives the user at the seat access to the machine's USB
// device, and its installation: checks, the rule file, the reload of the rules.
#include "platform/Processes.h"
#include "setup/SetupSystem.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

constexpr const char* kUdevRulesFolder = "/etc/udev/rules.d";
// Ordered before the rules that hand uaccess devices to the seat's user.
constexpr const char* kUsbAccessRuleFile = "70-qmrusb.rules";
// Program time each udevadm call may take.
constexpr int kUdevLimitMs = 30000;

// A USB id written as exactly four hex digits (blanks around allowed), in lower case; empty otherwise.
std::optional<std::string> UsbIdOf(const std::string& text);
// The rule file's text for vendor and product ids as UsbIdOf gives them.
std::string UsbAccessRuleText(const std::string& vendorId, const std::string& productId);
// Reload the rules, then apply them to the devices present.
std::vector<platform::ProcessCommand> UdevReloadCommands();

struct RuleInstallResult {
    enum Kind { Installed, NotAdministrator, NoDevice, WriteFailed, ReloadFailed };
    Kind kind = Installed;
    int error = 0; // WriteFailed: the system's error number
};

RuleInstallResult InstallUsbAccessRule(SetupSystem& system, platform::ProcessStarter& processes,
                                       const std::filesystem::path& rulesFolder);
