#include "widgets/SaveDialog.h"
#include "messages/LanguageModule.h"
#include "platform/Dialogs.h"
#include "platform/FileCall.h"
#include "tests/support/MainThreadWaits.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/ReleaseAtDeadline.h"
#include "tests/support/core/StuckFolder.h"
#include "tests/support/core/TestFiles.h"
#include "tests/widgets/SaveThroughDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Listed(const QListWidget* list) {
    std::vector<std::string> names;
    for (int row = 0; row < list->count(); ++row)
        names.push_back(list->item(row)->text().toStdString());
    return names;
}

QListWidgetItem* Item(const TSaveDialog& save, const char* name) {
    const QList<QListWidgetItem*> found = save.lstSaveFiles->findItems(name, Qt::MatchExactly);
    EXPECT_EQ(found.size(), 1) << name;
    return found.value(0);
}

void Click(TSaveDialog& save, const char* name, bool twice = false) {
    QListWidgetItem* item = Item(save, name);
    if (!item)
        return;
    QListWidget* list = save.lstSaveFiles;
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Keys as the operator types them: into the window that has the keyboard,
// to whichever of its widgets has the focus. False when no window has it.
bool TypeKeys(const QString& keys) {
    for (const QChar key : keys) {
        QWindow* window = QGuiApplication::focusWindow();
        if (!window)
            return false;
        QTest::keyClick(window, key.toLatin1());
    }
    return true;
}

bool PressKey(Qt::Key key) {
    QWindow* window = QGuiApplication::focusWindow();
    if (!window)
        return false;
    QTest::keyClick(window, key);
    return true;
}

void Settle(TSaveDialog& save) {
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !save.IsReading(); }, testsupport::kMustHappenMs));
}

// A folder of designs, other files and sub-folders, the Save dialog opened on
// rose.tap in it.
class SaveDialog : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            asked.push_back(box.text);
            return answer;
        });
        for (const char* name : {"a.tap", "B.TAP", "c.dst", "notes.txt", ".hidden.tap"})
            testsupport::WriteFileBytes(folder / name, {0x00, 0x00, 0xF3});
        for (const char* name : {"sub1", "sub2", ".cache"})
            fs::create_directory(folder / name);
        testsupport::WriteFileBytes(folder / "sub1" / "inner.tap", {0x00, 0x00, 0xF3});
    }
    void TearDown() override { platform::SetMessageBoxHook(nullptr); }

    testsupport::TempFolder folder;
    std::vector<std::string> asked;
    int answer = platform::IdYes;
};

} // namespace

