/*
 * Turns the stitch function dialog's rules into plain functions. Typed text goes through
 * EvaluateEntry: incomplete texts are left alone, then characters are checked and the text cut
 * after one decimal, a leading zero is normalised, and the value is read in 0.1 mm and
 * range-checked against kMaxEntry. FunctionEditState keeps the chosen function, the working move
 * and a restore point. SetItem loads a record and calls Choose, Enter updates one axis or falls
 * back to the restore point, and Ok builds the record to write.
 */
#include "design/FunctionEditRules.h"

#include <algorithm>
#include <cstdlib>

namespace functionedit {

namespace {
// Far beyond any accepted value; a long run of digits stops growing here.
constexpr long kValueCap = 1000000;

std::string FormatTenthsShortest(int tenths) {
    const bool negative = tenths < 0;
    const int magnitude = std::abs(tenths);
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / 10);
    if (magnitude % 10 != 0)
        text += "." + std::to_string(magnitude % 10);
    return text;
}

// The value of a checked text (optional "-", digits, optional "." and one
// digit) in 0.1 mm; the texts IsIncompleteEntry names are not given here.
int TenthsOf(const std::string& text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        i = 1;
    long whole = 0;
    // Each step is capped at kValueCap, so a long run of digits cannot overflow long.
    for (; i < text.size() && text[i] != '.'; ++i)
        whole = std::min(whole * 10 + (text[i] - '0'), kValueCap);
    int fraction = 0;
    // A "." with no digit after it adds nothing: "5." gives 50, "12.3" gives 123 and "-0.5" gives
    // -5.
    if (i < text.size() && text[i] == '.' && i + 1 < text.size())
        fraction = text[i + 1] - '0';
    const long tenths = whole * 10 + fraction;
    return static_cast<int>(negative ? -tenths : tenths);
}
} // namespace

EditFunction FunctionOfRecord(const StitchRecord& record) {
    // End and ColorChange are tested before JumpMarker; every other record, moves included, opens
    // as Stitch.
    if (record.Is(StitchFunction::End))
        return EditFunction::End;
    if (record.Is(StitchFunction::ColorChange))
        return EditFunction::ColorChange;
    if (record.Is(StitchFunction::JumpMarker))
        return EditFunction::Jump;
    return EditFunction::Stitch;
}

std::string FormatMove(int tenths) {
    // Zero alone keeps a decimal; other whole values drop it, so 120 gives "12".
    return tenths == 0 ? "0.0" : FormatTenthsShortest(tenths);
}

bool ValidateNumberText(std::string& text) {
    std::size_t point = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A '-' at any later position falls through to the digit check and fails.
        if (c == '-' && i == 0)
            continue;
        if (c == '.') {
            if (point != std::string::npos)
                return false;
            point = i;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        // Only one digit stays after the point: the second one is cut off with the rest.
        if (point != std::string::npos && i >= point + 2) {
            text.resize(point + 2);
            return true;
        }
    }
    return true;
}

void NormaliseLeadingZero(std::string& text) {
    if (text.empty() || text[0] != '0')
        return;
    if (text.size() > 1 && text[1] == '.')
        return;
    // "05" reads as 50 and is rewritten "5"; "0" stays "0". A text starting with "-" is not
    // touched.
    text = FormatTenthsShortest(TenthsOf(text));
}

bool IsIncompleteEntry(const std::string& text) {
    return text.empty() || text == "-" || text == "." || text == "-.";
}

EntryResult EvaluateEntry(const std::string& typed) {
    EntryResult result;
    if (IsIncompleteEntry(typed))
        return result;
    // Validation works on a copy, so the caller's text is untouched. For example, "12.34" is cut
    // to "12.3" and gives 123.
    std::string text = typed;
    if (!ValidateNumberText(text)) {
        result.kind = EntryResult::Invalid;
        return result;
    }
    NormaliseLeadingZero(text);
    const int value = TenthsOf(text);
    if (value < -kMaxEntry || value > kMaxEntry) {
        result.kind = EntryResult::OutOfRange;
        return result;
    }
    result.kind = EntryResult::Accepted;
    result.text = text;
    result.value = value;
    return result;
}

// The restore point starts equal to the working move; Choose then copies it again for Jump and
// Stitch.
void FunctionEditState::SetItem(const StitchRecord& record) {
    // A function record has no move of its own: choosing Jump or Stitch for it
    // starts from no move rather than from its code and argument.
    if (record.IsMove()) {
        working_[0] = record.X();
        working_[1] = record.Y();
    } else {
        working_[0] = 0;
        working_[1] = 0;
    }
    restore_[0] = working_[0];
    restore_[1] = working_[1];
    Choose(FunctionOfRecord(record));
}

void FunctionEditState::Choose(EditFunction function) {
    function_ = function;
    // For ColorChange and End both working and restore values are kept. Switching back to Jump or
    // Stitch then shows the move typed before.
    if (HasMove(function)) {
        restore_[0] = working_[0];
        restore_[1] = working_[1];
    }
}

std::string FunctionEditState::ShownText(int axis) const {
    return HasMove(function_) ? FormatMove(working_[axis]) : FormatMove(0);
}

FunctionEditState::EntryOutcome FunctionEditState::Enter(int axis, const std::string& text) {
    EntryOutcome outcome;
    // For ColorChange, End or an axis other than 0 or 1, the outcome is left untouched.
    if (!HasMove(function_) || axis < 0 || axis > 1)
        return outcome;
    const EntryResult result = EvaluateEntry(text);
    switch (result.kind) {
    case EntryResult::Unchanged:
        break;
    case EntryResult::Invalid:
    case EntryResult::OutOfRange:
        // A rejected entry puts back the value held when the function was last chosen, not the
        // previous keystroke's value.
        working_[axis] = restore_[axis];
        outcome.touched = true;
        outcome.text = FormatMove(working_[axis]);
        outcome.rangeMessage = result.kind == EntryResult::OutOfRange;
        break;
    case EntryResult::Accepted:
        working_[axis] = result.value;
        // The edit is rewritten only when the cut or normalisation changed the text, as "05" to
        // "5".
        outcome.touched = result.text != text;
        outcome.text = result.text;
        break;
    }
    return outcome;
}

FunctionEditState::OkOutcome FunctionEditState::Ok(const std::string& xText, const std::string& yText) {
    OkOutcome outcome;
    const bool xEmpty = IsIncompleteEntry(xText);
    const bool yEmpty = IsIncompleteEntry(yText);
    if (xEmpty || yEmpty) {
        // When both edits are incomplete, Y is focused.
        outcome.focusAxis = yEmpty ? 1 : 0;
        return outcome;
    }
    outcome.accepted = true;
    switch (function_) {
    case EditFunction::ColorChange:
        outcome.record = StitchRecord::Function(StitchFunction::ColorChange);
        working_[0] = working_[1] = 0;
        break;
    case EditFunction::End:
        outcome.record = StitchRecord::Function(StitchFunction::End);
        working_[0] = working_[1] = 0;
        break;
    case EditFunction::Jump:
    case EditFunction::Stitch:
        outcome.record = StitchRecord::Move(working_[0], working_[1]);
        break;
    }
    // Jump and Stitch write the same move record; only this request tells them apart.
    outcome.jumpRequest = function_ == EditFunction::Jump ? 1 : 0;
    return outcome;
}

} // namespace functionedit
