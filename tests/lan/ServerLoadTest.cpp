// The server under many machines and misbehaving ones: every frame reaches
// its own machine's window and log, in order; nothing is left behind.
#include "lan/ClientConnect.h"
#include "lan/MDIChild.h"
#include "lan-core/MachineLog.h"
#include "machine/ReplyFrame.h"
#include "platform/Clock.h"
#include "tests/lan/LanFixture.h"
#include "tests/support/SimulatedMachine.h"

#include <QLabel>
#include <QLineEdit>
#include <QTcpServer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

// Sets `flag` (stop, or go on) and joins the thread however the test leaves.
struct JoinOnExit {
    std::thread& thread;
    std::atomic<bool>& flag;
    ~JoinOnExit() {
        flag = true;
        if (thread.joinable())
            thread.join();
    }
};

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
    // Names the machines M2, M3, ... in the machine table, starts the program and
    // connects them one after the other; none when one is not taken.
    std::vector<std::unique_ptr<TcpTransport>> StartWithMachines(int count) {
        std::string hosts;
        for (int m = 2; m < 2 + count; ++m)
            hosts += "127.0.0." + std::to_string(m) + " M" + std::to_string(m) + "\n";
        fs::create_directories(platform::SettingsFolder());
        std::ofstream(platform::SettingsFolder() / "hosts") << hosts;
        LanSettings::Write(LanSettings::MaxConnections, 128);
        Start();
        std::vector<std::unique_ptr<TcpTransport>> machines;
        // Each connect completes while the server takes the ones before it.
        for (int m = 2; m < 2 + count; ++m) {
            machines.push_back(Connect(m));
            if (!WaitConnections(machines.size()))
                return {};
        }
        return machines;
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
    std::vector<std::unique_ptr<TcpTransport>> machines = StartWithMachines(kMachines);
    ASSERT_EQ(machines.size(), static_cast<std::size_t>(kMachines));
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

// Forty machines chat at once: an event every 50 to 150 ms each and a design
// list with every third. Each line the server has taken is in its machine's
// file within about a second of program time, however busy the sockets are.
TEST_F(ServerLoadTest, UnderAFloodOfEventsAndDesignListsEachLineIsOnDiskWithinASecond) {
    constexpr int kMachines = 40;
    constexpr std::int64_t kOnDiskMs = 1000;
    // Lines watched, one each 100 ms at the most: on a loaded PC the turns of
    // the event loop come further apart, so the count, not a time, ends it.
    constexpr int kWatches = 40;
    testsupport::RealTimeScope realTime;
    std::vector<std::unique_ptr<TcpTransport>> machines = StartWithMachines(kMachines);
    ASSERT_EQ(machines.size(), static_cast<std::size_t>(kMachines));
    std::atomic<bool> stop{false};
    std::atomic<bool> sent{true};
    std::thread chatter([&] {
        std::mt19937 pick(44);
        std::uniform_int_distribution<int> gap(50, 150);
        std::vector<std::int64_t> due(kMachines, 0);
        std::vector<int> events(kMachines, 0);
        Bytes list(1 + 16 * 9, 0);
        list[0] = 1;
        for (int d = 0; d < 8; ++d) {
            list[static_cast<std::size_t>(1 + 16 * d)] = static_cast<std::uint8_t>(d + 1);
            std::copy_n("DESIGN  ", 8, list.begin() + 3 + 16 * d);
        }
        const Bytes designList = TReplyFrame::Make('M', 'P', 'P', 'N', list);
        while (!stop && sent) {
            const std::int64_t now = platform::NowMs();
            for (int m = 0; m < kMachines; ++m) {
                if (now < due[static_cast<std::size_t>(m)])
                    continue;
                int& count = events[static_cast<std::size_t>(m)];
                Bytes burst = LogFrame("M" + std::to_string(m + 2) + " e" + std::to_string(count));
                if (count % 3 == 2)
                    burst.insert(burst.end(), designList.begin(), designList.end());
                ++count;
                sent = sent && machines[static_cast<std::size_t>(m)]->Send(burst.data(), burst.size());
                due[static_cast<std::size_t>(m)] = now + gap(pick);
            }
            platform::SleepMs(5); // the machines' own pace
        }
    });
    JoinOnExit joined{chatter, stop};

    // Now and then the newest line a window took is watched until its file holds it.
    struct Watched {
        fs::path file;
        std::string line;
        std::int64_t takenAt;
        bool overdue;
    };
    std::vector<Watched> watched;
    int onDisk = 0;
    std::vector<std::string> late;
    std::size_t next = 0;
    int watches = 0;
    std::int64_t nextWatch = platform::NowMs();
    auto fileHolds = [](const fs::path& file, const std::string& line) {
        machinelog::TMachineLog log;
        log.Load(file);
        return std::find(log.Lines().begin(), log.Lines().end(), line) != log.Lines().end();
    };
    ASSERT_TRUE(PumpUntil(
        [&] {
            const std::int64_t now = platform::NowMs();
            for (auto it = watched.begin(); it != watched.end();) {
                if (fileHolds(it->file, it->line)) {
                    ++onDisk;
                    it = watched.erase(it);
                } else if (it->overdue) {
                    // Past its time and the events run since have not written it.
                    late.push_back(it->line);
                    it = watched.erase(it);
                } else {
                    it->overdue = now - it->takenAt > kOnDiskMs;
                    ++it;
                }
            }
            if (now >= nextWatch && watches < kWatches) {
                lan::TClientConnect* connection = form->Connections()[next++ % form->Connections().size()];
                const auto lines = MachineLines(form->WindowOf(*connection)->Log().Lines());
                if (!lines.empty()) {
                    watched.push_back({start / (connection->RemoteHost + ".lgh"), lines.front(), now, false});
                    ++watches;
                }
                nextWatch = now + 100;
            }
            return watches >= kWatches && watched.empty();
        },
        testsupport::kMustHappenMs * 4));
    stop = true;
    EXPECT_TRUE(sent);
    EXPECT_TRUE(late.empty()) << late.size() << " lines not on disk in time, the first: " << late.front();
    EXPECT_EQ(onDisk, kWatches);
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
    // A frame's body has 3 s of the program's clock: at a third of the real
    // speed the slow frame below is whole within it however long the others
    // take on a loaded PC.
    testsupport::TimeScaleScope slowClock{3.0};
    Start();
    auto bad = Connect(2);
    auto slow = Connect(3);
    auto reset = Connect(4);
    ASSERT_TRUE(WaitConnections(3));
    lan::TMDIChild* badWindow = form->WindowOf(*form->Connections()[0]);
    lan::TMDIChild* slowWindow = form->WindowOf(*form->Connections()[1]);

    // The slow machine sends one byte per 50 ms and stops half-way through
    // its frame until the others' frames have gone through.
    const Bytes slowFrame = TReplyFrame::Make('M', 'D', 'S', 'S');
    slowWindow->SetMachineState(lan::TMDIChild::kStateReady);
    std::atomic<bool> halfSent{false};
    std::atomic<bool> othersTaken{false};
    std::atomic<bool> sent{false};
    std::thread trickle([&] {
        for (std::size_t i = 0; i < slowFrame.size(); ++i) {
            if (i == slowFrame.size() / 2) {
                halfSent = true;
                for (const testsupport::Deadline deadline(10000); !othersTaken && !deadline.Passed();)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            slow->Send(&slowFrame[i], 1);
            platform::SleepMs(50);
        }
        sent = true;
    });
    const JoinOnExit join{trickle, othersTaken};
    ASSERT_TRUE(PumpUntil([&] { return halfSent.load(); }, 5000));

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

    // The others do not wait for the slow one's half frame.
    EXPECT_TRUE(PumpUntil([&] { return MachineLines(badWindow->Log().Lines()).size() == 3; }, 2000));
    othersTaken = true;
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

TEST(ClientConnect, AHandlerMayClearItselfWhileItRuns) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    auto machine = std::make_unique<TcpTransport>("127.0.0.2", server.serverPort());
    ASSERT_TRUE(PumpUntil([&] { return server.hasPendingConnections(); }, 5000));
    lan::TClientConnect connection(server.nextPendingConnection(), "M2", lan::TKeepAlive{}, nullptr);
    std::vector<std::string> seen;
    // Each handler clears itself, then uses what it holds (on the heap, so a freed one shows).
    connection.OnFrame = [&, text = std::make_shared<std::string>("frame")](const TReplyFrame&) {
        connection.OnFrame = nullptr;
        seen.push_back(*text);
    };
    connection.OnDisconnected = [&, text = std::make_shared<std::string>("gone")] {
        connection.OnDisconnected = nullptr;
        seen.push_back(*text);
    };
    const Bytes frame = LogFrame("one");
    for (int i = 0; i < 2; ++i)
        machine->Send(frame.data(), frame.size());
    ASSERT_TRUE(PumpUntil([&] { return connection.DeliveredFrames() == 2; }, 5000));
    machine.reset();
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }, 5000));
    EXPECT_EQ(seen, (std::vector<std::string>{"frame", "gone"}));
}

