/*
 * Tests the scale, repeat and offset commands on an open design. Each test writes a small tape
 * with MakeTape, opens it in a Fixture and answers the command's modal dialog through AnswerWith,
 * which installs a platform modal hook that fills the fields and presses a button. Each test then
 * checks the active view's header, its edit and indicator flags, the indicator panels, and the
 * information file (.qm1) beside the design. The later tests make that file read-only, delete or
 * rename the design while the dialog is open, or put the design on a share that stops answering,
 * and check the message box text and what each file holds afterwards.
 */
#include "design/InfoHeader.h"
#include "design/DesignPlace.h"
#include "design/NewQimraTape.h"
#include "widgets/OffsetForm.h"
#include "widgets/RepeatForm.h"
#include "widgets/ScaleForm.h"
#include "widgets/ViewForm.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "platform/Dialogs.h"
#include "tests/link/MainFormFixture.h"
#include "tests/link/OpenThroughDialog.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/PlacementHold.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <optional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Writes a tape of one color change, twenty moves and an end. Each move has 10 as its first
// argument and alternates -5 and 5 as its second, so i = 0 gives -5. A failed write is only an
// EXPECT, so the path is returned either way and the test goes on.
fs::path MakeTape(const fs::path& path) {
    StitchList list;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
    for (int i = 0; i < 20; ++i)
        list.Emplace(StitchRecord::Move(10, i % 2 ? 5 : -5));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    TNewQimraTape writer(list);
    EXPECT_TRUE(writer.WriteTape(1, path));
    return path;
}

struct Fixture : MainFormFixture {
    using MainFormFixture::MainFormFixture;
    // Shown dereferences what Panel finds, so the named panel must be a child of the form.
    QLabel* Panel(const char* name) const { return form->findChild<QLabel*>(name); }
    bool Shown(const char* name) const { return !Panel(name)->isHidden(); }
};

// Answers the next modal dialog of type Dialog with what act does to it.
template <typename Dialog> int* AnswerWith(std::function<void(Dialog&)> act) {
    // The counter is static, so the returned pointer stays valid after the call returns. Each
    // Dialog type has its own counter. Every call resets it, so after a second AnswerWith of the
    // same type, a pointer taken earlier counts only the newest hook.
    static int calls = 0;
    calls = 0;
    platform::SetModalHook([act](QDialog& dialog) {
        ++calls;
        // Every modal dialog is counted. A dialog of another type is left untouched and answered
        // with 0.
        auto* typed = dynamic_cast<Dialog*>(&dialog);
        if (!typed)
            return 0;
        act(*typed);
        // Returns whatever result the button pressed in act left on the dialog, for example
        // Accepted after an OK that accepts.
        return dialog.result();
    });
    return &calls;
}

// Pixels that are not white.
int Ink(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    return count;
}

} // namespace

TEST(ParamCommands, AdjustOkChangesTheDesignWritesItsFileAndRepaints) {
    Fixture f(0);
    const fs::path design = MakeTape(f.folder / "a.tap");
    ASSERT_TRUE(f.form->OpenDesignByName(design.string()));
    TViewForm* view = f.form->ActiveView();
    view->FormPaint();
    // The image is copied so a later clear or repaint of the view cannot change the baseline.
    const QImage before = view->Image().copy();
    ASSERT_GT(Ink(before), 0);
    EXPECT_FALSE(f.Shown("pnlScaleIndi"));

    // Typing 200 into both fields and pressing OK must lead, through exactly one dialog, to the
    // header, the flags, the panel and the file checked below.
    int* calls = AnswerWith<TScaleForm>([](TScaleForm& dialog) {
        dialog.edXScale->setText("200");
        dialog.edYScale->setText("200");
        dialog.btnAdjustOK->click();
    });
    f.form->Action("tbtnScale")->trigger();
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(view->Header().ScaleX, 200);
    EXPECT_EQ(view->Header().ScaleY, 200);
    EXPECT_EQ(*view->GetEditFlag(), 1);
    EXPECT_EQ(*view->AdjustIndicatorFlag(), 1);
    EXPECT_TRUE(f.Shown("pnlScaleIndi"));
    // The information file takes the design's stem: a.tap gives a.qm1. It must be exactly one
    // header long, with the two scales at byte offsets 128 and 130.
    const auto bytes = testsupport::ReadFileBytes(f.folder / "a.qm1");
    ASSERT_EQ(bytes.size(), kInfoHeaderSize);
    EXPECT_EQ(bytes[128], 200);
    EXPECT_EQ(bytes[130], 200);
    EXPECT_EQ(Ink(view->Image()), 0); // cleared for the repaint
    view->FormPaint();
    EXPECT_NE(view->Image(), before); // drawn again at the new scale

    // Cancel from the menu item leaves everything as it stands.
    AnswerWith<TScaleForm>([](TScaleForm& dialog) {
        dialog.btnScaleReset->click();
        dialog.btnAdjustCancel->click();
    });
    const QImage adjusted = view->Image().copy();
    // The menu item sScale opens the same dialog as the toolbar button tbtnScale.
    f.form->Action("sScale")->trigger();
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(view->Image(), adjusted); // no repaint after Cancel
    EXPECT_EQ(view->Header().ScaleX, 200);
    EXPECT_TRUE(f.Shown("pnlScaleIndi"));
}

