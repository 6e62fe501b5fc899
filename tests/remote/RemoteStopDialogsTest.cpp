// The needle and frame-out dialogs of the remote console, opened from its
// tool bar in setting mode against the simulated machine: what the machine's
// stop table shows, how the operator edits it with mouse and keys, the bytes
// each Set sends, and the failures.
#include "remote/RemoteFrmoutForm.h"
#include "remote/RemoteNeedleForm.h"
#include "tests/remote/RemoteFixture.h"
#include "widgets/FrameOutPosition.h"
#include "widgets/ThreadColorQt.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>

namespace {

using Setting = testsupport::SimulatedMachine::Setting;
using testsupport::SwatchColour;

// A set frame of size bytes: head, zeros, CR and the final zero.
Bytes SetFrame(std::size_t size, const Bytes& head) {
    // The frame is zero-filled to size bytes, so every byte the test leaves unset is zero,
    // including the last one. The head must be at most size - 2 bytes long, or its end is
    // overwritten by the CR. For size 518 the CR lands at index 516 and index 517 stays zero.
    Bytes frame(size, 0);
    std::copy(head.begin(), head.end(), frame.begin());
    frame[size - 2] = 0x0D;
    return frame;
}
// These are the 15 bytes every needle Set frame starts with. The stop count goes at index 15, and
// two bytes per stop follow it.
const Bytes kNeedleSetHead{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x4D, 0xFA, 0x01, 0x50, 0x4E, 0xFF};
// These are the 15 bytes every frame-out Set frame starts with, ahead of the position, count and
// stops laid out by FrameOutData.
const Bytes kFrameOutSetHead{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 'M', 0x01, 0x02, 'P', 'F', 0xFF};

// "PF" FF data (from byte 9): X, Y, the stop count and the stops.
Bytes FrameOutData(std::int16_t x, std::int16_t y, std::uint8_t count, const Bytes& stops) {
    // Each coordinate goes out as a 16-bit value, low byte first, after a '/'. For x = 1000 that
    // is 0xE8, 0x03. For x = -1000 the cast gives 0xFC18, sent as 0x18, 0xFC.
    const auto ux = static_cast<std::uint16_t>(x);
    const auto uy = static_cast<std::uint16_t>(y);
    return Join({'/', static_cast<std::uint8_t>(ux & 0xFF), static_cast<std::uint8_t>(ux >> 8), '/',
                 static_cast<std::uint8_t>(uy & 0xFF), static_cast<std::uint8_t>(uy >> 8), '/', count},
                stops);
}

// Clicks the list item of row the way the operator does.
void ClickRow(QListWidget* list, int row) {
    // The click goes to the centre of the row's rectangle on the viewport, so the choice travels
    // through the list's own mouse handling. If the row does not exist, the fatal assertion leaves
    // only this helper, and the caller carries on.
    QListWidgetItem* item = list->item(row);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// Clicks a check box on its mark, where the operator clicks.
void ClickBox(QCheckBox* box) {
    // The point is in the box's own coordinates: 8 pixels in from its left edge, at half its
    // height.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->rect().left() + 8, box->rect().center().y()));
}

// Presses and releases the left button on a needle panel.
void ChooseNeedle(TfrmNdl& dialog, int needle) {
    // Needles are numbered from 1 while pnlThread is indexed from 0, so needle 4 is pnlThread[3]
    // and needle must be at least 1.
    QLabel* panel = dialog.pnlThread[static_cast<std::size_t>(needle - 1)];
    QTest::mouseClick(panel, Qt::LeftButton);
}

// Each test gets a machine that already answers with the sample machine info. A test then stores
// its setting data and calls StartForm itself, so the data is in place before the form first talks
// to the machine.
class RemoteStopDialogTest : public RemoteFixture {
protected:
    void SetUp() override {
        RemoteFixture::SetUp();
        machine->SetMachineInfo(testsupport::SimulatedMachine::MachineInfoData(SampleInfo()));
    }

    // These command strings are handed to ClickSet and FrameCount to pick the needle and frame-out
    // Set frames out of what the machine received.
    static const std::string kNeedleSet;
    static const std::string kFrameOutSet;
};
const std::string RemoteStopDialogTest::kNeedleSet = "PN\xFF";
const std::string RemoteStopDialogTest::kFrameOutSet = "PF\xFF";

// ---- Needle ----

TEST_F(RemoteStopDialogTest, NeedleTableShowsTheMachinesStopsAndAllZeroSendsThemCleared) {
    // The reply is the stop count 3, then two bytes per stop: 0x02 0x00, 0x85 0x0A and 0x43 0x01.
    machine->SetSettingData(Setting::Needle, {3, 0x02, 0x00, 0x85, 0x0A, 0x43, 0x01});
    StartForm();
    Bytes sent;
    OpenFromConsole<TfrmNdl>("tbRemoteNeedle", [&](TfrmNdl& dialog) {
        // Set is enabled only once the reply is in; 900 ms bounds the wait.
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteNeedleOk->isEnabled(); }, 900));
        EXPECT_TRUE(dialog.btnRemoteNeedleCancel->isEnabled());
        EXPECT_TRUE(dialog.lbColorChange->isEnabled());
        EXPECT_TRUE(dialog.btnRemoteNeedleReset->isEnabled());
        EXPECT_FALSE(dialog.cbBorerSet->isEnabled()); // the borer setting is off
        ASSERT_EQ(dialog.lbColorChange->count(), 3);
        // No stop is chosen when the table first appears, so currentRow is -1.
        EXPECT_EQ(dialog.lbColorChange->currentRow(), -1);

        // Each stop is drawn in its needle's colour (needle 5: palette index 85).
        const QColor needle5 = ThreadColorToQColor(ThreadPaletteColor(needlerules::NeedleColorDefault(5)));
        EXPECT_EQ(SwatchColour(dialog.lbColorChange, 1, needlerules::kRemoteNeedleItemLayout.swatchLeft),
                  needle5);
        // Choosing stop 2 shows its Stop mark and speed; stop 3 its speed.
        ClickRow(dialog.lbColorChange, 1);
        EXPECT_TRUE(dialog.cbStopSet->isChecked());
        EXPECT_TRUE(dialog.rbSpeed[1]->isChecked()); // "sph"
        // The Down key moves the choice from stop 2 to stop 3, and the Stop box and speed buttons
        // follow the new row without a click.
        QTest::keyClick(dialog.lbColorChange, Qt::Key_Down);
        EXPECT_EQ(dialog.lbColorChange->currentRow(), 2);
        EXPECT_FALSE(dialog.cbStopSet->isChecked());
        EXPECT_TRUE(dialog.rbSpeed[0]->isChecked());

        // Reset clears every stop and puts the choice back on the first row, but the count stays.
        // The sent frame therefore holds the count 3 followed only by zeros.
        QTest::mouseClick(dialog.btnRemoteNeedleReset, Qt::LeftButton);
        EXPECT_EQ(dialog.lbColorChange->currentRow(), 0);
        sent = ClickSet(dialog.btnRemoteNeedleOk, kNeedleSet);
        // Set and Close wait for the send to settle.
        EXPECT_FALSE(dialog.btnRemoteNeedleOk->isEnabled());
        EXPECT_FALSE(dialog.btnRemoteNeedleCancel->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteNeedleCancel->isEnabled(); }, 1300));
        EXPECT_TRUE(dialog.btnRemoteNeedleOk->isEnabled());
        QTest::mouseClick(dialog.btnRemoteNeedleCancel, Qt::LeftButton);
    });
    // The 518 bytes are the 15-byte head, the count 3 at index 15, zeros up to the CR at 516, and
    // the final zero.
    EXPECT_EQ(sent, SetFrame(518, Join(kNeedleSetHead, {3})));
    // No message box was raised anywhere along the way.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RemoteStopDialogTest, NeedleSetSendsTheStopCountAndAtMost250Stops) {
    // The reply is count byte 255, then 255 stops of two bytes each. The first byte cycles through
    // 1 to 15 and the second through 0, 2, 4, 6, 8.
    Bytes many{255};
    for (int i = 0; i < 255; ++i)
        many.insert(many.end(),
                    {static_cast<std::uint8_t>(1 + i % 15), static_cast<std::uint8_t>(2 * (i % 5))});
    // sentHead is the count followed by the stop bytes expected in the frame. A 518-byte frame
    // leaves 518 - 15 head - 1 count - 2 tail = 500 bytes, room for exactly 250 stops. So the "255
    // stops" case sends the first 500 stop bytes while the count still says 255.
    const struct {
        const char* name;
        Bytes reply;
        Bytes sentHead; // the frame from byte 15 on; zeros after it
    } cases[] = {
        {"no stops", {0}, {0}},
        {"255 stops", many, Join({255}, Bytes(many.begin() + 1, many.begin() + 1 + 500))},
        // Stops past the end of a short frame are empty.
        {"255 announced, 3 sent",
         {255, 0x02, 0x00, 0x85, 0x0A, 0x43, 0x01},
         {255, 0x02, 0x00, 0x85, 0x0A, 0x43, 0x01}},
    };
    StartForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine->SetSettingData(Setting::Needle, c.reply);
        Bytes sent;
        OpenFromConsole<TfrmNdl>("tbRemoteNeedle", [&](TfrmNdl& dialog) {
            ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteNeedleOk->isEnabled(); }, 900));
            // The list holds as many rows as the announced count, even when the reply carries
            // fewer stops than that.
            EXPECT_EQ(dialog.lbColorChange->count(), c.reply[0]);
            sent = ClickSet(dialog.btnRemoteNeedleOk, kNeedleSet);
        });
        // The whole frame is compared, so any stop byte beyond sentHead must be zero.
        EXPECT_EQ(sent, SetFrame(518, Join(kNeedleSetHead, c.sentHead)));
    }
}

