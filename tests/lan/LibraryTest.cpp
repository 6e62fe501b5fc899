// The design library as the operator reaches it: the Pattern menu and the
// tool button open it over the PC's volumes, the tree and the list answer
// mouse and keys, the design files show drawn icons.
#include "design/DesignPlace.h"
#include "design/InfoHeader.h"
#include "design/NewQimraTape.h"
#include "design/ThreadPalette.h"
#include "lan-core/LibraryFiles.h"
#include "lan/LanSettings.h"
#include "lan/MDIChild.h"
#include "lan/MachineDesign.h"
#include "library/DesignListing.h"
#include "library/FileInfoForm.h"
#include "library/FileWork.h"
#include "library/LibraryIcons.h"
#include "library/PatternForm.h"
#include "library/PatternViewForm.h"
#include "platform/FileCall.h"
#include "platform/ShutdownSignals.h"
#include "platform/Storage.h"
#include "tests/lan/LanFixture.h"
#include "tests/lan/MachineFixture.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/core/PlacementHold.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/support/core/TestFiles.h"
#include "tests/widgets/SaveThroughDialog.h"
#include "widgets/ThreadColorQt.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTimer>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unistd.h>

namespace {
using namespace lantest;
using testsupport::Keep;

void WriteBytes(const fs::path& path, std::size_t count, std::uint8_t fill = 0) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(count, static_cast<char>(fill));
}

class LibraryTest : public ::testing::Test {
protected:
    LibraryTest() {
        root = fixture.start.Path() / "disk";
        designs = root / "designs";
        fs::create_directories(designs / "sub");
        fs::create_directories(root / ".hidden");
        testsupport::WriteSampleTape(designs / "A.TAP");
        WriteBytes(designs / "b.Dst", 600);
        WriteBytes(designs / "c.txt", 10);
        testsupport::WriteSampleTape(designs / "sub" / "inner.tap");
        platform::SetStorageOverride(root, {storage::DriveType::Removable, false, {}});
    }
    ~LibraryTest() override { platform::ClearStorageOverrides(); }

    // Opens the library through the action and runs body while it is shown.
    void WithLibrary(const char* action, const std::function<void(library::TfrmPattern&)>& body) {
        bool shown = false;
        fixture.onDialog = [&](QDialog& dialog) {
            auto* library = qobject_cast<library::TfrmPattern*>(&dialog);
            if (!library)
                return inner ? inner(dialog) : 0;
            shown = true;
            library->show();
            WaitListed(*library);
            body(*library);
            return 0;
        };
        fixture.form->Action(action)->trigger();
        EXPECT_TRUE(shown);
    }

    // Pumps events until the library's listings have come.
    static void WaitListed(const library::TfrmPattern& library) {
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !library.Reading(); }, testsupport::kMustHappenMs));
    }

    // The names the list shows once its listing has come.
    static QStringList Names(const library::TfrmPattern& library) {
        WaitListed(library);
        QStringList names;
        for (int row = 0; row < library.ListModel()->rowCount(); ++row)
            names << library.ListModel()->item(row, 0)->text();
        return names;
    }

    static QTreeWidgetItem* VolumeNode(library::TfrmPattern& library, const fs::path& folder) {
        QTreeWidgetItem* drives = library.tvFolder->topLevelItem(0);
        for (int i = 0; i < drives->childCount(); ++i)
            if (library::TfrmPattern::NodePath(drives->child(i)) == folder)
                return drives->child(i);
        return nullptr;
    }

    // Selects a list item by its name with the mouse.
    static void ClickItem(library::TfrmPattern& library, const QString& name) {
        const QStringList names = Names(library);
        ASSERT_TRUE(names.contains(name)) << name.toStdString();
        QListView* list = library.ListView1;
        const QModelIndex index = library.ListModel()->index(static_cast<int>(names.indexOf(name)), 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }
    static void ClickNode(library::TfrmPattern& library, QTreeWidgetItem* node) {
        QTreeWidget* tree = library.tvFolder;
        tree->scrollToItem(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    }
    // The operator's in-place rename of the selected design: F2, the caption
    // typed over and Enter, as keys. False when no editor opened. The rename
    // itself comes once the editor is gone, as events are processed.
    static bool TypeCaption(QAbstractItemView* list, const QString& typed) {
        QTest::keyClick(list, Qt::Key_F2);
        QLineEdit* editor = nullptr;
        if (!testsupport::PumpUntil([&] { return (editor = list->viewport()->findChild<QLineEdit*>()) != nullptr; },
                                    testsupport::kMustHappenMs))
            return false;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);
        return true;
    }
    // The rename dialog: name typed over its text and OK pressed; any other
    // dialog is left unanswered (0).
    static int RenameTo(QDialog& dialog, const QString& name) {
        auto* edit = dialog.findChild<QLineEdit*>("edRename");
        if (!edit)
            return 0;
        edit->selectAll();
        QTest::keyClicks(edit, name);
        QTest::mouseClick(dialog.findChild<QPushButton*>("Button1tnOk"), Qt::LeftButton);
        return dialog.result();
    }
    // Every box is recorded and answered with answer.
    void AnswerBoxes(int answer) {
        platform::SetMessageBoxHook([this, answer](const platform::MessageBoxRequest& box) {
            boxTexts.push_back(box.text);
            return answer;
        });
    }

    // A share answering each call after delay, eight at once, holding the
    // sample tape under each name.
    void ShareDesigns(testsupport::TStuckFolder& share, const QStringList& names,
                      std::chrono::milliseconds delay) {
        const auto tape =
            testsupport::ReadFileBytes(testsupport::WriteSampleTape(fixture.start.Path() / "S.TAP"));
        for (const QString& name : names)
            share.AddFile(name.toStdString(), tape);
        share.AnswerAtOnce(8);
        share.AnswerSlowly(delay);
    }
    // pattern's %1 as 0 to count - 1, of as many digits as the last has.
    static QStringList Numbered(const QString& pattern, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names << pattern.arg(i, static_cast<int>(QString::number(count - 1).size()), 10, QChar('0'));
        return names;
    }

    std::function<int(QDialog&)> inner;
    std::vector<std::string> boxTexts;
    MachineFixture fixture;
    fs::path root;
    fs::path designs;
};

TEST_F(LibraryTest, PatternMenuOpensTheStoredFolderWithDrawnIcons) {
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    ASSERT_TRUE(fixture.form->Action("PatternP2")->isEnabled());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        EXPECT_EQ(library.windowTitle(), "Pattern");
        EXPECT_EQ(library.size(), QSize(720, 543));
        QTreeWidgetItem* volume = VolumeNode(library, root);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->text(0), QString::fromStdString(root.string()) + " [Removable]");
        // The volume's folders, hidden ones left out; the chosen one is current.
        ASSERT_EQ(volume->childCount(), 1);
        EXPECT_EQ(volume->child(0)->text(0), "designs");
        EXPECT_EQ(library.tvFolder->currentItem(), volume->child(0));
        EXPECT_EQ(library.CurrentFolder(), designs);
        EXPECT_EQ(library.StatusPanel(0)->text(), QString::fromStdString(designs.string()));

        QStringList names = Names(library);
        names.sort();
        EXPECT_EQ(names, QStringList({"A.TAP", "b.Dst"}));
        // The icons are drawn apart from the window's thread.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !library.IconsPending(); }, testsupport::Generous(2000)));
        for (int row = 0; row < 2; ++row) {
            const QIcon icon = library.ListModel()->item(row, 0)->icon();
            const QImage large = icon.pixmap(64, 64).toImage();
            ASSERT_EQ(large.size(), QSize(64, 64));
            EXPECT_FALSE(icon.pixmap(16, 16).isNull());
            if (library.ListModel()->item(row, 0)->text() == "A.TAP") {
                // The tape's stitches are drawn: not every pixel is white.
                bool drawn = false;
                for (int y = 0; y < 64 && !drawn; ++y)
                    for (int x = 0; x < 64 && !drawn; ++x)
                        drawn = large.pixel(x, y) != qRgb(255, 255, 255);
                EXPECT_TRUE(drawn);
            }
            EXPECT_EQ(library.ListModel()->item(row, 3)->text(), "Archive   ");
        }
        EXPECT_EQ(library.ListModel()->item(Names(library).indexOf("b.Dst"), 1)->text(), "600");
        Keep(library, "library-icons");
        library.Action("Report1")->trigger();
        Keep(library, "library-report");
        library.Action("ExitX1")->trigger();
    });
}

// The colours of an icon's stitches: all but the white ground and the grey frame.
std::set<QRgb> StitchColours(const QIcon& icon) {
    const QImage image = icon.pixmap(library::TDesignIcons::kIconSide, library::TDesignIcons::kIconSide).toImage();
    std::set<QRgb> colours;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
    colours.erase(0xFFFFFF);
    return colours;
}

TEST_F(LibraryTest, AnIconReadsTheInformationFileOfItsNameInAnyCase) {
    // Every stop of the information files on needle 5; a design without one
    // takes the running colours, none of them needle 5's.
    const auto writeInfo = [](const fs::path& info) {
        DesignInfoHeader header;
        InitInfoHeader(header, info);
        header.NeedleTable.fill(NeedleEntry{5, 0});
        ASSERT_TRUE(WriteInfoHeaderFile(info, header));
    };
    const int needleFivePalette = lan::LanDesignReadSettings(StorageFacts{}).NeedleColors[4];
    const QRgb needleFive = ThreadColorToQColor(ThreadPaletteColor(needleFivePalette)).rgb() & 0xFFFFFF;
    for (const char* name : {"rose.tap", "tulip.tap", "lily.tap"})
        testsupport::WriteSampleTape(designs / name);
    writeInfo(designs / "ROSE.QM1");
    writeInfo(designs / "lily.qm1");
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        const auto coloursOf = [&](const QString& name) {
            EXPECT_TRUE(
                testsupport::PumpUntil([&] { return !library.IconsPending(); }, testsupport::kMustHappenMs));
            const int row = static_cast<int>(Names(library).indexOf(name));
            return row < 0 ? std::set<QRgb>() : StitchColours(library.ListModel()->item(row, 0)->icon());
        };
        EXPECT_EQ(coloursOf("rose.tap"), std::set<QRgb>({needleFive})) << "the information file in another case";
        EXPECT_EQ(coloursOf("lily.tap"), std::set<QRgb>({needleFive})) << "the information file of its own name";
        const std::set<QRgb> running = coloursOf("tulip.tap");
        EXPECT_FALSE(running.empty());
        EXPECT_EQ(running.count(needleFive), 0u) << "no information file";
        // An information file that comes after the listing is read once the
        // operator has gone to another folder and back.
        writeInfo(designs / "TULIP.Qm1");
        QTreeWidgetItem* folder = library.tvFolder->currentItem();
        library.tvFolder->expandItem(folder);
        WaitListed(library);
        ASSERT_EQ(folder->childCount(), 1);
        ClickNode(library, folder->child(0));
        ASSERT_EQ(library.CurrentFolder(), designs / "sub");
        ClickNode(library, folder);
        ASSERT_EQ(library.CurrentFolder(), designs);
        EXPECT_EQ(coloursOf("tulip.tap"), std::set<QRgb>({needleFive}));
        EXPECT_EQ(coloursOf("rose.tap"), std::set<QRgb>({needleFive}));
        library.Action("ExitX1")->trigger();
    });
}

TEST_F(LibraryTest, FirstStartSelectsTheRootAndStoresAnEmptyFolder) {
    fixture.Start();
    WithLibrary("tbPatternSelect", [&](library::TfrmPattern& library) {
        EXPECT_EQ(library.tvFolder->currentItem(), library.tvFolder->topLevelItem(0));
        EXPECT_EQ(library.ListModel()->rowCount(), 0);
        EXPECT_TRUE(library.StatusPanel(0)->text().isEmpty());
    });
    EXPECT_EQ(LanSettings::Read(LanSettings::DesignFolder), "");
    // A stored folder that is gone counts as none.
    LanSettings::Write(LanSettings::DesignFolder, (root / "gone").string());
    WithLibrary("tbPatternSelect",
                [&](library::TfrmPattern& library) { EXPECT_EQ(library.ListModel()->rowCount(), 0); });
    EXPECT_EQ(LanSettings::Read(LanSettings::DesignFolder), "");
}

// Designs on a share that stops answering, the folder the library showed
// last among them: the library opens at once with the share greyed as not
// ready and nothing of it listed, a machine goes on being served meanwhile,
// and once the share answers again the library lists it as any other.
TEST_F(LibraryTest, AShareThatDoesNotAnswerIsListedNotReadyAndHoldsNoMachine) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.AddFile("ROSE.TAP", testsupport::ReadFileBytes(testsupport::WriteSampleTape(root / "ROSE.TAP")));
    LanSettings::Write(LanSettings::DesignFolder, share.Path().string());
    fixture.Start();
    MachineFixture::Machine machine = fixture.Connect(2);
    lan::TMDIChild* window = fixture.WaitWindow(0);
    ASSERT_NE(window, nullptr);

    share.Hold();
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        EXPECT_FALSE(guard.Fired()) << "the library waited for the share";
        // The machine's state shows in its window while the library is open.
        machine.Send({0x55, 0x3E, 0x55, 0x4D, 0x07, 0x00, 0x44, 0x44, 0x46, 0x0A, 0x00, 0x02, 0x00});
        EXPECT_TRUE(testsupport::PumpUntil([&] { return window->edRepeat2->text() == "3 / 10"; },
                                           testsupport::kMustHappenMs));
        QTreeWidgetItem* node = VolumeNode(library, share.Path());
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->text(0).endsWith(" (not ready)")) << node->text(0).toStdString();
        EXPECT_TRUE(node->isDisabled());
        EXPECT_EQ(node->childCount(), 0);
        EXPECT_EQ(library.tvFolder->currentItem(), library.tvFolder->topLevelItem(0));
        EXPECT_EQ(library.ListModel()->rowCount(), 0);
        Keep(library, "library-share-not-ready");
        // A click on it chooses nothing.
        ClickNode(library, node);
        EXPECT_EQ(library.tvFolder->currentItem(), library.tvFolder->topLevelItem(0));
        EXPECT_TRUE(library.CurrentFolder().empty());
        EXPECT_FALSE(guard.Fired()) << "the library waited for the share";
    });
    guard.End();
    // The folder it could not show is still the one it opens at.
    EXPECT_EQ(LanSettings::Read(LanSettings::DesignFolder), share.Path().string());

    share.Release();
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] {
            const auto volumes = platform::MountedVolumes();
            return std::any_of(volumes.begin(), volumes.end(), [&](const platform::Volume& volume) {
                return volume.mountPoint == share.Path() && volume.ready;
            });
        },
        testsupport::kMustHappenMs));
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        EXPECT_EQ(library.CurrentFolder(), share.Path());
        QTreeWidgetItem* node = VolumeNode(library, share.Path());
        ASSERT_NE(node, nullptr);
        EXPECT_FALSE(node->isDisabled());
        EXPECT_FALSE(node->text(0).endsWith(" (not ready)"));
        ClickNode(library, node);
        EXPECT_EQ(library.CurrentFolder(), share.Path());
        EXPECT_EQ(Names(library), QStringList({"ROSE.TAP"}));
    });
}

