#pragma once
// The network program's main window in a test with machines on loopback:
// each machine a client socket from its own 127.0.0.N, collecting what the
// PC sends it; the machine table; the machine windows in connection order.
#include "lan/MDIChild.h"
#include "machine/ReplyFrame.h"
#include "platform/Settings.h"
#include "tests/lan/LanFixture.h"
#include "tests/support/SimulatedMachine.h"

#include <fstream>
#include <memory>
#include <string>

namespace lantest {

// A "PI" reply with a design: data from byte 9 on (name padded with zeros).
inline testsupport::Bytes DesignInfoReply(std::uint8_t number, const std::string& name, std::uint32_t stitches) {
    testsupport::Bytes data(40, 0);
    data[0] = 1;
    data[1] = number;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        data[3 + i] = static_cast<std::uint8_t>(name[i]);
    for (int i = 0; i < 4; ++i)
        data[13 + i] = static_cast<std::uint8_t>(stitches >> (8 * i));
    data[23] = 2;
    return TReplyFrame::Make('M', 'P', 'I', 0xFF, data);
}

class MachineFixture : public LanFixture {
public:
    struct Machine {
        std::unique_ptr<testsupport::TcpTransport> link;
        bool Send(const testsupport::Bytes& bytes) { return link->Send(bytes.data(), bytes.size()); }
        // What the PC has sent so far.
        testsupport::Bytes received;
        void Collect() {
            std::uint8_t buffer[4096];
            while (std::size_t n = link->Receive(buffer, sizeof buffer, 0))
                received.insert(received.end(), buffer, buffer + n);
        }
    };
    Machine Connect(int n) {
        return Machine{std::make_unique<testsupport::TcpTransport>("127.0.0." + std::to_string(n), port), {}};
    }
    void WriteHosts(const std::string& text) {
        fs::create_directories(platform::SettingsFolder());
        std::ofstream(platform::SettingsFolder() / "hosts") << text;
    }
    lan::TMDIChild* Window(std::size_t index) {
        if (index >= form->Connections().size())
            return nullptr;
        return form->WindowOf(*form->Connections()[index]);
    }
    lan::TMDIChild* WaitWindow(std::size_t index) {
        testsupport::PumpUntil([&] { return Window(index) != nullptr; }, 5000);
        return Window(index);
    }
};

} // namespace lantest
