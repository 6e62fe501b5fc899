// A design sent from the library to machines on loopback: the machine list,
// the state probe, the information block, the design blocks each released by
// the machine's own acknowledgement, the thumbnail index, and the ways a
// transfer ends.
#include "lan/LanSettings.h"
#include "lan-core/ThumbnailIndex.h"
#include "lan/MachineDesign.h"
#include "library/PatternForm.h"
#include "library/SelectEmbForm.h"
#include "machine/CommandFrame.h"
#include "machine/ReplyFrame.h"
#include "platform/Clock.h"
#include "platform/FileCall.h"
#include "platform/Storage.h"
#include "tests/lan/MachineFixture.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/support/core/TestFiles.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>

namespace {
using namespace lantest;
using testsupport::Bytes;
using testsupport::PumpUntil;

// Frame a machine sends to acknowledge a block. It matches kRefusal in every byte but one: 'Y'
// here, 'N' there.
const Bytes kAcknowledge = {0x55, 0x3E, 0x55, 0x4D, 0x0A, 0x00, 0x50, 0x50, 0x52, 0, 0, 0, 0, 'Y', 0x0D, 0x00};
// Refusal frame, identical to kAcknowledge except for the 'N'. The transfer must not treat it as a
// release.
const Bytes kRefusal = {0x55, 0x3E, 0x55, 0x4D, 0x0A, 0x00, 0x50, 0x50, 0x52, 0, 0, 0, 0, 'N', 0x0D, 0x00};

// The design blocks in what a machine received, in order.
std::vector<Bytes> Blocks(const Bytes& received) {
    // Every design block starts with these nine bytes. A block is 3087 bytes: the head, four bytes
    // of numbering (from byte 9), 3072 bytes of payload (from byte 13) and two closing bytes.
    const Bytes head = {0x55, 0x3C, 0x55, 0x4D, 0x09, 0x0C, 0x50, 0x50, 0x53};
    std::vector<Bytes> blocks;
    auto at = received.begin();
    // The scan restarts after each whole block, so a head pattern that happens to occur inside a
    // payload is never taken as a new block.
    while ((at = std::search(at, received.end(), head.begin(), head.end())) != received.end()) {
        // If fewer than 3087 bytes follow a head, the block has not fully arrived. The scan stops
        // there so a later Collect can complete it.
        if (received.end() - at < 3087)
            break;
        blocks.emplace_back(at, at + 3087);
        at += 3087;
    }
    return blocks;
}

// Deterministic bytes that differ per seed. Byte i is (i*7 + seed) % 251, so seed 1 gives 1, 8, 15
// and so on, and i = 36 wraps to 2. Two seeds one apart differ at every position, because their
// difference stays 1 modulo 251.
Bytes Pattern(std::size_t count, int seed) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
    return bytes;
}

class LibraryTransferTest : public ::testing::Test {
protected:
    // The program gives the machine 10 s for each acknowledgement: at the real
    // clock a loaded machine keeps it. Tests that wait such times out run faster.
    testsupport::RealTimeScope realTime;

