#pragma once
// Which USB driver button may install on which system: one decision from the
// version record, with the boxes a refusal shows.
#include "messages/Cdexemessage.h"
#include "setup/OsCode.h"

#include <optional>
#include <vector>

enum class DriverButton { Xp2000, Win98Me, Vista32, Vista64 };

enum class DriverInstall {
    None,          // refused: only the boxes are shown
    XpCopy,        // copy and register the 2000/XP driver files (Windows only)
    Win98Copy,     // copy the 98/Me driver files (Windows only)
    VistaPackages, // run the driver package installers (Windows only)
    UsbAccessRule, // this system: the udev rule that lets the user open the machine
};

enum class GateCaption { None, Warning, Error, Information };
enum class GateIcon { None, Warning, Error, Information };

struct GateBox {
    std::optional<Cdexemessage::Id> text; // empty: the literal text below
    const char* literal = "";
    GateCaption caption = GateCaption::None;
    GateIcon icon = GateIcon::None;
};

struct DriverGate {
    std::vector<GateBox> boxes; // shown in order when the button refuses
    DriverInstall install = DriverInstall::None;
    bool hideNote = false; // the removal box hides its XP note (Windows 9x)
};

DriverGate DecideDriverGate(DriverButton button, const OsVersionRecord& record);
