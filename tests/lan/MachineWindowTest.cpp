// Machines on loopback connect to the real server: each gets its window, its
// requests, its log, and nothing of another machine's.
#include "lan/ClientConnect.h"
#include "lan/EnvironmentForm.h"
#include "lan/LanSettings.h"
#include "lan/MDIChild.h"
#include "lan-core/MachineLog.h"
#include "lan/MessageBoxes.h"
#include "machine/ReplyFrame.h"
#include "platform/Clock.h"
#include "platform/StartFolder.h"
#include "tests/lan/MachineFixture.h"
#include "tests/support/SimulatedMachine.h"

#include <QAction>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <thread>

namespace {
using namespace lantest;
using testsupport::Bytes;
using testsupport::PumpUntil;
using testsupport::TcpTransport;

// Thin wrapper over TReplyFrame::Make, with empty data by default.
Bytes Reply(char cls, std::uint8_t a, std::uint8_t b, std::uint8_t c, const Bytes& data = {}) {
    return TReplyFrame::Make(cls, a, b, c, data);
}

// A "PI" reply: data from byte 9 on.
Bytes MachineInfo(std::uint8_t model, std::uint8_t number, const std::string& name, std::uint32_t stitches,
                  std::uint32_t position, char top = 'N') {
    // Layout filled here: byte 0 is 1, byte 1 the design number, bytes 3 to 10 the name cut to 8
    // characters, bytes 13 to 16 the stitch count and bytes 32 to 35 the position, both low byte
    // first, byte 18 the top character and byte 23 the model. For example 15240 stitches puts 0x88
    // in byte 13 and 0x3B in byte 14.
    Bytes data(40, 0);
    data[0] = 1;
    data[1] = number;
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        data[3 + i] = static_cast<std::uint8_t>(name[i]);
    for (int i = 0; i < 4; ++i) {
        data[13 + i] = static_cast<std::uint8_t>(stitches >> (8 * i));
        data[32 + i] = static_cast<std::uint8_t>(position >> (8 * i));
    }
    data[18] = static_cast<std::uint8_t>(top);
    data[23] = model;
    return Reply('M', 'P', 'I', 0xFF, data);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which the
// polling predicates treat as not yet written.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class MachineWindowTest : public ::testing::Test, public MachineFixture {
protected:
    // Pending lines are flushed first, so the front of Lines is the newest line the window has
    // taken; an empty log gives an empty string.
    static std::string Top(lan::TMDIChild& window) {
        window.FlushLog();
        return window.Log().Lines().empty() ? std::string() : window.Log().Lines().front();
    }
    // The first machine's window once the machine told who it is and "Log-in" is logged.
    lan::TMDIChild* LoggedIn(Machine& machine) {
        // Returns nullptr when no window appears or no Log-in line comes within 2000 ms, so
        // callers can ASSERT_NE.
        lan::TMDIChild* window = WaitWindow(0);
        if (!window)
            return nullptr;
        // Model 1, design 1, name "A" and 2000 stitches: just enough for the window to log in.
        machine.Send(MachineInfo(1, 1, "A", 2000, 0));
        return PumpUntil([&] { return Top(*window).rfind("Log-in", 0) == 0; }, 2000) ? window : nullptr;
    }
};

// Exact bytes a new machine must receive first; tests compare the whole received buffer with them.
const Bytes kInfoRequest{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x52, 0x05, 0x00, 0x52, 0x49, 0x52, 0x0D, 0x00};

TEST_F(MachineWindowTest, ANewMachineIsAskedWhoItIsAndItsAnswerFillsItsWindow) {
    WriteHosts("127.0.0.2       EMB1\n");
    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "EMB1");
    // Bytes arrive in pieces, so the machine side collects until at least the request's length is
    // in.
    ASSERT_TRUE(PumpUntil(
        [&] {
            machine.Collect();
            return machine.received.size() >= kInfoRequest.size();
        },
        2000));
    EXPECT_EQ(machine.received, kInfoRequest);

    // Model 2, design 3, name ROSE0001, 15240 stitches, position 2048.
    ASSERT_TRUE(machine.Send(MachineInfo(2, 3, "ROSE0001", 15240, 2048)));
    ASSERT_TRUE(PumpUntil([&] { return !window->lblPatternName->text().isEmpty(); }, 2000));
    EXPECT_EQ(window->lblMacType->text(), "TKV-C");
    EXPECT_EQ(window->NeedleCount(), 12);
    EXPECT_EQ(window->lblPatternName->text(), "3  ROSE0001  15240");
    // For this model 1024 is taken from both values: maximum 15240 - 1024 = 14216, value 2048 -
    // 1024 = 1024.
    EXPECT_EQ(window->progProgress->maximum(), 14216);
    EXPECT_EQ(window->progProgress->value(), 1024);
    EXPECT_EQ(window->GetMachineState(), lan::TMDIChild::kStateDriving);
    ASSERT_TRUE(PumpUntil([&] { return Top(*window).rfind("Log-in", 0) == 0; }, 1000));
    // The newest line is written first in the file, so Log-in starts it.
    EXPECT_EQ(FileText(start / "EMB1.lgh").rfind("Log-in", 0), 0u);
}

