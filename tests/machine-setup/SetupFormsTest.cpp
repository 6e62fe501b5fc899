// The data-creation and lettering dialogs driven as the operator does: boxes
// clicked, numbers typed, buttons pressed; the machine side is a recording host.
#include "machine-setup/CreateForm.h"
#include "machine-setup/LetterForm.h"

#include "machine/ReplyFrame.h"
#include "platform/Dialogs.h"
#include "tests/support/TestSupport.h"
#include "widgets/ParamControls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;

namespace {

// Stands in for the machine. Each SendCommand records the frame and answers with the next queued
// result, so a test scripts a failure by filling results before the click that sends. Judging by
// the boxes the tests expect, 2 reads as an interrupted link and 3 as USB not ready.
struct FakeHost : TCreateHost {
    std::vector<Bytes> sent;
    std::vector<int> results; // per send; 0 when none is left
    ProbeOutcome probeResult = ProbeOutcome::Asked;
    // Returned by MachineState. BusyMachineClosesWithoutSending sets it to 68 and expects the form
    // to close without sending.
    int state = 0;
    // Counts ResetReceiveState calls. The no-reply test expects exactly one after the form gives
    // up waiting.
    int resets = 0;
    // Holds the (cap, wide) pairs from the ShowCapModeIndicator calls, in call order, so back() is
    // the latest.
    std::vector<std::pair<int, int>> capIndicator;
    std::vector<int> convertIndicator;
    // The form reads MachineModel from here. CreateFixture sets it before constructing the form,
    // and the enabled boxes depend on it.
    TMachineReplyState replyState;
    int SendCommand(unsigned count, const std::uint8_t* bytes) override {
        sent.emplace_back(bytes, bytes + count);
        // An empty queue answers 0, which the tests treat as a successful send. Tests that never
        // fill results therefore see every send succeed.
        if (results.empty())
            return 0;
        const int r = results.front();
        results.erase(results.begin());
        return r;
    }
    ProbeOutcome ProbeMachine() override { return probeResult; }
    int MachineState() const override { return state; }
    void ResetReceiveState() override { ++resets; }
    TMachineReplyState& ReplyState() override { return replyState; }
    void ShowCapModeIndicator(std::uint8_t cap, std::uint8_t wide) override {
        capIndicator.emplace_back(cap, wide);
    }
    void ShowConvertCapIndicator(std::uint8_t on) override { convertIndicator.push_back(on); }
};

// Wraps settings bytes in a reply frame with the create-settings command letters, which is the
// frame OnCreateSettingsReply takes.
TReplyFrame SettingsReply(const Bytes& settings) {
    return TReplyFrame(TReplyFrame::Make('M', 'R', 'C', 'R', settings));
}

// The machine's settings as a reply carries them: bytes 0..24.
Bytes Settings(std::initializer_list<std::pair<std::size_t, std::uint8_t>> values) {
    // Bytes 12 and 17 get nonzero defaults, and the Set buttons send these back when a test leaves
    // them alone: EachSettingSendsItsLetter expects 'M' with 13 and 'R' with 4.
    Bytes b(25, 0);
    b[12] = 13;
    b[17] = 4;
    // Pairs are applied after the defaults, so {12, 0} clears byte 12.
    for (auto [at, v] : values)
        b[at] = v;
    return b;
}

// Answers every message box without showing it and keeps its text for the checks. Only one should
// live per test, since its destructor removes the hook for everyone.
struct Boxes {
    Boxes() {
        // Clearing first limits Texts() to the boxes this test raised.
        platform::ClearRecordedMessageBoxes();
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
            // Yes/No questions get the answer the test chose; every other box is dismissed with
            // OK.
            return r.buttons == platform::BoxButtons::YesNo ? answer : platform::IdOk;
        });
    }
    ~Boxes() { platform::SetMessageBoxHook(nullptr); }
    int answer = platform::IdYes;
    static std::vector<std::string> Texts() {
        std::vector<std::string> texts;
        for (const auto& box : platform::RecordedMessageBoxes())
            texts.push_back(box.text);
        return texts;
    }
};

