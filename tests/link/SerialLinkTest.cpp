// The serial link against the simulated machine on a pseudo-terminal: exact
// bytes on the wire, the writer's pieces and limits, the port watch, the reply
// reader and the state probe.
#include "machine/CommandFrame.h"
#include "link/LinkSettings.h"
#include "tests/link/LinkFixture.h"
#include "tests/support/SerialLineModel.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using testsupport::Bytes;
using testsupport::SimulatedMachine;

namespace {
Bytes Pattern(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
    return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (const auto& box : platform::RecordedMessageBoxes())
        out.push_back(box.text);
    return out;
}
bool HasBox(const std::string& text) {
    const auto& boxes = platform::RecordedMessageBoxes();
    return std::any_of(boxes.begin(), boxes.end(), [&](const auto& box) { return box.text == text; });
}
} // namespace

using SerialLink = LinkFixture;

TEST_F(SerialLink, FixedFramesCrossTheWireByteForByte) {
    OpenPort();
    const auto& state = CommandFrame::kStateRequest;
    const auto& capMode = CommandFrame::kCapModeRequest;
    const auto& remoteStart = CommandFrame::kRemoteStart;
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, state.size(), state.data()), 0);
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, capMode.size(), capMode.data()), 0);
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommUsbCom, remoteStart.size(), remoteStart.data()), 0);
    ASSERT_TRUE(machine->WaitForFrames(3, 30000));
    const auto frames = machine->ReceivedFrames();
    EXPECT_EQ(frames[0].bytes, Bytes(state.begin(), state.end()));
    EXPECT_EQ(frames[1].bytes, Bytes(capMode.begin(), capMode.end()));
    EXPECT_EQ(frames[2].bytes, Bytes(remoteStart.begin(), remoteStart.end()));
    EXPECT_EQ(machine->ReceivedBytes().size(), 17u + 17u + 20u);
    EXPECT_EQ(link->SerialErrorFlag(), 0);
}

TEST_F(SerialLink, BlocksGoOutInPiecesOfAtMost512AndLongerThan4096AreRefused) {
    OpenPort();
    RecordWrites();
    const Bytes block = Pattern(1300);
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, block.size(), block.data()), 0);
    ASSERT_TRUE(WaitWriterDone());
    EXPECT_EQ(Writes(), (std::vector<std::size_t>{512, 512, 276}));
    ASSERT_TRUE(machine->WaitForBytes(1300, 30000));
    EXPECT_EQ(machine->ReceivedBytes(), block);

    // 4097 bytes: refused at once, nothing written.
    const Bytes tooLong = Pattern(4097);
    const std::int64_t start = platform::NowMs();
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, tooLong.size(), tooLong.data()), 2);
    EXPECT_LT(platform::NowMs() - start, 500);
    EXPECT_EQ(Writes().size(), 3u);

    // 4096 bytes: sent whole.
    machine->ClearReceived();
    const Bytes largest = Pattern(4096);
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, largest.size(), largest.data()), 0);
    ASSERT_TRUE(WaitWriterDone());
    ASSERT_TRUE(machine->WaitForBytes(4096, 30000));
    EXPECT_EQ(machine->ReceivedBytes(), largest);
    EXPECT_EQ(Writes().size(), 3u + 8u);

    // Zero bytes: handed over, the writer ends without an error.
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, 0, nullptr), 0);
    ASSERT_TRUE(WaitWriterDone());
    EXPECT_EQ(link->SerialErrorFlag(), 0);
}

TEST_F(SerialLink, ClosedPortRaisesTheErrorFlagTwoSecondsAfterTheWriterStarted) {
    // Its bounds lie two seconds apart: at the fast clock a loaded computer misses them.
    testsupport::RealTimeScope realTime;
    platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM1", "/nonexistent/qimra-tty");
    const auto& state = CommandFrame::kStateRequest;
    const std::int64_t start = platform::NowMs();
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, state.size(), state.data()), 0);
    ASSERT_TRUE(PumpUntil([&] { return link->SerialErrorFlag() != 0; }, testsupport::kMustHappenMs));
    const std::int64_t raised = platform::NowMs() - start;
    EXPECT_GE(raised, 2000);
    EXPECT_LT(raised, 4000);
    EXPECT_FALSE(link->IsPortOpen()); // the watch kept trying
}

