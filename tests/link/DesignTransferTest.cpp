// Sending a design to the simulated machine over a pseudo-terminal: the exact
// bytes and block sizes that reach the machine, and the messages of every end.
#include "machine/DesignTransfer.h"
#include "design/NewQimraTape.h"
#include "machine/CommandFrame.h"
#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "link/MainForm.h"
#include "link/ProgForm.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/SerialPort.h"
#include "platform/Settings.h"
#include "platform/Storage.h"
#include "tests/support/SerialLineModel.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace DesignTransfer;
using testsupport::PumpUntil;

namespace {

// A DST-family file: a 512-byte header of spaces, then records stitches of
// varied plain moves and the end record.
Bytes DstFile(int records) {
    Bytes file(kDstHeaderSize, 0x20);
    std::uint32_t seed = 12345;
    for (int i = 0; i < records - 1; ++i) {
        seed = seed * 1103515245u + 12345u;
        file.push_back(static_cast<std::uint8_t>(seed >> 8));
        file.push_back(static_cast<std::uint8_t>(seed >> 16));
        file.push_back(static_cast<std::uint8_t>(0x03 | ((seed >> 24) & 0x3C)));
    }
    file.insert(file.end(), {0x00, 0x00, 0xF3});
    return file;
}

fs::path MakeTape(const fs::path& path, int moves) {
    StitchList list;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
    for (int i = 0; i < moves; ++i)
        list.Emplace(StitchRecord::Move(i % 7 - 3, i % 2 ? 5 : -4));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    TNewQimraTape writer(list);
    EXPECT_TRUE(writer.WriteTape(1, path));
    return path;
}

Bytes Zeros(std::size_t count) {
    return Bytes(count, 0);
}

void Append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

Bytes StateRequest() {
    return Bytes(CommandFrame::kStateRequest.begin(), CommandFrame::kStateRequest.end());
}

// What the machine should receive for a serial transfer.
Bytes ExpectedStream(bool stateRequest, const Bytes* info, const Bytes& design, std::size_t offset) {
    Bytes out;
    if (stateRequest)
        Append(out, StateRequest());
    if (info) {
        Append(out, Bytes(info->begin(), info->begin() + std::min<std::size_t>(info->size(), 3072)));
        Append(out, Zeros(12));
    }
    Append(out, Zeros(12));
    if (offset < design.size())
        out.insert(out.end(), design.begin() + static_cast<std::ptrdiff_t>(offset), design.end());
    Append(out, Zeros(12));
    return out;
}

// Where two streams part (for readable failures): sizes and the first differing offset.
std::string Diff(const Bytes& got, const Bytes& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    if (i == got.size() && i == want.size())
        return "same";
    return "got " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) +
           ", first difference at " + std::to_string(i);
}

// Real seconds, to a tenth, for the messages of waits.
std::string Seconds(std::chrono::steady_clock::duration duration) {
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}
std::string Since(std::chrono::steady_clock::time_point began) {
    return Seconds(std::chrono::steady_clock::now() - began);
}
// For the message of a wait that failed: how long it waited of its
// deadline, a Deadline(timeoutMs) from began.
std::string Waited(std::chrono::steady_clock::time_point began, int timeoutMs) {
    return "waited " + Since(began) + " of its deadline of " +
           Seconds(testsupport::Deadline::RealLimit(timeoutMs));
}

std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const platform::MessageBoxRequest& box : platform::RecordedMessageBoxes())
        texts.push_back(box.text);
    return texts;
}

class DesignTransferTest : public ::testing::Test {
protected:
    // The transfer's fixed waits (1 s for the state, 5 s for a writer) must
    // hold against the simulated machine even on a loaded test machine.
    testsupport::RealTimeScope realTime;

    void SetUp() override {
        testsupport::ClearSettings();
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        LinkSettings::Write(LinkSettings::CommMethod, LinkSettings::kCommRs232c);
        LinkSettings::Write(LinkSettings::PortNumber, 1);
        auto pty = std::make_unique<testsupport::PtyTransport>();
        ASSERT_TRUE(pty->IsValid());
        platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM1", pty->DevicePath());
        machine = std::make_unique<testsupport::SimulatedMachine>(std::move(pty));
    }
    void TearDown() override {
        form.reset();
        machine.reset();
        platform::SetMessageBoxHook(nullptr);
        platform::ClearStorageOverrides();
    }