// Builds a shown create dialog over the fake host, with every setting byte bound to a cell the
// test owns.
struct CreateFixture {
    Boxes boxes;
    FakeHost host;
    std::array<std::uint8_t, 25> cells{};
    std::unique_ptr<TfrmCreate> form;
    explicit CreateFixture(int model = 2) {
        host.replyState.MachineModel = model;
        form = std::make_unique<TfrmCreate>(host, nullptr);
        // Each pointer is &cells[n] for settings byte n, so cells[n] mirrors byte n as the form
        // writes it. The groups take their bytes out of order; group 4 starts at byte 24.
        auto c = [&](std::size_t b) { return &cells[b]; };
        form->BindSettingGroup1(c(0), c(1), c(2), c(3), c(4), c(5));
        form->BindSettingGroup2(c(6), c(7));
        form->BindSettingGroup3(c(8), c(9));
        form->BindSettingGroup4(c(24), c(23), c(11), c(12));
        form->BindSettingGroup5(c(13), c(14), c(15));
        form->BindSettingGroup6(c(16), c(17), c(18));
        form->BindSettingGroup7(c(19), c(20), c(21), c(22));
        form->show();
    }
    ~CreateFixture() {
        // Destroys the form first, while the host and the cells it points into are still alive.
        form.reset();
    }
    template <class T> T* Child(const char* name) { return form->findChild<T*>(name); }
    void ClickBox(const char* name) {
        auto* box = Child<QCheckBox>(name);
        // Clicks six pixels in from the left, where the check indicator is. A QCheckBox only
        // toggles when the press hits its indicator or label, and the centre of a wide box can
        // miss both.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    void Click(const char* name) { QTest::mouseClick(Child<QPushButton>(name), Qt::LeftButton); }
    void Type(const char* edit, const char* text) {
        auto* e = Child<QLineEdit>(edit);
        // Selecting and deleting first makes the typed text replace the old value instead of being
        // inserted into it.
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    void ClickRadio(const char* group, int item) {
        // item indexes the buttons in the order findChildren returns them. For rgTraceType, the
        // tests below treat index 0 as Outline and index 1 as Square.
        auto buttons = Child<QGroupBox>(group)->findChildren<QRadioButton*>();
        QTest::mouseClick(buttons.at(item), Qt::LeftButton, {}, QPoint(6, buttons.at(item)->height() / 2));
    }
    // Expected frame for a single setting, with the letter at index 16, the value at index 17 and
    // every other byte fixed. sent[n][16] alone therefore tells which setting went out.
    Bytes Fc(char letter, std::uint8_t value) {
        return {0,
                0,
                0,
                0,
                0,
                0,
                0x55,
                0x3C,
                0x55,
                0x4D,
                0x08,
                0x00,
                0x46,
                0x43,
                0xFF,
                0x2F,
                static_cast<std::uint8_t>(letter),
                value,
                0x0D,
                0x00};
    }
};

} // namespace

TEST(CreateDialog, ReplyFillsControlsCellsAndIndicators) {
    CreateFixture f;
    // Byte 22 holds 0xFB, which the form shows as -0.5 on the edit and -5 on the slider. Byte 21 =
    // 0 selects Square, and bytes 10 and 23 light the cap and convert indicators.
    f.form->OnCreateSettingsReply(
        SettingsReply(Settings({{0, 2}, {5, 9}, {12, 0}, {21, 0}, {22, 0xFB}, {10, 1}, {23, 1}})));
    EXPECT_EQ(f.Child<QSlider>("tbCutAtJump")->value(), 8);
    EXPECT_EQ(f.Child<QLineEdit>("edCutAtJump")->text(), "8");
    EXPECT_EQ(f.Child<QSlider>("tbWidthLimit")->value(), 1);
    EXPECT_EQ(f.Child<QLineEdit>("edWidthLimit")->text(), "1");
    EXPECT_TRUE(f.Child<QCheckBox>("cbThreadBreakBack")->isChecked());
    EXPECT_EQ(f.cells[0], 1);
    EXPECT_EQ(f.Child<QLineEdit>("edAdjustWidthAllPattern")->text(), "-0.5");
    EXPECT_EQ(f.Child<QSlider>("tbAdjustWidthAllPattern")->value(), -5);
    EXPECT_TRUE(
        f.Child<QGroupBox>("rgTraceType")->findChildren<QRadioButton*>().at(1)->isChecked()); // Square
    EXPECT_EQ(f.host.capIndicator.back(), std::make_pair(1, 0));
    EXPECT_EQ(f.host.convertIndicator.back(), 1);
    EXPECT_EQ(f.host.replyState.Flags.ReplyReceived, 1);

    // The Adjust button sends the raw reply byte back unchanged, so 0xFB goes out as the value
    // with letter W.
    f.Click("btnAdjustWidthAllPattern");
    ASSERT_EQ(f.host.sent.size(), 1u);
    EXPECT_EQ(f.host.sent[0], f.Fc('W', 0xFB));
}

TEST(CreateDialog, EachSettingSendsItsLetter) {
    // Model 7 enables every model-dependent box (see EnabledControlsByModel), so each flag click
    // in the loop below reaches the machine.
    CreateFixture f(7);
    f.form->OnCreateSettingsReply(SettingsReply(Settings({})));
    // Index 0 of the trace group sends 1 and index 1 sends 0. This reply's byte 21 is 0, which
    // shows Square, so clicking index 0 is a real change.
    f.ClickRadio("rgTraceType", 0);
    EXPECT_EQ(f.host.sent.back(), f.Fc('V', 1));
    f.ClickRadio("rgDataFormat", 2);
    EXPECT_EQ(f.host.sent.back(), f.Fc('S', 2));
    // Each flag click is expected to check its box, send the flag's letter with 1 and store 1 in
    // the cell for that flag's byte.
    for (const auto& s : createsettings::CreateSettingTable()) {
        if (s.Kind != createsettings::TSettingKind::Flag)
            continue;
        SCOPED_TRACE(s.Caption);
        f.ClickBox(s.Control);
        EXPECT_EQ(f.host.sent.back(), f.Fc(s.Letter, 1));
        EXPECT_EQ(f.cells[s.Byte], 1);
        EXPECT_TRUE(f.Child<QCheckBox>(s.Control)->isChecked());
    }
    for (const char* set : {"btnCutAtJumpDataSet", "btnWidthDataLimitSet", "btnSweepLengthSet"})
        f.Click(set);
    // Only the letter of the cut-at-jump Set frame is pinned here, not its value.
    EXPECT_EQ(f.host.sent[f.host.sent.size() - 3][16], 'F');
    EXPECT_EQ(f.host.sent[f.host.sent.size() - 2], f.Fc('M', 13));
    EXPECT_EQ(f.host.sent.back(), f.Fc('R', 4));
    EXPECT_TRUE(Boxes::Texts().empty());
}

TEST(CreateDialog, EnabledControlsByModel) {
    struct Case {
        int model;
        bool fullLengthCut, trace, mending;
    } cases[] = {{1, true, false, false}, {3, false, false, true}, {7, true, true, true}};
    // Each case gets a fresh fixture because CreateFixture sets the model before the form exists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        CreateFixture f(c.model);
        // These two hold before any reply for every model. The model-dependent enabling is only
        // checked once the reply has been applied.
        EXPECT_FALSE(f.Child<QCheckBox>("cbKeepNullData")->isEnabled());
        EXPECT_TRUE(f.Child<QCheckBox>("cbConvertCap")->isEnabled());
        f.form->OnCreateSettingsReply(SettingsReply(Settings({})));
        EXPECT_EQ(f.Child<QCheckBox>("cbFullLengthCut")->isEnabled(), c.fullLengthCut);
        EXPECT_EQ(f.Child<QCheckBox>("cbTrace")->isEnabled(), c.trace);
        EXPECT_EQ(f.Child<QCheckBox>("cbWideCapMode")->isEnabled(), c.trace);
        EXPECT_EQ(f.Child<QCheckBox>("cbSlowMendOut")->isEnabled(), c.mending);
        EXPECT_TRUE(f.Child<QPushButton>("btnCreateDefault")->isEnabled());
    }
}

