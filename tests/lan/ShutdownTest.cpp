// The program's end at a system shutdown, the end of the session or Ctrl+C:
// the real program, a process of its own, gets the signal just after its
// machines sent their last events and ends as File > Exit does, without a
// box; and the same end while a box or a dialog is open.
#include "lan/EnvironmentForm.h"
#include "lan/MDIChild.h"
#include "machine/ReplyFrame.h"
#include "platform/ShutdownSignals.h"
#include "tests/lan/MachineFixture.h"
#include "tests/support/SimulatedMachine.h"

#include <QAction>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTimer>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {
using namespace lantest;
using testsupport::Bytes;
using testsupport::PumpUntil;
using testsupport::TcpTransport;

const Bytes kFrameDrive = TReplyFrame::Make('E', 'E', 'R', 0xFF, {0, 66}); // "E-66 Frame drive"

// Signals of the process in /proc: "SigCgt" lists those it handles itself.
bool HandlesSignal(qint64 pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// qimralan as a session starts it: settings, runtime and start folders of
// its own, the machine table naming M2 and M3, a free port, the real clock.
class ProgramProcess {
public:
    ProgramProcess() {
        fs::create_directories(config / "Qimra");
        std::ofstream(config / "Qimra" / "QimraEth.ini") << "[ETHPORT]\nethPortNumber=" << port << "\n";
        std::ofstream(config / "Qimra" / "hosts") << "127.0.0.2 M2\n127.0.0.3 M3\n";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.Path().string()));
        fs::permissions(runtime.Path(), fs::perms::owner_all); // as the system makes it
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path().string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("QIMRA_TIME_SCALE");
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(start.Path().string()));
        process.setProgram(QIMRALAN_PROGRAM);
    }
    ~ProgramProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(testsupport::kMustHappenMs);
        }
    }
    bool Start() {
        process.start();
        return process.waitForStarted(testsupport::kMustHappenMs);
    }
    // A machine that connects once the program listens (its handling of the
    // signals is in place by then), is asked who it is and says so.
    std::unique_ptr<TcpTransport> Machine(int n) {
        std::unique_ptr<TcpTransport> machine;
        if (!PumpUntil(
                [&] {
                    machine = std::make_unique<TcpTransport>("127.0.0." + std::to_string(n), port);
                    return machine->IsConnected();
                },
                3000))
            return nullptr;
        Bytes request;
        PumpUntil(
            [&] {
                std::uint8_t buffer[64];
                const std::size_t got = machine->Receive(buffer, sizeof buffer, 10);
                request.insert(request.end(), buffer, buffer + got);
                return request.size() >= 17;
            },
            3000);
        const Bytes info = DesignInfoReply(1, "A", 2000);
        if (request.size() < 17 || !machine->Send(info.data(), info.size()))
            return nullptr;
        return machine;
    }
    // Sends the signal; true when the program ended of itself with exit code 0.
    bool EndsCleanlyBy(int signal) {
        ::kill(static_cast<pid_t>(process.processId()), signal);
        return process.waitForFinished(testsupport::kMustHappenMs) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    fs::path Log(const std::string& machine) const { return start / (machine + ".lgh"); }

    testsupport::TempFolder config, runtime, start;
    int port = FreePort();
    QProcess process;
};

void Send(TcpTransport& machine, const Bytes& bytes) {
    machine.Send(bytes.data(), bytes.size());
}

