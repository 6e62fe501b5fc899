// The USB link against the simulated machine on the in-process pipe pair:
// frames assembled from the reads, the design transfer's exact bytes and
// every end of it, the link lost and found again, commands and replies while
// the cable comes and goes, and the real libusb device that is not there.
#include "link/UsbLink.h"
#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "link/MainForm.h"
#include "link/ModeSettingForm.h"
#include "interfaces/ReplyTargets.h"
#include "machine/CommandFrame.h"
#include "machine/ReplyFrame.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/SerialPort.h"
#include "platform/Settings.h"
#include "platform/Storage.h"
#include "platform/UsbPipes.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <numeric>
#include <thread>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testsupport::SimulatedMachine;

namespace {

const std::string kNotReady = "USB is not ready. Re-turn on QIMRALink after connect the USB cable.";

// The console as the dispatcher sees it, recording the stitches replies ("PH" FF).
struct ConsoleRecorder : TRemoteMainReplies {
    std::vector<Bytes> frames;
    std::uint8_t IsPatternListOpen() const override { return 0; }
    std::uint8_t IsNeedleOpen() const override { return 0; }
    std::uint8_t IsCreateOpen() const override { return 0; }
    std::uint8_t IsProductionOpen() const override { return 0; }
    std::uint8_t IsAdjustOpen() const override { return 0; }
    std::uint8_t IsRepeatOpen() const override { return 0; }
    std::uint8_t IsOffsetOpen() const override { return 0; }
    std::uint8_t IsFrameOutOpen() const override { return 0; }
    std::uint8_t IsOriginOpen() const override { return 0; }
    std::uint8_t IsDirectOpen() const override { return 0; }
    void OnStitchesReply(const TReplyFrame& frame) override { frames.push_back(frame.Bytes()); }
    void OnMachineInfo(const TReplyFrame&) override {}
    void OnNeedleReply(const TReplyFrame&) override {}
    void OnPatternListReply(const TReplyFrame&) override {}
    void OnSpeedReply(const TReplyFrame&) override {}
    void OnSpeedStitchesReply(const TReplyFrame&) override {}
    void OnCreateSettingsReply(const TReplyFrame&) override {}
    void OnDesignTopReply(const TReplyFrame&) override {}
    void OnDialogReply(RemoteDialogKind, const TReplyFrame&) override {}
};

Bytes Stitches(const Bytes& data) {
    return SimulatedMachine::Reply('M', 'P', 'H', 0xFF, data);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A DST-family design: a header of 512 spaces, plain stitches, the end record.
Bytes DstDesign(std::size_t size) {
    Bytes file(512, ' ');
    while (file.size() + 3 < size) {
        const std::size_t i = file.size();
        file.insert(file.end(),
                    {static_cast<std::uint8_t>(i % 5), static_cast<std::uint8_t>(i % 3 << 2), 0x03});
    }
    file.insert(file.end(), {0x00, 0x00, 0xF3});
    return file;
}

std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const platform::MessageBoxRequest& box : platform::RecordedMessageBoxes())
        texts.push_back(box.text);
    return texts;
}

class UsbLinkTest : public ::testing::Test {
protected:
    // A send first asks the machine's state, which must answer within 3 s: at
    // the real clock a loaded PC keeps that window.
    testsupport::RealTimeScope realTime;

    void SetUp() override {
        testsupport::ClearSettings();
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        LinkSettings::Write(LinkSettings::CommMethod, LinkSettings::kCommUsb);
        auto transport = std::make_unique<testsupport::UsbPairTransport>();
        pair = transport->Pair();
        platform::SetUsbDeviceHook([p = pair] { return p->MakeDevice(); });
        machine = std::make_unique<SimulatedMachine>(std::move(transport));
    }
    void TearDown() override {
        form.reset();
        machine.reset();
        platform::SetUsbDeviceHook(nullptr);
        platform::SetMessageBoxHook(nullptr);
        platform::ClearStorageOverrides();
    }

    void StartForm() {
        form = std::make_unique<TMainForm>();
        form->FormCreate();
        form->show();
    }
    bool LinkUp() const { return Indicator()->isVisible() && form->IsUsbOpen() && form->UsbActive(); }
    QLabel* Indicator() const { return form->findChild<QLabel*>("pnlReceive"); }
    QTimer* Watch() const { return form->findChild<QTimer*>("tmUSBwatch"); }
    QWidget* ProgressPanel() const { return form->findChild<QWidget*>("pnlProg"); }

