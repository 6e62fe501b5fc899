// The adjust, repeat, offset and auto-origin dialogs of the remote console,
// opened from its tool bar in setting mode against the simulated machine:
// what each reply shows, the bytes each Set sends, and the failures.
#include "remote/RemoteAdjustForm.h"
#include "remote/RemoteOffsetForm.h"
#include "remote/RemoteOrgForm.h"
#include "remote/RemoteRepeatForm.h"
#include "tests/remote/RemoteFixture.h"

#include <QGroupBox>
#include <QRadioButton>
#include <QSlider>

namespace {

using Setting = testsupport::SimulatedMachine::Setting;

// Six zeros, "U<U", class 'M' and the length, as every set frame starts.
Bytes SetHeader(std::uint8_t length) {
    // The length byte counts what follows the length field: command, data and the closing 0x0D
    // 0x00. For "PAA" that is 3 + 8 + 2 = 13 (0x0D), so the whole frame is 12 + 13 = 25 bytes;
    // "PKA" gives 3 + 7 + 2 = 12, "POF" 11 and "PO\xFF" 7.
    return {0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x4D, length, 0x00};
}

// Empties an edit the way the operator does.
void ClearByKeys(QLineEdit* edit) {
    // Focus comes first so that the key clicks reach this edit. Ctrl+A then selects the whole text
    // and Backspace removes the selection, so the edit is emptied by its own key handling rather
    // than by setText.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
}

// Clears the edit, then types the new text one key at a time. Any limit the edit applies while
// typing therefore acts on each step, as when "1000" becomes "999.9" in the offset test.
void TypeOver(QLineEdit* edit, const char* text) {
    ClearByKeys(edit);
    QTest::keyClicks(edit, text);
}

// Every test here starts with the main window up and the simulated machine holding sample machine
// information, so the console can get ready before a dialog is opened.
class RemoteSettingTest : public RemoteFixture {
protected:
    // The dialogs' reply waits hold for the simulated machine's answers on a
    // loaded computer at this scale.
    testsupport::TimeScaleScope slow{2.0};

    // The base fixture is set up first, and the machine information is in place before StartForm
    // brings the main window up.
    void SetUp() override {
        RemoteFixture::SetUp();
        machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(SampleInfo()));
        StartForm();
    }
};

// ---- Adjust ----

TEST_F(RemoteSettingTest, AdjustShowsTheReplyWithinItsRangesAndSetsItBack) {
    // Reply values are little-endian. In the first case scale X 0x2C 0x01 is 300, shown and sent
    // as 200 (0xC8), the top of its range, and width 0xFB is -5 tenths, shown "-0.5". In the
    // second, scale Y 0x28 (40) goes back as 0x32 (50), and width 0x14 (2.0 mm) is shown "1" and
    // sent as 0x0A. Conversion 9 checks no button but is sent unchanged.
    const struct {
        Bytes reply; // scale X, scale Y, angle, width, conversion
        const char* scaleX;
        const char* width;
        int checked; // -1: no conversion button
        Bytes sent;  // bytes 15 to 22 of "PAA"
    } cases[] = {
        {{0x2C, 0x01, 0x64, 0x00, 0x00, 0x00, 0xFB, 0x00},
         "200",
         "-0.5",
         0,
         {0xC8, 0x00, 0x64, 0x00, 0x00, 0x00, 0xFB, 0x00}},
        {{0x4B, 0x00, 0x28, 0x00, 0x99, 0xFE, 0x14, 0x09},
         "75",
         "1",
         -1,
         {0x4B, 0x00, 0x32, 0x00, 0x99, 0xFE, 0x0A, 0x09}},
    };
    // Each case stores fresh setting data before its dialog opens, and the trace names the case by
    // its scale X text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scaleX);
        machine->SetSettingData(Setting::Adjust, c.reply);
        Bytes sent;
        bool openAfterTick = false;
        OpenFromConsole<TremoteAdjustForm>("tbRemoteAdjust", [&](TremoteAdjustForm& dialog) {
            // Set and the scale reset stay disabled until the reply arrives; the wait below ends
            // when Set becomes enabled.
            EXPECT_FALSE(dialog.btnRemoteAdjustSet->isEnabled());
            EXPECT_FALSE(dialog.btnScaleReset->isEnabled());
            ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteAdjustSet->isEnabled(); }, testsupport::kMustHappenMs));
            EXPECT_TRUE(dialog.btnRemoteAdjustRet->isEnabled());
            EXPECT_TRUE(dialog.btnConvertReset->isEnabled());
            EXPECT_EQ(dialog.edXScale->text(), c.scaleX);
            EXPECT_EQ(dialog.edWidth->text(), c.width);
            // There are eight conversion buttons, for codes 0 to 7; with checked at -1, every one
            // of them must be unchecked.
            for (int code = 0; code < 8; ++code)
                EXPECT_EQ(dialog.rbConv[static_cast<std::size_t>(code)]->isChecked(), code == c.checked)
                    << code;
            // ClickSet clicks Set and gives back the bytes of the "PAA" frame it sends.
            sent = ClickSet(dialog.btnRemoteAdjustSet, "PAA");
            // The 500 ms tick after a good Set shows nothing.
            ASSERT_TRUE(PumpUntil([&] { return !dialog.ReplyTimer().isActive(); }, testsupport::kMustHappenMs));
            // Once the reply timer has stopped, the dialog is still open: a good Set does not
            // close it.
            openAfterTick = dialog.isVisible();
            QTest::mouseClick(dialog.btnRemoteAdjustRet, Qt::LeftButton);
        });
        // The whole frame is the header with length 0x0D, then "PAA", the eight data bytes and
        // 0x0D 0x00.
        EXPECT_EQ(sent, Join(SetHeader(0x0D), Join(Bytes{0x50, 0x41, 0x41}, Join(c.sent, {0x0D, 0x00}))));
        EXPECT_TRUE(openAfterTick);
        // The streamed message is evaluated only when the check fails, so front() is reached only
        // when a box was shown.
        EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        EXPECT_EQ(Commands().front(), std::string("RRJ\xFF"));
        EXPECT_EQ(Commands()[1], "RRAD");
    }
}