TEST(CreateDialog, DefaultSetSendsTheModelsTemplate) {
    CreateFixture f(4);
    f.form->OnCreateSettingsReply(
        SettingsReply(Settings({{7, 1}, {19, 1}, {20, 0}, {21, 1}, {24, 1}, {10, 1}})));
    // Answering No to the confirmation must leave the machine untouched. Yes then sends the whole
    // template for model 4 as one frame.
    f.boxes.answer = platform::IdNo;
    f.Click("btnCreateDefault");
    EXPECT_TRUE(f.host.sent.empty());
    f.boxes.answer = platform::IdYes;
    f.Click("btnCreateDefault");
    const Bytes expected{0,    0,    0,    0,    0,    0,    0x55, 0x3C, 0x55, 0x4D, 0x1E, 0x00, 0x52, 0x43,
                         0x52, 0x01, 0x00, 0x01, 0x01, 0x01, 0x03, 0x01, 0x01, 0x01, 0x00, 0x01, 0x01, 0x0D,
                         0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x0D, 0x00};
    ASSERT_EQ(f.host.sent.size(), 1u);
    EXPECT_EQ(f.host.sent[0], expected);
    EXPECT_EQ(f.cells[2], 1); // applied as a reply
    // The radio groups changed by the update sent nothing; a later click sends as usual.
    f.ClickRadio("rgTraceType", 1);
    EXPECT_EQ(f.host.sent.size(), 2u);
    // A USB failure of the default set is reported with the USB text.
    f.host.results = {3};
    f.Click("btnCreateDefault");
    EXPECT_EQ(Boxes::Texts().back(), "USB is not ready. Re-turn on QIMRALink after connect the USB cable.");
}