    template <typename Pred> bool PumpUntil(Pred pred, int timeoutMs = 3000) {
        return testsupport::PumpUntil(pred, timeoutMs);
    }

    // Records the console's replies in remote mode.
    void RecordReplies() {
        form->SetRemoteMode(true);
        form->Link().Targets().frmRemoteMain = &console;
    }

    // A design window on a DST design of `size` bytes, with or without an information file.
    fs::path OpenDesign(const char* name, std::size_t size, const Bytes* info) {
        const fs::path path = folder / name;
        testsupport::WriteFileBytes(path, DstDesign(size));
        const fs::path infoPath = fs::path(path).replace_extension(".qm1");
        if (info)
            testsupport::WriteFileBytes(infoPath, *info);
        EXPECT_TRUE(form->OpenDesignByName(path.string()));
        platform::ClearRecordedMessageBoxes();
        machine->ClearReceived();
        pair->ClearWriteSizes();
        return path;
    }
    void Send() { form->Action("tbtnPatternSend")->trigger(); }
    bool CommandsBack() const {
        for (QAction* menu : form->menuBar()->actions())
            if (!menu->isEnabled())
                return false;
        return form->findChild<QToolBar*>("tbMode")->isEnabled() &&
               form->Action("tbtnPatternSend")->isEnabled();
    }

    testsupport::CurrentFolderScope currentFolder; // a floppy test makes its folders current
    testsupport::TempFolder folder;
    std::shared_ptr<platform::UsbPipePair> pair;
    std::unique_ptr<SimulatedMachine> machine;
    std::unique_ptr<TMainForm> form;
    ConsoleRecorder console;
};

} // namespace

// ---- Frames from the reads ----

TEST_F(UsbLinkTest, FramesAreAssembledFromTheReads) {
    StartForm();
    ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }));
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
    RecordReplies();

    const Bytes a = Stitches({1, 2, 3}), b = Stitches({4}), c = Stitches({5, 6});
    // A frame too long for the 4096-byte buffer, whose data looks like a frame.
    Bytes oversized = {'U', '>', 'U', 'M', 0x88, 0x13};
    oversized.insert(oversized.end(), b.begin(), b.end());
    oversized.resize(6 + 5000, 0x55);
    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        std::vector<Bytes> frames;
        std::vector<std::string> boxes;
    };
    const std::vector<Case> cases = {
        {"split over reads",
         {Bytes(a.begin(), a.begin() + 4), Bytes(a.begin() + 4, a.begin() + 7),
          Bytes(a.begin() + 7, a.end())},
         {a},
         {}},
        {"leading zeros", {Join({Bytes(5, 0), a})}, {a}, {}},
        {"two frames in one read", {Join({a, b})}, {a, b}, {}},
        // An error frame of length 0 ends with its seventh byte; the next frame follows at once.
        {"length 0", {Join({{'U', '>', 'U', 'E', 0, 0, 'X'}, c})}, {c}, {"E-???"}},
        {"over 4096 bytes",
         {Bytes(oversized.begin(), oversized.begin() + 1024),
          Bytes(oversized.begin() + 1024, oversized.end()), c},
         {c},
         {}},
    };
    const Bytes sentinel = Stitches({0xEE});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.frames.clear();
        platform::ClearRecordedMessageBoxes();
        testsupport::ReplyScript script;
        for (const Bytes& packet : c.packets)
            script.push_back({packet, 0});
        script.push_back({sentinel, 0});
        machine->Send(script);
        ASSERT_TRUE(PumpUntil([&] { return !console.frames.empty() && console.frames.back() == sentinel; }));
        console.frames.pop_back();
        EXPECT_EQ(console.frames, c.frames);
        const std::vector<std::string> boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(boxes[i].rfind(c.boxes[i], 0), 0u) << boxes[i];
    }

    // The indicator turns green when a frame has been handed over and grey at
    // a tick that finds none.
    const QColor grey(192, 192, 192);
    QSignalSpy colours(&form->UsbLink(), &TUsbLink::IndicatorGreen);
    machine->Send(Bytes(a.begin(), a.begin() + 5));
    EXPECT_TRUE(PumpUntil([&] { return Indicator()->palette().color(QPalette::Window) == grey; }));
    console.frames.clear();
    colours.clear();
    machine->Send(Bytes(a.begin() + 5, a.end()));
    EXPECT_TRUE(PumpUntil([&] { return console.frames.size() == 1; }));
    EXPECT_EQ(console.frames.front(), a);
    EXPECT_TRUE(PumpUntil([&] {
        return std::any_of(colours.begin(), colours.end(),
                           [](const QList<QVariant>& emitted) { return emitted.at(0).toBool(); });
    }));
}