// A share that stops answering after the library listed it, mounted in a
// folder of a disk: choosing or opening it answers at once with the share
// shown as not ready and nothing of it listed, the disk's folder lists its
// other folders with the share passed by, and a machine goes on being served
// meanwhile. Once the share answers, a click lists it as any other.
TEST_F(LibraryTest, AShareThatStopsAnsweringOnceListedHoldsOnlyItself) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share(root);
    share.AddFile("ROSE.TAP",
                  testsupport::ReadFileBytes(testsupport::WriteSampleTape(fixture.start.Path() / "ROSE.TAP")));
    const QString shareName = QString::fromStdString(share.Path().filename().string());
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    fixture.Start();
    MachineFixture::Machine machine = fixture.Connect(2);
    lan::TMDIChild* window = fixture.WaitWindow(0);
    ASSERT_NE(window, nullptr);

    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidget* tree = library.tvFolder;
        QTreeWidgetItem* disk = tree->currentItem()->parent();
        ASSERT_EQ(library::TfrmPattern::NodePath(disk), root);
        QTreeWidgetItem* drive = VolumeNode(library, share.Path());
        ASSERT_NE(drive, nullptr);
        EXPECT_FALSE(drive->isDisabled());
        const QString driveText = drive->text(0);
        // Listed while it answers.
        ClickNode(library, drive);
        EXPECT_EQ(Names(library), QStringList({"ROSE.TAP"}));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !library.IconsPending(); }, testsupport::kMustHappenMs));

        share.Hold();
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        // The disk's folder opened again by keys: its folders are listed, the share's greyed.
        ClickNode(library, disk);
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Left);
        ASSERT_FALSE(disk->isExpanded());
        QTest::keyClick(tree, Qt::Key_Right);
        WaitListed(library);
        EXPECT_FALSE(guard.Fired()) << "the library waited for the share";
        ASSERT_TRUE(disk->isExpanded());
        QStringList folders;
        for (int i = 0; i < disk->childCount(); ++i)
            folders << disk->child(i)->text(0);
        EXPECT_EQ(folders, QStringList({"designs", shareName + " (not ready)"}));
        // Greyed as a drive that is not ready.
        QTreeWidgetItem* shareFolder = disk->child(1);
        EXPECT_EQ(shareFolder->foreground(0).color(), tree->palette().color(QPalette::Disabled, QPalette::Text));
        EXPECT_EQ(disk->child(0)->childCount(), 1); // designs keeps its folder "sub"

        // The share's drive chosen by the mouse and opened by a key: not ready, nothing listed.
        ClickNode(library, drive);
        WaitListed(library);
        EXPECT_EQ(library.CurrentFolder(), share.Path());
        EXPECT_EQ(library.ListModel()->rowCount(), 0);
        EXPECT_EQ(drive->text(0), driveText + " (not ready)");
        EXPECT_EQ(library.StatusPanel(0)->text(), QString::fromStdString(share.Path().string()) + " (not ready)");
        QTest::keyClick(tree, Qt::Key_Right);
        WaitListed(library);
        EXPECT_FALSE(drive->isExpanded());
        EXPECT_FALSE(guard.Fired()) << "the library waited for the share";

        // The machine's state shows in its window while the share holds.
        machine.Send({0x55, 0x3E, 0x55, 0x4D, 0x07, 0x00, 0x44, 0x44, 0x46, 0x0A, 0x00, 0x02, 0x00});
        EXPECT_TRUE(testsupport::PumpUntil([&] { return window->edRepeat2->text() == "3 / 10"; },
                                           testsupport::kMustHappenMs));
        EXPECT_GE(share.Waiting(), 1);
        Keep(library, "library-share-stopped");
        guard.End();
        EXPECT_FALSE(guard.Fired()) << "the library waited for the share";

        // Once it answers, a click on the chosen drive lists it, and so does one on its folder.
        share.Release();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !platform::IsSilent(share.Path()); },
                                           testsupport::kMustHappenMs));
        ClickNode(library, drive);
        EXPECT_EQ(Names(library), QStringList({"ROSE.TAP"}));
        EXPECT_EQ(drive->text(0), driveText);
        QTest::keyClick(tree, Qt::Key_Right);
        WaitListed(library);
        EXPECT_EQ(drive->childCount(), 0);
        ClickNode(library, shareFolder);
        EXPECT_EQ(Names(library), QStringList({"ROSE.TAP"}));
        EXPECT_EQ(shareFolder->text(0), shareName);
        EXPECT_EQ(library.CurrentFolder(), share.Path());
    });
}

// Two shares mounted in a folder of a disk: one answering each call after
// 0.7 s as the library opens, which is a drive like any other, and one of a
// server that went after the library listed it: the folder opened again by
// keys lists its folders, the share that went passed by as not ready.
TEST_F(LibraryTest, ASlowShareIsReadyAndAFolderListsItsFoldersWithAShareThatWentPassedBy) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder slow(root);
    testsupport::TStuckFolder gone(root);
    const QString slowName = QString::fromStdString(slow.Path().filename().string());
    const QString goneName = QString::fromStdString(gone.Path().filename().string());
    QStringList expected = {slowName, goneName + " (not ready)"};
    std::sort(expected.begin(), expected.end());
    expected.prepend("designs");
    fixture.Start();

    slow.AnswerSlowly(std::chrono::milliseconds(700));
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidgetItem* slowDrive = VolumeNode(library, slow.Path());
        ASSERT_NE(slowDrive, nullptr);
        EXPECT_FALSE(slowDrive->isDisabled());
        EXPECT_FALSE(slowDrive->text(0).endsWith(" (not ready)")) << slowDrive->text(0).toStdString();
        slow.AnswerSlowly(std::chrono::milliseconds(0));

        QTreeWidget* tree = library.tvFolder;
        QTreeWidgetItem* disk = VolumeNode(library, root);
        ASSERT_NE(disk, nullptr);
        gone.Hold();
        testsupport::TReleaseAtDeadline guard(gone, std::chrono::milliseconds(testsupport::kMustHappenMs));
        ClickNode(library, disk);
        ASSERT_FALSE(disk->isExpanded());
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Right);
        WaitListed(library);
        ASSERT_TRUE(disk->isExpanded());
        EXPECT_FALSE(disk->text(0).endsWith(" (not ready)")) << disk->text(0).toStdString();
        QStringList folders;
        for (int i = 0; i < disk->childCount(); ++i)
            folders << disk->child(i)->text(0);
        EXPECT_EQ(folders, expected);
        EXPECT_FALSE(guard.Fired()) << "the library waited for a share";
    });
}

// The library ends while a share holds the listing of a folder and the read
// of a design's icon (closed by the end of the program at a system
// shutdown): nothing waits for the share, and what the held calls leave
// when they end later touches nothing of the window.
TEST_F(LibraryTest, TheProgramEndsWhileAShareHoldsTheLibrarysCalls) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    // The share answers until a design is read: from then on it holds everything.
    share.HoldAfterReads(0);
    share.AddFile("TULIP.TAP", testsupport::ReadFileBytes(testsupport::WriteSampleTape(root / "TULIP.TAP")));
    LanSettings::Write(LanSettings::DesignFolder, share.Path().string());
    fixture.Start();
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    const platform::ShutdownSignals shutdown([&] { fixture.form->EndAtShutdown(); });
    int result = -1;
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        EXPECT_EQ(library.CurrentFolder(), share.Path());
        EXPECT_EQ(Names(library), QStringList({"TULIP.TAP"}));
        // The icon's read waits.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return share.Waiting() >= 1; }, testsupport::kMustHappenMs));
        EXPECT_TRUE(library.IconsPending());
        // The share chosen again waits for nothing.
        ClickNode(library, library.tvFolder->topLevelItem(0));
        ClickNode(library, VolumeNode(library, share.Path()));
        EXPECT_FALSE(guard.Fired()) << "the library waited for the share";
        EXPECT_EQ(library.ListModel()->rowCount(), 0);
        // The read and the listing (and what other programs probe).
        EXPECT_TRUE(testsupport::PumpUntil([&] { return share.Waiting() >= 2; }, testsupport::kMustHappenMs));
        QTimer::singleShot(0, &library, [] { ::kill(::getpid(), SIGTERM); });
        result = library.exec();
    });
    EXPECT_TRUE(shutdown.Received());
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(fixture.form->isVisible());
    EXPECT_FALSE(guard.Fired()) << "the program's end waited for the share";
    guard.End();

    // The held calls end after the window: they leave nothing it would read.
    share.Release();
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !platform::IsSilent(share.Path()) && share.Waiting() == 0; },
                                       testsupport::kMustHappenMs));
}

// Acts on the operator's wait box ("FileWaitBox") from the loop that shows
// it: act(box) is asked every 10 ms while the box is up, until it says done.
class OnWaitBox : public QObject {
public:
    explicit OnWaitBox(std::function<bool(QDialog&)> act) : act_(std::move(act)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QDialog*>(window);
                    box && box->objectName() == "FileWaitBox" && box->isVisible()) {
                    seen_ = true;
                    if (act_(*box)) {
                        done_ = true;
                        timer_.stop();
                    }
                    return;
                }
        });
        timer_.start(10);
    }
    bool Seen() const { return seen_; }
    bool Done() const { return done_; }
    static bool ClickCancel(QDialog& box) {
        QTest::mouseClick(box.findChild<QPushButton*>("FileWaitCancel"), Qt::LeftButton);
        return true;
    }

private:
    std::function<bool(QDialog&)> act_;
    QTimer timer_;
    bool seen_ = false;
    bool done_ = false;
};

namespace {
// What the library's commands on a share work with: the design abc.tap and
// its information file in the library's folder, ROSE.TAP in the start
// folder with the information file it has on the share, and that one as a
// rename to TULIP writes it.
struct CommandFiles {
    CommandFiles(const fs::path& designs, const fs::path& start) {
        testsupport::WriteSampleTape(designs / "abc.tap");
        testsupport::WriteFileBytes(designs / "abc.qm1", info);
        rose = testsupport::ReadFileBytes(testsupport::WriteSampleTape(start / "ROSE.TAP"));
        for (std::size_t i = 0; i < 8; ++i)
            tulipInfo[240 + i] = static_cast<unsigned char>("TULIP   "[i]);
    }
    const std::vector<unsigned char> info = std::vector<unsigned char>(3072, 0x22);
    std::vector<unsigned char> rose;
    const std::vector<unsigned char> roseInfo = std::vector<unsigned char>(3072, 0x33);
    std::vector<unsigned char> tulipInfo = roseInfo;
};
} // namespace

// The library's commands (paste, drop, delete, rename, and the properties,
// which read the design) on a share that answered when it was listed and
// then stops, from its first call on or in the middle of the change (as the
// design or its information file is written or renamed, as the design is
// removed): the operator waits with a box he may cancel while the window's
// thread goes on (a machine is served), and clicks Cancel. Once the share
// answers, the change was never made (what was written is undone), or, for
// a delete whose design had gone and a paste and a rename held at the call
// that makes its record visible, finished: no hidden file, no half file.
// One paste is waited for until the share is told not ready.
TEST_F(LibraryTest, ACommandOnAShareThatStopsAnsweringIsCancelledOrToldNotReadyAndLeavesItWholeOrAsItWas) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    enum class Command { Paste, Drop, Delete, Rename, Property };
    using Files = std::map<std::string, std::vector<unsigned char>>;
    const struct Case {
        Command command;
        const char* holdAt; // "": every call from the command's first on
        int nth;
        bool finished; // the change is whole afterwards; else never made
        bool cancel;   // else waited for until told not ready
    } cases[] = {{Command::Paste, "", 0, false, true},        {Command::Paste, "create", 1, false, false},
                 {Command::Paste, "create", 2, false, true},  {Command::Paste, "rename", 1, true, true},
                 {Command::Drop, "", 0, false, true},         {Command::Delete, "", 0, false, true},
                 {Command::Delete, "unlink", 1, true, true},  {Command::Rename, "", 0, false, true},
                 {Command::Rename, "rename", 1, true, true},  {Command::Rename, "create", 1, false, true},
                 {Command::Property, "", 0, false, true}};
    const CommandFiles files(designs, fixture.start.Path());
    const auto& info = files.info;
    const auto& rose = files.rose;
    const auto& roseInfo = files.roseInfo;
    const auto& tulipInfo = files.tulipInfo;
    fixture.Start();
    MachineFixture::Machine machine = fixture.Connect(2);
    lan::TMDIChild* window = fixture.WaitWindow(0);
    ASSERT_NE(window, nullptr);
    inner = [](QDialog& dialog) {
        // No information window opens for a design whose folder does not answer.
        EXPECT_EQ(qobject_cast<library::TfrmFileInfo*>(&dialog), nullptr);
        return RenameTo(dialog, "TULIP");
    };
    const auto dropOn = [](library::TfrmPattern& library, QTreeWidgetItem* node) {
        std::unique_ptr<QMimeData> data(
            library.ListModel()->mimeData(library.ListView1->selectionModel()->selectedIndexes()));
        library.tvFolder->scrollToItem(node);
        const QPoint at = library.tvFolder->visualItemRect(node).center();
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(library.tvFolder->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(library.tvFolder->viewport(), &move);
        QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(library.tvFolder->viewport(), &drop);
        // The copy runs once the drop is over.
        QCoreApplication::processEvents();
        return move.isAccepted();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << int(c.command) << ", held at \"" << c.holdAt << "\" "
                                        << c.nth);
        testsupport::TStuckFolder share;
        share.AddFile("ROSE.TAP", rose);
        share.AddFile("ROSE.QM1", roseInfo);
        const Files before = share.Files();
        Files changed;
        if (c.command == Command::Paste || c.command == Command::Drop) {
            changed = before;
            changed["abc.tap"] = testsupport::ReadFileBytes(designs / "abc.tap");
            changed["abc.qm1"] = info;
        } else if (c.command == Command::Rename) {
            changed = {{"TULIP.TAP", rose}, {"TULIP.QM1", tulipInfo}};
        }
        const std::string notAnswering = share.Path().string() + " is not accessible.\nThe device is not ready.";
        std::optional<testsupport::TReleaseAtDeadline> guard;
        LanSettings::Write(LanSettings::DesignFolder, designs.string());
        WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
            QTreeWidgetItem* designsNode = library.tvFolder->currentItem();
            QTreeWidgetItem* drive = VolumeNode(library, share.Path());
            ASSERT_NE(drive, nullptr);
            ClickItem(library, "abc.tap");
            library.Action("Copy1")->trigger();
            // Listed while it answers.
            ClickNode(library, drive);
            ASSERT_EQ(Names(library), QStringList({"ROSE.TAP"}));
            ASSERT_TRUE(testsupport::PumpUntil([&] { return !library.IconsPending(); }, testsupport::kMustHappenMs));
            if (c.command == Command::Drop) {
                ClickNode(library, designsNode);
                ClickItem(library, "abc.tap");
            } else if (c.command != Command::Paste) {
                ClickItem(library, "ROSE.TAP");
            }
            if (*c.holdAt)
                share.HoldAtCall(c.holdAt, c.nth);
            else
                share.Hold();
            guard.emplace(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
            boxTexts.clear();
            AnswerBoxes(platform::IdYes);
            // A machine reports while the share holds.
            window->edRepeat2->clear();
            machine.Send({0x55, 0x3E, 0x55, 0x4D, 0x07, 0x00, 0x44, 0x44, 0x46, 0x0A, 0x00, 0x02, 0x00});
            bool served = false;
            OnWaitBox onBox([&](QDialog& box) {
                served = served || window->edRepeat2->text() == "3 / 10";
                return c.cancel && served && share.Waiting() >= 1 && OnWaitBox::ClickCancel(box);
            });
            testsupport::MainThreadWaits waits;
            switch (c.command) {
            case Command::Paste:
                library.Action("Paste1")->trigger();
                break;
            case Command::Drop:
                EXPECT_TRUE(dropOn(library, drive));
                break;
            case Command::Delete:
                library.Action("Delete1")->trigger();
                break;
            case Command::Rename:
                library.Action("RenameN1")->trigger();
                break;
            case Command::Property:
                library.Action("Property1")->trigger();
                break;
            }
            EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
            EXPECT_FALSE(guard->Fired()) << "the command waited for the share";
            EXPECT_TRUE(onBox.Seen());
            EXPECT_TRUE(served) << "no machine was served while the share held";
            EXPECT_GE(share.Waiting(), 1);
            const bool told = std::find(boxTexts.begin(), boxTexts.end(), notAnswering) != boxTexts.end();
            if (c.cancel) {
                // Given up: nothing to tell.
                EXPECT_FALSE(told);
                return;
            }
            EXPECT_TRUE(told) << (boxTexts.empty() ? std::string("no box") : boxTexts.back());
            // Shown not ready, it takes nothing.
            WaitListed(library);
            EXPECT_TRUE(drive->text(0).endsWith(" (not ready)")) << drive->text(0).toStdString();
            boxTexts.clear();
            ClickNode(library, drive);
            WaitListed(library);
            EXPECT_EQ(library.ListModel()->rowCount(), 0);
            EXPECT_FALSE(library.Action("Paste1")->isEnabled());
            EXPECT_FALSE(library.Action("Delete1")->isEnabled());
            EXPECT_FALSE(library.Action("RenameN1")->isEnabled());
            EXPECT_TRUE(boxTexts.empty()) << boxTexts.front();
            EXPECT_FALSE(guard->Fired()) << "the library waited for the share";
        });
        ASSERT_TRUE(guard);
        guard->End();
        // Once it answers, the work left alone ends.
        share.Release();
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] { return !platform::IsSilent(share.Path()) && share.Waiting() == 0; }, testsupport::kMustHappenMs));
        // Its undo (or end) runs on the work's thread, which nothing waits for.
        const Files& expected = c.finished ? changed : before;
        testsupport::PumpUntil([&] { return share.Files() == expected; }, testsupport::kMustHappenMs);
        EXPECT_EQ(share.Files(), expected);
    }
}

