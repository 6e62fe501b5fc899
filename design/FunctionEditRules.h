#pragma once
// What the stitch function dialog does with one stitch record, without the
// widgets: the function a record opens on, how moves are shown and typed (in
// millimetres with one decimal, "." as the only separator), the fall-back of a
// rejected entry and the record that OK writes.
#include "design/StitchRecord.h"

#include <cstdint>
#include <string>

namespace functionedit {

// The items of the function group, in their order.
enum class EditFunction : int { ColorChange = 0, Jump = 1, End = 2, Stitch = 3 };

// 0x80 End, 0x81 Color Change, 0x82 Jump, anything else Stitch.
EditFunction FunctionOfRecord(const StitchRecord& record);

// True for the functions whose move is edited (Jump, Stitch).
inline bool HasMove(EditFunction function) {
    return function == EditFunction::Jump || function == EditFunction::Stitch;
}

// A move value in 0.1 mm as the edits show it: "0.0" for 0, else the value in
// millimetres in its shortest form (12 gives "1.2", -5 "-0.5", 120 "12").
std::string FormatMove(int tenths);

// The character check of a typed text: an optional leading "-", then digits
// and at most one "."; the text is cut after the first digit behind the ".".
// False for any other character or a second ".".
bool ValidateNumberText(std::string& text);

// "05" becomes "5": a text starting with "0" not followed by "." is replaced by
// its value in the shortest form.
void NormaliseLeadingZero(std::string& text);

// A text that holds no number yet (empty, "-", "." or "-."): left as it stands
// while typing, refused by OK.
bool IsIncompleteEntry(const std::string& text);

// The largest value, in 0.1 mm, one record holds either way.
inline constexpr int kMaxEntry = kMaxStitchMove;

struct EntryResult {
    enum Kind { Unchanged, Invalid, OutOfRange, Accepted };
    Kind kind = Unchanged;
    std::string text; // what the edit shows after an accepted entry
    int value = 0;    // the accepted value in 0.1 mm
};

// One change of an edit's text.
EntryResult EvaluateEntry(const std::string& text);

// The dialog's working state: the function, the move being edited and the
// values shown when the function was chosen.
class FunctionEditState {
public:
    // Starts on the record: its two bytes are the working move.
    void SetItem(const StitchRecord& record);
    // A function chosen (or shown again): the edits show the working move for
    // Jump and Stitch, which becomes the restore point; "0.0" otherwise.
    void Choose(EditFunction function);

    // What one edit shows and whether the out-of-range message is due.
    struct EntryOutcome {
        bool touched = false; // the edit's text is to be replaced by text
        std::string text;
        bool rangeMessage = false; // "Data are to input from -12.1 to 12.1."
    };
    // A change of the X (axis 0) or Y (axis 1) edit's text.
    EntryOutcome Enter(int axis, const std::string& text);

    // OK: the record written and the jump request, or the edit to focus after
    // the message when an edit holds no number.
    struct OkOutcome {
        bool accepted = false;
        int focusAxis = -1; // 0 X, 1 Y when refused
        StitchRecord record{};
        std::uint8_t jumpRequest = 0;
    };
    OkOutcome Ok(const std::string& xText, const std::string& yText);

    EditFunction Function() const { return function_; }
    int WorkingX() const { return working_[0]; }
    int WorkingY() const { return working_[1]; }
    int RestoreX() const { return restore_[0]; }
    int RestoreY() const { return restore_[1]; }
    // The text an edit shows for the current function.
    std::string ShownText(int axis) const;

private:
    EditFunction function_ = EditFunction::Stitch;
    int working_[2] = {0, 0};
    int restore_[2] = {0, 0};
};

} // namespace functionedit