// ---- Design transfer ----

TEST_F(UsbLinkTest, DesignAndInformationFileGoOutInThe1024ByteWrites) {
    // The state probe's window holds on a loaded machine at this scale.
    testsupport::TimeScaleScope clock(0.5);
    Bytes info(3072);
    for (std::size_t i = 0; i < info.size(); ++i)
        info[i] = static_cast<std::uint8_t>(i % 253 + 1);
    struct Case {
        int qm1Wr;
        bool infoFile;
    };
    // The information switch does not matter over USB.
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{0, false}, Case{1, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "Qm1Wr " << c.qm1Wr << (c.infoFile ? " with" : " without") << " file");
        LinkSettings::Write(LinkSettings::Qm1Wr, c.qm1Wr);
        StartForm();
        ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }));
        const fs::path path =
            OpenDesign(c.infoFile ? "with.dst" : "without.dst", 2048, c.infoFile ? &info : nullptr);
        const Bytes design = testsupport::ReadFileBytes(path);
        ASSERT_EQ(design.size(), 2048u);

        Send();
        ASSERT_TRUE(PumpUntil([&] { return !platform::RecordedMessageBoxes().empty(); }));
        Bytes expected(CommandFrame::kStateRequest.begin(), CommandFrame::kStateRequest.end());
        std::vector<std::size_t> writes = {17};
        if (c.infoFile) {
            expected = Join({expected, Bytes(12, 0), info});
            writes.insert(writes.end(), {12, 1024, 1024, 1024});
        }
        expected = Join({expected, Bytes(12, 0), Bytes(design.begin() + 512, design.end())});
        writes.insert(writes.end(), {12, 1024, 512});
        EXPECT_EQ(expected.size(), c.infoFile ? 4649u : 1565u);
        ASSERT_TRUE(machine->WaitForBytes(expected.size(), 30000))
            << machine->ReceivedBytes().size() << " of " << expected.size() << " bytes came; boxes: "
            << testing::PrintToString(BoxTexts());
        EXPECT_EQ(machine->ReceivedBytes(), expected);
        EXPECT_EQ(pair->WriteSizes(), writes);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Complete"});
        EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "INFORMATION");

        QProgressBar* bar = form->findChild<QProgressBar*>("ProgBar2");
        EXPECT_EQ(bar->maximum(), 2048);
        EXPECT_EQ(bar->value(), 2048);
        EXPECT_FALSE(ProgressPanel()->isVisible());
        EXPECT_TRUE(CommandsBack());
        form.reset();
        platform::ClearRecordedMessageBoxes();
    }
}

// The machine's state before a USB transfer: a busy or silent machine gets only
// the state request; a "PAST" machine is not asked and gets the design.
TEST_F(UsbLinkTest, MachineStateDecidesWhetherTheDesignGoes) {
    using Answer = SimulatedMachine::StateAnswer;
    struct Case {
        const char* name;
        bool past;
        Answer answer;
        std::vector<std::size_t> writes;
        std::string box;
    };
    const std::vector<Case> cases = {
        {"busy", false, Answer::Busy, {17}, "Machine is busy"},
        {"silent", false, Answer::Silent, {17}, "Machine is busy"},
        {"PAST, not asked", true, Answer::Silent, {12, 1024, 512}, "Complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkSettings::Write(LinkSettings::MachineType,
                            std::string(c.past ? LinkSettings::kMachinePast : LinkSettings::kMachineTwoWay));
        machine->SetStateAnswer(c.answer);
        StartForm();
        ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }));
        OpenDesign("s.dst", 2048, nullptr);
        Send();
        ASSERT_TRUE(PumpUntil([&] { return !platform::RecordedMessageBoxes().empty(); }));
        EXPECT_TRUE(PumpUntil([&] { return CommandsBack(); }));
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.box});
        EXPECT_EQ(pair->WriteSizes(), c.writes);
        form.reset();
        platform::ClearRecordedMessageBoxes();
    }
}