TEST(CreateDialog, FailuresReturnTheControlAndTheTraceTypeRetriesOnce) {
    CreateFixture f;
    f.form->OnCreateSettingsReply(SettingsReply(Settings({{21, 1}})));
    // One queued 2 fails the next send. The checkbox must fall back to unchecked and the interrupt
    // message must appear.
    f.host.results = {2};
    f.ClickBox("cbAutoThreadCut");
    EXPECT_FALSE(f.Child<QCheckBox>("cbAutoThreadCut")->isChecked());
    EXPECT_EQ(Boxes::Texts().back(), "Communication has been interrupted!");

    // Outline was in force; Square fails, the group returns to Outline and sends it once more.
    platform::ClearRecordedMessageBoxes();
    f.host.sent.clear();
    // Both sends fail: first the Square attempt (value 0), then the Outline resend (value 1). Only
    // one message box is raised for the two failures, and the group ends back on Outline.
    f.host.results = {2, 2};
    f.ClickRadio("rgTraceType", 1);
    ASSERT_EQ(f.host.sent.size(), 2u);
    EXPECT_EQ(f.host.sent[0], f.Fc('V', 0));
    EXPECT_EQ(f.host.sent[1], f.Fc('V', 1));
    EXPECT_EQ(Boxes::Texts().size(), 1u);
    EXPECT_TRUE(f.Child<QGroupBox>("rgTraceType")->findChildren<QRadioButton*>().at(0)->isChecked());
}

TEST(CreateDialog, ValueEditsFollowTheirRules) {
    CreateFixture f;
    f.form->OnCreateSettingsReply(SettingsReply(Settings({})));
    // The slider moves one step per tenth. -0.5 showed as -5 above, and 0.35 here gives 3.
    f.Type("edSweepLength", "0.35");
    EXPECT_EQ(f.Child<QSlider>("tbSweepLength")->value(), 3);
    // A letter is refused and the edit ends empty. Set with an empty edit then only reports "No
    // data".
    f.Type("edSweepLength", "a");
    EXPECT_EQ(f.Child<QLineEdit>("edSweepLength")->text(), "");
    f.Click("btnSweepLengthSet");
    EXPECT_EQ(Boxes::Texts().back(), "No data");
    EXPECT_TRUE(f.host.sent.empty());
    // A value above the range is pulled down to 13, on the edit and the slider alike.
    f.Type("edWidthLimit", "20");
    EXPECT_EQ(f.Child<QLineEdit>("edWidthLimit")->text(), "13");
    EXPECT_EQ(f.Child<QSlider>("tbWidthLimit")->value(), 13);
    QTest::mouseClick(f.Child<TUpDown>("udCutAtJump")->downButton, Qt::LeftButton);
    EXPECT_EQ(f.Child<QLineEdit>("edCutAtJump")->text(), "0"); // from the reply's 0, held at the bottom
}

TEST(CreateDialog, BeforeTheReplyAndWithoutOne) {
    CreateFixture f;
    // No reply has arrived yet, so the click sends nothing and reports that the data are missing.
    f.ClickBox("cbConvertCap");
    EXPECT_TRUE(f.host.sent.empty());
    EXPECT_EQ(Boxes::Texts().back(), "Data do not exist.");
    // With no reply the form closes on its own after a wait. The test then expects the retry
    // message and one receive-state reset.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.form->isVisible(); }, testsupport::Generous(1000)));
    EXPECT_FALSE(f.form->isVisible());
    EXPECT_EQ(Boxes::Texts().back(), "It could not get data.Please try again.");
    EXPECT_EQ(f.host.resets, 1);
}