TEST_F(MachineWindowTest, TheDesignLineShowsWhollyBesideThePicture) {
    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    // Taken before any design line is shown, to compare once a short line comes back.
    const int windowPixels = window->font().pixelSize();
    struct Case {
        std::uint8_t number;
        const char* name;
        std::uint32_t stitches;
        const char* shown;
    } cases[] = {
        {3, "ROSE", 15240, "3  ROSE  15240"},
        {12, "EIGHTCHR", 123456, "12  EIGHTCHR  123456"},
        {255, "WWWWWWWW", 4294967295u, "255  WWWWWWWW  4294967295"},
    };
    // From a short line to the widest: design 255, eight of the wide letter W, and 4294967295, the
    // largest 32-bit count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ASSERT_TRUE(machine.Send(MachineInfo(1, c.number, c.name, c.stitches, 0)));
        ASSERT_TRUE(PumpUntil([&] { return window->lblPatternName->text() == c.shown; }, 2000));
        const QLabel& label = *window->lblPatternName;
        // The whole text must fit inside the label, and the label must end left of the picture.
        EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), label.contentsRect().width());
        EXPECT_LE(label.geometry().right(), window->paintThumbnail->geometry().left());
        window->grab().save(QString("/tmp/machine-window-%1.png").arg(c.number));
    }
    // A line with room keeps the window's font.
    ASSERT_TRUE(machine.Send(MachineInfo(1, 3, "ROSE", 15240, 0)));
    ASSERT_TRUE(PumpUntil([&] { return window->lblPatternName->text() == "3  ROSE  15240"; }, 2000));
    // After the long lines, a line with room is shown in the window's own pixel size again.
    EXPECT_EQ(window->lblPatternName->font().pixelSize(), windowPixels);
}

TEST_F(MachineWindowTest, NoAnswerInThreeSecondsIsLoggedOnceAndBlinks) {
    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), ""); // not in the machine table
    // No reply is sent, so within 3000 ms the blink timer must start.
    ASSERT_TRUE(PumpUntil([&] { return window->tmBlink->isActive(); }, 3000));
    // The silence is logged once, not on every blink.
    EXPECT_EQ(window->Log().Lines().size(), 1u);
    EXPECT_EQ(Top(*window).rfind("No receiving data.", 0), 0u);
    EXPECT_FALSE(window->sbDetail->isEnabled());
    EXPECT_FALSE(window->sbRemote->isEnabled());
    // The panel's colour must change within a second, which shows the blink is running.
    const bool red = window->StatePanelRed();
    ASSERT_TRUE(PumpUntil([&] { return window->StatePanelRed() != red; }, 1000));
    EXPECT_FALSE(fs::exists(start / ".lgh")); // a machine without a name writes no file
}

TEST_F(MachineWindowTest, StateProgressAndErrorReplies) {
    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    // A raw frame written byte by byte; it must show "3 / 10" and put the window in the menu
    // state.
    machine.Send(Bytes{0x55, 0x3E, 0x55, 0x4D, 0x07, 0x00, 0x44, 0x44, 0x46, 0x0A, 0x00, 0x02, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return window->edRepeat2->text() == "3 / 10"; }, 2000));
    EXPECT_EQ(window->GetMachineState(), lan::TMDIChild::kStateMenu);
    EXPECT_TRUE(window->Image4Stop->isVisibleTo(window));

    machine.Send(Bytes{0x55, 0x3E, 0x55, 0x45, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42});
    // The error reply is logged as "E-66 Frame drive" and turns the panel red.
    ASSERT_TRUE(PumpUntil([&] { return Top(*window) == "E-66 Frame drive"; }, 2000));
    EXPECT_TRUE(window->StatePanelRed());

    machine.Send(Reply('M', 'D', 'S', 'E', {0x0A, 0x01})); // 266: the text of 10
    ASSERT_TRUE(PumpUntil([&] { return Top(*window).rfind("E-266 undefinition", 0) == 0; }, 2000));
    // The number has no text of its own, so "undefinition" is shown, and the state becomes error.
    EXPECT_EQ(window->GetMachineState(), lan::TMDIChild::kStateError);

    // A click on the log releases the error.
    QTest::mouseClick(window->memoLog->viewport(), Qt::LeftButton);
    // The click on the log releases the error and logs the release as the newest line.
    EXPECT_FALSE(window->StatePanelRed());
    EXPECT_EQ(Top(*window).rfind("Release. Error message\t", 0), 0u);

    // Progress of a model without the offset: the position as it is.
    machine.Send(MachineInfo(7, 1, "A", 5000, 0));
    Bytes progress(10, 0);
    progress[6] = 0xD2; // position 2002 at bytes 15..18
    progress[7] = 0x07;
    // 0xD2 + 0x07 * 256 = 2002, shown unchanged for model 7 and used unchanged as the progress
    // value.
    machine.Send(Reply('I', '%', 'G', 0xFF, progress));
    ASSERT_TRUE(PumpUntil([&] { return window->Edit5->text() == "2002"; }, 2000));
    EXPECT_EQ(window->progProgress->value(), 2002);
}

TEST_F(MachineWindowTest, LogLinesKeepTheNewest200InMemoAndFileAndComeBackOnReconnect) {
    WriteHosts("127.0.0.2       EMB1\n");
    Start();
    {
        Machine machine = Connect(2);
        lan::TMDIChild* window = LoggedIn(machine);
        ASSERT_NE(window, nullptr);
        Bytes burst;
        // 201 events, one more than the log keeps.
        for (int i = 0; i < 201; ++i) {
            const Bytes line = LogFrame("event " + std::to_string(i));
            burst.insert(burst.end(), line.begin(), line.end());
        }
        machine.Send(burst);
        ASSERT_TRUE(PumpUntil([&] { return Top(*window).rfind("event 200", 0) == 0; }, 3000));
        // Log-in plus 201 events makes 202 lines; the oldest two drop off.
        EXPECT_EQ(window->Log().Lines().size(), 200u);
        // "event 200" has 9 characters and 23 spaces bring it to 32 columns; a tab and a stamp
        // follow.
        EXPECT_EQ(Top(*window), "event 200" + std::string(23, ' ') + "\t6/5/9:07");
    }
    // The machine went: "Log-out" on top of the file.
    ASSERT_TRUE(PumpUntil([&] { return form->Connections().empty(); }, 2000));
    const std::string file = FileText(start / "EMB1.lgh");
    EXPECT_EQ(file.rfind("Log-out", 0), 0u);
    // 200 lines, each ending in CR LF.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 200);
    EXPECT_NE(file.find("\r\n"), std::string::npos);

    Machine again = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    window->FlushLog();
    // On the new connection the saved log is read back, with Log-out on top.
    EXPECT_EQ(window->Log().Lines().front().rfind("Log-out", 0), 0u);
    EXPECT_EQ(window->Log().Lines().size(), 200u);
}

