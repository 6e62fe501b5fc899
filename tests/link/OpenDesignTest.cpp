#include "design/DataFile.h"
#include "design/DesignPlace.h"
#include "design/DesignText.h"
#include "design/InfoFile.h"
#include "design/InfoHeader.h"
#include "design/NewQimraTape.h"
#include "design/ThreadPalette.h"
#include "widgets/ViewForm.h"
#include "widgets/ChangeBackColorDialog.h"
#include "link/CommandLine.h"
#include "link/ExportMessageForm.h"
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/FileJob.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"
#include "platform/Storage.h"
#include "tests/link/MainFormFixture.h"
#include "tests/link/OpenThroughDialog.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/PlacementHold.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/widgets/SaveThroughDialog.h"
#include "widgets/FileOpenForm.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace fs = std::filesystem;

namespace {
// A small tape with stitches, a jump and a colour change, in the given coding.
fs::path MakeTape(const fs::path& path, int coding, int firstBlockMoves = 20) {
    StitchList list;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
    for (int i = 0; i < firstBlockMoves; ++i)
        list.Emplace(StitchRecord::Move(10, i % 2 ? 5 : -5));
    list.Emplace(StitchRecord::Function(StitchFunction::JumpMarker));
    list.Emplace(StitchRecord::Move(50, 50));
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 37));
    for (int i = 0; i < 10; ++i)
        list.Emplace(StitchRecord::Move(-10, 3));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    TNewQimraTape writer(list);
    EXPECT_TRUE(writer.WriteTape(coding, path));
    return path;
}

// Files dropped on the window from a file manager.
void DropFiles(QWidget& target, const std::vector<fs::path>& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& file : files)
        urls << QUrl::fromLocalFile(QString::fromStdString(file.string()));
    data.setUrls(urls);
    // The drag enters first: it makes the window the drop's target.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
}

// The texts of the boxes shown so far.
std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const platform::MessageBoxRequest& box : platform::RecordedMessageBoxes())
        texts.push_back(box.text);
    return texts;
}

// Runs what the last action queued: posted events, and the deletion of the
// windows it closed.
void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

struct Fixture : MainFormFixture {
    explicit Fixture(int infoRead = 1) : MainFormFixture(infoRead) {}
    // Paints the main window the given number of times; each paint's checks
    // (queued by the paint) have run when it returns.
    void Paint(int times = 3) {
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                paints += event->type() == QEvent::Paint;
                return false;
            }
        } counter;
        form->installEventFilter(&counter);
        for (int i = 0; i < times; ++i) {
            const int before = counter.paints;
            form->update();
            EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > before; }, testsupport::Generous(500)));
            Settle();
        }
        form->removeEventFilter(&counter);
    }
    // Paints until done holds.
    bool PaintUntil(const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                if (done())
                    return true;
                form->update();
                return false;
            },
            testsupport::Generous(1000));
    }
};
} // namespace

TEST(OpenDesign, EachFormatOpensInAWindowOfItsOwn) {
    Fixture f;
    std::vector<fs::path> files = {MakeTape(f.folder / "one.tap", 1), MakeTape(f.folder / "two.tap", 2),
                                   MakeTape(f.folder / "three.tap", 3)};
    if (fs::path samples = testsupport::SamplesFolder(); !samples.empty())
        for (const char* name :
             {"Embroidermodder_Star.DST", "Embroidermodder_Star.DSB", "Embroidermodder_Star.DSZ"})
            files.push_back(samples / name);
    int expected = 0;
    for (const fs::path& file : files) {
        ASSERT_TRUE(f.form->OpenDesignByName(file.string())) << file;
        ++expected;
        ASSERT_EQ(f.form->DesignWindowCount(), expected);
        TViewForm* view = f.form->ActiveView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->windowTitle().toStdString(), file.filename().string());
        EXPECT_GT(view->Info().StitchCount, 0) << file;
        EXPECT_EQ(*view->GetDstFlag(), file.extension() == ".tap" ? 0 : 1);
    }
    // The three codings hold the same design.
    auto views = f.form->DesignWindows();
    EXPECT_EQ(views[0]->Info(), views[1]->Info());
    EXPECT_EQ(views[0]->Info(), views[2]->Info());
    EXPECT_EQ(views[0]->Info().StitchCount, 32); // 31 moves and the second colour change
    EXPECT_EQ(views[0]->Info().ColorChangeCount, 2);
}

TEST(OpenDesign, SecondOpenOfTheSameFileIsRefusedUntilItsWindowCloses) {
    Fixture f;
    const std::string path = MakeTape(f.folder / "a.tap", 1).string();
    const std::string other = MakeTape(f.folder / "b.tap", 1).string();
    ASSERT_TRUE(f.form->OpenDesignByName(path));
    ASSERT_TRUE(f.form->OpenDesignByName(other));
    EXPECT_FALSE(f.form->OpenDesignByName(path));
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text, "Pattern has already been opened.");
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "INFORMATION");
    EXPECT_EQ(f.form->DesignWindowCount(), 2);

    for (QMdiSubWindow* sub : f.form->MdiArea()->subWindowList())
        if (static_cast<TViewForm*>(sub->widget())->GetFileName() == path)
            sub->close();
    Settle();
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_TRUE(f.form->OpenDesignByName(path));
    // A file that fails to open leaves no trace and can be tried again.
    const std::string missing = (f.folder / "gone.tap").string();
    EXPECT_FALSE(f.form->OpenDesignByName(missing));
    MakeTape(missing, 2);
    EXPECT_TRUE(f.form->OpenDesignByName(missing));
}

TEST(OpenDesign, DropStopsAtTheFirstFileThatIsNotADesign) {
    Fixture f;
    QStringList drop = {QString::fromStdString(MakeTape(f.folder / "a.tap", 1).string()),
                        QString::fromStdString((f.folder / "notes.txt").string()),
                        QString::fromStdString(MakeTape(f.folder / "c.tap", 3).string())};
    f.form->OpenDroppedDesign(drop);
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_FALSE(fs::exists(f.folder / "a.qm1")); // a dropped design gets no information file
}

