// A machine's design on the PC: the thumbnail index ties what machines on
// loopback report to design files, their windows show the preview, take the
// design a machine pushes, and open the design information window.
#include "lan/MachineDesign.h"
#include "design/DesignPreview.h"
#include "design/NewQimraTape.h"
#include "design/ThreadPalette.h"
#include "lan/ClientConnect.h"
#include "lan/DesignReadPool.h"
#include "lan/IndexKeeper.h"
#include "lan/MDIChild.h"
#include "lan/ThumbInfoForm.h"
#include "lan-core/ThumbnailIndex.h"
#include "machine/DesignPush.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
#include "tests/design/DesignTestHelpers.h"
#include "tests/lan/MachineFixture.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"

#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>
#include <QAction>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace lantest;
using testsupport::Bytes;
using testsupport::PumpUntil;
using testsupport::TcpTransport;

Bytes Reply(char cls, std::uint8_t a, std::uint8_t b, std::uint8_t c, const Bytes& data = {}) {
    return TReplyFrame::Make(cls, a, b, c, data);
}

// A design list ("PPN"): the current design and the listed ones.
Bytes DesignList(std::uint8_t current, const std::vector<std::pair<std::uint8_t, std::string>>& designs) {
    Bytes data(1 + 16 * (designs.size() + 1), 0);
    data[0] = current;
    for (std::size_t i = 0; i < designs.size(); ++i) {
        data[1 + 16 * i] = designs[i].first;
        const std::string& name = designs[i].second;
        std::copy(name.begin(), name.end(), data.begin() + static_cast<std::ptrdiff_t>(3 + 16 * i));
    }
    return Reply('M', 'P', 'P', 'N', data);
}

// A push block with its first steps (dx, dy); the last step marks the end.
Bytes PushBlock(int number, int total, const std::vector<std::pair<int, int>>& steps = {}) {
    Bytes data(4096 - 9, 0);
    data[0] = static_cast<std::uint8_t>(number);
    data[1] = static_cast<std::uint8_t>(number >> 8);
    data[2] = static_cast<std::uint8_t>(total);
    data[3] = static_cast<std::uint8_t>(total >> 8);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        data[4 + 4 * i] = i + 1 == steps.size() ? designpush::kEndFlags : 0;
        data[6 + 4 * i] = static_cast<std::uint8_t>(steps[i].first);
        data[7 + 4 * i] = static_cast<std::uint8_t>(steps[i].second);
    }
    return Reply('M', 'M', 'D', 'S', data);
}

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A tape of one colour block: the moves given.
void WriteTape(const fs::path& path, const std::vector<StitchRecord>& moves) {
    StitchList list;
    list.Emplace(designtest::Cc(1));
    for (const StitchRecord& move : moves)
        list.Emplace(move);
    list.Emplace(designtest::End());
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(TNewQimraTape(list).WriteTape(1, path));
}

// The bytes of a tape of one colour block: the moves given.
std::vector<unsigned char> TapeBytes(const fs::path& scratch, const std::vector<StitchRecord>& moves) {
    WriteTape(scratch, moves);
    const std::string tape = FileText(scratch);
    fs::remove(scratch);
    return {tape.begin(), tape.end()};
}

QColor Palette(int index) {
    const ThreadColor c = ThreadPaletteColor(index);
    return QColor(ThreadColorRed(c), ThreadColorGreen(c), ThreadColorBlue(c));
}

// What the PC sent a machine after its first request.
Bytes AfterRequest(MachineFixture::Machine& machine) {
    machine.Collect();
    return machine.received.size() > 17 ? Bytes(machine.received.begin() + 17, machine.received.end())
                                        : Bytes();
}

class MachineDesignTest : public ::testing::Test, public MachineFixture {
protected:
    void WriteIndex(const std::vector<thumbindex::TEmbThumbnail>& entries) {
        ASSERT_EQ(thumbindex::WriteIndex(IndexFile(), start / "qdesign.bak", entries), 0);
        fs::remove(start / "qdesign.bak");
    }
    fs::path IndexFile() const { return start / "qdesign.thm"; }
    static thumbindex::TEmbThumbnail Entry(int number, const std::string& name, const std::string& address,
                                           const std::string& machine, const fs::path& path, int send = 0) {
        thumbindex::TEmbThumbnail e;
        e.DesignNumber = number;
        e.Stitches = number == 0 ? 0 : 1000;
        e.SendNumber = send;
        e.DriveType = 3;
        e.DesignName = name;
        e.Address = address;
        e.MachineName = machine;
        e.DesignPath = path.string();
        return e;
    }
    // The main window with EMB1 (127.0.0.2) and EMB2 (127.0.0.3) connected in that order.
    void StartWithTwoMachines() {
        WriteHosts("127.0.0.2       EMB1\n127.0.0.3       EMB2\n");
        Start();
        emb1 = Connect(2);
        emb1Window = WaitWindow(0);
        emb2 = Connect(3);
        emb2Window = WaitWindow(1);
        ASSERT_NE(emb1Window, nullptr);
        ASSERT_NE(emb2Window, nullptr);
    }
    // Every design check and read has ended and handed back what it found.
    void WaitReadsDone() {
        using Lane = lan::TDesignReadPool::TLane;
        const auto idle = [&](Lane lane) {
            const auto counts = form->DesignReads().Counts(lane);
            return counts.queued == 0 && counts.running == 0;
        };
        EXPECT_TRUE(PumpUntil([&] { return idle(Lane::Check) && idle(Lane::Read); }, 30000));
        QCoreApplication::processEvents();
    }
    // EMB1 (127.0.0.2) names HELD, design 3, which lies in the folder given.
    void PutHeldDesignIn(testsupport::TStuckFolder& share) {
        share.AddFile("held.tap", TapeBytes(start / "scratch.tap", {StitchRecord::Move(30, 20)}));
        WriteHosts("127.0.0.2       EMB1\n");
        WriteIndex({Entry(3, "HELD", "127.0.0.2", "EMB1", share / "held.tap")});
    }
    // The main window with EMB1 connected, its design in the folder given; the machine.
    Machine StartWithHeldDesignIn(testsupport::TStuckFolder& share) {
        PutHeldDesignIn(share);
        Start();
        Machine machine = Connect(2);
        EXPECT_NE(WaitWindow(0), nullptr);
        return machine;
    }
    Machine emb1, emb2;
    QPointer<lan::TMDIChild> emb1Window, emb2Window;
    // The widget's picture; with QIMRA_SHOTS set it is kept in that folder too.
    static QImage Shot(QWidget& widget, const char* name) {
        const QImage image = widget.grab().toImage();
        testsupport::Keep(image, name);
        return image;
    }
};