// The machine's cable is pulled (nothing more comes, not even a close) and it
// comes back from the same address: the old line is found dead by its quiet-line
// probes and ends as aborted; the machine's log holds both connections' lines
// in the order they happened.
TEST_F(MachineWindowTest, AMachineBackWhileItsDeadLineStillStandsLogsBesideItInTheOrderOfEvents) {
    WriteHosts("127.0.0.5       EMB5\n");
    // Small keep-alive values so a line gone silent is found dead within the 30 s the test waits.
    LanSettings::Write(LanSettings::KeepAliveIdle, 1);
    LanSettings::Write(LanSettings::KeepAliveInterval, 1);
    LanSettings::Write(LanSettings::KeepAliveCount, 2);
    Start();
    Machine old = Connect(5);
    lan::TMDIChild* first = LoggedIn(old);
    ASSERT_NE(first, nullptr);
    old.Send(LogFrame("before the cut"));
    ASSERT_TRUE(PumpUntil([&] { return Top(*first).rfind("before the cut", 0) == 0; }, 2000));
    // A line that goes quiet without a word is made with the network administration right.
    if (!old.link->GoSilent())
        GTEST_SKIP() << "needs the network administration right (CAP_NET_ADMIN) to silence a line";

    // Second connection from the same address while the silent line still stands.
    Machine back = Connect(5);
    ASSERT_NE(WaitWindow(1), nullptr);
    lan::TMDIChild* second = Window(1);
    EXPECT_EQ(second->windowTitle(), "EMB5");
    back.Send(MachineInfo(1, 1, "A", 2000, 0));
    ASSERT_TRUE(PumpUntil([&] { return Top(*second).rfind("Log-in", 0) == 0; }, 2000));
    back.Send(LogFrame("while both stand"));
    ASSERT_TRUE(PumpUntil([&] { return Top(*second).rfind("while both stand", 0) == 0; }, 2000));

    ASSERT_TRUE(PumpUntil([&] { return form->Connections().size() == 1; }, 30000)) << "the dead line stays";
    // The surviving connection belongs to the second window.
    EXPECT_EQ(form->WindowOf(*form->Connections()[0]), second);
    back.Send(LogFrame("after the old went"));
    ASSERT_TRUE(
        PumpUntil([&] { return FileText(start / "EMB5.lgh").rfind("after the old went", 0) == 0; }, 5000));
    // Newest first: the old line's end writes "aborted by EMB.machine" and its Log-out after the
    // new connection's lines that came before it.
    const std::vector<std::string> expected{"after the old went", "Log-out",        "aborted by EMB.machine",
                                            "while both stand",   "Log-in",         "before the cut",
                                            "Log-in"};
    EXPECT_EQ(LineTexts(start / "EMB5.lgh"), expected);
}

// A hundred machines connect at once: half answer who they are, a third leave
// at once. Each log says how its session began.
TEST_F(MachineWindowTest, AHundredMachinesAtOnceEachLogSaysHowItsSessionBegan) {
    constexpr int kMachines = 100;
    std::string hosts;
    // Machine m connects from 127.0.0.(m + 2) and is named M followed by m.
    for (int m = 0; m < kMachines; ++m)
        hosts += "127.0.0." + std::to_string(m + 2) + " M" + std::to_string(m) + "\n";
    WriteHosts(hosts);
    // Raised to 200, above the default limit of 64, so no machine is refused.
    LanSettings::Write(LanSettings::MaxConnections, 2 * kMachines);
    Start();
    std::vector<std::unique_ptr<TcpTransport>> machines(kMachines);
    std::vector<std::thread> connecting;
    std::atomic<int> connected{0};
    // One thread per machine: even m sends its info, m divisible by 3 closes at once, so machines
    // 0, 6, 12 and so on do both.
    for (int m = 0; m < kMachines; ++m)
        connecting.emplace_back([&, m] {
            auto& machine = machines[static_cast<std::size_t>(m)];
            machine = std::make_unique<TcpTransport>("127.0.0." + std::to_string(m + 2), port);
            if (m % 2 == 0) {
                const Bytes info = MachineInfo(1, 1, "A", 2000, 0);
                machine->Send(info.data(), info.size());
            }
            if (m % 3 == 0)
                machine.reset();
            ++connected;
        });
    // The server takes the connections while they come.
    const bool allConnected = PumpUntil([&] { return connected == kMachines; }, 30000);
    for (std::thread& thread : connecting)
        thread.join();
    ASSERT_TRUE(allConnected);
    auto began = [&](int m) {
        const std::string text = FileText(start / ("M" + std::to_string(m) + ".lgh"));
        // Machines that sent their info must have logged in; the others must show the silence
        // line.
        return text.find(m % 2 == 0 ? "Log-in" : "No receiving data.") != std::string::npos;
    };
    EXPECT_TRUE(PumpUntil(
        [&] {
            for (int m = 0; m < kMachines; ++m)
                if (!began(m))
                    return false;
            return true;
        },
        30000));
    // Checked again one by one so a failure prints that machine's file.
    for (int m = 0; m < kMachines; ++m)
        EXPECT_TRUE(began(m)) << "M" << m << ": " << FileText(start / ("M" + std::to_string(m) + ".lgh"));
}

