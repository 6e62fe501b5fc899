// The frame check reached through the main window's "&Frame check(Send)"
// against the simulated machine on a pseudo-terminal: the frames on the wire,
// the outlines on the picture, the user frames and the cap height, and every
// way the window ends or stays.
#include "machine-setup/FrameCheck.h"
#include "design/NewQimraTape.h"
#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "link/MainForm.h"
#include "link/ProgForm.h"
#include "machine-setup/CapSizeInputDialog.h"
#include "machine-setup/CustomForm.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "platform/StartFolder.h"
#include "tests/support/MachineTest.h"
#include "tests/support/SimulatedMachine.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testsupport::PumpUntil;
using testsupport::SimulatedMachine;

namespace {

constexpr std::uint8_t kPosition[] = {0x4A, 0xFA}; // -1450

struct RecordedBox {
    std::string text;
    std::string caption;
    std::int64_t at = 0; // program ms
};

// The machine's answers the frame check needs: "RCR" with the cap flags,
// "RI" FF with the model, "RFP" with the frame position (unless silent).
struct MachineSetup {
    std::uint8_t model = 2;
    bool capFrame = false, convertCap = false, wideCap = false;
    bool answerPosition = true;
    int moves = 1; // of +10 mm, +4 mm each
};

Bytes CapReplyData(bool capFrame, bool convertCap, bool wideCap) {
    Bytes data(25, 0); // reply offsets 9 to 33
    data[19 - 9] = capFrame ? 1 : 0;
    data[32 - 9] = convertCap ? 1 : 0;
    data[33 - 9] = wideCap ? 1 : 0;
    return data;
}

class FrameCheckTest : public ::testing::Test {
protected:
    // The window gives the machine 500 ms for the frame position; at half the
    // real speed that is a second, which a loaded test machine keeps.
    testsupport::TimeScaleScope scale{2.0};