// What the dialog lists, and each way the operator goes from folder to
// folder: a double click, Return on a folder chosen with the keys, the
// folder's name typed, the Up button and the "Save in" box. The name field
// keeps the design's name meanwhile; a design clicked gives its name.
TEST_F(SaveDialog, ListsTheFolderAndGoesWhereTheOperatorGoes) {
    TSaveDialog save(nullptr, folder / "rose.tap");
    testsupport::ShowSaveDialog(save);
    EXPECT_EQ(save.objectName(), "dlgFileSave");
    EXPECT_EQ(save.windowTitle(), "Save As...");
    EXPECT_EQ(save.cbSaveFileType->currentText(), "QIMRA(*.tap)");
    EXPECT_EQ(save.CurrentFolder(), folder.Path());
    EXPECT_EQ(save.cbSaveIn->currentText().toStdString(), folder.Path().filename().string());
    EXPECT_EQ(save.cbSaveIn->toolTip().toStdString(), folder.Path().string());
    EXPECT_EQ(Listed(save.lstSaveFiles), (std::vector<std::string>{"sub1", "sub2", "B.TAP", "a.tap"}));
    EXPECT_EQ(save.edSaveFileName->text(), "rose.tap");
    EXPECT_EQ(save.edSaveFileName->selectedText(), "rose.tap"); // typing replaces it
    testsupport::Keep(save, "save-dialog");

    const auto expectIn = [&](const fs::path& where, const std::vector<std::string>& names) {
        Settle(save);
        EXPECT_EQ(save.CurrentFolder(), where);
        EXPECT_EQ(Listed(save.lstSaveFiles), names);
        EXPECT_EQ(save.edSaveFileName->text(), "rose.tap");
    };
    Click(save, "sub1", true);
    expectIn(folder / "sub1", {"inner.tap"});
    QTest::mouseClick(save.btnSaveUp, Qt::LeftButton);
    expectIn(folder.Path(), {"sub1", "sub2", "B.TAP", "a.tap"});
    // The keys: into the list, down to sub2, Return.
    save.lstSaveFiles->setFocus();
    save.lstSaveFiles->setCurrentRow(0);
    QTest::keyClick(save.lstSaveFiles, Qt::Key_Down);
    QTest::keyClick(save.lstSaveFiles, Qt::Key_Return);
    expectIn(folder / "sub2", {});
    EXPECT_TRUE(save.isVisible());
    // Its parent chosen in the "Save in" box.
    save.cbSaveIn->showPopup();
    QAbstractItemView* popup = save.cbSaveIn->view();
    const QModelIndex parent = popup->model()->index(save.cbSaveIn->count() - 2, 0);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(parent).center());
    expectIn(folder.Path(), {"sub1", "sub2", "B.TAP", "a.tap"});
    // A folder's name typed and Return: the name field has the design's name again.
    QTest::mouseClick(save.edSaveFileName, Qt::LeftButton);
    QTest::keyClick(save.edSaveFileName, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(save.edSaveFileName, "sub1");
    QTest::keyClick(save.edSaveFileName, Qt::Key_Return);
    expectIn(folder / "sub1", {"inner.tap"});
    EXPECT_TRUE(save.isVisible());
    EXPECT_TRUE(asked.empty());

    // A design clicked gives its name; a name typed chooses its design in the list.
    Click(save, "inner.tap");
    EXPECT_EQ(save.edSaveFileName->text(), "inner.tap");
    QTest::keyClick(save.edSaveFileName, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(save.edSaveFileName, "inner");
    EXPECT_TRUE(save.lstSaveFiles->selectedItems().isEmpty());
    QTest::keyClicks(save.edSaveFileName, ".tap");
    ASSERT_EQ(save.lstSaveFiles->selectedItems().size(), 1);
    EXPECT_EQ(save.lstSaveFiles->selectedItems().front()->text(), "inner.tap");
}

// The name typed (or a path), and what the dialog makes of it: ".tap" added
// to a name without an extension, another extension kept, a path taken from
// the folder shown; its question before a file there is replaced, after No
// the dialog stays until the operator cancels.
TEST_F(SaveDialog, TheNameTypedIsTheFileChosen) {
    struct Case {
        std::string typed;
        fs::path chosen; // empty: nothing chosen
        std::vector<std::string> asked;
        int answer = platform::IdYes;
    };
    const fs::path elsewhere = folder / "sub2";
    const std::vector<Case> cases{
        {"T01", folder / "T01.tap", {}},
        {"T01.tap", folder / "T01.tap", {}},
        {"T01.dsz", folder / "T01.dsz", {}},
        {"sub2/../sub1/x", folder / "sub1" / "x.tap", {}},
        {(elsewhere / "y").string(), elsewhere / "y.tap", {}},
        {"a", folder / "a.tap", {testsupport::ReplaceQuestion("a.tap")}},
        {"sub1/inner.tap", folder / "sub1" / "inner.tap", {testsupport::ReplaceQuestion("inner.tap")}},
        {"a.tap", {}, {testsupport::ReplaceQuestion("a.tap")}, platform::IdNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        asked.clear();
        answer = c.answer;
        TSaveDialog save(nullptr, folder / "sub1" / ".." / "rose.tap");
        testsupport::ShowSaveDialog(save);
        const int result = testsupport::TypeAndSave(save, c.typed);
        EXPECT_EQ(result, c.chosen.empty() ? QDialog::Rejected : QDialog::Accepted);
        EXPECT_EQ(save.ChosenPath(), c.chosen);
        EXPECT_EQ(asked, c.asked);
    }

    // A design double-clicked is chosen once the operator says it goes; an empty name is no name.
    TSaveDialog save(nullptr, folder / "rose.tap");
    testsupport::ShowSaveDialog(save);
    const int beeps = platform::BeepCount();
    QTest::mouseClick(save.edSaveFileName, Qt::LeftButton);
    QTest::keyClick(save.edSaveFileName, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(save.edSaveFileName, Qt::Key_Delete);
    QTest::mouseClick(save.btnSaveOk, Qt::LeftButton);
    EXPECT_EQ(platform::BeepCount(), beeps + 1);
    EXPECT_TRUE(save.isVisible());
    asked.clear();
    answer = platform::IdYes;
    Click(save, "B.TAP", true);
    EXPECT_EQ(asked, std::vector<std::string>{testsupport::ReplaceQuestion("B.TAP")});
    EXPECT_EQ(save.result(), QDialog::Accepted);
    EXPECT_EQ(save.ChosenPath(), folder / "B.TAP");
}

// The dialog's captions, the lines of its list and its question are the
// language module's, the line shown while its folder is read too.
TEST_F(SaveDialog, ItsTextsAreTheLanguageModules) {
    LanguageModule module;
    module.Parse("dlgFileSave.windowTitle\tSpeichern unter...\n"
                 "btnSaveOk.text\tSpeichern\n"
                 "txtFolderNotRead.text\tDer Ordner kann nicht gelesen werden.\n"
                 "txtReplaceQuestion.text\t%1 ist schon da. Ersetzen?\n");
    SetCurrentLanguageModule(module);
    {
        TSaveDialog save(nullptr, folder / "gone" / "rose.tap");
        testsupport::ShowSaveDialog(save);
        EXPECT_EQ(save.windowTitle(), "Speichern unter...");
        EXPECT_EQ(save.btnSaveOk->text(), "Speichern");
        EXPECT_EQ(Listed(save.lstSaveFiles),
                  std::vector<std::string>{"Der Ordner kann nicht gelesen werden."});
        EXPECT_EQ(testsupport::TypeAndSave(save, "../a.tap"), QDialog::Accepted);
        EXPECT_EQ(asked, std::vector<std::string>{"a.tap ist schon da. Ersetzen?"});
    }
    ClearLanguageModule();
}

// The dialog opened on a share that has stopped answering says so in its
// list, the main thread never waiting for it; once the share answers again
// the operator chooses the folder again in the "Save in" box and sees its
// designs.
TEST_F(SaveDialog, AFolderThatDoesNotAnswerSaysSoAndIsListedOnceItAnswers) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share(folder.Path());
    share.AddFile("ROSE.TAP", {0x00, 0x00, 0xF3});
    share.Hold();
    testsupport::TReleaseAtDeadline release(share, std::chrono::milliseconds(testsupport::kMustHappenMs));
    testsupport::MainThreadWaits waits;
    TSaveDialog save(nullptr, share / "rose.tap", std::chrono::milliseconds(500));
    testsupport::ShowSaveDialog(save);
    EXPECT_LT(waits.LongestMs(), testsupport::kMostMainThreadWaitMs) << waits.Describe();
    EXPECT_FALSE(release.Fired()) << "the dialog waited for the share";
    EXPECT_EQ(save.CurrentFolder(), share.Path());
    EXPECT_EQ(Listed(save.lstSaveFiles),
              std::vector<std::string>{"The folder does not answer\n(not ready)."});
    testsupport::Keep(save, "save-dialog-not-ready");
    share.Release();
    release.End();
    ASSERT_TRUE(
        testsupport::PumpUntil([&] { return !platform::IsSilent(share.Path()) && share.Waiting() == 0; },
                               testsupport::kMustHappenMs));
    save.cbSaveIn->showPopup();
    QAbstractItemView* popup = save.cbSaveIn->view();
    const QModelIndex shown = popup->model()->index(save.cbSaveIn->count() - 1, 0);
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, popup->visualRect(shown).center());
    Settle(save);
    EXPECT_EQ(Listed(save.lstSaveFiles), std::vector<std::string>{"ROSE.TAP"});
}

// The dialog is ended from outside (as the program's end closes its
// dialogs) while its look at the name typed waits for a slow share: the
// answer that comes after takes nothing, the dialog stays cancelled.
TEST_F(SaveDialog, ALookAnsweredAfterTheDialogEndedTakesNothing) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::TStuckFolder share(folder.Path());
    TSaveDialog save(nullptr, share / "rose.tap");
    testsupport::ShowSaveDialog(save);
    share.AnswerSlowly(std::chrono::milliseconds(300));
    QTimer end;
    QObject::connect(&end, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "FileWaitBox" && window->isVisible()) {
                end.stop();
                save.done(QDialog::Rejected);
            }
    });
    end.start(10);
    const int result = testsupport::TypeAndSave(save, "T01");
    end.stop();
    share.AnswerSlowly(std::chrono::milliseconds(0));
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(save.ChosenPath(), fs::path());
    EXPECT_TRUE(asked.empty());
}