// A machine sending nothing but error replies, a million of them: its log
// keeps its 200 lines, the memo takes only what is new, and a machine that
// connects meanwhile is asked who it is while the flood goes on.
TEST_F(MachineWindowTest, AMillionErrorRepliesKeepTheLogAt200LinesAndTheServerAnswering) {
    WriteHosts("127.0.0.2       EMB1\n127.0.0.3       EMB2\n");
    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = LoggedIn(machine);
    ASSERT_NE(window, nullptr);
    const Bytes error{0x55, 0x3E, 0x55, 0x45, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42};
    // A line the memo already shows is never written again.
    int rewritten = 0;
    // Counts changes that remove text from the start of the memo, that is, any rewrite of lines it
    // already shows.
    QObject::connect(window->memoLog->document(), &QTextDocument::contentsChange, window->memoLog,
                     [&](int position, int removed, int) { rewritten += position == 0 && removed > 0; });
    for (int i = 0; i < 3; ++i)
        machine.Send(error);
    // Log-in plus three errors makes 4 lines.
    ASSERT_TRUE(PumpUntil([&] { return window->Log().Lines().size() == 4; }, 2000));
    window->FlushLog();
    // Four lines joined by three line breaks.
    EXPECT_EQ(window->memoLog->toPlainText().count('\n'), 3);
    EXPECT_EQ(rewritten, 0);

    // A thousand chunks of a thousand replies each.
    constexpr int kChunk = 1000;
    constexpr int kReplies = 1000000;
    std::atomic<bool> sent{true};
    // The flood stops early when one send fails, each send allowed 60000 ms.
    std::thread flood([&] {
        Bytes chunk;
        for (int i = 0; i < kChunk; ++i)
            chunk.insert(chunk.end(), error.begin(), error.end());
        for (int i = 0; i < kReplies / kChunk && sent; ++i)
            sent = machine.link->Send(chunk.data(), chunk.size(), 60000);
    });
    // Taken before the second machine connects, while the flooding machine is the only connection.
    lan::TClientConnect& connection = *form->Connections()[0];
    const std::size_t before = connection.DeliveredFrames();
    // More than a chunk must be delivered before the second machine connects, so it arrives while
    // the flood is under way.
    ASSERT_TRUE(PumpUntil([&] { return connection.DeliveredFrames() > before + kChunk; }, 10000));
    Machine other = Connect(3);
    EXPECT_TRUE(PumpUntil(
        [&] {
            other.Collect();
            return other.received.size() >= kInfoRequest.size();
        },
        10000));
    // The new machine got its request before half the replies were delivered.
    EXPECT_LT(connection.DeliveredFrames(), before + kReplies / 2) << "the new machine waited for the flood";
    // Every reply is taken (the read path's own rules may drop a stalled part).
    const bool taken = PumpUntil(
        [&] {
            // Dropped frames count as taken; a failed send ends the wait too, and that case fails
            // below.
            return connection.DeliveredFrames() + connection.DroppedFrames() >= before + kReplies || !sent;
        },
        120000);
    flood.join();
    ASSERT_TRUE(taken && sent) << connection.DeliveredFrames() - before << " delivered";
    window->FlushLog();
    EXPECT_EQ(window->Log().Lines().size(), 200u);
    // The memo holds exactly as many lines as the log.
    EXPECT_EQ(window->memoLog->document()->blockCount(), 200);
    EXPECT_EQ(Top(*window), "E-66 Frame drive");
}

// The log's file cannot be written (a folder stands in its place): the operator
// is told once, in a box that leaves the server running and says the lines are
// kept; the machine leaves meanwhile, and its lines reach the file once it can
// be written.
TEST_F(MachineWindowTest, ALogThatCannotBeSavedIsReportedOnceAndSavedWhenItCanAfterItsWindowClosed) {
    WriteHosts("127.0.0.2       EMB1\n127.0.0.3       EMB2\n");
    // A folder in the log file's place makes every write fail.
    fs::create_directories(start / "EMB1.lgh");
    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = LoggedIn(machine);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ErrorBoxesShown().size() == 1; }, 2000));
    const std::string said = ErrorBoxesShown()[0]->lblMessage->text().toStdString();
    EXPECT_NE(said.find("EMB1.lgh"), std::string::npos);
    EXPECT_NE(said.find("kept"), std::string::npos) << said;
    testsupport::Keep(*ErrorBoxesShown()[0], "log-not-saved");
    for (int i = 0; i < 3; ++i)
        machine.Send(LogFrame("kept " + std::to_string(i)));
    ASSERT_TRUE(PumpUntil([&] { return Top(*window).rfind("kept 2", 0) == 0; }, 2000));
    // Dropping the link makes the machine leave while its log still cannot be saved.
    machine.link.reset();
    ASSERT_TRUE(PumpUntil([&] { return form->Connections().empty(); }, 5000));

    // Another machine is served meanwhile, its log saved.
    Machine other = Connect(3);
    ASSERT_NE(WaitWindow(0), nullptr);
    other.Send(MachineInfo(1, 1, "B", 2000, 0));
    // The other machine's log is saved while EMB1's still waits, and no second box appears.
    EXPECT_TRUE(PumpUntil([&] { return FileText(start / "EMB2.lgh").rfind("Log-in", 0) == 0; }, 2000));
    EXPECT_EQ(ErrorBoxesShown().size(), 1u);

    // Once the folder is gone, the kept lines reach the file, Log-out on top.
    fs::remove(start / "EMB1.lgh");
    ASSERT_TRUE(PumpUntil([&] { return FileText(start / "EMB1.lgh").rfind("Log-out", 0) == 0; }, 5000));
    const std::vector<std::string> expected{"Log-out", "kept 2", "kept 1", "kept 0", "Log-in"};
    EXPECT_EQ(LineTexts(start / "EMB1.lgh"), expected);
    EXPECT_EQ(ErrorBoxesShown().size(), 1u);
}

