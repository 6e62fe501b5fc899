#include "widgets/FileOpenForm.h"
#include "design/DesignPlace.h"
#include "design/FileOpenRules.h"
#include "design/NewQimraTape.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "platform/FileCall.h"
#include "platform/FileJob.h"
#include "platform/Settings.h"
#include "platform/Storage.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace FileOpenRules;

namespace {

int ReadRdset(const char* name, int defaultValue) {
    return platform::IniSettings().ReadInteger("RDSET", name, defaultValue);
}

void Fill(StitchList& list, std::initializer_list<StitchRecord> records) {
    for (const StitchRecord& r : records)
        list.Emplace(r);
}

// A tape of coding 1 with the given records, written by the tape writer.
void WriteTape(const fs::path& path, std::initializer_list<StitchRecord> records) {
    StitchList list;
    Fill(list, records);
    TNewQimraTape writer(list);
    ASSERT_TRUE(writer.WriteQimraTape(path));
}

StitchRecord Move(int x, int y) {
    return StitchRecord::Move(x, y);
}
StitchRecord Color(int index) {
    return StitchRecord::Function(StitchFunction::ColorChange, index);
}
StitchRecord Jump() {
    return StitchRecord::Function(StitchFunction::JumpMarker);
}
StitchRecord End() {
    return StitchRecord::Function(StitchFunction::End);
}

// The dialog reads the drives, folders and previews off the main thread:
// the test waits until what it started has come.
void Settle(TfrmFileOpen& dialog) {
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !dialog.IsReading(); }, testsupport::kMustHappenMs));
}

// Goes to a folder as a caller does and waits until it is shown (false when it is not).
bool ShowFolder(TfrmFileOpen& dialog, const fs::path& folder) {
    dialog.ShowFolder(folder);
    if (!testsupport::PumpUntil([&] { return !dialog.IsReading(); }, testsupport::kMustHappenMs))
        return false;
    return dialog.CurrentFolder() == fs::path(folder).lexically_normal();
}

// The operator picks a drive from the drive box's list with the mouse.
void PickDrive(TfrmFileOpen& dialog, int index) {
    dialog.dcbxDrive->showPopup();
    QAbstractItemView* list = dialog.dcbxDrive->view();
    const QModelIndex item = list->model()->index(index, 0);
    list->scrollTo(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
}

class OpenDialog : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ClearSettings();
        TfrmFileOpen::SetLastDesignType(kTypeTap);
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
        for (const char* name : {"a.tap", "b.TAP", "c.dst", "notes.txt"})
            testsupport::WriteFileBytes(folder / name, {0x00, 0x00, 0xF3});
        fs::create_directory(folder / "sub");
        testsupport::WriteFileBytes(folder / "sub" / "inner.tap", {0x00, 0x00, 0xF3});
        fs::current_path(folder.Path());
        // The test's patience, not the operator's: a share another test holds
        // (its mount among the drives) is told not ready soon.
        TfrmFileOpen::SetNotReadyWait(std::chrono::milliseconds(1000));
    }
    void TearDown() override {
        TfrmFileOpen::SetNotReadyWait(platform::kNotReadyWait);
        platform::SetMessageBoxHook(nullptr);
        platform::ClearStorageOverrides();
    }

    static std::vector<std::string> Listed(QListWidget* list) {
        std::vector<std::string> names;
        for (int i = 0; i < list->count(); ++i)
            names.push_back(list->item(i)->text().toStdString());
        return names;
    }

    testsupport::CurrentFolderScope guard; // the dialog moves the program's current folder
    testsupport::TempFolder folder;
    DesignOpenSwitches switches;
};

} // namespace

TEST(OpenDialogRules, TypesMasksAndFilterItemsFollowEachOther) {
    for (int type = 1; type <= 4; ++type) {
        EXPECT_EQ(DesignTypeOfMask(MaskOfDesignType(type)), type);
        EXPECT_EQ(FilterItemOfDesignType(type), type - 1);
    }
    EXPECT_EQ(MaskOfDesignType(0), "*.tap");
    EXPECT_EQ(MaskOfDesignType(9), "*.tap");
    EXPECT_EQ(DesignTypeOfMask("*.*"), 0);
    EXPECT_EQ(DesignTypeOfMask("*.DST"), 0);
    EXPECT_EQ(FilterItemText(3), "TJM(*.dsz)");

    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    const Case cases[] = {{"a.tap", "*.tap", true},     {"A.TAP", "*.tap", true}, {"a.tapx", "*.tap", false},
                          {"a.b.tap", "*.tap", true},   {"tap", "*.tap", false},  {"x1.dst", "x?.dst", true},
                          {"x12.dst", "x?.dst", false}, {"anything", "*", true},  {"", "*", true}};
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
    EXPECT_TRUE(IsMask("*.tap"));
    EXPECT_TRUE(IsMask("a?.tap"));
    EXPECT_FALSE(IsMask("a.tap"));
}

