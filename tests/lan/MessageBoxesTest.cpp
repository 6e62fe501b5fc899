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
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Geometry {
    int width = 0;
    int labelLeft = 0;
    int labelWidth = 0;
    int okLeft = 0;
    std::string caption;
};

// Runs show with a hook that measures the box, waits and answers with answer.
int Answer(const std::function<int()>& show, const std::function<void(QDialog&)>& answer,
           Geometry* seen = nullptr) {
    platform::SetModalHook([&](QDialog& dialog) {
        dialog.show();
        if (seen) {
            auto* label = dialog.findChild<QLabel*>("lblMessage");
            auto* ok = dialog.findChild<QPushButton*>("btnOk");
            *seen = {dialog.width(), label->x(), label->width(), ok ? ok->x() : 0,
                     dialog.windowTitle().toStdString()};
        }
        platform::WaitProcessingEvents(1000); // the operator reads the box
        answer(dialog);
        return dialog.result();
    });
    const int result = show();
    platform::SetModalHook(nullptr);
    return result;
}

void ClickButton(QDialog& dialog, const char* name) {
    QTest::mouseClick(dialog.findChild<QPushButton*>(name), Qt::LeftButton);
}

TEST(LanBoxes, SizedInformationBoxFitsItsText) {
    Geometry shortBox, longBox;
    EXPECT_EQ(Answer([] { return lan::ShowInformation(nullptr, "Port over range!"); },
                     [](QDialog& d) { ClickButton(d, "btnOk"); }, &shortBox),
              1);
    EXPECT_EQ(shortBox.caption, "INFORMATION");
    EXPECT_EQ(shortBox.width, 200);
    EXPECT_EQ(shortBox.labelLeft, (200 - shortBox.labelWidth) / 2);
    EXPECT_EQ(shortBox.okLeft, 200 / 2 - 35);

    const std::string text(120, 'W');
    Answer([&] { return lan::ShowError(nullptr, text); }, [](QDialog& d) { ClickButton(d, "btnOk"); },
           &longBox);
    EXPECT_EQ(longBox.caption, "ERROR");
    EXPECT_GT(longBox.labelWidth, 150);
    EXPECT_EQ(longBox.width, longBox.labelWidth + 50);
    EXPECT_EQ(longBox.labelLeft, 25);
    EXPECT_EQ(longBox.okLeft, longBox.width / 2 - 35);
    EXPECT_TRUE(lan::frmMessage.isNull());
}

TEST(LanBoxes, ConfirmationAndQuestionResults) {
    EXPECT_EQ(Answer([] { return lan::ShowConfirmBox(nullptr, "Attention! Frame will move."); },
                     [](QDialog& d) { ClickButton(d, "Button1"); }),
              1);
    EXPECT_EQ(Answer([] { return lan::ShowConfirmBox(nullptr, "Attention! Frame will move."); },
                     [](QDialog& d) { d.close(); }), // the window's frame
              2);
    Geometry question;
    EXPECT_EQ(Answer([] { return lan::ShowQuestionBox(nullptr, "Sure?"); },
                     [](QDialog& d) {
                         d.close(); // no close box: nothing happens
                         QTest::keyClick(&d, Qt::Key_Escape);
                         EXPECT_TRUE(d.isVisible());
                         ClickButton(d, "Button2");
                     },
                     &question),
              7);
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
    lan::TfrmLogMessage box(nullptr, [&] { return log; });
    box.show();
    EXPECT_TRUE(box.memoLog->isReadOnly());
    EXPECT_EQ(box.memoLog->toPlainText(), log.join('\n'));
    EXPECT_EQ(box.memoLog->textCursor().selectionStart(), 0);
    EXPECT_EQ(box.memoLog->textCursor().selectionEnd(), 43);
    QTest::keyClicks(box.memoLog, "x");
    EXPECT_EQ(box.memoLog->toPlainText(), log.join('\n'));
    QTest::mouseClick(box.btnClose, Qt::LeftButton);
    EXPECT_EQ(box.result(), 1);
}

} // namespace