// The start folder is away while a machine connects (its log cannot be read):
// its new lines wait and, once the folder is back, go on top of the old ones.
TEST_F(MachineWindowTest, ALogThatCannotBeReadIsNeverWrittenOver) {
    WriteHosts("127.0.0.2       EMB1\n");
    {
        // 150 old lines, newest first as the log writes them: "old 149" down to "old 0".
        std::ofstream old(start / "EMB1.lgh", std::ios::binary);
        for (int i = 149; i >= 0; --i)
            old << "old " << i << "\r\n";
    }
    Start();
    // Moving the start folder away makes the log unreadable while the machine connects.
    const fs::path away = start.Path().string() + "-away";
    fs::rename(start.Path(), away);
    Machine machine = Connect(2);
    lan::TMDIChild* window = LoggedIn(machine);
    ASSERT_NE(window, nullptr);
    machine.Send(LogFrame("while away"));
    ASSERT_TRUE(PumpUntil([&] { return Top(*window).rfind("while away", 0) == 0; }, 2000));
    fs::rename(away, start.Path());
    ASSERT_TRUE(PumpUntil([&] { return FileText(start / "EMB1.lgh").rfind("while away", 0) == 0; }, 5000));
    const std::vector<std::string> texts = LineTexts(start / "EMB1.lgh");
    // "while away", Log-in and the 150 old lines make 152.
    ASSERT_EQ(texts.size(), 152u);
    EXPECT_EQ(texts[1], "Log-in");
    EXPECT_EQ(texts[2], "old 149");
    EXPECT_EQ(texts.back(), "old 0");
}

// A machine comes back while its old connection stands, and the new connection
// ends first: both sessions reach the machine's log, in the order their lines came.
TEST_F(MachineWindowTest, TheNewerConnectionEndingFirstLeavesBothSessionsInTheLogInOrder) {
    WriteHosts("127.0.0.5       EMB5\n");
    Start();
    Machine old = Connect(5);
    lan::TMDIChild* first = LoggedIn(old);
    ASSERT_NE(first, nullptr);
    auto logged = [&](Machine& machine, lan::TMDIChild* window, const std::string& text) {
        machine.Send(LogFrame(text));
        return PumpUntil([&] { return Top(*window).rfind(text, 0) == 0; }, 2000);
    };
    ASSERT_TRUE(logged(old, first, "old 1"));
    Machine back = Connect(5);
    lan::TMDIChild* second = WaitWindow(1);
    ASSERT_NE(second, nullptr);
    back.Send(MachineInfo(1, 1, "A", 2000, 0));
    ASSERT_TRUE(PumpUntil([&] { return Top(*second).rfind("Log-in", 0) == 0; }, 2000));
    ASSERT_TRUE(logged(back, second, "new 1"));
    ASSERT_TRUE(logged(old, first, "old 2"));
    // The newer connection ends first; the older keeps logging until it ends too.
    back.link.reset();
    ASSERT_TRUE(PumpUntil([&] { return form->Connections().size() == 1; }, 5000));
    ASSERT_TRUE(logged(old, first, "old 3"));
    old.link.reset();
    ASSERT_TRUE(PumpUntil([&] { return form->Connections().empty(); }, 5000));
    // Newest first, both sessions interleaved by the time their lines came.
    const std::vector<std::string> expected{"Log-out", "old 3", "Log-out", "old 2",
                                            "new 1",   "Log-in", "old 1",  "Log-in"};
    EXPECT_TRUE(PumpUntil([&] { return LineTexts(start / "EMB5.lgh") == expected; }, 5000));
    EXPECT_EQ(LineTexts(start / "EMB5.lgh"), expected);
}