// The library's paste, delete and rename of a design with its information
// file on a share, given up while the change waits right before its record
// is made (its new files whole under hidden names) or right after (nothing
// visible changed yet): by Cancel in the box that shows it waits, or by
// waiting until the share is told not ready. Given up before, the operator
// is told nothing (Cancel) or that the folder does not answer, and once the
// change goes on the share holds what it held, byte for byte, with nothing
// of the change beside it; given up after, he is told that the change will
// be made once the folder answers, and it is. (A delete or a rename writes
// no new file before its record: its record is the first thing it makes.)
TEST_F(LibraryTest, ACommandGivenUpBeforeItsRecordIsNeverMadeAndOneGivenUpAfterIsToldItWillBeMade) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    enum class Command { Paste, Delete, Rename };
    using Files = std::map<std::string, std::vector<unsigned char>>;
    const struct Case {
        Command command;
        bool cancel; // else waited for until told not ready
        bool afterRecord;
    } cases[] = {{Command::Paste, true, false}, {Command::Paste, false, false}, {Command::Paste, true, true},
                 {Command::Paste, false, true}, {Command::Rename, true, true},   {Command::Rename, false, true},
                 {Command::Delete, true, true}, {Command::Delete, false, true}};
    const std::string madeLater = "The folder does not answer. The change will be made as soon as it answers.";
    const CommandFiles files(designs, fixture.start.Path());
    const auto& info = files.info;
    const auto& rose = files.rose;
    const auto& roseInfo = files.roseInfo;
    const auto& tulipInfo = files.tulipInfo;
    fixture.Start();
    inner = [](QDialog& dialog) { return RenameTo(dialog, "TULIP"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << int(c.command) << (c.cancel ? ", cancel" : ", not ready")
                                        << (c.afterRecord ? ", after" : ", before") << " its record");
        testsupport::TStuckFolder share;
        share.AddFile("ROSE.TAP", rose);
        share.AddFile("ROSE.QM1", roseInfo);
        const Files before = share.Files();
        Files changed;
        std::vector<std::string> told;
        switch (c.command) {
        case Command::Paste:
            changed = before;
            changed["abc.tap"] = testsupport::ReadFileBytes(designs / "abc.tap");
            changed["abc.qm1"] = info;
            told = {"Copy. Sure?"};
            break;
        case Command::Delete:
            told = {"Sure? Delete"};
            break;
        case Command::Rename:
            changed = {{"TULIP.TAP", rose}, {"TULIP.QM1", tulipInfo}};
            break;
        }
        if (c.afterRecord)
            told.push_back(madeLater);
        else if (!c.cancel)
            told.push_back(share.Path().string() + " is not accessible.\nThe device is not ready.");
        // The design's new file is written first, then its information file's.
        testsupport::TPlacementHold hold(c.afterRecord ? TPlaceStep::Committed : TPlaceStep::Written,
                                         c.afterRecord ? 1 : 2);
        LanSettings::Write(LanSettings::DesignFolder, designs.string());
        WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
            QTreeWidgetItem* drive = VolumeNode(library, share.Path());
            ASSERT_NE(drive, nullptr);
            ClickItem(library, "abc.tap");
            library.Action("Copy1")->trigger();
            ClickNode(library, drive);
            ASSERT_EQ(Names(library), QStringList({"ROSE.TAP"}));
            if (c.command != Command::Paste)
                ClickItem(library, "ROSE.TAP");
            boxTexts.clear();
            AnswerBoxes(platform::IdYes);
            // Cancel once the box has shown the held change for a while.
            QElapsedTimer shown;
            OnWaitBox onBox([&](QDialog& box) {
                if (!hold.Held())
                    return false;
                if (!shown.isValid())
                    shown.start();
                return c.cancel && shown.elapsed() >= 300 && OnWaitBox::ClickCancel(box);
            });
            library.Action(c.command == Command::Paste    ? "Paste1"
                           : c.command == Command::Delete ? "Delete1"
                                                          : "RenameN1")
                ->trigger();
            EXPECT_TRUE(onBox.Seen());
            EXPECT_EQ(onBox.Done(), c.cancel);
            EXPECT_TRUE(hold.Held()) << "the command was not held when it was given up";
            EXPECT_EQ(boxTexts, told);
        });
        // The change goes on alone to its end: its hidden files and record (a
        // file in a folder) go.
        hold.Release();
        const auto ended = [&] {
            const auto files = share.Files();
            return std::none_of(files.begin(), files.end(), [](const auto& file) { return file.first[0] == '.'; });
        };
        EXPECT_TRUE(testsupport::PumpUntil(ended, testsupport::kMustHappenMs)) << share.Files().size();
        EXPECT_EQ(share.Files(), c.afterRecord ? changed : before);
    }
}

// The library's delete and rename of a design on a share that holds the
// call that makes the change (its record's rename into its place): the
// operator reads the box for a while and cancels, and is told that the
// folder does not answer and that whether the change was made is told once
// it answers. Then the share answers that call: refused, he reads the
// library's failure and the list and the share show the design as it was;
// made, he reads that the change will be made, and the list and the share
// show it made.
TEST_F(LibraryTest, ADeleteOrRenameGivenUpWhileTheShareHoldsTheCallThatMakesItIsToldHowItWentOnceItAnswers) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    using Files = std::map<std::string, std::vector<unsigned char>>;
    const struct Case {
        bool rename; // else a delete
        bool refused; // else made
    } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    const std::string known = "The folder does not answer. Whether the change was made will be told as soon as it answers.";
    const std::string madeLater = "The folder does not answer. The change will be made as soon as it answers.";
    const std::string failed = "The file could not be changed: the folder did not make the change";
    const CommandFiles files(designs, fixture.start.Path());
    // The held call is waited for until the operator cancels, however late a busy machine lets him.
    library::SetCommandPatience(std::chrono::milliseconds(testsupport::kMustHappenMs));
    const std::shared_ptr<void> patience(nullptr, [](void*) { library::SetCommandPatience(platform::kNotReadyWait); });
    fixture.Start();
    inner = [](QDialog& dialog) { return RenameTo(dialog, "TULIP"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.rename ? "rename" : "delete") << (c.refused ? ", refused" : ", made"));
        testsupport::TStuckFolder share;
        share.AddFile("ROSE.TAP", files.rose);
        share.AddFile("ROSE.QM1", files.roseInfo);
        const Files before = share.Files();
        const Files changed = c.rename ? Files{{"TULIP.TAP", files.rose}, {"TULIP.QM1", files.tulipInfo}} : Files{};
        share.HoldOneCall("rename", 1, ".making");
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        LanSettings::Write(LanSettings::DesignFolder, designs.string());
        WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
            ClickNode(library, VolumeNode(library, share.Path()));
            ASSERT_EQ(Names(library), QStringList({"ROSE.TAP"}));
            ClickItem(library, "ROSE.TAP");
            boxTexts.clear();
            AnswerBoxes(platform::IdYes);
            QElapsedTimer shown;
            OnWaitBox onBox([&](QDialog& box) {
                if (share.HeldCalls() < 1)
                    return false;
                if (!shown.isValid())
                    shown.start();
                return shown.elapsed() >= 300 && OnWaitBox::ClickCancel(box);
            });
            library.Action(c.rename ? "RenameN1" : "Delete1")->trigger();
            EXPECT_TRUE(onBox.Done());
            std::vector<std::string> told = c.rename ? std::vector<std::string>{} : std::vector<std::string>{"Sure? Delete"};
            told.push_back(known);
            EXPECT_EQ(boxTexts, told);
            EXPECT_EQ(share.HeldCalls(), 1);

            if (c.refused)
                share.FailHeldCall(EACCES);
            else
                share.ReleaseHeldCall();
            told.push_back(c.refused ? failed : madeLater);
            EXPECT_TRUE(testsupport::PumpUntil([&] { return boxTexts.size() >= told.size(); }, testsupport::kMustHappenMs));
            EXPECT_EQ(boxTexts, told);
            const QStringList shownNow = c.refused ? QStringList{"ROSE.TAP"} : c.rename ? QStringList{"TULIP.TAP"} : QStringList{};
            EXPECT_TRUE(testsupport::PumpUntil([&] { return !library.Reading() && Names(library) == shownNow; },
                                               testsupport::kMustHappenMs))
                << Names(library).join(", ").toStdString();
        });
        EXPECT_FALSE(guard.Fired()) << "the share was let go at the deadline";
        guard.End();
        const auto ended = [&] {
            const auto now = share.Files();
            return std::none_of(now.begin(), now.end(), [](const auto& file) { return file.first[0] == '.'; });
        };
        EXPECT_TRUE(testsupport::PumpUntil(ended, testsupport::kMustHappenMs)) << share.Files().size();
        EXPECT_EQ(share.Files(), c.refused ? before : changed);
    }
}

// The library's delete and rename of a design on a share that holds the
// change right after its record was made, or holds the call that makes the
// record (answered made or refused). The operator cancels in the wait box and
// reads the information box for a while; the share answers meanwhile: the
// open box then reads whether the change was made, nothing else is told after
// he presses OK, and the list and the share show the change exactly when he
// read that it was made.
TEST_F(LibraryTest, TheBoxOfAGivenUpDeleteOrRenameReadsItsOutcomeOnceTheShareAnswersWhileItIsOpen) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    using Files = std::map<std::string, std::vector<unsigned char>>;
    const std::string known = "The folder does not answer. Whether the change was made will be told as soon as it answers.";
    const std::string madeLater = "The folder does not answer. The change will be made as soon as it answers.";
    const struct Case {
        const char* what;
        bool rename;          // else a delete
        bool heldAfterRecord; // else the call that makes the record is held
        bool refused;         // that call is answered with a failure
        std::string opened;
        std::string outcome;
    } cases[] = {{"delete held after its record", false, true, false, madeLater, "The change was made."},
                 {"rename's record made", true, false, false, known, "The change was made."},
                 {"delete's record refused", false, false, true, known, "The change was not made."}};
    const CommandFiles files(designs, fixture.start.Path());
    // The held call is waited for until the operator cancels, however late a busy machine lets him.
    library::SetCommandPatience(std::chrono::milliseconds(testsupport::kMustHappenMs));
    const std::shared_ptr<void> patience(nullptr, [](void*) { library::SetCommandPatience(platform::kNotReadyWait); });
    fixture.Start();
    inner = [](QDialog& dialog) { return RenameTo(dialog, "TULIP"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TStuckFolder share;
        share.AddFile("ROSE.TAP", files.rose);
        share.AddFile("ROSE.QM1", files.roseInfo);
        const Files before = share.Files();
        const Files changed = c.rename ? Files{{"TULIP.TAP", files.rose}, {"TULIP.QM1", files.tulipInfo}} : Files{};
        std::optional<testsupport::TPlacementHold> hold;
        if (c.heldAfterRecord)
            hold.emplace(TPlaceStep::Committed, 1);
        else
            share.HoldOneCall("rename", 1, ".making");
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        LanSettings::Write(LanSettings::DesignFolder, designs.string());
        WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
            ClickNode(library, VolumeNode(library, share.Path()));
            ASSERT_EQ(Names(library), QStringList({"ROSE.TAP"}));
            ClickItem(library, "ROSE.TAP");
            boxTexts.clear();
            // The operator reads the box; the share answers while it is open.
            std::string read;
            platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
                boxTexts.push_back(box.text);
                if (!box.liveText)
                    return int(platform::IdYes);
                if (hold)
                    hold->Release();
                else if (c.refused)
                    share.FailHeldCall(EACCES);
                else
                    share.ReleaseHeldCall();
                testsupport::PumpUntil([&] { return box.liveText->Text() == c.outcome; }, testsupport::kMustHappenMs);
                read = box.liveText->Text();
                return int(platform::IdOk);
            });
            QElapsedTimer shown;
            OnWaitBox onBox([&](QDialog& box) {
                if (hold ? !hold->Held() : share.HeldCalls() < 1)
                    return false;
                if (!shown.isValid())
                    shown.start();
                return shown.elapsed() >= 300 && OnWaitBox::ClickCancel(box);
            });
            library.Action(c.rename ? "RenameN1" : "Delete1")->trigger();
            EXPECT_TRUE(onBox.Done());
            std::vector<std::string> told = c.rename ? std::vector<std::string>{} : std::vector<std::string>{"Sure? Delete"};
            told.push_back(c.opened);
            EXPECT_EQ(read, c.outcome);
            const QStringList shownNow = c.refused ? QStringList{"ROSE.TAP"} : c.rename ? QStringList{"TULIP.TAP"} : QStringList{};
            EXPECT_TRUE(testsupport::PumpUntil([&] { return !library.Reading() && Names(library) == shownNow; },
                                               testsupport::kMustHappenMs))
                << Names(library).join(", ").toStdString();
            // Told once: the outcome he read is not told again.
            EXPECT_EQ(boxTexts, told);
        });
        EXPECT_FALSE(guard.Fired()) << "the share was let go at the deadline";
        guard.End();
        const auto ended = [&] {
            const auto now = share.Files();
            return std::none_of(now.begin(), now.end(), [](const auto& file) { return file.first[0] == '.'; });
        };
        EXPECT_TRUE(testsupport::PumpUntil(ended, testsupport::kMustHappenMs)) << share.Files().size();
        EXPECT_EQ(share.Files(), c.refused ? before : changed);
    }
}

// The library's commands on a share that answers each call only slowly
// (after 0.1 s: a paste makes some forty calls): each is carried out, the
// operator waiting with the wait cursor and then a box, and the window's
// thread is never away from its events for long, on a share that renames
// and links as many do. (A drop copies as a paste does.)
TEST_F(LibraryTest, CommandsOnAShareAnsweringEachCallSlowlyAreCarriedOutWithoutHoldingTheWindow) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    enum class Command { Paste, Delete, Rename, Property };
    using Files = std::map<std::string, std::vector<unsigned char>>;
    testsupport::WriteSampleTape(designs / "abc.tap");
    const auto rose = testsupport::ReadFileBytes(testsupport::WriteSampleTape(fixture.start.Path() / "ROSE.TAP"));
    const auto abc = testsupport::ReadFileBytes(designs / "abc.tap");
    const struct Case {
        Command command;
        Files after;
    } cases[] = {{Command::Paste, {{"ROSE.TAP", rose}, {"abc.tap", abc}}},
                 {Command::Delete, {}},
                 {Command::Rename, {{"TULIP.TAP", rose}}},
                 {Command::Property, {{"ROSE.TAP", rose}}}};
    fixture.Start();
    bool infoShown = false;
    inner = [&](QDialog& dialog) {
        if (auto* info = qobject_cast<library::TfrmFileInfo*>(&dialog)) {
            infoShown = info->edFileName->text() == "ROSE.TAP";
            return 0;
        }
        return RenameTo(dialog, "TULIP");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << int(c.command));
        testsupport::TStuckFolder share;
        // As many shares answer: no rename that must not replace, and a hard
        // link made as a file of its own number.
        share.NoRenameFlag();
        share.LinksOfTheirOwnNumber();
        share.AddFile("ROSE.TAP", rose);
        infoShown = false;
        LanSettings::Write(LanSettings::DesignFolder, designs.string());
        WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
            QTreeWidgetItem* drive = VolumeNode(library, share.Path());
            ASSERT_NE(drive, nullptr);
            ClickItem(library, "abc.tap");
            library.Action("Copy1")->trigger();
            ClickNode(library, drive);
            ASSERT_EQ(Names(library), QStringList({"ROSE.TAP"}));
            ASSERT_TRUE(testsupport::PumpUntil([&] { return !library.IconsPending(); }, testsupport::kMustHappenMs));
            if (c.command != Command::Paste) {
                ClickItem(library, "ROSE.TAP");
            }
            // The share turns slow after it was listed.
            share.AnswerSlowly(std::chrono::milliseconds(100));
            boxTexts.clear();
            AnswerBoxes(platform::IdYes);
            testsupport::MainThreadWaits waits;
            switch (c.command) {
            case Command::Paste:
                library.Action("Paste1")->trigger();
                break;
            case Command::Delete:
                library.Action("Delete1")->trigger();
                break;
            case Command::Rename:
                library.Action("RenameN1")->trigger();
                break;
            case Command::Property:
                library.Action("Property1")->trigger();
                break;
            }
            EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
            // Only the commands' own questions: nothing said the share did not answer.
            for (const std::string& text : boxTexts) {
                EXPECT_EQ(text.find("not accessible"), std::string::npos) << text;
            }
            share.AnswerSlowly(std::chrono::milliseconds(0));
        });
        EXPECT_EQ(infoShown, c.command == Command::Property);
        EXPECT_EQ(share.Files(), c.after);
    }
}

// The session ends as the operator says Yes to a paste onto a share that
// has stopped answering: the program ends as it does at any shutdown,
// without waiting for the share, and the share is left as it was.
TEST_F(LibraryTest, AShutdownDuringAPasteOntoAShareThatStopsAnsweringEndsTheProgram) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    testsupport::WriteSampleTape(designs / "abc.tap");
    testsupport::WriteFileBytes(designs / "abc.qm1", std::vector<unsigned char>(3072, 0x22));
    const auto before = share.Files();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    fixture.Start();
    const platform::ShutdownSignals shutdown([&] { fixture.form->EndAtShutdown(); });
    std::optional<testsupport::TReleaseAtDeadline> guard;
    int result = -1;
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        ClickItem(library, "abc.tap");
        library.Action("Copy1")->trigger();
        ClickNode(library, VolumeNode(library, share.Path()));
        ASSERT_EQ(library.CurrentFolder(), share.Path());
        share.Hold();
        guard.emplace(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
            boxTexts.push_back(box.text);
            if (box.text == "Copy. Sure?")
                ::kill(::getpid(), SIGTERM);
            return platform::IdYes;
        });
        QTimer::singleShot(0, &library, [&library] { library.Action("Paste1")->trigger(); });
        result = library.exec();
    });
    EXPECT_TRUE(shutdown.Received());
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(fixture.form->isVisible());
    ASSERT_TRUE(guard);
    EXPECT_FALSE(guard->Fired()) << "the program's end waited for the share";
    guard->End();
    share.Release();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !platform::IsSilent(share.Path()) && share.Waiting() == 0; },
                                       testsupport::kMustHappenMs));
    EXPECT_EQ(share.Files(), before);
}