TEST(CreateDialog, BusyMachineClosesWithoutSending) {
    CreateFixture f;
    f.form->OnCreateSettingsReply(SettingsReply(Settings({})));
    // With the machine reporting state 68, this setting click closes the dialog and shows only the
    // busy message.
    f.host.state = 68;
    f.ClickBox("cbKeepNullData");
    EXPECT_TRUE(f.host.sent.empty());
    EXPECT_EQ(Boxes::Texts(), std::vector<std::string>{"Machine is busy"});
    EXPECT_FALSE(f.form->isVisible());
}

TEST(LetterDialog, SetSendsTheFrameCloseAsksForInformation) {
    Boxes boxes;
    FakeHost host;
    TfrmMojinui form(host, nullptr);
    form.show();
    auto* text = form.findChild<QLineEdit*>("edInputLetter");
    auto* limit = form.findChild<QLineEdit*>("edLimitWidth");
    // The edit refuses '#', so "AB#" leaves "AB". After "C" is added, the Set frame ends with the
    // three typed letters, a zero and the trailer.
    QTest::keyClicks(text, "AB#");
    EXPECT_EQ(text->text(), "AB");
    QTest::keyClicks(text, "C");
    QTest::mouseClick(form.findChild<QPushButton*>("btnLetterOk"), Qt::LeftButton);
    const Bytes abc{0,    0,    0,    0,    0,    0,    0x55, 0x3C, 0x55, 0x4D, 0x14,
                    0x00, 0x4C, 0x53, 0xFF, 0x59, 0x00, 0x00, 0x01, 0x03, 0xB4, 0x00,
                    0x00, 0x00, 0x00, 0x00, 0x41, 0x42, 0x43, 0x00, 0x0D, 0x00};
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0], abc);

    limit->selectAll();
    // Typing 400 over the selection is clamped to 290, and AreaLimit reports the clamped value. A
    // further letter is refused.
    QTest::keyClicks(limit, "400");
    EXPECT_EQ(limit->text(), "290");
    EXPECT_EQ(form.AreaLimit(), 290);
    QTest::keyClicks(limit, "a");
    EXPECT_EQ(limit->text(), "290");

    // Closing after a successful Set sends a second, shorter frame: the information request.
    QTest::mouseClick(form.findChild<QPushButton*>("btnLetterClose"), Qt::LeftButton);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1],
              (Bytes{0, 0, 0, 0, 0, 0, 0x55, 0x3C, 0x55, 0x52, 0x05, 0x00, 0x52, 0x49, 0xFF, 0x0D, 0x00}));
    EXPECT_TRUE(Boxes::Texts().empty());
}

TEST(LetterDialog, OverAreaEmptyTextAndFailedSends) {
    Boxes boxes;
    FakeHost host;
    TfrmMojinui form(host, nullptr);
    form.show();
    // Set with no text only warns.
    QTest::mouseClick(form.findChild<QPushButton*>("btnLetterOk"), Qt::LeftButton);
    EXPECT_EQ(Boxes::Texts().back(), "Please input letter.");
    QTest::mouseClick(form.findChild<QPushButton*>("btnLetterClose"), Qt::LeftButton);
    EXPECT_TRUE(host.sent.empty()); // no Set with a text: no information request

    // A second dialog on the same host starts from fresh dialog state.
    TfrmMojinui second(host, nullptr);
    second.show();
    QTest::keyClicks(second.findChild<QLineEdit*>("edInputLetter"), "ABCDEFGHIJKLMNO");
    QTest::mouseClick(second.findChild<QRadioButton*>(), Qt::LeftButton); // stays Style1
    // With these arguments a limit of 105 fits and 104 does not, so the limit of 100 typed below
    // must be refused as over the area.
    EXPECT_TRUE(TfrmMojinui::LetterFitsArea(15, 2, 2, 105));
    EXPECT_FALSE(TfrmMojinui::LetterFitsArea(15, 2, 2, 104));
    auto* limit = second.findChild<QLineEdit*>("edLimitWidth");
    limit->selectAll();
    QTest::keyClicks(limit, "100");
    QTest::mouseClick(second.findChild<QPushButton*>("btnLetterOk"), Qt::LeftButton);
    EXPECT_EQ(Boxes::Texts().back(), "Over area!");
    EXPECT_TRUE(host.sent.empty());
    // The queued 3 fails the Set that does fit under 290, which raises the USB message.
    host.results = {3};
    limit->selectAll();
    QTest::keyClicks(limit, "290");
    QTest::mouseClick(second.findChild<QPushButton*>("btnLetterOk"), Qt::LeftButton);
    EXPECT_EQ(Boxes::Texts().back(), "USB is not ready. Re-turn on QIMRALink after connect the USB cable.");
}
