/*
 * Tests the simple-edit panel of the main window against tape designs written to a temporary
 * folder: entering it, stepping through records by search item, changing, deleting and inserting
 * records, reverting, and leaving with an overwrite or a restore. A Fixture builds a fresh main
 * form from cleared settings, records every message-box text and answers it with boxAnswer, and
 * lets a test script the function-edit dialog through the modal hook. Designs are written and read
 * back with TNewQimraTape, so an edited file can be compared record by record. The last two tests
 * check that the view's kept image equals a whole repaint by the reference drawing after scrolls,
 * zooms, resizes, needle-point switches, steps and edits.
 */
#include "design/NewQimraTape.h"
#include "link/EasyEditPanel.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
#include "tests/support/TestSupport.h"
#include "tests/widgets/ReferenceDrawing.h"
#include "tests/widgets/SaveThroughDialog.h"
#include "widgets/FunctionEditDialog.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// Eight records: a colour change, two moves, a jump marker and its move, a second colour change, a
// move and the end. The tests show each coordinate as a tenth of its value: Move(10, -5) is
// expected as "1" and "-0.5", Move(50, 50) as "5" and "5".
std::vector<StitchRecord> DesignRecords() {
    return {StitchRecord::Function(StitchFunction::ColorChange, 21),
            StitchRecord::Move(10, -5),
            StitchRecord::Move(10, 5),
            StitchRecord::Function(StitchFunction::JumpMarker),
            StitchRecord::Move(50, 50),
            StitchRecord::Function(StitchFunction::ColorChange, 37),
            StitchRecord::Move(-10, 3),
            StitchRecord::Function(StitchFunction::End)};
}

// A failed write is only recorded by EXPECT_TRUE; the path is still returned, so the test goes on
// and fails later where the design is opened.
fs::path MakeTape(const fs::path& path) {
    StitchList list;
    for (const StitchRecord& r : DesignRecords())
        list.Emplace(r);
    TNewQimraTape writer(list);
    EXPECT_TRUE(writer.WriteTape(1, path));
    return path;
}

// Walks the list from Head along next and copies each record by value, so a test can compare a
// design before and after an edit with ==.
std::vector<StitchRecord> Records(StitchList& list) {
    std::vector<StitchRecord> out;
    for (auto* node = list.Head(); node; node = node->next)
        out.push_back(*node->data);
    return out;
}

// Reads into a fresh list; the header it fills is dropped, so only the records are compared.
std::vector<StitchRecord> ReadBack(const fs::path& path) {
    StitchList list;
    DesignInfoHeader header;
    TNewQimraTape reader(list);
    EXPECT_TRUE(reader.ReadTape(1, path, header));
    return Records(list);
}