TEST(OpenDialogRules, PreviewZoomFitsTheBox) {
    struct Case {
        int width, height, zoom;
    };
    const Case cases[] = {
        {1000, 500, -5}, // 1000 / 5 = 200 fits, 1000 / 4 = 250 does not
        {40, 20, 6},     // 7 x 40 = 280 is the first that no longer fits; one step back
        {0, 20, 1},      {40, 0, 1}, {-5, 10, 1}, {243, 100, 1}, // as wide as the box: 1, not 0
        {200, 300, -2},                                          // only the height is too large
        {1, 1, 240},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitPreviewZoom(c.width, c.height, 243, 241), c.zoom) << c.width << "x" << c.height;

    EXPECT_EQ(ZoomScale(1000, -5), 200);
    EXPECT_EQ(ZoomScale(40, 6), 240);
    EXPECT_EQ(ZoomUnscale(21, -5), 105);
    EXPECT_EQ(ZoomUnscale(21, 6), 3);

    // The design's extents are centred: 1000 x 500 from (-300, -100) at zoom -5.
    PreviewStatistics stats;
    stats.width = 1000;
    stats.height = 500;
    stats.minX = -300;
    stats.maxX = 700;
    stats.minY = -100;
    stats.maxY = 400;
    const PreviewPoint start = PreviewStartPoint(stats, -5, 243, 241);
    EXPECT_EQ(start.x, (243 - 200) / 2 * 5 + 300); // 21 * 5 + 300
    EXPECT_EQ(start.y, (241 - 100) / 2 * 5 + 400); // 70 * 5 + 400
    const PreviewPoint small = PreviewStartPoint(stats, 2, 2100, 1100);
    EXPECT_EQ(small.x, (2100 - 2000) / 2 / 2 + 300);
    EXPECT_EQ(small.y, (1100 - 1000) / 2 / 2 + 400);

    EXPECT_EQ(MillimetreText(1234), "123.4");
    EXPECT_EQ(MillimetreText(1000), "100");
    EXPECT_EQ(MillimetreText(5), "0.5");
    EXPECT_EQ(MillimetreText(0), "0");
    EXPECT_EQ(MillimetreText(-3), "0");
}

TEST(OpenDialogRules, MeasureCountsStitchesAfterTheFirstColourAndRealColourChanges) {
    // Colour change directly before the end and a trailing one do not count.
    StitchList list;
    Fill(list, {Color(1), Move(10, 5), Move(-30, 20), Color(2), Jump(), Move(5, -40), Color(3), End()});
    const PreviewStatistics stats = MeasurePreview(list);
    EXPECT_EQ(stats.stitches, 3);
    EXPECT_EQ(stats.colors, 2);
    EXPECT_EQ(stats.maxX, 10);
    EXPECT_EQ(stats.minX, -20);
    EXPECT_EQ(stats.maxY, 25);
    EXPECT_EQ(stats.minY, -15);
    EXPECT_EQ(stats.width, 30);
    EXPECT_EQ(stats.height, 40);

    StitchList trailing;
    Fill(trailing, {Color(1), Move(1, 1), Color(2)});
    EXPECT_EQ(MeasurePreview(trailing).colors, 1);
    StitchList empty;
    EXPECT_EQ(MeasurePreview(empty).width, 0);
}

TEST_F(OpenDialog, FilterTypeAndMaskFollowEachOther) {
    TfrmFileOpen dialog(switches);
    Settle(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Open design");
    EXPECT_EQ(dialog.edOpenFileName->text(), "*.tap");
    EXPECT_EQ(dialog.fcbxFileFilter->currentIndex(), 0);
    EXPECT_EQ(Listed(dialog.flbxFileList), (std::vector<std::string>{"a.tap", "b.TAP"}));

    dialog.fcbxFileFilter->setCurrentIndex(1);
    dialog.fcbxFileFilterChange();
    EXPECT_EQ(dialog.edOpenFileName->text(), "*.dst");
    EXPECT_EQ(dialog.GetDesignType(), kTypeDst);
    EXPECT_EQ(Listed(dialog.flbxFileList), (std::vector<std::string>{"c.dst"}));

    // The data format chosen for tapes is set back to "Auto" by the tape filter.
    dialog.findChild<QRadioButton*>("rgDataFormatItem2")->click();
    EXPECT_EQ(switches.dataFormat, 2);
    EXPECT_EQ(ReadRdset("DataFmt", -1), 2);
    dialog.fcbxFileFilter->setCurrentIndex(0);
    dialog.fcbxFileFilterChange();
    EXPECT_EQ(dialog.GetDesignType(), kTypeTap);
    EXPECT_EQ(switches.dataFormat, 0);
    EXPECT_EQ(ReadRdset("DataFmt", -1), 0);
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("rgDataFormatItem0")->isChecked());

    // A typed mask becomes the list's mask.
    dialog.edOpenFileName->setText("*.txt");
    EXPECT_EQ(Listed(dialog.flbxFileList), (std::vector<std::string>{"notes.txt"}));

    // The chosen type outlives the dialog.
    dialog.fcbxFileFilter->setCurrentIndex(3);
    dialog.fcbxFileFilterChange();
    TfrmFileOpen next(switches);
    EXPECT_EQ(next.fcbxFileFilter->currentIndex(), 3);
    EXPECT_EQ(next.edOpenFileName->text(), "*.dsz");
    EXPECT_EQ(next.GetDesignType(), kTypeDsz);
}

namespace {
// The files of a folder as a placement left them once its new design was
// whole under its hidden name, and once its record was made.
fs::path placementFolder;
fs::path writtenFolder;
fs::path madeFolder;
void CopyFolderAtCut(TPlaceStep step) {
    if (step == TPlaceStep::Written)
        testsupport::SnapshotFolder(placementFolder, writtenFolder);
    else if (step == TPlaceStep::Committed)
        testsupport::SnapshotFolder(placementFolder, madeFolder);
}
} // namespace