TEST_F(MachineDesignTest, TheSentDesignIsAdoptedByItsOwnMachineAndShownUntilTheMachineDropsIt) {
    WriteHosts("127.0.0.2       EMB1\n127.0.0.3       EMB2\n");
    {
        platform::IniSettings settings;
        settings.WriteInteger("NDLCOL", "NdlCol3", 53);
    }
    const fs::path rose = start / "old.set" / "rose.tap";
    WriteTape(rose, {StitchRecord::Move(30, 20)});
    Bytes needles(3072, 0);
    needles[1024] = 3;
    testsupport::WriteFileBytes(start / "old.set" / "rose.qm1", needles);
    WriteIndex({Entry(0, "rose", "127.0.0.2", "EMB1", rose, 7)});
    const std::string sent = FileText(IndexFile());

    Start();
    form->SetSendNumber(7);
    form->SetDesignJustSent(true);
    Machine a = Connect(2);
    lan::TMDIChild* windowA = WaitWindow(0);
    Machine b = Connect(3);
    lan::TMDIChild* windowB = WaitWindow(1);
    ASSERT_NE(windowA, nullptr);
    ASSERT_NE(windowB, nullptr);

    // Another machine reporting first adopts nothing.
    b.Send(DesignInfoReply(3, "ROSE", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return !windowB->lblPatternName->text().isEmpty(); }, 2000));
    EXPECT_FALSE(windowB->DesignPresent());
    EXPECT_TRUE(form->DesignJustSent());
    EXPECT_EQ(FileText(IndexFile()), sent);

    a.Send(DesignInfoReply(3, "ROSE", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return windowA->DesignPresent(); }, 2000));
    EXPECT_FALSE(form->DesignJustSent());
    const auto adopted = thumbindex::ReadIndex(IndexFile()).Entries;
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted[0].DesignNumber, 3);
    EXPECT_EQ(adopted[0].DesignName, "ROSE");
    EXPECT_EQ(adopted[0].Stitches, 1000);
    EXPECT_EQ(FileText(start / "qdesign.bak"), sent);

    // 30 x 20 in the 64 x 64 box: one line from (2, 52) to (62, 12) in needle 3's colour.
    ASSERT_TRUE(PumpUntil([&] { return !windowA->Design().PicturePending(); }, 20000));
    QImage box = Shot(*windowA->paintThumbnail, "thumbs-machine-box");
    Shot(*windowA, "thumbs-machine-window");
    EXPECT_EQ(box.pixelColor(32, 32), Palette(53));
    EXPECT_EQ(box.pixelColor(10, 10), QColor(Qt::white));

    // The design list still holds it (under its 8 characters): kept, and shown again.
    const std::string adoptedFile = FileText(IndexFile());
    a.Send(DesignList(3, {{3, "ROSE    "}, {9, "OTHER   "}}));
    ASSERT_TRUE(PumpUntil([&] { return windowA->lblPatternName->text().startsWith("03 ROSE"); }, 2000));
    EXPECT_TRUE(windowA->DesignPresent());
    EXPECT_EQ(FileText(IndexFile()), adoptedFile);

    // A list without a current design changes nothing, not even a damaged file.
    std::ofstream(IndexFile(), std::ios::app) << "xx";
    const std::string damaged = FileText(IndexFile());
    a.Send(DesignList(0, {{9, "OTHER   "}}));
    ASSERT_TRUE(PumpUntil([&] { return windowA->lblPatternName->text() == "Pattern is not found."; }, 2000));
    EXPECT_EQ(FileText(IndexFile()), damaged);

    // A list without the design removes its entry; the box shows "No picture".
    a.Send(DesignList(9, {{9, "OTHER   "}}));
    ASSERT_TRUE(PumpUntil([&] { return windowA->lblPatternName->text().startsWith("09 OTHER"); }, 2000));
    ASSERT_TRUE(PumpUntil([&] { return thumbindex::ReadIndex(IndexFile()).Entries.empty(); }, 20000));
    EXPECT_EQ(FileText(start / "qdesign.bak"), damaged);
    EXPECT_FALSE(windowA->DesignPresent());
    box = Shot(*windowA->paintThumbnail, "thumbs-machine-no-picture");
    EXPECT_NE(box.pixelColor(32, 32), Palette(53));
}

TEST_F(MachineDesignTest, AnIndexWithATailOfZerosKeepsItsEntriesAndLosesTheTail) {
    WriteHosts("127.0.0.2       EMB1\n");
    const fs::path rose = start / "rose.tap";
    WriteTape(rose, {StitchRecord::Move(30, 20)});
    WriteIndex({Entry(3, "ROSE", "127.0.0.2", "EMB1", rose)});
    const std::string entry = FileText(IndexFile());
    // What a crash leaves: the file's end never written, zeros in its place.
    std::ofstream(IndexFile(), std::ios::app | std::ios::binary) << std::string(1 << 20, '\0');
    const std::string damaged = FileText(IndexFile());

    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    machine.Send(DesignInfoReply(3, "ROSE", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return window->DesignPresent(); }, 5000));
    EXPECT_EQ(FileText(IndexFile()), entry);
    EXPECT_EQ(FileText(start / "qdesign.bak"), damaged);
}

TEST_F(MachineDesignTest, ADesignWithALongFileNameKeepsItsPictureWhileTheMachineListsIt) {
    // The machine holds 8 characters of the name: ROSEGARD for rosegarden.tap.
    WriteHosts("127.0.0.2       EMB1\n");
    const fs::path rose = start / "designs" / "rosegarden.tap";
    WriteTape(rose, {StitchRecord::Move(30, 20)});
    WriteIndex({Entry(3, "ROSEGARD", "127.0.0.2", "EMB1", rose)});
    Start();
    Machine a = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    a.Send(DesignList(3, {{3, "ROSEGARD"}, {9, "OTHER   "}}));
    ASSERT_TRUE(PumpUntil([&] { return window->lblPatternName->text().startsWith("03 ROSEGARD"); }, 20000));
    EXPECT_TRUE(window->DesignPresent());
    const auto kept = thumbindex::ReadIndex(IndexFile()).Entries;
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].DesignPath, rose.string());
}

