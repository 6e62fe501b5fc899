#pragma once
// The machine's USB device and its two pipes: "PIPE00" carries commands and
// design data to the machine, "PIPE02" carries its replies back. The program
// opens each pipe by name; a pipe is shared by the threads that use it and the
// device is let go only when the last of them lets go of its pipe, so closing
// a pipe never pulls it from under a thread that is writing or reading.
//
// The device is found by USBDEVICE/VendorId and USBDEVICE/ProductId of the
// settings (four hex digits each; without them no device is found), interface
// 0. "PIPE00" is the first bulk OUT endpoint of the interface and "PIPE02" the
// first bulk IN endpoint, unless USBDEVICE/PIPE00 or USBDEVICE/PIPE02 give an
// endpoint address (two hex digits, e.g. "02" or "82").
//
// Tests replace the device through SetUsbDeviceHook (see UsbPipePair.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

inline constexpr const char* kUsbWritePipe = "PIPE00";
inline constexpr const char* kUsbReadPipe = "PIPE02";
inline constexpr const char* kUsbDeviceSection = "USBDEVICE";
// A read returns at most this many bytes.
inline constexpr std::size_t kUsbReadMax = 1024;
// A read waits this long (program ms) for data; nothing coming is no failure.
inline constexpr int kUsbReadSliceMs = 100;
// A write that has not gone out whole in this time (program ms) has failed.
inline constexpr int kUsbWriteTimeoutMs = 3000;

enum class UsbOpenResult { Opened, NotFound, AccessDenied, Failed };

class UsbPipe {
public:
    virtual ~UsbPipe() = default;
    // Writes all bytes; false on a failure, a time-out or a closed pipe.
    virtual bool Write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Reads up to maxCount bytes, waiting at most one read slice: the count
    // read, 0 when nothing came, -1 when the pipe has failed or was closed.
    virtual int Read(std::uint8_t* buffer, std::size_t maxCount) = 0;
    // Every later call fails at once; a call under way ends within its time-out.
    virtual void Close() = 0;
};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    // Looks for the device and tries to open it: Opened when it is there and usable.
    virtual UsbOpenResult Probe() = 0;
    // The device looked for, as "vvvv:pppp" (empty ids when not set).
    virtual std::string Identity() const = 0;
    // Opens a pipe by name; null with the reason in result when it cannot be opened.
    virtual std::shared_ptr<UsbPipe> OpenPipe(const std::string& name, UsbOpenResult& result) = 0;
};

// The device of the settings on libusb, or what the test hook makes.
std::unique_ptr<UsbDevice> MakeUsbDevice();
using UsbDeviceHook = std::function<std::unique_ptr<UsbDevice>()>;
void SetUsbDeviceHook(UsbDeviceHook hook);

} // namespace platform
