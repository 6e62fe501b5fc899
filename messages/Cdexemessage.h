#pragma once
// The message table of the setup program. Code names an entry; its text is
// loaded at the point of use from the current language module ("inst_qmr.jpn"
// ...), or the built-in English when no module is current.
#include <cstdint>
#include <string>
#include <vector>

namespace Cdexemessage {

enum Id : std::uint16_t {
    _SReboot = 65504,
    _SRestartLate = 65505,
    _SRebootStart = 65506,
    _SInstallationCancel = 65507,
    _SSure = 65508,
    _SCannotUseThisWindows = 65509,
    _SAtentionMove = 65520,
    _SWorning = 65521,
    _SERROR = 65522,
    _SInformation = 65523,
    _SCannotCopy = 65524,
    _SCannotUse98Me = 65525,
    _SSetupCopyOEMInfError = 65526,
    _SOtherError = 65527,
    _SInstallStart = 65528,
    _SDriverInstallStart = 65529,
    _SDriverComplete = 65530,
    _SCannotUSeWin95 = 65531,
    _SCannotWin2kXp = 65532,
    _SPutCDROMDrive = 65533,
    _SInfNotSuccess = 65534,
    _SSysNotSuccess = 65535,
    // Texts of this system's own: the USB access rule and installers that do not start.
    _SNeedAdministrator = 65503,
    _SNoUsbDevice = 65502,
    _SCannotStartInstaller = 65501,
};

struct Entry {
    Id id;
    const char* name;
    const char* english;
};

const std::vector<Entry>& Entries();
// The text of an entry in the current language module, or in English when none is current.
std::string LoadStr(Id id);

} // namespace Cdexemessage
