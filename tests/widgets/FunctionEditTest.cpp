/*
 * Tests the editing of one stitch record in two layers. The functionedit rules turn tenths of a
 * millimetre into text and typed text back into tenths, and sort each entry into a kind. They also
 * keep working X and Y values with a point to fall back to, and build the record and jump request
 * on OK. TdlgFunctionEdit is then driven through its radio buttons, edits and OK or Cancel
 * buttons, with every message box answered by a hook and recorded so its text can be checked.
 */
#include "widgets/FunctionEditDialog.h"
#include "design/FunctionEditRules.h"
#include "platform/Dialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

using functionedit::EditFunction;
using functionedit::EntryResult;
using functionedit::FunctionEditState;

// One decimal is shown, except that a whole nonzero millimetre drops it: 120 gives 12, while 0
// keeps 0.0 and 121 gives 12.1.
TEST(FunctionEditRules, MovesAreShownInMillimetres) {
    const std::pair<int, const char*> cases[] = {{0, "0.0"},  {12, "1.2"},   {-5, "-0.5"},
                                                 {120, "12"}, {121, "12.1"}, {-121, "-12.1"}};
    for (const auto& [tenths, text] : cases)
        EXPECT_EQ(functionedit::FormatMove(tenths), text) << tenths;
}

TEST(FunctionEditRules, TypedTexts) {
    struct Case {
        const char* typed;
        EntryResult::Kind kind;
        const char* shown;
        int value;
    };
    // Half-typed entries (empty, a lone sign or point) are Unchanged rather than errors. Digits
    // past the first decimal are cut, not rounded, so 1.25 gives 1.2 and value 12. The limit is
    // 121 tenths either way, so 12.2 is OutOfRange. A plus sign or comma is Invalid.
    const Case cases[] = {
        {"", EntryResult::Unchanged, "", 0},          {"-", EntryResult::Unchanged, "", 0},
        {".", EntryResult::Unchanged, "", 0},         {"-.", EntryResult::Unchanged, "", 0},
        {"12.1", EntryResult::Accepted, "12.1", 121}, {"-12.1", EntryResult::Accepted, "-12.1", -121},
        {"1.25", EntryResult::Accepted, "1.2", 12},   {"05", EntryResult::Accepted, "5", 50},
        {"0.5", EntryResult::Accepted, "0.5", 5},     {"3.", EntryResult::Accepted, "3.", 30},
        {"-0.5", EntryResult::Accepted, "-0.5", -5},  {"12.2", EntryResult::OutOfRange, "", 0},
        {"99999", EntryResult::OutOfRange, "", 0},    {"1a", EntryResult::Invalid, "", 0},
        {"1.2.", EntryResult::Invalid, "", 0},        {"1-", EntryResult::Invalid, "", 0},
        {"1,5", EntryResult::Invalid, "", 0},         {"+1", EntryResult::Invalid, "", 0},
    };
    for (const Case& c : cases) {
        const EntryResult r = functionedit::EvaluateEntry(c.typed);
        EXPECT_EQ(r.kind, c.kind) << c.typed;
        // Only accepted entries have shown text and a value in the table to compare against.
        if (c.kind == EntryResult::Accepted) {
            EXPECT_EQ(r.text, c.shown) << c.typed;
            EXPECT_EQ(r.value, c.value) << c.typed;
        }
    }
}

TEST(FunctionEditRules, RecordsOpenOnTheirFunction) {
    // A Reserved function record opens as Stitch, the same as a plain move.
    const std::pair<StitchRecord, EditFunction> cases[] = {
        {StitchRecord::Function(StitchFunction::End), EditFunction::End},
        {StitchRecord::Function(StitchFunction::ColorChange, 9), EditFunction::ColorChange},
        {StitchRecord::Function(StitchFunction::JumpMarker), EditFunction::Jump},
        {StitchRecord::Move(12, -5), EditFunction::Stitch},
        {StitchRecord::Function(StitchFunction::Reserved), EditFunction::Stitch}};
    for (const auto& [record, function] : cases) {
        FunctionEditState state;
        state.SetItem(record);
        // The cast prints Byte0 as a number in the failure message.
        EXPECT_EQ(state.Function(), function) << int(record.Byte0);
    }
}

TEST(FunctionEditRules, RejectedEntriesFallBackToTheValueShownWhenTheFunctionWasChosen) {
    FunctionEditState state;
    state.SetItem(StitchRecord::Move(12, -5));
    EXPECT_EQ(state.ShownText(0), "1.2");
    EXPECT_EQ(state.ShownText(1), "-0.5");

    EXPECT_FALSE(state.Enter(0, "3").touched);
    EXPECT_EQ(state.WorkingX(), 30);
    // The fallback is the value shown when the function was chosen, 12, not the 30 accepted just
    // before.
    auto out = state.Enter(0, "12.2"); // out of range: message, back to 1.2
    EXPECT_TRUE(out.rangeMessage);
    EXPECT_EQ(out.text, "1.2");
    EXPECT_EQ(state.WorkingX(), 12);
    out = state.Enter(1, "x"); // a letter in Y puts back Y's value only
    EXPECT_FALSE(out.rangeMessage);
    EXPECT_EQ(out.text, "-0.5");
    EXPECT_EQ(state.WorkingY(), -5);
    EXPECT_EQ(state.WorkingX(), 12);
    state.Enter(0, "12.1");
    EXPECT_EQ(state.WorkingX(), 121);

    // Through a colour change and back: the accepted values return and become the restore point.
    state.Choose(EditFunction::ColorChange);
    EXPECT_EQ(state.ShownText(0), "0.0");
    EXPECT_FALSE(state.Enter(0, "0.0").touched);
    // The colour change showed 0.0 without losing the working X of 121. It returns here, and a
    // rejected entry now falls back to it.
    state.Choose(EditFunction::Stitch);
    EXPECT_EQ(state.ShownText(0), "12.1");
    EXPECT_EQ(state.Enter(0, "q").text, "12.1");
}