// rose.tap saved without information file over ROSE.TAP, cut short before
// and after its record was made. Its hidden files are never listed, whatever
// the mask; cut before, the folder shows what it held; cut after, the
// folder read shows the new design, its old information file gone with the
// design that read it.
TEST_F(OpenDialog, APlacementsFilesAreNeverListedAndOneCutShortOnceMadeIsFinished) {
    placementFolder = folder / "placing";
    writtenFolder = folder / "written";
    madeFolder = folder / "made";
    for (const fs::path& path : {placementFolder, writtenFolder, madeFolder})
        fs::create_directories(path);
    testsupport::WriteFileBytes(placementFolder / "ROSE.TAP", {0x00, 0x00, 0xF3});
    testsupport::WriteFileBytes(placementFolder / "ROSE.QM1", {7, 7});
    const auto before = testsupport::FilesIn(placementFolder);
    SetPlaceStepHook(CopyFolderAtCut);
    TDesignWriters writers;
    writers.design = [](const fs::path& target) {
        testsupport::WriteFileBytes(target, {0x00, 0x00, 0xF3, 0x01});
        return std::error_code();
    };
    const std::error_code placed = TDesignPlace(placementFolder / "rose.tap").Write(writers);
    SetPlaceStepHook(nullptr);
    ASSERT_FALSE(placed);
    // (The two files and the save's hidden folder, holding its new design.)
    ASSERT_EQ(std::distance(fs::directory_iterator(writtenFolder), fs::directory_iterator()), 3);

    TfrmFileOpen dialog(switches);
    ASSERT_TRUE(ShowFolder(dialog, writtenFolder));
    dialog.edOpenFileName->setText("*");
    EXPECT_EQ(Listed(dialog.flbxFileList), (std::vector<std::string>{"ROSE.QM1", "ROSE.TAP"}));
    auto written = testsupport::FilesIn(writtenFolder);
    std::erase_if(written, [](const auto& entry) { return IsPlacementFile(entry.first); });
    EXPECT_EQ(written, before);

    ASSERT_TRUE(ShowFolder(dialog, madeFolder));
    dialog.edOpenFileName->setText("*");
    EXPECT_EQ(Listed(dialog.flbxFileList), (std::vector<std::string>{"rose.tap"}));
    EXPECT_EQ(testsupport::FilesIn(madeFolder),
              (std::map<std::string, std::vector<unsigned char>>{{"rose.tap", {0x00, 0x00, 0xF3, 0x01}}}));
}

TEST_F(OpenDialog, DataFormatComesFromTheSettingsAndIsWrittenBack) {
    platform::IniSettings().WriteInteger("RDSET", "DataFmt", 3);
    {
        TfrmFileOpen dialog(switches);
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("rgDataFormatItem3")->isChecked());
        EXPECT_EQ(switches.dataFormat, 3);
    }
    platform::IniSettings().WriteString("RDSET", "DataFmt", "7");
    TfrmFileOpen dialog(switches);
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("rgDataFormatItem0")->isChecked());
    EXPECT_EQ(switches.dataFormat, 0);
    EXPECT_EQ(ReadRdset("DataFmt", -1), 0);
}

TEST_F(OpenDialog, ReadWriteBoxSetsBothSwitchesAndBothSettings) {
    {
        // Without RDSET values the box is unticked, both switches are off and
        // nothing is stored.
        switches.infoRead = 0;
        TfrmFileOpen dialog(switches);
        EXPECT_FALSE(dialog.cbEtcFunc->isChecked());
        EXPECT_EQ(switches.infoRead, 1);
        EXPECT_EQ(switches.infoWrite, 1);
        EXPECT_EQ(ReadRdset("Qm1Rd", -1), -1);
        EXPECT_EQ(ReadRdset("Qm1Wr", -1), -1);
        dialog.cbEtcFunc->click(); // on
        EXPECT_EQ(switches.infoRead, 0);
        EXPECT_EQ(switches.infoWrite, 0);
        EXPECT_EQ(ReadRdset("Qm1Rd", -1), 0);
        EXPECT_EQ(ReadRdset("Qm1Wr", -1), 0);
    }
    TfrmFileOpen dialog(switches);
    EXPECT_TRUE(dialog.cbEtcFunc->isChecked());
    dialog.cbEtcFunc->click(); // off
    EXPECT_EQ(switches.infoRead, 1);
    EXPECT_EQ(switches.infoWrite, 1);
    EXPECT_EQ(ReadRdset("Qm1Rd", -1), 1);
    EXPECT_EQ(ReadRdset("Qm1Wr", -1), 1);
}

TEST_F(OpenDialog, OkWithoutAChosenFileOnlyBeeps) {
    TfrmFileOpen dialog(switches);
    Settle(dialog);
    const int beeps = platform::BeepCount();
    dialog.btnOpenOk->click();
    EXPECT_EQ(platform::BeepCount(), beeps + 1);
    EXPECT_EQ(dialog.result(), 0);
    dialog.edOpenFileName->setText("missing.tap"); // a name the list does not hold
    dialog.btnOpenOk->click();
    EXPECT_EQ(platform::BeepCount(), beeps + 2);

    // Run modally: the operator picks a file and presses Ok.
    platform::SetModalHook([](QDialog& d) {
        auto& open = static_cast<TfrmFileOpen&>(d);
        EXPECT_TRUE(open.SelectFile("b.TAP"));
        open.btnOpenOk->click();
        return d.result();
    });
    EXPECT_EQ(platform::ExecModal(dialog), QDialog::Accepted);
    platform::SetModalHook(nullptr);
    EXPECT_EQ(dialog.FileName(), "b.TAP");
    EXPECT_EQ(dialog.SelectedFilePath(), fs::canonical(folder.Path()) / "b.TAP");
    EXPECT_EQ(platform::BeepCount(), beeps + 2);
}