struct Fixture {
    // Settings and storage overrides are cleared before the form exists, so it starts from the two
    // link settings written here. The box hook is installed before FormCreate, so any box raised
    // while the form is built is recorded too.
    Fixture() {
        testsupport::ClearSettings();
        platform::ClearStorageOverrides();
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        LinkSettings::Write(LinkSettings::Qm1Rd, 1);
        platform::ClearRecordedMessageBoxes();
        // Each box's text goes to boxes, so boxes.back() is the latest one; the answer is read
        // from boxAnswer at the time of the box, so a test can change it between two actions.
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back(box.text);
            return boxAnswer;
        });
        form = std::make_unique<TMainForm>();
        form->FormCreate();
        form->show();
        platform::SetStartFolder(folder.Path());
    }
    // The form is destroyed while both hooks still point at this fixture, so boxes or dialogs
    // raised during its teardown are still handled; only then are the hooks, which capture this,
    // cleared, so no later test reaches a destroyed fixture.
    ~Fixture() {
        form.reset();
        platform::SetMessageBoxHook(nullptr);
        platform::SetModalHook(nullptr);
        platform::ClearStorageOverrides();
    }
    // Returns the active view, which may be null if the design did not open; callers that go on
    // using it check that first.
    TViewForm* Open(const fs::path& path) {
        EXPECT_TRUE(form->OpenDesignByName(path.string()));
        return form->ActiveView();
    }
    TEasyEditPanel& Panel() { return *form->EditPanel(); }
    std::string Label(QLabel* label) { return label->text().toStdString(); }
    // Always in this order: current number, function, thread X, thread Y.
    std::vector<std::string> Labels() {
        return {Label(Panel().lbCurrentNumber), Label(Panel().lbFunction), Label(Panel().lbThreadX),
                Label(Panel().lbThreadY)};
    }
    // ASSERT_TRUE in a void helper returns only from Enter, not from the test; the test carries on
    // after a failure here.
    void Enter() {
        form->Action("EasyEdit1")->trigger();
        ASSERT_TRUE(form->SimpleEditActive());
    }
    // The function dialog answers with the typed move (and Jump when asked), or Cancel.
    void AnswerFunctionDialog(const char* x, const char* y, bool ok = true) {
        // Any dialog that is not a TdlgFunctionEdit is rejected. The caption is recorded before
        // the Cancel case, so captions counts every opening. On OK it picks Stitch, types X and Y
        // and runs the OK handler, returning the dialog's own result so input the dialog refuses
        // is not reported as accepted. x and y are captured as pointers, so they must outlive the
        // hook; the string literals used do.
        platform::SetModalHook([=, this](QDialog& dialog) {
            auto* edit = qobject_cast<TdlgFunctionEdit*>(&dialog);
            if (!edit)
                return int(QDialog::Rejected);
            captions.push_back(edit->windowTitle().toStdString());
            if (!ok)
                return TdlgFunctionEdit::kResultCancel;
            edit->rbStitch->click();
            edit->edXData->setText(x);
            edit->edYData->setText(y);
            edit->btnFuncEditOkClick();
            return edit->result();
        });
    }
    // isVisibleTo asks about visibility relative to the form, independent of whether the form
    // window itself is on screen.
    bool DirtyShown() { return form->findChild<QLabel*>("pnlDirtyIndi")->isVisibleTo(form.get()); }

    // Declared before folder, so it is destroyed after the temporary folder is gone.
    testsupport::CurrentFolderScope currentFolder; // the start folder is set to folder
    testsupport::TempFolder folder;
    std::unique_ptr<TMainForm> form;
    int boxAnswer = platform::IdYes;
    std::vector<std::string> boxes;
    std::vector<std::string> captions;
};
} // namespace

TEST(SimpleEdit, OpeningThePanelShowsTheFirstStitchAndTakesAwayTheOtherCommands) {
    Fixture f;
    f.Open(MakeTape(f.folder / "a.tap"));
    ASSERT_TRUE(f.form->DesignOpen());
    f.Enter();
    EXPECT_TRUE(f.form->findChild<QDockWidget*>("cberEasyEdit")->isVisible());
    // At record 0 the panel shows number 0, no function, and the coordinates of Move(10, -5).
    EXPECT_EQ(f.Labels(), (std::vector<std::string>{"0", "-", "1", "-0.5"}));
    for (const char* name : {"tbtnPatternSend", "tbtnOpen", "tbtnScale", "N232setting1", "tbtnRemoteMode"})
        EXPECT_FALSE(f.form->Action(name)->isEnabled()) << name;
    for (const char* name : {"EditPanel1", "tbtnEach", "tbtnSaveAs"})
        EXPECT_TRUE(f.form->Action(name)->isEnabled()) << name;
    EXPECT_TRUE(f.Panel().spbChange->isEnabled());
    EXPECT_TRUE(f.Panel().rgpItems[TEasyEditPanel::kStartItem]->isChecked());

    // Steps: one record, then to the next jump (its move), then to the end and back to the start.
    f.Panel().tbtnSearchNext->click();
    // One record on: Move(10, 5) shown as "1" and "0.5".
    EXPECT_EQ(f.Labels(), (std::vector<std::string>{"1", "-", "1", "0.5"}));
    f.Panel().rgpItems[1]->click(); // "Jump"
    f.Panel().tbtnSearchNext->click();
    // With Jump selected the step lands on number 2 with the jump function and the jump's move,
    // Move(50, 50) shown as "5" and "5".
    EXPECT_EQ(f.Labels(),
              (std::vector<std::string>{"2", Linkmessage::LoadStr(Linkmessage::_SStichjump), "5", "5"}));
    f.Panel().rgpItems[2]->click(); // "Start /End"
    f.Panel().tbtnSearchNext->click();
    // Start/End takes the step to number 5, the End record, whose coordinates show as zero.
    EXPECT_EQ(f.Labels(),
              (std::vector<std::string>{"5", Linkmessage::LoadStr(Linkmessage::_SStichend), "0.0", "0.0"}));
    // Left with Start/End selected goes back to number 0.
    f.Panel().tbtnSearchLeft->click();
    EXPECT_EQ(f.Labels()[0], "0");
    EXPECT_EQ(*f.form->ActiveView()->SearchMethodByte(), 0x80);
}

