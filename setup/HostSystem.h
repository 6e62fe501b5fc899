#pragma once
// The setup program's view of this Linux system.
#include "platform/Processes.h"
#include "setup/SetupSystem.h"

#include <filesystem>

class HostSetupSystem final : public SetupSystem {
public:
    // No Windows platform: the code is 0. The system's name comes from osRelease.
    OsVersionRecord QueryVersion() override;
    std::string LocaleAbbrev() override;
    bool IsAdministrator() override;
    // Under sudo the settings of the user who called sudo, else the caller's own.
    UsbDeviceSetting LinkUsbDevice() override;

    void SetOsReleaseFile(std::filesystem::path path) { osRelease_ = std::move(path); }

private:
    std::filesystem::path osRelease_ = "/etc/os-release";
};

// Restarts the computer through systemd.
class HostRestarter final : public SetupRestarter {
public:
    explicit HostRestarter(platform::ProcessStarter& processes) : processes_(processes) {}
    bool Restart() override;

private:
    platform::ProcessStarter& processes_;
};