TEST_F(RemoteSettingTest, AdjustEditsDefaultsAndAnEmptyEditAtSet) {
    // The reply holds scale X and Y of 150, angle 45, width 3 tenths and conversion 5, matching
    // the texts checked below.
    machine->SetSettingData(Setting::Adjust, {0x96, 0x00, 0x96, 0x00, 0x2D, 0x00, 0x03, 0x05});
    Bytes sent;
    int framesAfterEmptySet = -1;
    bool openAfterEmptySet = false;
    OpenFromConsole<TremoteAdjustForm>("tbRemoteAdjust", [&](TremoteAdjustForm& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteAdjustSet->isEnabled(); }, testsupport::kMustHappenMs));
        EXPECT_EQ(dialog.edXScale->text(), "150");
        EXPECT_EQ(dialog.edAngle->text(), "45");
        EXPECT_EQ(dialog.edWidth->text(), "0.3");
        EXPECT_TRUE(dialog.rbConv[5]->isChecked());
        // The X scale takes long texts; the bar holds the number to its range.
        TypeOver(dialog.edXScale, "12345");
        // Typing "12345" leaves the bar at its maximum of 200, which is the scale X later sent as
        // 0xC8.
        EXPECT_EQ(dialog.tbXScale->value(), 200);
        QTest::mouseClick(dialog.btnAngleReset, Qt::LeftButton);
        dialog.rbConv[2]->setFocus();
        QTest::keyClick(dialog.rbConv[2], Qt::Key_Space);
        TypeOver(dialog.edWidth, "-1");
        // Emptying scale Y makes the next Set refuse with "No data".
        ClearByKeys(dialog.edYScale);
        const std::size_t before = machine->ReceivedFrames().size();
        QTest::mouseClick(dialog.btnRemoteAdjustSet, Qt::LeftButton);
        // A count of zero here shows that the empty edit stopped Set from sending any frame.
        framesAfterEmptySet = FramesBeforeALaterStateRequest(before);
        // The refused Set leaves the dialog open, so the emptied edit can be filled again.
        openAfterEmptySet = dialog.isVisible();
        // The up-down of the emptied edit fills it again.
        QTest::mouseClick(dialog.UpDown2->downButton, Qt::LeftButton);
        EXPECT_EQ(dialog.edYScale->text(), "99");
        sent = ClickSet(dialog.btnRemoteAdjustSet, "PAA");
        QTest::mouseClick(dialog.btnRemoteAdjustRet, Qt::LeftButton);
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No data"});
    EXPECT_EQ(framesAfterEmptySet, 0);
    EXPECT_TRUE(openAfterEmptySet);
    // Scale X 200, Y 99, angle 0, width -1.0 mm, conversion 2.
    ASSERT_EQ(sent.size(), 25u);
    EXPECT_EQ(Bytes(sent.begin() + 15, sent.begin() + 23),
              (Bytes{0xC8, 0x00, 0x63, 0x00, 0x00, 0x00, 0xF6, 0x02}));
}