TEST(SimpleEdit, ChangeMarksTheDesignAndRevertBringsItBack) {
    Fixture f;
    TViewForm* view = f.Open(MakeTape(f.folder / "a.tap"));
    const auto opened = Records(view->Stitches());
    f.Enter();
    f.Panel().tbtnSearchNext->click(); // the second stitch

    // Cancelled first: neither the records nor the dirty flag may change.
    f.AnswerFunctionDialog("2.5", "0", false);
    f.Panel().spbChange->click();
    EXPECT_EQ(Records(view->Stitches()), opened);
    EXPECT_EQ(*view->GetDirtyFlag(), 0);

    f.AnswerFunctionDialog("2.5", "0");
    f.Panel().spbChange->click();
    // Both openings are recorded, the cancelled one included, each titled "Change".
    EXPECT_EQ(f.captions, (std::vector<std::string>{"Change", "Change"}));
    // The typed 2.5 and 0 become Move(25, 0): ten times each value, the inverse of the display.
    EXPECT_EQ(*view->Stitches().CurrentData(), StitchRecord::Move(25, 0));
    EXPECT_EQ(f.Labels(), (std::vector<std::string>{"1", "-", "2.5", "0.0"}));
    EXPECT_EQ(*view->GetDirtyFlag(), 1);
    EXPECT_TRUE(f.DirtyShown());
    EXPECT_TRUE(f.form->Action("Revert1")->isEnabled());

    // Revert asks first; on No the edit and the dirty flag stay, on Yes the design is restored and
    // the panel returns to number 0.
    f.boxAnswer = platform::IdNo;
    f.form->Action("Revert1")->trigger();
    EXPECT_EQ(*view->GetDirtyFlag(), 1);
    f.boxAnswer = platform::IdYes;
    f.form->Action("Revert1")->trigger();
    EXPECT_EQ(f.boxes.back(), Linkmessage::LoadStr(Linkmessage::_SRevert1Click));
    EXPECT_EQ(Records(view->Stitches()), opened);
    EXPECT_EQ(*view->GetDirtyFlag(), 0);
    EXPECT_FALSE(f.DirtyShown());
    EXPECT_FALSE(f.form->Action("Revert1")->isEnabled());
    EXPECT_EQ(f.Labels()[0], "0");
}

TEST(SimpleEdit, CloseOverwritesTheDesignOnYesAndRestoresItOnNo) {
    // Each answer gets its own Fixture and a freshly written file, so the bytes in before are the
    // same for both runs.
    for (int answer : {platform::IdYes, platform::IdNo}) {
        SCOPED_TRACE(answer);
        Fixture f;
        const fs::path path = MakeTape(f.folder / "a.tap");
        const auto before = testsupport::ReadFileBytes(path);
        TViewForm* view = f.Open(path);
        const auto opened = Records(view->Stitches());
        // Set by hand before editing, so the test can see the edit clear it (0 at the check below)
        // and a No on close bring the 4 back.
        view->Header().NeedleTable[1].Byte0 = 4;
        f.Enter();
        f.Panel().rgpItems[0]->click(); // "Change": to the second colour change
        f.Panel().tbtnSearchNext->click();
        // The delete confirmation is answered Yes by the default boxAnswer; then one null record
        // is inserted, so the record count ends equal to the original eight.
        f.Panel().spbDelete->click();
        EXPECT_EQ(f.boxes.back(), Linkmessage::LoadStr(Linkmessage::_SFuncDeleteOK));
        f.Panel().spbNull->click();
        EXPECT_EQ(f.boxes.back(), Linkmessage::LoadStr(Linkmessage::_S0Insert));
        const std::vector<StitchRecord> edited = Records(view->Stitches());
        EXPECT_EQ(edited.size(), DesignRecords().size());
        EXPECT_EQ(view->Header().NeedleTable[1].Byte0, 0);

        f.boxAnswer = answer;
        // Closing asks whether to overwrite. Yes must write the edited records to the file,
        // checked by reading it back; No must leave the file byte for byte as it was and restore
        // the records and the header. Either way the dirty flag is 0 and sending is enabled again.
        f.Panel().btnEditReturn->click();
        EXPECT_EQ(f.boxes.back(), Linkmessage::LoadStr(Linkmessage::_SNoEditCloseOk));
        EXPECT_FALSE(f.form->SimpleEditActive());
        EXPECT_FALSE(f.form->findChild<QDockWidget*>("cberEasyEdit")->isVisible());
        EXPECT_EQ(*view->GetDirtyFlag(), 0);
        EXPECT_FALSE(f.form->Action("Revert1")->isEnabled());
        EXPECT_TRUE(f.form->Action("tbtnPatternSend")->isEnabled());
        if (answer == platform::IdYes) {
            EXPECT_EQ(ReadBack(path), edited);
        } else {
            EXPECT_EQ(testsupport::ReadFileBytes(path), before);
            EXPECT_EQ(Records(view->Stitches()), opened);
            EXPECT_EQ(view->Header().NeedleTable[1].Byte0, 4);
        }
    }
}

