/*
 * Checks the platform layer with no operator involved: settings stored as strings and read back as
 * numbers or flags, message boxes answered by a hook or closed by a timer, a time scale that
 * shortens real waits, a named instance lock, storage overrides by folder, nested wait cursors,
 * and a stored window size held to the screen.
 */
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/InstanceLock.h"
#include "platform/Settings.h"
#include "platform/Storage.h"
#include "platform/WaitCursor.h"
#include "platform/WindowSize.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

using namespace platform;

TEST(Settings, ValuesAreStringsAndMalformedNumbersReadAsDefault) {
    // Starts from empty settings, so the first reads find nothing and return their defaults.
    testsupport::ClearSettings();
    IniSettings settings;
    EXPECT_EQ(settings.ReadString("SEC", "text", "dflt"), "dflt");
    EXPECT_EQ(settings.ReadInteger("SEC", "int", 42), 42);

    // An integer reads only a whole number with optional surrounding blanks and one leading sign;
    // trailing text, no digits, a second sign or a value past int range give the default, and a
    // bool reads true exactly when that integer is nonzero.
    struct Case {
        const char* stored;
        int asInteger; // read with default 7
        bool asBool;   // read with default false
    } cases[] = {
        {"38400", 38400, true}, {"-1", -1, true},   {"0", 0, false},
        {"2", 2, true},         {" 12 ", 12, true}, {"abc", 7, false},
        {"12x", 7, false},      {"", 7, false},     {"99999999999", 7, false},
        {"+8", 8, true},        {"+-8", 7, false},  {"-+8", 7, false}, {"--8", 7, false}, {"+", 7, false},
    };
    for (const Case& c : cases) {
        settings.WriteString("SEC", "v", c.stored);
        EXPECT_EQ(settings.ReadInteger("SEC", "v", 7), c.asInteger) << c.stored;
        EXPECT_EQ(settings.ReadBool("SEC", "v", false), c.asBool) << c.stored;
        // The raw string comes back unchanged however it parses, so " 12 " keeps its blanks.
        EXPECT_EQ(settings.ReadString("SEC", "v", "?"), c.stored);
    }
    settings.WriteInteger("SEC", "n", -25);
    settings.WriteBool("SEC", "b", true);
    // The flush comes before a second IniSettings is made, and that instance reads -25 as text and
    // true as "1".
    settings.Flush();
    IniSettings again;
    EXPECT_EQ(again.ReadString("SEC", "n", ""), "-25");
    EXPECT_EQ(again.ReadString("SEC", "b", ""), "1");
    // A text with commas and blanks survives as it was written.
    again.WriteString("SEC", "path", "/a b/c,d.tap");
    EXPECT_EQ(IniSettings().ReadString("SEC", "path", ""), "/a b/c,d.tap");
}

TEST(Dialogs, HookAnswersAndRecordsBoxesWithoutAScreen) {
    ClearRecordedMessageBoxes();
    SetMessageBoxHook(
        [](const MessageBoxRequest& r) { return r.buttons == BoxButtons::YesNo ? IdYes : IdOk; });
    EXPECT_EQ(ShowMessageBox("Sure?", "INFORMATION", BoxIcon::Question, BoxButtons::YesNo), IdYes);
    EXPECT_EQ(ShowMessageBox("Complete", "INFORMATION", BoxIcon::Information, BoxButtons::Ok), IdOk);
    ASSERT_EQ(RecordedMessageBoxes().size(), 2u);
    EXPECT_EQ(RecordedMessageBoxes()[0].text, "Sure?");
    EXPECT_EQ(RecordedMessageBoxes()[0].icon, BoxIcon::Question);
    int beeps = BeepCount();
    Beep();
    EXPECT_EQ(BeepCount(), beeps + 1);
    SetMessageBoxHook(nullptr);

    // Without a hook the box is shown and closed by the operator, and not kept.
    QTimer closer;
    // Every 10 ms a timer closes whatever modal box is active, so the unhooked box returns IdOk
    // when closed; the record count stays at 2, so that box is not recorded.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    closer.start(10);
    EXPECT_EQ(ShowMessageBox("Shown", "INFORMATION", BoxIcon::Information, BoxButtons::Ok), IdOk);
    EXPECT_EQ(RecordedMessageBoxes().size(), 2u);
}