TEST_F(RemoteSettingTest, AdjustScaleEditKeepsWhatIsTypedAndSetsTheHeldValue) {
    // Scale X and Y both start at 100 (0x64).
    machine->SetSettingData(Setting::Adjust, {0x64, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00});
    Bytes sent;
    OpenFromConsole<TremoteAdjustForm>("tbRemoteAdjust", [&](TremoteAdjustForm& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteAdjustSet->isEnabled(); }, testsupport::kMustHappenMs));
        ASSERT_EQ(dialog.edXScale->text(), "100");
        // "100" selected and overtyped key by key: each number stays as typed.
        dialog.edXScale->setFocus();
        QTest::keyClick(dialog.edXScale, Qt::Key_A, Qt::ControlModifier);
        const struct {
            char key;
            const char* shown;
            int held;
        } keys[] = {{'1', "1", 50}, {'2', "12", 50}, {'0', "120", 120}};
        for (const auto& k : keys) {
            QTest::keyClicks(dialog.edXScale, QString(QChar(k.key)));
            EXPECT_EQ(dialog.edXScale->text(), k.shown);
            EXPECT_EQ(dialog.tbXScale->value(), k.held);
            EXPECT_EQ(dialog.Values().scaleX, k.held);
        }
        sent = ClickSet(dialog.btnRemoteAdjustSet, "PAA");
        QTest::mouseClick(dialog.btnRemoteAdjustRet, Qt::LeftButton);
    });
    ASSERT_EQ(sent.size(), 25u);
    // Scale X goes out as 0x78 (120), and scale Y stays at 0x64 (100).
    EXPECT_EQ(Bytes(sent.begin() + 15, sent.begin() + 19), (Bytes{0x78, 0x00, 0x64, 0x00}));
}

// ---- Repeat ----