TEST_F(OpenDialog, FoldersMoveTheCurrentFolder) {
    TfrmFileOpen dialog(switches);
    Settle(dialog);
    ASSERT_TRUE(dialog.SelectFile("a.tap"));
    EXPECT_TRUE(ShowFolder(dialog, fs::canonical(folder / "sub")));
    EXPECT_EQ(dialog.edOpenFileName->text(), "*.tap");
    EXPECT_TRUE(dialog.SelectedFilePath().empty());
    EXPECT_EQ(fs::current_path(), fs::canonical(folder / "sub"));
    EXPECT_EQ(Listed(dialog.flbxFileList), (std::vector<std::string>{"inner.tap"}));
    // The folder list names the folder's parents and its subfolders; a double
    // click on an entry goes there.
    QListWidget* folders = dialog.dlbxFolder;
    ASSERT_GE(folders->count(), 2);
    QListWidgetItem* parent = folders->item(folders->currentRow() - 1);
    emit folders->itemActivated(parent);
    Settle(dialog);
    EXPECT_EQ(fs::current_path(), fs::canonical(folder.Path()));
    EXPECT_EQ(folders->item(folders->count() - 1)->text().trimmed(), "sub");

    // A folder that is not there is named in a message; the dialog stays.
    platform::ClearRecordedMessageBoxes();
    EXPECT_FALSE(ShowFolder(dialog, folder / "gone"));
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "ERROR");
    EXPECT_EQ(fs::current_path(), fs::canonical(folder.Path()));
}

TEST_F(OpenDialog, ADriveThatCannotBeReadIsReportedAndTheBoxGoesBack) {
    const fs::path goneDrive = folder / "gone-drive";
    platform::SetStorageOverride(goneDrive, platform::StorageInfo{platform::DriveType::Removable, false, {}});
    platform::SetStorageOverride(folder.Path(), platform::StorageInfo{});
    TfrmFileOpen dialog(switches);
    Settle(dialog);
    const int good = dialog.dcbxDrive->currentIndex();
    ASSERT_GE(good, 0);
    EXPECT_EQ(dialog.dcbxDrive->currentData().toString().toStdString(),
              fs::canonical(folder.Path()).string());
    const int bad = dialog.dcbxDrive->findText(QString::fromStdString(goneDrive.lexically_normal().string()));
    ASSERT_GE(bad, 0);
    dialog.dcbxDrive->setCurrentIndex(bad);
    dialog.dcbxDriveChange();
    Settle(dialog);
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    const platform::MessageBoxRequest& box = platform::RecordedMessageBoxes()[0];
    EXPECT_EQ(box.text,
              goneDrive.lexically_normal().string() + "/ is not accessible.\nThe device is not ready.");
    EXPECT_EQ(box.caption, "ERROR");
    EXPECT_EQ(box.icon, platform::BoxIcon::Stop);
    EXPECT_EQ(dialog.dcbxDrive->currentIndex(), good);
}

// The dialog starts in the current folder, on a share that has stopped
// answering (the folder last used lies there too, or it is the current
// folder itself): its file list says the folder does not answer, rather
// than standing empty as a folder without designs would.
TEST_F(OpenDialog, StartedInAFolderThatDoesNotAnswerItsListSaysSo) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share(folder.Path());
    TfrmFileOpen::SetNotReadyWait(std::chrono::milliseconds(500)); // the test's patience, not the operator's
    for (const fs::path& lastUsed : {fs::path(), share / "designs"}) {
        SCOPED_TRACE(lastUsed.string());
        const testsupport::CurrentFolderScope inShare(share.Path());
        share.Hold();
        testsupport::TReleaseAtDeadline release(share, std::chrono::seconds(30));
        testsupport::MainThreadWaits waits;
        {
            TfrmFileOpen dialog(switches, nullptr, lastUsed);
            dialog.show();
            Settle(dialog);
            EXPECT_EQ(dialog.CurrentFolder(), share.Path());
            EXPECT_EQ(Listed(dialog.flbxFileList),
                      std::vector<std::string>{"The folder does not answer\n(not ready)."});
            testsupport::Keep(dialog, "open-dialog-not-ready");
        }
        EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
        EXPECT_FALSE(release.Fired()) << "the dialog waited for the share";
        share.Release();
        release.End();
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] { return !platform::IsSilent(share.Path()) && share.Waiting() == 0; }, 30000));
    }
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST_F(OpenDialog, ADriveThatDoesNotAnswerIsListedNotReadyAndNeverTouched) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.Hold();
    testsupport::TReleaseAtDeadline release(share, std::chrono::seconds(30));
    TfrmFileOpen::SetNotReadyWait(std::chrono::milliseconds(500)); // the test's patience, not the operator's
    TfrmFileOpen dialog(switches);
    dialog.show();
    Settle(dialog);
    const int good = dialog.dcbxDrive->currentIndex();
    ASSERT_GE(good, 0);
    const QString held = QString::fromStdString(share.Path().lexically_normal().string());
    const int bad = dialog.dcbxDrive->findText(held + " (not ready)");
    ASSERT_GE(bad, 0);
    PickDrive(dialog, bad);
    Settle(dialog);
    EXPECT_FALSE(release.Fired());
    ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::RecordedMessageBoxes()[0].text,
              share.Path().lexically_normal().string() + "/ is not accessible.\nThe device is not ready.");
    EXPECT_EQ(dialog.dcbxDrive->currentIndex(), good);
}

