#pragma once
// The network program's main window in a test with machines on loopback:
// each machine a client socket from its own 127.0.0.N, collecting what the
// PC sends it; the machine table; the machine windows in connection order.
#include "lan-core/MachineLog.h"
#include "lan/MDIChild.h"
#include "lan/MessageBoxes.h"
#include "machine/ReplyFrame.h"
#include "platform/Settings.h"
#include "platform/ShutdownSignals.h"
#include "tests/lan/LanFixture.h"
#include "tests/support/SimulatedMachine.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

// An event of the machine's log (class 'I', code 'G'), on the 5th of June at 9:07.
inline testsupport::Bytes LogFrame(const std::string& text) {
    testsupport::Bytes data(32, 0);
    data[1] = ' ';
    std::copy(text.begin(), text.end(), data.begin() + 2);
    data[28] = 5; // day
    data[29] = 6; // month
    data[30] = 9; // hour
    data[31] = 7; // minute
    return TReplyFrame::Make('I', 'G', 0, 0, data);
}

// The texts of a log's lines, newest first, without their padding and dates.
inline std::vector<std::string> LineTexts(const fs::path& file) {
    machinelog::TMachineLog log;
    log.Load(file);
    std::vector<std::string> texts;
    for (std::string line : log.Lines()) {
        line.erase(std::min(line.find('\t'), line.size()));
        line.erase(line.find_last_not_of(' ') + 1);
        texts.push_back(line);
    }
    return texts;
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
    // The error boxes left on the screen while the program goes on.
    std::vector<lan::TfrmMessage*> ErrorBoxesShown() const {
        std::vector<lan::TfrmMessage*> shown;
        for (lan::TfrmMessage* box : form->findChildren<lan::TfrmMessage*>())
            if (box->isVisible() && box->windowTitle() == "ERROR")
                shown.push_back(box);
        return shown;
    }
    // A loaded PC may take seconds to accept a machine and make its window.
    lan::TMDIChild* WaitWindow(std::size_t index) {
        testsupport::PumpUntil([&] { return Window(index) != nullptr; }, testsupport::kMustHappenMs);
        return Window(index);
    }
    // The signals that end the program, handled as its entry does: the main
    // form ends as at a shutdown, and every event loop with it (for a test
    // that runs in a process of its own, which ends then).
    std::unique_ptr<platform::ShutdownSignals> EndAtSignalsAsTheProgram() {
        return std::make_unique<platform::ShutdownSignals>([this] {
            form->EndAtShutdown();
            QCoreApplication::exit(EXIT_SUCCESS);
        });
    }
    // Starts the program with M2 in its machine table and M2 connected,
    // which says who it is: true once its window is there and its log on
    // disk reads "Log-in".
    bool StartWithM2LoggedIn(Machine& m2) {
        WriteHosts("127.0.0.2 M2\n");
        Start();
        m2 = Connect(2);
        if (!WaitWindow(0))
            return false;
        m2.Send(DesignInfoReply(1, "A", 2000));
        return testsupport::PumpUntil(
            [&] { return LineTexts(start / "M2.lgh") == std::vector<std::string>{"Log-in"}; },
            testsupport::kMustHappenMs);
    }
};

} // namespace lantest