// True once a process's main thread has ended (its process may still wait
// for a call of another thread of it).
bool MainThreadEnded(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'Z';
}

// Set in the run of this test program that the next test starts and ends:
// the command its operator gives ("delete" or "rename").
constexpr const char* kHeldCommand = "QIMRA_HELD_COMMAND";

// The program's end by a system shutdown while a share holds the library's
// delete or rename of x.tap and x.qm1: the program, a process of its own on
// the share that the test serves, ends as at any shutdown, with status 0 and
// its machine's log whole, while the share still holds the call; once the
// share answers again, the next listing of the folder (as the program's next
// run makes it) leaves the design and its information file together: both
// as they were, or both deleted or renamed.
TEST_F(LibraryTest, ASignalWhileAShareHoldsADeleteOrRenameLeavesTheDesignWithItsInformationFile) {
    if (const char* command = std::getenv(kHeldCommand)) {
        // The program: the operator deletes x.tap (Yes to the question) or
        // renames it to nw, and the signal comes while the share holds it.
        const bool rename = std::string(command) == "rename";
        LanSettings::Write(LanSettings::DesignFolder, std::getenv(testsupport::TStuckFolder::kLentFolderVariable));
        MachineFixture::Machine m2;
        ASSERT_TRUE(fixture.StartWithM2LoggedIn(m2));
        const fs::path log = fixture.start.Path() / "M2.lgh";
        // As the program's entry has it.
        const auto shutdown = fixture.EndAtSignalsAsTheProgram();
        AnswerBoxes(platform::IdYes);
        inner = [](QDialog& dialog) { return RenameTo(dialog, "nw"); };
        // The held call is waited for until the signal comes, however late a
        // busy machine lets it come.
        library::SetCommandPatience(std::chrono::milliseconds(testsupport::kMustHappenMs));
        int result = -1;
        WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
            ClickItem(library, "x.tap");
            QTimer::singleShot(0, &library, [&library, rename] {
                library.Action(rename ? "RenameN1" : "Delete1")->trigger();
            });
            result = library.exec();
        });
        EXPECT_TRUE(shutdown->Received());
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_FALSE(fixture.form->isVisible());
        EXPECT_EQ(boxTexts, rename ? std::vector<std::string>{} : std::vector<std::string>{"Sure? Delete"});
        EXPECT_EQ(LineTexts(log), (std::vector<std::string>{"Log-out", "Log-in"}));
        return;
    }

    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    using Files = std::map<std::string, std::vector<unsigned char>>;
    const auto design = testsupport::ReadFileBytes(testsupport::WriteSampleTape(fixture.start.Path() / "S.TAP"));
    std::vector<unsigned char> info(3072, 0x22);
    std::vector<unsigned char> renamedInfo = info;
    for (std::size_t i = 0; i < 8; ++i) {
        info[240 + i] = static_cast<unsigned char>("x       "[i]);
        renamedInfo[240 + i] = static_cast<unsigned char>("nw      "[i]);
    }
    const Files before{{"x.tap", design}, {"x.qm1", info}};
    const struct Case {
        const char* command;
        const char* holdAt; // the share holds from this call of the command on
        int nth;
        Files done;
    } cases[] = {
        {"delete", "unlink", 1, {}}, // the design's removal
        {"rename", "unlink", 1, {{"nw.tap", design}, {"nw.qm1", renamedInfo}}},
        {"rename", "rename", 2, {{"nw.tap", design}, {"nw.qm1", renamedInfo}}}, // a rename held halfway
    };
    // A run of the program for each case, all started at once, each on a
    // share of its own. Whatever fails, a share answers before its program
    // is waited for: a process cannot end while a call of it is held.
    struct TRun {
        testsupport::TStuckFolder share;
        QProcess program;
        std::string said;
        ~TRun() {
            share.Release();
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(testsupport::kMustHappenMs);
            }
        }
        bool Running() {
            said += program.readAll().toStdString();
            return program.state() != QProcess::NotRunning;
        }
    };
    const testing::TestInfo* self = testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::unique_ptr<TRun>> runs;
    for (const Case& c : cases) {
        TRun& run = *runs.emplace_back(std::make_unique<TRun>());
        for (const auto& [name, bytes] : before)
            run.share.AddFile(name, bytes);
        run.share.HoldAtCall(c.holdAt, c.nth);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kHeldCommand, c.command);
        environment.insert(testsupport::TStuckFolder::kLentFolderVariable,
                           QString::fromStdString(run.share.Path().string()));
        // The leak checker at a program's end stops its threads and lets them
        // go on once it has looked: the command's thread would carry on once
        // the share answers, where a program's end stops it for good.
        const QString asan = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS", asan.isEmpty() ? "detect_leaks=0" : asan + ":detect_leaks=0");
        run.program.setProcessEnvironment(environment);
        run.program.setProcessChannelMode(QProcess::MergedChannels);
        run.program.start(QCoreApplication::applicationFilePath(),
                          {QString("--gtest_filter=%1.%2").arg(self->test_suite_name(), self->name())});
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        testsupport::TStuckFolder& share = runs[i]->share;
        QProcess& program = runs[i]->program;
        std::string& said = runs[i]->said;
        const auto running = [&run = *runs[i]] { return run.Running(); };
        SCOPED_TRACE(testing::Message() << c.command << ", held at " << c.holdAt << " " << c.nth);
        ASSERT_TRUE(program.waitForStarted(testsupport::kMustHappenMs));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !running() || share.Waiting() >= 1; },
                                           testsupport::kMustHappenMs));
        ASSERT_TRUE(running()) << said;
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        // The program ends while the share still holds the call: its main
        // thread is gone, and the held call alone keeps the process until
        // the share answers (the kernel waits for it).
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !running() || MainThreadEnded(program.processId()); },
                                           testsupport::kMustHappenMs))
            << said;
        const qint64 endedMs = sinceSignal.elapsed();
        EXPECT_GE(share.Waiting(), 1);
        share.Release();
        ASSERT_TRUE(program.waitForFinished(testsupport::kMustHappenMs)) << said;
        said += program.readAll().toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << said;
        EXPECT_EQ(program.exitCode(), 0) << said;
        EXPECT_LT(endedMs, 5000) << said;

        // The next listing, as the program's next run makes it: the change
        // made, or nothing changed but for the hidden files of one never made.
        RecoverPlacements(share.Path());
        Files after = share.Files();
        std::vector<std::string> names;
        for (const auto& [name, bytes] : after)
            names.push_back(name);
        if (after != c.done)
            std::erase_if(after, [](const auto& entry) {
                return IsPlacementFile(entry.first.substr(0, entry.first.find('/')));
            });
        EXPECT_TRUE(after == before || after == c.done) << testing::PrintToString(names);
    }
}

// Set in the run of this test program that the next test starts: the
// folder it lists, as a program on another computer lists a share.
constexpr const char* kListedFolder = "QIMRA_LISTED_FOLDER";

// The operator deletes x.tap (with x.qm1) in the library on a share as NFS
// is (no no-replace rename, real hard links), and the share holds the
// delete's move of x.tap out of its name. Meanwhile a program on another
// computer (a process of its own, through a mount of its own) lists the
// folder, which finishes the delete, and a new x.tap and x.qm1 are copied
// in there as a file manager copies. Then the held move is made: it changes
// nothing. The copied pair stays whole, and nothing of the old pair, no
// record and no hidden folder is left once the delete's box closed.
TEST_F(LibraryTest, ADeleteMoveHeldUntilAnotherComputerFinishedTheDeleteSparesTheDesignCopiedInMeanwhile) {
    if (const char* folder = std::getenv(kListedFolder)) {
        // The other computer's program: its listing finishes what it meets.
        const std::vector<std::string> told = RecoverPlacements(folder);
        EXPECT_TRUE(told.empty()) << told.front();
        return;
    }
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    using Files = std::map<std::string, std::vector<unsigned char>>;
    // The names of files, with their sizes; the hidden ones too when asked.
    const auto described = [](const Files& files, bool hidden) {
        std::string text;
        for (const auto& [name, bytes] : files)
            if (hidden || name[0] != '.')
                text += name + " (" + std::to_string(bytes.size()) + ") ";
        return text;
    };
    testsupport::TStuckFolder share;
    testsupport::TStuckFolder other(share); // the other computer's mount
    for (testsupport::TStuckFolder* mount : {&share, &other}) {
        mount->NoRenameFlag();
        mount->RealLinks();
    }
    share.AddFile("x.tap", testsupport::ReadFileBytes(testsupport::WriteSampleTape(fixture.start.Path() / "old.tap")));
    share.AddFile("x.qm1", std::vector<unsigned char>(3072, 0x22));
    StitchList stitches;
    for (int i = 0; i < 300; ++i)
        stitches.Emplace(StitchRecord::Move(i % 9 - 4, i % 2 ? 6 : -6));
    stitches.Emplace(StitchRecord::Function(StitchFunction::End));
    ASSERT_TRUE(TNewQimraTape(stitches).WriteTape(1, fixture.start.Path() / "new.tap"));
    const Files copied{{"x.tap", testsupport::ReadFileBytes(fixture.start.Path() / "new.tap")},
                       {"x.qm1", std::vector<unsigned char>(3072, 0x44)}};
    ASSERT_NE(copied.at("x.tap"), share.FileBytes("x.tap"));

    struct PatienceScope {
        std::chrono::milliseconds saved = library::CommandPatience();
        ~PatienceScope() { library::SetCommandPatience(saved); }
    } patience;
    // The operator waits with the box until the held move is made.
    library::SetCommandPatience(std::chrono::milliseconds(4 * testsupport::kMustHappenMs));
    QProcess lister;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kListedFolder, QString::fromStdString(other.Path().string()));
    environment.insert(testsupport::TStuckFolder::kLentFolderVariable, QString::fromStdString(other.Path().string()));
    lister.setProcessEnvironment(environment);
    lister.setProcessChannelMode(QProcess::MergedChannels);
    const testing::TestInfo* self = testing::UnitTest::GetInstance()->current_test_info();
    Files afterListing;
    LanSettings::Write(LanSettings::DesignFolder, share.Path().string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        ASSERT_EQ(library.CurrentFolder(), share.Path());
        ClickItem(library, "x.tap");
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !library.IconsPending(); }, testsupport::kMustHappenMs));
        share.HoldOneCallTaking("x.tap");
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(2 * testsupport::kMustHappenMs));
        AnswerBoxes(platform::IdYes);
        bool listing = false;
        bool released = false;
        OnWaitBox onBox([&](QDialog&) {
            if (share.HeldCalls() == 0)
                return false;
            if (!listing) {
                // Held inside the delete: its record holds x, and x.tap is
                // still in its place.
                const Files held = share.Files();
                EXPECT_EQ(held.count(".x.placing/"), 1u) << described(held, true);
                EXPECT_EQ(held.count("x.tap"), 1u) << described(held, true);
                listing = true;
                lister.start(QCoreApplication::applicationFilePath(),
                             {QString("--gtest_filter=%1.%2").arg(self->test_suite_name(), self->name())});
                return false;
            }
            if (lister.state() != QProcess::NotRunning)
                return false;
            afterListing = share.Files();
            for (const auto& [name, bytes] : copied)
                testsupport::WriteFileBytes(other / name, bytes);
            share.ReleaseHeldCall();
            released = true;
            return true;
        });
        library.Action("Delete1")->trigger();
        EXPECT_TRUE(released) << "the move of x.tap was never held";
        EXPECT_FALSE(guard.Fired()) << "the held move was never released";
        guard.End();
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Sure? Delete"}));
        EXPECT_EQ(Names(library), QStringList({"x.tap"}));
    });
    const std::string said = lister.readAll().toStdString();
    EXPECT_EQ(lister.exitStatus(), QProcess::NormalExit) << said;
    EXPECT_EQ(lister.exitCode(), 0) << said;
    // The other computer's listing finished the delete: nothing of x is to
    // be seen, and its record is gone.
    EXPECT_EQ(described(afterListing, false), "");
    EXPECT_EQ(afterListing.count(".x.placing/"), 0u) << described(afterListing, true);
    const Files after = share.Files();
    EXPECT_TRUE(after == copied) << described(after, true);
}

// A share answering each call after 0.3 s, reached through a link in a
// local folder: its designs come by name, and the window's thread is never
// away from its event loop longer than a moment meanwhile.
TEST_F(LibraryTest, ASlowShareIsListedWithoutHoldingTheWindow) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    const auto tape = testsupport::ReadFileBytes(testsupport::WriteSampleTape(fixture.start.Path() / "S.TAP"));
    share.AddFile("rose.tap", tape);
    share.AddFile("IRIS.TAP", tape);
    const fs::path link = root / "linked";
    fs::create_directory_symlink(share.Path(), link);
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidgetItem* disk = library.tvFolder->currentItem()->parent();
        ASSERT_EQ(library::TfrmPattern::NodePath(disk), root);
        QTreeWidgetItem* linked = nullptr;
        for (int i = 0; i < disk->childCount(); ++i)
            if (library::TfrmPattern::NodePath(disk->child(i)) == link)
                linked = disk->child(i);
        ASSERT_NE(linked, nullptr);
        share.AnswerSlowly(std::chrono::milliseconds(300));
        const testsupport::MainThreadWaits waits;
        ClickNode(library, linked);
        EXPECT_EQ(Names(library), QStringList({"IRIS.TAP", "rose.tap"}));
        EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
        share.AnswerSlowly(std::chrono::milliseconds(0)); // the icons' reads end soon
        ClickNode(library, disk);
    });
    fs::remove(link);
}

// A share answering each call after 0.1 s, eight at once, holding a folder of
// designs named in both cases: the list shows every design, by name in any
// case, while their lookups are still made (the share goes still as the
// listing reaches the 31st's), those looked at with their sizes, the others
// waiting for theirs, with no count left in the status bar, and the window's
// thread is never held meanwhile; once the share answers, the facts follow.
TEST_F(LibraryTest, ASlowShareShowsEveryDesignOfAFolderWhileTheirLookupsAreHeld) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    constexpr int kDesigns = 40;
    // The folder keeps its names in byte order: upper case before lower.
    QStringList sorted = Numbered("ROSE%1.TAP", kDesigns);
    for (int i = 1; i < kDesigns; i += 2)
        sorted[i] = sorted[i].toLower();
    ShareDesigns(share, sorted, std::chrono::milliseconds(100));
    share.HoldFromLookupOf(sorted[30].toStdString());
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    LanSettings::Write(LanSettings::DesignFolder, share.Path().string());
    fixture.Start();
    bool shown = false;
    fixture.onDialog = [&](QDialog& dialog) {
        auto* library = qobject_cast<library::TfrmPattern*>(&dialog);
        if (!library)
            return 0;
        shown = true;
        const testsupport::MainThreadWaits waits;
        library->show();
        const auto listed = [&] {
            QStringList names;
            for (int row = 0; row < library->ListModel()->rowCount(); ++row)
                names << library->ListModel()->item(row, 0)->text();
            return names;
        };
        const auto sized = [&](int row) { return !library->ListModel()->item(row, 1)->text().isEmpty(); };
        // Every design, in order, while the share holds the lookups from the 31st's on.
        if (!testsupport::PumpUntil(
                [&] { return library->ListModel()->rowCount() == kDesigns && share.Waiting() >= 1; },
                testsupport::kMustHappenMs)) {
            ADD_FAILURE() << "the designs did not come while the share held their lookups";
            share.Release();
            return 0;
        }
        EXPECT_TRUE(library->Reading());
        EXPECT_TRUE(library->ListView1->isVisible());
        EXPECT_EQ(listed().join(' ').toStdString(), sorted.join(' ').toStdString());
        EXPECT_TRUE(sized(0));
        EXPECT_FALSE(sized(30));
        EXPECT_FALSE(sized(kDesigns - 1));
        EXPECT_TRUE(library->StatusPanel(1)->text().isEmpty())
            << library->StatusPanel(1)->text().toStdString();
        Keep(*library, "library-share-listing");
        share.Release();
        EXPECT_FALSE(guard.Fired()) << "the share was told not ready before the designs shown were looked at";
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !library->Reading(); }, testsupport::kMustHappenMs));
        EXPECT_EQ(listed().join(' ').toStdString(), sorted.join(' ').toStdString());
        for (int row = 0; row < kDesigns; ++row)
            EXPECT_TRUE(sized(row)) << row;
        EXPECT_TRUE(library->StatusPanel(1)->text().isEmpty());
        EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
        share.AnswerSlowly(std::chrono::milliseconds(0));
        EXPECT_TRUE(
            testsupport::PumpUntil([&] { return !library->IconsPending(); }, testsupport::kMustHappenMs));
        Keep(*library, "library-share-listed");
        return 0;
    };
    fixture.form->Action("PatternP2")->trigger();
    EXPECT_TRUE(shown);
}