// The reading of a share that stops answering runs off the main thread: the
// dialog stays responsive (a key press moves the folder list's selection
// meanwhile) until the share is told not ready.
TEST_F(OpenDialog, AShareThatStopsAnsweringHoldsNothingAndIsShownAgainOnceItAnswers) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    TfrmFileOpen::SetNotReadyWait(std::chrono::milliseconds(500)); // the test's patience, not the operator's
    const fs::path home = fs::canonical(folder.Path());
    const fs::path link = home / "link to share";
    // The operator's ways onto a share mounted in the shown folder (place:
    // the share, or a link to it in the shown folder); each clicks with the
    // mouse as an operator does. The dialog opens in home, or (startInShare)
    // is taken to the share while it answers.
    using Act = std::function<void(TfrmFileOpen&, const fs::path& place)>;
    const Act chooseDrive = [](TfrmFileOpen& dialog, const fs::path& share) {
        const int index = dialog.dcbxDrive->findText(QString::fromStdString(share.string()));
        ASSERT_GE(index, 0);
        PickDrive(dialog, index);
    };
    const Act doubleClickFolder = [](TfrmFileOpen& dialog, const fs::path& place) {
        QListWidget* list = dialog.dlbxFolder;
        const QList<QListWidgetItem*> found = list->findItems(
            QString::fromStdString(place.filename().string()), Qt::MatchEndsWith);
        ASSERT_EQ(found.size(), 1);
        list->scrollToItem(found.front());
        // Through the window, as the system delivers it: press, release, press as a double click.
        const QPoint at = list->viewport()->mapTo(&dialog, list->visualItemRect(found.front()).center());
        QTest::mouseDClick(dialog.windowHandle(), Qt::LeftButton, {}, at);
    };
    const auto clickFile = [](TfrmFileOpen& dialog, const char* name) {
        QListWidget* list = dialog.flbxFileList;
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name;
        list->scrollToItem(found.front());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
    };
    const Act previewFile = [clickFile](TfrmFileOpen& dialog, const fs::path&) {
        if (dialog.edOpenFileName->text() == "held.tap") {
            clickFile(dialog, "other.tap"); // the file is chosen already: the operator comes back to it
            Settle(dialog);
        }
        clickFile(dialog, "held.tap");
    };
    struct Way {
        const char* name;
        bool startInShare;
        bool throughLink;
        Act act;
        const char* box; // the box's text after the place's path; none when empty
    };
    const Way ways[] = {
        {"drive chosen in the drive box", false, false, chooseDrive, "/ is not accessible.\nThe device is not ready."},
        {"folder double-clicked in the folder list", false, false, doubleClickFolder,
         " is not accessible.\nThe device is not ready."},
        {"link to the share double-clicked in the folder list", false, true, doubleClickFolder,
         " is not accessible.\nThe device is not ready."},
        {"file clicked for its preview", true, false, previewFile, ""},
    };
    const auto tapeOfWidth = [](int width) {
        StitchList list;
        Fill(list, {Color(1), Move(width, 0), Move(0, 30), End()});
        const std::vector<std::uint8_t> bytes = TNewQimraTape(list).EncodeTape(1);
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        platform::ClearRecordedMessageBoxes();
        testsupport::TStuckFolder share(home);
        const testsupport::CurrentFolderScope outOfTheShare(home); // before it goes, however the case ends
        share.AddFile("held.tap", tapeOfWidth(80));
        share.AddFile("other.tap", tapeOfWidth(50));
        fs::remove(link);
        fs::create_directory_symlink(share.Path(), link);
        const fs::path place = way.throughLink ? link : share.Path();
        TfrmFileOpen dialog(switches);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        Settle(dialog);
        if (way.startInShare) {
            ASSERT_TRUE(ShowFolder(dialog, share.Path()));
        }
        const fs::path shown = dialog.CurrentFolder();
        const int drive = dialog.dcbxDrive->currentIndex();
        const QString labels = dialog.lbWidth->text();

        // Held: a file's lookups answer, its first read does not; the folder
        // and the drive hold every call.
        if (way.startInShare)
            share.HoldAfterReads(0);
        else
            share.Hold();
        testsupport::TReleaseAtDeadline release(share, std::chrono::seconds(30));
        testsupport::MainThreadWaits waits;
        way.act(dialog, place);
        // Meanwhile the operator moves about a list with the keyboard, and back.
        EXPECT_TRUE(dialog.IsReading());
        QListWidget* keys = way.startInShare ? dialog.flbxFileList : dialog.dlbxFolder;
        const int row = keys->currentRow();
        ASSERT_GT(keys->count(), 1);
        const bool up = row > 0;
        keys->setFocus();
        QTest::keyClick(keys, up ? Qt::Key_Up : Qt::Key_Down);
        EXPECT_EQ(keys->currentRow(), up ? row - 1 : row + 1);
        QTest::keyClick(keys, up ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_EQ(keys->currentRow(), row);
        Settle(dialog);
        EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
        EXPECT_FALSE(release.Fired()) << "the dialog waited for the share";
        if (*way.box) {
            EXPECT_EQ(platform::RecordedMessageBoxes().size(), 1u);
            for (const platform::MessageBoxRequest& box : platform::RecordedMessageBoxes()) {
                EXPECT_EQ(box.text, place.string() + way.box);
                EXPECT_EQ(box.caption, "ERROR");
            }
        } else {
            EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
        }
        EXPECT_FALSE(dialog.IsPreviewValid());
        EXPECT_EQ(dialog.lbWidth->text(), labels);
        EXPECT_EQ(dialog.CurrentFolder(), shown);
        EXPECT_EQ(fs::current_path(), shown);
        EXPECT_EQ(dialog.dcbxDrive->currentIndex(), drive);
        ASSERT_NE(dialog.dlbxFolder->currentItem(), nullptr);
        EXPECT_TRUE(dialog.dlbxFolder->currentItem()->text().endsWith(
            QString::fromStdString(shown.filename().string())));

        // Once it answers again and its held call has ended, the same way works.
        share.Release();
        release.End();
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] { return !platform::IsSilent(share.Path()) && share.Waiting() == 0; }, 30000));
        platform::ClearRecordedMessageBoxes();
        way.act(dialog, place);
        Settle(dialog);
        EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
        EXPECT_EQ(dialog.CurrentFolder(), place);
        EXPECT_EQ(fs::current_path(), share.Path());
        if (way.startInShare) {
            ASSERT_TRUE(dialog.IsPreviewValid());
            EXPECT_EQ(dialog.PreviewStats().width, 80);
            EXPECT_EQ(dialog.lbWidth->text(), "8");
        } else {
            EXPECT_EQ(Listed(dialog.flbxFileList), (std::vector<std::string>{"held.tap", "other.tap"}));
        }
    }
    fs::remove(link);
}

