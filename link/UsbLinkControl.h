#pragma once
// What the main window's communication choice needs of the USB link: whether
// the device has been found, starting the link (pipes and receive thread),
// and letting the device go when the operator switches to a serial method.
// The USB link implements it; without one, USB cannot be started.
class TUsbLinkControl {
public:
    virtual ~TUsbLinkControl() = default;
    // The USB device has been found.
    virtual bool DeviceFound() const = 0;
    // Opens the pipes and starts the receive thread; false when that is not
    // possible (the link reports why itself).
    virtual bool StartReceive() = 0;
    // Closes the write pipe when the read pipe is open and marks the device not found.
    virtual void ReleaseDevice() = 0;
};