TEST_F(ServerLoadTest, NoLimitOrANegativeOneOnConnectionsIsTheDefault) {
    for (const int stored : {0, -3}) {
        SCOPED_TRACE(stored);
        LanSettings::Write(LanSettings::MaxConnections, stored);
        Start();
        EXPECT_EQ(form->MaxConnections(), 64);
        std::vector<std::unique_ptr<TcpTransport>> machines;
        for (int m = 0; m < 3; ++m)
            machines.push_back(Connect(2 + m));
        ASSERT_TRUE(WaitConnections(3));
        // None is closed by the server.
        std::uint8_t byte = 0;
        for (auto& machine : machines) {
            machine->Receive(&byte, 1, 0);
            EXPECT_FALSE(machine->PeerClosed());
        }
        EXPECT_EQ(form->ConnectionIndicator()->text(), "3");
        machines.clear();
        form.reset();
    }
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

TEST_F(ServerLoadTest, AFrameWhoseRestComesInTheTurnItsTimeIsUpIsTakenWhole) {
    Start();
    auto machine = Connect(2);
    ASSERT_TRUE(WaitConnections(1));
    lan::TClientConnect& connection = *form->Connections()[0];
    ASSERT_TRUE(PumpUntil([&] { return connection.DeliveredFrames() > 0; }, 2000));
    const Bytes frame = LogFrame("late");
    machine->Send(frame.data(), 10);
    ASSERT_TRUE(PumpUntil([&] { return connection.HasPartialFrame(); }, 2000));
    // The program is busy past the frame's time; in the turn that follows, a
    // timer due before the frame's own runs first and the rest reaches the
    // line then, after the program last looked at its sockets.
    QTimer::singleShot(platform::ScaledInterval(1000), [&] {
        machine->Send(frame.data() + 10, frame.size() - 10);
    });
    platform::SleepMs(4000);
    EXPECT_TRUE(PumpUntil([&] { return Top(0).rfind("late", 0) == 0; }, 2000));
    EXPECT_EQ(connection.DroppedFrames(), 0u);
}

TEST_F(ServerLoadTest, APeerFloodingRandomBytesHoldsUpNeitherNewMachinesNorTheOthers) {
    testsupport::RealTimeScope realTime; // the program runs at the real clock
    Start();
    auto other = Connect(3);
    ASSERT_TRUE(WaitConnections(1));
    lan::TMDIChild* otherWindow = form->WindowOf(*form->Connections()[0]);
    auto flood = std::make_unique<TcpTransport>("127.0.0.2", port);
    ASSERT_TRUE(WaitConnections(2));
    const lan::TClientConnect* flooding = form->Connections()[1];

    constexpr std::size_t kFloodBytes = std::size_t{100} << 20;
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        std::mt19937 random(38);
        Bytes chunk(64 * 1024);
        while (sent < kFloodBytes && !stop) {
            for (std::uint8_t& byte : chunk)
                byte = static_cast<std::uint8_t>(random());
            // A server that stops reading ends the flood rather than holding the sender for good.
            if (!flood->Send(chunk.data(), chunk.size(), 30000))
                break;
            sent += chunk.size();
        }
        done = true;
    });
    const JoinOnExit joinSender{sender, stop}; // however the test leaves
    // While the flood still runs, a newcomer is asked who it is and a machine's
    // frame is taken: the flooding line takes a share of each turn, not the turns.
    // (How long they wait is measured by the benchmarks, not here.)
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::size_t mark = (std::size_t{10} + std::size_t{30} * static_cast<std::size_t>(round)) << 20;
        ASSERT_TRUE(PumpUntil([&] { return sent >= mark || done; }, 60000));
        ASSERT_FALSE(done) << "the flood ended after " << sent << " bytes";
        // A new machine is asked who it is.
        TcpTransport newcomer("127.0.0." + std::to_string(4 + round), port);
        Bytes request;
        ASSERT_TRUE(PumpUntil(
            [&] {
                std::uint8_t buffer[64];
                const std::size_t n = newcomer.Receive(buffer, sizeof buffer, 0);
                request.insert(request.end(), buffer, buffer + n);
                return request.size() >= 17;
            },
            20000));
        EXPECT_FALSE(done) << "the newcomer waited for the flood's end";
        // A machine already connected has its frame taken.
        const bool busy = round % 2 == 0;
        const Bytes state = TReplyFrame::Make('M', 'D', 'S', busy ? 'S' : 'N');
        other->Send(state.data(), state.size());
        const int expected = busy ? lan::TMDIChild::kStateChange : lan::TMDIChild::kStateReady;
        ASSERT_TRUE(PumpUntil([&] { return otherWindow->GetMachineState() == expected; }, 20000));
        EXPECT_FALSE(done) << "the machine's frame waited for the flood's end";
    }
    // The flood is read to its end.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 60000));
    sender.join();  // done: the sender has left its loop
    EXPECT_EQ(sent, kFloodBytes);
    // However much waits on its line, one turn takes a share of it.
    EXPECT_LE(flooding->LargestRead(), static_cast<std::size_t>(lan::TClientConnect::kReadShare));
}