    // The main window with its serial link open; settings are read now.
    void StartForm(bool waitForPort = true) {
        form = std::make_unique<TMainForm>();
        form->FormCreate();
        form->show();
        if (waitForPort) {
            const auto began = std::chrono::steady_clock::now();
            ASSERT_TRUE(PumpUntil([&] { return form->Link().IsPortOpen(); }, 5000))
                << Waited(began, 5000) << " for the serial port to open";
        }
        form->Link().Port().SetWriteObserver([this](std::size_t count) {
            std::lock_guard lock(writesMutex);
            writes.push_back(count);
        });
    }
    void Open(const fs::path& path) {
        ASSERT_TRUE(form->OpenDesignByName(path.string())) << path;
        platform::ClearRecordedMessageBoxes();
        {
            std::lock_guard lock(writesMutex);
            writes.clear();
        }
        ClearReceived();
    }
    // Forgets what the machine has received; the bytes put on the wire are
    // counted from now.
    void ClearReceived() {
        machine->ClearReceived();
        std::lock_guard lock(writesMutex);
        writtenBase = Sum(writes);
        lineBase = line ? line->BytesSent() : 0;
    }
    // Bytes put on the wire since ClearReceived: what the line model let
    // out, or without it what the port wrote to the pseudo-terminal.
    std::size_t OnWire() {
        if (line)
            return line->BytesSent() - lineBase;
        std::lock_guard lock(writesMutex);
        return Sum(writes) - writtenBase;
    }
    static std::size_t Sum(const std::vector<std::size_t>& counts) {
        std::size_t sum = 0;
        for (std::size_t count : counts)
            sum += count;
        return sum;
    }
    void Send() { form->Action("tbtnPatternSend")->trigger(); }

    // The design f.tap with its information file on a floppy that is the
    // current folder, open in the program started in folder/start: it goes
    // out from copies in the start folder's floppy folder.
    struct FloppyDesign {
        fs::path copies; // the floppy folder
        fs::path path;
        Bytes info;
    };
    FloppyDesign OpenFloppyDesign() {
        const fs::path startDir = folder / "start";
        const fs::path floppy = folder / "floppy";
        fs::create_directories(startDir);
        fs::create_directories(floppy);
        fs::current_path(startDir);
        LinkSettings::Write(LinkSettings::Qm1Wr, 0);
        StartForm();
        platform::SetStorageOverride(floppy, {platform::DriveType::Removable, true, {}});
        FloppyDesign design{startDir / "qmrftemp300", floppy / "f.tap", Bytes(3072)};
        MakeTape(design.path, 300);
        Open(design.path);
        for (std::size_t i = 0; i < design.info.size(); ++i)
            design.info[i] = static_cast<std::uint8_t>(255 - i % 200);
        testsupport::WriteFileBytes(floppy / "f.qm1", design.info);
        fs::current_path(floppy);
        return design;
    }

    std::vector<std::size_t> Writes() {
        std::lock_guard lock(writesMutex);
        return writes;
    }
    // What the machine has received: at least atLeast bytes, and once the
    // link is quiet (no writer, nothing queued), every byte put on the wire.
    Bytes Received(std::size_t atLeast) {
        constexpr int kWaitMs = testsupport::Generous(500);
        auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(machine->WaitForBytes(atLeast, kWaitMs))
            << Waited(began, kWaitMs) << " for " << atLeast << " bytes at the machine; " << LinkState();
        began = std::chrono::steady_clock::now();
        EXPECT_TRUE(PumpUntil(
            [&] {
                return !form->Link().WriterBusy() && form->Link().Port().OutputQueued() == 0 &&
                       machine->ReceivedBytes().size() >= OnWire();
            },
            kWaitMs))
            << Waited(began, kWaitMs)
            << " for the link to be quiet with every byte put on the wire at the machine; " << LinkState();
        return machine->ReceivedBytes();
    }
    // What the link and the machine are doing, for the messages of waits.
    std::string LinkState() {
        std::string state = std::string("writer ") + (form->Link().WriterBusy() ? "busy" : "ended") + ", " +
                            std::to_string(form->Link().Port().OutputQueued()) +
                            " bytes queued at the port, " + std::to_string(OnWire()) + " put on the wire, " +
                            std::to_string(machine->ReceivedBytes().size()) + " received by the machine";
        if (line)
            state += line->Holding() ? ", CTS held" : ", CTS free";
        return state;
    }