TEST_F(OpenDialog, PreviewIsReadDrawnAndMeasured) {
    // 100 x 50 units in one colour, then a jump and a second colour.
    WriteTape(folder / "square.tap",
              {Color(1), Move(100, 0), Move(0, 50), Jump(), Move(-100, 0), Color(2), Move(0, -50), End()});
    TfrmFileOpen dialog(switches);
    Settle(dialog);

    // Changing the data format before a file is chosen loads nothing.
    dialog.findChild<QRadioButton*>("rgDataFormatItem1")->click();
    EXPECT_FALSE(dialog.IsPreviewValid());

    ASSERT_TRUE(dialog.SelectFile("square.tap"));
    Settle(dialog);
    EXPECT_EQ(dialog.edOpenFileName->text(), "square.tap");
    ASSERT_TRUE(dialog.IsPreviewValid());
    EXPECT_EQ(dialog.PreviewStats().width, 100);
    EXPECT_EQ(dialog.PreviewStats().height, 50);
    EXPECT_EQ(dialog.PreviewStats().stitches, 4);
    EXPECT_EQ(dialog.PreviewStats().colors, 2);
    EXPECT_EQ(dialog.PreviewZoom(), 2); // 3 x 100 no longer fits 243
    EXPECT_EQ(dialog.lbWidth->text(), "10");
    EXPECT_EQ(dialog.lbHeight->text(), "5");
    EXPECT_EQ(dialog.lbStitches->text(), "4");
    EXPECT_EQ(dialog.lbColor->text(), "2");

    // Drawn: something not white inside the box.
    const QImage image = dialog.pbxPreview->grab().toImage();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_GT(inked, 100);

    // Preview off: nothing drawn, the labels stay.
    dialog.ckbxPreview->click();
    EXPECT_FALSE(dialog.IsPreviewValid());
    EXPECT_EQ(dialog.lbWidth->text(), "10");

    // An unreadable chosen file leaves no preview and the labels as they were.
    dialog.ckbxPreview->click();
    Settle(dialog);
    EXPECT_TRUE(dialog.IsPreviewValid());
    fs::permissions(folder / "square.tap", fs::perms::none);
    if (!std::ifstream(folder / "square.tap")) { // root reads anything
        dialog.findChild<QRadioButton*>("rgDataFormatItem0")->click();
        Settle(dialog);
        EXPECT_FALSE(dialog.IsPreviewValid());
        EXPECT_EQ(dialog.lbWidth->text(), "10");
    }
    fs::permissions(folder / "square.tap", fs::perms::owner_all);
}