    void SetUp() override {
        testsupport::ClearSettings();
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& box) {
            boxes.push_back({box.text, box.caption, platform::NowMs()});
            return platform::IdOk;
        });
        testsupport::RunModalWindowsWith([this](QDialog& dialog) { RunScript(dialog); });
        LinkSettings::Write(LinkSettings::FromNowOn, true);
        LinkSettings::Write(LinkSettings::CommMethod, LinkSettings::kCommRs232c);
        LinkSettings::Write(LinkSettings::PortNumber, 1);
        machine = SimulatedMachine::OnSerialPort(1);
        ASSERT_NE(machine, nullptr);
    }
    void TearDown() override {
        form.reset();
        machine.reset();
        platform::SetModalHook(nullptr);
        platform::SetMessageBoxHook(nullptr);
    }

    // The main window with a design of one move (+10 mm, +4 mm) open.
    void Start(const MachineSetup& setup) {
        SimulatedMachine::MachineInfo info;
        info.model = setup.model;
        machine->SetMachineInfo(setup.model ? SimulatedMachine::MachineInfoData(info) : Bytes{});
        const Bytes capData = CapReplyData(setup.capFrame, setup.convertCap, setup.wideCap);
        const bool answerPosition = setup.answerPosition;
        machine->SetResponder([capData, answerPosition](const testsupport::ReceivedFrame& frame) {
            if (frame.Command() == "RCR")
                return testsupport::ReplyScript{{SimulatedMachine::Reply('M', 'R', 'C', 'R', capData), 0}};
            if (frame.Command() == "RFP" && answerPosition) {
                Bytes data;
                for (int i = 0; i < 4; ++i)
                    data.insert(data.end(), {'/', kPosition[0], kPosition[1]});
                return testsupport::ReplyScript{{SimulatedMachine::Reply('M', 'P', 'F', 'P', data), 0}};
            }
            return testsupport::ReplyScript{};
        });
        form = std::make_unique<TMainForm>();
        form->SetFrameCheckFactory(TFrameCheck::Factory());
        form->FormCreate();
        form->show();
        platform::SetStartFolder(folder.Path());
        ASSERT_TRUE(PumpUntil([&] { return form->Link().IsPortOpen(); }, 5000));
        StitchList list;
        list.Emplace(StitchRecord::Function(StitchFunction::ColorChange, 21));
        for (int i = 0; i < setup.moves; ++i)
            list.Emplace(StitchRecord::Move(i % 2 ? -100 : 100, i % 2 ? -40 : 40));
        list.Emplace(StitchRecord::Function(StitchFunction::End));
        TNewQimraTape writer(list);
        ASSERT_TRUE(writer.WriteTape(1, folder / "ONE.tap"));
        ASSERT_TRUE(form->OpenDesignByName((folder / "ONE.tap").string()));
        machine->ClearReceived();
        boxes.clear();
    }

    // Chooses "&Frame check(Send)"; the script runs while the window is shown.
    void RunFrameCheck(std::function<void(TFrameCheck&)> script) {
        frameCheckScript = std::move(script);
        QAction* item = form->Action("mFramecheck");
        ASSERT_TRUE(item->isEnabled());
        item->trigger();
    }

    void RunScript(QDialog& dialog) {
        if (auto* frameCheck = qobject_cast<TFrameCheck*>(&dialog)) {
            shown = true;
            if (frameCheckScript)
                frameCheckScript(*frameCheck);
        } else if (auto* cap = qobject_cast<TdlgCapSizeInput*>(&dialog)) {
            AnswerCapHeight(*cap);
        } else if (auto* custom = qobject_cast<TfrmCustom*>(&dialog)) {
            if (customScript)
                customScript(*custom);
        }
    }

    // Each height dialog records what it shows and takes the next answer.
    void AnswerCapHeight(TdlgCapSizeInput& dialog) {
        auto* field = dialog.findChild<QLineEdit*>("edSizeCap");
        shownHeights.push_back(field->text().toStdString());
        if (capAnswers.empty()) {
            QTest::mouseClick(dialog.findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
            return;
        }
        field->selectAll();
        QTest::keyClicks(field, QString::fromStdString(capAnswers.front()));
        capAnswers.pop_front();
        QTest::mouseClick(dialog.findChild<QPushButton*>("OKBtn"), Qt::LeftButton);
    }

    static void ShowPage(TFrameCheck& window, const char* caption) {
        auto* tabs = window.findChild<QTabWidget*>("pCtrlFrm");
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == caption)
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
    }
    static void ClickItem(TFrameCheck& window, const char* listName, int row) {
        auto* list = window.findChild<QListWidget*>(listName);
        ASSERT_NE(list->item(row), nullptr) << listName << " " << row;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
    // The first click asks where the frame is: waits for the answer and the model check.
    bool WaitPositionAndModel(TFrameCheck& window) {
        return PumpUntil(
            [&] {
                return form->ReplyState().Flags.ReplyReceived == 1 &&
                       window.findChild<QListWidget*>("lbxTsquare")->count() == 1;
            },
            3000);
    }
    static QImage Picture(TFrameCheck& window) {
        return window.findChild<QLabel*>("ImageDisp")->pixmap().toImage();
    }
    static bool Black(const QImage& image, int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == 0; }
    static QString Text(TFrameCheck& window, const char* name) {
        return window.findChild<QLineEdit*>(name)->text();
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> out;
        for (const RecordedBox& box : boxes)
            out.push_back(box.text);
        return out;
    }
    const RecordedBox* FindBox(const std::string& text) const {
        for (const RecordedBox& box : boxes)
            if (box.text == text)
                return &box;
        return nullptr;
    }
    Bytes FrameBytes(const std::string& command) const {
        for (const testsupport::ReceivedFrame& frame : machine->ReceivedFrames())
            if (frame.Command() == command)
                return frame.bytes;
        return {};
    }

    testsupport::TempFolder folder;
    std::unique_ptr<SimulatedMachine> machine;
    std::unique_ptr<TMainForm> form;
    std::function<void(TFrameCheck&)> frameCheckScript;
    std::function<void(TfrmCustom&)> customScript;
    std::deque<std::string> capAnswers;
    std::vector<std::string> shownHeights;
    std::vector<RecordedBox> boxes;
    bool shown = false;
};

Bytes MoveFrame(Bytes x, Bytes y) {
    Bytes out = {0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x4D, 0x10, 0x00, 0x50, 0x46, 0x50, 0x2F};
    out.insert(out.end(), x.begin(), x.end());
    out.push_back(0x2F);
    out.insert(out.end(), y.begin(), y.end());
    out.insert(out.end(), {0x00, 0x00, 0x2F, 0x00, 0x00, 0x0D, 0x00});
    return out;
}

} // namespace