// The program itself, stopped and resumed as a busy or swapping PC stops it,
// while sixty machines send their events with frames cut across writes.
TEST(ServerProcess, SixtyMachinesLoseNoEventWhileTheProgramIsStopped) {
    constexpr int kMachines = 60;
    constexpr int kEvents = 150; // and the log-in and log-out lines: within the log's 200
    constexpr int kFirst = 10;   // machines on 127.0.0.10 onwards
    testsupport::RealTimeScope realTime; // the program runs at the real clock
    testsupport::TempFolder config;
    testsupport::TempFolder start;
    const int port = FreePort();
    fs::create_directories(config / "Qimra");
    std::ofstream(config / "Qimra" / "QimraEth.ini") << "[ETHPORT]\nethPortNumber=" << port << "\n";
    {
        std::ofstream hosts(config / "Qimra" / "hosts");
        for (int m = 0; m < kMachines; ++m)
            hosts << "127.0.0." << kFirst + m << " M" << kFirst + m << "\n";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.Path().string()));
    environment.remove("QIMRA_TIME_SCALE");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(start.Path().string()));
    program.setProgram(QIMRALAN_PROGRAM);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    struct Ending {
        QProcess& program;
        ~Ending() {
            ::kill(static_cast<pid_t>(program.processId()), SIGCONT);
            program.kill();
            program.waitForFinished(10000);
        }
    } ending{program};

    // Each machine connects once the program listens, is asked who it is and says so.
    std::vector<std::unique_ptr<TcpTransport>> machines;
    for (int m = 0; m < kMachines; ++m) {
        std::unique_ptr<TcpTransport> machine;
        ASSERT_TRUE(PumpUntil(
            [&] {
                machine = std::make_unique<TcpTransport>("127.0.0." + std::to_string(kFirst + m), port);
                return machine->IsConnected();
            },
            3000));
        Bytes request;
        const std::int64_t end = platform::NowMs() + testsupport::Generous(3000);
        while (request.size() < 17 && platform::NowMs() < end) {
            std::uint8_t buffer[64];
            const std::size_t n = machine->Receive(buffer, sizeof buffer, 50);
            request.insert(request.end(), buffer, buffer + n);
        }
        ASSERT_GE(request.size(), 17u) << m;
        const Bytes info = MachineInfo();
        machine->Send(info.data(), info.size());
        machines.push_back(std::move(machine));
    }

    // Every machine's events as one stream, sent in pieces cut inside frames.
    std::vector<Bytes> streams(kMachines);
    for (int m = 0; m < kMachines; ++m)
        for (int e = 0; e < kEvents; ++e) {
            const Bytes frame = LogFrame("M" + std::to_string(kFirst + m) + " e" + std::to_string(e));
            streams[m].insert(streams[m].end(), frame.begin(), frame.end());
        }
    constexpr int kPieces = 100;
    std::atomic<bool> sendFailed{false};
    std::thread flood([&] {
        for (int piece = 0; piece < kPieces; ++piece) {
            for (int m = 0; m < kMachines; ++m) {
                const Bytes& stream = streams[static_cast<std::size_t>(m)];
                const auto cut = [&](int p) {
                    return p >= kPieces ? stream.size() : stream.size() * p / kPieces + m % 13;
                };
                const std::size_t from = piece == 0 ? 0 : cut(piece);
                if (!machines[static_cast<std::size_t>(m)]->Send(stream.data() + from, cut(piece + 1) - from))
                    sendFailed = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const auto pid = static_cast<pid_t>(program.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    flood.join();
    EXPECT_FALSE(sendFailed);
    machines.clear();

    // Each machine's log ends with its log-out and holds every event in order.
    const auto log = [&](int m) { return start / ("M" + std::to_string(kFirst + m) + ".lgh"); };
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (int m = 0; m < kMachines; ++m) {
                machinelog::TMachineLog file;
                file.Load(log(m));
                if (file.Lines().empty() || file.Lines().front().rfind("Log-out", 0) != 0)
                    return false;
            }
            return true;
        },
        6000));
    for (int m = 0; m < kMachines; ++m) {
        SCOPED_TRACE(m);
        machinelog::TMachineLog file;
        file.Load(log(m));
        std::vector<std::string> events;
        for (const std::string& line : MachineLines(file.Lines()))
            if (line.rfind("Log-out", 0) != 0)
                events.push_back(line);
        ASSERT_EQ(events.size(), static_cast<std::size_t>(kEvents));
        for (int e = 0; e < kEvents; ++e)
            EXPECT_EQ(events[static_cast<std::size_t>(kEvents - 1 - e)].rfind(
                          "M" + std::to_string(kFirst + m) + " e" + std::to_string(e) + " ", 0),
                      0u);
    }
}
