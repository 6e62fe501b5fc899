// The server under many machines and misbehaving ones: every frame reaches
// its own machine's window and log, in order; nothing is left behind.
#include "lan/ClientConnect.h"
#include "lan/MDIChild.h"
#include "lan/MachineLog.h"
#include "machine/ReplyFrame.h"
#include "platform/Clock.h"
#include "tests/lan/LanFixture.h"
#include "tests/support/SimulatedMachine.h"

#include <QLabel>
#include <QLineEdit>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {
using namespace lantest;
using testsupport::Bytes;
using testsupport::PumpUntil;
using testsupport::TcpTransport;

Bytes LogFrame(const std::string& text) {
    Bytes data(32, 0);
    data[1] = ' ';
    std::copy(text.begin(), text.end(), data.begin() + 2);
    data[28] = 1;
    data[29] = 2;
    data[30] = 3;
    data[31] = 4;
    return TReplyFrame::Make('I', 'G', 0, 0, data);
}

// The machine's answer to "who are you": model 1, design 1.
Bytes MachineInfo() {
    Bytes data(40, 0);
    data[0] = 1;
    data[1] = 1;
    data[3] = 'A';
    data[13] = 0x10;
    data[23] = 1;
    return TReplyFrame::Make('M', 'P', 'I', 0xFF, data);
}

Bytes Progress(std::uint32_t position) {
    Bytes data(10, 0);
    for (int i = 0; i < 4; ++i)
        data[6 + i] = static_cast<std::uint8_t>(position >> (8 * i));
    return TReplyFrame::Make('I', '%', 'G', 0xFF, data);
}

// The lines of the machine's own events (not the PC's log-in and no-answer lines).
std::vector<std::string> MachineLines(const std::deque<std::string>& lines) {
    std::vector<std::string> own;
    for (const std::string& line : lines)
        if (line.rfind("Log-in", 0) != 0 && line.rfind("No receiving data.", 0) != 0)
            own.push_back(line);
    return own;
}

class ServerLoadTest : public ::testing::Test, public LanFixture {
protected:
    // A machine that connects and says who it is, as machines do.
    std::unique_ptr<TcpTransport> Connect(int n) {
        auto machine = std::make_unique<TcpTransport>("127.0.0." + std::to_string(n), port);
        const Bytes info = MachineInfo();
        machine->Send(info.data(), info.size());
        return machine;
    }
    std::string Top(std::size_t index) {
        const auto lines = MachineLines(form->WindowOf(*form->Connections()[index])->Log().Lines());
        return lines.empty() ? std::string() : lines.front();
    }
    bool WaitConnections(std::size_t count) {
        return PumpUntil([&] { return form->Connections().size() == count; }, 5000);
    }
};

