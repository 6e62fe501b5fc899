// What the operator sees of the console and its dialogs, rendered offscreen at
// their own sizes: every tool command in sight with a picture, pictures for
// the conversions and the letter styles, a label on the letter box, and the
// value of a disabled edit legible. With QIMRA_SHOTS naming a folder, each
// window is also saved there as a picture for a person to look at.
#include "machine-setup/LetterForm.h"
#include "remote/RemoteAdjustForm.h"
#include "remote/RemoteRepeatForm.h"
#include "tests/remote/AnsweringFixture.h"

#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <set>

namespace {

using Machine = testsupport::SimulatedMachine;
using testsupport::Keep;

// Tells pictures apart.
std::size_t Fingerprint(const QPixmap& pixmap) {
    // Converting to ARGB32 first makes equal pictures hash alike whatever format they were stored
    // in. The hash covers every pixel byte, so a set of hashes as large as the set of pictures
    // shows the pictures differ.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    return qHash(QByteArrayView(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
}

// The darkest and the lightest grey inside a widget's frame (0 black, 255 white).
std::pair<int, int> GreyRange(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    // The range starts inverted at (255, 0), so the first pixel sets both ends. An image of 8
    // pixels or less in either dimension leaves it at (255, 0).
    int darkest = 255, lightest = 0;
    // A 4-pixel margin on every side keeps the widget's frame out of the range.
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x) {
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
            lightest = std::max(lightest, qGray(image.pixel(x, y)));
        }
    return {darkest, lightest};
}

class WhatTheOperatorSeesTest : public AnsweringFixture {
protected:
    void SetUp() override {
        AnsweringFixture::SetUp();
        machine->SetMachineInfo(Machine::MachineInfoData(SampleInfo()));
        StartForm();
    }

    // Every command of the console's tool bar has a button in sight with a
    // picture and its caption as tool tip; nothing waits behind the extension.
    static void ExpectEveryToolInSight(TfrmRemoteMain& console) {
        auto* bar = console.findChild<QToolBar*>("tbRemote");
        // Each button's geometry must lie wholly inside this rectangle, in the bar's own
        // coordinates.
        const QRect inside = bar->rect();
        int commands = 0;
        for (QAction* action : bar->actions()) {
            if (action->isSeparator())
                continue;
            ++commands;
            QWidget* button = bar->widgetForAction(action);
            ASSERT_NE(button, nullptr) << action->objectName().toStdString();
            EXPECT_TRUE(button->isVisible()) << action->objectName().toStdString();
            EXPECT_TRUE(inside.contains(button->geometry())) << action->objectName().toStdString();
            EXPECT_FALSE(action->icon().isNull()) << action->objectName().toStdString();
            EXPECT_FALSE(action->toolTip().isEmpty()) << action->objectName().toStdString();
        }
        // Sixteen commands are counted, with separators not included.
        EXPECT_EQ(commands, 16);
        // The extension button shows when the bar cannot fit its commands, so it must stay hidden
        // at every width.
        for (auto* extension : bar->findChildren<QToolButton*>("qt_toolbar_ext_button"))
            EXPECT_FALSE(extension->isVisible());
    }
};

TEST_F(WhatTheOperatorSeesTest, EveryToolCommandOfTheConsoleIsInSightAtItsSizes) {
    bool shown = false;
    PressRemoteMode([&](TfrmRemoteMain& console) {
        ASSERT_TRUE(WaitUntilReady(console));
        ClickConsoleTool(console, "tbGetSpeed");
        // Its own size on this screen, then the sizes it takes at 1280 and 1024 pixels.
        for (const int width : {console.width(), 787, 630}) {
            SCOPED_TRACE(width);
            console.resize(width, console.height());
            // The test waits until the new width is in place, then processes pending events so the
            // bar has laid itself out before the check.
            ASSERT_TRUE(PumpUntil([&] { return console.width() == width; }, 2000));
            QCoreApplication::processEvents();
            ExpectEveryToolInSight(console);
            // Keep stores a picture named after the width.
            Keep(console, QString("console-%1").arg(width).toUtf8().constData());
        }
        ClickConsoleTool(console, "tbOperate");
        // tbOperate has just been clicked, and the console's picture is then kept as
        // console-setting.
        Keep(console, "console-setting");
        shown = true;
        ClickConsoleTool(console, "tbFrmMove");
        QTest::mouseClick(console.findChild<QPushButton*>("spdRemoteClose"), Qt::LeftButton);
    });
    EXPECT_TRUE(shown);
}