// Ways a running transfer stops: none of them reports "Complete".
TEST_F(UsbLinkTest, StoppedTransfersNeverReportComplete) {
    enum class Stop { Cancel, ErrorReply, Unplug, Close };
    struct Case {
        const char* name;
        Stop stop;
        std::vector<std::string> boxes;
    };
    const std::vector<Case> cases = {
        {"cancel", Stop::Cancel, {}},
        {"error reply", Stop::ErrorReply, {"E-3"}},
        {"cable pulled", Stop::Unplug, {kNotReady}},
        {"window closed", Stop::Close, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair->Plug();
        pair->SetWriteDelayMs(0);
        StartForm();
        ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }));
        const fs::path path = OpenDesign("big.dst", 200 * 1024, nullptr);
        // A slow device, so that the transfer is still under way when it is stopped.
        pair->SetWriteDelayMs(40);
        Send();
        ASSERT_TRUE(ProgressPanel()->isVisible());
        EXPECT_FALSE(form->findChild<QToolBar*>("tbMode")->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return pair->WriteSizes().size() >= 5; }, 10000));

        switch (c.stop) {
        case Stop::Cancel:
            QTest::mouseClick(form->findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
            break;
        case Stop::ErrorReply:
            machine->Send(SimulatedMachine::ErrorReply(3));
            break;
        case Stop::Unplug:
            pair->Unplug();
            break;
        case Stop::Close:
            form->close();
            break;
        }
        ASSERT_TRUE(PumpUntil([&] { return !form->UsbLink().DesignSendRunning(); }, 10000));
        if (!c.boxes.empty()) {
            EXPECT_TRUE(PumpUntil([&] { return platform::RecordedMessageBoxes().size() >= c.boxes.size(); }));
        }
        if (c.stop != Stop::Close) {
            // The thread's end is handled: the panel goes and the commands come back.
            EXPECT_TRUE(PumpUntil([&] { return !ProgressPanel()->isVisible() && CommandsBack(); }));
        }
        const std::vector<std::string> boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(boxes[i].rfind(c.boxes[i], 0), 0u) << boxes[i];
        if (c.stop == Stop::ErrorReply) {
            EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
        }
        if (c.stop == Stop::Unplug) {
            EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "INFORMATION");
            EXPECT_EQ(platform::RecordedMessageBoxes()[0].icon, platform::BoxIcon::Stop);
        }
        EXPECT_LT(pair->WriteSizes().size(), 2u + 200);
        if (c.stop != Stop::Close) {
            EXPECT_FALSE(ProgressPanel()->isVisible());
            EXPECT_TRUE(CommandsBack());
        }
        form.reset();
        platform::ClearRecordedMessageBoxes();
    }
}