TEST(OpenDesign, HandOverOpensOnceAndClearsBothValues) {
    Fixture f;

    const std::string path = MakeTape(f.folder / "handed.tap", 1).string();
    LinkSettings::Write(LinkSettings::ExportPtn, path);
    LinkSettings::Write(LinkSettings::IsExportPtn, true);
    f.Paint();
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::ExportPtn), "");
    EXPECT_FALSE(LinkSettings::Read(LinkSettings::IsExportPtn));
    f.Paint();
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST(OpenDesign, BadHandOverIsRefusedOnceWithoutALoop) {
    Fixture f;
    struct Case {
        std::string path;
        bool flag;
        int boxes;
    } cases[] = {
        {(f.folder / "missing.tap").string(), true, 1},
        {"relative/name.tap", true, 1},
        {f.folder.Path().string(), true, 1}, // a folder, not a file
        {"", true, 0},                       // nothing handed over
        {(f.folder / "x.tap").string(), false, 0},
    };
    for (const Case& c : cases) {
        platform::ClearRecordedMessageBoxes();
        LinkSettings::Write(LinkSettings::ExportPtn, c.path);
        LinkSettings::Write(LinkSettings::IsExportPtn, c.flag);
        f.Paint(4);
        EXPECT_EQ(platform::RecordedMessageBoxes().size(), static_cast<std::size_t>(c.boxes)) << c.path;
        EXPECT_EQ(f.form->DesignWindowCount(), 0);
        EXPECT_EQ(LinkSettings::Read(LinkSettings::ExportPtn), c.path); // left for its sender
    }
    // A new value is tried again.
    MakeTape(f.folder / "x.tap", 1);
    LinkSettings::Write(LinkSettings::IsExportPtn, true);
    f.Paint();
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
}

TEST(DesignWindow, CloseQueryYesNoAndCancel) {
    Fixture f;
    ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / "edited.tap", 1).string()));
    TViewForm* view = f.form->ActiveView();
    *view->GetDirtyFlag() = 1;
    int answer = platform::IdCancel;
    platform::SetMessageBoxHook([&answer](const platform::MessageBoxRequest&) { return answer; });
    QMdiSubWindow* sub = f.form->MdiArea()->subWindowList().first();

    sub->close();
    Settle();
    EXPECT_EQ(f.form->DesignWindowCount(), 1); // Cancel keeps it
    ASSERT_FALSE(platform::RecordedMessageBoxes().empty());
    EXPECT_EQ(platform::RecordedMessageBoxes().back().text, "Do you save 'edited'");
    EXPECT_EQ(platform::RecordedMessageBoxes().back().buttons, platform::BoxButtons::YesNoCancel);

    answer = platform::IdYes; // a save that does not succeed keeps the window and its changes
    platform::SetModalHook(testsupport::AnswerSaveDialog((f.folder / "missing" / "edited.tap").string()));
    sub->close();
    Settle();
    platform::SetModalHook(nullptr);
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_EQ(*view->GetDirtyFlag(), 1);

    answer = platform::IdNo;
    sub->close();
    Settle();
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_TRUE(f.form->OpenDesignList().Empty());
}

TEST(DesignWindow, ClothColourReachesEveryWindowAndKeepsTheActiveOne) {
    Fixture f;
    for (const char* name : {"a.tap", "b.tap", "c.tap"})
        ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / name, 1).string()));
    QMdiSubWindow* middle = f.form->MdiArea()->subWindowList()[1];
    f.form->MdiArea()->setActiveSubWindow(middle);
    platform::SetModalHook([](QDialog& dialog) {
        auto* picker = static_cast<TdlgChangeBackColor*>(&dialog);
        picker->pbxColorPaletteMouseDown(319, 255); // the lower right cell
        return int(QDialog::Accepted);
    });
    f.form->tbtnBackColorClick();
    platform::SetModalHook(nullptr);
    EXPECT_EQ(f.form->MdiArea()->activeSubWindow(), middle);
    for (TViewForm* view : f.form->DesignWindows())
        EXPECT_EQ(view->BackColor(), ThreadPaletteColor(255));
    EXPECT_EQ(static_cast<std::uint32_t>(LinkSettings::Read(LinkSettings::BackColor)),
              ThreadPaletteColor(255));

    platform::SetModalHook([](QDialog& dialog) {
        static_cast<TdlgChangeBackColor*>(&dialog)->pbxColorPaletteMouseDown(0, 0);
        return int(QDialog::Rejected);
    });
    f.form->tbtnBackColorClick();
    platform::SetModalHook(nullptr);
    EXPECT_EQ(f.form->ClothColor(), ThreadPaletteColor(255)); // Cancel changes nothing
}

