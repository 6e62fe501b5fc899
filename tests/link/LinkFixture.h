#pragma once
// A machine link talking to the simulated machine over a pseudo-terminal that
// the settings name as port COM1.
#include "link/MachineLink.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/SerialPort.h"
#include "platform/Settings.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ClearSettings();
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        auto pty = std::make_unique<testsupport::PtyTransport>();
        ASSERT_TRUE(pty->IsValid());
        devicePath = pty->DevicePath();
        platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM1", devicePath);
        machine = std::make_unique<testsupport::SimulatedMachine>(std::move(pty));
        link = std::make_unique<TMachineLink>();
        link->ReadSettings();
    }
    void TearDown() override {
        link.reset();
        machine.reset();
        platform::SetMessageBoxHook(nullptr);
    }

    void OpenPort() {
        ASSERT_TRUE(link->OpenComPort(1));
        link->SetPortOpen(true);
    }

    // Records the size of every write the writer makes.
    void RecordWrites() {
        link->Port().SetWriteObserver([this](std::size_t count) {
            std::lock_guard lock(writesMutex);
            writes.push_back(count);
        });
    }
    std::vector<std::size_t> Writes() {
        std::lock_guard lock(writesMutex);
        return writes;
    }

    // Waits (processing events) until the writer has finished its block.
    bool WaitWriterDone(int timeoutMs = 5000) {
        const testsupport::Deadline deadline(timeoutMs);
        while (link->WriterBusy()) {
            if (deadline.Passed())
                return false;
            platform::WaitProcessingEvents(5);
        }
        return true;
    }

    // Processes events until pred holds; false once a Deadline(timeoutMs) has passed.
    template <typename Pred> bool PumpUntil(Pred pred, int timeoutMs) {
        const testsupport::Deadline deadline(timeoutMs);
        while (!pred()) {
            if (deadline.Passed())
                return false;
            platform::WaitProcessingEvents(5);
        }
        return true;
    }

    std::string devicePath;
    std::unique_ptr<testsupport::SimulatedMachine> machine;
    std::unique_ptr<TMachineLink> link;
    std::mutex writesMutex;
    std::vector<std::size_t> writes;
};