TEST(SimpleEdit, AFailedOverwriteKeepsThePanelOpen) {
    Fixture f;
    const fs::path path = MakeTape(f.folder / "a.tap");
    TViewForm* view = f.Open(path);
    const auto opened = Records(view->Stitches());
    f.Enter();
    f.Panel().spbNull->click();
    // With this override on the temporary folder the overwrite reports a full drive; one save
    // dialog follows, answered through the modal hook and counted in saveDialogs.
    platform::SetStorageOverride(f.folder.Path(), {platform::DriveType::Fixed, false, 0});
    int saveDialogs = 0;
    platform::SetModalHook(testsupport::AnswerSaveDialog({}, [&saveDialogs](TSaveDialog&) { ++saveDialogs; }));
    f.Panel().btnEditReturn->click();
    EXPECT_EQ(f.boxes.back(), Linkmessage::LoadStr(Linkmessage::_SDriveFull));
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_TRUE(f.form->SimpleEditActive());
    EXPECT_EQ(*view->GetDirtyFlag(), 1);

    // Closing the window ends simple edit first; No discards the edit.
    platform::ClearStorageOverrides();
    f.boxAnswer = platform::IdNo;
    f.form->btnEditReturnClick();
    EXPECT_FALSE(f.form->SimpleEditActive());
    EXPECT_EQ(Records(view->Stitches()), opened);
}

TEST(SimpleEdit, ADstFamilyDesignCanBeWalkedButNotEdited) {
    Fixture f;
    // A 512-byte block of spaces followed by nine record bytes, written as a .dst file.
    std::vector<unsigned char> file(512, 0x20);
    for (unsigned char b : {0x01, 0x00, 0x03, 0x01, 0x00, 0x03, 0x00, 0x00, 0xF3})
        file.push_back(b);
    testsupport::WriteFileBytes(f.folder / "d.dst", file);
    TViewForm* view = f.Open(f.folder / "d.dst");
    ASSERT_NE(view, nullptr);
    f.Enter();
    for (QPushButton* button :
         {f.Panel().spbChange, f.Panel().spbInsert, f.Panel().spbDelete, f.Panel().spbNull})
        EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(f.Panel().popNull->isEnabled());
    const auto records = Records(view->Stitches());
    // The handlers are called directly as well as their buttons being disabled: records must stay
    // the same and no box may appear.
    f.form->spbNullClick();
    f.form->spbDeleteClick();
    EXPECT_EQ(Records(view->Stitches()), records);
    EXPECT_TRUE(f.boxes.empty());
    // Stepping still works on this design.
    f.Panel().tbtnSearchNext->click();
    EXPECT_EQ(f.Labels()[0], "1");
}