// The folder last used lies on a share that has stopped answering: the Open
// command's dialog comes at once and reads it off the main thread; once the
// share is told not ready the dialog starts in the current folder, from which
// the operator opens a design.
TEST(OpenDesign, ALastUsedFolderThatStopsAnsweringHoldsNeitherTheCommandNorItsDialog) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    Fixture f;
    struct Patience {
        Patience() { TfrmFileOpen::SetNotReadyWait(std::chrono::milliseconds(500)); } // the test's, not the operator's
        ~Patience() { TfrmFileOpen::SetNotReadyWait(platform::kNotReadyWait); }
    } patience;
    const fs::path home = fs::canonical(f.folder.Path());
    MakeTape(home / "local.tap", 1);
    fs::current_path(home);
    testsupport::TStuckFolder share(home);
    LinkSettings::Write(LinkSettings::DesignFolder, share.Path().string());
    share.Hold();
    testsupport::TReleaseAtDeadline release(share, std::chrono::seconds(30));
    testsupport::MainThreadWaits waits;
    fs::path started;
    // Measured while the share is waited for: from the dialog shown until it
    // has started in the current folder instead (the local design's preview
    // and window are made after, as any design's are).
    double longest = 0;
    platform::SetModalHook([&started, &longest, &waits](QDialog& dialog) {
        auto& open = static_cast<TfrmFileOpen&>(dialog);
        open.show();
        // Making the dialog and its first paint (fonts, style) are no wait for the share.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        waits.Reset();
        EXPECT_TRUE(testsupport::PumpUntil([&open] { return !open.IsReading(); }, testsupport::kMustHappenMs));
        started = open.CurrentFolder();
        longest = waits.LongestMs();
        if (!open.SelectFile("local.tap"))
            return int(QDialog::Rejected);
        EXPECT_TRUE(testsupport::PumpUntil([&open] { return !open.IsReading(); }, testsupport::kMustHappenMs));
        QTest::mouseClick(open.btnOpenOk, Qt::LeftButton);
        return open.result();
    });
    f.form->Action("PatternOpen1")->trigger();
    platform::SetModalHook(nullptr);
    share.Release();
    release.End();
    EXPECT_FALSE(release.Fired()) << "the command waited for the share";
    EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
    EXPECT_EQ(started, home);
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_EQ(fs::path(LinkSettings::Read(LinkSettings::DesignFolder)), home);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST(OpenDesign, OpenCommandReadsTheChosenFileAndRemembersItsFolder) {
    Fixture f;
    fs::create_directories(f.folder / "designs");
    MakeTape(f.folder / "designs" / "pick.tap", 2);
    const fs::path start = fs::current_path();
    auto choose = [&f](bool ok) {
        platform::SetModalHook([&f, ok](QDialog& dialog) {
            auto& open = static_cast<TfrmFileOpen&>(dialog);
            open.ShowFolder(f.folder / "designs");
            EXPECT_TRUE(testsupport::PumpUntil([&open] { return !open.IsReading(); }, testsupport::kMustHappenMs));
            if (!ok)
                return int(QDialog::Rejected);
            EXPECT_TRUE(open.SelectFile("pick.tap"));
            return int(QDialog::Accepted);
        });
    };
    choose(true);
    f.form->PatternOpen1Click();
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_EQ(fs::current_path(), start);
    EXPECT_EQ(fs::path(LinkSettings::Read(LinkSettings::DesignFolder)), fs::canonical(f.folder / "designs"));
    ASSERT_NE(f.form->ActiveView(), nullptr);
    EXPECT_EQ(f.form->ActiveView()->windowTitle(), "pick.tap");
    EXPECT_TRUE(fs::exists(f.folder / "designs" / "pick.qm1")); // made for a design that had none

    choose(true); // the same design again
    f.form->PatternOpen1Click();
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_EQ(platform::RecordedMessageBoxes().back().text, "Pattern has already been opened.");

    LinkSettings::Write(LinkSettings::DesignFolder, f.folder.Path().string());
    choose(false); // Cancel still remembers the folder the dialog showed last
    f.form->PatternOpen1Click();
    platform::SetModalHook(nullptr);
    EXPECT_EQ(fs::path(LinkSettings::Read(LinkSettings::DesignFolder)), fs::canonical(f.folder / "designs"));
    EXPECT_EQ(fs::current_path(), start);
}

TEST(OpenDesign, CommandLineDesignOpensAtTheFirstPaintWithTheDetectedCoding) {
    testsupport::TempFolder folder;
    const std::string path = MakeTape(folder / "CMD.TAP", 3).string();
    testsupport::ClearSettings();
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    LinkSettings::Write(LinkSettings::DataFmt, 1); // the dialog's choice does not apply here
    TMainForm form;
    form.SetCommandLineDesign(path, CommandLineDesignAtStart(path)); // as the entry does
    form.FormCreate();
    form.show();
    ASSERT_TRUE(
        QTest::qWaitFor([&form] { return form.DesignWindowCount() == 1; }, testsupport::Generous(1000)));
    EXPECT_EQ(form.ActiveView()->Info().StitchCount, 32);
}

TEST(ViewButtons, ZoomLimitsStepFieldAndDotSize) {
    Fixture f;
    ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / "v.tap", 1).string()));
    TViewForm* view = f.form->ActiveView();
    const double fitted = view->GetZoom();
    for (int i = 0; i < 10; ++i)
        f.form->tbtnZoominClick();
    EXPECT_EQ(view->GetZoomLevel(), 7);
    EXPECT_DOUBLE_EQ(view->GetZoom(), fitted * 64);
    for (int i = 0; i < 20; ++i)
        f.form->tbtnZoomoutClick();
    EXPECT_EQ(view->GetZoomLevel(), -3);

    // The first click moves by the step the field shows.
    auto* step = f.form->findChild<QLineEdit*>("edPitchMove");
    auto* up = f.form->findChild<QPushButton*>("moveUp");
    ASSERT_NE(up, nullptr);
    f.form->resize(1800, 700); // wide enough that the tool bar shows the move panel
    ASSERT_TRUE(QTest::qWaitFor([up] { return up->isVisible(); }, testsupport::Generous(500)));
    EXPECT_EQ(step->text(), "10");
    std::int32_t originY = view->Drawing().OriginY;
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(view->Drawing().OriginY, originY + 100);
    originY = view->Drawing().OriginY;
    step->selectAll();
    QTest::keyClicks(step, "5");
    EXPECT_EQ(step->text(), "5");
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(view->Drawing().OriginY, originY + 50);
    for (const char* typed : {"x", "-1", "\u0665", " 7"}) { // not a step: the step in force comes back
        step->setText(QString::fromUtf8(typed));
        EXPECT_EQ(step->text(), "5") << typed;
    }
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(view->Drawing().OriginY, originY + 100);
    f.form->findChild<QSpinBox*>("UpDown2")->stepUp(); // counts on from the field's step
    EXPECT_EQ(step->text(), "6");

    f.form->tbtnDotSizeClick(); // needle points are off: nothing
    EXPECT_FALSE(view->GetDotSize());
    f.form->tbtnNdlDownClick();
    f.form->tbtnDotSizeClick();
    EXPECT_TRUE(view->GetDotSize());
}

TEST(DesignWindow, ClosingTheProgramAsksEveryWindowBeforeAnyCloses) {
    Fixture f;
    for (const char* name : {"a.tap", "b.tap"})
        ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / name, 1).string()));
    for (TViewForm* view : f.form->DesignWindows())
        *view->GetDirtyFlag() = 1;
    std::vector<int> answers = {platform::IdNo, platform::IdCancel};
    platform::SetMessageBoxHook([&answers](const platform::MessageBoxRequest&) {
        const int answer = answers.empty() ? platform::IdNo : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return answer;
    });
    f.form->close();
    Settle();
    // Cancel at the second window keeps the program and both designs.
    EXPECT_EQ(f.form->DesignWindowCount(), 2);
    EXPECT_EQ(f.form->OpenDesignList().Count(), 2);
    EXPECT_TRUE(f.form->isVisible());

    f.form->close(); // No for both
    Settle();
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_FALSE(f.form->isVisible());
}