// A design whose whole read takes well over the half second a file call
// that makes no progress was once waited for: the read moves, so the design
// gets its preview and its volume is not taken for one that does not answer.
// The read runs off the main thread: the dialog never waits for it, and a
// read no longer wanted (another file or a folder chosen meanwhile) is
// dropped.
TEST_F(OpenDialog, ABigDesignsPreviewHoldsNothingAndIsDroppedOnceNoLongerWanted) {
    constexpr int kStitches = 1'000'000; // about 3 MB
    {
        StitchList list;
        list.Emplace(Color(1));
        for (int i = 0; i < kStitches; ++i)
            list.Emplace(Move(i % 2 ? 7 : -7, 1));
        list.Emplace(End());
        TNewQimraTape writer(list);
        ASSERT_TRUE(writer.WriteQimraTape(folder / "big.tap"));
    }
    WriteTape(folder / "small.tap", {Color(1), Move(40, 0), Move(0, 20), End()});
    TfrmFileOpen dialog(switches);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, testsupport::kMustHappenMs));
    Settle(dialog);
    QListWidget* files = dialog.flbxFileList;
    const auto click = [files](const char* name) {
        const auto items = files->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name;
        files->scrollToItem(items[0]);
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(items[0]).center());
    };
    testsupport::MainThreadWaits waits;
    click("big.tap");
    Settle(dialog);
    ASSERT_TRUE(dialog.IsPreviewValid());
    EXPECT_EQ(dialog.PreviewStats().stitches, kStitches);
    EXPECT_FALSE(platform::IsSilent(folder.Path()));
    EXPECT_FALSE(platform::IsSilent("/"));

    // Another file chosen while the big one is read: its preview is the one shown.
    click("small.tap");
    Settle(dialog);
    click("big.tap");
    click("small.tap");
    Settle(dialog);
    ASSERT_TRUE(dialog.IsPreviewValid());
    EXPECT_EQ(dialog.PreviewStats().width, 40);
    EXPECT_EQ(dialog.lbWidth->text(), "4");

    // A folder entered while the big one is read.
    click("big.tap");
    QListWidget* folders = dialog.dlbxFolder;
    const auto sub = folders->findItems("sub", Qt::MatchContains);
    ASSERT_EQ(sub.size(), 1);
    folders->scrollToItem(sub[0]);
    // Through the window, as the system delivers it: press, release, press as a double click.
    const QPoint at = folders->viewport()->mapTo(&dialog, folders->visualItemRect(sub[0]).center());
    QTest::mouseDClick(dialog.windowHandle(), Qt::LeftButton, {}, at);
    Settle(dialog);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty())
        << platform::RecordedMessageBoxes().front().text;
    EXPECT_EQ(fs::current_path(), fs::canonical(folder / "sub"));
    EXPECT_EQ(Listed(files), (std::vector<std::string>{"inner.tap"}));
    EXPECT_FALSE(dialog.IsPreviewValid());
    EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
}

namespace {
// A share in the shown folder with two designs, and the dialog shown on
// the folder; the share answers each call after 0.3 s once Slow.
struct SlowShare {
    SlowShare(const fs::path& home, DesignOpenSwitches& switches)
        : share(home), outOfTheShare(home), dialog(switches) {
        const fs::path design = home / "wide.tap";
        WriteTape(design, {Color(1), Move(90, 0), Move(0, 30), End()});
        share.AddFile("wide.tap", testsupport::ReadFileBytes(design));
        share.AddFile("two.tap", testsupport::ReadFileBytes(design));
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        Settle(dialog);
    }
    // Slow from now on, and waited for with the operator's patience: a slow
    // share is no held one.
    void Slow() {
        TfrmFileOpen::SetNotReadyWait(platform::kNotReadyWait);
        share.AnswerSlowly(std::chrono::milliseconds(300));
    }
    testsupport::TStuckFolder share;
    testsupport::CurrentFolderScope outOfTheShare; // before it goes, however the test ends
    TfrmFileOpen dialog;
};
} // namespace

// A share answering each call after 0.3 s is listed however long it takes,
// with "Reading the folder..." in place of the list meanwhile; the main
// thread never waits for it.
TEST_F(OpenDialog, ASlowShareIsListedWhileTheDialogGoesOn) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    SlowShare slow(fs::canonical(folder.Path()), switches);
    TfrmFileOpen& dialog = slow.dialog;
    slow.Slow();

    testsupport::MainThreadWaits waits;
    QListWidget* folders = dialog.dlbxFolder;
    const auto found = folders->findItems(QString::fromStdString(slow.share.Path().filename().string()),
                                          Qt::MatchEndsWith);
    ASSERT_EQ(found.size(), 1);
    folders->scrollToItem(found.front());
    const QPoint at = folders->viewport()->mapTo(&dialog, folders->visualItemRect(found.front()).center());
    QTest::mouseDClick(dialog.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(Listed(dialog.flbxFileList), (std::vector<std::string>{"Reading the folder..."}));
    Settle(dialog);
    EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
    EXPECT_EQ(dialog.CurrentFolder(), slow.share.Path());
    EXPECT_EQ(Listed(dialog.flbxFileList), (std::vector<std::string>{"two.tap", "wide.tap"}));
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

// The same share's design is previewed however long its read takes.
TEST_F(OpenDialog, ASlowSharesDesignIsPreviewedWhileTheDialogGoesOn) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    SlowShare slow(fs::canonical(folder.Path()), switches);
    TfrmFileOpen& dialog = slow.dialog;
    ASSERT_TRUE(ShowFolder(dialog, slow.share.Path()));
    slow.Slow();

    testsupport::MainThreadWaits waits;
    QListWidget* files = dialog.flbxFileList;
    const auto wide = files->findItems("wide.tap", Qt::MatchExactly);
    ASSERT_EQ(wide.size(), 1);
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(wide[0]).center());
    Settle(dialog);
    EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
    ASSERT_TRUE(dialog.IsPreviewValid());
    EXPECT_EQ(dialog.PreviewStats().width, 90);
    EXPECT_EQ(dialog.lbWidth->text(), "9");
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST_F(OpenDialog, ANameThatIsNotUtf8StillLeadsToItsFile) {
    const fs::path odd = folder / std::string("\xff\xfe odd.tap");
    WriteTape(odd, {Color(1), Move(10, 10), End()});
    TfrmFileOpen dialog(switches);
    Settle(dialog);
    QListWidgetItem* item = nullptr;
    for (int row = 0; row < dialog.flbxFileList->count(); ++row)
        if (dialog.flbxFileList->item(row)->text().endsWith(" odd.tap"))
            item = dialog.flbxFileList->item(row);
    ASSERT_NE(item, nullptr);
    dialog.flbxFileList->setCurrentItem(item);
    Settle(dialog);
    EXPECT_EQ(dialog.SelectedFilePath(), fs::canonical(folder.Path()) / odd.filename());
    EXPECT_TRUE(dialog.IsPreviewValid());
}