TEST_F(RemoteStopDialogTest, ANeedleChosenBeforeAnyStopChangesTheLastAndPanelsFollowTheMachine) {
    machine->SetSettingData(Setting::Needle, {3, 0x02, 0x00, 0x85, 0x0A, 0x43, 0x01});
    StartForm();
    // Each pair is the NdlNumber setting written before the dialog opens and the number of needle
    // panels expected to be visible: 11 gives 10, 13 gives 12, 9 gives 16.
    const std::pair<int, int> layouts[] = {{11, 10}, {13, 12}, {9, 16}};
    for (auto [needles, shown] : layouts) {
        SCOPED_TRACE(needles);
        LinkSettings::Write(LinkSettings::NdlNumber, needles);
        Bytes sent;
        OpenFromConsole<TfrmNdl>("tbRemoteNeedle", [&](TfrmNdl& dialog) {
            // Panels are checked before the reply arrives, so their visibility follows the setting
            // alone.
            for (int n = 1; n <= needlerules::kNeedlePanels; ++n)
                EXPECT_EQ(!dialog.pnlThread[static_cast<std::size_t>(n - 1)]->isHidden(), n <= shown) << n;
            ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteNeedleOk->isEnabled(); }, 900));
            // Only the 11-needle layout goes on to edit and send; the other layouts close without
            // a Set.
            if (needles != 11)
                return;
            // Needle 4 for the last stop: its frame-out bit stays, its borer goes.
            ChooseNeedle(dialog, 4);
            // With no row chosen yet, the needle goes to the last stop, 0x43 0x01, which is sent
            // as 0x04 0x01.
            EXPECT_EQ(dialog.CurrentNeedle(), 4);
            // A stop is chosen; needle 5 again keeps its Stop and speed.
            ClickRow(dialog.lbColorChange, 1);
            // Needle 5 is what stop 2 already has, so its Stop box stays checked.
            ChooseNeedle(dialog, 5);
            EXPECT_TRUE(dialog.cbStopSet->isChecked());
            // Stop cleared by the operator's click on the box.
            ClickBox(dialog.cbStopSet);
            // Clearing Stop on stop 2 turns its first byte from 0x85 into 0x05, and its second
            // byte goes out unchanged.
            sent = ClickSet(dialog.btnRemoteNeedleOk, kNeedleSet);
        });
        if (needles == 11) {
            EXPECT_EQ(sent, SetFrame(518, Join(kNeedleSetHead, {3, 0x02, 0x00, 0x05, 0x0A, 0x04, 0x01})));
        }
    }
}