TEST(DesignWindow, IndicatorsDescribeTheWindowThatStaysActive) {
    Fixture f;
    ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / "a.tap", 1).string()));
    TViewForm* first = f.form->ActiveView();
    *first->OffsetIndicatorFlag() = 1;
    ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / "b.tap", 1).string()));
    auto* offset = f.form->findChild<QLabel*>("pnlOffsetIndi");
    ASSERT_NE(offset, nullptr);
    EXPECT_TRUE(offset->isHidden()); // the new design carries no offset

    f.form->MdiArea()->currentSubWindow()->close();
    Settle(); // the closed window is freed after the first became active again
    ASSERT_EQ(f.form->ActiveView(), first);
    EXPECT_FALSE(offset->isHidden());

    // A design that fails to open leaves the active one's indicators alone.
    EXPECT_FALSE(f.form->OpenDesignByName((f.folder / "missing.tap").string()));
    Settle();
    EXPECT_FALSE(offset->isHidden());
}

TEST(DesignWindow, StatusLineFollowsTheChosenWindowWhileTheProgramIsInTheBackground) {
    Fixture f;
    ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / "a.tap", 1).string()));
    ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(f.folder / "short.tap", 1, 4).string()));
    QMdiSubWindow* first = f.form->MdiArea()->subWindowList().first();
    f.form->MdiArea()->setActiveSubWindow(first);
    Settle();
    // Another program takes the focus: no design window counts as active.
    QEvent windowDeactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(f.form.get(), &windowDeactivate);
    QEvent appDeactivate(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &appDeactivate);
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(f.form->MdiArea()->activeSubWindow(), nullptr);
    EXPECT_EQ(f.form->ActiveView(), first->widget());
    f.form->UpdateStatusBar();
    auto* line = f.form->findChild<QLabel*>("infoStatusBarPanel1");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(static_cast<TViewForm*>(first->widget())->Info().StitchCount, 32);
    EXPECT_EQ(line->text().toStdString(), DesignStatusText(static_cast<TViewForm*>(first->widget())->Info()));
}

TEST(MainForm, ClosingDeletesTheTemporaryInformationFilesOfRemovableDesigns) {
    testsupport::TempFolder folder;
    testsupport::CurrentFolderScope current(folder.Path()); // the start folder
    fs::create_directories(folder / "fd");
    fs::create_directories(folder / "qmrftemp300");
    platform::SetStorageOverride(folder / "fd",
                                 platform::StorageInfo{platform::DriveType::Removable, false, {}});
    {
        Fixture f;
        for (const char* name : {"r.tap", "s.tap"}) {
            ASSERT_TRUE(f.form->OpenDesignByName(MakeTape(folder / "fd" / name, 1).string()));
            testsupport::WriteFileBytes(folder / "qmrftemp300" / fs::path(name).replace_extension(".qm1"),
                                        {1});
        }
        testsupport::WriteFileBytes(folder / "qmrftemp300" / "other.qm1", {1});
        ASSERT_TRUE(fs::exists(folder / "qmrftemp300" / "r.qm1"));
        f.form->close();
        EXPECT_EQ(f.form->DesignWindowCount(), 0);
    }
    platform::ClearStorageOverrides();
    EXPECT_FALSE(fs::exists(folder / "qmrftemp300" / "r.qm1"));
    EXPECT_FALSE(fs::exists(folder / "qmrftemp300" / "s.qm1"));
    EXPECT_TRUE(fs::exists(folder / "qmrftemp300" / "other.qm1")); // not a design that was open
}

// A handed-over design that could not be opened stays pending and is tried
// at every paint; the notice and the message come once per value, not once
// per try. Cases: the other program has not written the file yet; the design
// is open already (it opens again once its window has been closed).
TEST(OpenDesign, HandOverThatCouldNotBeOpenedIsTriedAgainAtEachPaintWithOneNotice) {
    Fixture f;
    int notices = 0;
    struct NoticeCounter : QObject {
        int* count;
        explicit NoticeCounter(int* c) : count(c) {}
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<TexportMessageForm*>(watched))
                ++*count;
            return false;
        }
    } counter(&notices);
    qApp->installEventFilter(&counter);
    int tries = 0;
    QObject::connect(f.form.get(), &TMainForm::DesignHandOverTried, f.form.get(), [&tries] { ++tries; });

    // Not written yet: "Pattern is not found." once, no notice, tried at each paint.
    const fs::path later = f.folder / "later.tap";
    LinkSettings::Write(LinkSettings::ExportPtn, later.string());
    LinkSettings::Write(LinkSettings::IsExportPtn, true);
    f.Paint(4);
    EXPECT_GE(tries, 2);
    // An idle program does not try again: a try brings no paint of its own.
    // (A loop would try at every other turn of the event loop; one late
    // paint on a loaded machine brings at most one more try.)
    const int settled = tries;
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
    EXPECT_LE(tries, settled + 1);
    EXPECT_EQ(notices, 0);
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text, "Pattern is not found.");
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    MakeTape(later, 1);
    EXPECT_TRUE(f.PaintUntil([&f] { return f.form->DesignWindowCount() == 1; }));
    EXPECT_EQ(LinkSettings::Read(LinkSettings::ExportPtn), "");
    EXPECT_FALSE(LinkSettings::Read(LinkSettings::IsExportPtn));

    // Open already: one notice and one message while it stays open.
    platform::ClearRecordedMessageBoxes();
    LinkSettings::Write(LinkSettings::ExportPtn, later.string());
    LinkSettings::Write(LinkSettings::IsExportPtn, true);
    f.Paint(4);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
    f.form->Action("Close1")->trigger();
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_TRUE(f.PaintUntil([&f] { return f.form->DesignWindowCount() == 1; }));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_FALSE(LinkSettings::Read(LinkSettings::IsExportPtn));
    qApp->removeEventFilter(&counter);
}

TEST(OpenDesign, HandOverStaysPendingWhenTheProgramClosesDuringTheNotice) {
    Fixture f;
    const std::string path = MakeTape(f.folder / "late.tap", 1).string();
    bool closed = false;
    QObject::connect(f.form.get(), &TMainForm::DesignHandOverTried, f.form.get(), [&f, &closed] {
        // The operator closes the program while the notice shows.
        QTimer::singleShot(platform::ScaledInterval(300), f.form.get(),
                           [&f, &closed] { closed = f.form->close(); });
    });
    LinkSettings::Write(LinkSettings::ExportPtn, path);
    LinkSettings::Write(LinkSettings::IsExportPtn, true);
    f.Paint(1);
    ASSERT_TRUE(QTest::qWaitFor([&closed] { return closed; }, testsupport::Generous(1000)));
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::ExportPtn), path);
    EXPECT_TRUE(LinkSettings::Read(LinkSettings::IsExportPtn));
}