    LibraryTransferTest() {
        designs = fixture.start.Path() / "designs";
        std::filesystem::create_directories(designs);
        fixture.WriteHosts("127.0.0.2 EMB1\n127.0.0.3 EMB2\n");
        // Every message box is recorded and answered Yes. Tests then compare boxTexts against the
        // exact expected texts, and a Yes stops a transfer when closing asks.
        // ClosingDuringATransferAsksAndNoGoesOn replaces this hook with one that answers No.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxTexts.push_back(box.text);
            return platform::IdYes;
        });
    }

    // Opens the library at the designs, selects name and presses Send; body
    // runs while the transfer window is shown.
    void Send(const std::string& name, const std::function<void(library::TfrmSelectEmb&)>& body) {
        // The library reads its folder from this setting. Writing it before the library opens
        // makes it list designs, which some tests point at a share instead.
        LanSettings::Write(LanSettings::DesignFolder, designs.string());
        bool shown = false;
        std::string libraryState = "the library did not open";
        // One hook serves two dialogs in turn. The library dialog selects the design and triggers
        // Send. That opens the transfer window through the same hook, and body then runs inside
        // it. Returning 0 leaves each dialog's result unused.
        fixture.onDialog = [&](QDialog& dialog) {
            if (auto* send = qobject_cast<library::TfrmSelectEmb*>(&dialog)) {
                shown = true;
                send->show();
                // body runs while the transfer window is shown, so everything it checks happens
                // before the window's dialog returns.
                body(*send);
                return 0;
            }
            auto* library = qobject_cast<library::TfrmPattern*>(&dialog);
            if (!library)
                return 0;
            library->show();
            // The list is only complete after reading ends, so the row is searched only after
            // that.
            EXPECT_TRUE(testsupport::PumpUntil([&] { return !library->Reading(); }, testsupport::kMustHappenMs));
            auto* model = library->ListModel();
            // The design is selected by a real click on its row. If the name matches no row,
            // nothing is selected, and libraryState records that.
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->item(row, 0)->text() == QString::fromStdString(name)) {
                    QListView* list = library->ListView1;
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                      list->visualRect(model->index(row, 0)).center());
                }
            QAction* sendCommand = library->Action("SendS1");
            // Written only for the failure message at the end, so a missing transfer window can be
            // traced to an empty list, a missing selection or a disabled Send.
            libraryState = "the library listed " + std::to_string(model->rowCount()) + " rows in \"" +
                      library->StatusPanel(0)->text().toStdString() + "\", " +
                      std::to_string(library->ListView1->selectionModel()->selectedRows().size()) +
                      " selected, Send " + (sendCommand->isEnabled() ? "enabled" : "disabled");
            // Triggering Send here opens the transfer window, which re-enters the hook above while
            // this call is still running.
            sendCommand->trigger();
            return 0;
        };
        // Opens the library. The whole sequence, including body, runs inside this call.
        fixture.form->Action("PatternP2")->trigger();
        std::string boxes;
        for (const std::string& text : boxTexts)
            boxes += " [" + text + "]";
        // Fails when the transfer window never appeared. The message shows the library's state and
        // every box text collected so far.
        EXPECT_TRUE(shown) << libraryState << "; boxes:" << boxes;
    }

    // Chooses the machine in row and presses Send, the machine answering the probe ready.
    static void Start(library::TfrmSelectEmb& send, MachineFixture::Machine& machine, int row) {
        QListWidget* list = send.ListBox1;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        // The ready reply goes out before Send is pressed, so it is already on its way when the
        // program sends its state request. Without it, the machine counts as busy, as
        // NoMachineNoChoiceOrABusyMachineSendsNothing shows.
        machine.Send(TReplyFrame::Make('M', 'D', 'S', 'N'));
        // This click returns only after the program's state request has been answered or has given
        // up. Tests below rely on that to check the outcome right after Start.
        QTest::mouseClick(send.bitbtnSend, Qt::LeftButton);
    }

    // Waits until the machine holds count blocks.
    static bool WaitBlocks(MachineFixture::Machine& machine, std::size_t count) {
        return PumpUntil(
            [&] {
                // Collect appends what the machine has read so far to received. Blocks counts from
                // the start of received, so the count includes blocks from earlier sends unless
                // received was cleared.
                machine.Collect();
                return Blocks(machine.received).size() >= count;
            },
            testsupport::Generous(2000));
    }

    // A machine connected and F.tap with its information file on a floppy
    // disk (the current folder on one too); the folder of the copies made.
    MachineFixture::Machine StartWithFloppyDesign() {
        // Used by both floppy tests: machine EMB1 is connected and its window is open before the
        // design is written.
        fixture.Start();
        auto machine = fixture.Connect(2);
        EXPECT_NE(fixture.WaitWindow(0), nullptr);
        // Marks the designs folder as a removable drive. This makes the send work from copies in
        // qmrftemp; the tests clear the override after the send.
        platform::SetStorageOverride(designs, {storage::DriveType::Removable, true, {}});
        // F.tap is 100 bytes, one design block. F.qm1 is 3072 bytes, exactly one information
        // block. So a full send is two blocks.
        testsupport::WriteFileBytes(designs / "F.tap", Pattern(100, 9));
        testsupport::WriteFileBytes(designs / "F.qm1", Pattern(3072, 10));
        // The folder where copies are made. The tests look for the copies there and plant files in
        // it.
        std::filesystem::create_directories(fixture.start.Path() / "qmrftemp");
        return machine;
    }

    // Acknowledges each block the machine gets after the first acknowledged
    // ones until "Complete" shows: the number of blocks acknowledged then, or -1
    // when "Complete" came before the last block (a few ticks are let pass
    // there) had its acknowledgement.
    static int AcknowledgeToEnd(library::TfrmSelectEmb& send, MachineFixture::Machine& machine,
                                std::size_t acknowledged, std::size_t lastBlock) {
        // early records whether "Complete" was already showing while the last block was still
        // unacknowledged.
        bool early = false;
        const bool complete = PumpUntil(
            [&] {
                machine.Collect();
                const std::size_t count = Blocks(machine.received).size();
                // Only a rise in the count is answered, with a single acknowledgement per poll.
                // The machine therefore releases one block at a time, as a real machine would.
                if (count > acknowledged) {
                    // The last block is held back for three ticks before it is acknowledged.
                    // "Complete" showing during that wait means the program finished without the
                    // final acknowledgement.
                    if (count == lastBlock) {
                        WaitTicks(send, 3);
                        early = early || send.lblComplete->isEnabled();
                    }
                    acknowledged = count;
                    machine.Send(kAcknowledge);
                }
                return send.lblComplete->isEnabled();
            },
            testsupport::Generous(5000));
        // For example, (send, machine, 3, 6) after a first send of three blocks: the second send
        // adds blocks 4 to 6. A clean run returns 6, and a timeout or an early "Complete" returns
        // -1.
        return complete && !early ? static_cast<int>(acknowledged) : -1;
    }
    // Lets the transfer window's own send timer fire count more times (each
    // tick takes what the machines sent before it), or returns once the
    // timer has stopped: then nothing more goes out of itself.
    static void WaitTicks(library::TfrmSelectEmb& send, int count) {
        // Counts only the timeouts that happen from here on. Earlier ticks are not included.
        int ticks = 0;
        const QMetaObject::Connection counter =
            QObject::connect(send.tmSend, &QTimer::timeout, [&ticks] { ++ticks; });
        // The wait stops as soon as the timer is inactive, because a stopped timer will never
        // reach count. The deadline grows with count ticks of the window's send interval.
        EXPECT_TRUE(PumpUntil([&] { return ticks >= count || !send.tmSend->isActive(); },
                              testsupport::Generous(count * library::TfrmSelectEmb::kSendMs)));
        // Disconnecting keeps the counter, which refers to a local, from being called after this
        // function returns.
        QObject::disconnect(counter);
    }
    // A held share's end: nothing waited for it until its deadline; released,
    // the calls left in it end.
    static void EndHold(testsupport::TStuckFolder& share, std::optional<testsupport::TReleaseAtDeadline>& guard) {
        // guard must have been armed when the share was held. Without it, the test cannot tell
        // whether anything waited.
        ASSERT_TRUE(guard);
        // A fired guard means the share was released at its deadline, so something waited for it.
        EXPECT_FALSE(guard->Fired()) << "the send waited for the share";
        // The guard is ended before the share is released, so it cannot fire during the release.
        guard->End();
        share.Release();
        // The test does not end until the calls stuck in the share have returned. They would
        // otherwise outlive the share.
        EXPECT_TRUE(PumpUntil([&] { return !platform::IsSilent(share.Path()) && share.Waiting() == 0; },
                              testsupport::kMustHappenMs));
    }
    // The state requests the machine has received.
    static std::size_t StateRequests(MachineFixture::Machine& machine) {
        machine.Collect();
        // The frame the program sends to ask a machine's state. Its count in received shows how
        // often the machine was asked.
        const auto rj = CommandFrame::Request('R', 'R', 'J', 0xFF);
        std::size_t count = 0;
        // Each match moves past the whole frame, so no two overlapping matches are counted.
        for (auto at = machine.received.begin();
             (at = std::search(at, machine.received.end(), rj.begin(), rj.end())) != machine.received.end();
             at += static_cast<std::ptrdiff_t>(rj.size()))
            ++count;
        return count;
    }

    // The program started with EMB1 connected and its window open.
    MachineFixture::Machine StartWithOneMachine() {
        // Shared by the tests that need only EMB1. The window must exist before a design can be
        // sent to it.
        fixture.Start();
        auto machine = fixture.Connect(2);
        EXPECT_NE(fixture.WaitWindow(0), nullptr);
        return machine;
    }

    // The machine's own design in the index: number 7, "OWN", of EMB1.
    std::filesystem::path WriteOwnDesign() {
        // OWN.tap gets sample tape content and a single index entry. That entry is the one the
        // unfinished-transfer test expects to remain alone in the index.
        const auto own = designs / "OWN.tap";
        testsupport::WriteSampleTape(own);
        thumbindex::TEmbThumbnail entry;
        entry.DesignNumber = 7;
        entry.Stitches = 1000;
        entry.SendNumber = 1;
        entry.DesignName = "OWN";
        entry.Address = "127.0.0.2";
        entry.MachineName = "EMB1";
        entry.DesignPath = own.string();
        // The index is written together with its backup path. A result of 0 is expected, and
        // anything else fails the test here rather than later.
        EXPECT_EQ(thumbindex::WriteIndex(fixture.start.Path() / "qdesign.thm", fixture.start.Path() / "qdesign.bak",
                                         {entry}),
                  0);
        return own;
    }

    // Starts the program, connects machines on loopback and passes each dialog to onDialog. Its
    // start path holds qdesign.thm, qdesign.bak and qmrftemp.
    MachineFixture fixture;
    // Folder that the library lists. Tests on a share point it at the share before calling Send.
    std::filesystem::path designs;
    // Text of every message box in order. A test clears it before each part it checks.
    std::vector<std::string> boxTexts;
};

