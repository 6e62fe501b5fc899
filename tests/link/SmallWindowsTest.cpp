/*
 * Tests the small windows: hit testing and cell geometry of the cloth colour palette, the
 * back-colour picker that writes picks into the caller's value, the splash form's picture and how
 * long it stays up, the progress window's cancel flag, the export notice's timed display that does
 * not nest, and the about box. Modal dialogs are driven through platform::SetModalHook instead of
 * a real exec loop. ModalHookGuard resets that hook, so it does not leak into later tests.
 */
#include "design/ThreadPalette.h"
#include "widgets/AboutBox.h"
#include "widgets/ChangeBackColorDialog.h"
#include "widgets/ClothColorPalette.h"
#include "link/ExportMessageForm.h"
#include "link/ProgForm.h"
#include "link/SplashForm.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// sendEvent delivers synchronously, so whatever the press changes can be checked as soon as this
// returns; x and y are in the widget's own coordinates.
void PressAt(QWidget* widget, int x, int y) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), widget->mapToGlobal(QPointF(x, y)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Clearing the hook in a destructor also covers tests that leave early through a failed ASSERT.
struct ModalHookGuard {
    ~ModalHookGuard() { platform::SetModalHook(nullptr); }
};

} // namespace

TEST(ClothColorPalette, PressPicksTheCellWhosePitchHoldsThePoint) {
    struct Case {
        int x, y, index;
    };
    // The palette is 16 by 16 cells on a 20 by 16 pixel pitch over 320 by 256 pixels. For example,
    // (20,16) is column 1, row 1, so index 1*16+1 = 17. Any point left of or above the palette, or
    // at x 320 or y 256, gives -1.
    const Case cases[] = {
        {0, 0, 0},       {18, 14, 0},     // last pixels of the first cell
        {19, 0, 0},      {0, 15, 0},      // the gaps right of and below a cell belong to it
        {20, 16, 17},    {319, 255, 255}, // lower right cell
        {300, 240, 255}, {-1, 0, -1},     {0, -1, -1}, {320, 0, -1}, {0, 256, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClothColorPalette::IndexAt(c.x, c.y), c.index) << c.x << "," << c.y;

    // Cell 255 is column 15 and row 15, so its left is 15*20 = 300 and its top is 15*16 = 240. Its
    // 19 by 15 size leaves the one-pixel gaps to the pitch outside the drawn cell.
    const ClothColorPalette::CellRect last = ClothColorPalette::CellOfIndex(255);
    EXPECT_EQ(last.left, 300);
    EXPECT_EQ(last.top, 240);
    EXPECT_EQ(last.width, 19);
    EXPECT_EQ(last.height, 15);
    const ClothColorPalette::CellRect second = ClothColorPalette::CellOfIndex(17);
    EXPECT_EQ(second.left, 20);
    EXPECT_EQ(second.top, 16);
}

TEST(ChangeBackColor, PressesOnThePaletteChangeTheValueAndTheAfterPreview) {
    TdlgChangeBackColor picker;
    EXPECT_EQ(picker.windowTitle(), "ChangeClothColor");
    auto* palette = picker.findChild<QWidget*>("pbxColorPalette");
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->size(), QSize(320, 256));
    ASSERT_NE(picker.findChild<QPushButton*>("btnOk"), nullptr);
    ASSERT_NE(picker.findChild<QPushButton*>("btnCancel"), nullptr);

    // SetColor takes a pointer, and each palette press writes the picked colour straight into this
    // variable.
    std::uint32_t color = 0xFFFFFF;
    picker.SetColor(&color);
    EXPECT_EQ(picker.imgBeforeChangeColor->palette().color(QPalette::Window), QColor(255, 255, 255));

    PressAt(palette, 319, 255);
    EXPECT_EQ(color, ThreadPaletteColor(255));
    // x 39 lies in column 1 (20..39), and y 99 lies in row 6 (96..111), so the index is 97.
    PressAt(palette, 39, 16 * 6 + 3); // the gap right of row 6, column 1
    EXPECT_EQ(color, ThreadPaletteColor(6 * 16 + 1));
    const ClothRgb rgb = ClothColorRgb(color);
    EXPECT_EQ(picker.imgAfterChangeColor->palette().color(QPalette::Window),
              QColor(rgb.red, rgb.green, rgb.blue));
    // The "Before" preview keeps the colour the picker started with.
    EXPECT_EQ(picker.imgBeforeChangeColor->palette().color(QPalette::Window), QColor(255, 255, 255));

    // Red sits in the low byte of the value.
    const ClothRgb red = ClothColorRgb(0x0000FF);
    EXPECT_EQ(red.red, 255);
    EXPECT_EQ(red.blue, 0);
}