// Moving the outline by jog or centring, then "Set": the move goes to the
// machine, and 900 ms later the design follows and the window closes.
TEST_F(FrameCheckTest, MovesTheFrameThenSendsTheDesign) {
    struct Case {
        const char* name;
        const char* button; // held for `ticks` jog ticks, or clicked once
        int ticks;
        QString x, y;
        Bytes moveX, moveY;
    };
    const std::vector<Case> cases = {
        {"jog right 5", "moveRight", 5, "10", "0", {0x9C, 0xFF}, {0x00, 0x00}},
        {"jog up 3", "moveUp", 3, "0", "6", {0x00, 0x00}, {0xC4, 0xFF}},
        {"centring", "btnFrameToCeneter", 0, "5", "2", {0xCE, 0xFF}, {0xEC, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Start({});
        QString shownX, shownY;
        bool stillOpenAfterSet = false;
        RunFrameCheck([&](TFrameCheck& window) {
            ClickItem(window, "lbxTsquare", 9); // "  320 * 320"
            ASSERT_TRUE(WaitPositionAndModel(window));
            auto* button = window.findChild<QAbstractButton*>(c.button);
            ASSERT_TRUE(button->isEnabled());
            if (c.ticks > 0) {
                const QString wanted = c.x != "0" ? c.x : c.y;
                const char* field = c.x != "0" ? "edMovingXValue" : "edMovingYValue";
                QTest::mousePress(button, Qt::LeftButton);
                // Released at the tick that shows the wanted value: one batch
                // of events at a time, so no second tick slips in.
                const testsupport::Deadline deadline(3000);
                while (Text(window, field) != wanted && !deadline.Passed())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                QTest::mouseRelease(button, Qt::LeftButton);
            } else {
                QTest::mouseClick(button, Qt::LeftButton);
            }
            shownX = Text(window, "edMovingXValue");
            shownY = Text(window, "edMovingYValue");
            QTest::mouseClick(window.findChild<QPushButton*>("btnSendMovingData"), Qt::LeftButton);
            stillOpenAfterSet = window.isVisible();
            PumpUntil([&] { return !window.isVisible(); }, 10000);
        });
        EXPECT_TRUE(shown);
        EXPECT_EQ(shownX, c.x);
        EXPECT_EQ(shownY, c.y);
        EXPECT_TRUE(stillOpenAfterSet);
        EXPECT_EQ(FrameBytes("RFP"), (Bytes{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x52, 0x05, 0x00, 0x52, 0x46,
                                            0x50, 0x0D, 0x00}));
        EXPECT_EQ(FrameBytes("PFP"), MoveFrame(c.moveX, c.moveY));
        const RecordedBox* attention = FindBox("Attention! Frame will move.");
        const RecordedBox* send = FindBox("Current pattern data will be sent.");
        ASSERT_TRUE(attention && send);
        EXPECT_GE(send->at - attention->at, TFrameCheck::kMoveCheckMs);
        // The design transfer follows the move: its state request, then the tape.
        const auto frames = machine->ReceivedFrames();
        std::size_t move = 0;
        while (move < frames.size() && frames[move].Command() != "PFP")
            ++move;
        ASSERT_LT(move + 1, frames.size());
        EXPECT_EQ(frames[move + 1].Command(), std::string("RJ\xFF"));
        const Bytes tape = testsupport::ReadFileBytes(folder / "ONE.tap");
        const Bytes all = machine->ReceivedBytes();
        EXPECT_NE(std::search(all.begin(), all.end(), tape.begin(), tape.end()), all.end());
    }
}

// The design goes once the frame check has closed: nothing of the frame
// check can be pressed during the transfer, so no machine command crosses the
// design, and the transfer's Cancel is reached through the window system.
TEST_F(FrameCheckTest, TheDesignGoesAfterTheFrameCheckHasClosedAndCancelReachesIt) {
    MachineSetup setup;
    setup.moves = 30000;
    Start(setup);
    bool acted = false, frameCheckShownDuringTransfer = true;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TprogForm* progress = form->findChild<TprogForm*>();
        if (acted || !progress || !progress->isVisible())
            return;
        acted = true;
        TFrameCheck* frameCheck = form->findChild<TFrameCheck*>();
        frameCheckShownDuringTransfer = frameCheck && frameCheck->isVisible();
        // The operator presses Set again, then Cancel on the progress window.
        if (frameCheckShownDuringTransfer) {
            auto* set = frameCheck->findChild<QPushButton*>("btnSendMovingData");
            if (set->isEnabled())
                QTest::mouseClick(set, Qt::LeftButton);
        }
        const QPoint cancel = progress->btnCansel->mapTo(progress, progress->btnCansel->rect().center());
        QTest::mouseClick(progress->windowHandle(), Qt::LeftButton, {}, cancel);
    });
    watch.start(1);
    RunFrameCheck([&](TFrameCheck& window) {
        ClickItem(window, "lbxTsquare", 9);
        ASSERT_TRUE(WaitPositionAndModel(window));
        QTest::mouseClick(window.findChild<QPushButton*>("btnSendMovingData"), Qt::LeftButton);
        PumpUntil([&] { return !window.isVisible(); }, 10000);
    });
    watch.stop();
    ASSERT_TRUE(acted);
    EXPECT_FALSE(frameCheckShownDuringTransfer);
    // One move, then only the design's own state request before its data.
    int moves = 0, stateRequestsAfterMove = 0;
    for (const testsupport::ReceivedFrame& frame : machine->ReceivedFrames()) {
        moves += frame.Command() == "PFP";
        stateRequestsAfterMove += moves > 0 && frame.Command() == std::string("RJ\xFF");
    }
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(stateRequestsAfterMove, 1);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "Break off");
    EXPECT_EQ(FindBox("Complete"), nullptr);
}