TEST_F(LibraryTransferTest, InformationBlockThenEachDesignBlockAfterItsAcknowledgement) {
    fixture.Start();
    auto machine = fixture.Connect(2);
    // A second machine, EMB2, is connected only to show that nothing meant for EMB1 reaches it.
    auto other = fixture.Connect(3);
    ASSERT_NE(fixture.WaitWindow(1), nullptr);
    // 3073 bytes give two design blocks, the second carrying a single byte. The 3072-byte
    // information file gives one block ahead of them.
    const Bytes design = Pattern(3073, 1);
    const Bytes info = Pattern(3072, 2);
    testsupport::WriteFileBytes(designs / "AB.tap", design);
    testsupport::WriteFileBytes(designs / "AB.qm1", info);
    Send("AB.tap", [&](library::TfrmSelectEmb& send) {
        ASSERT_EQ(send.ListBox1->count(), 2);
        EXPECT_EQ(send.ListBox1->item(0)->text(), "EMB1");
        Start(send, machine, 0);
        // The information block, then nothing until the machine acknowledges it.
        ASSERT_TRUE(WaitBlocks(machine, 1));
        Bytes first = Blocks(machine.received)[0];
        // Bytes 9 to 12 are the numbering: {1,0,1,0} reads as block 1 of 1, each value two bytes
        // with the low byte first.
        EXPECT_EQ(Bytes(first.begin(), first.begin() + 13),
                  Bytes({0x55, 0x3C, 0x55, 0x4D, 0x09, 0x0C, 0x50, 0x50, 0x53, 1, 0, 1, 0}));
        // The payload is bytes 13 to 3084, and the information file fills it exactly.
        EXPECT_EQ(Bytes(first.begin() + 13, first.begin() + 3085), info);
        // Another machine's acknowledgement and this machine's refusal release nothing.
        other.Send(kAcknowledge);
        machine.Send(kRefusal);
        // A few ticks pass.
        WaitTicks(send, 3);
        machine.Collect();
        EXPECT_EQ(Blocks(machine.received).size(), 1u);

        machine.Send(kAcknowledge);
        ASSERT_TRUE(WaitBlocks(machine, 2));
        Bytes block1 = Blocks(machine.received)[1];
        // Block 1 of 2 of the design. The numbering starts again after the information block.
        EXPECT_EQ(Bytes(block1.begin() + 9, block1.begin() + 13), Bytes({1, 0, 2, 0}));
        EXPECT_EQ(Bytes(block1.begin() + 13, block1.begin() + 3085), Bytes(design.begin(), design.begin() + 3072));
        EXPECT_EQ(Bytes(block1.end() - 2, block1.end()), Bytes({0x0D, 0x00}));
        machine.Send(kAcknowledge);
        ASSERT_TRUE(WaitBlocks(machine, 3));
        Bytes block2 = Blocks(machine.received)[2];
        // Block 2 of 2 carries design byte 3072, the one byte past the first block. The other 3071
        // payload bytes are zeros.
        EXPECT_EQ(Bytes(block2.begin() + 9, block2.begin() + 14), Bytes({2, 0, 2, 0, design[3072]}));
        EXPECT_EQ(Bytes(block2.begin() + 14, block2.begin() + 3085), Bytes(3071, 0));
        // "Complete" only after the last block's acknowledgement.
        WaitTicks(send, 3);
        // Close stays disabled until the transfer has completed.
        EXPECT_FALSE(send.lblComplete->isEnabled());
        EXPECT_FALSE(send.btnClose->isEnabled());
        machine.Send(kAcknowledge);
        EXPECT_TRUE(PumpUntil([&] { return send.lblComplete->isEnabled(); }, testsupport::Generous(1000)));
        EXPECT_TRUE(send.btnClose->isEnabled());
        testsupport::Keep(send, "library-send");
        other.Collect();
        EXPECT_TRUE(Blocks(other.received).empty());
        // Sent again: a second entry, newest first.
        Start(send, machine, 0);
        ASSERT_TRUE(WaitBlocks(machine, 4));
        EXPECT_EQ(AcknowledgeToEnd(send, machine, 3, 6), 6);
    });
    // The newest entry comes first, and its SendNumber is one above the earlier entry's.
    const auto index = thumbindex::ReadIndex(fixture.start.Path() / "qdesign.thm").Entries;
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].SendNumber, index[1].SendNumber + 1);
    EXPECT_EQ(index[0].DesignName, "AB");
    EXPECT_EQ(index[0].MachineName, "EMB1");
    EXPECT_EQ(index[0].Address, "127.0.0.2");
    EXPECT_EQ(index[0].DesignPath, (designs / "AB.tap").string());
    // The backup holds one entry, which is what the index held after the first send.
    EXPECT_EQ(thumbindex::ReadIndex(fixture.start.Path() / "qdesign.bak").Entries.size(), 1u);
    // The whole run raised no message box.
    EXPECT_TRUE(boxTexts.empty());
}

TEST_F(LibraryTransferTest, AfterTheLargestStoredSendNumberTheNextSendIsNumberOne) {
    // The largest stored number. The next send must wrap to 1 rather than overflow.
    LanSettings::Write(LanSettings::SendNumber, INT32_MAX);
    fixture.Start();
    auto machine = fixture.Connect(2);
    ASSERT_NE(fixture.WaitWindow(0), nullptr);
    testsupport::WriteFileBytes(designs / "AB.tap", Pattern(3073, 1));
    testsupport::WriteFileBytes(designs / "AB.qm1", Pattern(3072, 2));
    Send("AB.tap", [&](library::TfrmSelectEmb& send) {
        Start(send, machine, 0);
        ASSERT_TRUE(WaitBlocks(machine, 1));
        // Information block plus two design blocks gives three blocks.
        EXPECT_EQ(AcknowledgeToEnd(send, machine, 0, 3), 3);
    });
    EXPECT_EQ(LanSettings::Read(LanSettings::SendNumber), 1);
    const auto index = thumbindex::ReadIndex(fixture.start.Path() / "qdesign.thm").Entries;
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].SendNumber, 1);
}

TEST_F(LibraryTransferTest, DstFamilyHeadersAreNotSent) {
    fixture.Start();
    auto machine = fixture.Connect(2);
    ASSERT_NE(fixture.WaitWindow(0), nullptr);
    // 3584 bytes: the send leaves out the first 512, so the remaining 3072 fill exactly one block.
    const Bytes dst = Pattern(3584, 3);
    testsupport::WriteFileBytes(designs / "D.dst", dst);
    const Bytes tape = Pattern(3072, 7);
    // C.tap has no information file, so its first and only block carries the design itself.
    testsupport::WriteFileBytes(designs / "C.tap", tape);
    Send("C.tap", [&](library::TfrmSelectEmb& send) {
        Start(send, machine, 0);
        ASSERT_TRUE(WaitBlocks(machine, 1));
        // The state was asked first.
        const auto rj = CommandFrame::Request('R', 'R', 'J', 0xFF);
        // The state request must be in what the machine received, and Start's click returns only
        // once it is answered.
        EXPECT_NE(std::search(machine.received.begin(), machine.received.end(), rj.begin(), rj.end()),
                  machine.received.end());
        Bytes expected = {0x55, 0x3C, 0x55, 0x4D, 0x09, 0x0C, 0x50, 0x50, 0x53, 0x01, 0x00, 0x01, 0x00};
        expected.insert(expected.end(), tape.begin(), tape.end());
        expected.insert(expected.end(), {0x0D, 0x00});
        // The whole 3087-byte block: head, numbering 1 of 1, the 3072 design bytes, and the
        // closing two bytes.
        EXPECT_EQ(Blocks(machine.received)[0], expected);
        WaitTicks(send, 3);
        EXPECT_FALSE(send.lblComplete->isEnabled());
        machine.Send(kAcknowledge);
        EXPECT_TRUE(PumpUntil([&] { return send.lblComplete->isEnabled(); }, testsupport::Generous(1000)));
    });
    // Cleared so that Blocks and the index below see only the next send.
    machine.received.clear();
    // E.dsb is exactly 512 bytes, so nothing is left once those bytes are left out.
    testsupport::WriteFileBytes(designs / "E.dsb", Pattern(512, 4));
    Send("D.dst", [&](library::TfrmSelectEmb& send) {
        Start(send, machine, 0);
        ASSERT_TRUE(WaitBlocks(machine, 1));
        const Bytes block = Blocks(machine.received)[0];
        EXPECT_EQ(Bytes(block.begin() + 9, block.begin() + 13), Bytes({1, 0, 1, 0}));
        // The payload starts at byte 512 of the file.
        EXPECT_EQ(Bytes(block.begin() + 13, block.begin() + 3085), Bytes(dst.begin() + 512, dst.end()));
        machine.Send(kAcknowledge);
        EXPECT_TRUE(PumpUntil([&] { return send.lblComplete->isEnabled(); }, testsupport::Generous(1000)));
    });
    machine.received.clear();
    Send("E.dsb", [&](library::TfrmSelectEmb& send) {
        Start(send, machine, 0);
        // An empty design still reaches "Complete", and no block goes out.
        EXPECT_TRUE(PumpUntil([&] { return send.lblComplete->isEnabled(); }, testsupport::Generous(1000)));
        machine.Collect();
        EXPECT_TRUE(Blocks(machine.received).empty());
    });
}

