/*
 * Drives the needle and frame-out commands of the main form end to end on designs written to a
 * temporary folder. Each test opens a tape through the fixture, triggers a toolbar action, and
 * lets a modal hook act on the dialog in the operator's place. The hook is installed before the
 * trigger and removed right after, since it captures locals of the helper. Results are then read
 * back from three places that must agree: the view's header and stitch list, the .qm1 information
 * file beside the design, and the main form's indicator labels. The fixture's argument sets
 * whether information files are read and written.
 */
#include "widgets/FrmoutForm.h"
#include "design/InfoHeader.h"
#include "widgets/NeedleForm.h"
#include "design/NewQimraTape.h"
#include "widgets/ViewForm.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "tests/link/MainFormFixture.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Three colour stops.
fs::path MakeTape(const fs::path& path) {
    // Three stops, each a colour change with argument 101, 102 or 103 followed by ten moves
    // alternating ±5 in Y, then End: 34 records written in coding 1.
    StitchList list;
    for (int stop = 1; stop <= 3; ++stop) {
        list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 100 + stop));
        for (int i = 0; i < 10; ++i)
            list.Emplace(StitchRecord::Move(10 * stop, i % 2 ? 5 : -5));
    }
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    TNewQimraTape writer(list);
    // EXPECT, not ASSERT, because gtest's ASSERT only works in functions returning void; a failed
    // write is still reported and the open that follows fails.
    EXPECT_TRUE(writer.WriteTape(1, path));
    return path;
}

// Walks the list from its head and collects each colour change's argument in order, one per stop
// for MakeTape's design, e.g. {1, 2, 3} after a reset.
std::vector<int> ColorChangeArguments(const StitchList& stitches) {
    std::vector<int> arguments;
    for (auto* node = stitches.Head(); node; node = node->next)
        if (node->data->Is(StitchFunction::ColorChange))
            arguments.push_back(node->data->Argument());
    return arguments;
}

struct Fixture : MainFormFixture {
    explicit Fixture(int infoRead = 0) : MainFormFixture(infoRead) {}
    bool Shown(const char* name) const { return !form->findChild<QLabel*>(name)->isHidden(); }
    // Writes MakeTape's design under the given name in the fixture folder and opens it by name;
    // the returned view is whichever window is active afterwards.
    TViewForm* Open(const char* name) {
        EXPECT_TRUE(form->OpenDesignByName(MakeTape(folder / name).string()));
        return form->ActiveView();
    }
};

// Returns how many needle dialogs ran, so a test can check the action opened exactly one. Other
// dialogs get 0 without running act. The hook returns the dialog's own result, set by the button
// clicks inside act, so OK and Cancel reach the command as an operator's would.
int RunNeedleDialog(TMainForm& form, std::function<void(TneedleForm&)> act) {
    int calls = 0;
    platform::SetModalHook([&](QDialog& dialog) {
        auto* needle = dynamic_cast<TneedleForm*>(&dialog);
        if (!needle)
            return 0;
        ++calls;
        act(*needle);
        return dialog.result();
    });
    form.Action("tbtnNeedle")->trigger();
    // Cleared before returning because the hook holds references to calls and act, which end with
    // this function.
    platform::SetModalHook(nullptr);
    return calls;
}

// Rows are zero-based, so row 1 is stop 2. Mouse-down comes before the row change and the click
// after it, in the order an operator's click produces.
void ChooseStop(TneedleForm& dialog, int row) {
    dialog.lbColorChangeMouseDown();
    dialog.lbColorChange->setCurrentRow(row);
    dialog.lbColorChangeClick();
}

} // namespace