TEST_F(SerialLink, AReplyReceivedBeforeABlockIsNotDiscardedByTheWriter) {
    OpenPort();
    machine->Send(SimulatedMachine::ErrorReply(55));
    ASSERT_TRUE(PumpUntil([&] { return link->Port().InputQueued() > 0; }, 2000));
    const Bytes block = Pattern(600);
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, block.size(), block.data()), 0);
    ASSERT_TRUE(WaitWriterDone());
    link->tmCommReceiveTimer();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"E-55 Take-up cover"});
    EXPECT_EQ(link->ErrorReplyReceived(), 1);
}

TEST_F(SerialLink, WriterStillBusyAfterFiveSecondsRefusesTheNextBlockAndTheProbe) {
    OpenPort();
    std::atomic<int> calls{0};
    // The first write hangs for 6 s (a line held by the machine).
    link->Port().SetWriteObserver([&](std::size_t) {
        if (calls++ == 0)
            platform::SleepMs(6000);
    });
    const Bytes block = Pattern(100);
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, block.size(), block.data()), 0);
    const std::int64_t start = platform::NowMs();
    EXPECT_EQ(link->ProbeMachine(), 2);
    const std::int64_t took = platform::NowMs() - start;
    EXPECT_GE(took, 5000);
    EXPECT_LT(took, 6500); // no probe wait (2 s) after a failed send
    EXPECT_EQ(link->GetMachineState(), TMachineLink::kStateNoAnswer);
    // The fixture now destroys the link while the writer is still inside its
    // write: the writer is joined before the port goes.
}

TEST_F(SerialLink, PastMachinePausesBeforeEachBlockAtHighSpeed) {
    link->SetMachineTypePast(true);
    link->SetBaudRate(19200);
    link->SetCommMethod(LinkSettings::kCommRs232c);
    OpenPort();
    const auto& state = CommandFrame::kStateRequest;
    const std::int64_t start = platform::NowMs();
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, state.size(), state.data()), 0);
    EXPECT_GE(platform::NowMs() - start, 200);
}

TEST_F(SerialLink, MethodsWithoutASerialPath) {
    const auto& state = CommandFrame::kStateRequest;
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommUsb, state.size(), state.data()), 3); // no USB link
    EXPECT_EQ(link->SendCommand(7, state.size(), state.data()), 0); // unknown: nothing sent
    EXPECT_FALSE(link->WriterBusy());
    link->SetCommMethod(LinkSettings::kCommUsb);
    const std::int64_t start = platform::NowMs();
    EXPECT_EQ(link->ProbeMachine(), 3);
    EXPECT_LT(platform::NowMs() - start, 500);
    EXPECT_EQ(link->GetMachineState(), TMachineLink::kStateNoAnswer);
}

