// The life of a remote setting dialog, on a small dialog of the test's own
// that reads the offset group: request, reply, the missing-reply rule and the
// open flag that keeps a late reply away from a freed dialog.
#include "tests/remote/RemoteFixture.h"

#include "remote/RemoteDialogHost.h"
#include "remote/RemoteDialogSession.h"

#include <QShowEvent>

#include <utility>

namespace {

class TTestDialog : public TRemoteDialog, public TRemoteOffsetReplies {
public:
    static inline int parsed = 0;
    static constexpr int kReplyWaitMs = 900;

    TTestDialog(TRemoteDialogHost& host, QWidget* owner) : TRemoteDialog(host, owner, RemoteDialogKind::Other) {
        btnClose = new QPushButton("Close", this);
        btnClose->setObjectName("btnClose");
        btnClose->setEnabled(false);
        SetCloseButton(btnClose);
        connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    }
    void OnOffsetReply(const TReplyFrame&) override {
        ++parsed;
        MarkReplyReceived();
        btnClose->setEnabled(true);
    }
    QPushButton* btnClose = nullptr;

protected:
    void showEvent(QShowEvent* event) override {
        TRemoteDialog::showEvent(event);
        ArmReplyTimer(kReplyWaitMs);
    }
};

Bytes OffsetReply() {
    return testsupport::SimulatedMachine::Reply('M', 'P', 'O', 'F', {0, 10, 0, 20, 0});
}

class RemoteDialogTest : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        TTestDialog::parsed = 0;
        machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(SampleInfo()));
        StartForm();
    }

    // Opens the test dialog from the console the way every console command does.
    static bool Open(TfrmRemoteMain& console) {
        return console.OpenRemoteDialog<TTestDialog>(RemoteDialogKind::Offset, {'R', 'O', 'F'});
    }

    int ErrorBoxes() const {
        int count = 0;
        for (const RecordedBox& box : boxes)
            count += box.caption == "ERROR" && box.text == "It could not get data.Please try again.";
        return count;
    }
};

TEST_F(RemoteDialogTest, AReplyFillsTheDialogAndTheNextDialogWithoutOneIsReportedOnce) {
    int requests = 0;
    machine->SetResponder([&requests](const testsupport::ReceivedFrame& frame) -> testsupport::ReplyScript {
        if (frame.Command() != "ROF")
            return {};
        // Only the first request is answered.
        return ++requests == 1 ? testsupport::ReplyScript{{OffsetReply(), 0}} : testsupport::ReplyScript{};
    });
    int dialogsSeen = 0;
    bool flagWhileShown = false;
    bool heldWhileShown = false;
    TfrmRemoteMain* shownBy = nullptr;
    PressRemoteMode(
        [&](TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitUntilReady(console));
            shownBy = &console;
            EXPECT_TRUE(Open(console));
            EXPECT_TRUE(Open(console));
            EXPECT_EQ(console.IsOffsetOpen(), 0);
            EXPECT_EQ(console.DialogSession().Shown(), nullptr);
            QTest::mouseClick(console.findChild<QPushButton*>("spdRemoteClose"), Qt::LeftButton);
        },
        [&](QDialog& dialog) {
            auto& test = dynamic_cast<TTestDialog&>(dialog);
            ++dialogsSeen;
            flagWhileShown = form->Link().Targets().frmRemoteMain &&
                             form->Link().Targets().frmRemoteMain->IsOffsetOpen() == 1;
            heldWhileShown = shownBy && shownBy->DialogSession().Shown() == &test;
            if (dialogsSeen == 1) {
                ASSERT_TRUE(PumpUntil([&] { return TTestDialog::parsed == 1; }, 900));
                EXPECT_EQ(form->ReplyState().Flags.ReplyReceived, 1);
                // The reply timer fires and does nothing.
                ASSERT_TRUE(PumpUntil([&] { return !test.ReplyTimer().isActive(); }, 900));
                QTest::mouseClick(test.btnClose, Qt::LeftButton);
            } else {
                // A new dialog starts without a reply.
                EXPECT_EQ(form->ReplyState().Flags.ReplyReceived, 0);
                EXPECT_FALSE(test.btnClose->isEnabled());
                ASSERT_TRUE(PumpUntil([&] { return !test.isVisible(); }, 900));
                EXPECT_TRUE(test.btnClose->isEnabled());
            }
        });
    EXPECT_EQ(dialogsSeen, 2);
    EXPECT_TRUE(flagWhileShown);
    EXPECT_TRUE(heldWhileShown);
    EXPECT_EQ(TTestDialog::parsed, 1);
    EXPECT_EQ(ErrorBoxes(), 1);
    // Each dialog sent its request once, after the preamble's state request.
    std::vector<std::string> reads;
    for (const std::string& command : Commands())
        if (command == "RROF" || command == std::string("RRJ\xFF"))
            reads.push_back(command);
    const std::vector<std::string> want = {"RRJ\xFF", "RROF", "RRJ\xFF", "RROF"};
    ASSERT_GE(reads.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(reads.end() - 4, reads.end()), want);
}