TEST(SimpleEdit, LeavingSetsTheSearchMethodBackToOneRecord) {
    Fixture f;
    TViewForm* view = f.Open(MakeTape(f.folder / "a.tap"));
    f.Enter();
    f.Panel().rgpItems[1]->click(); // "Jump"
    // Choosing Jump changes the view's search method byte; leaving simple edit must set it back to
    // 0 and check the start item again.
    EXPECT_EQ(*view->SearchMethodByte(), 0x82);
    f.Panel().btnEditReturn->click();
    ASSERT_FALSE(f.form->SimpleEditActive());
    EXPECT_EQ(*view->SearchMethodByte(), 0);
    EXPECT_TRUE(f.Panel().rgpItems[TEasyEditPanel::kStartItem]->isChecked());

    f.Enter();
    EXPECT_TRUE(f.Panel().rgpItems[TEasyEditPanel::kStartItem]->isChecked());
    f.Panel().tbtnSearchNext->click();
    // After re-entering, one step moves a single record, not to the next jump.
    EXPECT_EQ(f.Labels(), (std::vector<std::string>{"1", "-", "1", "0.5"})); // one record, not the jump
}

namespace {
// A design of a few thousand records: satin runs, jumps, colour changes.
fs::path MakeLargerTape(const fs::path& path) {
    // 3033 records in all. Of i = 0 to 2999, i = 699, 1399, 2099 and 2799 are colour changes
    // (colours 136, 236, 136, 236 from 37 + i % 200); the 31 values with i % 97 == 0 (0, 97, ...
    // 2910) each add a jump marker and a move, i = 0 giving Move(100, 60); every other i adds one
    // move alternating 30 and -28 in X with Y from -3 to 3. With the first colour change and the
    // end that makes 1 + 3000 + 31 + 1.
    StitchList list;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
    for (int i = 0; i < 3000; ++i) {
        if (i % 700 == 699)
            list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 37 + i % 200));
        else if (i % 97 == 0) {
            list.Emplace(StitchRecord::Function(StitchFunction::JumpMarker));
            list.Emplace(StitchRecord::Move(100 - i % 200, 60 - i % 120));
        } else
            list.Emplace(StitchRecord::Move(i % 2 ? 30 : -28, i % 7 - 3));
    }
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    TNewQimraTape writer(list);
    EXPECT_TRUE(writer.WriteTape(1, path));
    return path;
}

// Lets the window paint as the screen asks it to, then paints the same
// design from the same view state with the former whole-design drawing;
// the window's kept image must be the same, pixel for pixel.
void ExpectImageAsAFullRepaint(TMainForm& form, TViewForm& view, const char* after) {
    // The state is copied before the grab, and the reference paints from that copy, so the
    // comparison starts from the same state the view painted from.
    const drawing::DrawingState before = view.Drawing();
    // grab makes the widget paint now, as an expose from the screen would.
    view.findChild<QWidget*>("Image1")->grab(); // paints as the screen would ask it to
    drawing::DrawingState state = before;
    QImage reference(view.Image().size(), QImage::Format_RGB32);
    drawing::PaintSources sources;
    sources.Stitches = &view.Stitches();
    sources.Blocks = &view.Blocks();
    sources.Adjust = drawing::AdjustParametersOf(view.Header());
    sources.SimpleEdit = form.SimpleEditActive();
    // The list cursors are saved before the reference paint and set back after it, so whatever the
    // reference does to them the test goes on from the view's own position.
    StitchList::Node* cursor = view.Stitches().GetCurrent();
    ColorBlockList::Node* block = view.Blocks().GetCurrent();
    referencedrawing::Paint(reference, state, sources);
    view.Stitches().SetCurrent(cursor);
    view.Blocks().SetCurrent(block);
    // QImage == compares every pixel; the reference's cursor position must also equal the view's.
    EXPECT_TRUE(view.Image() == reference) << "after " << after;
    EXPECT_EQ(view.Drawing().CursorX, state.CursorX) << "after " << after;
    EXPECT_EQ(view.Drawing().CursorY, state.CursorY) << "after " << after;
}
} // namespace