TEST(ChangeBackColor, OnlyOkKeepsThePickedColour) {
    ModalHookGuard guard;
    const int answers[] = {QDialog::Rejected, QDialog::Accepted};
    for (int answer : answers) {
        // The hook stands in for the modal loop. Only the last press counts: (100,100) is column
        // 5, row 6, giving index 101. On Rejected the caller's value must stay 0x123456.
        platform::SetModalHook([answer](QDialog& dialog) {
            auto* palette = dialog.findChild<QWidget*>("pbxColorPalette");
            PressAt(palette, 5, 5);
            PressAt(palette, 319, 255);
            PressAt(palette, 100, 100);
            return answer;
        });
        std::uint32_t color = 0x123456;
        const bool ok = PickClothColor(nullptr, color);
        if (answer == QDialog::Accepted) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(color, ThreadPaletteColor(6 * 16 + 5));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(color, 0x123456u);
        }
    }
}

TEST(Splash, ShowsThePictureOnlyWhenTheFileIsInTheCurrentFolder) {
    // The temp folder starts empty and is made current, so the first splash finds no
    // SplashPelmar.bmp.
    testsupport::TempFolder folder;
    testsupport::CurrentFolderScope current(folder.Path());
    {
        TSplash0Form splash;
        EXPECT_FALSE(splash.HasPicture());
        EXPECT_EQ(splash.size(), QSize(480, 329));
        auto* version = splash.findChild<QLabel*>("lbVersion");
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text(), "Ver.A3.09");
    }
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "SplashPelmar.bmp").string()), "BMP"));
    TSplash0Form splash;
    EXPECT_TRUE(splash.HasPicture());

    const std::int64_t start = platform::NowMs();
    TSplash0Form::ShowAtStart(nullptr);
    // ShowAtStart blocks for about kSplashShowMs; the 50 ms slack allows for timer granularity.
    EXPECT_GE(platform::NowMs() - start, kSplashShowMs - 50);
}

TEST(ProgressWindow, OnlyTheCancelButtonSetsTheFlag) {
    TprogForm progress;
    EXPECT_EQ(progress.windowTitle(), "Progress");
    EXPECT_EQ(progress.ProgBar->maximum(), 300);
    EXPECT_FALSE(progress.IsCancelled());
    progress.show();
    // reject() is what Escape triggers, and it must neither hide the window nor set the cancel
    // flag.
    progress.reject(); // Escape
    EXPECT_TRUE(progress.isVisible());
    EXPECT_FALSE(progress.IsCancelled());

    progress.SetMax(10);
    progress.SetPosition(3);
    progress.SetStep(2);
    // Starting at position 3, one step of 2 gives 5.
    progress.StepIt();
    EXPECT_EQ(progress.ProgBar->value(), 5);

    progress.btnCansel->click();
    EXPECT_TRUE(progress.IsCancelled());
    progress.hide();
}

TEST(ExportNotice, ShowsForASecondAndDoesNotNest) {
    int nestedResult = -1;
    bool sawNotice = false;
    // The timer fires while the outer ShowNotice is still waiting. It checks that the notice is
    // visible, then tries a nested ShowNotice, which must return false.
    QTimer::singleShot(platform::ScaledInterval(300), [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "exportMessageForm" && w->isVisible()) {
                sawNotice = w->windowTitle() == "Information" &&
                            w->findChild<QLabel*>("lbMessage")->text() == "Open pattern of monogram";
            }
        }
        nestedResult = TexportMessageForm::ShowNotice(nullptr) ? 1 : 0;
    });
    const std::int64_t start = platform::NowMs();
    EXPECT_TRUE(TexportMessageForm::ShowNotice(nullptr));
    EXPECT_GE(platform::NowMs() - start, kExportNoticeShowMs - 50);
    EXPECT_TRUE(sawNotice);
    EXPECT_EQ(nestedResult, 0);
    EXPECT_FALSE(TexportMessageForm::IsShowing());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), "exportMessageForm");
}

TEST(AboutBox, OkIsTheDefaultButtonAndClosesWithOk) {
    ModalHookGuard guard;
    TAboutBox about;
    EXPECT_EQ(about.windowTitle(), "About QIMRA Link");
    EXPECT_TRUE(about.OKButton->isDefault());
    // The hook clicks OK and returns the dialog's result, so ShowModalBox reports what the click
    // set.
    platform::SetModalHook([](QDialog& dialog) {
        dialog.findChild<QPushButton*>("OKButton")->click();
        return dialog.result();
    });
    EXPECT_EQ(about.ShowModalBox(), QDialog::Accepted);
}
