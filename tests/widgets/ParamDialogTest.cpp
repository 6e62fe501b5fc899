/*
 * Tests for the scale, repeat and offset dialogs bound to a design's information header. They
 * check how header values appear in edits, sliders, up-downs and radio buttons, how typed text is
 * clamped or refused, and what OK and Cancel write back to the header, the edit flag, the
 * indicator and the panel callback. Each test builds a Design, attaches it to a dialog and only
 * then calls BindDesign. The infoRead value decides whether OK also writes an information file.
 */
#include "design/InfoHeader.h"
#include "widgets/OffsetForm.h"
#include "widgets/RepeatForm.h"
#include "widgets/ScaleForm.h"
#include "platform/Dialogs.h"
#include "tests/support/TestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// A design's bytes as the dialogs reach them, and the indicator panel.
struct Design {
    // Clearing earlier boxes keeps NoDataShown and back() to this test's messages. The hook
    // answers every box with IdOk, so no test waits on a click.
    Design() {
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
    }
    // The hook is removed here so it does not outlive the fixture.
    ~Design() { platform::SetMessageBoxHook(nullptr); }
    // The panel callback stores 1 or 0, so a test can see what the dialog last told the panel. The
    // value stays -1 if the callback never ran.
    template <typename Dialog> void Attach(Dialog& dialog) {
        dialog.SetIndicatorPanel([this](bool on) { panel = on ? 1 : 0; });
        dialog.SetInfoFile({infoPath, infoRead, design});
    }
    // This is false when no box has been recorded. Otherwise only the last box counts, and text,
    // caption and icon must all match.
    bool NoDataShown() const {
        const auto& boxes = platform::RecordedMessageBoxes();
        return !boxes.empty() && boxes.back().text == "No data" && boxes.back().caption == "INFORMATION" &&
               boxes.back().icon == platform::BoxIcon::Information;
    }
    DesignInfoHeader header;
    std::uint8_t editFlag = 0;
    // This starts at 7, so a 0 or 1 after OK shows that the dialog wrote it.
    std::int32_t indicator32 = 7;
    std::uint8_t indicator8 = 7;
    int panel = -1;
    fs::path infoPath;
    // With 1, OK changes only the header. With 0, OK also writes the header to infoPath.
    int infoRead = 1;
    fs::path design; // whose information file infoPath is
};

// setText emits textChanged but not textEdited. The checks after each call rely on the dialog
// reacting to the text set here.
void Type(QLineEdit* edit, const char* text) {
    edit->setText(text);
}

} // namespace

// ScaleX 0 is below the bar's range and Conversion 9 has no button. The dialog must still show
// them sensibly and write Conversion back unchanged.
TEST(AdjustDialog, ShowsTheHeaderAndClampsWhatTheBarsCannotHold) {
    Design d;
    d.header.ScaleX = 0; // below the range
    d.header.ScaleY = 150;
    d.header.Angle = -90;
    d.header.Width = -5;
    d.header.Conversion = 9; // no button of its own
    TScaleForm dialog;
    d.Attach(dialog);
    dialog.BindDesign(&d.header, &d.editFlag, &d.indicator32);
    // 0 is shown as the bar's lowest value, 50, and that is what OK stores.
    EXPECT_EQ(dialog.edXScale->text(), "50");
    EXPECT_EQ(dialog.tbXScale->value(), 50);
    EXPECT_EQ(dialog.edYScale->text(), "150");
    EXPECT_EQ(dialog.edAngle->text(), "-90");
    EXPECT_EQ(dialog.tbAngle->value(), -90);
    // The width is held in tenths, so -5 shows as -0.5.
    EXPECT_EQ(dialog.edWidth->text(), "-0.5");
    EXPECT_EQ(dialog.tbWidth->value(), -5);
    for (QRadioButton* button : dialog.rbConv)
        EXPECT_FALSE(button->isChecked());

    dialog.btnAdjustOKClick();
    EXPECT_EQ(dialog.result(), TScaleForm::kResultOk);
    EXPECT_EQ(d.header.ScaleX, 50);
    EXPECT_EQ(d.header.ScaleY, 150);
    EXPECT_EQ(d.header.Angle, -90);
    // After OK the serialized header is checked at bytes 134 and 135.
    const auto bytes = InfoHeaderBytes(d.header);
    EXPECT_EQ(bytes[134], 0xFB);
    EXPECT_EQ(bytes[135], 0x00);
    EXPECT_EQ(d.header.Conversion, 9); // written back as it was
    // Values away from the defaults set the edit flag, the indicator and the panel to 1.
    EXPECT_EQ(d.editFlag, 1);
    EXPECT_EQ(d.indicator32, 1);
    EXPECT_EQ(d.panel, 1);
}