// File > Exit and Connection > Break end each machine's session as a machine
// that leaves does: "Log-out" on top of the error line it showed last. A log
// that cannot be written then is named at Exit and written once it can be.
TEST_F(MachineWindowTest, ExitAndBreakLogOutEachMachineAboveItsLastErrorLine) {
    // Both commands run the same scenario; each round removes EMB1's log left by the round before
    // and makes EMB2's log unwritable with a folder.
    for (const char* command : {"BreakB1", "FileExit1"}) {
        SCOPED_TRACE(command);
        fs::remove(start / "EMB1.lgh");
        WriteHosts("127.0.0.2       EMB1\n127.0.0.3       EMB2\n");
        fs::create_directories(start / "EMB2.lgh");
        boxes.clear();
        Start();
        Machine machine = Connect(2);
        lan::TMDIChild* window = LoggedIn(machine);
        ASSERT_NE(window, nullptr);
        Machine other = Connect(3);
        lan::TMDIChild* otherWindow = WaitWindow(1);
        ASSERT_NE(otherWindow, nullptr);
        other.Send(MachineInfo(1, 1, "B", 2000, 0));
        ASSERT_TRUE(PumpUntil([&] { return Top(*otherWindow).rfind("Log-in", 0) == 0; }, 2000));
        const Bytes error{0x55, 0x3E, 0x55, 0x45, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42};
        machine.Send(error);
        other.Send(error);
        ASSERT_TRUE(PumpUntil([&] { return Top(*window) == "E-66 Frame drive"; }, 2000));
        ASSERT_TRUE(PumpUntil([&] { return Top(*otherWindow) == "E-66 Frame drive"; }, 2000));

        // Triggers the menu action by its object name.
        form->Action(command)->trigger();
        EXPECT_TRUE(PumpUntil([&] { return form->MachineWindows().empty(); }, 5000));
        const std::vector<std::string> expected{"Log-out", "E-66 Frame drive", "Log-in"};
        EXPECT_TRUE(PumpUntil([&] { return LineTexts(start / "EMB1.lgh") == expected; }, 5000));
        EXPECT_EQ(LineTexts(start / "EMB1.lgh"), expected);
        // Exit names the log it could not write, and only that one.
        const bool exit = std::string(command) == "FileExit1";
        // Counts the boxes that name EMB2's log: one at Exit, none at Break.
        const auto named = std::count_if(boxes.begin(), boxes.end(), [](const ShownBox& box) {
            return box.text.find("EMB2.lgh") != std::string::npos;
        });
        EXPECT_EQ(named, exit ? 1 : 0);
        EXPECT_TRUE(std::none_of(boxes.begin(), boxes.end(), [](const ShownBox& box) {
            return box.text.find("EMB1.lgh") != std::string::npos;
        }));
        // Removing the folder lets EMB2's kept lines be written: at Break while the form still
        // runs, at Exit only when the form is destroyed below.
        fs::remove(start / "EMB2.lgh");
        if (!exit) {
            EXPECT_TRUE(PumpUntil([&] { return LineTexts(start / "EMB2.lgh") == expected; }, 5000));
        }
        form.reset();
        EXPECT_EQ(LineTexts(start / "EMB2.lgh"), expected);
        fs::remove(start / "EMB2.lgh");
    }
}

// File > Exit's box names a log it could not write and stays open for
// seconds while the operator reads it: the server no longer listens, so a
// machine that tries to connect meanwhile is refused instead of being served
// and logged nowhere.
TEST_F(MachineWindowTest, NoMachineConnectsWhileExitsBoxIsRead) {
    WriteHosts("127.0.0.2       EMB1\n127.0.0.3       EMB2\n");
    fs::create_directories(start / "EMB1.lgh");
    Start();
    Machine machine = Connect(2);
    ASSERT_NE(LoggedIn(machine), nullptr);
    Machine newcomer;
    // Runs while Exit's box is open: a machine tries to connect, and events are pumped for 20 s as
    // if the operator were reading.
    onBox = [&](QDialog&) {
        newcomer = Connect(3);
        testsupport::PumpFor(20000);
        return 1;
    };
    form->Action("FileExit1")->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("EMB1.lgh"), std::string::npos) << boxes[0].text;
    // The link object exists, but its connection never stood.
    ASSERT_TRUE(newcomer.link);
    EXPECT_FALSE(newcomer.link->IsConnected());
    EXPECT_TRUE(form->Connections().empty());
    EXPECT_TRUE(form->MachineWindows().empty());
}

TEST_F(MachineWindowTest, ALogFileOfGigabytesIsReadOnlyAsFarAsALogGoes) {
    WriteHosts("127.0.0.2       EMB1\n");
    std::ofstream(start / "EMB1.lgh", std::ios::binary) << "older event\r\n";
    // Extends the file to 3 GiB (3 << 30 bytes); the new part reads as zeros.
    fs::resize_file(start / "EMB1.lgh", std::uintmax_t{3} << 30); // a damaged tail of zeros
    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = LoggedIn(machine);
    ASSERT_NE(window, nullptr);
    ASSERT_GE(window->Log().Lines().size(), 2u);
    EXPECT_EQ(window->Log().Lines()[1], "older event");
}

TEST_F(MachineWindowTest, AnEventWithLineBreaksTabsOrTheEndMarkStaysOneLineOfTheLog) {
    WriteHosts("127.0.0.2       EMB1\n");
    Start();
    {
        Machine machine = Connect(2);
        lan::TMDIChild* window = LoggedIn(machine);
        ASSERT_NE(window, nullptr);
        // CR and LF, a tab, 0xFF, 0x01 and 0x7F inside one event.
        machine.Send(LogFrame("PUMP\r\nSTOP\tA\xFF"
                              "B\x01\x7F"));
        ASSERT_TRUE(PumpUntil([&] { return Top(*window).rfind("PUMP", 0) == 0; }, 2000));
        // Each of those six characters becomes one space: "PUMP  STOP A B  " is 16 characters,
        // padded with 16 more to 32 columns.
        EXPECT_EQ(Top(*window), "PUMP  STOP A B  " + std::string(16, ' ') + "\t6/5/9:07");
    }
    // Read again on the next connection, the log has its three lines.
    ASSERT_TRUE(PumpUntil([&] { return form->Connections().empty(); }, 2000));
    Machine again = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    window->FlushLog();
    // Log-in, the event and Log-out: one line for the event.
    ASSERT_EQ(window->Log().Lines().size(), 3u);
    EXPECT_EQ(window->Log().Lines()[1].rfind("PUMP  STOP A B ", 0), 0u);
}

