/*
 * Keeps the built-in English of the setup program's message table and turns an id into the text to
 * show. Entries builds its table once, on first call, as a function-local static. LoadStr hands
 * that table to TableText, which takes the current language module's text whenever a module is
 * current and falls back to this English only when none is.
 */
#include "messages/Cdexemessage.h"

#include "messages/LanguageModule.h"

#include <algorithm>

namespace Cdexemessage {

const std::vector<Entry>& Entries() {
    // Each row pairs an Id with its name as text and its English. EnglishTextOf takes the first
    // row with a matching id, and an id with no row gives an empty string.
    static const std::vector<Entry> entries = {
        {_SReboot, "_SReboot", "You must restart your computer to make a setup effective."},
        {_SRestartLate, "_SRestartLate", "Restart your computer before you use a program."},
        {_SRebootStart, "_SRebootStart", "Re-boot starts."},
        {_SInstallationCancel, "_SInstallationCancel", "Installation is canceled"},
        {_SSure, "_SSure", "Sure?"},
        {_SCannotUseThisWindows, "_SCannotUseThisWindows",
         "This USB driver cannott be used with this Windows."},
        {_SAtentionMove, "_SAtentionMove", "Attention! Frame will move."},
        {_SWorning, "_SWorning", "Warning"},
        {_SERROR, "_SERROR", "ERROR"},
        {_SInformation, "_SInformation", "Information"},
        {_SCannotCopy, "_SCannotCopy", "Cannot create c:\\\\a2000Xp_usb_driver folder."},
        {_SCannotUse98Me, "_SCannotUse98Me", "This USB driver cannott be used with Windows95 98 98SE Me."},
        {_SSetupCopyOEMInfError, "_SSetupCopyOEMInfError", "ERROR:Failed.Path not found "},
        {_SOtherError, "_SOtherError", "OTHER ERROR SetupCopyOEMInf"},
        {_SInstallStart, "_SInstallStart", "Install Program starts."},
        {_SDriverInstallStart, "_SDriverInstallStart", "Driver install Program starts."},
        {_SDriverComplete, "_SDriverComplete", "Driver install complete."},
        {_SCannotUSeWin95, "_SCannotUSeWin95", "This USB driver cannott be used with Windows95."},
        {_SCannotWin2kXp, "_SCannotWin2kXp", "This USB driver cannott be used with Windows2000 XP."},
        {_SPutCDROMDrive, "_SPutCDROMDrive", "Put CD-ROM into CD-Drive."},
        {_SInfNotSuccess, "_SInfNotSuccess", "*.inf File Copy Not successfully."},
        {_SSysNotSuccess, "_SSysNotSuccess", "*.sys File Copy Not successfully."},
        {_SNeedAdministrator, "_SNeedAdministrator",
         "Installing the USB access rule needs administrator rights: start inst_qmr with sudo."},
        {_SNoUsbDevice, "_SNoUsbDevice",
         "No USB device is set: VendorId and ProductId (four hex digits each) in the section USBDEVICE of "
         "the QIMRA Link settings name it."},
        {_SCannotStartInstaller, "_SCannotStartInstaller", "The installer could not be started:"},
    };
    // The vector is static, so the returned reference stays valid until the program exits.
    return entries;
}

// With a module current, its text wins even when it is empty: a module with no line for _SSure
// gives an empty string, not Sure?.
std::string LoadStr(Id id) {
    return TableText(Entries(), id);
}

} // namespace Cdexemessage