TEST(AdjustDialog, EditsBarsAndUpDownsFollowOneAnother) {
    Design d;
    TScaleForm dialog;
    d.Attach(dialog);
    dialog.BindDesign(&d.header, &d.editFlag, &d.indicator32);

    // The edit keeps the number typed; the value is held to the range.
    Type(dialog.edXScale, "250");
    // The bar is held at its top, 200, but the edit keeps "250".
    EXPECT_EQ(dialog.tbXScale->value(), 200);
    EXPECT_EQ(dialog.edXScale->text(), "250");
    EXPECT_EQ(dialog.Values().scaleX, 200);

    Type(dialog.edAngle, "12");
    // A letter puts back the last valid text instead of emptying the edit.
    Type(dialog.edAngle, "12x"); // a letter is taken back
    EXPECT_EQ(dialog.edAngle->text(), "12");
    EXPECT_EQ(dialog.Values().angle, 12);

    dialog.UpDown3->Step(true);
    EXPECT_EQ(dialog.edAngle->text(), "13");
    EXPECT_EQ(dialog.tbAngle->value(), 13);

    dialog.tbYScale->setValue(70);
    EXPECT_EQ(dialog.edYScale->text(), "70");
    EXPECT_EQ(dialog.Values().scaleY, 70);

    // The width is limited to plus or minus 1.0. "2" and "-3" are replaced by the limit, which is
    // stored as 10 or -10 tenths.
    Type(dialog.edWidth, "2");
    EXPECT_EQ(dialog.edWidth->text(), "1");
    EXPECT_EQ(dialog.Values().widthTenths, 10);
    Type(dialog.edWidth, "-3");
    EXPECT_EQ(dialog.edWidth->text(), "-1");
    EXPECT_EQ(dialog.Values().widthTenths, -10);
    EXPECT_EQ(dialog.tbWidth->value(), -10);
    // One up-down step moves by a tenth: -10 becomes -9 and shows as -0.9.
    dialog.UpDown4->Step(true);
    EXPECT_EQ(dialog.tbWidth->value(), -9);
    EXPECT_EQ(dialog.edWidth->text(), "-0.9");
    EXPECT_EQ(dialog.Values().widthTenths, -9);

    dialog.rbConv[3]->click();
    EXPECT_EQ(dialog.Values().conversion, 3);

    // The defaults come back group by group.
    dialog.btnScaleReset->click();
    dialog.btnAngleReset->click();
    dialog.btnWidthReset->click();
    dialog.btnConvertReset->click();
    EXPECT_EQ(dialog.edXScale->text(), "100");
    EXPECT_EQ(dialog.edYScale->text(), "100");
    EXPECT_EQ(dialog.edAngle->text(), "0");
    EXPECT_EQ(dialog.edWidth->text(), "0");
    EXPECT_TRUE(dialog.rbConv[0]->isChecked());
    // A click on the button works like calling the slot. With all defaults the header equals a
    // default-constructed one, and the indicator and panel read 0.
    dialog.btnAdjustOK->click();
    EXPECT_EQ(d.header, DesignInfoHeader{});
    EXPECT_EQ(d.indicator32, 0);
    EXPECT_EQ(d.panel, 0);
}