// A share answering each call after 0.05 s whose names are looked up one at
// a time (as a share mounted through FUSE is): every design of a folder of
// 200 shows by its name once the folder is read, while the lookups of most
// are still to come, with no count in the status bar and without holding
// the window's thread; the size, date and kind each lookup tells fill in its
// own row as they come: a design gone meanwhile leaves the list, a folder
// named as a design shows as a folder.
TEST_F(LibraryTest, ASlowShareShowsEveryDesignByNameWhileTheirLookupsFollow) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    constexpr int kDesigns = 200;
    const QStringList names = Numbered("LILY%1.TAP", kDesigns);
    const QString folderName = names[120]; // a folder under a design's name
    const QString goneName = names[150];   // removed once listed, before its lookup
    fs::create_directory(share / folderName.toStdString());
    QStringList files = names;
    files.removeOne(folderName);
    ShareDesigns(share, files, std::chrono::milliseconds(50));
    share.AnswerAtOnce(0);
    const std::size_t tapeSize = share.FileBytes(names[0].toStdString()).size();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidgetItem* drive = VolumeNode(library, share.Path());
        ASSERT_NE(drive, nullptr);
        const QStandardItemModel& model = *library.ListModel();
        const auto listed = [&] {
            QStringList shown;
            for (int row = 0; row < model.rowCount(); ++row)
                shown << model.item(row, 0)->text();
            return shown;
        };
        const testsupport::MainThreadWaits waits;
        ClickNode(library, drive);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return model.rowCount() == kDesigns || !library.Reading(); },
                                           testsupport::kMustHappenMs));
        EXPECT_EQ(share.Answered("getattr", names.last().toStdString()), 0)
            << "the names were listed only once each was looked up";
        EXPECT_TRUE(library.Reading());
        EXPECT_EQ(listed().join(' ').toStdString(), names.join(' ').toStdString());
        EXPECT_TRUE(model.item(kDesigns - 1, 1)->text().isEmpty());
        EXPECT_TRUE(library.StatusPanel(1)->text().isEmpty()) << library.StatusPanel(1)->text().toStdString();
        EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
        Keep(library, "library-share-names");
        fs::remove(share / goneName.toStdString());
        share.AnswerSlowly(std::chrono::milliseconds(0));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !library.Reading(); }, testsupport::kMustHappenMs));
        QStringList left = names;
        left.removeOne(goneName);
        EXPECT_EQ(listed().join(' ').toStdString(), left.join(' ').toStdString());
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString name = model.item(row, 0)->text();
            const bool folder = name == folderName;
            EXPECT_EQ(model.item(row, 0)->data(library::TfrmPattern::kFolderRole).toBool(), folder)
                << name.toStdString();
            EXPECT_EQ(model.item(row, 3)->text().contains("Folder"), folder) << name.toStdString();
            EXPECT_FALSE(model.item(row, 2)->text().isEmpty()) << name.toStdString();
            if (!folder) {
                EXPECT_EQ(model.item(row, 1)->text(), QString::number(tapeSize)) << name.toStdString();
            }
        }
        library.Action("ExitX1")->trigger();
    });
}

// A share that stops answering while its designs are listed, its first ones
// shown: once told not ready, the folder is greyed with an empty list and no
// count left behind; once it answers, a click lists it whole.
TEST_F(LibraryTest, AShareThatStopsAnsweringWhileItsDesignsAreListedIsShownNotReadyWithAnEmptyList) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    const QStringList names = Numbered("TULIP%1.TAP", 30);
    ShareDesigns(share, names, std::chrono::milliseconds(100));
    share.HoldFromLookupOf(names[20].toStdString());
    testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidgetItem* drive = VolumeNode(library, share.Path());
        ASSERT_NE(drive, nullptr);
        const QString driveText = drive->text(0);
        ClickNode(library, drive);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return library.ListModel()->rowCount() > 0; },
                                           testsupport::kMustHappenMs));
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !library.Reading(); }, testsupport::kMustHappenMs));
        EXPECT_EQ(library.ListModel()->rowCount(), 0);
        EXPECT_EQ(drive->text(0), driveText + " (not ready)");
        EXPECT_EQ(library.StatusPanel(0)->text(),
                  QString::fromStdString(share.Path().string()) + " (not ready)");
        EXPECT_TRUE(library.StatusPanel(1)->text().isEmpty());
        EXPECT_FALSE(guard.Fired()) << "the library waited for the share";
        guard.End();
        share.Release();
        share.AnswerSlowly(std::chrono::milliseconds(0));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !platform::IsSilent(share.Path()); },
                                           testsupport::kMustHappenMs));
        ClickNode(library, drive);
        EXPECT_EQ(Names(library), names);
        EXPECT_EQ(drive->text(0), driveText);
    });
}

// Each design of a share and its information file are asked for once: the
// listing looks at the design once; its icon opens and reads it once, its
// coding told from that read, and opens its information file by the name the
// listing found, whatever its case, without looking for it first.
TEST_F(LibraryTest, EachDesignOfAShareIsAskedForOnceToBeListedAndOnceForItsIcon) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    DesignInfoHeader header;
    InitInfoHeader(header, fixture.start.Path() / "S.qm1");
    ASSERT_TRUE(WriteInfoHeaderFile(fixture.start.Path() / "S.qm1", header));
    const auto info = testsupport::ReadFileBytes(fixture.start.Path() / "S.qm1");
    // design, its information file (its name in another case for some)
    const std::pair<std::string, std::string> designs[] = {{"A1.TAP", "A1.QM1"},
                                                           {"b2.tap", "B2.QM1"},
                                                           {"C3.Tap", "c3.qm1"},
                                                           {"d4.tap", "d4.qm1"},
                                                           {"E5.TAP", "e5.Qm1"}};
    QStringList names;
    for (const auto& [design, infoFile] : designs) {
        names << QString::fromStdString(design);
        share.AddFile(infoFile, info);
    }
    ShareDesigns(share, names, std::chrono::milliseconds(20));
    LanSettings::Write(LanSettings::DesignFolder, share.Path().string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        EXPECT_EQ(Names(library).size(), 5);
        ASSERT_TRUE(
            testsupport::PumpUntil([&] { return !library.IconsPending(); }, testsupport::kMustHappenMs));
        for (const auto& [design, infoFile] : designs) {
            // Its look for the list, and the lookup of its open.
            EXPECT_EQ(share.Answered("getattr", design), 2) << design;
            EXPECT_EQ(share.Answered("open", design), 1) << design;
            EXPECT_EQ(share.Answered("read", design), 1) << design;
            // The lookup of its open.
            EXPECT_EQ(share.Answered("getattr", infoFile), 1) << infoFile;
            EXPECT_EQ(share.Answered("open", infoFile), 1) << infoFile;
            EXPECT_EQ(share.Answered("read", infoFile), 1) << infoFile;
            // Not first looked for under the name it would have.
            const std::string ownName = fs::path(design).stem().string() + ".qm1";
            if (ownName != infoFile) {
                EXPECT_EQ(share.Answered("getattr", ownName), 0) << ownName;
            }
        }
        library.Action("ExitX1")->trigger();
    });
}

// A folder of many designs on a share answering each call after 0.1 s: the
// operator takes the list to its end by the End key while the icons are
// drawn, and the icons of the designs in view come before those passed over.
TEST_F(LibraryTest, TheIconsOfTheDesignsInViewAreDrawnFirst) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    constexpr int kDesigns = 80;
    ShareDesigns(share, Numbered("P%1.TAP", kDesigns), std::chrono::milliseconds(100));
    LanSettings::Write(LanSettings::DesignFolder, share.Path().string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        ASSERT_EQ(Names(library).size(), kDesigns);
        const auto drawn = [&](int row) {
            return !StitchColours(library.ListModel()->item(row, 0)->icon()).empty();
        };
        library.ListView1->setFocus();
        QTest::keyClick(library.ListView1, Qt::Key_End);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return drawn(kDesigns - 1); }, testsupport::kMustHappenMs));
        // Those in between, in view neither at first nor now, mostly wait still.
        int waiting = 0;
        for (int row = 30; row < 50; ++row)
            waiting += drawn(row) ? 0 : 1;
        EXPECT_GE(waiting, 15);
        share.AnswerSlowly(std::chrono::milliseconds(0));
        library.Action("ExitX1")->trigger();
    });
}

// The threads a listing starts to look at a folder's designs.
int LookThreads() {
    int threads = 0;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        threads += name == library::kLookThreadName ? 1 : 0;
    }
    return threads;
}

// The listing of a share's many designs is dropped as the operator chooses
// another folder while it runs: the threads it started end.
TEST_F(LibraryTest, AListingDroppedForAnotherFolderLeavesNoThreadBehind) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    ShareDesigns(share, Numbered("P%1.TAP", 200), std::chrono::milliseconds(100));
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidgetItem* folder = library.tvFolder->currentItem();
        ClickNode(library, VolumeNode(library, share.Path()));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return library.ListModel()->rowCount() > 0; },
                                           testsupport::kMustHappenMs));
        EXPECT_TRUE(library.Reading());
        // The names come first; the threads that look at the designs start
        // as they come (on a busy computer, a moment later).
        EXPECT_TRUE(testsupport::PumpUntil([] { return LookThreads() > 0; }, testsupport::kMustHappenMs));
        ClickNode(library, folder);
        EXPECT_EQ(Names(library), QStringList({"A.TAP", "b.Dst"}));
        EXPECT_TRUE(testsupport::PumpUntil([&] { return LookThreads() == 0; }, testsupport::kMustHappenMs));
        share.AnswerSlowly(std::chrono::milliseconds(0));
    });
}

// The designs of a folder come by name without regard to case, whatever
// order the file system keeps them in.
TEST_F(LibraryTest, TheListIsByNameInAnyCase) {
    for (const char* name : {"c.tap", "aa.tap", "B0.TAP", "C.TAP", "a0.dst"})
        WriteBytes(designs / name, 600);
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        EXPECT_EQ(Names(library), QStringList({"A.TAP", "a0.dst", "aa.tap", "b.Dst", "B0.TAP", "C.TAP", "c.tap"}));
    });
}

// A share that stops answering as it is chosen: "Reading the folder..." with
// a wait cursor shows in place of the list, a machine that connects
// meanwhile is answered, another folder chosen drops the held listing and
// lists at once, and the share chosen again is told not ready after the
// wait; the window's thread never stays away from its event loop.
TEST_F(LibraryTest, AHeldListingServesMachinesAndIsDroppedOrToldNotReady) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.AddFile("ROSE.TAP",
                  testsupport::ReadFileBytes(testsupport::WriteSampleTape(fixture.start.Path() / "ROSE.TAP")));
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidgetItem* drive = VolumeNode(library, share.Path());
        ASSERT_NE(drive, nullptr);
        QTreeWidgetItem* folder = library.tvFolder->currentItem();
        auto* reading = library.findChild<QLabel*>("ReadingLabel");
        ASSERT_NE(reading, nullptr);
        testsupport::MainThreadWaits waits;
        share.Hold();
        testsupport::TReleaseAtDeadline guard(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        ClickNode(library, drive);
        EXPECT_TRUE(library.Reading());
        EXPECT_TRUE(reading->isVisible());
        EXPECT_FALSE(library.ListView1->isVisible());
        EXPECT_EQ(reading->parentWidget()->cursor().shape(), Qt::WaitCursor);
        // A machine connects while the listing is held: it is answered.
        const double beforeMachine = waits.LongestMs();
        MachineFixture::Machine machine = fixture.Connect(2);
        EXPECT_NE(fixture.WaitWindow(0), nullptr);
        waits.Reset(); // making the machine's window is work of its own, not a wait
        EXPECT_TRUE(library.Reading()) << "the held listing ended before the machine was answered";
        // Another folder chosen: listed at once, the held listing dropped.
        ClickNode(library, folder);
        EXPECT_EQ(Names(library), QStringList({"A.TAP", "b.Dst"}));
        EXPECT_TRUE(library.ListView1->isVisible());
        EXPECT_GE(share.Waiting(), 1);
        // The share chosen again: told not ready once its call has stayed unanswered.
        ClickNode(library, drive);
        EXPECT_TRUE(Names(library).isEmpty());
        EXPECT_TRUE(drive->text(0).endsWith(" (not ready)")) << drive->text(0).toStdString();
        EXPECT_TRUE(library.StatusPanel(0)->text().endsWith(" (not ready)"));
        EXPECT_FALSE(guard.Fired()) << "the library waited for the share";
        guard.End();
        share.Release();
        EXPECT_LT(std::max(beforeMachine, waits.LongestMs()), testsupport::kMostMainThreadWaitMs);
    });
}

TEST_F(LibraryTest, TreeByMouseAndKeysListsAndStoresEachFolderOnce) {
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidget* tree = library.tvFolder;
        QTreeWidgetItem* folder = tree->currentItem();
        tree->expandItem(folder);
        WaitListed(library);
        ASSERT_EQ(folder->childCount(), 1);
        QTreeWidgetItem* sub = folder->child(0);
        const int before = library.ListingCount();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(sub).center());
        EXPECT_EQ(library.CurrentFolder(), designs / "sub");
        EXPECT_EQ(Names(library), QStringList({"inner.tap"}));
        EXPECT_EQ(LanSettings::Read(LanSettings::DesignFolder), (designs / "sub").string());
        EXPECT_EQ(library.ListingCount(), before + 1);
        // Back up with the key: the folder above is listed again.
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Up);
        EXPECT_EQ(library.CurrentFolder(), designs);
        EXPECT_EQ(library.ListingCount(), before + 2);
        // The folder already shown is not listed again; the data format relists it.
        library.SelectDesignFolder(designs);
        EXPECT_EQ(library.ListingCount(), before + 2);
        library.Action("Brd1")->trigger();
        EXPECT_EQ(library.TapeCoding(), 2);
        EXPECT_EQ(library.ListingCount(), before + 3);
        EXPECT_EQ(Names(library).size(), 2);
    });
}

TEST_F(LibraryTest, ListSelectionAndViewsFollowTheMenus) {
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        EXPECT_FALSE(library.Action("Edit1")->isEnabled());
        EXPECT_FALSE(library.Action("Cut2")->isEnabled());
        QListView* list = library.ListView1;
        const QModelIndex first = library.ListModel()->index(0, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
        EXPECT_TRUE(library.Action("Edit1")->isEnabled());
        EXPECT_FALSE(library.Action("Cut2")->isEnabled());
        EXPECT_EQ(library.SelectedItemPath(), designs / first.data().toString().toStdString());
        library.Action("Report1")->trigger();
        EXPECT_TRUE(library.ListView1Report->isVisible());
        EXPECT_EQ(library.ListView1Report->selectionModel()->selectedRows().size(), 1);
        library.Action("List1")->trigger();
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(list->iconSize(), QSize(64, 64));
        library.Action("List2")->trigger();
        EXPECT_EQ(list->iconSize(), QSize(16, 16));
        // Clicking beside the items drops the selection.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->viewport()->rect().bottomRight() - QPoint(2, 2));
        EXPECT_FALSE(library.Action("Edit1")->isEnabled());
        EXPECT_TRUE(library.SelectedItemPath().empty());
    });
}

