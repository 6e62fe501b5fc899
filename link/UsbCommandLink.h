#pragma once
// The USB side of the machine link as the send operation and the reply
// dispatcher use it. The USB link implements it; without one, every USB
// command reports "USB not ready".
#include <cstdint>

class TUsbCommandLink {
public:
    virtual ~TUsbCommandLink() = default;
    // Hands a block to a new USB command thread: 0 handed over, 3 the write
    // pipe is not open. Must not write past its own buffer for long blocks.
    virtual int SendCommand(const std::uint8_t* bytes, unsigned count) = 0;
    // An error reply arrived: a running design-send thread is ended.
    virtual void EndDesignSend() = 0;
};