// The machines' last events and M2's error reply come just before the signal:
// both logs end with them and "Log-out", whichever of the three signals it is.
// A log that cannot be written leaves a box on the screen when the signal
// comes: the program ends all the same and names the log to whoever started it.
TEST(ShutdownProcess, EachSignalEndsTheProgramWithEveryMachinesLastLinesAndLogOutOnDisk) {
    const struct Case {
        int signal;
        bool m3Unwritable;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "signal " << c.signal << (c.m3Unwritable ? ", M3 unwritable" : ""));
        ProgramProcess program;
        if (c.m3Unwritable)
            fs::create_directories(program.Log("M3"));
        ASSERT_TRUE(program.Start());
        const auto m2 = program.Machine(2);
        const auto m3 = program.Machine(3);
        ASSERT_TRUE(m2 && m3);
        // Their sessions have begun: "Log-in" is on disk (for M3 a box says its log cannot be written).
        const auto loggedIn = [&](const char* machine) {
            return LineTexts(program.Log(machine)) == std::vector<std::string>{"Log-in"};
        };
        ASSERT_TRUE(PumpUntil([&] { return loggedIn("M2") && (c.m3Unwritable || loggedIn("M3")); }, 5000));
        for (int i = 0; i < 3; ++i) {
            Send(*m2, LogFrame("M2 last " + std::to_string(i)));
            Send(*m3, LogFrame("M3 last " + std::to_string(i)));
        }
        Send(*m2, kFrameDrive);

        ASSERT_TRUE(program.EndsCleanlyBy(c.signal))
            << program.process.exitStatus() << " " << program.process.exitCode() << "\n"
            << program.process.readAllStandardError().toStdString();
        EXPECT_EQ(LineTexts(program.Log("M2")), (std::vector<std::string>{"Log-out", "E-66 Frame drive", "M2 last 2",
                                                                          "M2 last 1", "M2 last 0", "Log-in"}));
        const std::string said = program.process.readAllStandardError().toStdString();
        if (c.m3Unwritable) {
            EXPECT_NE(said.find("M3.lgh"), std::string::npos) << said;
        } else {
            EXPECT_EQ(LineTexts(program.Log("M3")),
                      (std::vector<std::string>{"Log-out", "M3 last 2", "M3 last 1", "M3 last 0", "Log-in"}));
            EXPECT_EQ(said.find("M3.lgh"), std::string::npos) << said;
        }
    }
}

// The port is taken when the program starts: the box that says so is open
// when the session ends, and the program ends all the same.
TEST(ShutdownProcess, TheBoxOfAPortInUseAtTheStartWaitsForNoAnswer) {
    ProgramProcess program;
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::Any, static_cast<quint16>(program.port)));
    ASSERT_TRUE(program.Start());
    // Its handling of the signals is in place before the box opens.
    ASSERT_TRUE(PumpUntil([&] { return HandlesSignal(program.process.processId(), SIGTERM); }, 3000));
    EXPECT_TRUE(program.EndsCleanlyBy(SIGTERM))
        << program.process.exitStatus() << " " << program.process.exitCode() << "\n"
        << program.process.readAllStandardError().toStdString();
}

class ShutdownTest : public ::testing::Test, public MachineFixture {};

// The environment dialog is open when the signal comes, as the machines send
// their last events: the dialog ends unanswered, both machines are logged out
// on disk and no box asks anything.
TEST_F(ShutdownTest, ADialogOpenWhenTheSignalComesEndsUnansweredAndBothMachinesAreLoggedOut) {
    WriteHosts("127.0.0.2 M2\n127.0.0.3 M3\n");
    Start();
    Machine m2 = Connect(2);
    ASSERT_NE(WaitWindow(0), nullptr);
    Machine m3 = Connect(3);
    ASSERT_NE(WaitWindow(1), nullptr);
    m2.Send(DesignInfoReply(1, "A", 2000));
    m3.Send(DesignInfoReply(1, "B", 2000));
    ASSERT_TRUE(PumpUntil([&] { return LineTexts(start / "M3.lgh") == std::vector<std::string>{"Log-in"}; }, 3000));

    // As the program's entry does, less the end of every event loop, which
    // would end those of the tests after this one too.
    const platform::ShutdownSignals shutdown([&] { form->EndAtShutdown(); });
    int result = -1;
    onDialog = [&](QDialog& dialog) {
        if (!qobject_cast<lan::TfrmEnvironment*>(&dialog))
            return 0;
        // The operator reads it for a second; the session ends meanwhile.
        QTimer::singleShot(1000, &dialog, [&] {
            m2.Send(LogFrame("M2 last"));
            m3.Send(LogFrame("M3 last"));
            m2.Send(kFrameDrive);
            ::kill(::getpid(), SIGTERM);
        });
        // A dialog that waits for its answer regardless is ended where only a fault gets.
        QTimer::singleShot(testsupport::kMustHappenMs, &dialog, [&dialog] { dialog.done(QDialog::Accepted); });
        result = dialog.exec();
        return result;
    };
    form->Action("EnvironmentoptionO1")->trigger();
    EXPECT_TRUE(shutdown.Received());
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(LineTexts(start / "M2.lgh"), (std::vector<std::string>{"Log-out", "E-66 Frame drive", "M2 last", "Log-in"}));
    EXPECT_EQ(LineTexts(start / "M3.lgh"), (std::vector<std::string>{"Log-out", "M3 last", "Log-in"}));
}

} // namespace