    testsupport::CurrentFolderScope currentFolder; // a floppy design makes its folders current
    testsupport::TempFolder folder;
    std::unique_ptr<testsupport::SimulatedMachine> machine;
    std::unique_ptr<TMainForm> form;
    std::mutex writesMutex;
    std::vector<std::size_t> writes;
    std::size_t writtenBase = 0;
    testsupport::SerialLine* line = nullptr; // the line model of a test that has one
    std::size_t lineBase = 0;
};

} // namespace

// ---- Plain pieces ----

TEST(DesignTransferPieces, OnlySixSpellingsSkipTheHeader) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"a.dst", true},   {"a.dsb", true},      {"a.dsz", true},         {"a.DST", true},  {"a.DSB", true},
        {"a.DSZ", true},   {"a.Dst", false},     {"a.dsT", false},        {"a.tap", false}, {"a", false},
        {"x.y.DSZ", true}, {"a.dst.bak", false}, {"dir.dst/a.tap", false}};
    for (const auto& [name, skips] : cases) {
        EXPECT_EQ(SkipsDstHeader(name), skips) << name;
        EXPECT_EQ(DesignDataOffset(name), skips ? 512u : 0u) << name;
    }
}

TEST(DesignTransferPieces, ProgressStep) {
    const std::vector<std::pair<int, int>> cases = {{0, 3},        {60, 3},       {61, 12},
                                                    {30000, 6000}, {30001, 3000}, {100000, 10000}};
    for (const auto& [length, step] : cases)
        EXPECT_EQ(ProgressStep(length), step) << length;
}

TEST(DesignTransferPieces, PieceReaderSkipsTheHeaderAndSplitsIn512) {
    testsupport::TempFolder dir;
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::size_t> pieces;
        std::size_t offset;
    };
    const std::vector<Case> cases = {{"a.dst", 2048, {512, 512, 512}, 512},
                                     {"b.tap", 1300, {512, 512, 276}, 0},
                                     {"c.Dst", 1024, {512, 512}, 0},
                                     {"d.DSB", 513, {1}, 512},
                                     {"e.dsz", 300, {}, 512},
                                     {"f.tap", 0, {}, 0}};
    for (const Case& c : cases) {
        Bytes file(c.size);
        for (std::size_t i = 0; i < c.size; ++i)
            file[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        testsupport::WriteFileBytes(dir / c.name, file);
        TDesignPieceReader reader;
        ASSERT_TRUE(reader.Open(dir / c.name)) << c.name;
        EXPECT_EQ(reader.FileLength(), c.size) << c.name;
        std::vector<std::size_t> sizes;
        Bytes all;
        for (Bytes piece = reader.ReadPiece(); !piece.empty(); piece = reader.ReadPiece()) {
            sizes.push_back(piece.size());
            Append(all, piece);
        }
        EXPECT_EQ(sizes, c.pieces) << c.name;
        EXPECT_EQ(all,
                  Bytes(file.begin() + static_cast<std::ptrdiff_t>(std::min(c.offset, c.size)), file.end()))
            << c.name;
    }
    TDesignPieceReader missing;
    EXPECT_FALSE(missing.Open(dir / "none.tap"));
    // A pipe in the place of a file is refused, not waited on.
    ASSERT_EQ(::mkfifo((dir / "pipe.tap").c_str(), 0600), 0);
    TDesignPieceReader pipe;
    EXPECT_FALSE(pipe.Open(dir / "pipe.tap"));
    Bytes header;
    EXPECT_FALSE(ReadInfoHeaderBytes(dir / "pipe.tap", header));
}