// A write that fails: part-way through the information file the Send command
// ends the transfer as interrupted at once; during the design the send thread
// reports it, the write pipe is closed, and commands then find the link not ready.
TEST_F(UsbLinkTest, FailedWritesReportNotReady) {
    const Bytes info(3072, 0x11);
    const std::string kInterrupted = "Communication has been interrupted!";
    struct Case {
        const char* name;
        int goodWrites;
        std::string box, caption;
        bool writePipeClosed;
        bool onCdRom; // its information file is looked for in the CD folder, in vain
    };
    const std::vector<Case> cases = {
        {"information file", 3, kInterrupted, "ERROR", false, false},
        {"design", 6, kNotReady, "INFORMATION", true, false},
        {"design after an unsent information file", 3, kNotReady, "INFORMATION", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair->FailWritesAfter(-1);
        platform::ClearStorageOverrides();
        if (c.onCdRom)
            platform::SetStorageOverride(folder.Path(), {platform::DriveType::CdRom, false, {}});
        StartForm();
        ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }));
        OpenDesign("f.dst", 4096, &info);
        pair->FailWritesAfter(c.goodWrites);
        Send();
        ASSERT_TRUE(PumpUntil([&] { return !platform::RecordedMessageBoxes().empty(); }));
        EXPECT_TRUE(PumpUntil([&] { return !ProgressPanel()->isVisible() && CommandsBack(); }));
        ASSERT_EQ(BoxTexts(), std::vector<std::string>{c.box});
        EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, c.caption);
        EXPECT_FALSE(ProgressPanel()->isVisible());
        EXPECT_TRUE(CommandsBack());
        EXPECT_EQ(form->IsUsbOpen(), !c.writePipeClosed);
        if (c.writePipeClosed) {
            const auto& request = CommandFrame::kStateRequest;
            EXPECT_EQ(form->SendCommand(static_cast<unsigned>(request.size()), request.data()),
                      TMachineLink::kSendUsbNotReady);
            // The Send and Remote commands find the link not ready, under "ERROR".
            for (const char* command : {"tbtnPatternSend", "tbtnRemoteMode"}) {
                SCOPED_TRACE(command);
                platform::ClearRecordedMessageBoxes();
                form->Action(command)->trigger();
                ASSERT_EQ(BoxTexts(), std::vector<std::string>{kNotReady});
                EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
                EXPECT_TRUE(CommandsBack());
            }
            EXPECT_TRUE(form->Action("tbtnSendMode")->isChecked());
        }
        form.reset();
        platform::ClearRecordedMessageBoxes();
    }
}

// One write of the information file fails and the pipe works again: the
// stream is broken, so neither the rest of the settings nor the design follows.
// A floppy design whose information file could not be copied goes without
// its settings and says so before "Complete".
TEST_F(UsbLinkTest, ABrokenInformationFileEndsTheTransferAndAnUncopiedOneIsReported) {
    Bytes info(3072);
    for (std::size_t i = 0; i < info.size(); ++i)
        info[i] = static_cast<std::uint8_t>(i % 251 + 1);
    StartForm();
    ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }));
    OpenDesign("f.dst", 1536, &info);
    pair->FailOneWriteAfter(3); // state request, separator, first kilobyte of the settings
    Send();
    ASSERT_TRUE(PumpUntil([&] { return !platform::RecordedMessageBoxes().empty(); }));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Communication has been interrupted!"});
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
    EXPECT_EQ(pair->WriteSizes(), (std::vector<std::size_t>{17, 12, 1024}));
    EXPECT_FALSE(form->UsbLink().DesignSendRunning());
    EXPECT_FALSE(ProgressPanel()->isVisible());
    EXPECT_TRUE(CommandsBack());
    EXPECT_TRUE(form->IsUsbOpen());

    // On a floppy, with the start folder's drive full: the information file's copy fails.
    const fs::path startDir = folder / "start";
    const fs::path floppy = folder / "floppy";
    fs::create_directories(startDir);
    fs::create_directories(floppy);
    const fs::path before = fs::current_path();
    fs::current_path(startDir);
    form.reset();
    StartForm();
    ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }));
    platform::SetStorageOverride(floppy, {platform::DriveType::Removable, true, {}});
    const fs::path path = floppy / "f.dst";
    testsupport::WriteFileBytes(path, DstDesign(1536));
    testsupport::WriteFileBytes(floppy / "f.qm1", info);
    ASSERT_TRUE(form->OpenDesignByName(path.string()));
    platform::ClearRecordedMessageBoxes();
    pair->ClearWriteSizes();
    fs::current_path(floppy);
    testsupport::WithFileSizeLimit(2048, [&] { Send(); });
    fs::current_path(before);
    ASSERT_TRUE(PumpUntil([&] { return platform::RecordedMessageBoxes().size() >= 2; }));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"It was unable to send a setting.", "Complete"}));
    // The state request, the separator and the design without its header: no settings.
    const std::vector<std::size_t> writes = pair->WriteSizes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], 17u);
    EXPECT_EQ(writes[1], 12u);
    EXPECT_EQ(std::accumulate(writes.begin(), writes.end(), std::size_t{0}),
              17 + 12 + testsupport::ReadFileBytes(path).size() - 512);
}