TEST_F(LibraryTest, CopyPasteRenameAndDeleteCarryTheInformationFile) {
    fixture.Start();
    testsupport::WriteSampleTape(designs / "AB.tap");
    std::vector<unsigned char> info(3072, 0x11);
    testsupport::WriteFileBytes(designs / "AB.qm1", info);
    fs::create_directories(designs / "x.tap");
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidgetItem* designsNode = library.tvFolder->currentItem();
        ClickItem(library, "AB.tap");
        EXPECT_FALSE(library.Action("Paste1")->isEnabled());
        library.Action("Copy1")->trigger();
        EXPECT_TRUE(library.Action("Paste1")->isEnabled());
        // The clipboard is not what Paste takes.
        QGuiApplication::clipboard()->setText(QString::fromStdString((designs / "c.txt").string()));

        AnswerBoxes(platform::IdYes);
        library.Action("Paste1")->trigger();
        ASSERT_EQ(boxTexts.size(), 2u);
        EXPECT_EQ(boxTexts[0], "Copy. Sure?");
        EXPECT_EQ(boxTexts[1], "The design is already in this folder.");

        library.tvFolder->expandItem(designsNode);
        WaitListed(library);
        QTreeWidgetItem* sub = designsNode->child(0);
        ASSERT_EQ(sub->text(0), "sub");
        ClickNode(library, sub);
        boxTexts.clear();
        library.Action("Paste3")->trigger();
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Copy. Sure?"}));
        EXPECT_EQ(testsupport::ReadFileBytes(designs / "sub" / "AB.tap"),
                  testsupport::ReadFileBytes(designs / "AB.tap"));
        EXPECT_EQ(testsupport::ReadFileBytes(designs / "sub" / "AB.qm1"), info);
        EXPECT_FALSE(fs::exists(designs / "sub" / "c.txt"));
        EXPECT_FALSE(library.Action("Paste1")->isEnabled());
        EXPECT_TRUE(Names(library).contains("AB.tap"));

        // Rename by the dialog: a blank and a "-" are taken out as they are typed.
        ClickNode(library, designsNode);
        ClickItem(library, "AB.tap");
        QString typed;
        inner = [&](QDialog& dialog) {
            auto* edit = dialog.findChild<QLineEdit*>("edRename");
            edit->selectAll();
            QTest::keyClicks(edit, "C D-");
            typed = edit->text();
            Keep(dialog, "library-rename");
            QTest::mouseClick(dialog.findChild<QPushButton*>("Button1tnOk"), Qt::LeftButton);
            return dialog.result();
        };
        library.Action("RenameN1")->trigger();
        EXPECT_EQ(typed, "CD");
        EXPECT_FALSE(fs::exists(designs / "AB.tap"));
        const auto renamed = testsupport::ReadFileBytes(designs / "CD.qm1");
        ASSERT_EQ(renamed.size(), 3072u);
        EXPECT_EQ(std::string(renamed.begin() + 240, renamed.begin() + 248), "CD      ");
        EXPECT_TRUE(Names(library).contains("CD.tap"));

        // Onto a name that is taken: nothing changes.
        testsupport::WriteFileBytes(designs / "EF.tap", {1});
        ClickItem(library, "CD.tap");
        boxTexts.clear();
        inner = [](QDialog& dialog) { return RenameTo(dialog, "EF"); };
        library.Action("RenameN1")->trigger();
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Pattern Name already exists."}));
        EXPECT_EQ(testsupport::ReadFileBytes(designs / "EF.tap"), std::vector<unsigned char>({1}));
        EXPECT_TRUE(fs::exists(designs / "CD.tap"));

        // Delete: No keeps the files, Yes takes the design and its information file.
        ClickItem(library, "CD.tap");
        AnswerBoxes(platform::IdNo);
        library.Action("Delete2")->trigger();
        EXPECT_TRUE(fs::exists(designs / "CD.tap"));
        AnswerBoxes(platform::IdYes);
        ClickItem(library, "CD.tap");
        library.Action("Delete1")->trigger();
        EXPECT_FALSE(fs::exists(designs / "CD.tap"));
        EXPECT_FALSE(fs::exists(designs / "CD.qm1"));
        EXPECT_FALSE(Names(library).contains("CD.tap"));
        // A folder named like a design is listed but never deleted.
        ClickItem(library, "x.tap");
        library.Action("Delete1")->trigger();
        EXPECT_TRUE(fs::is_directory(designs / "x.tap"));
    });
}

TEST_F(LibraryTest, DeleteReportsNoFailureWithoutAnInformationFileAndAGoneDesignAsGone) {
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        ClickItem(library, "A.TAP");
        AnswerBoxes(platform::IdYes);
        library.Action("Delete1")->trigger();
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Sure? Delete"}));
        EXPECT_FALSE(fs::exists(designs / "A.TAP"));
        EXPECT_FALSE(Names(library).contains("A.TAP"));
        // One deleted behind the list's back is reported as gone.
        ClickItem(library, "b.Dst");
        fs::remove(designs / "b.Dst");
        boxTexts.clear();
        library.Action("Delete1")->trigger();
        ASSERT_EQ(boxTexts.size(), 2u);
        EXPECT_NE(boxTexts[1].find("No such file or directory"), std::string::npos) << boxTexts[1];
    });
}

// A share that finds names in any case and keeps the name of an entry a file
// is renamed over (a USB stick's vfat): x.tap with its x.qm1 pasted over
// X.TAP and X.QM1 are there whole, under the names the share kept.
TEST_F(LibraryTest, APasteOverADesignInAnotherCaseOnAShareKeepingItsNameLeavesThePastedPairWhole) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.KeepNamesInAnyCase();
    share.AddFile("X.TAP", {1, 2, 3});
    share.AddFile("X.QM1", std::vector<unsigned char>(3072, 0x22));
    ASSERT_TRUE(fs::create_directory(share / "sub"));
    testsupport::WriteSampleTape(share / "sub" / "x.tap");
    testsupport::WriteFileBytes(share / "sub" / "x.qm1", std::vector<unsigned char>(3072, 0x44));
    const auto design = share.FileBytes("sub/x.tap");
    LanSettings::Write(LanSettings::DesignFolder, share.Path().string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidgetItem* folder = library.tvFolder->currentItem();
        library.tvFolder->expandItem(folder);
        WaitListed(library);
        QTreeWidgetItem* sub = folder->child(0);
        ASSERT_EQ(sub->text(0), "sub");
        ClickNode(library, sub);
        ClickItem(library, "x.tap");
        library.Action("Copy1")->trigger();
        ClickNode(library, folder);
        AnswerBoxes(platform::IdYes);
        library.Action("Paste1")->trigger();
        EXPECT_EQ(boxTexts, std::vector<std::string>(
                                {"Copy. Sure?", "A design of this name is already here. Replace it?"}));
        WaitListed(library);
        EXPECT_EQ(Names(library), QStringList({"X.TAP"}));
    });
    std::map<std::string, std::vector<unsigned char>> files = share.Files();
    files.erase("sub/");
    files.erase("sub/x.tap");
    files.erase("sub/x.qm1");
    EXPECT_EQ(files, (std::map<std::string, std::vector<unsigned char>>{
                         {"X.TAP", design}, {"X.QM1", std::vector<unsigned char>(3072, 0x44)}}));
}

// A share whose listing tells no entry's kind (a FUSE view): a folder named
// as a design is listed, and Edit > Delete of it is refused, told, and leaves
// it with its files, and the information file of its name.
TEST_F(LibraryTest, DeleteOfAFolderNamedAsADesignOnAListingWithoutKindsIsRefusedAndToldWithNothingChanged) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.AddFile("x.qm1", std::vector<unsigned char>(3072, 0x22));
    ASSERT_TRUE(fs::create_directory(share / "x.tap"));
    testsupport::WriteFileBytes(share / "x.tap" / "kept.tap", {7, 7});
    const auto before = share.Files();
    LanSettings::Write(LanSettings::DesignFolder, share.Path().string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        ClickItem(library, "x.tap");
        AnswerBoxes(platform::IdYes);
        library.Action("Delete1")->trigger();
        ASSERT_EQ(boxTexts.size(), 2u);
        EXPECT_EQ(boxTexts[0], "Sure? Delete");
        EXPECT_NE(boxTexts[1].find(std::make_error_code(std::errc::is_a_directory).message()), std::string::npos)
            << boxTexts[1];
    });
    EXPECT_EQ(share.Files(), before);
}

// Designs named as long as their folder takes: Edit > Delete takes one of
// 247 bytes with its information file; one of 255 bytes, whose delete's
// record could not be named there, is refused with the reason and stays
// whole. Neither leaves anything behind for a listing to finish.
TEST_F(LibraryTest, ADesignNamedAsLongAsItsFolderTakesIsDeletedOrRefusedWithNothingLeftBehind) {
    const std::string shorter = std::string(243, 'a');
    const std::string longest = std::string(251, 'b');
    const std::vector<unsigned char> info(3072, 0x11);
    const auto tape = testsupport::ReadFileBytes(testsupport::WriteSampleTape(fixture.start.Path() / "S.TAP"));
    // (Written in place: a name this long leaves no room for a writer's own hidden one.)
    const auto write = [](const fs::path& path, const std::vector<unsigned char>& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    };
    for (const std::string& stem : {shorter, longest}) {
        write(designs / (stem + ".tap"), tape);
        write(designs / (stem + ".qm1"), info);
    }
    ASSERT_TRUE(fs::exists(designs / (longest + ".qm1")));
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        AnswerBoxes(platform::IdYes);
        ClickItem(library, QString::fromStdString(shorter + ".tap"));
        library.Action("Delete1")->trigger();
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Sure? Delete"}));
        EXPECT_FALSE(fs::exists(designs / (shorter + ".tap")));
        EXPECT_FALSE(fs::exists(designs / (shorter + ".qm1")));
        EXPECT_FALSE(Names(library).contains(QString::fromStdString(shorter + ".tap")));

        boxTexts.clear();
        ClickItem(library, QString::fromStdString(longest + ".tap"));
        library.Action("Delete1")->trigger();
        EXPECT_EQ(boxTexts, std::vector<std::string>(
                                {"Sure? Delete", "The file could not be changed: File name too long"}));
        EXPECT_TRUE(fs::exists(designs / (longest + ".tap")));
        EXPECT_EQ(testsupport::ReadFileBytes(designs / (longest + ".qm1")), info);
        EXPECT_TRUE(Names(library).contains(QString::fromStdString(longest + ".tap")));
    });
    for (const auto& entry : fs::directory_iterator(designs))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path().filename();
    EXPECT_TRUE(RecoverPlacements(designs).empty());
}

TEST_F(LibraryTest, NamesThatAreNoUtf8AreReachedAsTheFilesTheyAre) {
    // Names written by an older system in its own code page: the list shows
    // them as best it can and every command acts on the file itself.
    const std::string design = "R\xe9SE.tap";
    const std::string folder = "\xe9t\xe9";
    fixture.Start();
    testsupport::WriteSampleTape(designs / design);
    fs::create_directories(designs / folder);
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidgetItem* designsNode = library.tvFolder->currentItem();
        const QString shown = QString::fromStdString(design);
        ClickItem(library, shown);
        library.Action("Copy1")->trigger();
        library.tvFolder->expandItem(designsNode);
        WaitListed(library);
        QTreeWidgetItem* odd = nullptr;
        for (int i = 0; i < designsNode->childCount(); ++i)
            if (designsNode->child(i)->text(0) == QString::fromStdString(folder))
                odd = designsNode->child(i);
        ASSERT_NE(odd, nullptr);
        ClickNode(library, odd);
        EXPECT_EQ(library.CurrentFolder(), designs / folder);
        AnswerBoxes(platform::IdYes);
        library.Action("Paste1")->trigger();
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Copy. Sure?"}));
        EXPECT_EQ(testsupport::ReadFileBytes(designs / folder / design),
                  testsupport::ReadFileBytes(designs / design));
        ClickItem(library, shown);
        boxTexts.clear();
        library.Action("Delete1")->trigger();
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Sure? Delete"}));
        EXPECT_FALSE(fs::exists(designs / folder / design));
        EXPECT_TRUE(fs::exists(designs / design));
    });
}

TEST_F(LibraryTest, DesignDroppedOnANodeIsCopiedThere) {
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidgetItem* designsNode = library.tvFolder->currentItem();
        library.tvFolder->expandItem(designsNode);
        WaitListed(library);
        QTreeWidgetItem* sub = designsNode->child(0);
        ASSERT_EQ(sub->text(0), "sub");
        ClickItem(library, "A.TAP");
        QMimeData* data =
            library.ListModel()->mimeData(library.ListView1->selectionModel()->selectedIndexes());
        AnswerBoxes(platform::IdYes);
        const QPoint at = library.tvFolder->visualItemRect(sub).center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(library.tvFolder->viewport(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(library.tvFolder->viewport(), &drop);
        QCoreApplication::processEvents(); // the copy runs once the drop is over
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Copy. Sure?"}));
        EXPECT_TRUE(fs::exists(designs / "sub" / "A.TAP"));
        // Files from the desktop are only named, all in one box, and copied nowhere.
        const fs::path outside = fixture.start.Path() / "outside";
        fs::create_directories(outside);
        for (const char* name : {"p.tap", "q.tap", "r.dst"})
            testsupport::WriteFileBytes(outside / name, {1});
        QMimeData foreign;
        foreign.setUrls({QUrl::fromLocalFile(QString::fromStdString((outside / "p.tap").string())),
                         QUrl::fromLocalFile(QString::fromStdString((outside / "q.tap").string())),
                         QUrl::fromLocalFile(QString::fromStdString((outside / "r.dst").string()))});
        boxTexts.clear();
        QDragEnterEvent other(at, Qt::CopyAction, &foreign, Qt::LeftButton, {});
        QCoreApplication::sendEvent(library.tvFolder->viewport(), &other);
        QDropEvent otherDrop(at, Qt::CopyAction, &foreign, Qt::LeftButton, {});
        QCoreApplication::sendEvent(library.tvFolder->viewport(), &otherDrop);
        QCoreApplication::processEvents();
        EXPECT_EQ(boxTexts, std::vector<std::string>({(outside / "p.tap").string() + "\n" +
                                                      (outside / "q.tap").string() + "\n" +
                                                      (outside / "r.dst").string() + "\n"}));
        EXPECT_FALSE(fs::exists(designs / "sub" / "p.tap"));
        delete data;
    });
}

TEST_F(LibraryTest, APasteThatFailsOnAFullDiskLeavesTheFolderAsItWas) {
    // abc.tap and its information file pasted over those of a full disk, the
    // replace answered Yes: the disk has room for the new design but not for
    // its information file, so the failure is shown and nothing changes there.
    testsupport::SmallDisk disk(64 * 1024, designs / "full");
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    StitchList list;
    for (int i = 0; i < 2000; ++i)
        list.Emplace(StitchRecord::Move(i % 5 - 2, i % 2 ? 3 : -3));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    ASSERT_TRUE(TNewQimraTape(list).WriteTape(1, designs / "abc.tap"));
    ASSERT_TRUE(WriteInfoHeaderFile(designs / "abc.qm1", DesignInfoHeader{}));
    std::ofstream(designs / "abc.qm1", std::ios::binary | std::ios::app) << std::string(2000, 'T');
    testsupport::WriteSampleTape(disk / "abc.tap");
    DesignInfoHeader old;
    old.OffsetX = 44;
    ASSERT_TRUE(WriteInfoHeaderFile(disk / "abc.qm1", old));
    disk.Fill("filler", 2 * 4096);
    const auto before = testsupport::FilesIn(disk.Path());
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        QTreeWidgetItem* designsNode = library.tvFolder->currentItem();
        ClickItem(library, "abc.tap");
        library.Action("Copy1")->trigger();
        library.tvFolder->expandItem(designsNode);
        WaitListed(library);
        QTreeWidgetItem* full = nullptr;
        for (int i = 0; i < designsNode->childCount(); ++i)
            if (designsNode->child(i)->text(0) == "full")
                full = designsNode->child(i);
        ASSERT_NE(full, nullptr);
        ClickNode(library, full);
        AnswerBoxes(platform::IdYes);
        library.Action("Paste1")->trigger();
        ASSERT_EQ(boxTexts.size(), 3u);
        EXPECT_EQ(boxTexts[1], "A design of this name is already here. Replace it?");
        EXPECT_NE(boxTexts[2].find("No space left on device"), std::string::npos) << boxTexts[2];
    });
    EXPECT_EQ(testsupport::FilesIn(disk.Path()), before);
}

// The files of a folder as a placement left them when it was cut short at
// the step given (copied elsewhere as they were at that moment).
fs::path placementFolder;
fs::path cutFolder;
TPlaceStep cutStep = TPlaceStep::Committed;
void CopyFolderAtCut(TPlaceStep step) {
    if (step != cutStep)
        return;
    testsupport::SnapshotFolder(placementFolder, cutFolder);
}

TEST_F(LibraryTest, AFolderListedFinishesADesignsPlacementCutShortOnceMade) {
    // rose.tap saved over ROSE.TAP and its information file, cut right after
    // its record was made: the old design and its information file are
    // there to see, the new ones under hidden names beside them.
    placementFolder = fixture.start.Path() / "placing";
    cutFolder = designs / "cut";
    fs::create_directories(placementFolder);
    fs::create_directories(cutFolder);
    testsupport::WriteSampleTape(placementFolder / "ROSE.TAP");
    DesignInfoHeader old;
    old.OffsetX = 44;
    ASSERT_TRUE(WriteInfoHeaderFile(placementFolder / "ROSE.QM1", old));
    const auto newDesign = testsupport::ReadFileBytes(testsupport::WriteSampleTape(fixture.start.Path() / "new.tap"));
    cutStep = TPlaceStep::Committed;
    SetPlaceStepHook(CopyFolderAtCut);
    const auto writer = [](std::vector<unsigned char> bytes) {
        return [bytes](const fs::path& target) {
            testsupport::WriteFileBytes(target, bytes);
            return std::error_code();
        };
    };
    TDesignWriters writers;
    writers.design = writer(newDesign);
    writers.info = writer({8, 8});
    const std::error_code placed = TDesignPlace(placementFolder / "rose.tap").Write(writers);
    SetPlaceStepHook(nullptr);
    ASSERT_FALSE(placed);
    const auto cut = testsupport::FilesIn(cutFolder);
    ASSERT_EQ(cut.count("ROSE.TAP"), 1u);
    ASSERT_TRUE(fs::is_directory(cutFolder / ".rose.placing"));

    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, cutFolder.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        EXPECT_EQ(library.CurrentFolder(), cutFolder);
        EXPECT_EQ(Names(library), QStringList({"rose.tap"}));
        library.Action("ExitX1")->trigger();
    });
    // The new design and its information file, as the save made them.
    EXPECT_EQ(testsupport::FilesIn(cutFolder),
              (std::map<std::string, std::vector<unsigned char>>{{"rose.tap", newDesign}, {"rose.qm1", {8, 8}}}));
}