// The window keeps the stitches it drew apart from the needle points and the
// stitch list's runs across views; after scrolls at several zoom levels,
// needle points switched on and off over them, resizes and a maximize, the
// image is still what a whole repaint shows.
TEST(SimpleEdit, TheKeptImageFollowsScrollsResizesAndNeedlePoints) {
    Fixture f;
    TViewForm* view = f.Open(MakeLargerTape(f.folder / "large.tap"));
    ASSERT_TRUE(view);
    f.Enter();
    f.Panel().rgpItems[TEasyEditPanel::kStartItem + 3]->click(); // 1000 records a step
    f.Panel().tbtnSearchNext->click();
    // Select-all then typing replaces the pitch text with "10" for the move buttons.
    auto* pitch = f.form->findChild<QLineEdit*>("edPitchMove");
    pitch->selectAll();
    QTest::keyClicks(pitch, "10");
    const auto click = [&](const char* name) {
        QTest::mouseClick(f.form->findChild<QPushButton*>(name), Qt::LeftButton);
    };
    // The levels are visited in increasing order, so zooming in is all that is needed to reach
    // each one.
    for (const int level : {drawing::kFittedZoomLevel, 4, drawing::kMaxZoomLevel}) {
        while (view->GetZoomLevel() < level)
            f.form->Action("ZoomIn1")->trigger();
        for (const char* move : {"moveLeft", "moveUp", "moveRight", "moveRight", "moveDown"}) {
            click(move);
            ExpectImageAsAFullRepaint(*f.form, *view, move);
        }
        // Switched twice, so the needle points end each level as they began.
        for (int i = 0; i < 2; ++i) {
            f.form->Action("tbtnNdlDown")->trigger();
            ExpectImageAsAFullRepaint(*f.form, *view, "switching the needle points");
        }
    }
    f.form->Action("tbtnNdlDown")->trigger();
    for (int i = 0; i < 2; ++i)
        f.form->Action("ZoomOut1")->trigger();
    ExpectImageAsAFullRepaint(*f.form, *view, "zooming out");
    QWidget* frame = view->parentWidget();
    // A larger image keeps what it can of the former picture; the needle
    // points are on for the first growth and off for the others.
    for (const QSize change : {QSize(70, 30), QSize(0, 40), QSize(-120, -50), QSize(90, 0)}) {
        if (change == QSize(0, 40))
            f.form->Action("tbtnNdlDown")->trigger();
        const QSize before = view->Image().size();
        frame->resize(frame->size() + change);
        // The resize reaches the image through events; qWaitFor processes them until the image
        // size has changed, shrinking included, before comparing.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return view->Image().size() != before; }, testsupport::kMustHappenMs));
        ExpectImageAsAFullRepaint(*f.form, *view, "a resize");
    }
    const QSize before = view->Image().size();
    frame->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Image().size() != before; }, testsupport::kMustHappenMs));
    ExpectImageAsAFullRepaint(*f.form, *view, "maximizing");
    f.form->Action("tbtnDotSize")->trigger();
    ExpectImageAsAFullRepaint(*f.form, *view, "dots");
    // At the fitted zoom the whole design lies inside every image: a new size
    // takes the kept stitches over, with the needle points on and off.
    while (view->GetZoomLevel() > drawing::kFittedZoomLevel)
        f.form->Action("ZoomOut1")->trigger();
    auto* sub = qobject_cast<QMdiSubWindow*>(frame);
    ASSERT_TRUE(sub);
    // Two rounds with the needle points switched between them, so both sizes are checked with the
    // points on and with them off.
    for (int round = 0; round < 2; ++round) {
        for (const bool maximized : {false, true}) {
            const QSize was = view->Image().size();
            if (maximized)
                sub->showMaximized();
            else
                sub->showNormal();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return view->Image().size() != was; }, testsupport::kMustHappenMs));
            ExpectImageAsAFullRepaint(
                *f.form, *view, maximized ? "maximizing at the fitted zoom" : "restoring at the fitted zoom");
        }
        f.form->Action("tbtnNdlDown")->trigger();
    }
    // A level in the design reaches past both images: going back to a size
    // the image had shows the stitches drawn at that size, with the needle
    // points on and off, and after a stitch changed in place the changed ones.
    f.form->Action("ZoomIn1")->trigger();
    // Switches between maximized and normal, so two calls in a row return the image to a size it
    // already had.
    const auto otherSize = [&](const char* after) {
        const QSize was = view->Image().size();
        if (sub->isMaximized())
            sub->showNormal();
        else
            sub->showMaximized();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return view->Image().size() != was; }, testsupport::kMustHappenMs));
        ExpectImageAsAFullRepaint(*f.form, *view, after);
    };
    for (int round = 0; round < 3; ++round) {
        otherSize("a size the image had");
        otherSize("the size before it");
        f.form->Action("tbtnNdlDown")->trigger();
    }
    // Changing a stitch in place must invalidate what was kept for both sizes, checked at the
    // current size and then at each other size.
    f.AnswerFunctionDialog("2.5", "0");
    f.Panel().spbChange->click();
    ASSERT_EQ(*view->GetDirtyFlag(), 1);
    ExpectImageAsAFullRepaint(*f.form, *view, "a stitch changed");
    otherSize("a stitch changed and a size the image had");
    otherSize("a stitch changed and the size before it");
}