TEST(DesignTransferPieces, SourcesByDrive) {
    testsupport::TempFolder dir;
    InfoTempFolders temps;
    temps.StartFolder = dir.Path();
    const fs::path design = dir / "D.x.tap";
    testsupport::WriteFileBytes(dir / "D.QM1", Bytes(10)); // found whatever its case
    using platform::DriveType;
    struct Case {
        DriveType drive;
        bool floppyCurrent;
        fs::path designFrom;
        fs::path infoFrom;
        bool copies;
    };
    const std::vector<Case> cases = {
        {DriveType::Fixed, true, design, dir / "D.QM1", false},
        {DriveType::Remote, false, design, dir / "D.QM1", false},
        {DriveType::RamDisk, false, design, dir / "D.QM1", false},
        {DriveType::Removable, false, design, dir / "D.QM1", false},
        {DriveType::Removable, true, temps.FloppyDir() / "D.x.tap", temps.FloppyDir() / "D.QM1", true},
        {DriveType::CdRom, true, design, temps.CdDir() / "D.qm1", false},
        {DriveType::Unknown, false, design, dir / "D.QM1", false},
    };
    for (const Case& c : cases) {
        const TransferSources sources = ChooseTransferSources(design, {c.drive, c.floppyCurrent}, temps);
        EXPECT_EQ(sources.Design, c.designFrom) << int(c.drive);
        EXPECT_EQ(sources.Info, c.infoFrom) << int(c.drive);
        EXPECT_EQ(sources.InfoBeside, dir / "D.QM1") << int(c.drive);
        EXPECT_EQ(sources.CopyToFloppyFolder, c.copies) << int(c.drive);
    }
}

// ---- Transfers to the simulated machine ----

TEST_F(DesignTransferTest, StreamsByExtensionAndInformationSwitch) {
    struct Case {
        const char* name;
        int qm1Wr;
        bool infoFile;
        std::vector<std::string> boxes;
    };
    const std::string complete = "Complete";
    const std::string noSetting = "It was unable to send a setting.";
    const std::vector<Case> cases = {
        {"a.dst", 0, true, {complete}},
        {"b.dst", 1, true, {noSetting, complete}},
        {"c.tap", 0, true, {complete}},
        {"d.tap", 1, true, {noSetting, complete}},
        {"e.tap", 0, false, {noSetting, complete}},
        {"f.DST", 1, false, {noSetting, complete}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkSettings::Write(LinkSettings::Qm1Wr, c.qm1Wr);
        StartForm();
        const fs::path path = folder / c.name;
        if (fs::path(c.name).extension() == ".tap")
            MakeTape(path, 500);
        else
            testsupport::WriteFileBytes(path, DstFile(512)); // 2048 bytes
        Open(path);
        const fs::path infoPath = folder / (fs::path(c.name).stem().string() + ".qm1");
        // An information file longer than its 3072 bytes: only those go out.
        Bytes info(3100);
        for (std::size_t i = 0; i < info.size(); ++i)
            info[i] = static_cast<std::uint8_t>(i % 251 + 1);
        if (c.infoFile)
            testsupport::WriteFileBytes(infoPath, info);
        else
            fs::remove(infoPath);

        const Bytes design = testsupport::ReadFileBytes(path);
        const std::size_t offset = SkipsDstHeader(path) ? 512 : 0;
        const bool infoSent = c.qm1Wr == 0 && c.infoFile;
        const Bytes expected = ExpectedStream(true, infoSent ? &info : nullptr, design, offset);
        Send();
        const Bytes received = Received(expected.size());
        EXPECT_EQ(Diff(received, expected), "same");
        EXPECT_EQ(BoxTexts(), c.boxes);
        for (const platform::MessageBoxRequest& box : platform::RecordedMessageBoxes())
            EXPECT_EQ(box.caption, "INFORMATION");

        // Block sizes on the wire: the request, the header (written in 512s),
        // the separators and the design in pieces of 512.
        std::vector<std::size_t> blocks = {17};
        if (infoSent)
            blocks.insert(blocks.end(), {512, 512, 512, 512, 512, 512, 12});
        blocks.push_back(12);
        for (std::size_t left = design.size() - offset; left > 0; left -= std::min<std::size_t>(left, 512))
            blocks.push_back(std::min<std::size_t>(left, 512));
        blocks.push_back(12);
        EXPECT_EQ(Writes(), blocks);

        EXPECT_TRUE(form->Action("PatternSend1")->isEnabled());
        EXPECT_TRUE(form->findChild<QToolBar*>("tbMode")->isEnabled());
        EXPECT_EQ(form->Link().ErrorReplyReceived(), 0);
        EXPECT_EQ(form->findChild<TprogForm*>(), nullptr);
        form.reset();
        platform::ClearRecordedMessageBoxes();
    }
}

TEST_F(DesignTransferTest, PastMachineGetsNoStateRequest) {
    // A machine that never answers would be "busy" if it were asked.
    machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Silent);
    LinkSettings::Write(LinkSettings::MachineType, std::string(LinkSettings::kMachinePast));
    LinkSettings::Write(LinkSettings::Qm1Wr, 1);
    StartForm();
    const fs::path path = folder / "p.DSZ";
    testsupport::WriteFileBytes(path, DstFile(400));
    Open(path);
    form->Action("PatternSend1")->trigger();
    const Bytes expected = ExpectedStream(false, nullptr, testsupport::ReadFileBytes(path), 512);
    EXPECT_EQ(Received(expected.size()), expected);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"It was unable to send a setting.", "Complete"}));
}