TEST(ParamCommands, RepeatAndOffsetSetTheirIndicators) {
    // This fixture is built without the 0 argument. Under it the repeat command writes no
    // information file and the offset is not applied.
    Fixture f;
    ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / "a.tap").string()));
    TViewForm* view = f.form->ActiveView();

    int* calls = AnswerWith<TRepeatForm>([](TRepeatForm& dialog) {
        dialog.edPieceX->setText("2");
        dialog.btnRepeatOk->click();
    });
    f.form->Action("sRepeat")->trigger();
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(view->Header().PiecesTotal, 2);
    EXPECT_EQ(*view->RepeatIndicatorFlag(), 1);
    EXPECT_TRUE(f.Shown("pnlRepeatIndi"));
    EXPECT_FALSE(fs::exists(f.folder / "a.qm1")); // Qm1Rd 1: no information file

    // Qm1Rd 1: the offset is not stored, so the indicator stays off.
    calls = AnswerWith<TfrmOffset>([](TfrmOffset& dialog) {
        dialog.edOfsX->setText("5");
        dialog.btnOffsetOk->click();
    });
    f.form->Action("tbtnOffset")->trigger();
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(view->Header().OffsetX, 0);
    EXPECT_FALSE(f.Shown("pnlOffsetIndi"));

    // The same offset hook stays installed, so it types 5 again. With the flag at 0, that 5
    // becomes 50 in the header and at byte 144 of a.qm1.
    f.form->SetInfoReadFlag(0);
    f.form->Action("sOffset")->trigger();
    EXPECT_EQ(view->Header().OffsetX, 50);
    EXPECT_EQ(*view->OffsetIndicatorFlag(), 1);
    EXPECT_TRUE(f.Shown("pnlOffsetIndi"));
    EXPECT_EQ(testsupport::ReadFileBytes(f.folder / "a.qm1").at(144), 50);

    // Reset and then OK brings the offset back to 0, and the indicator goes off with it.
    AnswerWith<TfrmOffset>([](TfrmOffset& dialog) {
        dialog.btnOffsetReset->click();
        dialog.btnOffsetOk->click();
    });
    f.form->Action("tbtnOffset")->trigger();
    EXPECT_EQ(view->Header().OffsetX, 0);
    EXPECT_FALSE(f.Shown("pnlOffsetIndi"));
}

TEST(ParamCommands, DoNothingWithoutADesign) {
    Fixture f;
    int calls = 0;
    // The hook would count and answer any dialog. Calling the three click handlers directly with
    // no design open must show none.
    platform::SetModalHook([&calls](QDialog&) {
        ++calls;
        return 2;
    });
    f.form->sScaleClick();
    f.form->sRepeatClick();
    f.form->sOffsetClick();
    EXPECT_EQ(calls, 0);
}

TEST(ParamCommands, OpeningADesignShowsWhatItsHeaderCarries) {
    Fixture f(0);
    const fs::path carrying = MakeTape(f.folder / "a.tap");
    // The header starts from InitInfoHeader and then carries a scale, a repeat and an offset.
    // Opening the design must light the indicator for each of the three.
    DesignInfoHeader header;
    InitInfoHeader(header, carrying);
    header.ScaleX = 120;
    header.PiecesX = 2;
    header.PiecesTotal = 2;
    header.OffsetY = -5;
    ASSERT_TRUE(WriteInfoHeaderFile(f.folder / "a.qm1", header));
    ASSERT_TRUE(f.form->OpenDesignByName(carrying.string()));
    TViewForm* view = f.form->ActiveView();
    EXPECT_EQ(view->Header().ScaleX, 120);
    EXPECT_EQ(*view->AdjustIndicatorFlag(), 1);
    EXPECT_EQ(*view->RepeatIndicatorFlag(), 1);
    EXPECT_EQ(*view->OffsetIndicatorFlag(), 1);
    EXPECT_EQ(*view->GetEditFlag(), 0); // only asked for the indicators
    for (const char* panel : {"pnlScaleIndi", "pnlRepeatIndi", "pnlOffsetIndi"})
        EXPECT_TRUE(f.Shown(panel)) << panel;

    // A second design with no information file becomes the active view. All three panels and its
    // adjust flag must then be off.
    ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / "plain.tap").string()));
    for (const char* panel : {"pnlScaleIndi", "pnlRepeatIndi", "pnlOffsetIndi"})
        EXPECT_FALSE(f.Shown(panel)) << panel;
    EXPECT_EQ(*f.form->ActiveView()->AdjustIndicatorFlag(), 0);
}

