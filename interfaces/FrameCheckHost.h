#pragma once
// The meeting point of the main window and the frame check. The main window
// creates the frame check through a factory that the program entry hands over
// (TMainForm::SetFrameCheckFactory), since the window lives in a folder above
// this one; the frame check reaches the main window only through
// TFrameCheckHost.
#include "interfaces/MachineCommands.h"
#include "interfaces/SetupServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

class TFrameCheckHost : public TMachineCommands {
public:
    // The window that owns the frame check.
    virtual QWidget* OwnerWidget() = 0;
    // The USB link is up (pipes open, receive thread running).
    virtual bool UsbLinkActive() const = 0;
    // The serial port is open.
    virtual bool IsPortOpen() const = 0;
    // Takes the stored serial port number and rate (the link program's
    // PORTSETTING/PortNumber and RATESETTING/SpeedBaud) for the port watch's next opening.
    virtual void ReloadPortSettings() = 0;
    // Stops the receive timers and closes an active USB link.
    virtual void StopUsbLink() = 0;
    // The Send command, asked by the frame check as it closes after its frame
    // move: the active design goes to the machine once the frame check has
    // closed (never while it is still shown).
    virtual void PatternSendClick() = 0;
    // The full path of the active design; empty when none is open.
    virtual std::string FileNameOfActiveDesign() const = 0;
    // The tape coding chosen for tape files (0 detect, 1, 2 or 3).
    virtual int GetDataFormat() const = 0;
};

using TFrameCheckFactory = std::function<std::unique_ptr<TFrameCheckServices>(TFrameCheckHost& host)>;