TEST_F(DesignTransferTest, BusyOrSilentMachineGetsOnlyTheStateRequest) {
    using Answer = testsupport::SimulatedMachine::StateAnswer;
    for (Answer answer : {Answer::Busy, Answer::Silent}) {
        machine->SetStateAnswer(answer);
        StartForm();
        const fs::path path = folder / "b.tap";
        MakeTape(path, 50);
        Open(path);
        Send();
        EXPECT_EQ(Received(StateRequest().size()), StateRequest());
        ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Machine is busy"});
        EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "INFORMATION");
        EXPECT_TRUE(form->Action("PatternSend1")->isEnabled());
        form.reset();
        platform::ClearRecordedMessageBoxes();
    }
}

TEST_F(DesignTransferTest, PastMachineWithoutAnOpenPortIsInterrupted) {
    platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM1",
                                        (folder / "no-such-tty").string());
    LinkSettings::Write(LinkSettings::MachineType, std::string(LinkSettings::kMachinePast));
    StartForm(false);
    const fs::path path = folder / "i.tap";
    MakeTape(path, 50);
    Open(path);
    Send();
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Communication has been interrupted!"});
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
    EXPECT_TRUE(machine->ReceivedBytes().empty());
}

TEST_F(DesignTransferTest, NoDesignWindowAndUsbNotReady) {
    StartForm();
    form->Action("PatternSend1")->setEnabled(true);
    form->Action("PatternSend1")->trigger();
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Pattern is not open!"});
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].icon, platform::BoxIcon::Exclamation);
    EXPECT_TRUE(Received(0).empty());
    form.reset();

    platform::ClearRecordedMessageBoxes();
    LinkSettings::Write(LinkSettings::CommMethod, LinkSettings::kCommUsb);
    StartForm(false);
    const fs::path path = folder / "u.tap";
    MakeTape(path, 50);
    Open(path);
    Send();
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{
                              "USB is not ready. Re-turn on QIMRALink after connect the USB cable."});
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
    EXPECT_TRUE(form->Action("tbtnPatternSend")->isEnabled());
    EXPECT_TRUE(form->findChild<QToolBar*>("tbMode")->isEnabled());
}

// Cancel and an error reply stop the design at a block boundary, without the
// closing zero bytes, and end with "Break off".
TEST_F(DesignTransferTest, CancelAndErrorReplyBreakOff) {
    for (const bool byErrorReply : {false, true}) {
        SCOPED_TRACE(byErrorReply ? "error reply" : "cancel");
        LinkSettings::Write(LinkSettings::Qm1Wr, 1);
        StartForm();
        const fs::path path = folder / "big.dst";
        testsupport::WriteFileBytes(path, DstFile(40000)); // about 230 blocks
        Open(path);
        const Bytes design = testsupport::ReadFileBytes(path);
        const std::size_t lead = 17 + 12; // request and separator

        bool acted = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (acted || Writes().size() < 4) // request, separator and two design blocks
                return;
            acted = true;
            // While the design goes out: the menus and the mode tool bar are
            // off, the progress bar counts the whole file.
            for (QAction* menu : form->menuBar()->actions())
                EXPECT_FALSE(menu->isEnabled()) << menu->text().toStdString();
            EXPECT_FALSE(form->findChild<QToolBar*>("tbMode")->isEnabled());
            if (TprogForm* progress = form->findChild<TprogForm*>()) {
                EXPECT_EQ(progress->ProgBar->maximum(), static_cast<int>(design.size()));
            }
            if (byErrorReply) {
                machine->Send(testsupport::SimulatedMachine::ErrorReply(3));
            } else {
                TprogForm* progress = form->findChild<TprogForm*>();
                ASSERT_NE(progress, nullptr);
                EXPECT_TRUE(progress->btnCansel->isEnabled());
                progress->btnCansel->click();
            }
        });
        watch.start(1);
        Send();
        watch.stop();
        ASSERT_TRUE(acted);

        const Bytes received = Received(lead);
        ASSERT_GT(received.size(), lead);
        const std::size_t sent = received.size() - lead;
        EXPECT_EQ(sent % 512, 0u) << sent;
        EXPECT_GE(sent, 2u * 512);
        EXPECT_LT(sent, design.size() - 512);
        Bytes expected = StateRequest();
        Append(expected, Zeros(12));
        expected.insert(expected.end(), design.begin() + 512,
                        design.begin() + 512 + static_cast<std::ptrdiff_t>(sent));
        EXPECT_EQ(received, expected);

        std::vector<std::string> boxes = BoxTexts();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back(), "Break off");
        if (byErrorReply) {
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
        } else {
            EXPECT_EQ(boxes.size(), 1u);
        }
        EXPECT_EQ(form->Link().ErrorReplyReceived(), 0);
        EXPECT_EQ(form->findChild<TprogForm*>(), nullptr);
        EXPECT_TRUE(form->Action("PatternSend1")->isEnabled());
        EXPECT_TRUE(form->findChild<QToolBar*>("tbMode")->isEnabled());
        form.reset();
        platform::ClearRecordedMessageBoxes();
        std::lock_guard lock(writesMutex);
        writes.clear();
    }
}