TEST(ParamCommands, AReadOnlyInformationFileIsReportedAndKept) {
    Fixture f(0);
    const fs::path design = MakeTape(f.folder / "a.tap");
    const fs::path info = f.folder / "a.qm1";
    DesignInfoHeader header;
    InitInfoHeader(header, design);
    ASSERT_TRUE(WriteInfoHeaderFile(info, header));
    ASSERT_TRUE(f.form->OpenDesignByName(design.string()));
    const auto before = testsupport::ReadFileBytes(info);
    // With only read permissions, saving the scale must fail with the message box checked below.
    // The file's bytes must stay as they were.
    fs::permissions(info, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    AnswerWith<TScaleForm>([](TScaleForm& dialog) {
        dialog.edXScale->setText("200");
        dialog.btnAdjustOK->click();
    });
    f.form->Action("tbtnScale")->trigger();
    // The hook is removed before the recorded boxes are read, so no further dialog can be
    // answered.
    platform::SetModalHook(nullptr);
    ASSERT_FALSE(platform::RecordedMessageBoxes().empty());
    EXPECT_EQ(platform::RecordedMessageBoxes().back().text, "Cancel write protection, and try again.");
    EXPECT_EQ(platform::RecordedMessageBoxes().back().caption, "ERROR");
    EXPECT_EQ(testsupport::ReadFileBytes(info), before);
}

// Another program deletes the design with its information file, or renames
// them, while the adjust dialog is open: OK says the design is not found and
// brings back no information file of its name.
TEST(ParamCommands, AdjustAfterTheDesignWentIsToldNotFoundAndWritesNoFile) {
    // The same run is made twice: once deleting the design and once renaming it to b.tap. Each
    // pass uses a fresh fixture and folder.
    for (const bool renamed : {false, true}) {
        Fixture f(0);
        const fs::path design = MakeTape(f.folder / "a.tap");
        DesignInfoHeader header;
        InitInfoHeader(header, design);
        ASSERT_TRUE(WriteInfoHeaderFile(f.folder / "a.qm1", header));
        ASSERT_TRUE(f.form->OpenDesignByName(design.string()));
        AnswerWith<TScaleForm>([&](TScaleForm& dialog) {
            dialog.edXScale->setText("200");
            // Per the test's own comment, a change with no newDesign removes the design with its
            // information file, and one with newDesign renames them.
            TDesignChange other;
            other.design = design;
            if (renamed)
                other.newDesign = f.folder / "b.tap";
            EXPECT_FALSE(ChangeDesign(other));
            dialog.btnAdjustOK->click();
        });
        f.form->Action("tbtnScale")->trigger();
        platform::SetModalHook(nullptr);
        const auto& boxes = platform::RecordedMessageBoxes();
        EXPECT_EQ(boxes.empty() ? "" : boxes.back().text, "Pattern is not found.") << renamed;
        EXPECT_FALSE(fs::exists(f.folder / "a.qm1")) << renamed;
        DesignInfoHeader moved;
        // After a rename, b.qm1 must be readable and still hold the initial ScaleX of 100, so the
        // 200 was not written into it. After a delete, the read fails, which gives false and
        // matches renamed.
        EXPECT_EQ(ReadInfoHeaderFile(f.folder / "b.qm1", moved) && moved.ScaleX == 100, renamed);
    }
}

// The adjust dialog's OK on a design in a share that stops answering, or
// whose write of the information file is held, keeps the program live (the
// main thread never away from its event loop for long) and tells the
// operator what became of the write: a share that stops while the folder is
// looked at is told not ready and nothing changes; a write he gives up
// (Cancel, after reading the box) before it is made was not saved, and the
// share keeps what it held; one made before the folder was told not ready
// is saved as soon as it answers, and is there once it does.
TEST(ParamCommands, AdjustOkOnAShareThatStopsNeverHoldsTheProgramAndTellsWhatBecameOfTheWrite) {
    // The test skips with the reason TStuckFolder gives when a stuck folder cannot be made on this
    // system.
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    // These are the three moments at which the share stops. Each case gives the message box text
    // expected last, and whether a.qm1 on the share must end up holding the new scale.
    enum class Stop { WhileLooked, BeforeItsRecord, AfterItsRecord };
    const struct Case {
        Stop stop;
        bool cancel; // else waited for until told not ready
        std::string told;
        bool written;
    } cases[] = {
        {Stop::WhileLooked, false, "The device is not ready.", false},
        {Stop::BeforeItsRecord, true, "The design was not saved.", false},
        {Stop::AfterItsRecord, false, "The folder does not answer. The design will be saved as soon as it answers.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stop));
        testsupport::TStuckFolder share;
        Fixture f(0);
        const fs::path local = MakeTape(f.folder / "a.tap");
        DesignInfoHeader header;
        InitInfoHeader(header, local);
        const auto infoBytes = InfoHeaderBytes(header);
        // The share gets a copy of the local tape and an information file made from the initial
        // header. before is a snapshot used to prove that nothing changed.
        share.AddFile("a.tap", testsupport::ReadFileBytes(local));
        share.AddFile("a.qm1", std::vector<unsigned char>(infoBytes.begin(), infoBytes.end()));
        const auto before = share.Files();
        ASSERT_TRUE(f.form->OpenDesignByName((share / "a.tap").string()));
        TViewForm* view = f.form->ActiveView();
        ASSERT_NE(view, nullptr);

        // Holds stop the save at TPlaceStep::Written or at TPlaceStep::Committed. WhileLooked
        // takes no hold, because the share itself is held inside the hook just before OK.
        std::optional<testsupport::TPlacementHold> hold;
        if (c.stop == Stop::BeforeItsRecord)
            hold.emplace(TPlaceStep::Written);
        else if (c.stop == Stop::AfterItsRecord)
            hold.emplace(TPlaceStep::Committed);
        std::optional<testsupport::TCancelAfterReading> cancel;
        // The cancel is only armed for the case that gives up the write. Its predicate waits until
        // the write is actually held.
        if (c.cancel)
            cancel.emplace([&] { return hold && hold->Held(); });
        // The guard releases the share once kMustHappenMs has passed. If it fired, the dialog's OK
        // was waiting on the share.
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        AnswerWith<TScaleForm>([&](TScaleForm& dialog) {
            dialog.edXScale->setText("200");
            if (c.stop == Stop::WhileLooked)
                share.Hold();
            dialog.btnAdjustOK->click();
        });
        // Records how long the main thread stays away from its event loop while the command runs.
        testsupport::MainThreadWaits waits;
        f.form->Action("tbtnScale")->trigger();
        const double longest = waits.LongestMs();
        platform::SetModalHook(nullptr);
        const bool fired = guard.Fired();
        // The guard and the share are ended before the checks, so the pump below can see the work
        // left behind finish.
        guard.End();
        share.Release();
        EXPECT_FALSE(fired) << "the dialog waited for the share";
        EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
        EXPECT_EQ(cancel && cancel->Cancelled(), c.cancel);
        EXPECT_TRUE(!hold || hold->Held()) << "the write was not held when it was given up";
        const auto& boxes = platform::RecordedMessageBoxes();
        EXPECT_EQ(boxes.empty() ? "" : boxes.back().text, c.told);
        EXPECT_EQ(view->Header().ScaleX, 200); // the dialog's values stay the design's
        // Releasing the hold lets the held write go on, so its hidden files can be cleared.
        if (hold)
            hold->Release();
        // What goes on alone ends: its hidden files and record go.
        EXPECT_TRUE(testsupport::PumpUntil(
            [&] {
                const auto files = share.Files();
                return std::none_of(files.begin(), files.end(), [](const auto& file) { return file.first[0] == '.'; });
            },
            testsupport::kMustHappenMs));
        // A write that went through must leave exactly the two visible files, with the new scale
        // in a.qm1.
        if (c.written) {
            DesignInfoHeader saved;
            EXPECT_TRUE(ReadInfoHeaderFile(share / "a.qm1", saved) && saved.ScaleX == 200);
            EXPECT_EQ(share.FileNames(), (std::vector<std::string>{"a.qm1", "a.tap"}));
        } else {
            EXPECT_EQ(share.Files(), before);
        }
    }
}