TEST_F(WhatTheOperatorSeesTest, TheConversionsArePicturedUnderTheirButtons) {
    // These bytes are the adjust setting the dialog reads when it opens.
    machine->SetSettingData(Machine::Setting::Adjust, {0x64, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x02});
    OpenInSettingMode<TremoteAdjustForm>("tbRemoteAdjust", [&](TremoteAdjustForm& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteAdjustSet->isEnabled(); }, 3000));
        Keep(dialog, "adjust");
        std::set<std::size_t> pictures;
        // The conversions are numbered 0 to 7, each with a button rbConvN and a picture imgConvN.
        for (int code = 0; code < 8; ++code) {
            SCOPED_TRACE(code);
            auto* button = dialog.findChild<QRadioButton*>(QString("rbConv%1").arg(code));
            auto* picture = dialog.findChild<QLabel*>(QString("imgConv%1").arg(code));
            ASSERT_TRUE(button && picture);
            EXPECT_FALSE(button->toolTip().isEmpty());
            EXPECT_TRUE(picture->isVisible());
            ASSERT_FALSE(picture->pixmap().isNull());
            pictures.insert(Fingerprint(picture->pixmap()));
            // Beneath its own button.
            const QPoint buttonAt = button->mapTo(&dialog, button->rect().center());
            const QRect pictureAt(picture->mapTo(&dialog, QPoint()), picture->size());
            // The picture's top is below the button's centre, and the picture spans the centre's
            // x.
            EXPECT_GT(pictureAt.top(), buttonAt.y());
            EXPECT_LE(pictureAt.left(), buttonAt.x());
            EXPECT_GE(pictureAt.right(), buttonAt.x());
            // A click on the picture chooses its conversion.
            QTest::mouseClick(picture, Qt::LeftButton);
            EXPECT_TRUE(button->isChecked());
        }
        // Eight distinct hashes mean no two conversions share a picture.
        EXPECT_EQ(pictures.size(), 8u) << "eight different pictures";
        QTest::mouseClick(dialog.btnRemoteAdjustRet, Qt::LeftButton);
    });
}

TEST_F(WhatTheOperatorSeesTest, ADisabledSpaceOfTheRepeatDialogStaysLegible) {
    // With this repeat setting the X space edit is disabled, which the next assertions depend on.
    machine->SetSettingData(Machine::Setting::Repeat, {0x01, 0x02, 0x64, 0x00, 0x32, 0x00, 0x01});
    OpenInSettingMode<TRemoteRepeatForm>("tbRemoteRepeat", [&](TRemoteRepeatForm& dialog) {
        ASSERT_TRUE(PumpUntil([&] { return dialog.btnRemoteRepeatSet->isEnabled(); }, 3000));
        Keep(dialog, "repeat");
        ASSERT_FALSE(dialog.edSpaceX->isEnabled());
        EXPECT_FALSE(dialog.edSpaceX->text().isEmpty());
        Keep(*dialog.edSpaceX, "repeat-space");
        // text is the darkest grey and ground the lightest inside the edit's frame; they must be
        // at least 120 apart.
        const auto [text, ground] = GreyRange(*dialog.edSpaceX);
        EXPECT_GE(ground - text, 120) << "dark value " << text << " on a light ground " << ground;
        // The Y space edit stays enabled with the same setting.
        ASSERT_TRUE(dialog.edSpaceY->isEnabled());
        QTest::mouseClick(dialog.btnRemoteRepeatReturn, Qt::LeftButton);
    });
}

TEST_F(WhatTheOperatorSeesTest, TheLetterDialogShowsItsStylesAndSizesAndNamesItsBox) {
    bool shown = false;
    PressRemoteMode(
        [&](TfrmRemoteMain& console) {
            ASSERT_TRUE(WaitUntilReady(console));
            // tbOperate comes before tbLetterEmb, so the letter command is used in setting mode.
            ClickConsoleTool(console, "tbOperate");
            ClickConsoleTool(console, "tbLetterEmb");
            QTest::mouseClick(console.findChild<QPushButton*>("spdRemoteClose"), Qt::LeftButton);
        },
        [&](QDialog& dialog) {
            auto* letter = dynamic_cast<TfrmMojinui*>(&dialog);
            ASSERT_NE(letter, nullptr);
            shown = true;
            Keep(*letter, "letter");
            auto* box = letter->findChild<QLineEdit*>("edInputLetter");
            bool named = false;
            // The box counts as named when a visible label with text has it as its buddy.
            for (QLabel* label : letter->findChildren<QLabel*>())
                named = named || (label->buddy() == box && !label->text().isEmpty() && label->isVisible());
            EXPECT_TRUE(named);
            std::set<std::size_t> pictures;
            for (const char* name :
                 {"imgStyle1", "imgStyle2", "imgStyle3", "imgLarge", "imgMiddle", "imgSmall"}) {
                auto* panel = letter->findChild<QLabel*>(name);
                ASSERT_NE(panel, nullptr) << name;
                EXPECT_TRUE(panel->isVisible()) << name;
                ASSERT_FALSE(panel->pixmap().isNull()) << name;
                pictures.insert(Fingerprint(panel->pixmap()));
            }
            EXPECT_EQ(pictures.size(), 6u);
            QTest::mouseClick(letter->findChild<QPushButton*>("btnLetterClose"), Qt::LeftButton);
        });
    EXPECT_TRUE(shown);
}

} // namespace