TEST(SimpleEdit, TheKeptImageShowsWhatAWholeRepaintShows) {
    Fixture f;
    TViewForm* view = f.Open(MakeLargerTape(f.folder / "large.tap"));
    ASSERT_TRUE(view);
    ExpectImageAsAFullRepaint(*f.form, *view, "opening");
    ExpectImageAsAFullRepaint(*f.form, *view, "a second paint");
    // Six steps are expected to reach the last level from the opening zoom; the assert stops the
    // test if they do not.
    for (int i = 0; i < 6; ++i)
        f.form->Action("tbtnZoomin")->trigger();
    ASSERT_EQ(view->GetZoomLevel(), drawing::kMaxZoomLevel);
    ExpectImageAsAFullRepaint(*f.form, *view, "zooming in to the last level");
    for (int i = 0; i < 10; ++i)
        f.form->Action("tbtnZoomout")->trigger();
    ASSERT_EQ(view->GetZoomLevel(), drawing::kMinZoomLevel);
    ExpectImageAsAFullRepaint(*f.form, *view, "zooming out to the first level");
    for (int i = 0; i < 3; ++i)
        f.form->Action("tbtnZoomin")->trigger();
    // Jump lines are switched twice and so end as they began; needle points and dot size are
    // switched once each.
    for (const char* button : {"tbtnJumpLine", "tbtnNdlDown", "tbtnDotSize", "tbtnJumpLine"}) {
        f.form->Action(button)->trigger();
        ExpectImageAsAFullRepaint(*f.form, *view, button);
    }
    f.Enter();
    ExpectImageAsAFullRepaint(*f.form, *view, "entering simple edit");
    // Each walk selects a search item and steps that many times forward or back, comparing after
    // every step.
    const struct {
        int item;
        int steps;
        bool forward;
    } walks[] = {{TEasyEditPanel::kStartItem, 3, true},
                 {TEasyEditPanel::kStartItem + 2, 4, true},
                 {0, 2, true},
                 {1, 2, true},
                 {TEasyEditPanel::kStartItem + 1, 5, false},
                 {2, 1, true},
                 {TEasyEditPanel::kStartItem + 3, 1, false}};
    for (const auto& walk : walks) {
        f.Panel().rgpItems[walk.item]->click();
        for (int s = 0; s < walk.steps; ++s) {
            (walk.forward ? f.Panel().tbtnSearchNext : f.Panel().tbtnSearchLeft)->click();
            ExpectImageAsAFullRepaint(*f.form, *view, "a step");
        }
    }
    // One colour block is shown for the steps below and switched back off afterwards.
    f.form->Action("tbtnEach")->trigger();
    ExpectImageAsAFullRepaint(*f.form, *view, "showing one colour block");
    f.Panel().rgpItems[TEasyEditPanel::kStartItem + 2]->click();
    for (int s = 0; s < 12; ++s) {
        f.Panel().tbtnSearchNext->click();
        ExpectImageAsAFullRepaint(*f.form, *view, "a step through the blocks");
    }
    f.form->Action("tbtnEach")->trigger();
    f.Panel().spbNull->click();
    ExpectImageAsAFullRepaint(*f.form, *view, "a null stitch");
    f.Panel().btnEditReturn->click();
    ExpectImageAsAFullRepaint(*f.form, *view, "leaving simple edit");
    // The header is changed directly, with no action; the reference reads its adjustment from the
    // header, so the kept image must follow such a change at the next paint.
    view->Header().ScaleX = 130;
    view->Header().Angle = 20;
    ExpectImageAsAFullRepaint(*f.form, *view, "an adjustment");
}