TEST_F(RemoteStopDialogTest, APaletteColourOfANeedleIsKeptOnReturn) {
    // Two stops, on needles 3 and 1.
    machine->SetSettingData(Setting::Needle, {2, 0x03, 0x00, 0x01, 0x00});
    StartForm();
    NeedleColorTable* console = nullptr;
    OpenFromConsole<TfrmNdl>("tbRemoteNeedle", [&](TfrmNdl& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteNeedleOk->isEnabled(); }, 900));
        ChooseNeedle(dialog, 3); // the last stop already has needle 3: nothing changes
        QTest::mouseClick(dialog.spdbtnRemoteNeedleColor, Qt::LeftButton);
        EXPECT_TRUE(dialog.PaletteMode());
        EXPECT_TRUE(dialog.lbColorChange->isHidden());
        // The click at (319, 255) on the palette picture picks colour 255 for needle 3.
        QTest::mouseClick(dialog.pbxColorPalette, Qt::LeftButton, {}, QPoint(319, 255));
        EXPECT_EQ(dialog.NeedleColor(3), 255);
        EXPECT_EQ(platform::IniSettings().ReadInteger("NDLCOL", "NdlCol3", -1), -1); // not before Return
        // Return leaves palette mode, brings the stop list back and redraws stop 1, which is on
        // needle 3, in the new colour.
        QTest::mouseClick(dialog.btnRemoteNeedleColorOk, Qt::LeftButton);
        EXPECT_FALSE(dialog.PaletteMode());
        EXPECT_FALSE(dialog.lbColorChange->isHidden());
        EXPECT_EQ(SwatchColour(dialog.lbColorChange, 0, needlerules::kRemoteNeedleItemLayout.swatchLeft),
                  ThreadColorToQColor(ThreadPaletteColor(255)));
        // The console session's colour table is checked as well as the dialog.
        if (auto session = form->RemoteSession())
            console = &session->NeedleColors;
        ASSERT_NE(console, nullptr);
        EXPECT_EQ(console->Entries[3], 3);
        EXPECT_EQ(console->Entries[17 + 3], 255);
        QTest::mouseClick(dialog.btnRemoteNeedleCancel, Qt::LeftButton);
    });
    // Even though the dialog is left with Cancel, the colour kept by Return is found in the ini
    // file afterwards.
    platform::IniSettings settings;
    EXPECT_EQ(settings.ReadInteger("NDLCOL", "NdlCol3", -1), 255);
    EXPECT_EQ(settings.ReadInteger("NDLCOL", "NdlCol1", -1), 21);
}