TEST_F(MachineDesignTest, PushesAreAcknowledgedAfterTheirPauseAndDrawnWhenWhole) {
    Start();
    Machine a = Connect(2);
    lan::TMDIChild* windowA = WaitWindow(0);
    Machine b = Connect(3);
    lan::TMDIChild* windowB = WaitWindow(1);
    ASSERT_NE(windowA, nullptr);
    ASSERT_NE(windowB, nullptr);
    const Bytes ack = designpush::AcknowledgeFrame();

    const std::int64_t sentAt = platform::NowMs();
    a.Send(PushBlock(0, 3));
    b.Send(PushBlock(0, 3));
    ASSERT_TRUE(PumpUntil([&] { return AfterRequest(a).size() >= ack.size(); }, 2000));
    EXPECT_GE(platform::NowMs() - sentAt, platform::ScaledInterval(lan::TMachineDesign::kAcknowledgeDelayMs));
    EXPECT_EQ(AfterRequest(a), ack);
    ASSERT_TRUE(PumpUntil([&] { return AfterRequest(b).size() >= ack.size(); }, 2000));
    EXPECT_EQ(AfterRequest(b), ack);

    // A block out of order is not answered; the push still waits for block 1.
    a.Send(PushBlock(5, 3));
    a.Send(DesignInfoReply(1, "X", 2000)); // a frame behind it shows it was taken
    ASSERT_TRUE(PumpUntil([&] { return !windowA->lblPatternName->text().isEmpty(); }, 2000));
    EXPECT_FALSE(windowA->Design().tmAcknowledge->isActive());
    EXPECT_TRUE(windowA->Design().Push().Receiving());

    // Block 1 completes each push without an answer; each window draws its own design.
    a.Send(PushBlock(1, 3, {{30, 20}}));
    b.Send(PushBlock(1, 3, {{-20, -30}, {10, 0}}));
    ASSERT_TRUE(PumpUntil([&] { return windowA->DesignPresent() && windowB->DesignPresent(); }, 2000));
    EXPECT_FALSE(windowA->Design().tmAcknowledge->isActive());
    EXPECT_FALSE(windowB->Design().tmAcknowledge->isActive());
    EXPECT_EQ(AfterRequest(a), ack);
    EXPECT_EQ(AfterRequest(b), ack);
    const QImage boxA = Shot(*windowA->paintThumbnail, "thumbs-pushed-box");
    EXPECT_EQ(boxA.pixelColor(32, 32), Palette(1)); // (2, 52) to (62, 12), zoom 2
    EXPECT_NE(boxA, Shot(*windowB->paintThumbnail, "thumbs-pushed-box-b"));
    // A pushed design has no file on the PC to show in the information window.
    QTest::mouseClick(windowA->sbDesign, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No picture data");
}

TEST_F(MachineDesignTest, APushOfTheLargestSizeIsTakenWholeAndDrawn) {
    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    // The machine sends its blocks one after the other (the count it names
    // takes one block less); the last holds the one step and the end.
    constexpr int kTotal = designpush::kMaxBlocks;
    constexpr int kBlocks = kTotal - 1;
    std::atomic<bool> sendFailed{false};
    std::thread pusher([&] {
        for (int n = 0; n < kBlocks && !sendFailed; ++n)
            if (!machine.Send(n + 1 < kBlocks ? PushBlock(n, kTotal) : PushBlock(n, kTotal, {{30, 20}})))
                sendFailed = true;
    });
    const bool drawn = PumpUntil([&] { return window->DesignPresent() || sendFailed; }, 30000);
    pusher.join();
    ASSERT_TRUE(drawn);
    ASSERT_FALSE(sendFailed) << "the program stopped reading the push";
    EXPECT_EQ(window->Design().Push().Records().size(), std::size_t{kBlocks} * designpush::kRecordsPerBlock);
    EXPECT_EQ(Shot(*window->paintThumbnail, "thumbs-pushed-largest").pixelColor(32, 32), Palette(1));
}

TEST_F(MachineDesignTest, DesignViewShowsTheIndexedFileLargeOrSaysWhyNot) {
    WriteHosts("127.0.0.2       EMB1\n");
    // 2000 x 1500 in twenty stitches.
    WriteTape(start / "big.tap", std::vector<StitchRecord>(20, StitchRecord::Move(100, 75)));
    testsupport::WriteFileBytes(start / "odd.Dst", Bytes(600, 0));
    WriteIndex({Entry(3, "BIG", "127.0.0.2", "EMB1", start / "big.tap"),
                Entry(4, "ODD", "127.0.0.2", "EMB1", start / "odd.Dst"),
                Entry(5, "GONE", "127.0.0.2", "EMB1", start / "gone.tap")});
    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);

    // Nothing known yet.
    QTest::mouseClick(window->sbDesign, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No picture data");

    struct Seen {
        bool shown = false;
        int zoom = 0;
        QString name, stitches, height, width;
    };
    auto look = [&](std::uint8_t number, const std::string& name, const char* shot) {
        Seen seen;
        onDialog = [&](QDialog& dialog) {
            auto* info = qobject_cast<lan::TfrmThumbInfo*>(&dialog);
            if (!info)
                return 0;
            // The box opens while the design is read, and fills in when the read ends.
            EXPECT_TRUE(PumpUntil([&] { return !info->Reading(); }, 20000));
            seen.shown = true;
            seen.zoom = info->Layout().zoom;
            seen.name = info->lblNameValue->text();
            seen.stitches = info->lblStitchesValue->text();
            seen.height = info->lblHeightValue->text();
            seen.width = info->lblWidthValue->text();
            EXPECT_EQ(lan::frmThumbInfo, info);
            EXPECT_FALSE(window->isEnabled());
            Shot(*info, shot);
            QTest::mouseClick(info->btnOk, Qt::LeftButton);
            return dialog.result();
        };
        boxes.clear();
        machine.Send(DesignInfoReply(number, name, 1024 + 1000));
        EXPECT_TRUE(PumpUntil(
            [&] {
                return window->Design().ThumbnailPath().filename().string().size() > 0 &&
                       window->lblPatternName->text().startsWith(QString::number(number));
            },
            2000));
        QTest::mouseClick(window->sbDesign, Qt::LeftButton);
        EXPECT_TRUE(window->isEnabled());
        EXPECT_EQ(lan::frmThumbInfo, nullptr);
        return seen;
    };

    const Seen big = look(3, "BIG", "thumbs-design-view");
    EXPECT_TRUE(big.shown);
    EXPECT_EQ(big.zoom, -7);
    EXPECT_EQ(big.name, "big.tap");
    EXPECT_EQ(big.stitches, "20");
    EXPECT_EQ(big.height, "150");
    EXPECT_EQ(big.width, "200");
    EXPECT_TRUE(boxes.empty());

    const Seen odd = look(4, "ODD", "thumbs-design-view-odd");
    EXPECT_TRUE(odd.shown);
    EXPECT_EQ(odd.name, "odd.Dst");
    EXPECT_EQ(odd.stitches, "0");
    EXPECT_EQ(odd.height, "0");
    EXPECT_EQ(odd.width, "0");

    const Seen gone = look(5, "GONE", "unused");
    EXPECT_FALSE(gone.shown);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].text, "No such file or directory");
    // The box says there is no picture of a file that is gone.
    ASSERT_TRUE(PumpUntil([&] { return !window->Design().PicturePending(); }, 20000));
    const QImage box = Shot(*window->paintThumbnail, "thumbs-machine-gone");
    bool silver = false;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            silver = silver || box.pixelColor(x, y) == QColor(192, 192, 192);
    EXPECT_TRUE(silver);
}

} // namespace

namespace {

TEST_F(MachineDesignTest, AMachineThatGoesWhileItsDesignIsShownTakesTheInformationWindowAlong) {
    WriteHosts("127.0.0.2       EMB1\n");
    WriteTape(start / "rose.tap", {StitchRecord::Move(30, 20)});
    WriteIndex({Entry(3, "ROSE", "127.0.0.2", "EMB1", start / "rose.tap")});
    Start();
    Machine machine = Connect(2);
    QPointer<lan::TMDIChild> window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    machine.Send(DesignInfoReply(3, "ROSE", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return window->DesignPresent(); }, 2000));
    bool shown = false;
    onDialog = [&](QDialog& dialog) {
        shown = true;
        QPointer<QDialog> info(&dialog);
        machine.link->Reset();
        PumpUntil([&] { return window.isNull() && info.isNull(); }, 2000);
        EXPECT_TRUE(info.isNull());
        return 1;
    };
    QTest::mouseClick(window->sbDesign, Qt::LeftButton);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(lan::frmThumbInfo, nullptr);
}

// This program's readers: the needle colours of its own settings; the
// information file of a design on a CD-ROM from its own temporary folder,
// except for the readers that read a design where it lies.
TEST_F(MachineDesignTest, ReadersTakeThisProgramsSettingsAndFolders) {
    {
        platform::IniSettings settings;
        settings.WriteInteger("NDLCOL", "NdlCol2", 40);
        settings.WriteInteger("NDLCOL", "NdlCol4", 70);
    }
    const fs::path cd = start / "cd";
    WriteTape(cd / "x.tap", {StitchRecord::Move(5, 5)});
    Bytes needles(3072, 0);
    needles[1024] = 2;
    testsupport::WriteFileBytes(cd / "x.qm1", needles);
    needles[1024] = 4;
    fs::create_directories(start / "qmrctemp");
    testsupport::WriteFileBytes(start / "qmrctemp" / "x.qm1", needles);
    platform::StorageInfo cdRom;
    cdRom.type = storage::DriveType::CdRom;
    platform::SetStorageOverride(cd, cdRom);

    StitchList inPlace;
    DesignInfoHeader header;
    ASSERT_TRUE(
        preview::ReadDesignInPlace(cd / "x.tap", lan::LanDesignReadSettings(cd / "x.tap"), inPlace, header));
    EXPECT_EQ(inPlace.Head()->data->Argument(), 40);
    StitchList library;
    ASSERT_TRUE(
        TNewQimraTape(library, lan::LanDesignReadSettings(cd / "x.tap")).ReadQimraTape(cd / "x.tap", header));
    EXPECT_EQ(library.Head()->data->Argument(), 70);
    platform::ClearStorageOverrides();
}

} // namespace

namespace {

TEST_F(MachineDesignTest, AnAcknowledgementStillToComeEndsWithItsWindow) {
    // The acknowledgement follows 300 ms of the program's clock after the block:
    // at a tenth of the real speed the machine goes well before it on a loaded PC.
    testsupport::TimeScaleScope slowClock{10.0};
    Start();
    Machine machine = Connect(2);
    QPointer<lan::TMDIChild> window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    machine.Send(PushBlock(0, 3));
    ASSERT_TRUE(PumpUntil([&] { return window->Design().tmAcknowledge->isActive(); }, 2000));
    QPointer<QTimer> timer = window->Design().tmAcknowledge;
    machine.link->Reset();
    ASSERT_TRUE(PumpUntil([&] { return window.isNull(); }, 2000));
    EXPECT_TRUE(timer.isNull());
}

} // namespace