TEST_F(LibraryTest, PropertyShowsTheFilesMeasuresAndKind) {
    fixture.Start();
    // Extents -12.3 mm to +45.6 mm in X, 0 to 2.0 mm in Y.
    StitchList list;
    list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
    for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{
             {-121, 0}, {-2, 20}, {121, 0}, {121, 0}, {121, 0}, {121, 0}, {95, -20}})
        list.Emplace(StitchRecord::Move(dx, dy));
    list.Emplace(StitchRecord::Function(StitchFunction::End));
    TNewQimraTape writer(list);
    ASSERT_TRUE(writer.WriteTape(1, designs / "wide.tap"));
    fs::copy_file(designs / "wide.tap", designs / "x.Tap");
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    std::vector<std::map<std::string, QString>> shown;
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        inner = [&](QDialog& dialog) {
            auto* info = qobject_cast<library::TfrmFileInfo*>(&dialog);
            if (!info)
                return 0;
            std::map<std::string, QString> values;
            for (const char* name : {"lblStitchesValue", "lblChangeValue", "lblWidthValue", "lblHeightValue",
                                     "lblPXValue", "lblMXValue", "lblPYValue", "lblMYValue"})
                values[name] = dialog.findChild<QLabel*>(name)->text();
            for (const char* name : {"edType", "edFileName", "edSize"})
                values[name] = dialog.findChild<QLineEdit*>(name)->text();
            shown.push_back(values);
            Keep(dialog, "library-information");
            QTest::mouseClick(info->btnOk, Qt::LeftButton);
            return dialog.result();
        };
        for (const char* name : {"wide.tap", "x.Tap"}) {
            ClickItem(library, name);
            library.Action("Property1")->trigger();
        }
    });
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]["edType"], "QIMRA");
    EXPECT_EQ(shown[0]["lblMXValue"], "-12.3");
    EXPECT_EQ(shown[0]["lblPXValue"], "45.6");
    EXPECT_EQ(shown[0]["lblWidthValue"], "57.9");
    EXPECT_EQ(shown[0]["lblPYValue"], "2");
    EXPECT_EQ(shown[0]["lblMYValue"], "0");
    EXPECT_EQ(shown[0]["lblStitchesValue"], "7");
    EXPECT_EQ(shown[0]["edSize"], QString::number(fs::file_size(designs / "wide.tap")));
    // A capital first letter only: the kind is "File", the file still read as a tape.
    EXPECT_EQ(shown[1]["edType"], "File");
    EXPECT_EQ(shown[1]["edFileName"], "x.Tap");
    EXPECT_EQ(shown[1]["lblWidthValue"], "57.9");
}

} // namespace

namespace {
// Records the files the desktop is asked to open.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    OpenedFiles() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler("file"); }
    QStringList paths;
public slots:
    void Open(const QUrl& url) { paths << url.toLocalFile(); }
};
} // namespace

TEST_F(LibraryTest, ACaptionEditedInTheListRenamesUnderTheDialogsRules) {
    fixture.Start();
    testsupport::WriteSampleTape(designs / "AB.tap");
    std::vector<unsigned char> info(3072, 0x11);
    testsupport::WriteFileBytes(designs / "AB.qm1", info);
    testsupport::WriteFileBytes(designs / "EF.tap", {1});
    fs::create_directories(designs / "x.tap");
    testsupport::WriteSampleTape(designs / "x.tap" / "in.tap");
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        AnswerBoxes(platform::IdOk);
        QListView* list = library.ListView1;
        // F2 on the selected design, a new caption and Enter.
        // A click on the design and F2 (on a design that was already selected the
        // click itself opens the editor a double-click time later), a new caption
        // and Enter.
        // refused: a box tells so (a taken name is in the list already).
        auto editCaption = [&](const QString& name, const QString& typed, bool refused = false) {
            // A click on the selected design would open an editor of its own later.
            if (library.SelectedItemPath().filename() != name.toStdString())
                ClickItem(library, name);
            boxTexts.clear();
            if (!TypeCaption(list, typed)) {
                ADD_FAILURE() << "no editor on " << name.toStdString();
                return;
            }
            EXPECT_TRUE(testsupport::PumpUntil(
                [&] { return (!refused && Names(library).contains(typed)) || !boxTexts.empty(); },
                testsupport::kMustHappenMs))
                << typed.toStdString();
            EXPECT_TRUE(testsupport::PumpUntil([&] { return !list->viewport()->findChild<QLineEdit*>(); },
                                               testsupport::kMustHappenMs));
        };
        editCaption("AB.tap", "CD.tap");
        EXPECT_TRUE(boxTexts.empty());
        EXPECT_FALSE(fs::exists(designs / "AB.tap"));
        EXPECT_FALSE(fs::exists(designs / "AB.qm1"));
        const auto renamed = testsupport::ReadFileBytes(designs / "CD.qm1");
        ASSERT_EQ(renamed.size(), 3072u);
        EXPECT_EQ(std::string(renamed.begin() + 240, renamed.begin() + 248), "CD      ");
        EXPECT_EQ(testsupport::ReadFileBytes(designs / "CD.tap").size(), fs::file_size(designs / "A.TAP"));

        // A taken name, a name leaving the folder, characters the dialog does not
        // take, another extension: each is refused in the box naming both paths,
        // and the caption keeps the name the file has.
        for (const char* typed : {"EF.tap", "../up.tap", "C D.tap", "CD.dst", ""}) {
            SCOPED_TRACE(typed);
            editCaption("CD.tap", typed, true);
            ASSERT_EQ(boxTexts.size(), 1u);
            EXPECT_EQ(boxTexts[0], "ファイルの変換に失敗しました。\n変更前：" +
                                       (designs / "CD.tap").string() + "\n変更後：" +
                                       (designs / typed).string());
            EXPECT_TRUE(Names(library).contains("CD.tap"));
        }
        EXPECT_EQ(testsupport::ReadFileBytes(designs / "EF.tap"), std::vector<unsigned char>({1}));
        EXPECT_FALSE(fs::exists(root / "up.tap"));
        EXPECT_TRUE(fs::exists(designs / "CD.tap") && fs::exists(designs / "CD.qm1"));

        // A folder's caption is not edited; Send on it asks for a file.
        ClickItem(library, "x.tap");
        QTest::keyClick(list, Qt::Key_F2);
        EXPECT_EQ(list->viewport()->findChild<QLineEdit*>(), nullptr);
        boxTexts.clear();
        library.Action("SendS1")->trigger();
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Please select file."}));

        // A double click opens a folder in the list and a design with the desktop's program.
        OpenedFiles opened;
        const QStringList names = Names(library);
        auto doubleClick = [&](const QString& name) {
            const QPoint at = list->visualRect(library.ListModel()->index(names.indexOf(name), 0)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        };
        doubleClick("CD.tap");
        EXPECT_EQ(opened.paths, QStringList({QString::fromStdString((designs / "CD.tap").string())}));
        doubleClick("x.tap");
        EXPECT_EQ(library.CurrentFolder(), designs / "x.tap");
        EXPECT_EQ(Names(library), QStringList({"in.tap"}));
    });
}

// A design's caption edited in place on a share answering each call after
// 0.3 s: the design and its information file take the new name while the
// window's thread stays with its events, and the caption shows the new name.
TEST_F(LibraryTest, ACaptionEditedOnASlowShareRenamesTheDesignWithoutHoldingTheWindow) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    const auto rose = testsupport::ReadFileBytes(testsupport::WriteSampleTape(fixture.start.Path() / "ROSE.TAP"));
    std::vector<unsigned char> info(3072, 0x33);
    share.AddFile("ROSE.TAP", rose);
    share.AddFile("ROSE.QM1", info);
    std::copy_n("TULIP   ", 8, info.begin() + 240);
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        AnswerBoxes(platform::IdOk);
        ClickNode(library, VolumeNode(library, share.Path()));
        ASSERT_EQ(Names(library), QStringList({"ROSE.TAP"}));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !library.IconsPending(); }, testsupport::kMustHappenMs));
        ClickItem(library, "ROSE.TAP");
        // The rename's first calls each answered after 0.3 s (all of them
        // would take long to wait for here).
        share.AnswerSlowly(std::chrono::milliseconds(300), 8);
        const testsupport::MainThreadWaits waits;
        ASSERT_TRUE(TypeCaption(library.ListView1, "TULIP"));
        EXPECT_TRUE(testsupport::PumpUntil(
            [&] {
                const QStandardItem* item = library.ListModel()->item(0);
                return (item && item->text() == "TULIP.TAP") || !boxTexts.empty();
            },
            testsupport::kMustHappenMs));
        EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
        EXPECT_TRUE(boxTexts.empty()) << boxTexts.front();
        EXPECT_EQ(library.SelectedItemPath(), share.Path() / "TULIP.TAP");
    });
    EXPECT_EQ(share.Files(), (std::map<std::string, std::vector<unsigned char>>{{"TULIP.QM1", info},
                                                                                 {"TULIP.TAP", rose}}));
}

// The share stops answering as the design is renamed: the operator reads the
// wait box for a moment and cancels it. The editor was gone before the box
// came, the caption keeps the file's name, nothing is told, and once the
// share answers the design and its information file are whole under their
// old name.
TEST_F(LibraryTest, ACaptionEditHeldByTheShareIsCancelledFromItsBoxAndKeepsTheOldName) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share;
    share.AddFile("ROSE.TAP",
                  testsupport::ReadFileBytes(testsupport::WriteSampleTape(fixture.start.Path() / "ROSE.TAP")));
    share.AddFile("ROSE.QM1", std::vector<unsigned char>(3072, 0x33));
    const auto before = share.Files();
    std::optional<testsupport::TReleaseAtDeadline> guard;
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    fixture.Start();
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        AnswerBoxes(platform::IdOk);
        QListView* list = library.ListView1;
        ClickNode(library, VolumeNode(library, share.Path()));
        ASSERT_EQ(Names(library), QStringList({"ROSE.TAP"}));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !library.IconsPending(); }, testsupport::kMustHappenMs));
        ClickItem(library, "ROSE.TAP");
        // Held as the rename writes its record, before anything is made.
        share.HoldAtCall("create");
        guard.emplace(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
        QElapsedTimer reading;
        bool editorGone = false;
        OnWaitBox onBox([&](QDialog& box) {
            if (!reading.isValid()) {
                reading.start();
                editorGone = !list->viewport()->findChild<QLineEdit*>();
            }
            return reading.elapsed() >= 300 && OnWaitBox::ClickCancel(box);
        });
        const testsupport::MainThreadWaits waits;
        ASSERT_TRUE(TypeCaption(list, "TULIP"));
        EXPECT_TRUE(
            testsupport::PumpUntil([&] { return onBox.Done() || !boxTexts.empty(); }, testsupport::kMustHappenMs));
        EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
        EXPECT_FALSE(guard->Fired()) << "the rename waited for the share";
        EXPECT_TRUE(editorGone) << "the editor was still there under the wait box";
        EXPECT_EQ(list->viewport()->findChild<QLineEdit*>(), nullptr);
        EXPECT_EQ(Names(library), QStringList({"ROSE.TAP"}));
        EXPECT_EQ(library.SelectedItemPath(), share.Path() / "ROSE.TAP");
        EXPECT_TRUE(boxTexts.empty()) << boxTexts.front();
    });
    ASSERT_TRUE(guard);
    guard->End();
    share.Release();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !platform::IsSilent(share.Path()) && share.Waiting() == 0; },
                                       testsupport::kMustHappenMs));
    // The work given up on undoes its rename on its own thread.
    testsupport::PumpUntil([&] { return share.Files() == before; }, testsupport::kMustHappenMs);
    EXPECT_EQ(share.Files(), before);
}

namespace {

// What a design opens with in Pattern setting, and the library's commands as
// the operator gives them; the rename dialog, the pattern-setting window and
// its Save dialog are answered as they come.
class LibraryParametersTest : public LibraryTest {
protected:
    LibraryParametersTest() {
        platform::SetStorageOverride(root, {storage::DriveType::Fixed, false, 1ull << 30});
        inner = [this](QDialog& dialog) { return Answer(dialog); };
    }

    int Answer(QDialog& dialog) {
        if (auto* view = qobject_cast<lan::TViewForm*>(&dialog)) {
            view->show();
            if (onView)
                onView(*view);
            return 0;
        }
        if (qobject_cast<TSaveDialog*>(&dialog))
            return testsupport::AnswerSaveDialog(saveAs.string())(dialog);
        return RenameTo(dialog, renameTo);
    }

    // Files of the folder (or "sub/..."): a design by its extension, or an
    // information file holding offset X.
    void WriteFiles(const std::vector<std::pair<std::string, int>>& files) {
        for (const auto& [name, offset] : files) {
            const fs::path path = designs / name;
            const std::string extension = path.extension().string();
            if (offset >= 0) {
                DesignInfoHeader header;
                InitInfoHeader(header, path);
                header.OffsetX = static_cast<std::int16_t>(offset);
                ASSERT_TRUE(WriteInfoHeaderFile(path, header));
            } else if (extension == ".tap" || extension == ".TAP") {
                testsupport::WriteSampleTape(path);
            } else {
                WriteDstFile(path);
            }
        }
    }

    // A point nulled in simple edit, the edit ended without saving (the Save
    // dialog cancelled: the design stays changed), the changed stitches kept
    // in root/edited.tap, and the window closed with target as the Save
    // dialog's answer.
    void EditAndClose(lan::TViewForm& view, const fs::path& target) {
        view.Action("SimpleEdit1")->trigger();
        QTest::mouseClick(view.spbNull, Qt::LeftButton);
        saveAs.clear();
        QTest::mouseClick(view.btnEditReturn, Qt::LeftButton);
        saveAs = target;
        ASSERT_TRUE(TNewQimraTape(view.Design().Stitches()).WriteTape(1, root / "edited.tap"));
        view.Action("ExitX1")->trigger();
    }

    // Selects name with the mouse, nothing being selected before.
    static void Select(library::TfrmPattern& library, const QString& name) {
        library.ListView1->clearSelection();
        ClickItem(library, name);
    }

    // The offset X the design opens with in Pattern setting (-1: it did not open).
    int OpenedOffset(library::TfrmPattern& library, const QString& name) {
        int offset = -1;
        onView = [&](lan::TViewForm& view) {
            if (view.Loaded())
                offset = view.Design().Header().OffsetX;
        };
        Select(library, name);
        library.Action("PatternP1")->trigger();
        onView = nullptr;
        return offset;
    }

    void EditCaption(library::TfrmPattern& library, const QString& name, const QString& typed) {
        Select(library, name);
        QListView* list = library.ListView1;
        ASSERT_TRUE(TypeCaption(list, typed));
        // Renamed, or refused in a box.
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] {
                return !list->viewport()->findChild<QLineEdit*>() &&
                       (!Names(library).contains(name) || !boxTexts.empty());
            },
            20000));
    }

    std::function<void(lan::TViewForm&)> onView;
    fs::path saveAs;
    QString renameTo;
};