TEST_F(RemoteStopDialogTest, ABlackThreadIsAVisibleSwatchOnTheBlackStrip) {
    // This finds the first palette index whose colour is pure black; the test stops if there is
    // none.
    int black = -1;
    for (int i = 0; i < 256 && black < 0; ++i)
        if (ThreadColorToQColor(ThreadPaletteColor(i)) == QColor(Qt::black))
            black = i;
    ASSERT_GE(black, 0);
    // It is written before StartForm, so needle 1's panel is drawn in that black from the start.
    platform::IniSettings().WriteInteger("NDLCOL", "NdlCol1", black);
    machine->SetSettingData(Setting::Needle, {1, 0x01, 0x00});
    StartForm();
    OpenFromConsole<TfrmNdl>("tbRemoteNeedle", [&](TfrmNdl& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteNeedleOk->isEnabled(); }, 900));
        QLabel* panel = dialog.pnlThread[0];
        const QImage image = panel->grab().toImage();
        // The grab is in device pixels, so logical points are multiplied by the ratio before
        // sampling; the corner (0, 0) needs no scaling.
        const qreal ratio = image.devicePixelRatio();
        EXPECT_EQ(image.pixelColor(QPoint(panel->width() / 2, panel->height() / 2) * ratio),
                  QColor(Qt::black));
        // The edge stands out from the strip around it.
        EXPECT_NE(image.pixelColor(QPoint(0, 0)), QColor(Qt::black));
        EXPECT_NE(image.pixelColor(QPoint(panel->width() - 1, panel->height() - 1) * ratio),
                  QColor(Qt::black));
        QTest::mouseClick(dialog.btnRemoteNeedleCancel, Qt::LeftButton);
    });
}