TEST(OpenDesign, ReadWriteBoxAndBothInformationSwitchesAlwaysAgree) {
    // What RDSET holds (nullptr: no value) and whether the box shows ticked.
    struct Case {
        const char* read;
        const char* write;
        bool ticked;
    };
    const Case cases[] = {
        {nullptr, nullptr, false}, // fresh settings: off, as for every other reader
        {nullptr, "0", true},  {"1", "0", true}, {"0", "1", false},
        {"0", "0", true},      {"1", "1", false},
    };
    Fixture f;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        testsupport::ClearSettings();
        if (c.read)
            platform::IniSettings().WriteString("RDSET", "Qm1Rd", c.read);
        if (c.write)
            platform::IniSettings().WriteString("RDSET", "Qm1Wr", c.write);
        // A design whose information file scales it to 150 %.
        const fs::path path = MakeTape(f.folder / ("d" + std::to_string(n++) + ".tap"), 1);
        DesignInfoHeader parameters;
        InitInfoHeader(parameters, path);
        parameters.ScaleX = 150;
        ASSERT_TRUE(WriteInfoHeaderFile(InfoFilePathOf(path), parameters));

        bool ticked = !c.ticked;
        testsupport::OpenThroughDialog(*f.form, path,
                                       [&ticked](TfrmFileOpen& open) { ticked = open.cbEtcFunc->isChecked(); });
        EXPECT_EQ(ticked, c.ticked);
        TViewForm* view = f.form->ActiveView();
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->windowTitle().toStdString(), path.filename().string());
        // The design is read with its parameters exactly when the box is ticked,
        // and both stored switches say what the box says.
        EXPECT_EQ(view->Header().ScaleX, c.ticked ? 150 : 100);
        EXPECT_EQ(LinkSettings::Read(LinkSettings::Qm1Rd), c.ticked ? 0 : 1);
        EXPECT_EQ(LinkSettings::Read(LinkSettings::Qm1Wr), c.ticked ? 0 : 1);
    }
}

TEST(OpenDesign, AFailedOpenLeavesTheKeptInformationCopyOfAnotherDesignOfThatName) {
    Fixture f;
    struct Restore {
        fs::path startFolder = platform::StartFolder();
        ~Restore() {
            platform::ClearStorageOverrides();
            platform::SetStartFolder(startFolder);
        }
    } restore;
    platform::SetStartFolder(f.folder.Path());
    for (const char* stick : {"fd1", "fd2"}) {
        fs::create_directories(f.folder / stick);
        platform::SetStorageOverride(f.folder / stick, {platform::DriveType::Removable, false, 1u << 20});
    }
    const fs::path good = MakeTape(f.folder / "fd1" / "a.tap", 1);
    testsupport::OpenThroughDialog(*f.form, good);
    ASSERT_EQ(f.form->DesignWindowCount(), 1);
    // The parameters of the open design, kept under the start folder.
    const fs::path kept = f.folder / "qmrftemp300" / "a.qm1";
    fs::create_directories(kept.parent_path());
    const std::vector<unsigned char> parameters(3072, 0x5A);
    testsupport::WriteFileBytes(kept, parameters);

    // A design of the same name on the other stick, which is pulled out
    // after the file was chosen: the file cannot be read.
    const fs::path other = MakeTape(f.folder / "fd2" / "a.tap", 1);
    testsupport::OpenThroughDialog(*f.form, other, [&other](TfrmFileOpen&) { fs::remove(other); });
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_EQ(f.form->OpenDesignList().Count(), 1);
    EXPECT_EQ(testsupport::ReadFileBytes(kept), parameters);
}

TEST(DesignWindow, ADesignWindowIsSizedFromTheMainWindowsRealClientArea) {
    // 59 x 62 mm: higher than the default main window of 800 x 600.
    testsupport::TempFolder folder;
    const fs::path path = folder / "tall.tap";
    {
        StitchList list;
        list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
        for (int i = 0; i < 10; ++i)
            list.Emplace(StitchRecord::Move(59, 0));
        for (int i = 0; i < 10; ++i)
            list.Emplace(StitchRecord::Move(0, 62));
        list.Emplace(StitchRecord::Function(StitchFunction::End));
        TNewQimraTape writer(list);
        ASSERT_TRUE(writer.WriteTape(1, path));
    }
    testsupport::ClearSettings();
    LinkSettings::Write(LinkSettings::FromNowOn, true);
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdNo; });
    TMainForm form;
    form.SetCommandLineDesign(path.string(), 1);
    form.FormCreate();
    form.show();
    ASSERT_TRUE(
        QTest::qWaitFor([&form] { return form.DesignWindowCount() == 1; }, testsupport::kMustHappenMs));
    auto expectSized = [&form] {
        const QSize client = form.MdiArea()->viewport()->size();
        EXPECT_GT(client.width(), 700);
        EXPECT_GT(client.height(), 450);
        ASSERT_NE(form.ActiveView(), nullptr);
        EXPECT_EQ(form.ActiveView()->size(), client - QSize(100, 100));
    };
    expectSized(); // from the command line, at the first paint

    form.MdiArea()->closeAllSubWindows();
    Settle();
    ASSERT_EQ(form.DesignWindowCount(), 0);
    testsupport::OpenThroughDialog(form, path);
    ASSERT_EQ(form.DesignWindowCount(), 1);
    expectSized();
    platform::SetMessageBoxHook(nullptr);
}