TEST_F(SerialLink, PortWatchOpensThePortOfTheMethodAndKeepsABusyUsbComPortOpen) {
    platform::IniSettings settings;
    settings.WriteString(platform::kPortDeviceSection, "COM1", "/nonexistent/qimra-tty");
    settings.WriteString(platform::kPortDeviceSection, "COM2", devicePath);
    settings.WriteString(platform::kPortDeviceSection, "COM4", devicePath);
    settings.WriteString(platform::kPortDeviceSection, "COM5", "/nonexistent/qimra-tty");
    settings.Flush();
    EXPECT_EQ(platform::SerialDevicePath(3), "/dev/ttyS2");

    struct Case {
        int method, portNumber, usbComNumber;
        bool opens;
    };
    for (const Case& c :
         {Case{0, 1, 0, false}, Case{0, 2, 0, true}, Case{2, 1, 3, true}, Case{2, 2, 4, false}}) {
        link->Port().Close();
        link->SetCommMethod(c.method);
        link->SetPortNumber(c.portNumber);
        link->SetUsbComNumber(c.usbComNumber);
        link->tmComWatchTimer();
        EXPECT_EQ(link->IsPortOpen(), c.opens) << c.method << "/" << c.portNumber << "/" << c.usbComNumber;
        EXPECT_TRUE(link->ComWatchTimer().isActive());
        EXPECT_EQ(link->ComWatchTimer().interval(), platform::ScaledInterval(1000));
    }

    // "USB-COM" with bytes waiting stays open and looks again after 5000 ms;
    // once idle it is closed and reopened in the same tick.
    link->SetCommMethod(LinkSettings::kCommUsbCom);
    link->SetUsbComNumber(3);
    link->tmComWatchTimer();
    ASSERT_TRUE(link->IsPortOpen());
    machine->Send(SimulatedMachine::ReadyReply());
    ASSERT_TRUE(PumpUntil([&] { return link->Port().InputQueued() > 0; }, 2000));
    link->tmComWatchTimer();
    EXPECT_EQ(link->ComWatchTimer().interval(), platform::ScaledInterval(5000));
    EXPECT_GT(link->Port().InputQueued(), 0);
    link->tmCommReceiveTimer(); // reads the reply
    EXPECT_EQ(link->GetMachineState(), TMachineLink::kStateReady);
    link->tmComWatchTimer();
    EXPECT_TRUE(link->IsPortOpen());
    EXPECT_EQ(link->ComWatchTimer().interval(), platform::ScaledInterval(1000));

    // A reply the reader has only begun keeps the port open too.
    const Bytes reply = SimulatedMachine::ErrorReply(55);
    machine->Send(Bytes(reply.begin(), reply.begin() + 7));
    ASSERT_TRUE(PumpUntil([&] { return link->Port().InputQueued() >= 7; }, 2000));
    link->tmCommReceiveTimer();
    EXPECT_EQ(link->Port().InputQueued(), 0);
    link->tmComWatchTimer();
    EXPECT_EQ(link->ComWatchTimer().interval(), platform::ScaledInterval(5000));

    // Any other method: the watch stops itself.
    link->SetCommMethod(LinkSettings::kCommUsb);
    link->tmComWatchTimer();
    EXPECT_FALSE(link->ComWatchTimer().isActive());
}

TEST_F(SerialLink, ReaderAssemblesSplitRepliesAndDeliversJoinedOnesInOrder) {
    OpenPort();
    link->StartSerialLink(true);
    // Garbage, then a reply cut in three pieces with pauses longer than a reader tick.
    machine->Send(
        SimulatedMachine::Split(Cat({{0x00, 0x13, 'U', 'x'}, SimulatedMachine::ErrorReply(55)}), {3, 8}, 60));
    ASSERT_TRUE(PumpUntil([] { return platform::RecordedMessageBoxes().size() >= 1; }, 3000));
    // Two replies and an echoed command joined in one write.
    const Bytes echo{0, 0, 0, 0, 0, 0, 'U', '<', 'U', 'R', 5, 0, 'R', 'J', 0xFF, 0x0D, 0};
    machine->Send(Cat({SimulatedMachine::ErrorReply(60), echo, SimulatedMachine::ErrorReply(215)}));
    // The last reply's box: whatever the ones before it made has come first.
    ASSERT_TRUE(PumpUntil([] { return HasBox("E-215 Frame drive error"); }, 3000));
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"E-55 Take-up cover", "E-60 X limit", "E-215 Frame drive error"}));
    for (const auto& box : platform::RecordedMessageBoxes()) {
        EXPECT_EQ(box.caption, "ERROR");
        EXPECT_EQ(box.icon, platform::BoxIcon::Stop);
    }
}

TEST_F(SerialLink, ReaderDropsAFrameThatStallsForThreeSeconds) {
    OpenPort();
    link->StartSerialLink(true);
    const Bytes first = SimulatedMachine::ErrorReply(55);
    machine->Send(Bytes(first.begin(), first.begin() + 7));
    // The stall counts from the reader's last byte: wait until it has them.
    ASSERT_TRUE(machine->WaitUntilSent(3000));
    ASSERT_TRUE(PumpUntil([&] { return link->Port().InputQueued() == 0; }, 3000));
    platform::WaitProcessingEvents(4000);
    // One more silent look at the line, whatever the timer managed on a busy machine.
    link->tmCommReceiveTimer();
    machine->Send(SimulatedMachine::ErrorReply(60));
    // A box of the dropped bytes would come before the new reply's.
    ASSERT_TRUE(PumpUntil([] { return HasBox("E-60 X limit"); }, 3000));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"E-60 X limit"});
}