// ---- Frame out ----

TEST_F(RemoteStopDialogTest, FrameOutShowsPositionAndStopsAndSetsThemBack) {
    // X and Y are both raw 1000, which the dialog shows as "100", a tenth.
    machine->SetSettingData(Setting::FrameOut,
                            FrameOutData(1000, 1000, 3, {0x81, 0x00, 0x02, 0x01, 0x43, 0x00}));
    StartForm();
    Bytes sent;
    OpenFromConsole<TfrmoutForm>("tbRemoteFrameout", [&](TfrmoutForm& dialog) {
        // Frame-out replies are given up to 3000 ms, longer than the needle dialog's waits.
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnFrmoutOk->isEnabled(); }, 3000));
        EXPECT_TRUE(dialog.rbLeft->isChecked());
        // The position picture highlights the preset that matches the replied position.
        EXPECT_TRUE(dialog.Position().Highlighted(frmoutrules::Preset::Left));
        EXPECT_EQ(dialog.edFrmoutX->text(), "100");
        EXPECT_EQ(dialog.edFrmoutY->text(), "100");
        ASSERT_EQ(dialog.lbFrmout->count(), 3);
        const QColor needle2 = ThreadColorToQColor(ThreadPaletteColor(needlerules::NeedleColorDefault(2)));
        EXPECT_EQ(SwatchColour(dialog.lbFrmout, 1, frmoutrules::kRemoteItemLayout.swatchLeft), needle2);

        // No stop chosen yet: a click on the box changes no stop.
        ClickBox(dialog.cbFrmout);
        // The box stays checked and no stop changes: the stops sent below match the reply byte for
        // byte.
        EXPECT_TRUE(dialog.cbFrmout->isChecked());
        ClickRow(dialog.lbFrmout, 1);
        // Row 1 (0x02 0x01) shows the box checked, while row 0 (0x81 0x00), reached with Up, shows
        // it clear.
        EXPECT_TRUE(dialog.cbFrmout->isChecked());
        QTest::keyClick(dialog.lbFrmout, Qt::Key_Up);
        EXPECT_FALSE(dialog.cbFrmout->isChecked());
        // A typed position is no preset.
        QTest::keyClick(dialog.edFrmoutX, Qt::Key_Backspace);
        EXPECT_FALSE(dialog.rbLeft->isChecked());
        // The Right preset writes -100 into X and leaves Y at 100.
        QTest::mouseClick(dialog.rbRight, Qt::LeftButton);
        EXPECT_EQ(dialog.edFrmoutX->text(), "-100");
        sent = ClickSet(dialog.btnFrmoutOk, kFrameOutSet);
        // As in the needle dialog, Close stays disabled until the send settles.
        EXPECT_FALSE(dialog.btnFrmoutCancel->isEnabled());
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnFrmoutCancel->isEnabled(); }, 1000));
        QTest::mouseClick(dialog.btnFrmoutCancel, Qt::LeftButton);
    });
    // The 525-byte frame carries X = -1000 as 0x18 0xFC, Y = 1000 as 0xE8 0x03, the count 3 and
    // the three stops unchanged, with the CR at index 523.
    EXPECT_EQ(sent, SetFrame(525, Join(kFrameOutSetHead, {'/', 0x18, 0xFC, '/', 0xE8, 0x03, '/', 3, 0x81,
                                                          0x00, 0x02, 0x01, 0x43, 0x00})));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RemoteStopDialogTest, FrameOutSetCopiesStopsUpToTheFirstEmptyOneAndKeepsTheSpeed) {
    const struct {
        const char* name;
        Bytes stops;
        int row;    // the stop whose box the operator unchecks, -1 none
        Bytes sent; // count and stops
    } cases[] = {
        {"an empty stop ends the copy", {0x81, 0x00, 0x00, 0x01, 0x43, 0x00}, -1, {1, 0x81, 0x00}},
        {"unchecking keeps the speed", {0x81, 0x00, 0x05, 0x0B}, 1, {2, 0x81, 0x00, 0x05, 0x0A}},
    };
    StartForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The announced count is half the number of stop bytes: 3 for the first case, 2 for the
        // second. In the first case the second stop's leading 0x00 ends the copy, so the count
        // sent is 1.
        machine->SetSettingData(Setting::FrameOut,
                                FrameOutData(0, 0, static_cast<std::uint8_t>(c.stops.size() / 2), c.stops));
        Bytes sent;
        OpenFromConsole<TfrmoutForm>("tbRemoteFrameout", [&](TfrmoutForm& dialog) {
            ASSERT_TRUE(PumpUntil([&] { return dialog.btnFrmoutOk->isEnabled(); }, 3000));
            // In the second case, unchecking row 1 changes its second byte from 0x0B to 0x0A, and
            // the frame's other bytes match the reply.
            if (c.row >= 0) {
                ClickRow(dialog.lbFrmout, c.row);
                EXPECT_TRUE(dialog.cbFrmout->isChecked());
                ClickBox(dialog.cbFrmout);
            }
            sent = ClickSet(dialog.btnFrmoutOk, kFrameOutSet);
        });
        // Position 0, 0 goes out as two zero bytes for each coordinate.
        EXPECT_EQ(sent, SetFrame(525, Join(kFrameOutSetHead, Join({'/', 0, 0, '/', 0, 0, '/'}, c.sent))));
    }
}