TEST_F(LibraryTransferTest, ADisconnectOrASilentMachineEndsTheTransfer) {
    fixture.Start();
    auto machine = fixture.Connect(2);
    ASSERT_NE(fixture.WaitWindow(0), nullptr);
    testsupport::WriteFileBytes(designs / "L.tap", Pattern(3072 * 3, 5));
    // The program's clock runs at a hundredth of real time per tick, so the 10 s acknowledgement
    // wait ends after about 0.1 s real.
    auto fast = std::make_unique<testsupport::TimeScaleScope>(0.01);
    Send("L.tap", [&](library::TfrmSelectEmb& send) {
        Start(send, machine, 0);
        ASSERT_TRUE(WaitBlocks(machine, 1));
        // No acknowledgement within 10 s of the program's clock.
        EXPECT_TRUE(PumpUntil([&] { return !boxTexts.empty(); }, testsupport::Generous(1000)));
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Communication has been interrupted!"}));
        EXPECT_TRUE(send.btnClose->isEnabled());
        // The connection is no longer held for a transfer after the timeout.
        EXPECT_FALSE(fixture.form->Connections()[0]->TransferActive);
        boxTexts.clear();
        // Back to the real clock before the second attempt, so the disconnect below ends that
        // attempt instead of another timeout.
        fast.reset();
        Start(send, machine, 0);
        // received still holds the first attempt's block, so two blocks means the second attempt
        // has sent its first one.
        ASSERT_TRUE(WaitBlocks(machine, 2));
        // Dropping the link ends the machine's side of the connection mid-transfer.
        machine.link.reset();
        EXPECT_TRUE(PumpUntil([&] { return !boxTexts.empty(); }, testsupport::Generous(1000)));
        EXPECT_EQ(boxTexts, std::vector<std::string>({"No connection!"}));
        EXPECT_TRUE(send.btnClose->isEnabled());
    });
}

TEST_F(LibraryTransferTest, NoMachineNoChoiceOrABusyMachineSendsNothing) {
    fixture.Start();
    testsupport::WriteFileBytes(designs / "N.tap", Pattern(100, 11));
    Send("N.tap", [&](library::TfrmSelectEmb& send) {
        // With no machine connected, the list has a single row holding the message instead of a
        // name.
        ASSERT_EQ(send.ListBox1->count(), 1);
        EXPECT_EQ(send.ListBox1->item(0)->text(), "No connection!");
        EXPECT_FALSE(send.bitbtnSend->isEnabled());
    });
    auto machine = fixture.Connect(2);
    ASSERT_NE(fixture.WaitWindow(0), nullptr);
    Send("N.tap", [&](library::TfrmSelectEmb& send) {
        // Send is forced on with nothing chosen, to reach the check that asks for a machine.
        send.bitbtnSend->setEnabled(true);
        QTest::mouseClick(send.bitbtnSend, Qt::LeftButton);
        EXPECT_EQ(send.edSelectMessage->text(), "Please select Machine.");
        // A machine that does not answer the state request is busy.
        QListWidget* list = send.ListBox1;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        // No ready reply is queued this time. The click returns once the program stops waiting for
        // the machine's answer.
        QTest::mouseClick(send.bitbtnSend, Qt::LeftButton);
        EXPECT_EQ(send.edSelectMessage->text(), "Machine is busy");
        // Send stays usable after a busy answer, so the operator can try again.
        EXPECT_TRUE(send.bitbtnSend->isEnabled());
        EXPECT_FALSE(fixture.form->Connections()[0]->TransferActive);
        machine.Collect();
        EXPECT_TRUE(Blocks(machine.received).empty());
    });
    // No index file is written when nothing was sent.
    EXPECT_FALSE(std::filesystem::exists(fixture.start.Path() / "qdesign.thm"));
}

TEST_F(LibraryTransferTest, AFileGoneMidTransferOrTooLargeIsReported) {
    fixture.Start();
    auto machine = fixture.Connect(2);
    ASSERT_NE(fixture.WaitWindow(0), nullptr);
    // Two design blocks, so the file is needed again after the first acknowledgement.
    testsupport::WriteFileBytes(designs / "G.tap", Pattern(3072 * 2, 8));
    {
        // One byte is written and the file is then stretched with resize_file, giving a large file
        // without writing its contents.
        std::ofstream(designs / "H.tap", std::ios::binary).put(0);
    }
    // 65536 blocks: more than a frame can count (a sparse file).
    std::filesystem::resize_file(designs / "H.tap", 3072ull * 65536);
    Send("G.tap", [&](library::TfrmSelectEmb& send) {
        Start(send, machine, 0);
        ASSERT_TRUE(WaitBlocks(machine, 1));
        // The file is removed before the acknowledgement that would release block 2.
        std::filesystem::remove(designs / "G.tap");
        machine.Send(kAcknowledge);
        EXPECT_TRUE(PumpUntil([&] { return !boxTexts.empty(); }, testsupport::Generous(1000)));
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Pattern is not open!"}));
        EXPECT_TRUE(send.btnClose->isEnabled());
        EXPECT_FALSE(fixture.form->Connections()[0]->TransferActive);
    });
    // Cleared so StateRequests counts only H.tap's requests and Blocks sees nothing from G.tap.
    machine.received.clear();
    Send("H.tap", [&](library::TfrmSelectEmb& send) {
        Start(send, machine, 0);
        // Start's click returns after the state request, and the size is refused by then.
        EXPECT_EQ(send.edSelectMessage->text(), "The design is too large to send.");
        // Asked again: whatever the first refusal let out would come before
        // the second state request.
        ASSERT_TRUE(PumpUntil([&] { return StateRequests(machine) == 1; }, testsupport::Generous(1000)));
        // Start queues another ready reply for this second attempt.
        Start(send, machine, 0);
        ASSERT_TRUE(PumpUntil([&] { return StateRequests(machine) == 2; }, testsupport::Generous(1000)));
        EXPECT_EQ(send.edSelectMessage->text(), "The design is too large to send.");
        // No block from either attempt. Any block the first attempt let out would already be in
        // received by now.
        EXPECT_TRUE(Blocks(machine.received).empty());
        EXPECT_TRUE(send.btnClose->isEnabled());
    });
}