TEST_F(MachineWindowTest, ProbeEndsOnlyOnTheProbedMachinesAnswer) {
    // The probe waits 3 s for the answer: at the real clock a loaded machine answers inside it.
    testsupport::RealTimeScope realTime;
    Start();
    Machine first = Connect(2);
    ASSERT_NE(WaitWindow(0), nullptr);
    Machine second = Connect(3);
    lan::TMDIChild* other = WaitWindow(1);
    lan::TMDIChild* probed = Window(0);
    ASSERT_NE(other, nullptr);
    // Both answer who they are, so their buttons stay usable.
    first.Send(MachineInfo(1, 1, "A", 2000, 0));
    second.Send(MachineInfo(1, 1, "B", 2000, 0));
    ASSERT_TRUE(PumpUntil(
        [&] { return !probed->lblPatternName->text().isEmpty() && !other->lblPatternName->text().isEmpty(); },
        2000));
    // Replies that put the probed machine in the ready and the driving state.
    const Bytes ready = Reply('M', 'D', 'S', 'N');
    const Bytes driving = Reply('M', 'D', 'D', 'D');

    struct Case {
        const char* what;
        std::function<void()> answer; // sent once the probe's request arrived
        bool busy;
    } cases[] = {
        {"ready", [&] { first.Send(ready); }, false},
        {"driving", [&] { first.Send(driving); }, true},
        {"silent", [] {}, true},
        {"another machine ready", [&] { second.Send(ready); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        first.Collect();
        first.received.clear();
        // The probe's request reaches the machine, which answers while the probe waits.
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            first.Collect();
            if (first.received.size() >= 17) {
                answering.stop();
                c.answer();
            }
        });
        answering.start(1);
        const std::int64_t started = platform::NowMs();
        QTest::mouseClick(probed->sbRemote, Qt::LeftButton);
        const std::int64_t waited = platform::NowMs() - started;
        answering.stop();
        // Bytes 12 to 14 of the probe's request are 'R','J',0xFF.
        EXPECT_EQ(first.received.size() >= 17
                      ? Bytes(first.received.begin() + 12, first.received.begin() + 15)
                      : Bytes(),
                  (Bytes{'R', 'J', 0xFF}));
        if (c.busy) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Machine is busy");
            // A busy probe waits out its whole time before the box.
            EXPECT_GE(waited, lan::TMainForm::kProbeWaitMs);
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_LT(waited, lan::TMainForm::kProbeWaitMs);
            // The ready machine's console opened and asked it who it is.
            EXPECT_TRUE(PumpUntil(
                [&] {
                    first.Collect();
                    // 34 bytes is the 17-byte probe request followed by the console's 17-byte
                    // request, whose bytes 29 to 31 are 'R','I','R'.
                    return first.received.size() >= 34;
                },
                2000));
            EXPECT_EQ(first.received.size() >= 34
                          ? Bytes(first.received.begin() + 29, first.received.begin() + 32)
                          : Bytes(),
                      (Bytes{'R', 'I', 'R'}));
        }
        // The window is enabled again whatever the answer was.
        EXPECT_TRUE(probed->isEnabled());
    }
}

// The routing of one machine's frames, row by row, with the later windows
// reported open or closed by recording hooks.
class RecordingHooks : public lan::TMachineWindowHooks {
public:
    // Writes a word to the shared log for each hook called; ConsoleOpen follows console, while the
    // production view and every dialog report open.
    explicit RecordingHooks(std::vector<std::string>& log, bool console) : log_(log), console_(console) {}
    bool ProductionOpen() const override { return true; }
    void OnProductionReply(const TReplyFrame&) override { log_.push_back("production"); }
    bool ConsoleOpen() const override { return console_; }
    void OnConsoleStateReply(const TReplyFrame&) override { log_.push_back("console state"); }
    void OnConsoleMachineInfo(const TReplyFrame&) override { log_.push_back("console info"); }
    void OnConsolePatternList(const TReplyFrame&) override { log_.push_back("console list"); }
    void OnConsoleCreateSettings(const TReplyFrame&) override { log_.push_back("console create"); }
    void OnConsoleDesignTop(const TReplyFrame&) override { log_.push_back("console top"); }
    bool DialogOpen(RemoteDialogKind) const override { return true; }
    void OnDialogReply(RemoteDialogKind which, const TReplyFrame&) override {
        // Only the kinds listed here have names; at() throws for any other.
        static const std::map<RemoteDialogKind, std::string> names{
            {RemoteDialogKind::PatternList, "list"}, {RemoteDialogKind::Needle, "needle"},
            {RemoteDialogKind::Adjust, "adjust"},    {RemoteDialogKind::Repeat, "repeat"},
            {RemoteDialogKind::FrameOut, "frame out"}, {RemoteDialogKind::Offset, "offset"},
            {RemoteDialogKind::Origin, "origin"},    {RemoteDialogKind::Direct, "direct"},
            {RemoteDialogKind::Create, "create"}};
        log_.push_back("dialog " + names.at(which));
    }
    void OnMachineInfoIndex(const TReplyFrame&) override { log_.push_back("index info"); }
    void OnPatternListIndex(const TReplyFrame&) override { log_.push_back("index list"); }
    void OnMachineDesignBlock(const TReplyFrame&) override { log_.push_back("push"); }

private:
    std::vector<std::string>& log_;
    bool console_;
};

