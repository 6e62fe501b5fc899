#pragma once
// A serial line for the link tests, as a pseudo-terminal does not have one:
// behind the port's seam, the port's output queue (4096 bytes) drains onto
// the pseudo-terminal at the port's baud rate, 10 bits a byte (start, 8 data
// bits, stop), and stands still while the machine holds CTS. Every port
// opened while a SerialLine exists gets the model; times are program time.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace testsupport {

class SerialLine {
public:
    static constexpr std::size_t kOutputQueueSize = 4096;

    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // The machine holds CTS for programMs from now.
    void HoldCts(int programMs);
    // The machine holds CTS for programMs once `afterBytes` more bytes have
    // gone out (counted from this call).
    void HoldCtsAfter(std::size_t afterBytes, int programMs);
    // A hold is armed or CTS is held now.
    bool Holding() const;
    // Bytes that have gone out over the line since the model was installed.
    std::size_t BytesSent() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace testsupport
