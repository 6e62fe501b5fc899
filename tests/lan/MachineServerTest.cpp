// The machine server without a main window: what each machine's connection
// brings reaches the handler for that machine's own record, in order; the
// limit on machines, the end of a connection and a handler that frees what it
// was handed.
#include "lan/MachineServer.h"
#include "lan/ClientConnect.h"
#include "machine/ReplyFrame.h"
#include "tests/lan/LanFixture.h"
#include "tests/support/SimulatedMachine.h"

#include <QPointer>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {
using namespace lantest;
using testsupport::Bytes;
using testsupport::PumpUntil;
using testsupport::TcpTransport;

// Builds an 'I','G' reply whose 32 data bytes are zero except bytes 1 and 2, which hold number low
// byte first, so every test frame differs; for example 258 gives data[1] = 2 and data[2] = 1.
// Values above 65535 would wrap, and the tests stay far below that.
Bytes Event(int number) {
    Bytes data(32, 0);
    data[1] = static_cast<std::uint8_t>(number);
    data[2] = static_cast<std::uint8_t>(number >> 8);
    return TReplyFrame::Make('I', 'G', 0, 0, data);
}

// Records everything the server hands on, by machine name.
class RecordingHandler : public lan::TMachineHandler {
public:
    // The path is handed back to the server through HostsFile, so the fixture must have written
    // that file before the server listens.
    explicit RecordingHandler(fs::path hosts) : hosts_(std::move(hosts)) {}
    fs::path HostsFile() const override { return hosts_; }
    void MachineConnected(lan::TClientConnect& connection) override {
        // The entry joins host and file name, so a test sees both; an empty part after the bar
        // means the connection was given no file name.
        connected.push_back(connection.RemoteHost + "|" + connection.FileName);
    }
    void MachineFrame(lan::TClientConnect& connection, const TReplyFrame& frame) override {
        // Frames are kept by RemoteHost, so two connections from the same address share one
        // vector.
        frames[connection.RemoteHost].push_back(frame.Bytes());
        // onFrame runs after the frame is stored, so a test can free, close or drop the connection
        // from inside delivery and still find that frame counted.
        if (onFrame)
            onFrame(connection);
    }
    // Counting by record address shows whether any one record was reported more than once.
    void MachineDisconnected(lan::TClientConnect& connection) override { ++disconnected[&connection]; }
    void MachineFilesTaken(lan::TClientConnect& connection) override {
        filesTaken.push_back(connection.RemoteHost + "|" + connection.FileName);
    }
    void ConnectionsChanged() override { ++changes; }

    std::vector<std::string> connected;
    std::map<std::string, std::vector<Bytes>> frames;
    std::map<const lan::TClientConnect*, int> disconnected;
    std::vector<std::string> filesTaken;
    int changes = 0;
    // Empty by default; the last test sets it to act on a connection in the middle of delivery.
    std::function<void(lan::TClientConnect&)> onFrame;

private:
    fs::path hosts_;
};

class MachineServerTest : public ::testing::Test {
protected:
    MachineServerTest() {
        std::ofstream(folder.Path() / "hosts") << "127.0.0.2 EMB1\n127.0.0.3 EMB2\n";
        EXPECT_TRUE(server.Listen(static_cast<quint16>(port)));
    }
    // Machine n connects from 127.0.0.n, so the server sees a distinct remote host for each n.
    std::unique_ptr<TcpTransport> Machine(int n) {
        auto machine = std::make_unique<TcpTransport>("127.0.0." + std::to_string(n), port);
        EXPECT_TRUE(machine->IsConnected());
        return machine;
    }
    // Runs the event loop until the server holds exactly count connections, for up to 5000 ms; the
    // server accepts and reads only while events are pumped.
    bool WaitConnections(std::size_t count) {
        return PumpUntil([&] { return server.Connections().size() == count; }, 5000);
    }

    testsupport::TempFolder folder;
    int port = FreePort();
    RecordingHandler handler{folder.Path() / "hosts"};
    // Declared after handler, so the handler is built first and destroyed last and outlives the
    // server that holds it.
    lan::TMachineServer server{handler, nullptr};
};