// The design's folder, a share, stops answering between two blocks: the
// transfer ends at once saying that the folder does not answer, and the
// window can be closed, while the share still holds.
TEST_F(LibraryTransferTest, AFolderThatStopsAnsweringMidTransferEndsItWithoutWaiting) {
    // A non-empty reason means a stuck folder cannot be made here, and the test is skipped with
    // that reason.
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    // Four blocks of design and no information file: the transfer would need three more reads
    // after the first block.
    share.AddFile("BIG.tap", Pattern(3072 * 4, 3));
    // The library lists the share, so the design is read from it.
    designs = share.Path();
    auto machine = StartWithOneMachine();
    std::optional<testsupport::TReleaseAtDeadline> guard;
    const std::string notAnswering = share.Path().string() + " is not accessible.\nThe device is not ready.";
    Send("BIG.tap", [&](library::TfrmSelectEmb& send) {
        Start(send, machine, 0);
        ASSERT_TRUE(WaitBlocks(machine, 1));
        // The share stops answering after the first block has been read and before the second.
        share.Hold();
        // The guard releases the share at the deadline, which is when a wait on it would otherwise
        // end.
        guard.emplace(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        machine.Send(kAcknowledge);
        EXPECT_TRUE(PumpUntil([&] { return !boxTexts.empty(); }, testsupport::kMustHappenMs));
        EXPECT_EQ(boxTexts, std::vector<std::string>({notAnswering}));
        EXPECT_FALSE(guard->Fired()) << "the transfer waited for the share";
        // At least one call is still stuck in the share, so the transfer ended without it.
        EXPECT_GE(share.Waiting(), 1);
        EXPECT_TRUE(send.Idle());
        EXPECT_FALSE(send.lblComplete->isEnabled());
        EXPECT_FALSE(fixture.form->Connections()[0]->TransferActive);
        machine.Collect();
        // Only the block read before the hold was sent.
        EXPECT_EQ(Blocks(machine.received).size(), 1u);
        ASSERT_TRUE(send.btnClose->isEnabled());
        // The window must close while the share still holds.
        QTest::mouseClick(send.btnClose, Qt::LeftButton);
        EXPECT_FALSE(send.isVisible());
    });
    // Releases the share and waits for the stuck calls to return, checking that nothing waited for
    // them.
    EndHold(share, guard);
}

// The design lies on a share that answers each call only after 0.3 s: the
// operator's send carries it to the machine byte for byte, where it lies,
// its opening and every block read apart from the window, whose thread is
// never away from its events for long meanwhile.
TEST_F(LibraryTransferTest, ADesignOnAShareAnsweringSlowlyIsSentWholeWithoutHoldingTheWindow) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    // One block: the start makes some ten calls of the share, each block four.
    const Bytes design = Pattern(3000, 3);
    // SLOW.tap has no information file, so the whole send is this single block.
    share.AddFile("SLOW.tap", design);
    designs = share.Path();
    auto machine = StartWithOneMachine();
    double longest = -1;
    std::string made; // what the longest wait was made of
    Send("SLOW.tap", [&](library::TfrmSelectEmb& send) {
        // Slowness starts only inside the transfer window, so the library's own listing runs at
        // full speed.
        share.AnswerSlowly(std::chrono::milliseconds(300));
        // Measures how long the main thread goes without handling its events from here on.
        testsupport::MainThreadWaits waits;
        Start(send, machine, 0);
        ASSERT_TRUE(WaitBlocks(machine, 1));
        machine.Send(kAcknowledge);
        EXPECT_TRUE(PumpUntil([&] { return send.lblComplete->isEnabled(); }, testsupport::kMustHappenMs));
        longest = waits.LongestMs();
        made = waits.Describe();
        // Calls answer at once again before the window is closed.
        share.AnswerSlowly(std::chrono::milliseconds(0));
        QTest::mouseClick(send.btnClose, Qt::LeftButton);
    });
    // Each share call takes 300 ms, so no single call may block the window for longer than the
    // allowed wait.
    EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << made;
    // gtest streams the message only on failure, when boxTexts has an element.
    EXPECT_TRUE(boxTexts.empty()) << boxTexts.front();
    const auto blocks = Blocks(machine.received);
    ASSERT_EQ(blocks.size(), 1u);
    // Payload bytes 13 to 3012 hold the 3000 design bytes. The rest of the block is not checked.
    EXPECT_EQ(Bytes(blocks[0].begin() + 13, blocks[0].begin() + 13 + 3000), design);
}

// The design's share stops answering as the send asks where the design
// lies: the machines are served while it holds, the operator is told that
// its folder does not answer, nothing goes out and the machine is not kept
// for a transfer.
TEST_F(LibraryTransferTest, AShareThatStopsAnsweringAtTheDrivesLookIsToldAndHoldsNoMachine) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.AddFile("GONE.tap", Pattern(100, 4));
    designs = share.Path();
    auto machine = StartWithOneMachine();
    // Used to check that EMB1's window keeps handling machine reports while the send is stuck.
    lan::TMDIChild* window = fixture.Window(0);
    std::optional<testsupport::TReleaseAtDeadline> guard;
    double longest = -1;
    std::string made; // what the longest wait was made of
    bool served = false;
    Send("GONE.tap", [&](library::TfrmSelectEmb& send) {
        // The share holds from the start, so the send's first call on it already blocks.
        share.Hold();
        guard.emplace(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        // Once the send waits in the share, the machine reports its state.
        bool reported = false;
        // Runs every 10 ms during Start's click, standing in for the machine while the main thread
        // is in the send.
        QTimer machineSide;
        QObject::connect(&machineSide, &QTimer::timeout, [&] {
            if (!reported && share.Waiting() >= 1) {
                // The field is cleared first, so "3 / 10" can only come from the report sent
                // below.
                window->edRepeat2->clear();
                reported = machine.Send({0x55, 0x3E, 0x55, 0x4D, 0x07, 0x00, 0x44, 0x44, 0x46, 0x0A, 0x00, 0x02, 0x00});
            }
            // served holds once the window has shown the report, proving the main thread handled
            // machine input during the wait.
            served = served || (reported && window->edRepeat2->text() == "3 / 10");
        });
        machineSide.start(10);
        testsupport::MainThreadWaits waits;
        // The click returns after the send has given up on the share and told the operator.
        Start(send, machine, 0);
        longest = waits.LongestMs();
        made = waits.Describe();
        // Stopped before the window closes, since the timer's slot uses window and send.
        machineSide.stop();
        EXPECT_EQ(boxTexts, std::vector<std::string>({share.Path().string() +
                                                      " is not accessible.\nThe device is not ready."}));
        EXPECT_GE(share.Waiting(), 1);
        EXPECT_TRUE(send.Idle());
        // Send stays enabled for another try, and the machine is not held.
        EXPECT_TRUE(send.bitbtnSend->isEnabled());
        EXPECT_FALSE(fixture.form->Connections()[0]->TransferActive);
        ASSERT_TRUE(send.btnClose->isEnabled());
        QTest::mouseClick(send.btnClose, Qt::LeftButton);
        EXPECT_FALSE(send.isVisible());
    });
    // Releases the share, and only then are the main-thread waits and service checked.
    EndHold(share, guard);
    EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << made;
    EXPECT_TRUE(served) << "no machine was served while the share held";
    machine.Collect();
    // Nothing left for EMB1, not even after the share came back.
    EXPECT_TRUE(Blocks(machine.received).empty());
}

TEST_F(LibraryTransferTest, AFloppyDesignIsSentFromACopyThatCloseDeletes) {
    auto machine = StartWithFloppyDesign();
    const auto copies = fixture.start.Path() / "qmrftemp";
    // A file in the copies folder that the send did not make. Close must leave it alone.
    testsupport::WriteFileBytes(copies / "other.tap", {1});
    Send("F.tap", [&](library::TfrmSelectEmb& send) {
        Start(send, machine, 0);
        ASSERT_TRUE(WaitBlocks(machine, 1));
        // Both copies exist while the transfer runs.
        EXPECT_TRUE(std::filesystem::exists(copies / "F.tap"));
        EXPECT_TRUE(std::filesystem::exists(copies / "F.qm1"));
        machine.Send(kAcknowledge);
        ASSERT_TRUE(WaitBlocks(machine, 2));
        machine.Send(kAcknowledge);
        EXPECT_TRUE(PumpUntil([&] { return send.lblComplete->isEnabled(); }, testsupport::Generous(1000)));
        // Closing the window deletes the copies.
        QTest::mouseClick(send.btnClose, Qt::LeftButton);
    });
    // The drive override is cleared before the files are checked.
    platform::ClearStorageOverrides();
    EXPECT_FALSE(std::filesystem::exists(copies / "F.tap"));
    EXPECT_FALSE(std::filesystem::exists(copies / "F.qm1"));
    // Only the send's own copies are deleted.
    EXPECT_TRUE(std::filesystem::exists(copies / "other.tap"));
    const auto index = thumbindex::ReadIndex(fixture.start.Path() / "qdesign.thm").Entries;
    ASSERT_EQ(index.size(), 1u);
    // The index records the design's own path, not the copy's.
    EXPECT_EQ(index[0].DesignPath, (designs / "F.tap").string());
}