TEST_F(LibraryParametersTest, EveryRemainingDesignOpensWithItsOwnParameters) {
    constexpr int kDesign = -1;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> files;
        std::function<void(library::TfrmPattern&)> act;
        std::vector<std::pair<QString, int>> opens; // 0: the defaults, no information file
        std::vector<std::string> absent;
        int answer = platform::IdYes;
    };
    const auto remove = [](const char* name) {
        return [name](library::TfrmPattern& library) {
            Select(library, name);
            library.Action("Delete1")->trigger();
        };
    };
    const auto rename = [this](const char* name, const char* to) {
        return [this, name, to](library::TfrmPattern& library) {
            renameTo = to;
            Select(library, name);
            library.Action("RenameN1")->trigger();
        };
    };
    const auto renameInPlace = [this](const char* name, const char* to) {
        return [this, name, to](library::TfrmPattern& library) { EditCaption(library, name, to); };
    };
    const auto pasteFromSub = [this](const char* name) {
        return [this, name](library::TfrmPattern& library) {
            QTreeWidgetItem* folder = library.tvFolder->currentItem();
            library.tvFolder->expandItem(folder);
            WaitListed(library);
            ClickNode(library, folder->child(0));
            Select(library, name);
            library.Action("Copy1")->trigger();
            ClickNode(library, folder);
            library.Action("Paste1")->trigger();
            EXPECT_EQ(boxTexts.size(), 2u); // sure, and replace
        };
    };
    const auto saveAsFrom = [this](const char* name, const char* to) {
        return [this, name, to](library::TfrmPattern& library) {
            this->saveAs = designs / to;
            onView = [](lan::TViewForm& view) { view.Action("SaveAs1")->trigger(); };
            Select(library, name);
            library.Action("PatternP1")->trigger();
            onView = nullptr;
        };
    };
    const std::vector<Case> cases{
        {"a design deleted beside another reading its information file",
         {{"rose.dst", kDesign}, {"rose.tap", kDesign}, {"rose.qm1", 11}},
         remove("rose.dst"),
         {{"rose.tap", 11}},
         {"rose.dst"}},
        {"a name that goes on after its first dot",
         {{"rose.v2.tap", kDesign}, {"rose.tap", kDesign}, {"rose.qm1", 11}},
         remove("rose.v2.tap"),
         {{"rose.tap", 11}},
         {}},
        {"a design renamed beside another reading its information file",
         {{"rose.dst", kDesign}, {"rose.tap", kDesign}, {"rose.qm1", 11}},
         rename("rose.dst", "lily"),
         {{"rose.tap", 11}, {"lily.dst", 11}},
         {"rose.dst"}},
        {"in place, beside two designs of the name",
         {{"shamrock.tap", kDesign},
          {"shamrock.dst", kDesign},
          {"shamrock.dsz", kDesign},
          {"shamrock.QM1", 22}},
         renameInPlace("shamrock.tap", "clover.tap"),
         {{"shamrock.dst", 22}, {"shamrock.dsz", 22}, {"clover.tap", 22}},
         {"shamrock.tap"}},
        {"a rename onto another design's name in another case",
         {{"STAR.TAP", kDesign}, {"STAR.QM1", 125}, {"other.tap", kDesign}, {"other.qm1", 777}},
         rename("other.tap", "star"),
         {{"STAR.TAP", 125}, {"other.tap", 777}},
         {"star.tap", "star.qm1"}},
        {"the same in place",
         {{"STAR.TAP", kDesign}, {"STAR.QM1", 125}, {"other.tap", kDesign}, {"other.qm1", 777}},
         renameInPlace("other.tap", "Star.TAP"),
         {{"STAR.TAP", 125}, {"other.tap", 777}},
         {"Star.TAP", "Star.qm1"}},
        {"a paste with its information file over one with its own",
         {{"sub/AB.tap", kDesign}, {"sub/AB.QM1", 33}, {"AB.tap", kDesign}, {"AB.qm1", 44}},
         pasteFromSub("AB.tap"),
         {{"AB.tap", 33}},
         {"AB.QM1"}},
        {"a paste without an information file over one with one",
         {{"sub/AB.tap", kDesign}, {"AB.tap", kDesign}, {"AB.qm1", 44}},
         pasteFromSub("AB.tap"),
         {{"AB.tap", 0}},
         {"AB.qm1"}},
        {"a Save As whose information file another design reads, answered No",
         {{"lily.tap", kDesign}, {"lily.qm1", 55}, {"rose.dst", kDesign}, {"rose.qm1", 11}},
         saveAsFrom("lily.tap", "rose.tap"),
         {{"lily.tap", 55}, {"rose.dst", 11}},
         {"rose.tap"},
         platform::IdNo},
        {"a Save As of a DST design as a tape of its name",
         {{"rose.dst", kDesign}, {"rose.qm1", 11}},
         saveAsFrom("rose.dst", "rose.tap"),
         {{"rose.dst", 11}, {"rose.tap", 11}},
         {}},
    };
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& folder : {designs, designs / "sub"})
            for (const auto& entry : fs::directory_iterator(folder))
                if (!entry.is_directory())
                    fs::remove(entry.path());
        WriteFiles(c.files);
        boxTexts.clear();
        WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
            AnswerBoxes(c.answer);
            c.act(library);
            const std::vector<std::string> asked = boxTexts;
            AnswerBoxes(platform::IdYes);
            library.Action("Auto1")->trigger(); // listed again
            for (const auto& [name, offset] : c.opens) {
                EXPECT_EQ(OpenedOffset(library, name), offset) << name.toStdString();
            }
            if (c.answer == platform::IdNo) {
                EXPECT_EQ(asked.size(), 1u);
            }
        });
        for (const std::string& name : c.absent) {
            EXPECT_FALSE(fs::exists(designs / name)) << name;
        }
    }
}

TEST_F(LibraryParametersTest, PasteDropAndSaveAsReplaceADesignNamedInAnotherCaseWithItsInformationFile) {
    // abc.tap (with its abc.qm1 or without) from sub into a folder holding a
    // design of that name in another case, of that very name, or none: pasted,
    // dropped, saved as, or changed and saved when its window closes.
    enum class Way { Paste, Drop, SaveAs, SaveOnClose };
    enum class There { OtherCase, SameName, None };
    const std::map<There, std::vector<std::string>> before{{There::OtherCase, {"ABC.TAP", "ABC.QM1"}},
                                                           {There::SameName, {"abc.tap", "abc.qm1"}},
                                                           {There::None, {}}};
    const std::string copySure = "Copy. Sure?";
    const std::string replace = "A design of this name is already here. Replace it?";
    bool keepChanges = true;
    const auto act = [&](Way way, library::TfrmPattern& library) {
        QTreeWidgetItem* folder = library.tvFolder->currentItem();
        library.tvFolder->expandItem(folder);
        WaitListed(library);
        QTreeWidgetItem* sub = folder->child(0);
        ClickNode(library, sub);
        Select(library, "abc.tap");
        if (way == Way::Paste) {
            library.Action("Copy1")->trigger();
            ClickNode(library, folder);
            library.Action("Paste1")->trigger();
        } else if (way == Way::Drop) {
            std::unique_ptr<QMimeData> data(
                library.ListModel()->mimeData(library.ListView1->selectionModel()->selectedIndexes()));
            library.tvFolder->scrollToItem(folder);
            const QPoint at = library.tvFolder->visualItemRect(folder).center();
            QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
            QCoreApplication::sendEvent(library.tvFolder->viewport(), &enter);
            QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, {});
            QCoreApplication::sendEvent(library.tvFolder->viewport(), &drop);
            QCoreApplication::processEvents(); // the copy runs once the drop is over
        } else {
            saveAs = designs / "abc.tap";
            onView = [&, way](lan::TViewForm& view) {
                if (way == Way::SaveAs) {
                    view.Action("SaveAs1")->trigger();
                    return;
                }
                EditAndClose(view, designs / "abc.tap");
                if (view.isVisible()) {
                    // Not saved: closed without saving.
                    keepChanges = false;
                    view.Action("ExitX1")->trigger();
                }
                EXPECT_FALSE(view.isVisible());
            };
            library.Action("PatternP1")->trigger();
            onView = nullptr;
        }
    };
    const auto filesThere = [&] {
        std::map<std::string, std::vector<unsigned char>> files;
        for (const auto& entry : fs::directory_iterator(designs))
            if (!entry.is_directory())
                files[entry.path().filename().string()] = testsupport::ReadFileBytes(entry.path());
        return files;
    };
    fixture.Start();
    for (const Way way : {Way::Paste, Way::Drop, Way::SaveAs, Way::SaveOnClose})
        for (const bool withInfo : {true, false})
            for (const There there : {There::OtherCase, There::SameName, There::None})
                for (const int answer : {platform::IdYes, platform::IdNo}) {
                    if (answer == platform::IdNo && there != There::OtherCase)
                        continue;
                    SCOPED_TRACE(testing::Message() << "way " << int(way) << ", information file " << withInfo
                                                    << ", there " << int(there) << ", answer " << answer);
                    for (const fs::path& folder : {designs, designs / "sub"})
                        for (const auto& entry : fs::directory_iterator(folder))
                            if (!entry.is_directory())
                                fs::remove(entry.path());
                    testsupport::WriteSampleTape(designs / "sub" / "abc.tap");
                    if (withInfo)
                        WriteFiles({{"sub/abc.qm1", 33}});
                    const std::vector<std::string>& old = before.at(there);
                    if (!old.empty()) {
                        testsupport::WriteFileBytes(designs / old[0], {1, 2, 3});
                        WriteFiles({{old[1], 44}});
                    }
                    const auto oldFiles = filesThere();
                    const auto design = testsupport::ReadFileBytes(designs / "sub" / "abc.tap");
                    const auto info = withInfo ? testsupport::ReadFileBytes(designs / "sub" / "abc.qm1")
                                               : std::vector<unsigned char>();
                    boxTexts.clear();
                    keepChanges = true;
                    LanSettings::Write(LanSettings::DesignFolder, designs.string());
                    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
                        platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
                            if (box.text == copySure || box.text == replace)
                                boxTexts.push_back(box.text);
                            if (box.text == replace)
                                return answer;
                            return box.text.rfind("Do you save", 0) == 0 && !keepChanges
                                       ? int(platform::IdNo)
                                       : int(platform::IdYes);
                        });
                        act(way, library);
                    });

                    // The questions: the library's own, then whether to replace
                    // (the Save dialog asks itself before it replaces the very name).
                    const bool saved = way == Way::SaveAs || way == Way::SaveOnClose;
                    std::vector<std::string> asked;
                    if (!saved)
                        asked.push_back(copySure);
                    if (there == There::OtherCase || (there == There::SameName && !saved))
                        asked.push_back(replace);
                    EXPECT_EQ(boxTexts, asked);
                    auto files = filesThere();
                    if (answer == platform::IdNo) {
                        EXPECT_EQ(files, oldFiles);
                        continue;
                    }
                    // One design of the name, the new one, and the parameters it came with or none.
                    std::vector<std::string> names;
                    for (const auto& [name, bytes] : files)
                        names.push_back(name);
                    const bool infoWritten = withInfo || saved;
                    EXPECT_EQ(names, infoWritten ? std::vector<std::string>({"abc.qm1", "abc.tap"})
                                                 : std::vector<std::string>({"abc.tap"}));
                    EXPECT_EQ(files["abc.tap"], way == Way::SaveOnClose
                                                    ? testsupport::ReadFileBytes(root / "edited.tap")
                                                    : design);
                    if (!saved && withInfo) {
                        EXPECT_EQ(files["abc.qm1"], info);
                    } else if (infoWritten) {
                        DesignInfoHeader saved;
                        EXPECT_TRUE(ReadInfoHeaderFile(designs / "abc.qm1", saved));
                        EXPECT_EQ(saved.OffsetX, withInfo ? 33 : 0);
                    }
                }
}

TEST_F(LibraryParametersTest, ADesignSavedOnCloseWithoutItsInformationFileTakesTheReplacedDesignsAlong) {
    // abc.tap from a removable drive, changed and saved when its window closes
    // over another abc.tap with its abc.qm1, the operator saying No to saving
    // the information file: the saved design does not read the parameters of
    // the design it replaced.
    platform::SetStorageOverride(designs / "sub", {storage::DriveType::Removable, false, 1ull << 30});
    testsupport::WriteSampleTape(designs / "sub" / "abc.tap");
    testsupport::WriteFileBytes(designs / "abc.tap", {1, 2, 3});
    WriteFiles({{"abc.qm1", 44}, {"keep.tap", -1}, {"keep.qm1", 55}});
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    std::vector<std::string> asked;
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
            asked.push_back(box.text);
            return box.text == "You save information file?" ? int(platform::IdNo) : int(platform::IdYes);
        });
        QTreeWidgetItem* folder = library.tvFolder->currentItem();
        library.tvFolder->expandItem(folder);
        WaitListed(library);
        ClickNode(library, folder->child(0));
        Select(library, "abc.tap");
        saveAs = designs / "abc.tap";
        onView = [&](lan::TViewForm& view) {
            EditAndClose(view, designs / "abc.tap");
            EXPECT_FALSE(view.isVisible());
        };
        library.Action("PatternP1")->trigger();
        onView = nullptr;
    });
    EXPECT_NE(std::find(asked.begin(), asked.end(), "You save information file?"), asked.end());
    EXPECT_EQ(testsupport::ReadFileBytes(designs / "abc.tap"), testsupport::ReadFileBytes(root / "edited.tap"));
    EXPECT_FALSE(fs::exists(designs / "abc.qm1"));
    DesignInfoHeader kept;
    EXPECT_TRUE(ReadInfoHeaderFile(designs / "keep.qm1", kept));
    EXPECT_EQ(kept.OffsetX, 55);
}

} // namespace

TEST_F(LibraryParametersTest, AnInPlaceRenameEndedByChoosingAnotherFolderStillRenames) {
    WriteFiles({{"AB.tap", -1}, {"AB.qm1", 5}});
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        AnswerBoxes(platform::IdOk);
        QTreeWidgetItem* folder = library.tvFolder->currentItem();
        library.tvFolder->expandItem(folder);
        WaitListed(library);
        Select(library, "AB.tap");
        QListView* list = library.ListView1;
        QTest::keyClick(list, Qt::Key_F2);
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] { return (editor = list->viewport()->findChild<QLineEdit*>()) != nullptr; }, 20000));
        editor->selectAll();
        QTest::keyClicks(editor, "CD.tap");
        // Not Enter: the operator clicks another folder.
        ClickNode(library, folder->child(0));
        EXPECT_TRUE(testsupport::PumpUntil([&] { return fs::exists(designs / "CD.tap"); }, 20000));
        EXPECT_EQ(library.CurrentFolder(), designs / "sub");
        ClickNode(library, folder);
        EXPECT_EQ(OpenedOffset(library, "CD.tap"), 5);
        EXPECT_TRUE(boxTexts.empty());
    });
    EXPECT_FALSE(fs::exists(designs / "AB.tap"));
    EXPECT_FALSE(fs::exists(designs / "AB.qm1"));
}

TEST_F(LibraryParametersTest, RenamesNeverReplaceWhereTheFileSystemLacksTheNoReplaceRename) {
    // A network share or a mounted USB disk: no no-replace flag, perhaps no hard links either.
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    for (const TRenameFault fault :
         {TRenameFault::None, TRenameFault::NoFlag, TRenameFault::NoFlagNoLinks}) {
        SCOPED_TRACE(static_cast<int>(fault));
        for (const char* name : {"CD.tap", "CD.qm1"})
            fs::remove(designs / name);
        WriteFiles({{"AB.tap", -1}, {"AB.qm1", 6}, {"EF.tap", -1}});
        const auto other = testsupport::ReadFileBytes(designs / "EF.tap");
        boxTexts.clear();
        SetRenameFault(fault);
        WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
            AnswerBoxes(platform::IdOk);
            renameTo = "CD";
            Select(library, "AB.tap");
            library.Action("RenameN1")->trigger();
            EXPECT_TRUE(boxTexts.empty());
            renameTo = "EF";
            Select(library, "CD.tap");
            library.Action("RenameN1")->trigger();
            EXPECT_EQ(boxTexts, std::vector<std::string>({"Pattern Name already exists."}));
        });
        SetRenameFault(TRenameFault::None);
        EXPECT_FALSE(fs::exists(designs / "AB.tap"));
        EXPECT_FALSE(fs::exists(designs / "AB.qm1"));
        DesignInfoHeader renamed;
        ASSERT_TRUE(ReadInfoHeaderFile(designs / "CD.qm1", renamed));
        EXPECT_EQ(renamed.OffsetX, 6);
        EXPECT_EQ(renamed.DesignNameText(), "CD      ");
        EXPECT_EQ(testsupport::ReadFileBytes(designs / "EF.tap"), other);
        EXPECT_TRUE(fs::exists(designs / "CD.tap"));
    }
}

TEST_F(LibraryParametersTest, ADesignThatIsALinkToAFileIsCopiedRenamedOpenedAndDeletedAsOne) {
    WriteFiles({{"A.qm1", 8}});
    fs::create_symlink(designs / "A.TAP", designs / "link.tap");
    fixture.Start();
    LanSettings::Write(LanSettings::DesignFolder, designs.string());
    WithLibrary("PatternP2", [&](library::TfrmPattern& library) {
        AnswerBoxes(platform::IdYes);
        EXPECT_EQ(OpenedOffset(library, "link.tap"), 0);
        QTreeWidgetItem* folder = library.tvFolder->currentItem();
        library.tvFolder->expandItem(folder);
        WaitListed(library);
        Select(library, "link.tap");
        library.Action("Copy1")->trigger();
        ClickNode(library, folder->child(0));
        library.Action("Paste1")->trigger();
        ClickNode(library, folder);
        renameTo = "ln";
        Select(library, "link.tap");
        library.Action("RenameN1")->trigger();
        Select(library, "ln.tap");
        library.Action("Delete1")->trigger();
        EXPECT_EQ(boxTexts, std::vector<std::string>({"Copy. Sure?", "Sure? Delete"}));
    });
    // The copy holds the design; the link went, the design it named stays.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(designs / "sub" / "link.tap")));
    EXPECT_EQ(testsupport::ReadFileBytes(designs / "sub" / "link.tap"),
              testsupport::ReadFileBytes(designs / "A.TAP"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(designs / "ln.tap")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(designs / "A.TAP")));
    EXPECT_TRUE(fs::exists(designs / "A.qm1"));
}

#include "LibraryTest.moc"