TEST_F(RemoteStopDialogTest, AStopCountAbove125ShowsOnlyTheStopsTheReplyHolds) {
    // The count says 200, but the reply holds only one stop.
    machine->SetSettingData(Setting::FrameOut, FrameOutData(0, 0, 200, {0x01, 0x00}));
    StartForm();
    OpenFromConsole<TfrmoutForm>("tbRemoteFrameout", [&](TfrmoutForm& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnFrmoutOk->isEnabled(); }, 3000));
        EXPECT_EQ(dialog.StopCount(), 200);
        // The list is capped at 125 rows while StopCount keeps the announced 200.
        EXPECT_EQ(dialog.lbFrmout->count(), 125);
        ClickRow(dialog.lbFrmout, 0);
        // End reaches row 124, so no rows exist beyond the cap.
        QTest::keyClick(dialog.lbFrmout, Qt::Key_End);
        EXPECT_EQ(dialog.lbFrmout->currentRow(), 124);
    });
}

// ---- Failures ----

TEST_F(RemoteStopDialogTest, ABusyMachineAtSetClosesTheDialogWithoutSending) {
    // Both dialogs get data and load normally. Busy is set only after loading, so the state check
    // at Set is what fails.
    machine->SetSettingData(Setting::Needle, {1, 0x01, 0x00});
    machine->SetSettingData(Setting::FrameOut, FrameOutData(0, 0, 1, {0x01, 0x00}));
    StartForm();
    bool closed = false;
    OpenFromConsole<TfrmNdl>("tbRemoteNeedle", [&](TfrmNdl& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteNeedleOk->isEnabled(); }, 900));
        machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Busy);
        QTest::mouseClick(dialog.btnRemoteNeedleOk, Qt::LeftButton);
        // This is read inside the callback right after the click, so it reflects the Set click
        // itself.
        closed = !dialog.isVisible();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Machine is busy"});
    // No needle Set frame reached the machine.
    EXPECT_EQ(FrameCount('M', kNeedleSet), 0);

    closed = false;
    OpenFromConsole<TfrmoutForm>("tbRemoteFrameout", [&](TfrmoutForm& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnFrmoutOk->isEnabled(); }, 3000));
        machine->SetStateAnswer(testsupport::SimulatedMachine::StateAnswer::Busy);
        QTest::mouseClick(dialog.btnFrmoutOk, Qt::LeftButton);
        closed = !dialog.isVisible();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Machine is busy"});
    EXPECT_EQ(FrameCount('M', kFrameOutSet), 0);
}