TEST_F(RemoteDialogTest, AReplyAfterItsDialogHasGoneIsDropped) {
    // The offset reply comes long after the dialog gave up; a speed reply
    // follows it, so the test sees when both have been handled.
    machine->SetResponder([](const testsupport::ReceivedFrame& frame) -> testsupport::ReplyScript {
        if (frame.Command() != "ROF")
            return {};
        return {{OffsetReply(), 3000},
                {testsupport::SimulatedMachine::Reply('M', 'P', 'X', 0xFF, {0, 55, 0}), 0}};
    });
    PressRemoteMode(
        [&](TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitUntilReady(console));
            EXPECT_TRUE(Open(console));
            auto* speed = console.findChild<QLineEdit*>("edSpeed");
            ASSERT_TRUE(PumpUntil([&] { return speed->text() == "55"; }, 5000));
            QTest::mouseClick(console.findChild<QPushButton*>("spdRemoteClose"), Qt::LeftButton);
        },
        [&](QDialog& dialog) { ASSERT_TRUE(PumpUntil([&] { return !dialog.isVisible(); }, 900)); });
    EXPECT_EQ(TTestDialog::parsed, 0);
    EXPECT_EQ(ErrorBoxes(), 1);
}

TEST_F(RemoteDialogTest, ABusyMachineKeepsTheDialogClosed) {
    int created = 0;
    PressRemoteMode(
        [&](TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitUntilReady(console));
            machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Busy);
            EXPECT_FALSE(Open(console));
            QTest::mouseClick(console.findChild<QPushButton*>("spdRemoteClose"), Qt::LeftButton);
        },
        [&](QDialog&) { ++created; });
    EXPECT_EQ(created, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Machine is busy"});
    for (const std::string& command : Commands())
        EXPECT_NE(command, "RROF");
}

} // namespace

// The console of a dialog goes with its machine whenever events run: during
// the check before the dialog opens, while the read request goes out, or
// while the dialog waits for its reply. The run then ends as ConsoleGone, the
// dialog is freed exactly once (with the console), and nothing is shown after.
namespace {

enum class GoesDuring { Check, Send, Wait };

class TGoingConsoleHost final : public TRemoteDialogHost, public TMachineCommands {
public:
    explicit TGoingConsoleHost(GoesDuring when) : when_(when) {}
    QWidget* console = nullptr;
    int sends = 0;

    void Go(GoesDuring now) {
        if (now == when_ && console) {
            delete std::exchange(console, nullptr); // as its machine window closes
            QCoreApplication::processEvents();
        }
    }

    TMachineCommands& Machine() override { return *this; }
    bool CommandPreamble(QWidget&) override {
        Go(GoesDuring::Check);
        return true;
    }
    bool SetPreamble(TRemoteDialog&) override { return true; }
    void ReportMissingReply(RemoteDialogKind, TRemoteDialog&) override {}
    void ReportNoData(TRemoteDialog&) override {}

    int SendCommand(unsigned, const std::uint8_t*) override {
        ++sends;
        Go(GoesDuring::Send);
        return 0;
    }
    ProbeOutcome ProbeMachine() override { return ProbeOutcome::Asked; }
    int MachineState() const override { return 0; }
    void ResetReceiveState() override {}
    TMachineReplyState& ReplyState() override { return replyState_; }

private:
    GoesDuring when_;
    TMachineReplyState replyState_;
};

TEST(RemoteDialogSessionTest, AConsoleThatGoesDuringARunFreesItsDialogOnceAndEndsTheRun) {
    struct Case {
        const char* name;
        GoesDuring when;
        int sends;
        int shown;
    };
    const Case cases[] = {
        {"during the check", GoesDuring::Check, 0, 0},
        {"right after the send", GoesDuring::Send, 1, 0},
        {"while the dialog waits for its reply", GoesDuring::Wait, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TGoingConsoleHost host(c.when);
        auto* console = new QDialog;
        host.console = console;
        auto* session = new TRemoteDialogSession(*console, host);
        // The session is a part of its console and goes with it.
        QObject::connect(console, &QObject::destroyed, [session] { delete session; });
        int made = 0, freed = 0, shown = 0;
        platform::SetModalHook([&](QDialog&) {
            ++shown;
            host.Go(GoesDuring::Wait);
            return int(QDialog::Rejected);
        });
        static constexpr RemoteCommand request{'R', 'O', 'F'};
        const auto outcome = session->Run<QDialog>(RemoteDialogKind::Offset, &request, [&] {
            ++made;
            auto dialog = std::make_unique<QDialog>(console); // owned by the console, as every dialog is
            QObject::connect(dialog.get(), &QObject::destroyed, [&freed] { ++freed; });
            return dialog;
        });
        platform::SetModalHook(nullptr);
        EXPECT_EQ(outcome, TRemoteDialogSession::Outcome::ConsoleGone);
        EXPECT_EQ(host.console, nullptr);
        EXPECT_EQ(made, c.when == GoesDuring::Check ? 0 : 1);
        EXPECT_EQ(freed, made);
        EXPECT_EQ(host.sends, c.sends);
        EXPECT_EQ(shown, c.shown);
    }
}

} // namespace