TEST_F(OpenDialog, AutoDetectsTheCodingOfTheFileItShows) {
    // A Brd tape whose extension is in capitals: the file itself is probed.
    StitchList list;
    Fill(list, {Color(1), Move(100, 0), Move(0, 60), End()});
    ASSERT_TRUE(TNewQimraTape(list).WriteBrdTape(folder / "BRD.TAP"));
    TfrmFileOpen dialog(switches);
    Settle(dialog);
    ASSERT_EQ(switches.dataFormat, 0);
    ASSERT_TRUE(dialog.SelectFile("BRD.TAP"));
    Settle(dialog);
    ASSERT_TRUE(dialog.IsPreviewValid());
    EXPECT_EQ(dialog.PreviewStats().width, 100);
    EXPECT_EQ(dialog.PreviewStats().height, 60);
    EXPECT_EQ(dialog.PreviewStats().stitches, 2);

    // Read as coding 1 the same bytes give another design.
    dialog.findChild<QRadioButton*>("rgDataFormatItem1")->click();
    Settle(dialog);
    EXPECT_NE(dialog.PreviewStats().width, 100);
}

TEST_F(OpenDialog, SampleDesignsOfEveryTypeGiveAPreview) {
    const fs::path samples = testsupport::SamplesFolder();
    if (samples.empty())
        GTEST_SKIP() << "no sample designs";
    TfrmFileOpen dialog(switches);
    ASSERT_TRUE(ShowFolder(dialog, samples));
    int previewed = 0;
    for (int item = 0; item < kFilterItems; ++item) {
        dialog.fcbxFileFilter->setCurrentIndex(item);
        dialog.fcbxFileFilterChange();
        for (int row = 0; row < dialog.flbxFileList->count(); ++row) {
            const std::string name = dialog.flbxFileList->item(row)->text().toStdString();
            ASSERT_TRUE(dialog.SelectFile(name));
            Settle(dialog);
            EXPECT_TRUE(dialog.IsPreviewValid()) << name;
            EXPECT_GT(dialog.PreviewStats().stitches, 0) << name;
            const int zoom = dialog.PreviewZoom();
            const int width = ZoomScale(dialog.PreviewStats().width, zoom);
            EXPECT_LE(width, dialog.pbxPreview->width()) << name;
            ++previewed;
        }
    }
    EXPECT_GE(previewed, 4);
}

TEST_F(OpenDialog, DriveBoxOffersEveryMountedFolderAndAlwaysTheRoot) {
    const fs::path live = folder / "live";
    const fs::path stick = folder / "stick one";
    fs::create_directories(live);
    fs::create_directories(stick);
    const fs::path hosts = folder / "hosts";
    testsupport::WriteFileBytes(hosts, {'#'});
    const fs::path table = folder / "mounts";
    struct Restore {
        ~Restore() { platform::SetMountTableFile({}); }
    } restore;
    platform::SetMountTableFile(table);
    auto driveNames = [](TfrmFileOpen& dialog) {
        std::vector<std::string> names;
        for (int i = 0; i < dialog.dcbxDrive->count(); ++i)
            names.push_back(dialog.dcbxDrive->itemText(i).toStdString());
        return names;
    };
    {
        // A container: the root on overlay, a live medium on squashfs, a file
        // mounted over another, the kernel's own file systems.
        std::ofstream(table) << "overlay / overlay rw 0 0\n"
                             << "proc /proc proc rw 0 0\n"
                             << "/dev/loop0 " << live.string() << " squashfs ro 0 0\n"
                             << "/dev/vda1 " << hosts.string() << " ext4 rw 0 0\n"
                             << "tmpfs /run tmpfs rw 0 0\n"
                             << "/dev/sdz1 " << folder.Path().string() << "/stick\\040one vfat rw 0 0\n";
        TfrmFileOpen dialog(switches);
        Settle(dialog);
        EXPECT_EQ(driveNames(dialog), (std::vector<std::string>{"/", live.string(), stick.string()}));
        // The operator goes to the live medium and back to the root with the keyboard.
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.dcbxDrive->currentText().toStdString(), "/");
        dialog.dcbxDrive->setFocus();
        QTest::keyClick(dialog.dcbxDrive, Qt::Key_Down);
        Settle(dialog);
        EXPECT_EQ(fs::current_path(), fs::canonical(live));
        QTest::keyClick(dialog.dcbxDrive, Qt::Key_Up);
        Settle(dialog);
        EXPECT_EQ(dialog.dcbxDrive->currentText().toStdString(), "/");
        EXPECT_EQ(fs::current_path(), fs::path("/"));
        EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
    }
    // A table that names no root still offers it.
    std::ofstream(table) << "/dev/loop0 " << live.string() << " squashfs ro 0 0\n";
    TfrmFileOpen dialog(switches);
    Settle(dialog);
    EXPECT_EQ(driveNames(dialog), (std::vector<std::string>{"/", live.string()}));
}