// A pipe or a device where a design should be is refused at once with a
// message, whichever way it comes: the command line (by a name relative to the
// caller's folder), a drop, the Open dialog (the file was swapped for a pipe
// after it was listed) and a hand-over. Before, a pipe held the program in
// open() for good and a link to /dev/zero spun a core.
TEST(OpenDesign, PipesAndDevicesAreRefusedAtOnceWithAMessage) {
    testsupport::TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "x.dst").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.tap");
    for (const char* name : {"x.dst", "zero.tap"}) {
        SCOPED_TRACE(name);
        testsupport::ClearSettings();
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        // As the entry composes the program.
        const std::string text = CommandLineDesignText({name}, folder.Path().string());
        TMainForm form;
        form.SetCommandLineDesign(text, ParseCommandLineDesign(text));
        form.FormCreate();
        form.show();
        ASSERT_TRUE(QTest::qWaitFor([] { return !platform::RecordedMessageBoxes().empty(); },
                                    testsupport::Generous(1000)));
        EXPECT_EQ(platform::RecordedMessageBoxes()[0].text, "Pattern is not found!");
        EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "Warning");
        EXPECT_EQ(form.DesignWindowCount(), 0);
        platform::SetMessageBoxHook(nullptr);
    }

    Fixture f;
    DropFiles(*f.form, {folder / "x.dst", folder / "zero.tap"});
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Pattern is not found.", "Pattern is not found."}));
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_TRUE(f.form->OpenDesignList().Empty());

    platform::ClearRecordedMessageBoxes();
    const fs::path swapped = MakeTape(f.folder / "swapped.tap", 1);
    testsupport::OpenThroughDialog(*f.form, swapped, [&swapped](TfrmFileOpen&) {
        fs::remove(swapped);
        ASSERT_EQ(::mkfifo(swapped.c_str(), 0600), 0);
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Pattern is not found."});
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_FALSE(fs::exists(f.folder / "swapped.qm1"));

    for (const char* name : {"x.dst", "zero.tap"}) {
        platform::ClearRecordedMessageBoxes();
        LinkSettings::Write(LinkSettings::ExportPtn, (folder / name).string());
        LinkSettings::Write(LinkSettings::IsExportPtn, true);
        f.Paint(3);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Pattern is not found."}) << name;
        EXPECT_EQ(f.form->DesignWindowCount(), 0);
    }
}

// A read error part-way through a design (a failing disk or stick) opens
// nothing: the operator is told, no information file is made for it and the
// file stays as it was. Before, the first part opened as if it were whole and
// a save would have written it over the good copy.
TEST(OpenDesign, ADesignThatCannotBeReadToItsEndOpensNothingAndWritesNothing) {
    Fixture f(0); // information files read and made
    const fs::path worn = MakeTape(f.folder / "worn.tap", 1, 3000);
    const std::vector<unsigned char> bytes = testsupport::ReadFileBytes(worn);
    struct Fault {
        ~Fault() { TDataRead::SetReadFault("", 0); }
    } clearFault;
    // The stick fails after the dialog's preview read the file.
    testsupport::OpenThroughDialog(*f.form, worn,
                                   [](TfrmFileOpen&) { TDataRead::SetReadFault("worn.tap", 4000); });
    ASSERT_EQ(BoxTexts(), std::vector<std::string>{"An error occurs at the time of reading."});
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_TRUE(f.form->OpenDesignList().Empty());
    EXPECT_FALSE(fs::exists(f.folder / "worn.qm1"));

    platform::ClearRecordedMessageBoxes();
    DropFiles(*f.form, {worn});
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"An error occurs at the time of reading."});
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(worn), bytes);

    // Read whole once the fault has gone.
    TDataRead::SetReadFault("", 0);
    DropFiles(*f.form, {worn});
    ASSERT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_EQ(f.form->ActiveView()->Info().StitchCount, 3012);
}

// Another program saves the design with its information file while the
// open makes one for it (it had none when it was read): the information file
// saved stays whole, the window takes its parameters where information files
// are read (as the read would have) and keeps those it read otherwise, and
// nothing is told. Before, the open wrote the defaults over it.
TEST(OpenDesign, AnInformationFileSavedWhileOneIsMadeForTheOpenedDesignIsKept) {
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "information files read" : "information files not read");
        Fixture f(reads ? 0 : 1);
        LinkSettings::Write(LinkSettings::Qm1Wr, reads ? 0 : 1);
        const fs::path path = MakeTape(f.folder / "rose.tap", 1);
        DesignInfoHeader saved;
        InitInfoHeader(saved, path);
        saved.ScaleX = 150;
        const auto savedBytes = InfoHeaderBytes(saved);
        // The open's information file is held once written under its hidden
        // name; the other program's save comes then.
        testsupport::TPlacementHold hold(TPlaceStep::Written);
        bool put = false;
        QTimer other;
        QObject::connect(&other, &QTimer::timeout, [&] {
            if (put || !hold.Held())
                return;
            put = WriteInfoHeaderFile(InfoFilePathOf(path), saved);
            hold.Release();
        });
        other.start(5);
        testsupport::OpenThroughDialog(*f.form, path);
        other.stop();
        hold.Release();
        EXPECT_TRUE(put) << "no information file was made for the design";
        EXPECT_EQ(testsupport::ReadFileBytes(InfoFilePathOf(path)),
                  std::vector<unsigned char>(savedBytes.begin(), savedBytes.end()));
        EXPECT_TRUE(platform::RecordedMessageBoxes().empty()) << BoxTexts().front();
        TViewForm* view = f.form->ActiveView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Header().ScaleX, reads ? 150 : 100);
        EXPECT_EQ(*view->AdjustIndicatorFlag(), reads ? 1 : 0);
    }
}

namespace {
// Calls what at the first event of a type that reaches a design window.
class TOnDesignWindow : public QObject {
public:
    TOnDesignWindow(QEvent::Type type, std::function<void()> what) : type_(type), what_(std::move(what)) {
        qApp->installEventFilter(this);
    }
    ~TOnDesignWindow() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (what_ && event->type() == type_ && qobject_cast<TViewForm*>(object)) {
            auto what = std::move(what_);
            what_ = nullptr;
            what();
        }
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> what_;
};
} // namespace