TEST(AdjustDialog, EmptyEditCancelAndInformationFile) {
    Design d;
    testsupport::TempFolder folder;
    d.infoPath = folder / "a.qm1";
    d.design = folder / "a.tap";
    // One byte is enough for the design file to exist next to the information file path.
    testsupport::WriteFileBytes(d.design, {1});
    {
        TScaleForm dialog;
        d.Attach(dialog);
        dialog.BindDesign(&d.header, &d.editFlag, &d.indicator32);
        // An empty edit makes OK show "No data" and leaves the dialog open with nothing stored.
        dialog.edWidth->clear();
        dialog.btnAdjustOKClick();
        EXPECT_TRUE(d.NoDataShown());
        EXPECT_EQ(dialog.result(), 0); // still open
        EXPECT_EQ(d.editFlag, 0);
        Type(dialog.edXScale, "120");
        // Cancel drops the typed 120, so ScaleX keeps its default of 100.
        dialog.btnAdjustCancelClick();
        EXPECT_EQ(dialog.result(), TScaleForm::kResultCancel);
        EXPECT_EQ(d.header.ScaleX, 100);
    }
    // Qm1Rd 1: only the header changes.
    {
        TScaleForm dialog;
        d.Attach(dialog);
        dialog.BindDesign(&d.header, &d.editFlag, &d.indicator32);
        Type(dialog.edXScale, "120");
        dialog.btnAdjustOKClick();
        EXPECT_EQ(d.header.ScaleX, 120);
        // With infoRead 1 no information file is created.
        EXPECT_FALSE(fs::exists(d.infoPath));
    }
    // Qm1Rd 0: the information file holds the whole header.
    d.infoRead = 0;
    {
        TScaleForm dialog;
        d.Attach(dialog);
        dialog.BindDesign(&d.header, &d.editFlag, &d.indicator32);
        Type(dialog.edYScale, "80");
        dialog.btnAdjustOKClick();
        // The file must hold the whole serialized header, including the new ScaleY of 80.
        const auto expected = InfoHeaderBytes(d.header);
        EXPECT_EQ(testsupport::ReadFileBytes(d.infoPath),
                  std::vector<std::uint8_t>(expected.begin(), expected.end()));
        EXPECT_EQ(d.header.ScaleY, 80);
    }
    // A file that cannot be written: the message, and the header keeps the values.
    fs::permissions(d.infoPath, fs::perms::owner_read);
    {
        TScaleForm dialog;
        d.Attach(dialog);
        dialog.BindDesign(&d.header, &d.editFlag, &d.indicator32);
        Type(dialog.edAngle, "45");
        dialog.btnAdjustOKClick();
        EXPECT_EQ(dialog.result(), TScaleForm::kResultOk);
        EXPECT_EQ(d.header.Angle, 45);
        const auto& boxes = platform::RecordedMessageBoxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, "Cancel write protection, and try again.");
        EXPECT_EQ(boxes.back().caption, "ERROR");
        EXPECT_EQ(boxes.back().icon, platform::BoxIcon::Exclamation);
    }
}

// With one piece on X, the X spacing is shown as 0, greyed out, and saved as 0. Priority 5 checks
// neither button and is written back as it was.
TEST(RepeatDialog, PiecesEnableTheSpacesOfTheirAxis) {
    Design d;
    d.header.PiecesX = 1;
    d.header.SpaceX = 50; // cannot stand with one piece
    d.header.PiecesY = 2;
    d.header.SpaceY = 125;
    d.header.Priority = 5; // neither button
    TRepeatForm dialog;
    d.Attach(dialog);
    dialog.BindDesign(&d.header, &d.editFlag, &d.indicator32);
    EXPECT_EQ(dialog.edSpaceX->text(), "0");
    EXPECT_FALSE(dialog.edSpaceX->isEnabled());
    EXPECT_FALSE(dialog.tbSpaceX->isEnabled());
    EXPECT_FALSE(dialog.udSpaceX->isEnabled());
    EXPECT_EQ(EditColour(dialog.edSpaceX), kSilver);
    EXPECT_TRUE(dialog.edSpaceY->isEnabled());
    EXPECT_EQ(EditColour(dialog.edSpaceY), kWhite);
    // The 125 tenths are shown as 12.5.
    EXPECT_EQ(dialog.edSpaceY->text(), "12.5");
    EXPECT_FALSE(dialog.rbPriorityX->isChecked());
    EXPECT_FALSE(dialog.rbPriorityY->isChecked());

    dialog.btnRepeatOkClick();
    EXPECT_EQ(d.header.SpaceX, 0);
    EXPECT_EQ(d.header.SpaceY, 125);
    EXPECT_EQ(d.header.Priority, 5);
    // The total is PiecesX times PiecesY: 1 × 2 = 2.
    EXPECT_EQ(d.header.PiecesTotal, 2);
    EXPECT_EQ(d.indicator32, 1);
}