TEST_F(MachineWindowTest, RoutingTable) {
    using Log = std::vector<std::string>;
    struct Row {
        Bytes frame;
        bool console;
        Log expected;
    } rows[] = {
        {Reply('I', '%', 'C', 0xFF), false, {"production"}},
        {Reply('M', 'D', 'D', 'D'), true, {"console state"}},
        {Reply('M', 'D', 'D', 'D'), false, {"state 68"}},
        {Reply('M', 'D', 'S', 'N'), true, {"state 0"}},
        {Reply('M', 'D', 'S', 'S'), false, {"state 1"}},
        {Reply('M', 'F', 'D', 0xFF), true, {"dialog direct"}},
        {Reply('M', 'F', 'D', 0xFF), false, {}},
        {Reply('M', 'M', 'D', 'S'), false, {"push"}},
        {Reply('M', 'P', 'F', 0xFF), false, {"dialog frame out"}},
        {Reply('M', 'P', 'I', 0xFF), true, {"console info"}}, // no design: the index is not asked
        {MachineInfo(1, 2, "A", 3000, 0), true, {"index info", "console info"}},
        {Reply('M', 'P', 'N', 0xFF), true, {"dialog needle"}},
        {Reply('M', 'P', 'O', 'F'), false, {"dialog offset"}},
        {Reply('M', 'P', 'O', 0xFF), false, {"dialog origin"}},
        {Reply('M', 'P', 'P', 'N', {1}), true, {"dialog list", "console list", "index list"}},
        {Reply('M', 'R', 'C', 'R'), true, {"dialog create"}},
        {Reply('M', 'R', 'R', 'P'), false, {"dialog repeat"}},
        {Reply('M', 'R', 'A', 'D'), false, {"dialog adjust"}},
        {Reply('O', 'D', 'T', 'Y'), true, {"console top"}},
        {Reply('M', 'X', 'Y', 'Z'), true, {}},
        {Bytes{'U', '<', 'U', 'M', 3, 0, 'D', 'S', 'N'}, true, {}},
    };
    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.frame.begin() + 6, row.frame.begin() + 9) +
                     (row.console ? " console" : ""));
        Log log;
        window->SetHooks(std::make_unique<RecordingHooks>(log, row.console));
        // 99 is a state no reply sets, so any change shows.
        window->SetMachineState(99);
        window->DispatchMachineReply(TReplyFrame(row.frame));
        // A new state is logged as its number; driving is logged only for a frame whose byte 7 is
        // 'D'.
        if (window->GetMachineState() != 99 && window->GetMachineState() != lan::TMDIChild::kStateDriving)
            log.push_back("state " + std::to_string(window->GetMachineState()));
        else if (window->GetMachineState() == lan::TMDIChild::kStateDriving && row.frame[7] == 'D')
            log.push_back("state 68");
        EXPECT_EQ(log, row.expected);
    }
}

} // namespace

namespace {
// "LAN monitor" chosen in the environment options shows each machine window's
// connection rows; "Normal" cuts the window off below its log.
TEST_F(MachineWindowTest, TheWindowModeShowsOrHidesTheConnectionRows) {
    Start();
    Machine machine = Connect(2);
    lan::TMDIChild* window = WaitWindow(0);
    ASSERT_NE(window, nullptr);
    // 147 pixels high in the default mode.
    EXPECT_EQ(window->height(), 147);
    for (int mode : {1, 0}) {
        // Picks the environment options dialog, clicks the mode item 8 pixels from its left and
        // confirms with btnMode; other dialogs return 0.
        onDialog = [&](QDialog& dialog) {
            auto* options = qobject_cast<lan::TfrmEnvironment*>(&dialog);
            if (!options)
                return 0;
            options->show();
            QAbstractButton* item = options->rgModeItems->button(mode);
            QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(8, item->height() / 2));
            QTest::mouseClick(options->btnMode, Qt::LeftButton);
            return 1;
        };
        form->Action("EnvironmentoptionO1")->trigger();
        // Mode 1 makes the window 206 high, mode 0 brings it back to 147.
        EXPECT_EQ(window->height(), mode == 1 ? 206 : 147);
        // The connection row with the address lies inside the window only in mode 1.
        EXPECT_EQ(window->Edit2->geometry().bottom() < window->height(), mode == 1);
        EXPECT_EQ(window->Edit2->text(), "127.0.0.2");
    }
}
} // namespace

namespace {
// The log box shows the log of the window that opened it; that machine going
// ends the box, another machine's window and box stay.
TEST_F(MachineWindowTest, TheLogBoxIsItsWindowsAndEndsWithIt) {
    Start();
    Machine first = Connect(2);
    ASSERT_NE(WaitWindow(0), nullptr);
    Machine second = Connect(3);
    lan::TMDIChild* other = WaitWindow(1);
    lan::TMDIChild* window = Window(0);
    ASSERT_NE(other, nullptr);
    first.Send(LogFrame("first's line"));
    second.Send(LogFrame("second's line"));
    ASSERT_TRUE(PumpUntil(
        [&] { return Top(*window).rfind("first's", 0) == 0 && Top(*other).rfind("second's", 0) == 0; },
        2000));
    std::string shown;
    bool endedWithItsMachine = false;
    onDialog = [&](QDialog& dialog) {
        auto* box = qobject_cast<lan::TfrmLogMessage*>(&dialog);
        if (!box)
            return 0;
        box->show();
        // The other machine's window is made active, so the box must stay with the window that
        // opened it.
        form->MdiArea()->setActiveSubWindow(form->MdiArea()->subWindowList().back()); // the other machine's
        shown = box->memoLog->toPlainText().toStdString();
        first.link->Reset();
        // Ends when one connection is left and the box is gone or hidden.
        endedWithItsMachine = PumpUntil([&] { return form->Connections().size() == 1; }, 2000) &&
                              (lan::frmLogMessage.isNull() || !lan::frmLogMessage->isVisible());
        return 1;
    };
    // The click opens the log box, and onDialog runs while it is shown.
    QTest::mouseClick(window->spdLogScoop, Qt::LeftButton);
    EXPECT_EQ(shown.rfind("first's", 0), 0u);
    EXPECT_TRUE(endedWithItsMachine);
    ASSERT_EQ(form->Connections().size(), 1u);
    // The remaining connection is the second machine's, with its own window.
    EXPECT_EQ(form->WindowOf(*form->Connections()[0]), other);
}
} // namespace