TEST(NeedleCommand, OkStoresNeedlesInHeaderStitchesFileAndIndicator) {
    Fixture f;
    TViewForm* view = f.Open("a.tap");
    ASSERT_EQ(view->Info().ColorChangeCount, 3);
    EXPECT_FALSE(f.Shown("pnlNeedleIndi"));
    // Stop 1 gets no needle below, so its colour change argument must come through unchanged.
    const int firstColor = ColorChangeArguments(view->Stitches()).front();

    const int calls = RunNeedleDialog(*f.form, [](TneedleForm& dialog) {
        EXPECT_EQ(dialog.lbColorChange->count(), 3);
        EXPECT_EQ(dialog.NeedleColor(1), 21); // defaults of an empty NDLCOL
        EXPECT_EQ(dialog.NeedleColor(15), 245);
        // Stop 2: needle 3, stopping, speed sp1.
        ChooseStop(dialog, 1);
        dialog.pnlThreadMouseDown(3);
        dialog.pnlThreadMouseUp(3);
        QTest::mouseClick(dialog.cbStopSet, Qt::LeftButton);
        dialog.rbSpeed[2]->click();
        // Choosing needle 3 again keeps the stop flag and the speed.
        dialog.pnlThreadMouseDown(3);
        EXPECT_TRUE(dialog.cbStopSet->isChecked());
        // Stop 3: needle 4.
        ChooseStop(dialog, 2);
        dialog.pnlThreadMouseDown(4);
        dialog.btnNeedleOk->click();
    });
    EXPECT_EQ(calls, 1);
    const DesignInfoHeader& h = view->Header();
    // No needle was chosen for stop 1, so its entry stays empty.
    EXPECT_EQ(h.Stop(1), NeedleEntry{});
    // The needle number sits in the first byte with 0x80 as the stop flag: needle 3 stopping gives
    // 0x83, and stop 3's needle 4 without the flag gives 0x04; the second byte carries the speed
    // chosen by rbSpeed[2].
    EXPECT_EQ(h.Stop(2), (NeedleEntry{0x83, 8}));
    EXPECT_EQ(h.Stop(3), (NeedleEntry{0x04, 0}));
    // Word20 lands at byte 20 of the information file, as checked below.
    EXPECT_EQ(h.Word20, 3);
    EXPECT_EQ(*view->GetEditFlag(), 1);
    // Stops 2 and 3 take colours from their needles, 53 and 69; stop 1 keeps the colour it was
    // read with.
    EXPECT_EQ(ColorChangeArguments(view->Stitches()), (std::vector<int>{firstColor, 53, 69}));
    EXPECT_EQ(view->NeedleColors().Entries[3], 3);
    EXPECT_EQ(view->NeedleColors().Entries[17 + 3], 53);
    EXPECT_EQ(*view->NeedleIndicatorFlag(), 1);
    EXPECT_TRUE(f.Shown("pnlNeedleIndi"));
    // The file has the full header size; each stop takes two bytes, stop n starting at
    // kNeedleTableOffset + 2 × (n − 1), so stop 2 is at +2 and +3 and stop 3 at +4.
    const auto bytes = testsupport::ReadFileBytes(f.folder / "a.qm1");
    ASSERT_EQ(bytes.size(), kInfoHeaderSize);
    EXPECT_EQ(bytes[kNeedleTableOffset + 2], 0x83);
    EXPECT_EQ(bytes[kNeedleTableOffset + 3], 8);
    EXPECT_EQ(bytes[kNeedleTableOffset + 4], 0x04);
    EXPECT_EQ(bytes[20], 3);

    // Reset and OK: every needle 0, colour changes 1, 2, 3, indicator off.
    RunNeedleDialog(*f.form, [](TneedleForm& dialog) {
        // The dialog starts from the header's table, so index 1 (stop 2) shows the entry the first
        // OK stored.
        EXPECT_EQ(dialog.WorkNeedleTable()[1], (NeedleEntry{0x83, 8}));
        dialog.btnNeedleReset->click();
        dialog.btnNeedleOk->click();
    });
    EXPECT_EQ(view->Header().Stop(2), NeedleEntry{});
    EXPECT_EQ(ColorChangeArguments(view->Stitches()), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(f.Shown("pnlNeedleIndi"));
    EXPECT_EQ(testsupport::ReadFileBytes(f.folder / "a.qm1").at(kNeedleTableOffset + 2), 0);
}

TEST(NeedleCommand, CancelAndInfoReadOffLeaveTheDesign) {
    // Argument 1 turns off reading of information files.
    Fixture f(1);
    TViewForm* view = f.Open("a.tap");
    const std::vector<int> before = ColorChangeArguments(view->Stitches());
    RunNeedleDialog(*f.form, [](TneedleForm& dialog) {
        dialog.pnlThreadMouseDown(5);
        dialog.btnNeedleCancel->click();
    });
    EXPECT_EQ(view->Header().Stop(1), NeedleEntry{});
    // Qm1Rd 1: OK only refreshes the indicator.
    RunNeedleDialog(*f.form, [](TneedleForm& dialog) {
        dialog.pnlThreadMouseDown(5);
        dialog.btnNeedleOk->click();
    });
    EXPECT_EQ(view->Header().Stop(1), NeedleEntry{});
    EXPECT_EQ(ColorChangeArguments(view->Stitches()), before);
    EXPECT_EQ(*view->GetEditFlag(), 0);
    // With reading off, OK writes no .qm1 and leaves the edit flag at 0.
    EXPECT_FALSE(fs::exists(f.folder / "a.qm1"));
    EXPECT_FALSE(f.Shown("pnlNeedleIndi"));
}

TEST(NeedleCommand, PaletteReturnKeepsTheColourAfterCancel) {
    Fixture f;
    platform::IniSettings().WriteInteger("NDLCOL", "NdlCol4", 300);
    TViewForm* view = f.Open("a.tap");
    RunNeedleDialog(*f.form, [](TneedleForm& dialog) {
        EXPECT_EQ(dialog.NeedleColor(4), 0); // out of the palette: black
        dialog.pnlThreadMouseDown(2);        // stop 1 takes needle 2
        dialog.spdbtnColorSetting->click();
        EXPECT_TRUE(dialog.PaletteMode());
        EXPECT_TRUE(dialog.lbColorChange->isHidden());
        dialog.pnlThreadMouseDown(2); // only chooses the needle now
        // Picks by palette cell coordinates, not by index; the 34 checked next is what that cell
        // holds.
        dialog.PickPaletteColor(dialog.CurrentNeedle(), 45, 35);
        EXPECT_EQ(dialog.NeedleColor(2), 34);
        dialog.btnColorOk->click();
        EXPECT_FALSE(dialog.PaletteMode());
        dialog.btnNeedleCancel->click();
    });
    EXPECT_EQ(LinkSettings::ReadNeedleColor(2), 34);
    // The palette's OK saves the colour and applies it to the open design at once, so cancelling
    // the needle dialog does not undo it: the setting, the first colour block and the first colour
    // change all read 34.
    EXPECT_EQ(view->Blocks().Head()->data->ColorIndex, 34);
    EXPECT_EQ(ColorChangeArguments(view->Stitches()).front(), 34);
    EXPECT_EQ(view->Header().Stop(1), NeedleEntry{}); // the needle itself needs OK
}

TEST(NeedleCommand, NeedlePanelsFollowTheMachine) {
    Fixture f;
    TViewForm* view = f.Open("a.tap");
    // 8 and 16 needles show exactly that many panels, while 3 and 20 both show 15.
    for (auto [count, shown] : {std::pair{8, 8}, std::pair{16, 16}, std::pair{3, 15}, std::pair{20, 15}}) {
        LinkSettings::Write(LinkSettings::NdlNumber, count);
        // Structured bindings cannot be captured by a lambda in C++17, so they are copied into
        // init-captures.
        RunNeedleDialog(*f.form, [shown = shown, count = count](TneedleForm& dialog) {
            for (int n = 1; n <= 16; ++n)
                EXPECT_EQ(!dialog.pnlThread[static_cast<std::size_t>(n - 1)]->isHidden(), n <= shown)
                    << count << " needles, panel " << n;
            dialog.btnNeedleCancel->click();
        });
    }
    // The panels depend only on NdlNumber; the open design is there only so that the command runs.
    EXPECT_NE(view, nullptr);
}

TEST(NeedleCommand, OpeningADesignShowsItsNeedles) {
    Fixture f;
    const fs::path carrying = MakeTape(f.folder / "n.tap");
    DesignInfoHeader header;
    InitInfoHeader(header, carrying);
    // Index 2 is stop 3: needle 7 without the stop flag.
    header.NeedleTable[2] = {0x07, 0};
    ASSERT_TRUE(WriteInfoHeaderFile(f.folder / "n.qm1", header));
    ASSERT_TRUE(f.form->OpenDesignByName(carrying.string()));
    // A needle in the stored table turns the needle indicator on at open, without marking the
    // design edited.
    EXPECT_EQ(*f.form->ActiveView()->NeedleIndicatorFlag(), 1);
    EXPECT_TRUE(f.Shown("pnlNeedleIndi"));
    EXPECT_EQ(*f.form->ActiveView()->GetEditFlag(), 0);

    f.Open("plain.tap");
    EXPECT_FALSE(f.Shown("pnlNeedleIndi"));
}

TEST(NeedleCommand, DoesNothingWithoutADesign) {
    Fixture f;
    int calls = 0;
    // The comma expression counts the call and answers 2; calls staying 0 shows that no dialog was
    // shown at all.
    platform::SetModalHook([&calls](QDialog&) { return ++calls, 2; });
    f.form->sNeedleClick();
    EXPECT_EQ(calls, 0);
}

namespace {
// The same pattern as RunNeedleDialog, for the frame-out dialog and its toolbar action.
int RunFrmoutDialog(TMainForm& form, std::function<void(TfrmFrmout&)> act) {
    int calls = 0;
    platform::SetModalHook([&](QDialog& dialog) {
        auto* frameOut = dynamic_cast<TfrmFrmout*>(&dialog);
        if (!frameOut)
            return 0;
        ++calls;
        act(*frameOut);
        return dialog.result();
    });
    form.Action("tbtnFrmout")->trigger();
    platform::SetModalHook(nullptr);
    return calls;
}

// A real mouse click on the check box is needed: a programmatic click() leaves the mark unchanged,
// as the test below shows.
void MarkFrameOut(TfrmFrmout& dialog, int row) {
    dialog.lbFrmoutMouseDown();
    dialog.lbFrmout->setCurrentRow(row);
    dialog.lbFrmoutClick();
    QTest::mouseClick(dialog.cbFrmoutSet, Qt::LeftButton);
}
} // namespace

TEST(FrameOutCommand, OkMarksTheStopStoresThePositionAndShowsTheIndicator) {
    Fixture f;
    const fs::path design = MakeTape(f.folder / "a.tap");
    DesignInfoHeader header;
    InitInfoHeader(header, design);
    // A stored X of 1000 makes the dialog preselect Left and show 100 in its edit.
    header.FrameOutX = 1000;
    header.FrameOutY = 1000;
    header.NeedleTable[1] = {0x8C, 0x0A}; // needle 12, stop, speed sph
    ASSERT_TRUE(WriteInfoHeaderFile(f.folder / "a.qm1", header));
    ASSERT_TRUE(f.form->OpenDesignByName(design.string()));
    TViewForm* view = f.form->ActiveView();
    EXPECT_FALSE(f.Shown("pnlFrmoutIndi"));

    const int calls = RunFrmoutDialog(*f.form, [](TfrmFrmout& dialog) {
        EXPECT_EQ(dialog.CheckedPreset(), frmoutrules::Preset::Left);
        EXPECT_TRUE(dialog.Highlighted(frmoutrules::Preset::Left));
        EXPECT_EQ(dialog.edFrmoutX->text(), "100");
        QTest::keyClick(dialog.edFrmoutX, Qt::Key_Backspace);
        EXPECT_EQ(dialog.CheckedPreset(), frmoutrules::Preset::None); // typed: no preset
        EXPECT_FALSE(dialog.Highlighted(frmoutrules::Preset::Left));
        dialog.rbRight->click();
        // Choosing Right sets X to -1000 whatever was typed.
        EXPECT_EQ(dialog.FrameOutX(), -1000);
        dialog.cbFrmoutSet->click(); // not the operator's mouse: nothing changes
        MarkFrameOut(dialog, 1);
        EXPECT_TRUE(dialog.cbFrmoutSet->isChecked());
        dialog.btnFrmoutOk->click();
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(view->Header().Stop(1), NeedleEntry{});
    // The mark sets the low bit of the second byte, 0x0A becoming 0x0B; stop 1 (row 0) was not
    // marked.
    EXPECT_EQ(view->Header().Stop(2), (NeedleEntry{0x8C, 0x0B})); // speed kept
    EXPECT_EQ(view->Header().FrameOutX, -1000);
    EXPECT_EQ(*view->FrameOutIndicatorFlag(), 1);
    EXPECT_TRUE(f.Shown("pnlFrmoutIndi"));
    EXPECT_EQ(*view->GetEditFlag(), 1);
    const auto bytes = testsupport::ReadFileBytes(f.folder / "a.qm1");
    ASSERT_EQ(bytes.size(), kInfoHeaderSize);
    EXPECT_EQ(bytes[20], 3);
    EXPECT_EQ(bytes[kNeedleTableOffset + 3], 0x0B);
    // FrameOutX is a little-endian 16-bit value at bytes 152 and 153, so -1000 is stored as 0x18,
    // 0xFC.
    EXPECT_EQ(static_cast<std::int16_t>(bytes[152] | (bytes[153] << 8)), -1000);

    // An empty edit is "No data" and keeps the dialog open.
    platform::ClearRecordedMessageBoxes();
    RunFrmoutDialog(*f.form, [](TfrmFrmout& dialog) {
        dialog.edFrmoutY->clear();
        dialog.btnFrmoutOk->click();
        // The "No data" message stops the OK, so the result stays 0 and Cancel is needed to close
        // the dialog.
        EXPECT_EQ(dialog.result(), 0);
        dialog.btnFrmoutCancel->click();
    });
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);

    // Another design clears the indicator; coming back is the open step's business.
    f.Open("plain.tap");
    EXPECT_FALSE(f.Shown("pnlFrmoutIndi"));
}

TEST(FrameOutCommand, InfoReadOffAppliesTheMarksButNotThePosition) {
    // With reading off, the stop mark is applied but the chosen position is not stored, and no
    // .qm1 is made.
    Fixture f(1);
    TViewForm* view = f.Open("a.tap");
    RunFrmoutDialog(*f.form, [](TfrmFrmout& dialog) {
        dialog.rbFront->click();
        MarkFrameOut(dialog, 2);
        dialog.btnFrmoutOk->click();
    });
    EXPECT_EQ(view->Header().FrameOutY, 0);
    // Row 2 is stop 3; its empty entry gets only the frame-out mark 0x01.
    EXPECT_EQ(view->Header().Stop(3).Byte1, 0x01);
    EXPECT_TRUE(f.Shown("pnlFrmoutIndi"));
    EXPECT_FALSE(fs::exists(f.folder / "a.qm1"));
}
