#pragma once
// An in-process USB device for tests: the program's side opens "PIPE00" and
// "PIPE02" through the UsbDevice that MakeDevice gives, the machine's side
// reads what the program wrote and sends packets back. The pair can be
// unplugged (every open pipe fails, the device is not found) and plugged in
// again, and its write pipe can be broken on its own.
#include "platform/UsbPipes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class UsbPipePair {
public:
    UsbPipePair();
    ~UsbPipePair();
    UsbPipePair(const UsbPipePair&) = delete;
    UsbPipePair& operator=(const UsbPipePair&) = delete;

    // The program's side; it shares the pair's state and may outlive the pair object.
    std::unique_ptr<UsbDevice> MakeDevice();

    // The cable: unplugging fails every pipe open now and hides the device.
    void Plug();
    void Unplug();
    bool Plugged() const;
    // The next `count` writes succeed, every later one fails (a negative count: none fails).
    void FailWritesAfter(int count);
    // The next `count` writes succeed, the one after fails, and the later ones succeed again.
    void FailOneWriteAfter(int count);
    // Each write takes this long (program ms), as on a slow device; a write
    // under way ends once the delay set since has passed from its start.
    void SetWriteDelayMs(int delayMs);
    // Refuses the device to the program ("access denied").
    void SetAccessDenied(bool denied);

    // The machine's side. Send queues one packet for the read pipe (a read
    // returns at most one packet); false when unplugged.
    bool MachineSend(const std::uint8_t* bytes, std::size_t count);
    // What the program wrote, waiting at most waitRealMs; 0 when nothing came.
    std::size_t MachineReceive(std::uint8_t* buffer, std::size_t maxCount, int waitRealMs);
    // Sizes of the writes the program made, in order.
    std::vector<std::size_t> WriteSizes() const;
    void ClearWriteSizes();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace platform