TEST_F(LibraryTransferTest, AFloppyCopyReplacesALinkPlantedInItsFolderAndWritesNothingThrough) {
    auto machine = StartWithFloppyDesign();
    const auto copies = fixture.start.Path() / "qmrftemp";
    const auto victim = fixture.start.Path() / "victim";
    testsupport::WriteFileBytes(victim, {7, 7, 7});
    // Both copy names are links to victim before the send makes its copies.
    std::filesystem::create_symlink(victim, copies / "F.tap");
    std::filesystem::create_symlink(victim, copies / "F.qm1");
    Send("F.tap", [&](library::TfrmSelectEmb& send) {
        Start(send, machine, 0);
        // The information block, then the design's one block, each acknowledged.
        for (std::size_t blocks = 1; blocks <= 2; ++blocks) {
            ASSERT_TRUE(WaitBlocks(machine, blocks));
            machine.Send(kAcknowledge);
        }
        EXPECT_TRUE(PumpUntil([&] { return send.lblComplete->isEnabled(); }, testsupport::Generous(1000)));
        QTest::mouseClick(send.btnClose, Qt::LeftButton);
    });
    platform::ClearStorageOverrides();
    // victim still holds its three bytes, so neither copy was written through the links.
    EXPECT_EQ(testsupport::ReadFileBytes(victim), Bytes({7, 7, 7}));
    machine.Collect();
    const auto blocks = Blocks(machine.received);
    ASSERT_EQ(blocks.size(), 2u);
    // The blocks carry the real files: F.qm1 in the first, F.tap's 100 bytes in the second.
    EXPECT_EQ(Bytes(blocks[0].begin() + 13, blocks[0].begin() + 13 + 3072), Pattern(3072, 10));
    EXPECT_EQ(Bytes(blocks[1].begin() + 13, blocks[1].begin() + 113), Pattern(100, 9));
}

TEST_F(LibraryTransferTest, WhileASlowMachineIsAskedForItsStateSendListAndCloseDoNothing) {
    // The machine answers after 2 s of the 3 s the program waits. While it is
    // asked the program's clock runs five times slow: the answer then has 5 s
    // of real time left however long a loaded PC holds the program, and the
    // blocks go at the usual ticks afterwards (their timer was set before).
    constexpr double kWaitScale = 5.0;
    // The answer arrives 2000 ms of the program's clock after the request, 1000 ms before the
    // program's 3000 ms limit. Scaled by 5 that leaves 5000 ms of real time.
    constexpr std::int64_t kAnswerAfterMs = 2000;
    fixture.Start();
    auto machine = fixture.Connect(2);
    // A second machine gives the list another row, to show that clicking it does nothing during
    // the wait.
    auto other = fixture.Connect(3);
    ASSERT_TRUE(other.link->IsConnected()) << "the other machine could not connect: "
                                           << std::strerror(other.link->ConnectError());
    ASSERT_NE(fixture.WaitWindow(1), nullptr);
    // 6149 bytes is three design blocks, the last carrying 5 bytes, plus one information block.
    const Bytes design = Pattern(3072 * 2 + 5, 12);
    const Bytes info = Pattern(3072, 13);
    testsupport::WriteFileBytes(designs / "S.tap", design);
    testsupport::WriteFileBytes(designs / "S.qm1", info);
    Send("S.tap", [&](library::TfrmSelectEmb& send) {
        QListWidget* list = send.ListBox1;
        const auto clickRow = [&](int row) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        };
        // Row 0, EMB1, is chosen before the send.
        clickRow(0);
        std::vector<bool> enabledDuringWait;
        bool visibleAfterClose = false;
        std::int64_t askedAt = -1;
        bool answered = false;
        // Once the state request has reached the machine, the program waits:
        // the other machine, Send again, Close, the close box and Escape; the
        // machine's answer comes 2 s of the program's clock after its request.
        QTimer machineSide;
        // Runs every millisecond. It waits until the request has arrived, then tries every control
        // once, then answers when the time has come.
        QObject::connect(&machineSide, &QTimer::timeout, [&] {
            if (askedAt < 0) {
                if (StateRequests(machine) == 0)
                    return;
                askedAt = platform::NowMs();
                // Records the state of Send, the list and Close while the program waits.
                enabledDuringWait = {send.bitbtnSend->isEnabled(), list->isEnabled(), send.btnClose->isEnabled()};
                // The following inputs reach the window while the program is still waiting. None
                // may change the machine or close the window.
                clickRow(1);
                QTest::mouseClick(send.bitbtnSend, Qt::LeftButton);
                QTest::mouseClick(send.btnClose, Qt::LeftButton);
                send.close();
                QTest::keyClick(&send, Qt::Key_Escape);
                visibleAfterClose = send.isVisible();
                return;
            }
            // The answer's timing uses the program's scaled clock, so it stays 2 s of the
            // program's time whatever the load.
            if (platform::NowMs() - askedAt >= kAnswerAfterMs) {
                machineSide.stop();
                answered = machine.Send(TReplyFrame::Make('M', 'D', 'S', 'N'));
            }
        });
        machineSide.start(1);
        {
            // The slower clock applies only during the click, and the click returns after the
            // answer.
            const testsupport::TimeScaleScope slowWait(kWaitScale);
            QTest::mouseClick(send.bitbtnSend, Qt::LeftButton);
        }
        machineSide.stop();
        ASSERT_GE(askedAt, 0) << "the machine never got the state request";
        EXPECT_TRUE(answered) << "the program stopped waiting before the machine's answer at 2 s";
        EXPECT_EQ(enabledDuringWait, std::vector<bool>({false, false, false}))
            << "Send, the machine list and Close while the machine was asked";
        EXPECT_TRUE(visibleAfterClose);
        // An empty message shows the answer was taken, with no "Machine is busy".
        EXPECT_EQ(send.edSelectMessage->text(), "") << "the slow machine's answer was not taken";
        // Four blocks: one information block, then three design blocks.
        EXPECT_EQ(AcknowledgeToEnd(send, machine, 0, 4), 4)
            << "\"Complete\" after the fourth block's acknowledgement; blocks the machine got: "
            << Blocks(machine.received).size() << ", message \"" << send.edSelectMessage->text().toStdString()
            << "\"";
        EXPECT_TRUE(send.isVisible());
    });
    // Each block once, in order: the information block, then the design's three.
    const auto blocks = Blocks(machine.received);
    ASSERT_EQ(blocks.size(), 4u);
    // Pairs of block number and block count: the information block is 1 of 1, the design blocks
    // are 1 to 3 of 3.
    const std::vector<std::pair<int, int>> numbers = {{1, 1}, {1, 3}, {2, 3}, {3, 3}};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(std::make_pair(blocks[i][9] | blocks[i][10] << 8, blocks[i][11] | blocks[i][12] << 8), numbers[i])
            << i;
        const Bytes& source = i == 0 ? info : design;
        // The information block reads from the start of info. Design block i reads from
        // (i-1)*3072, so block 3 starts at 6144.
        const std::size_t at = i == 0 ? 0 : (i - 1) * 3072;
        // The last design block carries only 6149 - 6144 = 5 bytes of data.
        const std::size_t count = std::min<std::size_t>(3072, source.size() - at);
        EXPECT_EQ(Bytes(blocks[i].begin() + 13, blocks[i].begin() + 13 + static_cast<std::ptrdiff_t>(count)),
                  Bytes(source.begin() + static_cast<std::ptrdiff_t>(at),
                        source.begin() + static_cast<std::ptrdiff_t>(at + count)))
            << i;
    }
    other.Collect();
    // The other machine was clicked during the wait but received nothing.
    EXPECT_TRUE(Blocks(other.received).empty());
    // One send, one index entry.
    EXPECT_EQ(thumbindex::ReadIndex(fixture.start.Path() / "qdesign.thm").Entries.size(), 1u);
    EXPECT_TRUE(boxTexts.empty());
}