namespace {

// A tape of the moves given with a stretch of blank tape of about megabytes
// before its end record, left as a hole in the file: read record by record
// like a design of that size, written at once.
void WriteLongTape(const fs::path& path, const std::vector<StitchRecord>& moves, std::uintmax_t megabytes) {
    WriteTape(path, moves);
    const std::string tape = FileText(path);
    const std::string end = tape.substr(tape.size() - 3);
    fs::resize_file(path, tape.size() - 3);
    fs::resize_file(path, tape.size() - 3 + (megabytes << 20) / 3 * 3);
    std::ofstream(path, std::ios::binary | std::ios::app) << end;
}

TEST_F(MachineDesignTest, ALargeDesignIsReadWhileOtherMachinesAreServedAndTheNewestReportIsShown) {
    const fs::path big = start / "big.tap";
    const fs::path small = start / "small.tap";
    WriteLongTape(big, {StitchRecord::Move(30, 20)}, 60);
    WriteTape(small, {StitchRecord::Move(20, -30)});
    WriteIndex({Entry(3, "BIG", "127.0.0.2", "EMB1", big), Entry(4, "SMALL", "127.0.0.2", "EMB1", small),
                Entry(5, "OTHER", "127.0.0.3", "EMB2", small)});
    ASSERT_NO_FATAL_FAILURE(StartWithTwoMachines());
    const lan::TMachineDesign& design1 = emb1Window->Design();

    // While the large design is read, the other machine's report is taken and shown.
    emb1.Send(DesignInfoReply(3, "BIG", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return emb1Window->lblPatternName->text().startsWith("3  BIG"); }, 20000));
    emb2.Send(DesignInfoReply(5, "OTHER", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return emb2Window->lblPatternName->text().startsWith("5  OTHER"); }, 20000));
    EXPECT_TRUE(design1.PicturePending());
    EXPECT_TRUE(design1.Picture().isNull());
    // The box is white meanwhile: no "No picture" for a design being read.
    EXPECT_EQ(Shot(*emb1Window->paintThumbnail, "thumbs-machine-reading").pixelColor(32, 32),
              QColor(Qt::white));
    ASSERT_TRUE(PumpUntil([&] { return !design1.PicturePending() && !emb2Window->Design().PicturePending(); },
                          30000));
    const QImage bigPicture = design1.Picture();
    const QImage smallPicture = emb2Window->Design().Picture();
    ASSERT_FALSE(bigPicture.isNull());
    ASSERT_FALSE(smallPicture.isNull());
    EXPECT_NE(bigPicture, smallPicture);
    EXPECT_NE(bigPicture.pixelColor(32, 32), QColor(Qt::white)); // (2, 52) to (62, 12)
    EXPECT_EQ(
        Shot(*emb1Window->paintThumbnail, "thumbs-machine-large").convertToFormat(bigPicture.format()),
        bigPicture);

    // The large design changes and the machine reports it, then another at
    // once: the window shows the other without waiting for the large one's
    // read, and never shows the large one.
    fs::last_write_time(big, fs::last_write_time(big) + std::chrono::seconds(2));
    emb1.Send(DesignInfoReply(3, "BIG", 1024 + 1000));
    emb1.Send(DesignInfoReply(4, "SMALL", 1024 + 1000));
    bool largeShown = false;
    ASSERT_TRUE(PumpUntil(
        [&] {
            largeShown = largeShown || (design1.ThumbnailPath() == small && design1.Picture() == bigPicture);
            return emb1Window->lblPatternName->text().startsWith("4  SMALL") && !design1.PicturePending();
        },
        30000));
    EXPECT_FALSE(largeShown);
    EXPECT_EQ(design1.ThumbnailPath(), small);
    EXPECT_EQ(design1.Picture(), smallPicture);
    WaitReadsDone();
    EXPECT_EQ(design1.Picture(), smallPicture);

    // The large design, the small one and the large one again at once: the
    // read the small one stopped gives no picture, the large one is read anew.
    fs::last_write_time(big, fs::last_write_time(big) + std::chrono::seconds(2));
    Bytes reports = DesignInfoReply(3, "BIG", 1024 + 1000);
    for (const Bytes& report : {DesignInfoReply(4, "SMALL", 1024 + 1000), DesignInfoReply(3, "BIG", 1024 + 1000)})
        reports.insert(reports.end(), report.begin(), report.end());
    emb1.Send(reports);
    ASSERT_TRUE(PumpUntil(
        [&] { return emb1Window->lblPatternName->text().startsWith("3  BIG") && !design1.PicturePending(); },
        30000));
    EXPECT_EQ(design1.Picture(), bigPicture);
    WaitReadsDone();
    EXPECT_EQ(design1.Picture(), bigPicture);
}

TEST_F(MachineDesignTest, AMachineThatGoesWhileItsDesignIsReadLeavesTheOthersServed) {
    const fs::path big = start / "big.tap";
    WriteLongTape(big, {StitchRecord::Move(30, 20)}, 60);
    WriteIndex({Entry(3, "BIG", "127.0.0.2", "EMB1", big)});
    ASSERT_NO_FATAL_FAILURE(StartWithTwoMachines());
    emb1.Send(DesignInfoReply(3, "BIG", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return emb1Window->Design().PicturePending(); }, 20000));
    emb1.link->Reset();
    ASSERT_TRUE(PumpUntil([&] { return emb1Window.isNull(); }, 20000));
    // The read ends on its worker with nothing of the window left to touch.
    WaitReadsDone();
    emb2.Send(DesignInfoReply(5, "OTHER", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return emb2Window->lblPatternName->text().startsWith("5  OTHER"); }, 20000));
    EXPECT_EQ(form->Connections().size(), 1u);
}

} // namespace