// The machine's error reply while a design write is under way: the main
// window tells the operator at once and does not wait for that write to end.
TEST_F(UsbLinkTest, AnErrorReplyDuringASlowWriteIsShownWithoutWaitingForIt) {
    bool writeStillUnderWay = false;
    platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
        if (box.caption == "ERROR")
            writeStillUnderWay = form->UsbLink().DesignSendRunning();
        return platform::IdOk;
    });
    StartForm();
    ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }));
    OpenDesign("slow.dst", 8 * 1024, nullptr);
    pair->SetWriteDelayMs(300);
    Send();
    ASSERT_TRUE(PumpUntil([&] { return pair->WriteSizes().size() >= 3; }, 10000)); // a design piece went
    pair->SetWriteDelayMs(600000); // the next write is held until the error has been shown
    machine->Send(SimulatedMachine::ErrorReply(3));
    ASSERT_TRUE(PumpUntil([&] { return !platform::RecordedMessageBoxes().empty(); }, 10000));
    EXPECT_TRUE(writeStillUnderWay);
    pair->SetWriteDelayMs(0); // and lets go
    ASSERT_TRUE(PumpUntil([&] { return !form->UsbLink().DesignSendRunning(); }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return CommandsBack(); }, 5000));
    EXPECT_EQ(BoxTexts().size(), 1u);
    EXPECT_FALSE(ProgressPanel()->isVisible());
}

// A design file that has gone by the time the send thread opens it: the
// operator is told, the panel goes and the commands come back.
TEST_F(UsbLinkTest, MissingDesignFileEndsTheTransfer) {
    StartForm();
    ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }));
    const fs::path path = OpenDesign("gone.dst", 2048, nullptr);
    fs::remove(path);
    Send();
    ASSERT_TRUE(PumpUntil([&] { return !platform::RecordedMessageBoxes().empty(); }));
    EXPECT_TRUE(PumpUntil([&] { return !ProgressPanel()->isVisible() && CommandsBack(); }));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Pattern is not found."});
    EXPECT_EQ(pair->WriteSizes(), (std::vector<std::size_t>{17, 12}));
    EXPECT_FALSE(ProgressPanel()->isVisible());
    EXPECT_TRUE(CommandsBack());
}

// ---- Detection, loss and re-detection ----

TEST_F(UsbLinkTest, LinkIsLostAndFoundAgain) {
    const std::vector<std::string> notReady = {kNotReady};
    struct Case {
        const char* name;
        bool denied;
        std::string text;
        std::string caption;
    };
    const std::vector<Case> starts = {
        {"no device", false, kNotReady, "INFORMATION"},
        {"device not permitted", true, "USB Open failed\n0000:0000: access denied", "ERROR"},
    };
    for (const Case& c : starts) {
        SCOPED_TRACE(c.name);
        pair->Unplug();
        if (c.denied) {
            pair->Plug();
            pair->SetAccessDenied(true);
        }
        StartForm();
        ASSERT_EQ(BoxTexts(), std::vector<std::string>{c.text});
        EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, c.caption);
        EXPECT_FALSE(Indicator()->isVisible());
        EXPECT_TRUE(Watch()->isActive());
        EXPECT_EQ(Watch()->interval(), platform::ScaledInterval(3000));
        const auto& request = CommandFrame::kStateRequest;
        EXPECT_EQ(form->SendCommand(static_cast<unsigned>(request.size()), request.data()),
                  TMachineLink::kSendUsbNotReady);

        // The watch finds the device once it is there.
        pair->Plug();
        pair->SetAccessDenied(false);
        ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }, 6000));
        EXPECT_TRUE(PumpUntil([&] { return !Watch()->isActive(); }));
        form.reset();
        platform::ClearRecordedMessageBoxes();
    }

    StartForm();
    ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }));
    EXPECT_EQ(form->ProbeMachine(), ProbeOutcome::Asked);
    EXPECT_EQ(form->MachineStateValue(), TMachineLink::kStateReady);
    // A block longer than the command buffer is refused; one that fits goes whole.
    const Bytes block(1025, 0x42);
    machine->ClearReceived();
    EXPECT_EQ(form->SendCommand(1025, block.data()), TMachineLink::kSendInterrupted);
    EXPECT_EQ(form->SendCommand(1024, block.data()), TMachineLink::kSendHandedOver);
    ASSERT_TRUE(machine->WaitForBytes(1024, 30000));
    EXPECT_EQ(machine->ReceivedBytes(), Bytes(1024, 0x42));

    // The cable is pulled: the indicator goes, the watch looks every 3000 ms.
    pair->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return !Indicator()->isVisible(); }));
    EXPECT_FALSE(form->UsbActive());
    EXPECT_TRUE(Watch()->isActive());
    EXPECT_EQ(Watch()->interval(), platform::ScaledInterval(3000));
    EXPECT_EQ(form->SendCommand(1024, block.data()), TMachineLink::kSendUsbNotReady);
    // Another method hides the indicator; back on USB it shows with the link.
    form->SetCommMethod(LinkSettings::kCommUsb);
    EXPECT_FALSE(Indicator()->isVisible());
    // Plugged in again: both pipes reopen, the replies come back.
    pair->Plug();
    ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }, 6000));
    form->SetCommMethod(LinkSettings::kCommUsb);
    EXPECT_TRUE(Indicator()->isVisible());
    EXPECT_EQ(form->ProbeMachine(), ProbeOutcome::Asked);
    EXPECT_EQ(form->MachineStateValue(), TMachineLink::kStateReady);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