TEST_F(ServerLoadTest, AHundredMachinesEachGetAllTheirOwnFramesInOrder) {
    constexpr int kMachines = 100;
    constexpr int kEvents = 30;
    // The machines live on the main thread: the second half of a split frame
    // waits for the events run after the first. On a busy test machine that
    // run can pass the server's stall limit of the fast clock (0.3 s), and the
    // server then rightly drops the half frame; at real speed the limit is 3 s.
    testsupport::RealTimeScope realTime;
    std::string hosts;
    for (int m = 2; m < 2 + kMachines; ++m)
        hosts += "127.0.0." + std::to_string(m) + " M" + std::to_string(m) + "\n";
    fs::create_directories(platform::SettingsFolder());
    std::ofstream(platform::SettingsFolder() / "hosts") << hosts;
    LanSettings::Write(LanSettings::MaxConnections, 128);
    Start();
    std::vector<std::unique_ptr<TcpTransport>> machines;
    // Each connect completes while the server takes the ones before it.
    for (int m = 2; m < 2 + kMachines; ++m) {
        machines.push_back(Connect(m));
        ASSERT_TRUE(WaitConnections(machines.size()));
    }
    // Log, progress and state frames, some joined in one write, some split across two.
    for (int e = 0; e < kEvents; ++e) {
        for (int m = 0; m < kMachines; ++m) {
            Bytes burst = LogFrame("M" + std::to_string(m + 2) + " e" + std::to_string(e));
            const Bytes progress = Progress(static_cast<std::uint32_t>(e));
            const Bytes state = TReplyFrame::Make('M', 'D', 'S', e % 2 ? 'N' : 'S');
            burst.insert(burst.end(), progress.begin(), progress.end());
            burst.insert(burst.end(), state.begin(), state.end());
            const std::size_t cut = (e + m) % 3 == 0 ? burst.size() : burst.size() / 2 + m % 7;
            machines[static_cast<std::size_t>(m)]->Send(burst.data(), cut);
            if (cut < burst.size()) {
                QCoreApplication::processEvents();
                machines[static_cast<std::size_t>(m)]->Send(burst.data() + cut, burst.size() - cut);
            }
        }
        QCoreApplication::processEvents();
    }
    const std::string last = "e" + std::to_string(kEvents - 1);
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (std::size_t i = 0; i < form->Connections().size(); ++i)
                if (Top(i).find(last) == std::string::npos ||
                    form->WindowOf(*form->Connections()[i])->Edit5->text() != QString::number(kEvents - 1))
                    return false;
            return true;
        },
        10000));
    for (std::size_t i = 0; i < form->Connections().size(); ++i) {
        lan::TClientConnect* connection = form->Connections()[i];
        lan::TMDIChild* window = form->WindowOf(*connection);
        const std::string name = connection->RemoteHost;
        SCOPED_TRACE(name);
        window->FlushLog();
        const auto lines = MachineLines(window->Log().Lines());
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(kEvents));
        for (int e = 0; e < kEvents; ++e)
            EXPECT_EQ(lines[static_cast<std::size_t>(kEvents - 1 - e)].rfind(
                          name + " e" + std::to_string(e) + " ", 0),
                      0u);
        EXPECT_EQ(window->Edit5->text(), QString::number(kEvents - 1));
        EXPECT_EQ(window->GetMachineState(),
                  (kEvents - 1) % 2 ? lan::TMDIChild::kStateReady : lan::TMDIChild::kStateChange);
        EXPECT_EQ(connection->DroppedFrames(), 0u);
        machinelog::TMachineLog file;
        file.Load(start / (name + ".lgh"));
        EXPECT_EQ(MachineLines(file.Lines()), lines);
    }
    machines.clear();
    ASSERT_TRUE(WaitConnections(0));
    EXPECT_EQ(form->ConnectionIndicator()->text(), "0");
}

TEST_F(ServerLoadTest, AThousandConnectsAndDisconnectsLeaveNothingBehind) {
    Start();
    for (int round = 0; round < 100; ++round) {
        std::vector<std::unique_ptr<TcpTransport>> machines;
        for (int m = 0; m < 10; ++m)
            machines.push_back(Connect(2 + m));
        ASSERT_TRUE(WaitConnections(10)) << round;
        if (round % 2)
            for (auto& machine : machines)
                machine->Reset();
        machines.clear();
        ASSERT_TRUE(WaitConnections(0)) << round;
    }
    EXPECT_TRUE(form->MachineWindows().empty());
    EXPECT_EQ(form->ConnectionIndicator()->text(), "0");
    EXPECT_TRUE(PumpUntil([&] { return form->findChildren<lan::TClientConnect*>().empty(); }, 2000));
}