TEST_F(LibraryTransferTest, AnUnfinishedTransferLeavesTheMachineItsOwnDesign) {
    auto machine = StartWithOneMachine();
    const auto unsent = designs / "U.tap";
    // The four ways this test ends a transfer before its last block.
    enum class End { TimeOut, Disconnect, FileGone, WindowClosed };
    const struct {
        End end;
        std::vector<std::string> boxes;
    } cases[] = {
        {End::TimeOut, {"Communication has been interrupted!"}},
        {End::Disconnect, {"No connection!"}},
        {End::FileGone, {"Pattern is not open!"}},
        {End::WindowClosed, {"The design has not been sent completely. Stop the transfer?"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.end));
        // The index is rewritten for each case, so an earlier case cannot leave an entry behind.
        const auto own = WriteOwnDesign();
        // Three design blocks with no information file, so the first block is followed by two
        // more.
        testsupport::WriteFileBytes(unsent, Pattern(3072 * 3, 14));
        boxTexts.clear();
        machine.received.clear();
        // A QPointer becomes null when the window is destroyed, which the disconnect case waits
        // for.
        QPointer<lan::TMDIChild> window = fixture.Window(0);
        Send("U.tap", [&](library::TfrmSelectEmb& send) {
            Start(send, machine, 0);
            ASSERT_TRUE(WaitBlocks(machine, 1));
            switch (c.end) {
            case End::TimeOut: {
                // The 10 s wait for an acknowledgement passes quickly at a hundredth of real time.
                testsupport::TimeScaleScope fast(0.01);
                EXPECT_TRUE(PumpUntil([&] { return !boxTexts.empty(); }, testsupport::Generous(1000)));
                break;
            }
            case End::Disconnect:
                machine.link.reset();
                EXPECT_TRUE(PumpUntil([&] { return !boxTexts.empty(); }, testsupport::Generous(1000)));
                break;
            case End::FileGone:
                // The design is gone before the acknowledgement that would read block 2.
                std::filesystem::remove(unsent);
                machine.Send(kAcknowledge);
                EXPECT_TRUE(PumpUntil([&] { return !boxTexts.empty(); }, testsupport::Generous(1000)));
                break;
            case End::WindowClosed:
                // The close question is answered Yes by the fixture's hook, so the window closes.
                send.close();
                EXPECT_FALSE(send.isVisible());
                break;
            }
            // In every case the transfer ends before "Complete".
            EXPECT_FALSE(send.lblComplete->isEnabled());
        });
        EXPECT_EQ(boxTexts, c.boxes);
        if (c.end == End::Disconnect) {
            // The dropped link closes EMB1's window. A new connection then gets a new window.
            ASSERT_TRUE(PumpUntil([&] { return window.isNull(); }, testsupport::Generous(1000)));
            // A new machine side for EMB1, since the old link was dropped.
            machine = fixture.Connect(2);
            window = fixture.WaitWindow(0);
            ASSERT_NE(window, nullptr);
        }
        // The machine reports its own design: the window shows that, not the unsent file.
        machine.Send(DesignInfoReply(7, "OWN", 1024 + 1000));
        // The window shows a design only after the machine's report arrives.
        ASSERT_TRUE(PumpUntil([&] { return window->DesignPresent(); }, testsupport::Generous(1000)));
        // The window links the reported design to OWN.tap from the index, not to U.tap.
        EXPECT_EQ(window->Design().ThumbnailPath(), own);
        const auto index = thumbindex::ReadIndex(fixture.start.Path() / "qdesign.thm").Entries;
        ASSERT_EQ(index.size(), 1u);
        // The unfinished send added no entry, and the own design's entry remains.
        EXPECT_EQ(index[0].DesignPath, own.string());
    }
}

TEST_F(LibraryTransferTest, ADesignFileChangedBetweenTwoBlocksEndsTheTransfer) {
    auto machine = StartWithOneMachine();
    const auto path = designs / "R.tap";
    // Both versions are three blocks of equal size. Seeds one apart make every byte differ.
    const Bytes first = Pattern(3072 * 3, 15);
    const Bytes second = Pattern(3072 * 3, 16);
    // Another PC saving a new version: a new file renamed over the design, or the design rewritten.
    const std::vector<std::function<void()>> saves = {
        [&] {
            // A new file saved next to the design and renamed over it, so the path names a
            // different file.
            testsupport::WriteFileBytes(designs / "R.new", second);
            std::filesystem::rename(designs / "R.new", path);
        },
        [&] {
            // Opening for reading and writing keeps the file's length. The same 9216 bytes are
            // overwritten in place, so only the content changes.
            std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            out.write(reinterpret_cast<const char*>(second.data()), static_cast<std::streamsize>(second.size()));
        },
    };
    for (std::size_t i = 0; i < saves.size(); ++i) {
        SCOPED_TRACE(i);
        testsupport::WriteFileBytes(path, first);
        machine.received.clear();
        boxTexts.clear();
        Send("R.tap", [&](library::TfrmSelectEmb& send) {
            Start(send, machine, 0);
            ASSERT_TRUE(WaitBlocks(machine, 1));
            // The change comes after block 1 has gone and before the acknowledgement that releases
            // block 2.
            saves[i]();
            machine.Send(kAcknowledge);
            EXPECT_TRUE(PumpUntil([&] { return !boxTexts.empty(); }, testsupport::Generous(1000)));
            // Later ticks send nothing either.
            machine.Send(kAcknowledge);
            WaitTicks(send, 3);
            EXPECT_FALSE(send.lblComplete->isEnabled());
            EXPECT_TRUE(send.btnClose->isEnabled());
        });
        EXPECT_EQ(boxTexts, std::vector<std::string>({"The design file was changed while it was sent. The transfer "
                                                      "has been stopped; please send it again."}));
        machine.Collect();
        const auto blocks = Blocks(machine.received);
        // Only the first block, from the first version of the file.
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(Bytes(blocks[0].begin() + 13, blocks[0].begin() + 3085), Bytes(first.begin(), first.begin() + 3072));
        // A stopped send leaves no index.
        EXPECT_FALSE(std::filesystem::exists(fixture.start.Path() / "qdesign.thm"));
    }
}

TEST_F(LibraryTransferTest, ClosingDuringATransferAsksAndNoGoesOn) {
    auto machine = StartWithOneMachine();
    testsupport::WriteFileBytes(designs / "Q.tap", Pattern(3072 * 2, 17));
    // Replaces the fixture's hook: this time every question is answered No.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
        boxTexts.push_back(box.text);
        return platform::IdNo;
    });
    Send("Q.tap", [&](library::TfrmSelectEmb& send) {
        Start(send, machine, 0);
        ASSERT_TRUE(WaitBlocks(machine, 1));
        // Closing while blocks remain asks first.
        send.close();
        EXPECT_EQ(boxTexts, std::vector<std::string>({"The design has not been sent completely. Stop the transfer?"}));
        // The No keeps the window open and the transfer running.
        EXPECT_TRUE(send.isVisible());
        // Q.tap has two design blocks and no information file.
        EXPECT_EQ(AcknowledgeToEnd(send, machine, 0, 2), 2);
        // Once complete, the window closes without a question.
        boxTexts.clear();
        send.close();
        // Once the transfer is complete, close neither asks nor refuses.
        EXPECT_FALSE(send.isVisible());
        EXPECT_TRUE(boxTexts.empty());
    });
}