// The Options dialog switches between a serial method and USB: the USB link
// starts when the device is there, says why not and keeps the dialog open when
// it is not, and lets the device go when a serial method is chosen.
TEST_F(UsbLinkTest, OptionsSwitchBetweenSerialAndUsb) {
    LinkSettings::Write(LinkSettings::CommMethod, LinkSettings::kCommRs232c);
    platform::IniSettings().WriteString(platform::kPortDeviceSection, "COM1", (folder / "no-tty").string());
    StartForm();
    EXPECT_FALSE(Indicator()->isVisible());
    auto choose = [&](int method) {
        int result = -1;
        platform::SetModalHook([&](QDialog& dialog) {
            auto& options = dynamic_cast<TfrmModeSetting&>(dialog);
            options.CommunicationItem(method)->click();
            options.btnModSetOk->click();
            result = options.result();
            return result;
        });
        form->Action("Setting3")->trigger();
        platform::SetModalHook(nullptr);
        return result;
    };

    EXPECT_EQ(choose(LinkSettings::kCommUsb), QDialog::Accepted);
    EXPECT_EQ(form->GetCommMethod(), LinkSettings::kCommUsb);
    EXPECT_TRUE(LinkUp());
    EXPECT_EQ(form->ProbeMachine(), ProbeOutcome::Asked);
    EXPECT_EQ(form->MachineStateValue(), TMachineLink::kStateReady);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());

    EXPECT_EQ(choose(LinkSettings::kCommRs232c), QDialog::Accepted);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Remove a cable after you finished this software."});
    EXPECT_FALSE(form->IsUsbOpen());
    EXPECT_FALSE(form->UsbActive());
    EXPECT_FALSE(Indicator()->isVisible());

    // The cable goes; USB cannot start, the operator is told and stays in the dialog.
    pair->Unplug();
    ASSERT_TRUE(PumpUntil([&] { return !form->UsbLink().IsReadPipeOpen(); }));
    platform::ClearRecordedMessageBoxes();
    EXPECT_NE(choose(LinkSettings::kCommUsb), QDialog::Accepted);
    EXPECT_EQ(form->GetCommMethod(), LinkSettings::kCommRs232c);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNotReady});

    pair->Plug();
    EXPECT_EQ(choose(LinkSettings::kCommUsb), QDialog::Accepted);
    EXPECT_TRUE(LinkUp());
}