TEST_F(RemoteSettingTest, RepeatShowsTheReplyAndSetsItBack) {
    // In the first case pieces X is 1, so space X is disabled and silver. Space Y 0xFA (250
    // tenths) shows "25", and priority 1 checks Y and is sent back as 0x79. In the second case
    // space X 0xD8F1 is -9999 tenths, shown "-999.9", and pieces Y 40 is held to 30 (0x1E).
    // Priority 2 checks neither button and is sent unchanged.
    const struct {
        Bytes reply; // pieces X, pieces Y, space X, space Y, priority
        bool spaceXEnabled;
        const char* spaceX;
        const char* spaceY;
        const char* piecesY;
        bool priorityY;
        Bytes sent; // bytes 15 to 21 of "PKA"
    } cases[] = {
        {{0x01, 0x03, 0x00, 0x00, 0xFA, 0x00, 0x01},
         false,
         "0",
         "25",
         "3",
         true,
         {0x01, 0x03, 0x00, 0x00, 0xFA, 0x00, 0x79}},
        {{0x02, 0x28, 0xF1, 0xD8, 0x00, 0x00, 0x02},
         true,
         "-999.9",
         "0",
         "30",
         false,
         {0x02, 0x1E, 0xF1, 0xD8, 0x00, 0x00, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spaceX);
        machine->SetSettingData(Setting::Repeat, c.reply);
        Bytes sent;
        bool openAfterTick = false;
        OpenFromConsole<TRemoteRepeatForm>("tbRemoteRepeat", [&](TRemoteRepeatForm& dialog) {
            EXPECT_FALSE(dialog.btnRemoteRepeatSet->isEnabled());
            EXPECT_FALSE(dialog.btnRemoteSpaceCancel->isEnabled());
            // Before the reply only the priority reset is usable; Set and space cancel wait for
            // it.
            EXPECT_TRUE(dialog.btnRemotePrioReset->isEnabled());
            ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteRepeatSet->isEnabled(); }, testsupport::kMustHappenMs));
            EXPECT_TRUE(dialog.btnRemotePieceReset->isEnabled());
            EXPECT_EQ(dialog.edSpaceX->isEnabled(), c.spaceXEnabled);
            EXPECT_EQ(dialog.tbSpaceX->isEnabled(), c.spaceXEnabled);
            // The colour of the space X edit follows its enabled state: white when it is editable,
            // silver when it is not.
            EXPECT_EQ(EditColour(dialog.edSpaceX), c.spaceXEnabled ? kWhite : kSilver);
            EXPECT_EQ(dialog.edSpaceX->text(), c.spaceX);
            EXPECT_EQ(dialog.edSpaceY->text(), c.spaceY);
            EXPECT_EQ(dialog.edPieceY->text(), c.piecesY);
            EXPECT_EQ(dialog.rbPriorityY->isChecked(), c.priorityY);
            EXPECT_FALSE(dialog.rbPriorityX->isChecked());
            sent = ClickSet(dialog.btnRemoteRepeatSet, "PKA");
            ASSERT_TRUE(PumpUntil([&] { return !dialog.ReplyTimer().isActive(); }, testsupport::kMustHappenMs));
            openAfterTick = dialog.isVisible();
            QTest::mouseClick(dialog.btnRemoteRepeatReturn, Qt::LeftButton);
        });
        // A repeat frame is 24 bytes: 15 of header and command, 7 of data and 2 closing.
        ASSERT_EQ(sent.size(), 24u);
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 15), Join(SetHeader(0x0C), {'P', 'K', 'A'}));
        EXPECT_EQ(Bytes(sent.begin() + 15, sent.begin() + 22), c.sent);
        EXPECT_EQ(Bytes(sent.begin() + 22, sent.end()), (Bytes{0x0D, 0x00}));
        EXPECT_TRUE(openAfterTick);
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(RemoteSettingTest, RepeatDefaultsAndAnEmptyEditAtSet) {
    // The reply holds 4 pieces in X, 2 in Y, spaces of 100 and 50 tenths, and priority 1.
    machine->SetSettingData(Setting::Repeat, {0x04, 0x02, 0x64, 0x00, 0x32, 0x00, 0x01});
    Bytes sent;
    int framesAfterEmptySet = -1;
    bool openAfterEmptySet = false;
    OpenFromConsole<TRemoteRepeatForm>("tbRemoteRepeat", [&](TRemoteRepeatForm& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteRepeatSet->isEnabled(); }, testsupport::kMustHappenMs));
        // With pieces X empty, Set shows "No data" and sends nothing.
        ClearByKeys(dialog.edPieceX);
        const std::size_t before = machine->ReceivedFrames().size();
        QTest::mouseClick(dialog.btnRemoteRepeatSet, Qt::LeftButton);
        framesAfterEmptySet = FramesBeforeALaterStateRequest(before);
        openAfterEmptySet = dialog.isVisible();
        QTest::keyClicks(dialog.edPieceX, "5");
        // Space cancel zeroes both spaces and the priority reset gives 'x', so the data sent is 5,
        // 2, two zero spaces and 'x'.
        QTest::mouseClick(dialog.btnRemoteSpaceCancel, Qt::LeftButton);
        QTest::mouseClick(dialog.btnRemotePrioReset, Qt::LeftButton);
        sent = ClickSet(dialog.btnRemoteRepeatSet, "PKA");
        QTest::mouseClick(dialog.btnRemoteRepeatReturn, Qt::LeftButton);
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No data"});
    EXPECT_EQ(framesAfterEmptySet, 0);
    EXPECT_TRUE(openAfterEmptySet);
    EXPECT_EQ(Bytes(sent.begin() + 15, sent.begin() + 22), (Bytes{0x05, 0x02, 0x00, 0x00, 0x00, 0x00, 'x'}));
}

// ---- Offset ----