TEST_F(RemoteStopDialogTest, AnEmptyEditAtFrameOutSetIsReportedAndNothingIsSent) {
    machine->SetSettingData(Setting::FrameOut, FrameOutData(0, 0, 1, {0x01, 0x00}));
    StartForm();
    bool open = false;
    OpenFromConsole<TfrmoutForm>("tbRemoteFrameout", [&](TfrmoutForm& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnFrmoutOk->isEnabled(); }, 3000));
        // Focus goes to the edit first; Y holds "0", so one Backspace empties it.
        dialog.edFrmoutY->setFocus();
        QTest::keyClick(dialog.edFrmoutY, Qt::Key_Backspace);
        QTest::mouseClick(dialog.btnFrmoutOk, Qt::LeftButton);
        // The dialog stays open with Set enabled, so the operator can fill the edit and try again.
        open = dialog.isVisible() && dialog.btnFrmoutOk->isEnabled();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"No data"});
    EXPECT_EQ(FrameCount('M', kFrameOutSet), 0);
}

TEST_F(RemoteStopDialogTest, AMissingReplyIsReportedOnceFromTheDialogsCreation) {
    // No needle or frame-out data: the machine does not answer the requests.
    StartForm();
    // This single box is what each dialog is expected to have raised when its reply never comes.
    const std::vector<RecordedBox> want{{"It could not get data.Please try again.", "ERROR", false}};
    // Only text and caption are compared; RecordedBox's third field is ignored.
    auto same = [](const std::vector<RecordedBox>& got, const std::vector<RecordedBox>& expected) {
        return got.size() == expected.size() && std::equal(got.begin(), got.end(), expected.begin(),
                                                           [](const RecordedBox& a, const RecordedBox& b) {
                                                               return a.text == b.text &&
                                                                      a.caption == b.caption;
                                                           });
    };
    int interval = 0;
    OpenFromConsole<TfrmNdl>("tbRemoteNeedle", [&](TfrmNdl& dialog) {
        // Armed when the dialog was created, before it was shown; nothing to edit yet.
        EXPECT_TRUE(dialog.ReplyTimer().isActive());
        interval = dialog.ReplyTimer().interval();
        for (QWidget* w :
             std::initializer_list<QWidget*>{dialog.btnRemoteNeedleCancel, dialog.btnRemoteNeedleOk,
                                             dialog.lbColorChange, dialog.cbStopSet})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        // With no reply, the dialog closes itself once the reply timer runs out; the wait is
        // bounded at 1000 ms.
        ASSERT_TRUE(PumpUntil([&] { return !dialog.isVisible(); }, 1000));
        EXPECT_TRUE(dialog.btnRemoteNeedleCancel->isEnabled());
    });
    // The wait is the dialog's constant passed through platform::ScaledInterval.
    EXPECT_EQ(interval, platform::ScaledInterval(TfrmNdl::kReplyWaitMs));
    EXPECT_TRUE(same(boxes, want));

    OpenFromConsole<TfrmoutForm>("tbRemoteFrameout", [&](TfrmoutForm& dialog) {
        EXPECT_TRUE(dialog.ReplyTimer().isActive());
        interval = dialog.ReplyTimer().interval();
        for (QWidget* w : std::initializer_list<QWidget*>{dialog.btnFrmoutCancel, dialog.btnFrmoutOk,
                                                          dialog.lbFrmout, dialog.cbFrmout})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        // Before any reply the X edit shows 0.
        EXPECT_EQ(dialog.edFrmoutX->text(), "0");
        ASSERT_TRUE(PumpUntil([&] { return !dialog.isVisible(); }, 3000));
    });
    EXPECT_EQ(interval, platform::ScaledInterval(TfrmoutForm::kReplyWaitMs));
    // After the frame-out dialog as well, the recorded boxes still equal the one-entry list.
    EXPECT_TRUE(same(boxes, want));
}

} // namespace