// A design on a share answering each call after 0.3 s, opened through the
// dialog as the operator does: the share is waited for while the main thread
// keeps its event loop (the read, then the information file made for a design
// that has none), a box shows that it works, and the design opens whole. The
// share turns quick once the box has been up a while, so the test waits for a
// handful of slow calls, not for all of them.
TEST(OpenDesign, ADesignOnASlowShareOpensWithoutHoldingTheWindow) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    Fixture f(0);
    const std::vector<unsigned char> bytes = testsupport::ReadFileBytes(MakeTape(f.folder / "rose.tap", 1));
    share.AddFile("rose.tap", bytes);
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    testsupport::MainThreadWaits waits;
    int boxes = 0;
    bool boxUp = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const bool up = testsupport::FileWaitBox() != nullptr;
        boxes += up && !boxUp;
        boxUp = up;
        if (boxes == 1 && up)
            share.AnswerSlowly(std::chrono::milliseconds(0));
    });
    // Measured from Ok to the design window's showing (its making is no wait
    // for the share), and again from its first paint to the command's end.
    double toWindow = -1;
    TOnDesignWindow shown(QEvent::Show, [&] {
        waits.Note();
        toWindow = waits.LongestMs();
    });
    TOnDesignWindow painted(QEvent::Paint, [&] { QTimer::singleShot(0, [&waits] { waits.Reset(); }); });
    testsupport::OpenThroughDialog(*f.form, share / "rose.tap", [&](TfrmFileOpen&) {
        share.AnswerSlowly(std::chrono::milliseconds(300));
        watch.start(10);
        waits.Reset();
    });
    waits.Note();
    const double afterWindow = waits.LongestMs();
    watch.stop();
    const bool fired = guard.Fired();
    guard.End();
    share.Release();
    EXPECT_FALSE(fired) << "the open waited for the share";
    EXPECT_GE(boxes, 1);
    EXPECT_GE(toWindow, 0) << "no design window was shown";
    EXPECT_LT(toWindow, testsupport::kMostMainThreadWaitMs);
    EXPECT_LT(afterWindow, testsupport::kMostMainThreadWaitMs);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty()) << BoxTexts().front();
    ASSERT_EQ(f.form->DesignWindowCount(), 1);
    EXPECT_EQ(f.form->ActiveView()->Info().StitchCount, 32);
    EXPECT_EQ(share.FileBytes("rose.tap"), bytes);
    EXPECT_EQ(share.FileNames(), (std::vector<std::string>{"rose.qm1", "rose.tap"}));
}

// The share stops answering after the dialog listed it and showed the
// design's preview: Ok brings the box, the operator gives up (Cancel), and
// nothing opens, nothing is told, nothing is written, and the same design
// opens once the share answers again.
TEST(OpenDesign, CancelWhileTheChosenDesignsShareDoesNotAnswerOpensNothing) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    Fixture f(0);
    share.AddFile("rose.tap", testsupport::ReadFileBytes(MakeTape(f.folder / "rose.tap", 1)));
    const auto before = share.Files();
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    testsupport::MainThreadWaits waits;
    testsupport::TCancelHeldWait click(share);
    testsupport::OpenThroughDialog(*f.form, share / "rose.tap", [&](TfrmFileOpen&) {
        share.Hold();
        click.Start();
        waits.Reset();
    });
    waits.Note();
    const double longest = waits.LongestMs();
    click.Stop();
    const bool fired = guard.Fired();
    guard.End();
    share.Release();
    EXPECT_FALSE(fired) << "the open waited for the share";
    EXPECT_TRUE(click.Cancelled());
    EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_TRUE(f.form->OpenDesignList().Empty());
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty()) << BoxTexts().front();
    EXPECT_EQ(share.Files(), before);
    // Nothing of the cancelled open is left to refuse it.
    testsupport::OpenThroughDialog(*f.form, share / "rose.tap");
    EXPECT_EQ(f.form->DesignWindowCount(), 1);
}

// The program closes with a design open on a share that has stopped
// answering: its drive is asked off the main thread and the program ends at
// once, the window live meanwhile.
TEST(MainForm, ClosingWithADesignOnAShareThatStopsAnsweringEndsAtOnce) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    Fixture f;
    share.AddFile("rose.tap", testsupport::ReadFileBytes(MakeTape(f.folder / "rose.tap", 1)));
    ASSERT_TRUE(f.form->OpenDesignByName((share / "rose.tap").string()));
    share.Hold();
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    testsupport::MainThreadWaits waits;
    const auto start = std::chrono::steady_clock::now();
    f.form->close();
    const auto took = std::chrono::steady_clock::now() - start;
    waits.Note();
    const double longest = waits.LongestMs();
    const bool fired = guard.Fired();
    guard.End();
    share.Release();
    EXPECT_FALSE(fired) << "the close waited for the share";
    EXPECT_LT(took, platform::kNotReadyWait + std::chrono::seconds(1));
    EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
    EXPECT_FALSE(f.form->isVisible());
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
}

namespace {
// A design of records records as fills make them: colour blocks that each
// fill the same 200 by 150 mm square with zigzag rows of 2.5 mm stitches.
fs::path MakeLargeTape(const fs::path& path, int records) {
    constexpr int kRowStitches = 80;
    constexpr int kStitch = 25;
    constexpr int kBlockRows = 500;
    StitchList list;
    int written = 0;
    for (int block = 0; written < records - 1; ++block) {
        list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, (21 + 16 * block) % 256));
        ++written;
        for (int row = 0; row < kBlockRows && written < records - 1; ++row) {
            const int dir = row % 2 ? -1 : 1;
            for (int s = 0; s < kRowStitches && written < records - 1; ++s, ++written)
                list.Emplace(StitchRecord::Move(dir * kStitch, s % 2 ? 2 : -2));
            if (written == records - 1)
                break;
            // The next row, or back to the top after the block's last.
            list.Emplace(StitchRecord::Move(0, row + 1 < kBlockRows ? -3 : 3 * (kBlockRows - 1)));
            ++written;
        }
    }
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    TNewQimraTape writer(list);
    EXPECT_TRUE(writer.WriteTape(1, path));
    return path;
}
} // namespace

// A design of a million records dropped on the window from a disk of this
// computer: what the window builds from the records (the copy kept for
// revert, the runs its drawing walks) is built off the main thread with the
// read, and the window takes the design whole. (What the take costs the
// main thread against a copy of the records is a comparison of two timings:
// bench_design_open measures it.)
TEST(OpenDesign, ALargeDesignIsTakenByItsWindowWithoutHoldingTheWindow) {
    Fixture f;
    constexpr int kRecords = 1000000;
    const fs::path path = MakeLargeTape(f.folder / "large.tap", kRecords);
    StitchList read;
    {
        TNewQimraTape reader(read, DesignReadSettings{});
        DesignInfoHeader header;
        reader.ReadTape(1, path, header);
        ASSERT_EQ(read.Count(), static_cast<std::size_t>(kRecords));
    }
    bool dropped = false;
    QTimer::singleShot(0, f.form.get(), [&] {
        DropFiles(*f.form, {path});
        dropped = true;
    });
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dropped && f.form->DesignWindowCount() == 1; },
                                       testsupport::kMustHappenMs));
    // The window took the design whole, and the records as read for revert.
    TViewForm& view = *f.form->ActiveView();
    EXPECT_EQ(view.Stitches().Count(), read.Count());
    view.RestoreStitches();
    std::size_t same = 0;
    for (auto *a = read.Head(), *b = view.Stitches().Head(); a && b && *a->data == *b->data; a = a->next, b = b->next)
        ++same;
    EXPECT_EQ(same, read.Count());
}