// A design on a floppy while the current folder is on a floppy goes out from
// copies in the start folder's floppy folder; a copy of the design that fails
// breaks off, one of its information file leaves it without.
TEST_F(DesignTransferTest, FloppyDesignIsSentFromCopies) {
    const auto [copies, path, info] = OpenFloppyDesign();
    const fs::path startDir = copies.parent_path();

    Send();
    const Bytes design = testsupport::ReadFileBytes(path);
    const Bytes expected = ExpectedStream(true, &info, design, 0);
    EXPECT_EQ(Received(expected.size()), expected);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Complete"});
    EXPECT_EQ(testsupport::ReadFileBytes(startDir / "qmrftemp300" / "f.tap"), design);
    EXPECT_EQ(testsupport::ReadFileBytes(startDir / "qmrftemp300" / "f.qm1"), info);

    // The copy cannot be made: nothing but the state request goes out.
    fs::remove_all(startDir / "qmrftemp300");
    testsupport::WriteFileBytes(startDir / "qmrftemp300", Bytes(1));
    platform::ClearRecordedMessageBoxes();
    ClearReceived();
    Send();
    EXPECT_EQ(Received(StateRequest().size()), StateRequest());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"The device is not ready.", "Break off"}));
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
    EXPECT_TRUE(form->Action("PatternSend1")->isEnabled());

    // The information file cannot be copied (the start folder's drive is
    // full: no file of the process may grow past 2048 bytes during the
    // transfer). The copy an earlier transfer left is not sent as this
    // design's settings: the design goes without them.
    fs::remove(startDir / "qmrftemp300");
    fs::create_directory(startDir / "qmrftemp300");
    testsupport::WriteFileBytes(startDir / "qmrftemp300" / "f.qm1", Bytes(3072, 0xEE));
    ASSERT_LT(design.size(), 2048u);
    platform::ClearRecordedMessageBoxes();
    ClearReceived();
    testsupport::WithFileSizeLimit(2048, [&] { Send(); });
    const Bytes withoutInfo = ExpectedStream(true, nullptr, design, 0);
    EXPECT_EQ(Diff(Received(withoutInfo.size()), withoutInfo), "same");
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"It was unable to send a setting.", "Complete"}));
    EXPECT_FALSE(fs::exists(startDir / "qmrftemp300" / "f.qm1"));
}

// Links planted in the floppy folder under the copies' names are replaced,
// never written through; a floppy folder that is itself a link is not used.
TEST_F(DesignTransferTest, FloppyCopiesReplacePlantedLinks) {
    const auto [copies, path, info] = OpenFloppyDesign();
    const fs::path victim = folder / "victim";
    const Bytes victimBytes{'k', 'e', 'e', 'p'};
    testsupport::WriteFileBytes(victim, victimBytes);
    fs::create_directories(copies);
    fs::create_symlink(victim, copies / "f.tap");
    fs::create_symlink(victim, copies / "f.qm1");

    Send();
    const Bytes design = testsupport::ReadFileBytes(path);
    const Bytes expected = ExpectedStream(true, &info, design, 0);
    EXPECT_EQ(Received(expected.size()), expected);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Complete"});
    EXPECT_EQ(testsupport::ReadFileBytes(victim), victimBytes);
    for (const char* name : {"f.tap", "f.qm1"})
        EXPECT_FALSE(fs::is_symlink(copies / name)) << name;
    EXPECT_EQ(testsupport::ReadFileBytes(copies / "f.tap"), design);
    EXPECT_EQ(testsupport::ReadFileBytes(copies / "f.qm1"), info);

    // The floppy folder is a link to another folder: nothing is copied there
    // and nothing but the state request goes out.
    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directories(elsewhere);
    fs::remove_all(copies);
    fs::create_directory_symlink(elsewhere, copies);
    platform::ClearRecordedMessageBoxes();
    ClearReceived();
    Send();
    EXPECT_EQ(Received(StateRequest().size()), StateRequest());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"The device is not ready.", "Break off"}));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// ---- The serial line's own pace, and failures part way ----