TEST_F(MachineServerTest, FramesOfTwoMachinesReachTheirOwnRecordInOrder) {
    auto first = Machine(2);
    auto second = Machine(3);
    ASSERT_TRUE(WaitConnections(2));
    // File name equal to host name shows that each connection found its name in the hosts file and
    // took its file.
    EXPECT_EQ(handler.connected, (std::vector<std::string>{"EMB1|EMB1", "EMB2|EMB2"}));
    // Index follows the record's place in Connections.
    EXPECT_EQ(server.Connections()[0]->Index, 0);
    EXPECT_EQ(server.Connections()[1]->Index, 1);

    // Interleaved, each machine's frames split across writes and joined in one.
    constexpr int kFrames = 200;
    // Each round joins two consecutive events. The first machine's pair goes in two writes cut
    // after byte 7, with the second machine's whole pair sent in between, so every connection must
    // keep its own partial frame across reads.
    for (int i = 0; i < kFrames; i += 2) {
        Bytes joined = Event(i);
        const Bytes next = Event(i + 1);
        joined.insert(joined.end(), next.begin(), next.end());
        first->Send(joined.data(), 7);
        second->Send(joined.data(), joined.size());
        first->Send(joined.data() + 7, joined.size() - 7);
    }
    // 200 frames from each machine; the wait allows 10 s.
    ASSERT_TRUE(PumpUntil(
        [&] { return handler.frames["EMB1"].size() == kFrames && handler.frames["EMB2"].size() == kFrames; },
        10000));
    // Order is checked frame by frame, so a frame lost, doubled or swapped is reported with its
    // index.
    for (const char* name : {"EMB1", "EMB2"})
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(handler.frames[name][i], Event(i)) << name << " frame " << i;
    // No third key: nothing was filed under another host.
    EXPECT_EQ(handler.frames.size(), 2u);
}

TEST_F(MachineServerTest, AMachineBeyondTheLimitIsClosedAndALimitBelowOneIsTheDefault) {
    // Both 0 and -3 fall back to 64.
    for (const int limit : {0, -3}) {
        server.SetMaxConnections(limit);
        EXPECT_EQ(server.MaxConnections(), 64) << limit;
    }
    server.SetMaxConnections(2);
    auto first = Machine(2);
    auto second = Machine(3);
    ASSERT_TRUE(WaitConnections(2));
    // Third machine, from an address not in the hosts file, goes beyond the limit of 2.
    auto third = Machine(4);
    std::uint8_t byte = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // A zero timeout only polls the socket, so PeerClosed can notice the close while the
            // predicate keeps pumping the server's events.
            third->Receive(&byte, 1, 0);
            return third->PeerClosed();
        },
        5000));
    EXPECT_EQ(server.Connections().size(), 2u);
    // The refused machine never reached MachineConnected.
    EXPECT_EQ(handler.connected.size(), 2u);
    // The machines held hear nothing of it.
    const Bytes frame = Event(1);
    second->Send(frame.data(), frame.size());
    ASSERT_TRUE(PumpUntil([&] { return handler.frames["EMB2"].size() == 1; }, 5000));
    EXPECT_FALSE(first->PeerClosed());
}

// Closing the first of two connections from one host must report it once, hand its file to the
// survivor and renumber the survivor.
TEST_F(MachineServerTest, AMachineThatGoesIsReportedOnceAndItsNewConnectionTakesItsFiles) {
    auto old = Machine(2);
    ASSERT_TRUE(WaitConnections(1));
    // The same machine again while its old connection stands: no files for it yet.
    auto again = Machine(2);
    ASSERT_TRUE(WaitConnections(2));
    // The second connection, opened while the first stands, gets an empty file name.
    EXPECT_EQ(handler.connected, (std::vector<std::string>{"EMB1|EMB1", "EMB1|"}));
    // Pointers are kept before the old record goes, to look up its count in disconnected
    // afterwards.
    const lan::TClientConnect* oldRecord = server.Connections()[0];
    const lan::TClientConnect* newRecord = server.Connections()[1];
    const int changesBefore = handler.changes;

    old.reset();
    ASSERT_TRUE(WaitConnections(1));
    EXPECT_EQ(handler.disconnected[oldRecord], 1);
    // The taking is reported for a record whose FileName is EMB1 at that moment.
    EXPECT_EQ(handler.filesTaken, std::vector<std::string>{"EMB1|EMB1"});
    // The surviving record moves to the front and its Index is renumbered from 1 to 0.
    EXPECT_EQ(server.Connections()[0], newRecord);
    EXPECT_EQ(newRecord->Index, 0);
    EXPECT_GT(handler.changes, changesBefore);

    // Later frames of the remaining connection still arrive; the old one is not reported again.
    const Bytes frame = Event(7);
    again->Send(frame.data(), frame.size());
    ASSERT_TRUE(PumpUntil([&] { return handler.frames["EMB1"].size() == 1; }, 5000));
    // Still one entry: the new connection's frame brought no further report for any record.
    EXPECT_EQ(handler.disconnected.size(), 1u);
    EXPECT_EQ(handler.disconnected[oldRecord], 1);
}