// Row 89 after the model check, for both models that have the frame check.
TEST_F(FrameCheckTest, DrawsTheHoopByModel) {
    struct Case {
        std::uint8_t model;
        std::vector<std::pair<int, int>> black;
    };
    const std::vector<Case> cases = {{2, {{231, 160}, {231, 147}, {229, 120}, {160, 88}, {232, 160}}},
                                     {1, {{231, 150}, {160, 91}, {229, 200}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.model));
        TearDown();
        SetUp();
        Start({c.model});
        RunFrameCheck([&](TFrameCheck& window) {
            ClickItem(window, "lbxTsquare", 0);
            ASSERT_TRUE(WaitPositionAndModel(window));
            auto* list = window.findChild<QListWidget*>("lbxTsquare");
            EXPECT_EQ(list->item(0)->text(), " 320 * 320");
            EXPECT_TRUE(window.findChild<QListWidget*>("lbxRround")->isHidden());
            ClickItem(window, "lbxTsquare", 0);
            const QImage picture = Picture(window);
            for (const auto& [x, y] : c.black)
                EXPECT_TRUE(Black(picture, x, y)) << x << "," << y;
            // The design in its colour, under the outline.
            bool designShown = false;
            for (int x = 160; x <= 166; ++x)
                for (int y = 156; y <= 162; ++y)
                    designShown = designShown || picture.pixelColor(x, y) == QColor(0, 176, 176);
            EXPECT_TRUE(designShown);
            QTest::mouseClick(window.findChild<QPushButton*>("btnFrameCheckClose"), Qt::LeftButton);
        });
        EXPECT_TRUE(shown);
        EXPECT_FALSE(form->Link().FrameCheckOpen());
        EXPECT_TRUE(BoxTexts().empty());
    }
}