TEST_F(SerialLink, ReaderKeepsAFrameWhoseRestWaitedWhileTheMainThreadWasHeld) {
    OpenPort();
    const Bytes reply = SimulatedMachine::ErrorReply(60);
    machine->Send(Bytes(reply.begin(), reply.begin() + 7));
    ASSERT_TRUE(PumpUntil([&] { return link->Port().InputQueued() >= 7; }, 2000));
    link->tmCommReceiveTimer(); // the first part is read
    // The rest comes at once, but the main thread is held (a writer that does
    // not end, say) for longer than the stall time before it reads again.
    machine->Send(Bytes(reply.begin() + 7, reply.end()));
    platform::SleepMs(3500);
    link->tmCommReceiveTimer();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"E-60 X limit"});
}

TEST_F(SerialLink, ProbeWaitsForTheStateReplyWithinItsBounds) {
    // Real time here: the bounds are a few hundred milliseconds apart, more
    // than a loaded test machine can be trusted with at the fast test clock.
    testsupport::RealTimeScope realTime;
    OpenPort();
    link->StartSerialLink(true);
    struct Case {
        SimulatedMachine::StateAnswer answer;
        int delayMs;
        int state;
        std::int64_t atLeast, below;
    };
    const Case cases[] = {
        {SimulatedMachine::StateAnswer::Ready, 100, TMachineLink::kStateReady, 900, 1500},
        {SimulatedMachine::StateAnswer::Busy, 1500, TMachineLink::kStateBusy, 1500, 1990},
        {SimulatedMachine::StateAnswer::Silent, 0, TMachineLink::kStateNoAnswer, 2000, 2800},
    };
    for (const Case& c : cases) {
        machine->SetStateAnswer(c.answer, c.delayMs);
        machine->ClearReceived();
        const std::int64_t start = platform::NowMs();
        EXPECT_EQ(link->ProbeMachine(), 0);
        const std::int64_t took = platform::NowMs() - start;
        EXPECT_EQ(link->GetMachineState(), c.state) << c.delayMs;
        EXPECT_GE(took, c.atLeast) << c.delayMs;
        EXPECT_LT(took, c.below) << c.delayMs;
        ASSERT_EQ(machine->ReceivedFrames().size(), 1u);
        EXPECT_EQ(machine->ReceivedFrames()[0].Command(), std::string("RJ\xFF"));
    }
}

TEST_F(SerialLink, IdlePortIsClosedBeforeTheSettingsDialogsButABusyOneOnlyAfterThreeSeconds) {
    OpenPort();
    link->Port().SetWriteObserver([](std::size_t) { platform::SleepMs(4000); });
    machine->SetStateAnswer(SimulatedMachine::StateAnswer::Silent); // nothing waits in the input queue
    const auto& state = CommandFrame::kStateRequest;
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, state.size(), state.data()), 0);
    std::int64_t start = platform::NowMs();
    EXPECT_FALSE(link->CloseIdleComPort());
    EXPECT_GE(platform::NowMs() - start, 3000);
    EXPECT_TRUE(link->Port().IsOpen());
    ASSERT_TRUE(WaitWriterDone());
    start = platform::NowMs();
    EXPECT_TRUE(link->CloseIdleComPort());
    EXPECT_LT(platform::NowMs() - start, 1000);
    EXPECT_FALSE(link->Port().IsOpen());
    ASSERT_TRUE(machine->WaitForBytes(17, 30000));
}

namespace {
struct FakeUsb : TUsbCommandLink {
    int result = 0;
    int endDesignSend = 0;
    Bytes sent;
    int SendCommand(const std::uint8_t* bytes, unsigned count) override {
        sent.assign(bytes, bytes + count);
        return result;
    }
    void EndDesignSend() override { ++endDesignSend; }
};
} // namespace

TEST_F(SerialLink, UsbPathHandsTheBlockToTheUsbLink) {
    auto usb = std::make_unique<FakeUsb>();
    FakeUsb* fake = usb.get();
    link->SetUsbLink(std::move(usb));
    const auto& capMode = CommandFrame::kCapModeRequest;
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommUsb, capMode.size(), capMode.data()), 0);
    EXPECT_EQ(fake->sent, Bytes(capMode.begin(), capMode.end()));
    fake->result = 3;
    link->SetCommMethod(LinkSettings::kCommUsb);
    EXPECT_EQ(link->ProbeMachine(), 3);
    // An error reply ends a running USB design transfer.
    link->DispatchMachineReply(TReplyFrame(SimulatedMachine::ErrorReply(91)));
    EXPECT_EQ(fake->endDesignSend, 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"E-91 No send"});
}