TEST(Clock, ScaleShortensWaitsAndKeepsProgramTime) {
    SetTimeScale(0.1);
    // At scale 0.1, an interval of 30 becomes 3, and 2 becomes 1 rather than 0.
    EXPECT_EQ(ScaledInterval(30), 3);
    EXPECT_EQ(ScaledInterval(2), 1);
    std::int64_t start = NowMs();
    SleepMs(500); // 50 ms of real time
    std::int64_t elapsed = NowMs() - start;
    // NowMs counts program time at the scaled rate, so a 500 ms sleep reads as at least 500 even
    // though much less real time passed.
    EXPECT_GE(elapsed, 500);
    EXPECT_LT(elapsed, 5000);
}

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstGoes) {
    auto first = std::make_unique<InstanceLock>("QIMRATEST");
    ASSERT_TRUE(first->Acquire());
    InstanceLock second("QIMRATEST");
    // Both locks use the same name, so the second is refused while the first exists; destroying
    // the first frees the name.
    EXPECT_FALSE(second.Acquire());
    first.reset();
    EXPECT_TRUE(second.Acquire());
}

TEST(Storage, OverridesApplyToEverythingUnderTheirFolder) {
    testsupport::TempFolder folder;
    std::filesystem::create_directories(folder / "cd" / "sub");
    SetStorageOverride(folder / "cd", {DriveType::CdRom, false, 0});
    SetStorageOverride(folder / "floppy", {DriveType::Removable, true, 1440000});
    EXPECT_EQ(DriveTypeOf(folder / "cd" / "sub" / "A.tap"), DriveType::CdRom);
    EXPECT_TRUE(IsFloppyPath(folder / "floppy" / "B.dst"));
    EXPECT_EQ(FreeSpace(folder / "floppy").value_or(0), 1440000u);
    // An override matches whole folder names, so "cdx" beside "cd" is not under it and reads as a
    // fixed drive.
    EXPECT_EQ(DriveTypeOf(folder / "cdx" / "A.tap"), DriveType::Fixed); // a sibling with a longer name
    ClearStorageOverrides();
    // Once overrides are cleared, a folder reads as the same drive type as its parent.
    EXPECT_EQ(DriveTypeOf(folder / "cd"), DriveTypeOf(folder.Path()));
    EXPECT_GT(FreeSpace(folder.Path()).value_or(0), 0u);
}

// Guards nest; each gives back only its own cursor, however often it is ended.
TEST(WaitCursor, NestedGuardsGiveBackOnlyTheirOwnCursor) {
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        WaitCursor outer;
        {
            WaitCursor busy(Qt::BusyCursor);
            ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
            // Restoring twice removes only the busy cursor and leaves the outer wait cursor in
            // place.
            busy.Restore();
            busy.Restore();
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        WaitCursor held(false); // a window's member, off until a reply is awaited
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Built off, the guard pushes no cursor; repeated Show(true) counts once, so a single
        // Show(false) leaves the outer cursor showing.
        held.Show(true);
        held.Show(true);
        held.Show(false);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // The guard is left on at scope end, and its destructor together with the outer guard's
        // leaves no override cursor.
        held.Show(true);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(WindowSize, StoredSizeIsHeldBetweenTheLeastSideAndTheScreen) {
    QWidget window;
    ASSERT_NE(window.screen(), nullptr);
    const QSize screen = window.screen()->availableGeometry().size();
    const struct {
        int width, height;
        QSize expected;
    } cases[] = {
        {300, 200, {300, 200}},
        {0, -5, {100, 100}},
        {screen.width() + 500, 150, {screen.width(), 150}},
        {200000, 200000, screen},
    };
    for (const auto& c : cases) {
        // The stored size is clamped between the least side given, 100, and the available screen:
        // 0 x -5 becomes 100 x 100, and an oversized width becomes the screen width.
        ResizeToStored(window, c.width, c.height, 100);
        EXPECT_EQ(window.size(), c.expected) << c.width << " x " << c.height;
    }
    CentreOnScreen(window);
    // Centring places the frame's centre inside the screen's available area.
    EXPECT_TRUE(window.screen()->availableGeometry().contains(window.frameGeometry().center()));
}
