#pragma once
// Simple edit on a stitch list: stepping the list's cursor by a search method,
// the record counter that numbers the cursor's position, what the edit panel
// shows for the current record, and the edits themselves (change, insert,
// delete, null stitch) with the needle stops they open or close. The design
// window runs these and draws; nothing here asks the operator anything.
#include "design/InfoHeader.h"
#include "design/StitchRecord.h"

#include <array>
#include <cstdint>
#include <string>

namespace stitchedit {

// Search methods, as the design window keeps them: 0..3 step 1, 10, 100 or
// 1000 records; the function codes step to the next end, colour change or jump.
inline constexpr std::uint8_t kStep1 = 0;
inline constexpr std::uint8_t kStep10 = 1;
inline constexpr std::uint8_t kStep100 = 2;
inline constexpr std::uint8_t kStep1000 = 3;
inline constexpr std::uint8_t kSearchStartEnd = 0x80;
inline constexpr std::uint8_t kSearchChange = 0x81;
inline constexpr std::uint8_t kSearchJump = 0x82;

// 1, 10, 100, 1000 for the codes 0..3; 1 for any other code.
int SearchStepSize(std::uint8_t method);

using NeedleTable = std::array<NeedleEntry, kNeedleEntryCount>;

// Moves the cursor forward or back by the method; counter follows it. After a
// step back that reaches the head, the cursor moves on to the first record.
void StepForward(StitchList& list, std::int32_t& counter, std::uint8_t method, int stepCount);
void StepBack(StitchList& list, std::int32_t& counter, std::uint8_t method, int stepCount);

// What the panel's function label shows.
enum class FunctionLabel { Unchanged, None, Jump, Change, End };

struct StitchDisplay {
    bool Valid = false; // false for an empty list: the panel is left alone
    std::string Number;
    FunctionLabel Function = FunctionLabel::Unchanged;
    std::string X;
    std::string Y;
};

// The panel's view of the current record. The cursor never rests on the
// opening colour change: it moves on to the next record (counter 2).
StitchDisplay CurrentStitch(StitchList& list, std::int32_t& counter);

// A value in 0.1 mm as the panel writes it in millimetres ("0.0" for 0).
std::string MillimetreText(int tenths);

// Sum of the moves of all records before the current one (0.1 mm, Y upwards).
struct Offset {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const Offset&, const Offset&) = default;
};
Offset CursorOffset(const StitchList& list);
// The same sum, found from a record of the list whose sum is known by walking
// both ways from it at once, so that it costs what the cursor moved. Without
// a known record the sum is taken from the head.
Offset CursorOffsetFrom(const StitchList& list, const StitchList::Node* known, Offset knownOffset);

// Colour-block cursor after a step: forward moves on while the next block
// starts at or before counter, back moves back while the current block starts
// after counter - 1. True when the current block changed.
bool FollowBlocksForward(ColorBlockList& blocks, std::int32_t counter);
bool FollowBlocksBack(ColorBlockList& blocks, std::int32_t counter);
// After an edit: the last block whose first stitch is at most counter - 1,
// the first block when none is.
void PlaceBlockCursor(ColorBlockList& blocks, std::int32_t counter);

// Needle stops of colour changes, numbered from 1 (stop k is table entry k - 1);
// only byte 0 (needle, borer, stop) moves. stops is the colour-change count
// before the edit.
void CloseNeedleStop(NeedleTable& needles, int stop, int stops);
void OpenNeedleStop(NeedleTable& needles, int stop, int stops);

// The record the function dialog edits: the current one, or the move after a
// jump marker (the cursor moves onto it). Null on an empty list.
StitchRecord* RecordToEdit(StitchList& list);

// Change: the dialog has written the cursor's record (from RecordToEdit) in
// place; before is that record as it was. Adds or removes the jump marker as
// the jump request says (and clears it), keeps a colour change's thread, and
// opens or closes the needle stop when the record became or stopped being a
// colour change.
void ApplyChange(StitchList& list, const StitchRecord& before, std::uint8_t& jumpRequest,
                 NeedleTable& needles, int stops);

// Insert: the new record goes before the current record, or before the jump
// marker of a jump's move; with the jump request a marker goes before it. A
// new colour change opens its needle stop. False on an empty list.
bool ApplyInsert(StitchList& list, const StitchRecord& record, std::uint8_t& jumpRequest,
                 NeedleTable& needles, int stops);

// Null stitch: (0, 0) inserted where Insert would place it.
bool InsertNull(StitchList& list);

// Delete: a jump marker goes with its move, a jump's move with its marker, a
// colour change with its needle stop. The cursor ends on the record that took
// the deleted one's place; at the tail the counter goes down by 1 instead.
bool DeleteCurrent(StitchList& list, std::int32_t& counter, NeedleTable& needles, int stops);

} // namespace stitchedit