namespace {

TEST_F(MachineDesignTest, MoreDesignsThanWorkersAreReadWhileAnotherMachineIsAnswered) {
    constexpr int kReporting = 8;
    std::string hosts;
    std::vector<thumbindex::TEmbThumbnail> entries;
    for (int i = 0; i < kReporting; ++i) {
        const std::string name = "EMB" + std::to_string(i + 1);
        const std::string address = "127.0.0." + std::to_string(i + 2);
        const fs::path design = start / (name + ".tap");
        WriteLongTape(design, {StitchRecord::Move(30, 20)}, 60);
        entries.push_back(Entry(3, name, address, name, design));
        hosts += address + " " + name + "\n";
    }
    WriteHosts(hosts + "127.0.0.20 PUSHER\n");
    WriteIndex(entries);
    Start();
    std::vector<Machine> machines;
    std::vector<QPointer<lan::TMDIChild>> windows;
    for (int i = 0; i < kReporting; ++i) {
        machines.push_back(Connect(i + 2));
        windows.emplace_back(WaitWindow(static_cast<std::size_t>(i)));
        ASSERT_NE(windows.back(), nullptr);
    }
    Machine pusher = Connect(20);
    ASSERT_NE(WaitWindow(kReporting), nullptr);

    for (int i = 0; i < kReporting; ++i)
        machines[static_cast<std::size_t>(i)].Send(DesignInfoReply(3, "EMB" + std::to_string(i + 1), 1024 + 1000));
    const auto pending = [&] {
        return std::count_if(windows.begin(), windows.end(),
                             [](const auto& window) { return window->Design().PicturePending(); });
    };
    ASSERT_TRUE(PumpUntil([&] { return form->DesignReads().Counts(lan::TDesignReadPool::TLane::Read).running > 0; },
                          20000));
    // The other machine's push is taken and acknowledged while the designs are read,
    // none of them on the pool Qt's own painting waits on.
    pusher.Send(PushBlock(0, 3));
    ASSERT_TRUE(PumpUntil([&] { return AfterRequest(pusher) == designpush::AcknowledgeFrame(); }, 20000));
    EXPECT_GT(pending(), 0);
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    EXPECT_LE(form->DesignReads().Counts(lan::TDesignReadPool::TLane::Read).running,
              std::size_t{lan::TDesignReadPool::kReadThreads});

    ASSERT_TRUE(PumpUntil([&] { return pending() == 0; }, 120000));
    const QImage first = windows[0]->Design().Picture();
    ASSERT_FALSE(first.isNull());
    for (const auto& window : windows)
        EXPECT_EQ(window->Design().Picture(), first);
}

TEST_F(MachineDesignTest, AQueuedReadThatANewerReportReplacesNeverStarts) {
    // A design larger than the bytes the reads may hold together is read alone.
    const fs::path huge = start / "huge.tap";
    const fs::path big = start / "big.tap";
    const fs::path small = start / "small.tap";
    WriteLongTape(huge, {StitchRecord::Move(30, 20)}, (lan::TDesignReadPool::kReadBudgetBytes >> 20) + 10);
    WriteLongTape(big, {StitchRecord::Move(30, 20)}, 30);
    WriteTape(small, {StitchRecord::Move(20, -30)});
    WriteIndex({Entry(3, "HUGE", "127.0.0.2", "EMB1", huge), Entry(3, "BIG", "127.0.0.3", "EMB2", big),
                Entry(4, "SMALL", "127.0.0.3", "EMB2", small)});
    ASSERT_NO_FATAL_FAILURE(StartWithTwoMachines());
    using Lane = lan::TDesignReadPool::TLane;
    const auto reads = [&] { return form->DesignReads().Counts(Lane::Read); };

    emb1.Send(DesignInfoReply(3, "HUGE", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return reads().running == 1; }, 20000));
    // EMB2's large design waits for room; its small one replaces it before it starts.
    emb2.Send(DesignInfoReply(3, "BIG", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return reads().queued == 1; }, 20000));
    emb2.Send(DesignInfoReply(4, "SMALL", 1024 + 1000));
    ASSERT_TRUE(PumpUntil(
        [&] {
            return emb2Window->lblPatternName->text().startsWith("4  SMALL") &&
                   !emb2Window->Design().PicturePending() && !emb1Window->Design().PicturePending();
        },
        120000));
    WaitReadsDone();
    EXPECT_EQ(reads().started, 2u);
    EXPECT_FALSE(emb1Window->Design().Picture().isNull());
    EXPECT_FALSE(emb2Window->Design().Picture().isNull());
    EXPECT_NE(emb1Window->Design().Picture(), emb2Window->Design().Picture());
}

// Counts the rewrites of a file: each puts a new file in its place by a rename.
class TRewrites {
public:
    TRewrites(const fs::path& folder, std::string name) : fd_(::inotify_init1(IN_NONBLOCK)), name_(std::move(name)) {
        ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~TRewrites() { ::close(fd_); }
    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                count_ += event->len > 0 && name_ == event->name;
                at += sizeof(inotify_event) + event->len;
            }
        return count_;
    }

private:
    int fd_;
    std::string name_;
    int count_ = 0;
};

TEST_F(MachineDesignTest, ManyDesignListsMakeFewIndexRewritesAndTheLastStateIsWritten) {
    // The program's clock at real speed: the rewrites' interval lasts a second.
    testsupport::TimeScaleScope realClock{1.0};
    WriteHosts("127.0.0.2       EMB1\n");
    constexpr int kDesigns = 30;
    std::vector<thumbindex::TEmbThumbnail> entries;
    for (int n = 1; n <= kDesigns; ++n) {
        const std::string name = (n < 10 ? "D0" : "D") + std::to_string(n);
        entries.push_back(Entry(n, name, "127.0.0.2", "EMB1", start / (name + ".tap")));
    }
    WriteIndex(entries);
    const auto from = [&](int n) {
        return thumbindex::EncodeIndex({entries.begin() + (n - 1), entries.end()});
    };
    // The list after the k-th design's removal: the designs from k + 1 on, the first current.
    const auto listAfter = [&](int k) {
        std::vector<std::pair<std::uint8_t, std::string>> listed;
        for (int n = k + 1; n <= kDesigns; ++n)
            listed.emplace_back(static_cast<std::uint8_t>(n), entries[static_cast<std::size_t>(n - 1)].DesignName);
        return DesignList(static_cast<std::uint8_t>(k + 1), listed);
    };
    Start();
    Machine machine = Connect(2);
    QPointer<lan::TMDIChild> window = WaitWindow(0);
    ASSERT_NE(window, nullptr);

    constexpr int kLists = 20;
    Bytes lists;
    for (int k = 1; k <= kLists; ++k) {
        const Bytes list = listAfter(k);
        lists.insert(lists.end(), list.begin(), list.end());
    }
    TRewrites rewrites(IndexFile().parent_path(), "qdesign.thm");
    const std::int64_t sentAt = platform::NowMs();
    machine.Send(lists);
    ASSERT_TRUE(PumpUntil([&] { return window->lblPatternName->text().startsWith("21 D21"); }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return FileText(IndexFile()) == from(kLists + 1); }, 20000));
    // The first list at once, the others together at the interval's end: at
    // most one rewrite per interval however long a loaded PC took for them.
    const std::int64_t took = platform::NowMs() - sentAt;
    EXPECT_GE(rewrites.Count(), 2);
    EXPECT_LE(rewrites.Count(), 2 + took / lan::TIndexKeeper::kWriteIntervalMs);
    EXPECT_LT(rewrites.Count(), kLists);

    // A list still waiting to be written when the program ends is written.
    machine.Send(listAfter(kLists + 1));
    ASSERT_TRUE(PumpUntil([&] { return window->lblPatternName->text().startsWith("22 D22"); }, 20000));
    form->Action("FileExit1")->trigger();
    form.reset();
    EXPECT_EQ(FileText(IndexFile()), from(kLists + 2));
}

} // namespace

// The index cannot be written for good (a folder stands where its backup
// goes, which stops root too) while the machine's design lists keep changing
// it: the operator is told once, not at each retry; File > Exit's box names
// the index; the changes are kept and written once the file can be.
TEST_F(MachineDesignTest, AnIndexThatCannotBeWrittenIsToldOnceAndNamedAtExit) {
    WriteHosts("127.0.0.2       EMB1\n");
    std::vector<thumbindex::TEmbThumbnail> entries;
    std::vector<std::pair<std::uint8_t, std::string>> listed;
    for (std::uint8_t n = 1; n <= 6; ++n) {
        const std::string name = "D" + std::to_string(n);
        entries.push_back(Entry(n, name, "127.0.0.2", "EMB1", start / (name + ".tap")));
        listed.emplace_back(n, name);
    }
    WriteIndex(entries);
    const std::string before = FileText(IndexFile());
    fs::create_directories(start / "qdesign.bak");
    Start();
    Machine machine = Connect(2);
    QPointer<lan::TMDIChild> window = WaitWindow(0);
    ASSERT_NE(window, nullptr);

    // Each list drops one design, a few rewrite intervals apart.
    for (int dropped = 1; dropped <= 4; ++dropped) {
        listed.erase(listed.begin());
        machine.Send(DesignList(listed.front().first, listed));
        const QString shown = QString::fromStdString(listed.front().second);
        ASSERT_TRUE(PumpUntil([&] { return window->lblPatternName->text().contains(shown); }, 2000));
        testsupport::PumpFor(2 * lan::TIndexKeeper::kWriteIntervalMs);
    }
    ASSERT_EQ(ErrorBoxesShown().size(), 1u);
    const std::string said = ErrorBoxesShown()[0]->lblMessage->text().toStdString();
    EXPECT_NE(said.find(IndexFile().string()), std::string::npos) << said;
    EXPECT_NE(said.find("kept"), std::string::npos) << said;
    Shot(*ErrorBoxesShown()[0], "index-not-saved");
    EXPECT_EQ(FileText(IndexFile()), before);

    onBox = [](QDialog& box) {
        Shot(box, "exit-index-not-saved");
        return 1;
    };
    form->Action("FileExit1")->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(IndexFile().string()), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("thumbnail index could not be saved"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find(".lgh"), std::string::npos) << boxes[0].text;

    fs::remove(start / "qdesign.bak");
    form.reset();
    EXPECT_EQ(FileText(IndexFile()), thumbindex::EncodeIndex({entries.begin() + 4, entries.end()}));
}

