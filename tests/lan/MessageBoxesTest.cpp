// The network program's own boxes, answered through the modal hook by a click
// on their buttons, after the operator has read them for a while.
#include "lan/MessageBoxes.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Holds what the hook measures of a shown box: its rectangle, the rectangles of its icon, text
// label and Ok button, and its caption, so the test can check the layout.
struct Geometry {
    QRect box;
    QRect icon;
    QRect label;
    QRect ok;
    std::string caption;
};

// Runs show with a hook that measures the box, waits and answers with answer.
int Answer(const std::function<int()>& show, const std::function<void(QDialog&)>& answer,
           Geometry* seen = nullptr, const char* picture = nullptr) {
    // The hook runs inside show's modal call and captures seen, picture and answer by reference.
    // This is sound only because the hook is cleared before Answer returns.
    platform::SetModalHook([&](QDialog& dialog) {
        dialog.show();
        if (seen) {
            // The parts are found by object name. A missing icon or Ok button leaves an empty
            // rectangle, which the icon check below then reports.
            auto* label = dialog.findChild<QLabel*>("lblMessage");
            auto* icon = dialog.findChild<QLabel*>("imgIcon");
            auto* ok = dialog.findChild<QPushButton*>("btnOk");
            *seen = {dialog.rect(), icon ? icon->geometry() : QRect(), label->geometry(),
                     ok ? ok->geometry() : QRect(), dialog.windowTitle().toStdString()};
        }
        if (picture)
            testsupport::Keep(dialog, picture);
        platform::WaitProcessingEvents(1000); // the operator reads the box
        answer(dialog);
        // The hook's return value is what show hands back. For example, a click on btnOk in the
        // sized boxes gives 1.
        return dialog.result();
    });
    const int result = show();
    // Cleared so that later dialogs are not answered by a hook whose captured references are gone.
    platform::SetModalHook(nullptr);
    return result;
}

// The name must match the object name the box gives its button.
void ClickButton(QDialog& dialog, const char* name) {
    QTest::mouseClick(dialog.findChild<QPushButton*>(name), Qt::LeftButton);
}

// Each box shows its icon, its whole text beside it on as many lines as it
// has, and its Ok button below both, inside the box.
TEST(LanBoxes, SizedBoxesShowIconTextAndButtonApart) {
    // Each case gives the name under which the picture is kept, the call to make, the text and the
    // expected caption. The long case is one unbroken word of 120 'W' characters, and the lines
    // case has four lines split by '\n'.
    const struct {
        const char* name;
        std::function<int(const std::string&)> show;
        std::string text;
        std::string caption;
    } cases[] = {
        {"information-short", [](const std::string& t) { return lan::ShowInformation(nullptr, t); },
         "Port over range!", "INFORMATION"},
        {"error-long", [](const std::string& t) { return lan::ShowError(nullptr, t); }, std::string(120, 'W'),
         "ERROR"},
        {"error-lines", [](const std::string& t) { return lan::ShowError(nullptr, t); },
         "/home/shop/EMB1.lgh\nRead only or Cannot create file\nPermission denied\n"
         "Its lines are kept and saved as soon as the file can be written.",
         "ERROR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry seen;
        EXPECT_EQ(Answer([&] { return c.show(c.text); }, [](QDialog& d) { ClickButton(d, "btnOk"); }, &seen,
                         c.name),
                  1);
        EXPECT_EQ(seen.caption, c.caption);
        ASSERT_FALSE(seen.icon.isEmpty());
        EXPECT_GE(seen.box.width(), 200);
        for (const QRect& part : {seen.icon, seen.label, seen.ok})
            EXPECT_TRUE(seen.box.contains(part)) << part.x() << "," << part.y();
        // The text starts right of the icon, and the button starts below whichever of the two ends
        // lower.
        EXPECT_GT(seen.label.left(), seen.icon.right());
        EXPECT_GT(seen.ok.top(), std::max(seen.label.bottom(), seen.icon.bottom()));
        // Centred within one pixel: in a box 301 wide, centred at x 150, a button centred at 150
        // or 151 passes.
        EXPECT_LE(std::abs(seen.ok.center().x() - seen.box.center().x()), 1);
        // No empty band above the icon and the text.
        EXPECT_LT(std::min(seen.icon.top(), seen.label.top()), seen.box.height() / 4);
    }
    // Once all three boxes are answered, lan::frmMessage is null again.
    EXPECT_TRUE(lan::frmMessage.isNull());
}

TEST(LanBoxes, ConfirmationAndQuestionResults) {
    EXPECT_EQ(Answer([] { return lan::ShowConfirmBox(nullptr, "Attention! Frame will move."); },
                     [](QDialog& d) { ClickButton(d, "Button1"); }),
              1);
    // Closing through the frame gives 2, not the 1 of the button.
    EXPECT_EQ(Answer([] { return lan::ShowConfirmBox(nullptr, "Attention! Frame will move."); },
                     [](QDialog& d) { d.close(); }), // the window's frame
              2);
    Geometry question;
    EXPECT_EQ(Answer([] { return lan::ShowQuestionBox(nullptr, "Sure?"); },
                     [](QDialog& d) {
                         // Neither the frame's close nor Escape ends the question box. Only its
                         // buttons do: Button2 gives 7 and Button1 gives 6.
                         d.close(); // no close box: nothing happens
                         QTest::keyClick(&d, Qt::Key_Escape);
                         EXPECT_TRUE(d.isVisible());
                         ClickButton(d, "Button2");
                     },
                     &question),
              7);
    // The question box carries the caption INFORMATION.
    EXPECT_EQ(question.caption, "INFORMATION");
    EXPECT_EQ(Answer([] { return lan::ShowQuestionBox(nullptr, "Sure?"); },
                     [](QDialog& d) {
                         EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
                         ClickButton(d, "Button1");
                     }),
              6);
    EXPECT_TRUE(lan::frmMessage3.isNull());
}

TEST(LanBoxes, LogBoxShowsTheLogReadOnlyWithTheNewestLineMarked) {
    QStringList log{"Log-in                          \t12/12 21:00", "older line"};
    // The box gets the log through this callback, which reads the list by reference.
    lan::TfrmLogMessage box(nullptr, [&] { return log; });
    box.show();
    EXPECT_TRUE(box.memoLog->isReadOnly());
    EXPECT_EQ(box.memoLog->toPlainText(), log.join('\n'));
    // The first entry is taken as the newest and is the one left selected.
    EXPECT_EQ(box.memoLog->textCursor().selectionStart(), 0);
    EXPECT_EQ(box.memoLog->textCursor().selectionEnd(), 43);
    // A typed key leaves the text as it was, because the memo is read-only.
    QTest::keyClicks(box.memoLog, "x");
    EXPECT_EQ(box.memoLog->toPlainText(), log.join('\n'));
    QTest::mouseClick(box.btnClose, Qt::LeftButton);
    // The Close button ends the box with result 1.
    EXPECT_EQ(box.result(), 1);
}

} // namespace