// Thousands of commands and replies while the cable comes and goes: no
// deadlock, no crash, and while the link is up no reply is lost or reordered.
TEST_F(UsbLinkTest, CommandsAndRepliesWhileTheCableComesAndGoes) {
    // Every "RCR" request is answered with a stitches reply carrying its number.
    machine->SetResponder([](const testsupport::ReceivedFrame& frame) {
        testsupport::ReplyScript script;
        if (frame.Command() == "RCR" && frame.bytes.size() >= 19)
            script.push_back({Stitches({frame.bytes[17], frame.bytes[18]}), 0});
        return script;
    });
    StartForm();
    RecordReplies();
    std::array<std::uint8_t, CommandFrame::kRequestSize + 2> request{};
    std::copy(CommandFrame::kStateRequest.begin(), CommandFrame::kStateRequest.end(), request.begin());
    request[10] = 7; // length: "RCR", CR, zero and the two number bytes
    request[12] = 'R';
    request[13] = 'C';
    request[14] = 'R';
    constexpr int kCycles = 6;
    constexpr int kPerCycle = 300;
    int number = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }, 6000));
        // Up: every request is answered, in order.
        console.frames.clear();
        std::vector<Bytes> expected;
        for (int i = 0; i < kPerCycle; ++i, ++number) {
            request[17] = static_cast<std::uint8_t>(number);
            request[18] = static_cast<std::uint8_t>(number >> 8);
            ASSERT_EQ(form->SendCommand(static_cast<unsigned>(request.size()), request.data()),
                      TMachineLink::kSendHandedOver);
            expected.push_back(Stitches({request[17], request[18]}));
            if (i % 16 == 0)
                QCoreApplication::processEvents();
        }
        ASSERT_TRUE(PumpUntil([&] { return console.frames.size() >= expected.size(); }, 10000));
        EXPECT_EQ(console.frames, expected);

        // The cable goes and comes back while commands keep coming.
        std::atomic<bool> done{false};
        std::thread cable([&] {
            pair->Unplug();
            platform::SleepMs(50);
            pair->Plug();
            done = true;
        });
        for (int i = 0; i < kPerCycle || !done; ++i) {
            const int result = form->SendCommand(static_cast<unsigned>(request.size()), request.data());
            EXPECT_TRUE(result == TMachineLink::kSendHandedOver || result == TMachineLink::kSendUsbNotReady);
            if (i % 8 == 0)
                QCoreApplication::processEvents();
        }
        cable.join();
        // Replies still in flight have come in once the answer to a last
        // request has: the link keeps their order.
        ASSERT_TRUE(PumpUntil([&] { return LinkUp(); }, 6000));
        request[17] = request[18] = 0xFF;
        const Bytes last = Stitches({0xFF, 0xFF});
        ASSERT_EQ(form->SendCommand(static_cast<unsigned>(request.size()), request.data()),
                  TMachineLink::kSendHandedOver);
        ASSERT_TRUE(
            PumpUntil([&] { return !console.frames.empty() && console.frames.back() == last; }, 6000));
    }
    form.reset();
}

// ---- The real device layer ----

// With libusb and no such device the program starts, says the link is not
// ready, and keeps looking for the device.
TEST(UsbRealDevice, MissingDeviceIsReportedAndWatched) {
    testsupport::ClearSettings();
    platform::SetUsbDeviceHook(nullptr);
    platform::ClearRecordedMessageBoxes();
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    LinkSettings::Write(LinkSettings::CommMethod, LinkSettings::kCommUsb);
    // Ids that no device carries.
    platform::IniSettings().WriteString(platform::kUsbDeviceSection, "VendorId", "fffe");
    platform::IniSettings().WriteString(platform::kUsbDeviceSection, "ProductId", "fffd");
    {
        TMainForm form;
        form.FormCreate();
        form.show();
        ASSERT_EQ(BoxTexts(), std::vector<std::string>{kNotReady});
        EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "INFORMATION");
        QTimer* watch = form.findChild<QTimer*>("tmUSBwatch");
        ASSERT_TRUE(watch->isActive());
        QSignalSpy ticks(watch, &QTimer::timeout);
        EXPECT_TRUE(ticks.wait(testsupport::Generous(3000)));
        EXPECT_TRUE(ticks.wait(testsupport::Generous(3000)));
        EXPECT_TRUE(watch->isActive());
        EXPECT_FALSE(form.findChild<QLabel*>("pnlReceive")->isVisible());
        const auto& request = CommandFrame::kStateRequest;
        EXPECT_EQ(form.SendCommand(static_cast<unsigned>(request.size()), request.data()),
                  TMachineLink::kSendUsbNotReady);
        EXPECT_EQ(BoxTexts().size(), 1u);
    }
    platform::SetMessageBoxHook(nullptr);
}