TEST(RepeatDialog, TypedPiecesAndSpaces) {
    Design d;
    TRepeatForm dialog;
    d.Attach(dialog);
    dialog.BindDesign(&d.header, &d.editFlag, &d.indicator32);
    // Unlike the scale edits, the text is replaced by the clamped 30.
    Type(dialog.edPieceX, "45");
    EXPECT_EQ(dialog.tbPieceX->value(), 30);
    EXPECT_EQ(dialog.edPieceX->text(), "30");
    Type(dialog.edPieceX, "3");
    Type(dialog.edPieceY, "4");
    EXPECT_TRUE(dialog.edSpaceX->isEnabled());
    EXPECT_EQ(EditColour(dialog.edSpaceX), kWhite);

    // 1000 is held at 999.9, which is 9999 tenths.
    Type(dialog.edSpaceX, "1000");
    EXPECT_EQ(dialog.edSpaceX->text(), "999.9");
    EXPECT_EQ(dialog.tbSpaceX->value(), 9999);
    // Digits past the tenths are dropped: 12.34 gives 123.
    Type(dialog.edSpaceY, "12.34");
    EXPECT_EQ(dialog.Values().spaceY, 123);
    dialog.btnRepeatOkClick();
    EXPECT_EQ(d.header.PiecesX, 3);
    EXPECT_EQ(d.header.PiecesY, 4);
    // 3 × 4 = 12 pieces.
    EXPECT_EQ(d.header.PiecesTotal, 12);
    EXPECT_EQ(d.header.SpaceX, 9999);
    EXPECT_EQ(d.header.SpaceY, 123);
}

TEST(RepeatDialog, ArrowsUpDownsLettersAndDefaults) {
    Design d;
    d.header.PiecesX = 2;
    d.header.PiecesY = 2;
    TRepeatForm dialog;
    d.Attach(dialog);
    dialog.BindDesign(&d.header, &d.editFlag, &d.indicator32);
    QTest::keyClick(dialog.tbSpaceX, Qt::Key_Right);
    QTest::keyClick(dialog.tbSpaceY, Qt::Key_Right);
    EXPECT_EQ(dialog.edSpaceX->text(), "10");
    EXPECT_EQ(dialog.edSpaceY->text(), "0.1");
    dialog.udSpaceY->Step(true);
    EXPECT_EQ(dialog.edSpaceY->text(), "0.2");
    // -0.05 is less than a tenth in size, so it gives 0.
    Type(dialog.edSpaceX, "-0.05");
    EXPECT_EQ(dialog.Values().spaceX, 0);

    // Here a letter empties the edit, and OK then refuses with "No data".
    Type(dialog.edSpaceY, "3a"); // emptied
    EXPECT_EQ(dialog.edSpaceY->text(), "");
    dialog.btnRepeatOkClick();
    EXPECT_TRUE(d.NoDataShown());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(d.editFlag, 0);

    dialog.rbPriorityY->click();
    EXPECT_EQ(dialog.Values().priority, 1);
    // Together these three reset buttons restore pieces, spaces and priority. One piece on Y then
    // disables the Y spacing again.
    dialog.btnPieceReset->click();
    dialog.Button3->click();
    dialog.Button1->click();
    EXPECT_EQ(dialog.edPieceX->text(), "1");
    EXPECT_EQ(dialog.edSpaceY->text(), "0");
    EXPECT_FALSE(dialog.edSpaceY->isEnabled());
    EXPECT_TRUE(dialog.rbPriorityX->isChecked());
    dialog.btnRepeatOkClick();
    EXPECT_EQ(d.header, DesignInfoHeader{});
    EXPECT_EQ(d.indicator32, 0);
    EXPECT_EQ(d.panel, 0);
}

// Y-first priority alone, with one piece on each axis, still marks the design as changed in the
// indicator.
TEST(RepeatDialog, OnePieceWithYFirstStillCountsAsRepeated) {
    Design d;
    d.header.Priority = 1;
    TRepeatForm dialog;
    d.Attach(dialog);
    dialog.BindDesign(&d.header, &d.editFlag, &d.indicator32);
    EXPECT_TRUE(dialog.rbPriorityY->isChecked());
    dialog.btnRepeatOkClick();
    EXPECT_EQ(d.indicator32, 1);
    EXPECT_EQ(d.panel, 1);
}