// The cap outline follows the height asked for; model 1 asks nothing.
TEST_F(FrameCheckTest, CapHeightAndOutline) {
    Start({2, true, false, false});
    capAnswers = {"80", "71", "5", "50"};
    std::vector<std::string> itemsWritten;
    int offsetAfterWide = 0, offsetAfterNarrow = 0;
    QImage picture;
    RunFrameCheck([&](TFrameCheck& window) {
        ShowPage(window, "Cap");
        auto* list = window.findChild<QListWidget*>("lbxCap");
        QObject::connect(list, &QListWidget::itemChanged,
                         [&](QListWidgetItem* item) { itemsWritten.push_back(item->text().toStdString()); });
        // The form's second item takes up to 80 mm.
        ClickItem(window, "lbxCap", 1);
        ASSERT_TRUE(PumpUntil([&] { return form->ReplyState().Flags.ReplyReceived == 1; }, 3000));
        offsetAfterWide = window.CapOffset();
        ASSERT_TRUE(WaitPositionAndModel(window));
        // The one item left takes up to 70 mm: 71 is refused, 5 taken.
        ClickItem(window, "lbxCap", 0);
        ClickItem(window, "lbxCap", 0);
        offsetAfterNarrow = window.CapOffset();
        picture = Picture(window);
        QTest::mouseClick(window.findChild<QPushButton*>("btnFrameCheckClose"), Qt::LeftButton);
    });
    EXPECT_EQ(offsetAfterWide, -50);
    EXPECT_EQ(shownHeights, (std::vector<std::string>{"0", "70", "71", "5"}));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Out of range!"});
    EXPECT_EQ(itemsWritten,
              (std::vector<std::string>{"  W-Cap 80 * 360", "  S-Cap  5 * 180", "  S-Cap 50 * 180"}));
    EXPECT_EQ(offsetAfterNarrow, 100);
    ASSERT_FALSE(picture.isNull());
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{115, 146}, {205, 168}, {115, 168}, {205, 146}})
        EXPECT_TRUE(Black(picture, x, y)) << x << "," << y;
}

TEST_F(FrameCheckTest, CapOfModelOneIsSeventyMillimetres) {
    Start({1, true, false, true});
    QImage picture;
    int offset = -1;
    RunFrameCheck([&](TFrameCheck& window) {
        ShowPage(window, "Cap");
        ClickItem(window, "lbxCap", 0);
        ASSERT_TRUE(WaitPositionAndModel(window));
        EXPECT_EQ(window.findChild<QListWidget*>("lbxCap")->item(0)->text(), "  W-Cap 70 * 290");
        ClickItem(window, "lbxCap", 0);
        offset = window.CapOffset();
        picture = Picture(window);
        EXPECT_TRUE(window.findChild<QPushButton*>("btnSendMovingData")->isEnabled());
    });
    EXPECT_TRUE(shownHeights.empty());
    EXPECT_EQ(offset, 0);
    ASSERT_FALSE(picture.isNull());
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{87, 147}, {232, 178}, {87, 178}, {232, 147}})
        EXPECT_TRUE(Black(picture, x, y)) << x << "," << y;
}

// User frames come from the file, are entered in their dialog, written back
// and drawn.
TEST_F(FrameCheckTest, UserFrameEntry) {
    Start({});
    // A 40-byte file: its first record is a round frame of 150 mm.
    Bytes file(40, 0);
    file[1] = 0;
    file[2] = 150;
    file[35] = 0x5A;
    testsupport::WriteFileBytes(folder / kUserFrameFileName, file);
    std::vector<std::string> items;
    QImage picture;
    bool movable = false;
    customScript = [&](TfrmCustom& dialog) {
        // The items have no caption: the click goes to the indicator.
        auto* square = dialog.findChild<QRadioButton*>("rgpClassSelect1");
        QTest::mouseClick(square, Qt::LeftButton, {}, QPoint(6, square->height() / 2));
        auto* y = dialog.findChild<QLineEdit*>("edY");
        auto* x = dialog.findChild<QLineEdit*>("edX");
        EXPECT_TRUE(y->isEnabled() && x->isEnabled());
        y->selectAll();
        QTest::keyClicks(y, "200");
        x->selectAll();
        QTest::keyClicks(x, "0");
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnEntryOk"), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible()); // X 0 with Y 200 is refused
        x->selectAll();
        QTest::keyClicks(x, "300");
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnEntryOk"), Qt::LeftButton);
    };
    RunFrameCheck([&](TFrameCheck& window) {
        ShowPage(window, "User");
        ClickItem(window, "lbxUser", 2);
        ASSERT_TRUE(WaitPositionAndModel(window));
        EXPECT_FALSE(window.findChild<QPushButton*>("btnSendMovingData")->isEnabled()); // "  Custom"
        QTest::mouseClick(window.findChild<QPushButton*>("bbtnEntry"), Qt::LeftButton);
        auto* list = window.findChild<QListWidget*>("lbxUser");
        for (int i = 0; i < list->count(); ++i)
            items.push_back(list->item(i)->text().toStdString());
        picture = Picture(window);
        movable = window.findChild<QPushButton*>("btnSendMovingData")->isEnabled();
    });
    EXPECT_EQ(items, (std::vector<std::string>{"  150", "  Custom", "  200 * 300", "  Custom", "  Custom"}));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Please input size of frame."});
    const Bytes written = testsupport::ReadFileBytes(folder / kUserFrameFileName);
    ASSERT_EQ(written.size(), 40u);
    EXPECT_EQ(Bytes(written.begin() + 12, written.begin() + 18), (Bytes{0x02, 0x01, 0xC8, 0x00, 0x2C, 0x01}));
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 6), (Bytes{0, 0, 150, 0, 0, 0}));
    EXPECT_EQ(written[35], 0x5A);
    EXPECT_TRUE(movable);
    ASSERT_FALSE(picture.isNull());
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{85, 110}, {235, 210}, {85, 210}, {235, 110}})
        EXPECT_TRUE(Black(picture, x, y)) << x << "," << y;
}

