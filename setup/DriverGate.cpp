/*
 * Turns a driver button and the version record into a DriverGate, which is either boxes with no
 * install or an install with no boxes. Warning, Refuse and Take build those shapes.
 * DecideDriverGate checks the code against Vista before it looks at the platform id, so a newer or
 * 64-bit Windows is refused first. On this host the record has platform 0 and code 0, so the
 * 2000/XP button takes the USB access rule and every other button is refused.
 */
#include "setup/DriverGate.h"

using namespace Cdexemessage;

namespace {
GateBox Warning(Id text) {
    return {text, "", GateCaption::Warning, GateIcon::Warning};
}

DriverGate Refuse(std::vector<GateBox> boxes) {
    return {std::move(boxes), DriverInstall::None, false};
}

DriverGate Take(DriverInstall install, const OsVersionRecord& record) {
    // hideNote is true only when a Windows 9x record is taken, which tells the removal dialog to
    // hide its XP note.
    return {{}, install, record.platformId == kPlatformWin9x};
}

// A 2000/XP or 98/Me driver never goes onto Vista, 7 or a 64-bit Windows.
bool TooNewForOldDrivers(std::uint8_t code) {
    // A recognised 64-bit Windows always passes: XP 64-bit gives 8 | 0x80 = 136, which is at least
    // 10.
    return code >= kOsCodeVista;
}
} // namespace

DriverGate DecideDriverGate(DriverButton button, const OsVersionRecord& record) {
    const std::uint8_t code = OsCode(record);
    switch (button) {
    case DriverButton::Xp2000:
        if (TooNewForOldDrivers(code))
            return Refuse({Warning(_SCannotUseThisWindows)});
        if (record.platformId == kPlatformWinNt)
            return Take(DriverInstall::XpCopy, record);
        if (record.platformId == kPlatformWin9x)
            return Refuse({Warning(_SCannotUse98Me)});
        // Platform 0 is this host's own record; its code is 0, so the Vista check above never
        // stops it.
        if (record.platformId == kPlatformNone)
            return Take(DriverInstall::UsbAccessRule, record);
        return Refuse({Warning(_SCannotUseThisWindows)});
    case DriverButton::Win98Me:
        if (TooNewForOldDrivers(code))
            return Refuse({Warning(_SCannotUseThisWindows)});
        if (record.platformId == kPlatformWinNt)
            return Refuse({{_SCannotWin2kXp, "", GateCaption::Error, GateIcon::Information}});
        if (record.platformId != kPlatformWin9x)
            return Refuse({Warning(_SCannotUseThisWindows)});
        // On platform 1, minor 0 is the Windows 95 case. It shows two boxes in order: the bare
        // literal with no caption or icon, then the warning.
        if (record.minor == 0)
            return Refuse(
                {{std::nullopt, "Win95", GateCaption::None, GateIcon::None}, Warning(_SCannotUSeWin95)});
        return Take(DriverInstall::Win98Copy, record);
    case DriverButton::Vista32:
    case DriverButton::Vista64:
        if (code < kOsCodeVista)
            return Refuse({Warning(_SCannotUseThisWindows)});
        return Take(DriverInstall::VistaPackages, record);
    }
    // Reached only when the button holds a value outside the four enumerators.
    return Refuse({Warning(_SCannotUseThisWindows)});
}