TEST_F(ServerLoadTest, BrokenAndSlowPeersHoldUpNobody) {
    Start();
    auto bad = Connect(2);
    auto slow = Connect(3);
    auto reset = Connect(4);
    ASSERT_TRUE(WaitConnections(3));
    lan::TMDIChild* badWindow = form->WindowOf(*form->Connections()[0]);
    lan::TMDIChild* slowWindow = form->WindowOf(*form->Connections()[1]);

    // Bad headers, each followed by a good frame: only the good ones count.
    const Bytes good = LogFrame("good");
    Bytes stream;
    for (const Bytes& before : {Bytes{'U', '>', 'X', 'I', 5, 0}, Bytes{'U', '>', 'U', 'I', 0, 0},
                                Bytes{'U', '>', 'U', 'I', 0xFB, 0x0F}}) {
        stream.insert(stream.end(), before.begin(), before.end());
        stream.insert(stream.end(), good.begin(), good.end());
    }
    bad->Send(stream.data(), stream.size());

    // A reset in the middle of a frame.
    reset->Send(good.data(), good.size() / 2);
    reset->Reset();

    // One byte per 100 ms while the bad machine's frames go through.
    // A frame short enough to be whole within the body's 3 s at that pace.
    const Bytes slowFrame = TReplyFrame::Make('M', 'D', 'S', 'S');
    slowWindow->SetMachineState(lan::TMDIChild::kStateReady);
    std::atomic<bool> sent{false};
    std::thread trickle([&] {
        for (std::uint8_t byte : slowFrame) {
            slow->Send(&byte, 1);
            platform::SleepMs(100);
        }
        sent = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return MachineLines(badWindow->Log().Lines()).size() == 3; }, 2000));
    EXPECT_FALSE(sent); // the others did not wait for the slow one
    EXPECT_TRUE(PumpUntil([&] { return sent.load(); }, 20000));
    trickle.join();
    EXPECT_TRUE(
        PumpUntil([&] { return slowWindow->GetMachineState() == lan::TMDIChild::kStateChange; }, 2000));
    for (const std::string& line : MachineLines(badWindow->Log().Lines()))
        EXPECT_EQ(line.rfind("good", 0), 0u);
    EXPECT_TRUE(WaitConnections(2)); // the reset one went
}

TEST_F(ServerLoadTest, TheConnectionOverTheCapIsClosedAtOnce) {
    Start();
    EXPECT_EQ(form->MaxConnections(), 64);
    std::vector<std::unique_ptr<TcpTransport>> machines;
    for (int m = 0; m < 64; ++m) {
        machines.push_back(Connect(2 + m));
        ASSERT_TRUE(WaitConnections(machines.size()));
    }
    auto extra = Connect(70);
    ASSERT_TRUE(extra->IsConnected()); // the kernel took it; the server closes it
    std::uint8_t byte = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            extra->Receive(&byte, 1, 0);
            return extra->PeerClosed();
        },
        2000));
    EXPECT_EQ(form->Connections().size(), 64u);
    EXPECT_EQ(form->ConnectionIndicator()->text(), "64");
}

} // namespace

TEST_F(ServerLoadTest, AFrameWhoseRestWaitedWhileTheProgramWasBusyIsTakenWhole) {
    Start();
    auto machine = Connect(2);
    ASSERT_TRUE(WaitConnections(1));
    lan::TClientConnect& connection = *form->Connections()[0];
    ASSERT_TRUE(PumpUntil([&] { return !Top(0).empty() || connection.DeliveredFrames() > 0; }, 2000));
    const Bytes frame = LogFrame("waited");
    machine->Send(frame.data(), 10);
    ASSERT_TRUE(PumpUntil([&] { return connection.HasPartialFrame(); }, 2000));
    // The rest comes at once, but the program looks at the line only after the
    // body's 3 s (busy drawing or printing meanwhile).
    machine->Send(frame.data() + 10, frame.size() - 10);
    platform::SleepMs(4000);
    EXPECT_TRUE(PumpUntil([&] { return Top(0).rfind("waited", 0) == 0; }, 2000));
    EXPECT_EQ(connection.DroppedFrames(), 0u);

    // A frame whose rest does not come while the program looks is dropped when its time is up.
    machine->Send(frame.data(), 10);
    EXPECT_TRUE(PumpUntil([&] { return connection.DroppedFrames() == 1; }, 6000));
    const Bytes next = LogFrame("next");
    machine->Send(next.data(), next.size());
    EXPECT_TRUE(PumpUntil([&] { return Top(0).rfind("next", 0) == 0; }, 2000));
}