// How the window ends, or stays, when the machine does not go along.
TEST_F(FrameCheckTest, ModelChecksAndMissingReplies) {
    struct Case {
        const char* name;
        MachineSetup setup;
        bool click;
        std::string box, caption;
        bool staysOpen;
    };
    const std::vector<Case> cases = {
        {"model 3",
         {3},
         false,
         "Use a Frame check function on the Embroidery machine side in the case of this model.",
         "INFORMATION",
         false},
        {"no model", {0}, false, "It could not get data.Please try again.", "ERROR", false},
        {"no frame position",
         {2, false, false, false, false},
         true,
         "It could not get data.Please try again.",
         "ERROR",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Start(c.setup);
        bool open = true;
        std::vector<std::string> texts;
        RunFrameCheck([&](TFrameCheck& window) {
            if (c.click)
                ClickItem(window, "lbxTsquare", 9);
            PumpUntil([&] { return !boxes.empty(); }, 5000);
            if (c.staysOpen) {
                // Nothing closes it: a later frame of the machine (cap
                // settings changed) still reaches the window and its box.
                texts = BoxTexts();
                machine->Send(SimulatedMachine::Reply('M', 'R', 'C', 'R', CapReplyData(true, false, true)));
                EXPECT_TRUE(PumpUntil([&] { return boxes.size() > texts.size(); }, 5000));
            } else {
                PumpUntil([&] { return !window.isVisible(); }, 5000);
                texts = BoxTexts();
            }
            open = window.isVisible();
        });
        EXPECT_TRUE(shown);
        EXPECT_EQ(texts, std::vector<std::string>{c.box});
        EXPECT_EQ(boxes.empty() ? std::string() : boxes.front().caption, c.caption);
        EXPECT_EQ(open, c.staysOpen);
    }
}

// The machine's cap settings arriving while the window is open.
TEST_F(FrameCheckTest, CapSettingsChangedOnTheMachine) {
    Start({2, true, false, false});
    bool stillOpen = false, readerRunning = true;
    std::vector<std::string> afterIgnored;
    RunFrameCheck([&](TFrameCheck& window) {
        // Cap frame off: ignored whatever the other two say.
        machine->Send(SimulatedMachine::Reply('M', 'R', 'C', 'R', CapReplyData(false, true, true)));
        // The same settings as at the opening: nothing either.
        machine->Send(SimulatedMachine::Reply('M', 'R', 'C', 'R', CapReplyData(true, false, false)));
        // The frame position the next click asks for comes after both.
        ClickItem(window, "lbxTsquare", 9);
        EXPECT_TRUE(WaitPositionAndModel(window));
        afterIgnored = BoxTexts();
        machine->Send(SimulatedMachine::Reply('M', 'R', 'C', 'R', CapReplyData(true, false, true)));
        PumpUntil([&] { return !boxes.empty(); }, 3000);
        stillOpen = window.isVisible();
        readerRunning = form->Link().CommReceiveTimer().isActive();
    });
    EXPECT_TRUE(afterIgnored.empty());
    EXPECT_EQ(BoxTexts(),
              std::vector<std::string>{"Re-turn on QIMRALink after having re-turned on machine."});
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(readerRunning);
}

// The command asks the machine first: a busy machine gets a message and no
// window; a ready one gets the cap-mode request, then the window's model request.
TEST_F(FrameCheckTest, CommandChecksTheMachineFirst) {
    Start({});
    machine->SetStateAnswer(SimulatedMachine::StateAnswer::Busy);
    RunFrameCheck([](TFrameCheck&) {});
    EXPECT_FALSE(shown);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Machine is busy"});
    EXPECT_TRUE(FrameBytes("RCR").empty());
    EXPECT_TRUE(form->findChild<QToolBar*>("tbMode")->isEnabled());

    machine->SetStateAnswer(SimulatedMachine::StateAnswer::Ready);
    boxes.clear();
    machine->ClearReceived();
    RunFrameCheck([&](TFrameCheck&) {
        EXPECT_TRUE(form->Link().FrameCheckOpen());
        EXPECT_FALSE(form->findChild<QToolBar*>("tbMode")->isEnabled());
    });
    EXPECT_TRUE(shown);
    EXPECT_FALSE(form->Link().FrameCheckOpen());
    EXPECT_EQ(FrameBytes("RCR"),
              (Bytes{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x52, 0x05, 0x00, 0x52, 0x43, 0x52, 0x0D, 0x00}));
    machine->WaitForFrames(3, testsupport::Generous(1000));
    std::vector<std::string> commands;
    for (const testsupport::ReceivedFrame& frame : machine->ReceivedFrames())
        commands.push_back(frame.Command());
    EXPECT_EQ(commands, (std::vector<std::string>{"RJ\xFF", "RCR", "RI\xFF"}));
}

namespace {
// The main window's side as the frame check sees it, answering from a script.
struct ScriptedHost : TFrameCheckHost {
    int moveResult = 0;
    int designSends = 0;
    std::vector<Bytes> sent;
    TMachineReplyState replyState;
    QWidget* OwnerWidget() override { return nullptr; }
    int SendCommand(unsigned count, const std::uint8_t* bytes) override {
        sent.emplace_back(bytes, bytes + count);
        return count == 28 ? moveResult : 0;
    }
    ProbeOutcome ProbeMachine() override { return ProbeOutcome::Asked; }
    int MachineState() const override { return 0; }
    void ResetReceiveState() override {}
    TMachineReplyState& ReplyState() override { return replyState; }
    bool UsbLinkActive() const override { return true; }
    bool IsPortOpen() const override { return true; }
    void ReloadPortSettings() override {}
    void StopUsbLink() override {}
    void PatternSendClick() override { ++designSends; }
    std::string FileNameOfActiveDesign() const override { return {}; }
    int GetDataFormat() const override { return 0; }
};
} // namespace

// A move the link could not take: its message, no design after it, the window stays.
TEST(FrameCheckMove, FailedMoveSendsNoDesign) {
    for (int failure : {2, 3}) {
        std::vector<std::string> texts;
        platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& box) {
            texts.push_back(box.text);
            return platform::IdOk;
        });
        ScriptedHost host;
        host.moveResult = failure;
        TFrameCheck window(host, nullptr);
        host.replyState.MachineModel = 2;
        window.show();
        auto* list = window.findChild<QListWidget*>("lbxTsquare");
        for (int click = 0; click < 2; ++click) // the second click draws at the start position
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(9)).center());
        auto* set = window.findChild<QPushButton*>("btnSendMovingData");
        ASSERT_TRUE(set->isEnabled());
        QTest::mouseClick(set, Qt::LeftButton);
        // The window's check of the position request (the only timer left)
        // finds no position: its box, and no design.
        EXPECT_TRUE(PumpUntil([&] { return texts.size() >= 3 || host.designSends > 0; },
                              testsupport::Generous(TFrameCheck::kShowCheckMs)));
        EXPECT_EQ(host.designSends, 0);
        EXPECT_TRUE(window.isVisible());
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[0], "Attention! Frame will move.");
        EXPECT_EQ(texts[1], failure == 2
                                ? "Communication has been interrupted!"
                                : "USB is not ready. Re-turn on QIMRALink after connect the USB cable.");
        ASSERT_FALSE(host.sent.empty());
        EXPECT_EQ(host.sent.back().size(), 28u);
        platform::SetMessageBoxHook(nullptr);
    }
}