namespace {

using testsupport::TReleaseAtDeadline;
using testsupport::TStuckFolder;

// EMB1's and EMB2's designs lie each in a folder of its own that stops
// answering at the check of the reported file (false) or at its read (true);
// EMB3's and EMB4's in a folder that answers.
class HeldFolderTest : public MachineDesignTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldFolderTest, HoldsNothingButTheDesignsInIt) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const bool atRead = GetParam();
    std::vector<std::unique_ptr<TStuckFolder>> shares;
    std::string hosts;
    std::vector<thumbindex::TEmbThumbnail> entries;
    const fs::path normal = start / "normal.tap";
    WriteTape(normal, {StitchRecord::Move(20, -30)});
    for (int i = 0; i < 4; ++i) {
        const std::string name = "EMB" + std::to_string(i + 1);
        const std::string address = "127.0.0." + std::to_string(i + 2);
        fs::path design = normal;
        if (i < 2) {
            shares.push_back(std::make_unique<TStuckFolder>());
            shares.back()->AddFile("held.tap", TapeBytes(start / "scratch.tap", {StitchRecord::Move(30, 20)}));
            design = *shares.back() / "held.tap";
        }
        entries.push_back(Entry(3, name, address, name, design));
        hosts += address + " " + name + "\n";
    }
    WriteHosts(hosts);
    WriteIndex(entries);
    Start();
    std::vector<Machine> machines;
    std::vector<QPointer<lan::TMDIChild>> windows;
    for (int i = 0; i < 4; ++i) {
        machines.push_back(Connect(i + 2));
        windows.emplace_back(WaitWindow(static_cast<std::size_t>(i)));
        ASSERT_NE(windows.back(), nullptr);
    }
    for (const auto& share : shares)
        atRead ? share->HoldAfterReads(0) : share->Hold();
    const auto pending = [&](int i) { return windows[static_cast<std::size_t>(i)]->Design().PicturePending(); };
    const auto picture = [&](int i) { return windows[static_cast<std::size_t>(i)]->Design().Picture(); };

    const auto report = [&](int i) {
        machines[static_cast<std::size_t>(i)].Send(DesignInfoReply(3, "EMB" + std::to_string(i + 1), 1024 + 1000));
    };
    report(0);
    report(1);
    ASSERT_TRUE(PumpUntil([&] { return shares[0]->Waiting() > 0 && shares[1]->Waiting() > 0; }, 20000));
    report(2);
    report(3);
    ASSERT_TRUE(PumpUntil([&] { return !picture(2).isNull() && !picture(3).isNull(); }, 20000));
    EXPECT_EQ(picture(2), picture(3));
    EXPECT_TRUE(pending(0));
    EXPECT_TRUE(pending(1));
    EXPECT_GT(shares[0]->Waiting(), 0);
    EXPECT_GT(shares[1]->Waiting(), 0);
    EXPECT_EQ(Shot(*windows[0]->paintThumbnail, "thumbs-machine-held").pixelColor(32, 32), QColor(Qt::white));

    // The folders answer again: their designs come.
    for (const auto& share : shares)
        share->Release();
    ASSERT_TRUE(PumpUntil([&] { return !picture(0).isNull() && !picture(1).isNull(); }, 20000));
    EXPECT_EQ(picture(0), picture(1));
    EXPECT_NE(picture(0), picture(2));
}

INSTANTIATE_TEST_SUITE_P(AtCheckAndRead, HeldFolderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "AtTheRead" : "AtTheCheck";
                         });

// Threads of this process that wait for the answer of a FUSE folder (other
// programs that look at every mounted folder may wait in the held one too).
int ThreadsWaitingOnAFuseFolder() {
    int waiting = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec))
        waiting += FileText(task.path() / "wchan") == "request_wait_answer";
    return waiting;
}

// Rounds of reports, at least rounds of them and until until: reportHeld
// reports the designs of a held folder, then other reports FIRST and SECOND
// (designs 5 and 6, normal[0] and normal[1], in a folder that answers) in
// turn, and each of its pictures must come before the next round, the same
// for the same file each time. The two pictures drawn, and the most threads
// that waited in a FUSE folder at once meanwhile.
struct TReportRounds {
    std::array<QImage, 2> drawn;
    int mostWaiting = 0;
};
void ReportInTurn(MachineFixture::Machine& other, lan::TMDIChild& window, const std::array<fs::path, 2>& normal,
                  int rounds, std::chrono::steady_clock::time_point until, TReleaseAtDeadline& release,
                  const std::function<void()>& reportHeld, TReportRounds& seen) {
    // Threads an earlier test left waiting in a folder of its own are not this test's.
    const int before = ThreadsWaitingOnAFuseFolder();
    for (int round = 0; round < rounds || std::chrono::steady_clock::now() < until; ++round) {
        reportHeld();
        const int which = round % 2;
        other.Send(
            DesignInfoReply(static_cast<std::uint8_t>(5 + which), which ? "SECOND" : "FIRST", 1024 + 1000));
        const lan::TMachineDesign& design = window.Design();
        ASSERT_TRUE(PumpUntil(
            [&] { return design.ThumbnailPath() == normal[which] && !design.PicturePending(); }, 20000))
            << "round " << round;
        if (seen.drawn[which].isNull())
            seen.drawn[which] = design.Picture();
        EXPECT_FALSE(design.Picture().isNull());
        EXPECT_EQ(design.Picture(), seen.drawn[which]) << "round " << round;
        seen.mostWaiting = std::max(seen.mostWaiting, ThreadsWaitingOnAFuseFolder() - before);
        ASSERT_FALSE(release.Fired());
    }
}