TEST_F(RemoteSettingTest, OffsetShowsMillimetresClampsTypingAndSetsEveryTime) {
    // X is 0xFFFB, which is -5 tenths and shown as "-0.5"; Y is 0x03E8, which is 1000 tenths and
    // shown as "100".
    machine->SetSettingData(Setting::Offset, {'/', 0xFB, 0xFF, '/', 0xE8, 0x03});
    std::vector<Bytes> sent;
    // This dialog is opened by the name "Offset1" with "Prog1" passed as well, where the shared
    // cases below use the tool bar button "tbRemoteOffset".
    OpenFromConsole<ToffsetForm>(
        "Offset1",
        [&](ToffsetForm& dialog) {
            EXPECT_FALSE(dialog.btnOffsetOk->isEnabled());
            EXPECT_FALSE(dialog.btnOffsetReset->isEnabled());
            ASSERT_TRUE(PumpUntil([&] { return dialog.btnOffsetOk->isEnabled(); }, testsupport::kMustHappenMs));
            EXPECT_TRUE(dialog.btnOffsetCancel->isEnabled());
            EXPECT_EQ(dialog.edOfsX->text(), "-0.5");
            EXPECT_EQ(dialog.edOfsY->text(), "100");
            // The first Set sends the received values back unchanged, and the dialog stays open
            // for a second Set.
            sent.push_back(ClickSet(dialog.btnOffsetOk, "POF"));
            TypeOver(dialog.edOfsX, "1000");
            // Typing "1000" is held to the maximum "999.9", which is sent as 9999 tenths, 0x0F
            // 0x27.
            EXPECT_EQ(dialog.edOfsX->text(), "999.9");
            sent.push_back(ClickSet(dialog.btnOffsetOk, "POF"));
            EXPECT_TRUE(dialog.isVisible());
            QTest::mouseClick(dialog.btnOffsetCancel, Qt::LeftButton);
        },
        "Prog1");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], Join(SetHeader(0x0B), {'P', 'O', 'F', '/', 0xFB, 0xFF, '/', 0xE8, 0x03, 0x0D, 0x00}));
    EXPECT_EQ(sent[1], Join(SetHeader(0x0B), {'P', 'O', 'F', '/', 0x0F, 0x27, '/', 0xE8, 0x03, 0x0D, 0x00}));
    // Both Sets reached the machine, one "POF" frame each.
    EXPECT_EQ(FrameCount('M', "POF"), 2);
    EXPECT_TRUE(boxes.empty());
}

// ---- Auto origin ----

TEST_F(RemoteSettingTest, AutoOriginShowsOnOnlyForS) {
    // The byte after '/' shows auto origin as on only when it is 's'; both 'r' and zero show off.
    // The 'r' case opens the dialog by "Origin1" instead of the tool button.
    const struct {
        std::uint8_t byte10;
        bool on;
        const char* menu;
    } cases[] = {{'s', true, nullptr}, {'r', false, "Origin1"}, {0x00, false, nullptr}};
    for (const auto& c : cases) {
        machine->SetSettingData(Setting::Origin, {'/', c.byte10});
        OpenFromConsole<TfrmRemoteOrg>(
            c.menu ? c.menu : "tbRemoteOriginSet",
            [&](TfrmRemoteOrg& dialog) {
                // The on/off group stays disabled until the reply comes; Return becoming enabled
                // marks its arrival.
                EXPECT_FALSE(dialog.rgpRemoteOrg->isEnabled());
                ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteOrgReturn->isEnabled(); }, testsupport::kMustHappenMs));
                EXPECT_TRUE(dialog.rgpRemoteOrg->isEnabled());
                EXPECT_EQ(dialog.rbOn->isChecked(), c.on) << int(c.byte10);
                EXPECT_EQ(dialog.rbOff->isChecked(), !c.on) << int(c.byte10);
                QTest::mouseClick(dialog.btnRemoteOrgCancel, Qt::LeftButton);
            },
            c.menu);
    }
}

TEST_F(RemoteSettingTest, AutoOriginSetsOnAndOffAndHoldsSetForItsWait) {
    machine->SetSettingData(Setting::Origin, {'/', 'r'});
    std::vector<Bytes> sent;
    bool heldThroughPoll = false;
    bool waitArmed = false;
    bool openAfterTick = false;
    OpenFromConsole<TfrmRemoteOrg>("tbRemoteOriginSet", [&](TfrmRemoteOrg& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteOrgReturn->isEnabled(); }, testsupport::kMustHappenMs));
        QTest::mouseClick(dialog.rbOn, Qt::LeftButton);
        sent.push_back(ClickSet(dialog.btnRemoteOrgReturn, "PO\xFF"));
        // The poll took longer than the wait: Set is still disabled only
        // when the wait started after the poll.
        heldThroughPoll = !dialog.btnRemoteOrgReturn->isEnabled();
        // The send wait must be running at kSendWaitMs, scaled by this fixture's time scale of 2.
        waitArmed = dialog.SendWaitTimer().isActive() &&
                    dialog.SendWaitTimer().interval() == platform::ScaledInterval(TfrmRemoteOrg::kSendWaitMs);
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteOrgReturn->isEnabled(); }, testsupport::kMustHappenMs));
        openAfterTick = dialog.isVisible();
        QTest::mouseClick(dialog.rbOff, Qt::LeftButton);
        sent.push_back(ClickSet(dialog.btnRemoteOrgReturn, "PO\xFF"));
        QTest::mouseClick(dialog.btnRemoteOrgCancel, Qt::LeftButton);
    });
    ASSERT_EQ(sent.size(), 2u);
    // On goes out as 0x73 ('s') and off as 0x72 ('r'), the same bytes the reply uses, each after
    // '/' in a body of length 7.
    EXPECT_EQ(sent[0], Join(SetHeader(0x07), {0x50, 0x4F, 0xFF, 0x2F, 0x73, 0x0D, 0x00}));
    EXPECT_EQ(sent[1], Join(SetHeader(0x07), {0x50, 0x4F, 0xFF, 0x2F, 0x72, 0x0D, 0x00}));
    EXPECT_TRUE(heldThroughPoll);
    EXPECT_TRUE(waitArmed);
    EXPECT_TRUE(openAfterTick);
    EXPECT_TRUE(boxes.empty());
}