// A full information file at 4800 baud takes longer than one write time-out
// and arrives whole; a machine that holds CTS past the time-out, during the
// information file or the design, ends the transfer as interrupted, without
// the design's closing zero bytes. The program's clock runs at half the
// real speed (half a minute of line time takes a minute): the machine's
// state answer has 1 s of it, a round trip through the pseudo-terminal that a
// loaded PC has been seen to hold up for longer than a real second, and a
// 512-byte piece at 4800 baud takes 1.1 s of its 3 s.
TEST_F(DesignTransferTest, SlowLineAndHeldCts) {
    testsupport::TimeScaleScope slowClock(2.0);
    testsupport::SerialLine serialLine;
    line = &serialLine;
    LinkSettings::Write(LinkSettings::SpeedBaud, 4800);
    LinkSettings::Write(LinkSettings::Qm1Wr, 0);
    const fs::path path = folder / "slow.dst";
    testsupport::WriteFileBytes(path, DstFile(512)); // 1536 bytes after the header
    Bytes info(3072);
    for (std::size_t i = 0; i < info.size(); ++i)
        info[i] = static_cast<std::uint8_t>(i % 253 + 2);
    testsupport::WriteFileBytes(folder / "slow.qm1", info);
    const Bytes design = testsupport::ReadFileBytes(path);
    const Bytes whole = ExpectedStream(true, &info, design, 512);

    StartForm();
    Open(path);
    auto began = std::chrono::steady_clock::now();
    Send();
    const std::string took = "the transfer took " + Since(began);
    EXPECT_EQ(Diff(Received(whole.size()), whole), "same");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Complete"}) << took << "; " << LinkState();

    struct Case {
        const char* when;
        std::size_t holdAfter; // bytes of the stream out before the machine holds CTS
    };
    const std::size_t lead = 17 + 3072 + 12 + 12;
    for (const Case& c : {Case{"information file", 17 + 1024}, Case{"design", lead + 512}}) {
        SCOPED_TRACE(c.when);
        platform::ClearRecordedMessageBoxes();
        ClearReceived();
        line->HoldCtsAfter(c.holdAfter, 4000);
        // Nothing of a broken transfer goes out once the operator has been
        // told: no writer is left and nothing waits on the line.
        bool pendingAtMessage = true;
        std::size_t onWireAtMessage = 0;
        platform::SetMessageBoxHook([&](const platform::MessageBoxRequest&) {
            pendingAtMessage = form->Link().WriterBusy() || form->Link().Port().OutputQueued() > 0;
            onWireAtMessage = OnWire();
            return platform::IdOk;
        });
        began = std::chrono::steady_clock::now();
        Send();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Communication has been interrupted!"})
            << "the transfer took " << Since(began) << "; " << LinkState();
        EXPECT_FALSE(pendingAtMessage);
        const Bytes received = Received(c.holdAfter);
        ASSERT_GE(received.size(), c.holdAfter);
        EXPECT_LT(received.size(), whole.size());
        // Up to the hold the stream is the right one; whole pieces only.
        EXPECT_TRUE(std::equal(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(c.holdAfter),
                               whole.begin()));
        if (c.holdAfter >= lead) {
            EXPECT_EQ(Diff(received, Bytes(whole.begin(),
                                           whole.begin() + static_cast<std::ptrdiff_t>(received.size()))),
                      "same");
        } else {
            EXPECT_LE(received.size(), 17u + 3072u + 12u); // no design byte
        }
        EXPECT_TRUE(form->Action("PatternSend1")->isEnabled());
        // Once the machine lets go of CTS, nothing more follows.
        began = std::chrono::steady_clock::now();
        ASSERT_TRUE(PumpUntil([&] { return !line->Holding(); }, testsupport::Generous(1000)))
            << Waited(began, testsupport::Generous(1000)) << " for the machine to let go of CTS; "
            << LinkState();
        EXPECT_EQ(Received(0).size(), onWireAtMessage)
            << "bytes at the machine once the link is quiet, against those on the wire at the message";
    }
    line = nullptr;
}