// EMB1 and EMB3 report their designs, which lie in a folder that stops
// answering, again and again, for longer than the readers take to count a
// waiting check out of their lane, while EMB2 reports designs of a folder
// that answers: a single call waits in the held folder however often its
// designs are reported (no check of a design in a silent folder, nor a second
// check of the same file, makes a file call), EMB2's pictures come each time,
// and the held designs come once the folder answers.
TEST_F(MachineDesignTest, AFolderThatDoesNotAnswerHoldsOneCheckHoweverOftenItsDesignsAreReported) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TStuckFolder share;
    share.AddFile("held.tap", TapeBytes(start / "scratch.tap", {StitchRecord::Move(30, 20)}));
    share.AddFile("other.tap", TapeBytes(start / "scratch.tap", {StitchRecord::Move(-30, 20)}));
    const std::array<fs::path, 2> normal{start / "first.tap", start / "second.tap"};
    WriteTape(normal[0], {StitchRecord::Move(20, -30)});
    WriteTape(normal[1], {StitchRecord::Move(-20, -30)});
    WriteHosts("127.0.0.2       EMB1\n127.0.0.3       EMB2\n127.0.0.4       EMB3\n");
    WriteIndex({Entry(3, "HELD", "127.0.0.2", "EMB1", share / "held.tap"),
                Entry(4, "OTHER", "127.0.0.4", "EMB3", share / "other.tap"),
                Entry(5, "FIRST", "127.0.0.3", "EMB2", normal[0]),
                Entry(6, "SECOND", "127.0.0.3", "EMB2", normal[1])});
    Start();
    Machine emb1 = Connect(2);
    QPointer<lan::TMDIChild> window1 = WaitWindow(0);
    Machine emb2 = Connect(3);
    QPointer<lan::TMDIChild> window2 = WaitWindow(1);
    Machine emb3 = Connect(4);
    QPointer<lan::TMDIChild> window3 = WaitWindow(2);
    ASSERT_TRUE(window1 && window2 && window3);
    share.Hold();

    const auto reporting = std::chrono::milliseconds(3 * lan::TDesignReadPool::kStuckMs);
    TReleaseAtDeadline release(share, reporting + std::chrono::milliseconds(testsupport::kMustHappenMs));
    TReportRounds seen;
    ReportInTurn(emb2, *window2, normal, 6, std::chrono::steady_clock::now() + reporting, release,
                 [&] {
                     emb1.Send(DesignInfoReply(3, "HELD", 1024 + 1000));
                     emb3.Send(DesignInfoReply(4, "OTHER", 1024 + 1000));
                 },
                 seen);
    if (HasFatalFailure())
        return;
    EXPECT_NE(seen.drawn[0], seen.drawn[1]);
    EXPECT_GT(share.Waiting(), 0);
    EXPECT_EQ(seen.mostWaiting, 1) << "threads waiting in the held folder at once";
    EXPECT_TRUE(window1->Design().PicturePending());
    EXPECT_TRUE(window3->Design().PicturePending());

    // The folder answers: its designs come without another report.
    release.End();
    share.Release();
    ASSERT_TRUE(PumpUntil(
        [&] {
            return !window1->Design().PicturePending() && !window3->Design().PicturePending() &&
                   !window1->Design().Picture().isNull() && !window3->Design().Picture().isNull();
        },
        20000));
    EXPECT_NE(window1->Design().Picture(), window3->Design().Picture());
}

// EMB1's design is reported through a link in a local folder to a folder that
// does not answer (a design folder that is a link to a share whose server
// went), EMB2's lie in that local folder itself: EMB1's check holds the share
// alone, so EMB2's designs come at each report for longer than a check takes
// to hold its volume, a single call waits in the share however often EMB1
// reports, and EMB1's design comes once the share answers.
TEST_F(MachineDesignTest, ADesignReportedThroughALinkToAHeldFolderHoldsNoDesignOfTheLinksFolder) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TStuckFolder share;
    share.AddFile("held.tap", TapeBytes(start / "scratch.tap", {StitchRecord::Move(30, 20)}));
    const fs::path designs = start / "designs";
    fs::create_directories(designs);
    fs::create_directory_symlink(share.Path(), designs / "linked");
    const std::array<fs::path, 2> normal{designs / "first.tap", designs / "second.tap"};
    WriteTape(normal[0], {StitchRecord::Move(20, -30)});
    WriteTape(normal[1], {StitchRecord::Move(-20, -30)});
    WriteIndex({Entry(3, "HELD", "127.0.0.2", "EMB1", designs / "linked" / "held.tap"),
                Entry(5, "FIRST", "127.0.0.3", "EMB2", normal[0]),
                Entry(6, "SECOND", "127.0.0.3", "EMB2", normal[1])});
    StartWithTwoMachines();
    share.Hold();

    const auto heldFor = std::chrono::milliseconds(lan::TMachineDesign::kCheckHeldMs + 500);
    TReleaseAtDeadline release(share, heldFor + std::chrono::milliseconds(testsupport::kMustHappenMs));
    TReportRounds seen;
    ReportInTurn(emb2, *emb2Window, normal, 4, std::chrono::steady_clock::now() + heldFor, release,
                 [&] { emb1.Send(DesignInfoReply(3, "HELD", 1024 + 1000)); }, seen);
    if (HasFatalFailure())
        return;
    EXPECT_NE(seen.drawn[0], seen.drawn[1]);
    EXPECT_EQ(seen.mostWaiting, 1) << "threads waiting in the held folder at once";
    EXPECT_TRUE(emb1Window->Design().PicturePending());

    // The share answers: EMB1's design comes without another report.
    release.End();
    share.Release();
    ASSERT_TRUE(PumpUntil(
        [&] { return !emb1Window->Design().PicturePending() && !emb1Window->Design().Picture().isNull(); },
        20000));
}

// EMB1's design view is clicked while the folder of its design stops
// answering at the check of the file or at its read: the box opens with the
// file's name at once, EMB2 is served meanwhile, and the box shows the design
// once the folder answers (or says that the file is not there); or EMB1
// leaves while the folder is held, taking its window and the box along, and
// what the readers find later is dropped.
struct THeldViewCase {
    const char* name;
    bool atRead;
    bool machineLeaves;
    bool fileGone = false;
    friend void PrintTo(const THeldViewCase& held, std::ostream* out) { *out << held.name; }
};

class HeldDesignViewTest : public MachineDesignTest, public ::testing::WithParamInterface<THeldViewCase> {};