TEST_F(MachineServerTest, AHandlerThatFreesTheRecordOrBreaksTheServerWhileItRunsIsSafe) {
    // Declared outside the cases so each lambda sees the machine of the current round.
    std::unique_ptr<TcpTransport> machine;
    const std::vector<std::pair<const char*, std::function<void(lan::TClientConnect&)>>> cases{
        // The machine goes while the handler waits on events (a box, a probe):
        // its record is freed before the handler returns.
        {"freed during a wait",
         [&](lan::TClientConnect& connection) {
             // QPointer becomes null once the QObject is deleted, so the wait observes the record
             // freed while MachineFrame is still running.
             QPointer<lan::TClientConnect> record(&connection);
             machine->Reset();
             EXPECT_TRUE(PumpUntil([&] { return !record; }, 5000));
         }},
        {"closed here", [](lan::TClientConnect& connection) { connection.Disconnect(); }},
        {"server broken", [this](lan::TClientConnect&) { server.Close(); }},
        {"all dropped", [this](lan::TClientConnect&) { server.DropAll(); }},
    };
    // Each round listens again, because the "server broken" case closes the server, and clears
    // what the previous round recorded.
    for (const auto& [name, action] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(server.Listen(static_cast<quint16>(port)));
        handler.frames.clear();
        handler.disconnected.clear();
        // No action while the two machines connect, so only the frames sent below trigger it.
        handler.onFrame = nullptr;
        machine = Machine(2);
        auto other = Machine(3);
        ASSERT_TRUE(WaitConnections(2));
        handler.onFrame = [&](lan::TClientConnect& connection) {
            if (connection.RemoteHost == "EMB1")
                action(connection);
        };
        // Three frames in one write: the first one's handler ends the record.
        Bytes frames = Event(1);
        for (int i = 2; i <= 3; ++i) {
            const Bytes next = Event(i);
            frames.insert(frames.end(), next.begin(), next.end());
        }
        // Frames 2 and 3 arrive in the same buffer as frame 1, so they are already read when frame
        // 1's handler ends the record; only frame 1 may be delivered.
        machine->Send(frames.data(), frames.size());
        ASSERT_TRUE(PumpUntil([&] { return !handler.frames["EMB1"].empty(); }, 5000));
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const lan::TClientConnect* connection : server.Connections())
                    if (connection->RemoteHost == "EMB1")
                        return false;
                return true;
            },
            5000));
        // Nothing more of the ended record reaches the handler, and no record is reported twice.
        const Bytes late = Event(9);
        // The machine may already be gone, as in the "freed during a wait" case.
        if (machine->IsConnected())
            machine->Send(late.data(), late.size());
        // After Close or DropAll no connection is left, so the other machine's check is skipped.
        if (!server.Connections().empty()) {
            other->Send(late.data(), late.size());
            ASSERT_TRUE(PumpUntil([&] { return handler.frames["EMB2"].size() == 1; }, 5000));
        }
        EXPECT_EQ(handler.frames["EMB1"].size(), 1u);
        for (const auto& [record, count] : handler.disconnected)
            EXPECT_EQ(count, 1);
        // The action is cleared before the teardown, so DropAll does not trigger it again.
        handler.onFrame = nullptr;
        server.DropAll();
        machine.reset();
        other.reset();
    }
}

} // namespace