TEST(FunctionEditRules, OkWritesTheRecordOfTheFunction) {
    struct Case {
        EditFunction function;
        StitchRecord record;
        std::uint8_t jump;
    };
    // Jump keeps the move and asks for a jump with 1. Colour change and End replace the move with
    // a function record.
    const Case cases[] = {{EditFunction::ColorChange, StitchRecord::Function(StitchFunction::ColorChange), 0},
                          {EditFunction::End, StitchRecord::Function(StitchFunction::End), 0},
                          {EditFunction::Jump, StitchRecord::Move(12, -5), 1},
                          {EditFunction::Stitch, StitchRecord::Move(12, -5), 0}};
    for (const Case& c : cases) {
        FunctionEditState state;
        state.SetItem(StitchRecord::Move(12, -5));
        state.Choose(c.function);
        // Passing the shown texts back unchanged lets OK accept the values set from the item.
        const auto out = state.Ok(state.ShownText(0), state.ShownText(1));
        ASSERT_TRUE(out.accepted);
        EXPECT_EQ(out.record, c.record);
        EXPECT_EQ(out.jumpRequest, c.jump);
    }
    // An edit without a number refuses OK and names the edit to focus (Y when both).
    FunctionEditState state;
    state.SetItem(StitchRecord::Move(1, 1));
    // focusAxis 0 names X and 1 names Y.
    EXPECT_EQ(state.Ok("", "0.1").focusAxis, 0);
    EXPECT_EQ(state.Ok("0.1", "-").focusAxis, 1);
    EXPECT_EQ(state.Ok("", "").focusAxis, 1);
    // A lone point is as unusable to OK as empty text, though EvaluateEntry only calls it
    // Unchanged.
    EXPECT_FALSE(state.Ok(".", "1").accepted);
}

TEST(FunctionEditDialog, EditsARecordInPlace) {
    // The recorded list is cleared first so the message count starts at zero. Every box is
    // answered OK, and the hook is removed at the end so it does not stay installed for later
    // tests.
    platform::ClearRecordedMessageBoxes();
    platform::SetMessageBoxHook([](const platform::MessageBoxRequest&) { return platform::IdOk; });
    {
        // A colour change opens with both edits disabled at "0.0"; OK keeps it a colour change of index 0.
        StitchRecord record = StitchRecord::Function(StitchFunction::ColorChange, 9);
        // The jump flag starts at 7 so that OK can be seen to overwrite it with 0.
        std::uint8_t jump = 7;
        TdlgFunctionEdit dialog;
        dialog.SetItem(&record, &jump);
        EXPECT_TRUE(dialog.rbColorChange->isChecked());
        EXPECT_FALSE(dialog.edXData->isEnabled());
        EXPECT_EQ(dialog.edYData->text(), "0.0");
        // Made a stitch, it starts from no move rather than from its code, without a message.
        dialog.rbStitch->click();
        EXPECT_EQ(dialog.edXData->text(), "0.0");
        EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
        dialog.rbColorChange->click();
        dialog.btnFuncEditOk->click();
        EXPECT_EQ(dialog.result(), TdlgFunctionEdit::kResultOk);
        EXPECT_EQ(record, StitchRecord::Function(StitchFunction::ColorChange, 0));
        EXPECT_EQ(jump, 0);
    }
    {
        // A stitch typed over, made a jump; an out-of-range entry is put back after the message.
        StitchRecord record = StitchRecord::Move(12, -5);
        std::uint8_t jump = 0;
        TdlgFunctionEdit dialog;
        dialog.SetItem(&record, &jump);
        EXPECT_TRUE(dialog.rbStitch->isChecked());
        EXPECT_EQ(dialog.edXData->text(), "1.2");
        EXPECT_EQ(dialog.edYData->text(), "-0.5");
        dialog.rbJump->click();
        EXPECT_TRUE(dialog.edXData->isEnabled());
        // Setting the text alone runs the check: the edit reverts to 1.2 and exactly one message
        // is recorded.
        dialog.edXData->setText("12.2");
        EXPECT_EQ(dialog.edXData->text(), "1.2");
        ASSERT_EQ(platform::RecordedMessageBoxes().size(), 1u);
        EXPECT_EQ(platform::RecordedMessageBoxes()[0].text, "Data are to input from -12.1 to 12.1.");
        EXPECT_EQ(platform::RecordedMessageBoxes()[0].caption, "INFORMATION");
        // Entered -3.75 is cut to -3.7, which is why the record below holds -37 while X keeps its
        // restored 12.
        dialog.edYData->setText("-3.75");
        EXPECT_EQ(dialog.edYData->text(), "-3.7");
        dialog.btnFuncEditOk->click();
        EXPECT_EQ(record, StitchRecord::Move(12, -37));
        EXPECT_EQ(jump, 1);
    }
    {
        // Cancel touches nothing.
        StitchRecord record = StitchRecord::Move(3, 4);
        std::uint8_t jump = 5;
        TdlgFunctionEdit dialog;
        dialog.SetItem(&record, &jump);
        // End is chosen first so that Cancel has a real change of function to discard.
        dialog.rbEnd->click();
        dialog.btnFuncEditCancel->click();
        EXPECT_EQ(dialog.result(), TdlgFunctionEdit::kResultCancel);
        EXPECT_EQ(record, StitchRecord::Move(3, 4));
        EXPECT_EQ(jump, 5);
    }
    platform::SetMessageBoxHook(nullptr);
}
