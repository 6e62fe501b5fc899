/*
 * Supplies version records and recording implementations of SetupSystem, platform::ProcessStarter
 * and SetupRestarter for the setup tests. Each fake returns public fields the test may set before
 * the call, and the process fake appends every command it receives to a vector, so a test can
 * check what would have been run.
 */
#pragma once
// Stand-ins for the system the setup program runs on.
#include "platform/Processes.h"
#include "setup/SetupSystem.h"

#include <vector>

// Version records of the systems the tests name.
inline OsVersionRecord Windows(int platformId, int major, int minor, bool x64 = false,
                               std::string service = "") {
    // x64 sets the native architecture to kArchitectureX64 and otherwise leaves 0, so a case that
    // needs another architecture overwrites it afterwards, as the IA-64 case does.
    OsVersionRecord r;
    r.platformId = platformId;
    r.major = major;
    r.minor = minor;
    r.serviceText = std::move(service);
    r.nativeQueryAvailable = true;
    r.nativeArchitecture = x64 ? kArchitectureX64 : 0;
    return r;
}

// Leaves platformId at its default and sets only the name and machine, like the record the host
// system reports.
inline OsVersionRecord LinuxHost() {
    OsVersionRecord r;
    r.systemName = "Debian GNU/Linux 12 (bookworm)";
    r.machine = "x86_64";
    return r;
}

class FakeSystem final : public SetupSystem {
public:
    OsVersionRecord record = LinuxHost();
    std::string abbrev = "ENU";
    bool administrator = true;
    UsbDeviceSetting device{"1A2B", "00c3"};

    OsVersionRecord QueryVersion() override { return record; }
    std::string LocaleAbbrev() override { return abbrev; }
    bool IsAdministrator() override { return administrator; }
    UsbDeviceSetting LinkUsbDevice() override { return device; }
};

class FakeProcesses final : public platform::ProcessStarter {
public:
    bool startsDetached = true;
    platform::ProcessOutcome runOutcome{true, true, 0};
    std::vector<platform::ProcessCommand> detached;
    std::vector<platform::ProcessCommand> waited;

    bool StartDetached(const platform::ProcessCommand& command) override {
        detached.push_back(command);
        return startsDetached;
    }
    // The timeout argument is ignored; every call yields runOutcome, whatever the command.
    platform::ProcessOutcome RunAndWait(const platform::ProcessCommand& command, int) override {
        waited.push_back(command);
        return runOutcome;
    }
};

class FakeRestarter final : public SetupRestarter {
public:
    int calls = 0;
    // Counts calls and always reports success without restarting anything.
    bool Restart() override {
        ++calls;
        return true;
    }
};