// On a share that answers at once and on one that answers each call after
// 0.1 s (its look at the name typed then shows the wait box), the operator
// types a sub-folder's name over the design's name and presses Return: the
// dialog goes into the folder, and however long the folder took to list, the
// name field keeps the keyboard, so the keys he types next replace the
// design's name there and Return saves under the name typed in that folder.
TEST_F(SaveDialog, TheNameFieldKeepsTheKeysAfterGoingIntoAFolderTypedThere) {
    if (const std::string why = testsupport::TStuckFolder::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    for (const auto delay : {std::chrono::milliseconds(0), std::chrono::milliseconds(100)}) {
        SCOPED_TRACE(testing::Message() << "each call answered after " << delay.count() << " ms");
        testsupport::TStuckFolder share(folder.Path());
        fs::create_directory(share / "sub");
        share.AddFile("sub/rose.tap", {0x00, 0x00, 0xF3});
        share.AddFile("sub/lily.tap", {0x00, 0x00, 0xF3});
        TSaveDialog save(nullptr, share / "rose.tap");
        testsupport::ShowSaveDialog(save);
        share.AnswerSlowly(delay);
        ASSERT_TRUE(TypeKeys("sub") && PressKey(Qt::Key_Return)) << "no window has the keyboard";
        ASSERT_TRUE(
            testsupport::PumpUntil([&] { return save.CurrentFolder() == share / "sub" && !save.IsReading(); },
                                   testsupport::kMustHappenMs));
        EXPECT_EQ(Listed(save.lstSaveFiles), (std::vector<std::string>{"lily.tap", "rose.tap"}));
        EXPECT_EQ(save.edSaveFileName->selectedText().toStdString(), "rose.tap");
        if (delay.count() > 0)
            testsupport::Keep(save, "save-dialog-into-slow-folder");
        EXPECT_EQ(QApplication::focusWidget(), save.edSaveFileName);
        ASSERT_TRUE(TypeKeys("T02")) << "no window has the keyboard";
        ASSERT_EQ(save.edSaveFileName->text().toStdString(), "T02");
        ASSERT_TRUE(PressKey(Qt::Key_Return));
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !save.isVisible(); }, testsupport::kMustHappenMs));
        EXPECT_EQ(save.result(), QDialog::Accepted);
        EXPECT_EQ(save.ChosenPath(), share / "sub" / "T02.tap");
        EXPECT_TRUE(asked.empty());
        share.AnswerSlowly(std::chrono::milliseconds(0));
    }
}
