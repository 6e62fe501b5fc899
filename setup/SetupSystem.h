#pragma once
// What the setup program asks of the system it runs on. The program holds
// these as interfaces so that tests can stand in for the system.
#include "setup/OsCode.h"

#include <string>

struct UsbDeviceSetting {
    std::string vendorId; // as written in the link program's settings
    std::string productId;
};

class SetupSystem {
public:
    virtual ~SetupSystem() = default;
    virtual OsVersionRecord QueryVersion() = 0;
    // Three-letter abbreviation of the default locale's language ("JPN", "ENU" ...); empty when unknown.
    virtual std::string LocaleAbbrev() = 0;
    // Whether system files (the USB access rule) may be written.
    virtual bool IsAdministrator() = 0;
    // The link program's USB device of the user who started the setup program.
    virtual UsbDeviceSetting LinkUsbDevice() = 0;
};

class SetupRestarter {
public:
    virtual ~SetupRestarter() = default;
    // Asks the system to restart; false when the request could not be made.
    virtual bool Restart() = 0;
};