TEST_F(LibraryTransferTest, TheMachineListDropsAMachineThatLeaves) {
    fixture.WriteHosts("127.0.0.2 EMB1\n127.0.0.3 EMB2\n127.0.0.4 EMB3\n");
    fixture.Start();
    std::vector<MachineFixture::Machine> machines;
    for (int n = 2; n <= 4; ++n)
        machines.push_back(fixture.Connect(n));
    // Window 2 is the third, so all three machines are in by then.
    ASSERT_NE(fixture.WaitWindow(2), nullptr);
    testsupport::WriteFileBytes(designs / "M.tap", Pattern(100, 18));
    Send("M.tap", [&](library::TfrmSelectEmb& send) {
        QListWidget* list = send.ListBox1;
        const auto names = [&] {
            QStringList texts;
            for (int row = 0; row < list->count(); ++row)
                texts << list->item(row)->text();
            return texts;
        };
        ASSERT_EQ(names(), QStringList({"EMB1", "EMB2", "EMB3"}));
        // Chooses EMB2 in row 1.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        ASSERT_TRUE(send.bitbtnSend->isEnabled());
        // Another machine leaves: the chosen one stays chosen.
        machines[0].link.reset();
        ASSERT_TRUE(PumpUntil([&] { return list->count() == 2; }, testsupport::Generous(2000)));
        EXPECT_EQ(names(), QStringList({"EMB2", "EMB3"}));
        // EMB2 moves up to row 0 and is still the current row.
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_TRUE(send.bitbtnSend->isEnabled());
        // The chosen machine leaves: the next one does not take its place.
        machines[1].link.reset();
        ASSERT_TRUE(PumpUntil([&] { return list->count() == 1; }, testsupport::Generous(2000)));
        EXPECT_EQ(names(), QStringList({"EMB3"}));
        // The list keeps no current row once the chosen machine has gone.
        EXPECT_EQ(list->currentRow(), -1);
        EXPECT_FALSE(send.bitbtnSend->isEnabled());
        machines[2].link.reset();
        // With the last machine gone, the list falls back to the single message row.
        ASSERT_TRUE(PumpUntil([&] { return names() == QStringList({"No connection!"}); }, testsupport::Generous(2000)));
        EXPECT_FALSE(send.bitbtnSend->isEnabled());
    });
}

Bytes Progress(std::uint32_t position) {
    // The position goes into bytes 6 to 9 with the low byte first. For example, 258 gives data[6]
    // = 2 and data[7] = 1.
    Bytes data(10, 0);
    for (int i = 0; i < 4; ++i)
        data[6 + i] = static_cast<std::uint8_t>(position >> (8 * i));
    return TReplyFrame::Make('I', '%', 'G', 0xFF, data);
}

TEST_F(LibraryTransferTest, TransferUnderLoad) {
    fixture.Start();
    std::string hosts;
    for (int n = 2; n <= 22; ++n)
        hosts += "127.0.0." + std::to_string(n) + " EMB" + std::to_string(n) + "\n";
    fixture.WriteHosts(hosts);
    std::vector<MachineFixture::Machine> machines;
    for (int n = 2; n <= 22; ++n)
        machines.push_back(fixture.Connect(n));
    // Window 20 is the 21st, so every machine is in by then.
    ASSERT_NE(fixture.WaitWindow(20), nullptr);
    // 204800 bytes is 66 full blocks plus 2048 bytes, so 67 blocks with no information file.
    const Bytes design = Pattern(200 * 1024, 6);
    testsupport::WriteFileBytes(designs / "big.tap", design);
    MachineFixture::Machine& target = machines[0];
    // One counter of report rounds per machine. rounds[0] stays 0 because the target sends no
    // reports.
    std::vector<int> rounds(machines.size(), 0);
    // Half speed: the program's ticks and the others' reports keep their ratio, and a
    // tick is long enough to tell "the next tick" from a later one on a loaded machine.
    testsupport::TimeScaleScope halfSpeed(0.5);
    lan::TMDIChild* targetWindow = fixture.Window(0);
    ASSERT_NE(targetWindow, nullptr);
    int ticks = 0;
    int missedTicks = 0;
    Send("big.tap", [&](library::TfrmSelectEmb& send) {
        // After each tick of the send timer, an acknowledgement that had arrived
        // before it has been taken: its block left at that tick.
        // The others report progress, state and a log line at every tick (so
        // as often as the program runs, however loaded the PC), and acknowledge
        // blocks they never got.
        QObject::connect(send.tmSend, &QTimer::timeout, &send, [&] {
            // TransferReady still true at a tick means an acknowledgement that came before it was
            // not taken, which counts as a missed tick.
            ++ticks;
            if (targetWindow->TransferReady())
                ++missedTicks;
            for (std::size_t m = 1; m < machines.size(); ++m) {
                ++rounds[m];
                // Each other machine sends a log line tagged with its index and round, then a
                // progress report, a ready reply and an acknowledgement. All go in one write.
                Bytes burst = LogFrame("M" + std::to_string(m) + " r" + std::to_string(rounds[m]));
                for (const Bytes& frame : {Progress(static_cast<std::uint32_t>(rounds[m])),
                                           TReplyFrame::Make('M', 'D', 'S', 'N'), kAcknowledge})
                    burst.insert(burst.end(), frame.begin(), frame.end());
                machines[m].Send(burst);
            }
        });
        // The slot above is connected before Start, so the first tick is already counted.
        Start(send, target, 0);
        // A loaded PC may be slow, but each block comes: the deadline is per block.
        std::size_t seen = 0;
        bool done = false;
        // Goes on while each wait sees a new block. A block that does not arrive within 10000 ms
        // ends the loop with done false.
        for (bool moved = true; moved && !done;) {
            const std::size_t before = seen;
            moved = PumpUntil(
                [&] {
                    target.Collect();
                    const std::size_t count = Blocks(target.received).size();
                    if (count > seen) {
                        seen = count;
                        // One acknowledgement per new count releases the next block.
                        target.Send(kAcknowledge);
                    }
                    done = send.lblComplete->isEnabled();
                    return done || seen > before;
                },
                10000);
        }
        std::string boxes;
        for (const std::string& text : boxTexts)
            boxes += " [" + text + "]";
        EXPECT_TRUE(done) << "nothing came after block " << seen << " of 67 for a block's deadline; boxes:" << boxes
                          << "; ticks " << ticks << ", send timer " << (send.tmSend->isActive() ? "running" : "stopped")
                          << ", acknowledgement taken " << (targetWindow->TransferReady() ? "no" : "yes")
                          << ", message \"" << send.edSelectMessage->text().toStdString() << "\"";
    });
    const auto blocks = Blocks(target.received);
    // The whole design came across in 67 blocks, no more.
    ASSERT_EQ(blocks.size(), 67u);
    Bytes data;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // Block numbers run 1 to 67 in order.
        EXPECT_EQ(blocks[i][9] | blocks[i][10] << 8, static_cast<int>(i + 1));
        data.insert(data.end(), blocks[i].begin() + 13, blocks[i].begin() + 3085);
    }
    // The last block carries 67*3072 - 204800 = 1024 bytes of padding, which are trimmed before
    // comparing.
    data.resize(design.size());
    EXPECT_EQ(data, design);
    // At least one tick per block.
    EXPECT_GE(ticks, 67);
    EXPECT_EQ(missedTicks, 0);
    for (std::size_t m = 1; m < machines.size(); ++m) {
        machines[m].Collect();
        // The other machines' acknowledgements released nothing to them.
        EXPECT_TRUE(Blocks(machines[m].received).empty()) << m;
        lan::TMDIChild* window = fixture.Window(m);
        ASSERT_NE(window, nullptr);
        // Each other window must show its machine's last round. The trailing space in the prefix
        // keeps "M1 r1 " from matching a line of round 12. Edit5 must equal the last progress
        // position sent.
        EXPECT_TRUE(PumpUntil(
            [&] {
                // The newest of the machine's own lines (the PC's own events left aside).
                for (const std::string& line : window->Log().Lines())
                    if (line.rfind("M", 0) == 0)
                        return line.rfind("M" + std::to_string(m) + " r" + std::to_string(rounds[m]) + " ", 0) == 0 &&
                               window->Edit5->text() == QString::number(rounds[m]);
                return false;
            },
            2000))
            << m;
    }
}

} // namespace