TEST(OffsetDialog, ShowsClampsAndStores) {
    Design d;
    // With infoRead 0, OK writes the offsets into the header.
    d.infoRead = 0;
    d.header.OffsetX = -5;
    d.header.OffsetY = 1000;
    TfrmOffset dialog;
    d.Attach(dialog);
    // Unlike the other two dialogs, the 8-bit indicator comes before the edit flag here.
    dialog.BindDesign(&d.header, &d.indicator8, &d.editFlag);
    EXPECT_EQ(dialog.edOfsX->text(), "-0.5");
    EXPECT_EQ(dialog.edOfsY->text(), "100");
    dialog.btnOffsetOkClick();
    // Offsets that were not edited are stored as read, even when outside the edits' range.
    EXPECT_EQ(d.header.OffsetX, -5);
    EXPECT_EQ(d.header.OffsetY, 1000);
    EXPECT_EQ(d.indicator8, 1);

    struct Case {
        const char* typed;
        const char* shown;
        int value;
    };
    // ±1000 is held at ±999.9. 0.15 keeps its text but stores 1 tenth, 1.25 stores 12, and -0.07
    // stores 0.
    const Case cases[] = {{"1000", "999.9", 9999}, {"-1000", "-999.9", -9999}, {"0.15", "0.15", 1},
                          {"-0.15", "-0.15", -1},  {"1.25", "1.25", 12},       {"-0.07", "-0.07", 0}};
    for (const Case& c : cases) {
        TfrmOffset typed;
        DesignInfoHeader header;
        std::uint8_t flag = 0, edit = 0;
        // No Attach here, so the panel callback is never set for these dialogs.
        typed.SetInfoFile({{}, 0, {}});
        typed.BindDesign(&header, &flag, &edit);
        Type(typed.edOfsX, c.typed);
        EXPECT_EQ(typed.edOfsX->text().toStdString(), c.shown) << c.typed;
        typed.btnOffsetOkClick();
        EXPECT_EQ(header.OffsetX, c.value) << c.typed;
    }
}

TEST(OffsetDialog, LettersResetSwitchAndIndicator) {
    Design d;
    d.header.OffsetX = 30;
    {
        TfrmOffset dialog;
        d.Attach(dialog);
        dialog.BindDesign(&d.header, &d.indicator8, &d.editFlag);
        Type(dialog.edOfsX, "12");
        // The letter empties the edit. OffsetX() still gives the last accepted value, 12 as 120
        // tenths.
        Type(dialog.edOfsX, "12a");
        EXPECT_EQ(dialog.edOfsX->text(), "");
        EXPECT_EQ(dialog.OffsetX(), 120); // the value last accepted
        dialog.btnOffsetOkClick();
        EXPECT_TRUE(d.NoDataShown());
        EXPECT_EQ(dialog.result(), 0);
        // Qm1Rd 1: marked changed, the header keeps its offsets and the indicator follows it.
        Type(dialog.edOfsX, "5");
        dialog.btnOffsetOkClick();
        EXPECT_EQ(dialog.result(), TfrmOffset::kResultOk);
        EXPECT_EQ(d.editFlag, 1);
        EXPECT_EQ(d.header.OffsetX, 30);
        EXPECT_EQ(d.indicator8, 1);
        EXPECT_EQ(d.panel, 1);
    }
    d.infoRead = 0;
    {
        TfrmOffset dialog;
        d.Attach(dialog);
        dialog.BindDesign(&d.header, &d.indicator8, &d.editFlag);
        // Reset zeroes both offsets. With infoRead 0 they reach the header, and the indicator and
        // panel go back to 0.
        dialog.btnOffsetResetClick();
        EXPECT_EQ(dialog.edOfsX->text(), "0");
        dialog.btnOffsetOkClick();
        EXPECT_EQ(d.header.OffsetX, 0);
        EXPECT_EQ(d.header.OffsetY, 0);
        EXPECT_EQ(d.indicator8, 0);
        EXPECT_EQ(d.panel, 0);
    }
    // Cancel stores nothing.
    {
        TfrmOffset dialog;
        d.Attach(dialog);
        dialog.BindDesign(&d.header, &d.indicator8, &d.editFlag);
        Type(dialog.edOfsY, "7");
        // Cancel leaves the typed 7 out of the header.
        dialog.btnOffsetCancel->click();
        EXPECT_EQ(dialog.result(), TfrmOffset::kResultCancel);
        EXPECT_EQ(d.header.OffsetY, 0);
    }
}