// A design file that cannot be read to its end (a disk pulled out, a file cut
// short by another program while the send reads it) is no complete design.
TEST_F(DesignTransferTest, DesignThatCannotBeReadToItsEndIsInterrupted) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    LinkSettings::Write(LinkSettings::Qm1Wr, 1);
    StartForm();
    const Bytes design = DstFile(40000);
    share.AddFile("cut.dst", design);
    Open(share / "cut.dst");
    // The send's first read of the design waits until the file has been cut.
    share.HoldAfterReads(0);
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    bool cut = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (cut || share.Waiting() == 0)
            return;
        cut = true;
        share.AddFile("cut.dst", Bytes(design.begin(), design.begin() + 20000));
        share.Release();
    });
    watch.start(1);
    Send();
    watch.stop();
    guard.End();
    ASSERT_TRUE(cut);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Communication has been interrupted!"});
    const Bytes received = Received(17 + 12);
    const std::size_t lead = 17 + 12;
    ASSERT_GT(received.size(), lead);
    EXPECT_LT(received.size() - lead, design.size() - 512);
    // Design bytes to the end of what could be read; no closing zero bytes.
    Bytes expected = StateRequest();
    Append(expected, Zeros(12));
    expected.insert(expected.end(), design.begin() + 512,
                    design.begin() + 512 + static_cast<std::ptrdiff_t>(received.size() - lead));
    EXPECT_EQ(Diff(received, expected), "same");
}

// A design on a share answering each call after 0.3 s goes to the machine
// byte for byte, its information file first: its files are read off the main
// thread while a box shows that it works, and the main thread keeps its event
// loop until the transfer starts (the progress window). The share turns
// quick once the box has been up a while, so the test waits for a handful of
// slow calls, not for all of them.
TEST_F(DesignTransferTest, ADesignOnASlowShareGoesWholeWithoutHoldingTheWindow) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    LinkSettings::Write(LinkSettings::Qm1Wr, 0);
    LinkSettings::Write(LinkSettings::MachineType, std::string(LinkSettings::kMachinePast)); // no state wait
    LinkSettings::Write(LinkSettings::SpeedBaud, 115200);
    StartForm();
    const Bytes design = testsupport::ReadFileBytes(MakeTape(folder / "s.tap", 40));
    Bytes info(3072);
    for (std::size_t i = 0; i < info.size(); ++i)
        info[i] = static_cast<std::uint8_t>(i % 241 + 3);
    share.AddFile("s.tap", design);
    share.AddFile("s.qm1", info);
    Open(share / "s.tap");
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    int boxes = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "FileWaitBox" && window->isVisible() && ++boxes == 1)
                share.AnswerSlowly(std::chrono::milliseconds(0));
    });
    // Measured up to the progress window's showing: the transfer that follows
    // is the link's work, not a wait for the share.
    struct TOnProgress : QObject {
        std::function<void()> what;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (what && event->type() == QEvent::Show && qobject_cast<TprogForm*>(object))
                std::exchange(what, nullptr)();
            return false;
        }
    } onProgress;
    testsupport::MainThreadWaits waits;
    double longest = -1;
    onProgress.what = [&] {
        waits.Note();
        longest = waits.LongestMs();
    };
    qApp->installEventFilter(&onProgress);
    share.AnswerSlowly(std::chrono::milliseconds(300));
    watch.start(10);
    Send();
    qApp->removeEventFilter(&onProgress);
    watch.stop();
    const bool fired = guard.Fired();
    guard.End();
    share.Release();
    EXPECT_FALSE(fired) << "the send waited for the share";
    EXPECT_GE(boxes, 1);
    EXPECT_GE(longest, 0) << "the transfer did not start";
    EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
    const Bytes expected = ExpectedStream(false, &info, design, 0);
    EXPECT_EQ(Diff(Received(expected.size()), expected), "same");
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Complete"});
}