TEST_P(HeldDesignViewTest, TheBoxWaitsForItsFolderWhileTheOtherMachinesAreServed) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const THeldViewCase held = GetParam();
    TStuckFolder share;
    // 2000 x 1500 in twenty stitches.
    share.AddFile("held.tap", TapeBytes(start / "scratch.tap", std::vector<StitchRecord>(20, StitchRecord::Move(100, 75))));
    const std::string file = held.fileGone ? "gone.tap" : "held.tap";
    WriteIndex({Entry(3, "HELD", "127.0.0.2", "EMB1", share / file)});
    StartWithTwoMachines();
    emb1.Send(DesignInfoReply(3, "HELD", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return emb1Window->DesignPresent() && !emb1Window->Design().PicturePending(); }, 20000));
    held.atRead ? share.HoldAfterReads(0) : share.Hold();

    // EMB2 reports another design; its window shows it.
    int reports = 0;
    const auto emb2Served = [&] {
        ++reports;
        emb2.Send(DesignInfoReply(static_cast<std::uint8_t>(10 + reports), "OTHER", 1024 + 1000));
        return PumpUntil([&] { return emb2Window->lblPatternName->text().startsWith(QString::number(10 + reports)); },
                         20000);
    };
    TReleaseAtDeadline release(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    bool shown = false;
    onDialog = [&](QDialog& dialog) {
        QPointer<lan::TfrmThumbInfo> box = qobject_cast<lan::TfrmThumbInfo*>(&dialog);
        if (!box)
            return 0;
        shown = true;
        EXPECT_FALSE(release.Fired()) << "the main thread waited for the folder";
        // The box is up before its read reaches the folder.
        EXPECT_TRUE(PumpUntil([&] { return share.Waiting() > 0; }, 20000));
        EXPECT_TRUE(box->Reading());
        EXPECT_EQ(box->lblNameValue->text(), QString::fromStdString(file));
        EXPECT_EQ(box->lblStitchesValue->text(), "");
        EXPECT_TRUE(box->lblReading->isVisibleTo(box));
        Shot(*box, "thumbs-design-view-held");
        EXPECT_TRUE(emb2Served());
        if (held.machineLeaves) {
            emb1.link->Reset();
            EXPECT_TRUE(PumpUntil([&] { return emb1Window.isNull() && box.isNull(); }, 20000));
            share.Release();
            return 0;
        }
        EXPECT_TRUE(box->Reading());
        share.Release();
        EXPECT_TRUE(PumpUntil([&] { return box && !box->Reading(); }, 20000));
        if (!box)
            return 0;
        if (held.fileGone) {
            EXPECT_TRUE(box->lblReading->isVisibleTo(box));
            EXPECT_EQ(box->lblReading->text(), "No such file or directory");
            EXPECT_EQ(box->lblStitchesValue->text(), "");
            EXPECT_TRUE(box->Picture().isNull());
            Shot(*box, "thumbs-design-view-gone");
            QTest::mouseClick(box->btnOk, Qt::LeftButton);
            return box->result();
        }
        EXPECT_FALSE(box->lblReading->isVisibleTo(box));
        EXPECT_EQ(box->Layout().zoom, -7);
        EXPECT_EQ(box->lblStitchesValue->text(), "20");
        EXPECT_EQ(box->lblHeightValue->text(), "150");
        EXPECT_EQ(box->lblWidthValue->text(), "200");
        EXPECT_FALSE(box->Picture().isNull());
        Shot(*box, "thumbs-design-view-filled");
        QTest::mouseClick(box->btnOk, Qt::LeftButton);
        return box->result();
    };
    QTest::mouseClick(emb1Window->sbDesign, Qt::LeftButton);
    release.End();
    share.Release();
    EXPECT_TRUE(shown);
    EXPECT_EQ(lan::frmThumbInfo, nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(emb1Window.isNull(), held.machineLeaves);
    if (!held.machineLeaves) {
        EXPECT_TRUE(emb1Window->isEnabled());
    }
    // What the box's thread finds after the box went is dropped; EMB2 is still served.
    EXPECT_TRUE(PumpUntil([&] { return share.Waiting() == 0; }, 20000));
    WaitReadsDone();
    EXPECT_TRUE(emb2Served());
}

INSTANTIATE_TEST_SUITE_P(AtCheckAndRead, HeldDesignViewTest,
                         ::testing::Values(THeldViewCase{"AtTheCheck", false, false},
                                           THeldViewCase{"AtTheRead", true, false},
                                           THeldViewCase{"AtTheCheckOfAFileThatIsGone", false, false, true},
                                           THeldViewCase{"AtTheCheckAndTheMachineLeaves", false, true},
                                           THeldViewCase{"AtTheReadAndTheMachineLeaves", true, true}),
                         [](const ::testing::TestParamInfo<THeldViewCase>& info) { return info.param.name; });

TEST_F(MachineDesignTest, FileExitEndsTheMainWindowWhileADesignFolderDoesNotAnswer) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TStuckFolder share;
    Machine machine = StartWithHeldDesignIn(share);
    // The design's read waits in the folder: its worker is left behind.
    share.HoldAfterReads(0);
    machine.Send(DesignInfoReply(3, "HELD", 1024 + 1000));
    ASSERT_TRUE(PumpUntil(
        [&] { return form->DesignReads().Counts(lan::TDesignReadPool::TLane::Read).started > 0 && share.Waiting() > 0; },
        20000));

    TReleaseAtDeadline release(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    form->Action("FileExit1")->trigger();
    form.reset();
    const int waiting = share.Waiting();
    const std::size_t left = lan::TDesignReadPool::WorkersLeft();
    release.End();
    share.Release();
    EXPECT_FALSE(release.Fired()) << "the window's end waited for the folder";
    EXPECT_GT(waiting, 0);
    EXPECT_GE(left, 1u);
    // The folder answers: the worker left behind ends, before the folder goes.
    EXPECT_TRUE(PumpUntil([] { return lan::TDesignReadPool::WorkersLeft() == 0; }, 20000));
    // The server's port is free for the next start.
    QTcpServer next;
    EXPECT_TRUE(next.listen(QHostAddress::Any, static_cast<quint16>(port)));
}

// The folder stops answering after the check of the reported file, while what
// the check found waits for the main thread: the main thread, which takes it
// and starts the read, touches nothing in the folder (its storage was probed
// with the check). The machine may report its design again at any moment; a
// newer report's check, held in the folder, makes the main thread drop what
// the first found, and the round is made again.
TEST_F(MachineDesignTest, TheMainThreadTouchesNothingInTheFolderOfAReportedDesign) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TStuckFolder share;
    Machine machine = StartWithHeldDesignIn(share);
    using Lane = lan::TDesignReadPool::TLane;
    const auto counts = [&](Lane lane) { return form->DesignReads().Counts(lane); };
    // The check waits in the folder until the main thread has taken the report.
    share.Hold();
    machine.Send(DesignInfoReply(3, "HELD", 1024 + 1000));
    bool reading = false;
    for (int round = 0; round < 10 && !reading; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_TRUE(PumpUntil([&] { return counts(Lane::Check).started > 0 && share.Waiting() > 0; }, 20000));
        // It ends while the main thread takes no event, so what it found waits for it.
        share.Release();
        const testsupport::Deadline deadline(testsupport::kMustHappenMs);
        const auto checked = [&] {
            const auto check = counts(Lane::Check);
            return check.queued == 0 && check.running == 0 && check.stuck == 0;
        };
        while (!checked() && !deadline.Passed())
            std::this_thread::yield();
        ASSERT_TRUE(checked());
        const auto checks = counts(Lane::Check).started;
        share.Hold();

        // The read starts, and waits in the folder on its worker (or a newer
        // report's check does).
        TReleaseAtDeadline release(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        const bool answered = PumpUntil(
            [&] {
                return share.Waiting() > 0 &&
                       (counts(Lane::Read).started > 0 || counts(Lane::Check).started > checks);
            },
            20000);
        release.End();
        EXPECT_FALSE(release.Fired()) << "the main thread waited for the folder";
        ASSERT_TRUE(answered);
        reading = counts(Lane::Read).started > 0;
    }
    share.Release();
    EXPECT_TRUE(reading);
}

// Whether a thread of the process waits for the answer of a FUSE folder.
bool WaitsOnAFuseFolder(qint64 pid) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        if (FileText(task.path() / "wchan") == "request_wait_answer")
            return true;
    return false;
}

// Whether the process takes SIGTERM itself (caught or blocked for a reader of its own).
bool TakesSigterm(qint64 pid) {
    std::istringstream status(FileText("/proc/" + std::to_string(pid) + "/status"));
    const unsigned long long bit = 1ull << (SIGTERM - 1);
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0 || line.rfind("SigBlk:", 0) == 0)
            if (std::stoull(line.substr(7), nullptr, 16) & bit)
                return true;
    return false;
}

// The program itself, told to end (SIGTERM: File > Exit without its
// questions) while a machine's design lies in a folder that does not answer:
// its port and its lock are free for the next start while the folder is
// held. The process itself is gone once the folder answers: a thread waiting
// in a call that a folder of the test's own holds can only end with the call.
TEST_F(MachineDesignTest, TheProgramEndsWhileADesignFolderDoesNotAnswer) {
    if (const std::string why = TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TStuckFolder share;
    PutHeldDesignIn(share);
    share.Hold();
    // The program takes this test's settings, its runtime folder and the start folder.
    QProcess program;
    program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    program.setWorkingDirectory(QString::fromStdString(start.Path().string()));
    program.setProgram(QIMRALAN_PROGRAM);
    program.start();
    ASSERT_TRUE(program.waitForStarted(testsupport::Generous(1000)));
    struct Ending {
        QProcess& program;
        TStuckFolder& share;
        ~Ending() {
            share.Release();
            program.kill();
            program.waitForFinished(testsupport::kMustHappenMs);
        }
    } ending{program, share};
    Machine machine;
    ASSERT_TRUE(PumpUntil(
        [&] {
            machine = Connect(2);
            return machine.link->IsConnected();
        },
        3000));
    machine.Send(DesignInfoReply(3, "HELD", 1024 + 1000));
    ASSERT_TRUE(PumpUntil([&] { return WaitsOnAFuseFolder(program.processId()); }, 20000));
    if (!TakesSigterm(program.processId()))
        GTEST_SKIP() << "the program does not take SIGTERM: it would end without File > Exit";
    platform::InstanceLock lock("QIMRALAN");
    EXPECT_FALSE(lock.Acquire());

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    const auto portFree = [&] {
        QTcpServer next;
        return next.listen(QHostAddress::Any, static_cast<quint16>(port));
    };
    EXPECT_TRUE(PumpUntil([&] { return portFree() && lock.Acquire(); }, 20000));
    EXPECT_GT(share.Waiting(), 0);
    share.Release();
    EXPECT_TRUE(program.waitForFinished(testsupport::kMustHappenMs));
}

} // namespace