namespace {
// A handed-over design's read is waited for: its notice has come and gone
// (the program looked for the design before it) and the wait's cursor shows
// (its box would come after a moment). Asked often while it comes.
class HandOverRead {
public:
    bool Waited() {
        noticeSeen_ = noticeSeen_ || TexportMessageForm::IsShowing();
        const QCursor* cursor = QApplication::overrideCursor();
        return noticeSeen_ && !TexportMessageForm::IsShowing() && cursor && cursor->shape() == Qt::WaitCursor;
    }

private:
    bool noticeSeen_ = false;
};

// Another program hands over a tape of the share: made in folder as name and
// put into the share. Its path in the share.
std::string HandOverFromShare(testsupport::TStuckFolder& share, const fs::path& folder,
                              const std::string& name) {
    share.AddFile(name, testsupport::ReadFileBytes(MakeTape(folder / name, 1)));
    const std::string path = (share / name).string();
    LinkSettings::Write(LinkSettings::ExportPtn, path);
    LinkSettings::Write(LinkSettings::IsExportPtn, true);
    return path;
}
} // namespace

// Another program hands over a design on a share that does not answer: the
// window is never held while the program looks for it; the operator is told
// once that it is not found, and the hand-over stays for a later paint.
TEST(OpenDesign, AHandOverOnAShareThatDoesNotAnswerNeverHoldsTheWindow) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    Fixture f;
    share.Hold();
    const std::string path = HandOverFromShare(share, f.folder.Path(), "handed.tap");
    testsupport::MainThreadWaits waits;
    f.Paint(1);
    ASSERT_TRUE(testsupport::PumpUntil([] { return !platform::RecordedMessageBoxes().empty(); },
                                       testsupport::kMustHappenMs));
    f.Paint(2);
    const double longest = waits.LongestMs();
    share.Release();
    guard.End();
    EXPECT_FALSE(guard.Fired()) << "the window waited for the share";
    EXPECT_LT(longest, testsupport::kMostMainThreadWaitMs) << waits.Describe();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Pattern is not found."});
    EXPECT_EQ(f.form->DesignWindowCount(), 0);
    EXPECT_EQ(LinkSettings::Read(LinkSettings::ExportPtn), path);
    EXPECT_TRUE(LinkSettings::Read(LinkSettings::IsExportPtn));
}

// Another program hands over a design on a share that answers each call after
// 0.3 s, or on one that stops answering once its read has begun, and the
// operator closes the program while the read is waited for: the program
// ends at once, opens nothing, tells nothing, and keeps the hand-over, which
// the next start opens. Before, the read went on in the closed program, its
// design opened there and the hand-over was consumed (and a share that stopped
// answering was told not ready seconds after the close).
TEST(OpenDesign, AProgramClosedWhileAHandedOverDesignIsReadKeepsTheHandOverForItsNextStart) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    for (const bool stops : {false, true}) {
        SCOPED_TRACE(stops ? "the share stops answering" : "the share answers slowly");
        testsupport::TStuckFolder share;
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        std::optional<Fixture> f;
        f.emplace();
        share.AnswerSlowly(std::chrono::milliseconds(300));
        const std::string path = HandOverFromShare(share, f->folder.Path(), "handed.tap");
        // The close comes once the read is waited for.
        HandOverRead read;
        bool closed = false;
        bool boxAfterClose = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            boxAfterClose = boxAfterClose || (closed && testsupport::FileWaitBox());
            if (closed || !read.Waited())
                return;
            if (stops)
                share.Hold();
            closed = f->form->close();
        });
        closer.start(5);
        f->Paint(1);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return closed && !QApplication::overrideCursor(); },
                                           testsupport::kMustHappenMs));
        closer.stop();
        Settle();
        EXPECT_FALSE(guard.Fired()) << "the closed program waited for the share";
        EXPECT_FALSE(boxAfterClose) << "the closed program went on waiting for the read";
        EXPECT_FALSE(f->form->isVisible());
        EXPECT_EQ(f->form->DesignWindowCount(), 0);
        EXPECT_TRUE(platform::RecordedMessageBoxes().empty()) << BoxTexts().front();
        EXPECT_EQ(LinkSettings::Read(LinkSettings::ExportPtn), path);
        EXPECT_TRUE(LinkSettings::Read(LinkSettings::IsExportPtn));
        f.reset();

        // The next start opens it, and only then is it consumed.
        share.Release();
        share.AnswerSlowly(std::chrono::milliseconds(0));
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        TMainForm next;
        next.FormCreate();
        next.show();
        EXPECT_TRUE(QTest::qWaitFor(
            [&next] {
                next.update();
                return next.DesignWindowCount() == 1;
            },
            testsupport::kMustHappenMs));
        EXPECT_EQ(LinkSettings::Read(LinkSettings::ExportPtn), "");
        EXPECT_FALSE(LinkSettings::Read(LinkSettings::IsExportPtn));
        platform::SetMessageBoxHook(nullptr);
        guard.End();
    }
}

// While a handed-over design is read from a share answering each call after
// 0.3 s, the other program hands over another design: the first opens, and
// the second is not taken for consumed with it but opens next. Before, the
// first one's open cleared the second's hand-over.
TEST(OpenDesign, ADesignHandedOverWhileAnotherIsReadOpensNext) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    Fixture f;
    const std::string second = MakeTape(f.folder / "second.tap", 2).string();
    share.AnswerSlowly(std::chrono::milliseconds(300));
    HandOverFromShare(share, f.folder.Path(), "first.tap");
    HandOverRead read;
    bool handed = false;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] {
        if (handed || !read.Waited())
            return;
        LinkSettings::Write(LinkSettings::ExportPtn, second);
        LinkSettings::Write(LinkSettings::IsExportPtn, true);
        handed = true;
    });
    other.start(5);
    EXPECT_TRUE(f.PaintUntil([&f] { return f.form->DesignWindowCount() == 2; }));
    other.stop();
    guard.End();
    EXPECT_TRUE(handed);
    std::vector<std::string> titles;
    for (TViewForm* view : f.form->DesignWindows())
        titles.push_back(view->windowTitle().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"first.tap", "second.tap"}));
    EXPECT_EQ(LinkSettings::Read(LinkSettings::ExportPtn), "");
    EXPECT_FALSE(LinkSettings::Read(LinkSettings::IsExportPtn));
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty()) << BoxTexts().front();
}
