#pragma once
// Machines on loopback for the remote console's tests: each a simulated machine
// on its own 127.0.0.N with its answers, its window, and the console opened by
// the window's Remote button; the dialogs it opens run the script named after
// their form while they are shown.
#include "lan/MDIChild.h"
#include "lan/RemoteConsole.h"
#include "machine/ReplyFrame.h"
#include "tests/lan/LanFixture.h"
#include "tests/support/SimulatedMachine.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lantest {

using testsupport::Keep;

// The "PI" data of a machine with design 3 "ROSE0001" of 15240 stitches (or none).
inline testsupport::Bytes InfoData(std::uint8_t model, bool design = true) {
    testsupport::SimulatedMachine::MachineInfo info;
    info.hasDesign = design;
    info.number = 3;
    info.name = "ROSE0001";
    info.stitches = 15240;
    info.model = model;
    return testsupport::SimulatedMachine::MachineInfoData(info);
}

class ConsoleFixture : public LanFixture {
public:
    using Bytes = testsupport::Bytes;
    using SimulatedMachine = testsupport::SimulatedMachine;

    struct Machine {
        lan::TMDIChild* window = nullptr;
        Bytes info;                           // the "PI" data answering "RIR"; none while empty
        std::map<std::string, Bytes> replies; // command letters -> whole reply frame
        // Last, so that its thread, which reads the replies above, ends first.
        std::unique_ptr<SimulatedMachine> sim;
    };

    // The program gives a machine 3 s to answer the state request and its
    // dialogs' requests: at the real clock a loaded machine answers within them.
    testsupport::RealTimeScope realTime;

    // Starts the main window; dialogs other than the boxes run their scripts.
    void StartConsoleFixture() {
        Start();
        onDialog = [this](QDialog& dialog) {
            QPointer<QDialog> guard(&dialog);
            QTimer::singleShot(0, &dialog, [this, guard] {
                if (!guard)
                    return;
                ++shown[guard->objectName().toStdString()];
                if (const auto it = scripts.find(guard->objectName().toStdString()); it != scripts.end())
                    it->second(*guard);
                if (guard && guard->isVisible())
                    guard->done(QDialog::Rejected);
            });
            return dialog.exec();
        };
    }

    // A machine on 127.0.0.n answering "RIR" with `info` and the requests in `replies`.
    Machine& Connect(int n, const Bytes& info) {
        auto& m = machines[n];
        m.info = info;
        m.sim = std::make_unique<SimulatedMachine>(
            std::make_unique<testsupport::TcpTransport>("127.0.0." + std::to_string(n), port));
        m.sim->SetStateAnswer(SimulatedMachine::StateAnswer::Ready);
        Machine* self = &m;
        m.sim->SetResponder([self](const testsupport::ReceivedFrame& frame) -> testsupport::ReplyScript {
            if (frame.Command() == "RIR" && !self->info.empty())
                return {{TReplyFrame::Make('M', 'P', 'I', 0xFF, self->info), 0}};
            if (const auto it = self->replies.find(frame.Command()); it != self->replies.end())
                return {{it->second, 0}};
            return {};
        });
        const std::size_t before = form->Connections().size();
        if (!testsupport::PumpUntil([&] { return form->Connections().size() > before; }, 5000))
            throw std::runtime_error("machine 127.0.0." + std::to_string(n) + " never connected");
        m.window = form->WindowOf(*form->Connections().back());
        EXPECT_TRUE(
            testsupport::PumpUntil([&] { return !m.window->lblPatternName->text().isEmpty(); }, 2000));
        return m;
    }

    // Presses the window's Remote button; `script` runs while the console is
    // shown. A console that does not open fails the test.
    void PressRemote(Machine& m, std::function<void(lan::TfrmRemoteMain&)> script) {
        scripts["frmRemoteMain"] = [script](QDialog& d) { script(static_cast<lan::TfrmRemoteMain&>(d)); };
        const int consoles = shown["frmRemoteMain"];
        const std::size_t boxesBefore = boxes.size();
        const bool enabled = m.window->sbRemote->isEnabled() && m.window->isEnabled();
        QWidget* modal = QApplication::activeModalWidget();
        const std::string blocking = modal ? modal->objectName().toStdString() : "none";
        QTest::mouseClick(m.window->sbRemote, Qt::LeftButton);
        std::string boxesShown;
        for (std::size_t i = boxesBefore; i < boxes.size(); ++i)
            boxesShown += " [" + boxes[i].text + "]";
        EXPECT_EQ(shown["frmRemoteMain"], consoles + 1)
            << "the console did not open: its script did not run; boxes:" << (boxesShown.empty() ? " none" : boxesShown)
            << "; Remote " << (enabled ? "enabled" : "disabled") << " when pressed, modal window " << blocking
            << ", machine state " << m.window->GetMachineState();
    }
    // The frames the machine got whose command letters are `command`.
    static std::vector<Bytes> Frames(Machine& m, const std::string& command) {
        std::vector<Bytes> out;
        for (const auto& f : m.sim->ReceivedFrames())
            if (f.Command() == command)
                out.push_back(f.bytes);
        return out;
    }
    // Returns once every frame the program sent `m` so far has arrived: a state
    // request sent now through the same connection has come in behind them.
    // A check that nothing was sent waits for this instead of for a time.
    void SentSoFarArrived(Machine& m) {
        const std::size_t before = Frames(m, std::string("RJ\xFF")).size();
        ASSERT_NE(m.window, nullptr);
        form->ProbeMachine(*m.window);
        ASSERT_TRUE(
            testsupport::PumpUntil([&] { return Frames(m, std::string("RJ\xFF")).size() > before; }, 5000));
    }
    // Returns once the program has taken every frame `m` sent so far: a state
    // reply sent now behind them has changed its window's state. For a machine
    // without a console (its state goes between busy and ready).
    void TakenSoFar(Machine& m) {
        ASSERT_NE(m.window, nullptr);
        const bool ready = m.window->GetMachineState() == lan::TMDIChild::kStateReady;
        m.sim->Send(TReplyFrame::Make('M', 'D', 'S', ready ? 'S' : 'N'));
        const int expected = ready ? lan::TMDIChild::kStateChange : lan::TMDIChild::kStateReady;
        ASSERT_TRUE(testsupport::PumpUntil([&] { return m.window->GetMachineState() == expected; }, 5000));
    }
    static void ClickTool(lan::TfrmRemoteMain& console, const char* name) {
        QWidget* button = console.tbRemote->widgetForAction(console.findChild<QAction*>(name));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    std::map<int, Machine> machines;
    std::map<std::string, std::function<void(QDialog&)>> scripts;
    std::map<std::string, int> shown;
};

} // namespace lantest