// ---- What all four share ----

struct DialogCase {
    const char* tool;
    Setting setting;
    Bytes data;
    const char* setButton;
};

// Each entry holds data that its dialog accepts, so that Set becomes enabled, together with the
// object name of that Set button.
const DialogCase kDialogs[] = {
    {"tbRemoteAdjust",
     Setting::Adjust,
     {0x64, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00},
     "btnRemoteAdjustSet"},
    {"tbRemoteRepeat", Setting::Repeat, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, "btnRemoteRepeatSet"},
    {"tbRemoteOffset", Setting::Offset, {'/', 0x00, 0x00, '/', 0x00, 0x00}, "btnOffsetOk"},
    {"tbRemoteOriginSet", Setting::Origin, {'/', 's'}, "btnRemoteOrgReturn"},
};

// Each dialog in turn is made ready, and then the machine is made busy and its received frames are
// cleared. What is recorded after the click is therefore only what Set caused.
TEST_F(RemoteSettingTest, BusyAtSetClosesEachDialogAfterOnlyTheStateRequest) {
    for (const DialogCase& c : kDialogs) {
        SCOPED_TRACE(c.tool);
        machine->SetSettingData(c.setting, c.data);
        std::vector<std::string> crossed;
        bool closed = false;
        OpenFromConsole<TRemoteDialog>(c.tool, [&](TRemoteDialog& dialog) {
            auto* set = dialog.findChild<QPushButton*>(c.setButton);
            ASSERT_NE(set, nullptr);
            ASSERT_TRUE(PumpUntil([&] { return set->isEnabled(); }, testsupport::kMustHappenMs));
            machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Busy);
            machine->ClearReceived();
            QTest::mouseClick(set, Qt::LeftButton);
            closed = PumpUntil([&] { return !dialog.isVisible(); }, testsupport::kMustHappenMs);
            crossed = Commands();
        });
        EXPECT_TRUE(closed);
        // Only the state request crossed: the busy answer kept the set frame from being sent.
        EXPECT_EQ(crossed, std::vector<std::string>{"RRJ\xFF"});
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Machine is busy"});
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front().caption, "INFORMATION");
    }
}

// With empty setting data, the dialog's request for its values goes unanswered.
TEST_F(RemoteSettingTest, NoReplyClosesEachDialogWithOneErrorBox) {
    for (const DialogCase& c : kDialogs) {
        SCOPED_TRACE(c.tool);
        machine->SetSettingData(c.setting, {});
        bool closed = false;
        bool setEnabled = true;
        bool closeEnabled = false;
        OpenFromConsole<TRemoteDialog>(c.tool, [&](TRemoteDialog& dialog) {
            // The dialog must close by itself; when it does, Set is still disabled and Close is
            // enabled.
            closed = PumpUntil([&] { return !dialog.isVisible(); }, testsupport::kMustHappenMs);
            setEnabled = dialog.findChild<QPushButton*>(c.setButton)->isEnabled();
            for (QPushButton* button : dialog.findChildren<QPushButton*>())
                if (button->text() == "Close")
                    closeEnabled = button->isEnabled(); // by the missing-reply rule
        });
        EXPECT_TRUE(closed);
        EXPECT_FALSE(setEnabled);
        EXPECT_TRUE(closeEnabled);
        // Exactly one error box is shown, even though the dialog also closes.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.front().text, "It could not get data.Please try again.");
        EXPECT_EQ(boxes.front().caption, "ERROR");
    }
}

} // namespace
