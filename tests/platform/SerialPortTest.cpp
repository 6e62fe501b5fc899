// The termios serial port on a pseudo-terminal.
#include "platform/SerialPort.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <vector>

// Port n maps to /dev/ttyS(n-1) by default, and a COMn entry in the port device section overrides
// that port alone; settings are cleared before and after so no other test sees them.
TEST(SerialPort, DevicePathOfAPortComesFromTheSettingsOrTheDefault) {
    testsupport::ClearSettings();
    EXPECT_EQ(platform::SerialDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(platform::SerialDevicePath(30), "/dev/ttyS29");
    platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM2", "/dev/ttyUSB0");
    EXPECT_EQ(platform::SerialDevicePath(2), "/dev/ttyUSB0");
    EXPECT_EQ(platform::SerialDevicePath(3), "/dev/ttyS2");
    testsupport::ClearSettings();
}

TEST(SerialPort, OpensOnlyATerminalAtASupportedRate) {
    testsupport::PtyTransport pty;
    ASSERT_TRUE(pty.IsValid());
    platform::SerialPort port;
    EXPECT_FALSE(port.Open("/dev/null", 38400)); // not a terminal
    EXPECT_FALSE(port.Open("/nonexistent/tty", 38400));
    EXPECT_FALSE(port.Open(pty.DevicePath(), 14400));
    EXPECT_FALSE(port.IsOpen());
    ASSERT_TRUE(port.Open(pty.DevicePath(), 115200));
    EXPECT_TRUE(port.Open(pty.DevicePath(), 9600)); // already open: nothing happens
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.Open(pty.DevicePath(), 38400)); // reopens after a close
}

TEST(SerialPort, BytesBothWaysAndDiscardOutputKeepsInput) {
    testsupport::PtyTransport pty;
    ASSERT_TRUE(pty.IsValid());
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(pty.DevicePath(), 38400));
    // The bytes include NUL, CR, LF, XON, XOFF, 0xFF and DEL, so any translation or flow control
    // by the line discipline would change what arrives.
    const std::vector<std::uint8_t> out{0, 0x55, 0x0D, 0x0A, 0x11, 0x13, 0xFF, 0x7F};
    EXPECT_EQ(port.Write(out.data(), out.size(), 1000), out.size());
    std::vector<std::uint8_t> got(64);
    std::size_t n = 0;
    // The pty may hand the bytes over in pieces, so each Receive appends after the n already read,
    // for at most 200 tries of 5 ms.
    for (int i = 0; i < 200 && n < out.size(); ++i)
        n += pty.Receive(got.data() + n, got.size() - n, 5);
    got.resize(n);
    EXPECT_EQ(got, out); // raw: no translation of CR, LF, XON, XOFF

    ASSERT_TRUE(pty.Send(out.data(), out.size()));
    // Waits until the whole block is queued on the port's input, so the discard below is shown to
    // drop only output.
    for (int i = 0; i < 200 && port.InputQueued() < static_cast<int>(out.size()); ++i)
        platform::SleepMs(10);
    port.DiscardOutput();
    std::vector<std::uint8_t> in(64);
    in.resize(port.Read(in.data(), in.size()));
    EXPECT_EQ(in, out);
}

TEST(SerialPort, WriteGivesUpAfterItsTimeOutOrWhenCancelled) {
    testsupport::PtyTransport pty; // nobody reads the far side
    ASSERT_TRUE(pty.IsValid());
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(pty.DevicePath(), 38400));
    // With no reader, a 1 MiB write fills the pty's buffer, so Write must stop on its 300 ms
    // time-out with part unwritten.
    const std::vector<std::uint8_t> big(1 << 20, 0x41);
    const std::int64_t start = platform::NowMs();
    const std::size_t written = port.Write(big.data(), big.size(), 300);
    EXPECT_LT(written, big.size());
    EXPECT_GE(platform::NowMs() - start, 300);
    // The flag is already set, so Write returns 0 at once despite its 3000 ms time-out.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(port.Write(big.data(), big.size(), 3000, &cancel), 0u);
    port.Close();
    // A closed port writes nothing.
    EXPECT_EQ(port.Write(big.data(), 1, 100), 0u);
}