// ---- The line as a real one behaves: rate, CTS, a device that goes, a lock ----

TEST_F(SerialLink, LongBlockOnASlowLineGoesOutWholeAndAHeldLineFailsTheBlockForGood) {
    testsupport::TimeScaleScope clock(0.25);
    testsupport::SerialLine line;
    link->SetBaudRate(4800);
    OpenPort();
    // 3072 bytes at 4800 baud take 6.4 s: each piece of 512 has its own 3 s.
    const Bytes header = Pattern(3072);
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, header.size(), header.data()), 0);
    ASSERT_TRUE(WaitWriterDone(8000));
    EXPECT_EQ(link->SerialErrorFlag(), 0);
    ASSERT_TRUE(machine->WaitForBytes(header.size(), 30000));
    EXPECT_EQ(machine->ReceivedBytes(), header);

    // The machine holds CTS for 4 s: the block fails, its rest never follows,
    // and the failure stays flagged through the blocks after it.
    machine->ClearReceived();
    line.HoldCts(4000);
    const Bytes block = Pattern(600);
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, block.size(), block.data()), 0);
    ASSERT_TRUE(WaitWriterDone(5000));
    EXPECT_EQ(link->SerialErrorFlag(), 1);
    const auto& state = CommandFrame::kStateRequest;
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, state.size(), state.data()), 0);
    ASSERT_TRUE(WaitWriterDone(5000));
    EXPECT_EQ(link->SerialErrorFlag(), 1);
    ASSERT_TRUE(machine->WaitForFrames(1, 30000));
    EXPECT_EQ(machine->ReceivedBytes(), Bytes(state.begin(), state.end()));
}

TEST_F(SerialLink, ADeviceThatGoesCountsAsClosedAndIsOpenedAgainWhenItComesBack) {
    // The settings name a stable link to the device, as the system names a
    // USB adapter by its identity; the device behind it changes on re-plugging.
    testsupport::TempFolder dir;
    const std::filesystem::path byId = dir / "usb-serial";
    std::filesystem::create_symlink(devicePath, byId);
    platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM1", byId.string());
    link->SetCommMethod(LinkSettings::kCommRs232c);
    link->tmComWatchTimer();
    ASSERT_TRUE(link->IsPortOpen());

    machine.reset(); // unplugged
    link->tmCommReceiveTimer();
    link->tmComWatchTimer();
    EXPECT_FALSE(link->IsPortOpen());
    EXPECT_FALSE(link->Port().IsOpen());

    auto pty = std::make_unique<testsupport::PtyTransport>();
    ASSERT_TRUE(pty->IsValid());
    std::filesystem::remove(byId);
    std::filesystem::create_symlink(pty->DevicePath(), byId);
    machine = std::make_unique<SimulatedMachine>(std::move(pty));
    link->tmComWatchTimer();
    ASSERT_TRUE(link->IsPortOpen());
    const auto& state = CommandFrame::kStateRequest;
    EXPECT_EQ(link->SendCommand(LinkSettings::kCommRs232c, state.size(), state.data()), 0);
    ASSERT_TRUE(machine->WaitForFrames(1, 30000));
    EXPECT_EQ(machine->ReceivedBytes(), Bytes(state.begin(), state.end()));
    EXPECT_EQ(link->SerialErrorFlag(), 0);
}

TEST_F(SerialLink, APortLockedByAnotherProgramIsNotOpenedUntilItIsFree) {
    const int other = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    link->SetCommMethod(LinkSettings::kCommRs232c);
    link->tmComWatchTimer();
    EXPECT_FALSE(link->IsPortOpen());
    EXPECT_EQ(link->ComWatchTimer().interval(), platform::ScaledInterval(1000));
    ::close(other);
    link->tmComWatchTimer();
    EXPECT_TRUE(link->IsPortOpen());
    // Now the other program is the one kept out.
    const int late = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (late >= 0) { // the exclusive mark refuses it unless it is privileged
        EXPECT_NE(::flock(late, LOCK_EX | LOCK_NB), 0);
        ::close(late);
    }
}
