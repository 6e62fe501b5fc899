/*
 * Carries out the design window's simple edit on a stitch list whose cursor the caller owns. The
 * step functions move that cursor and keep the record counter in step, counting each jump (marker
 * plus its move) once. CurrentStitch and the offset functions read the cursor, and the block
 * functions move the colour-block cursor after the counter. The edits keep a jump marker joined to
 * its move and shift the needle table so that its entries stay matched by position to the colour
 * changes.
 */
#include "design/StitchEdit.h"

#include <algorithm>
#include <cstdio>

namespace stitchedit {
namespace {
using Node = StitchList::Node;

constexpr int kStepSizes[] = {1, 10, 100, 1000};

// A method is a function search when, read as byte 0 of a record, it falls outside the move range:
// 0..3 are plain steps, while 0x80..0x82 read as -128..-126.
bool IsFunctionMethod(std::uint8_t method) {
    return !StitchRecord{method, 0}.IsMove();
}

bool IsMarker(const Node* node) {
    return node && node->data && node->data->Is(StitchFunction::JumpMarker);
}

// Colour changes from the head up to node, node itself included.
int ColorChangesThrough(const StitchList& list, const Node* node) {
    // A null node matches nothing, so the whole list is counted.
    int count = 0;
    for (const Node* n = list.Head(); n; n = n->next) {
        if (n->data && n->data->Is(StitchFunction::ColorChange))
            ++count;
        if (n == node)
            break;
    }
    return count;
}

// Frees node; the cursor goes to its predecessor (or the new head), which is returned.
Node* DeleteNode(StitchList& list, Node* node) {
    // The predecessor is read before the delete because the node is freed; it is null when the
    // node was the head.
    Node* prev = list.PrevOf(node);
    list.SetCurrent(node);
    list.DeleteCurrent();
    list.SetCurrent(prev ? prev : list.Head());
    return prev;
}

// The place Insert and Null use: before the current record, or before the
// jump marker when the current record is a marker or a jump's move.
Node* InsertPlace(StitchList& list) {
    // A record placed between a marker and its move would become the jump's move itself, so the
    // place moves back onto the marker.
    Node* node = list.GetCurrent();
    if (node && !IsMarker(node) && IsMarker(list.PrevOf(node)))
        node = list.PrevOf(node);
    return node;
}

void InsertBefore(StitchList& list, Node* place, const StitchRecord& record) {
    list.SetCurrent(place);
    list.EmplaceBeforeCurrent(record);
}

} // namespace

int SearchStepSize(std::uint8_t method) {
    return method <= kStep1000 ? kStepSizes[method] : 1;
}

void StepForward(StitchList& list, std::int32_t& counter, std::uint8_t method, int stepCount) {
    const StitchRecord* current = list.CurrentData();
    if (!current)
        return;
    // Starting on a marker means its move comes next and must not be counted a second time.
    bool jumpPending = current->Is(StitchFunction::JumpMarker);
    if (IsFunctionMethod(method)) {
        bool jumpFound = false;
        // Counts one record; true when the walk stops on it.
        auto take = [&](const StitchRecord& r) {
            // The counter rises once per jump, on the marker and not on its move; other function
            // codes pass uncounted.
            if (r.IsMove()) {
                if (!jumpPending) {
                    ++counter;
                } else {
                    // Only the move after the jump the search found ends the walk; the moves of
                    // jumps passed on the way just clear the flag.
                    if (jumpFound)
                        return true;
                    jumpPending = false;
                }
            } else if (r.Is(StitchFunction::JumpMarker)) {
                ++counter;
                jumpPending = true;
            } else if (r.Is(StitchFunction::ColorChange)) {
                ++counter;
                jumpPending = false;
            } else if (r.Is(StitchFunction::End)) {
                ++counter;
                return true;
            }
            return false;
        };
        while (const StitchRecord* r = list.Next()) {
            if (take(*r))
                return;
            if (r->Byte0 != method)
                continue;
            // A change search stops on the colour change itself, and the start/end search has
            // already stopped in take.
            if (method != kSearchJump)
                return;
            // A jump search reads one record further, so the cursor lands on the jump's move; with
            // no record after the marker it stays on the marker.
            const StitchRecord* move = list.Next();
            if (!move)
                return;
            jumpFound = true;
            if (take(*move))
                return;
        }
        return;
    }
    // Ten steps from a stitch pass ten moves or colour changes; a jump's marker and move together
    // raise the counter once and take one step.
    int taken = 0;
    while (taken < stepCount) {
        const StitchRecord* r = list.Next();
        if (!r)
            return;
        if (r->IsMove()) {
            // The marker has already raised the counter and took no step, so the move takes the
            // step without raising the counter again.
            if (jumpPending) {
                if (counter != 2)
                    ++taken;
                jumpPending = false;
            } else {
                ++counter;
                ++taken;
            }
        } else if (r->Is(StitchFunction::JumpMarker)) {
            ++counter;
            jumpPending = true;
        } else if (r->Is(StitchFunction::ColorChange)) {
            ++counter;
            ++taken;
        } else if (r->Is(StitchFunction::End)) {
            ++counter;
            return;
        }
    }
}

void StepBack(StitchList& list, std::int32_t& counter, std::uint8_t method, int stepCount) {
    if (!list.CurrentData())
        return;
    const std::int32_t start = counter;
    if (IsFunctionMethod(method)) {
        // Backwards a jump is counted on its move, not its marker, so the counter drops by what
        // the forward walk added. With no match the walk runs back to the head.
        while (const StitchRecord* r = list.Prev()) {
            if (r->IsMove() || r->Is(StitchFunction::ColorChange)) {
                --counter;
            } else if (r->Is(StitchFunction::End)) {
                --counter;
                break;
            }
            if (r->Byte0 != method)
                continue;
            if (method == kSearchChange)
                break;
            // A step back from a jump's move passes over that jump.
            if (method == kSearchJump && !(counter == start && counter >= 0))
                break;
        }
    } else {
        int taken = 0;
        while (taken < stepCount) {
            const StitchRecord* r = list.Prev();
            if (!r)
                break;
            if (r->IsMove() || r->Is(StitchFunction::ColorChange)) {
                --counter;
                ++taken;
            } else if (r->Is(StitchFunction::End)) {
                --counter;
                break;
            }
        }
    }
    // The same rule CurrentStitch keeps: the cursor is not left at counter 1 while a record
    // follows.
    if (counter == 1 && list.GetCurrent() && list.GetCurrent()->next) {
        list.Next();
        counter = 2;
    }
}

std::string MillimetreText(int tenths) {
    // %g would print zero as "0", so zero gets the panel's "0.0".
    if (tenths == 0)
        return "0.0";
    char text[32];
    // Fifteen significant digits hide the binary error of the multiply: 852 gives "85.2", 600
    // gives "60", -5 gives "-0.5".
    std::snprintf(text, sizeof text, "%.15g", tenths * 0.1);
    return text;
}

StitchDisplay CurrentStitch(StitchList& list, std::int32_t& counter) {
    StitchDisplay d;
    Node* node = list.GetCurrent();
    if (!node || !node->data)
        return d;
    if (counter == 1 && node->data->Is(StitchFunction::ColorChange) && node->next) {
        list.Next();
        node = list.GetCurrent();
        counter = 2;
    }
    const StitchRecord& r = *node->data;
    d.Valid = true;
    // Counter 2 is shown as 0; widening first keeps the subtraction from overflowing.
    d.Number = std::to_string(static_cast<long long>(counter) - 2);
    if (r.IsMove()) {
        // A move after a marker is a jump's move and carries the jump label.
        d.Function = IsMarker(list.PrevOf(node)) ? FunctionLabel::Jump : FunctionLabel::None;
        d.X = MillimetreText(r.X());
        d.Y = MillimetreText(r.Y());
    } else if (r.Is(StitchFunction::JumpMarker)) {
        d.Function = FunctionLabel::Jump;
        // A marker shows the move it makes, or "-" when it is the last record.
        if (node->next && node->next->data) {
            d.X = MillimetreText(node->next->data->X());
            d.Y = MillimetreText(node->next->data->Y());
        } else {
            d.X = d.Y = "-";
        }
    } else if (r.Is(StitchFunction::ColorChange) || r.Is(StitchFunction::End)) {
        d.Function = r.Is(StitchFunction::End) ? FunctionLabel::End : FunctionLabel::Change;
        d.X = d.Y = "0.0";
    } else {
        d.X = MillimetreText(r.X());
        d.Y = MillimetreText(r.Y());
    }
    return d;
}

Offset CursorOffset(const StitchList& list) {
    Offset o;
    const Node* current = list.GetCurrent();
    // A null cursor is matched by no node, so every move of the list is summed.
    for (const Node* n = list.Head(); n && n != current; n = n->next) {
        if (n->data && n->data->IsMove()) {
            o.X += n->data->X();
            o.Y += n->data->Y();
        }
    }
    return o;
}

Offset CursorOffsetFrom(const StitchList& list, const Node* known, Offset knownOffset) {
    const Node* target = list.GetCurrent();
    if (!known || !target)
        return CursorOffset(list);
    const Node* ahead = known;
    Offset aheadOffset = knownOffset;
    const Node* behind = known;
    Offset behindOffset = knownOffset;
    // Each offset is the sum of the moves before its node: ahead adds a node's move as it leaves
    // it, and behind subtracts the move of each node it steps onto. With N at (5, 3), N-1 a marker
    // and N-2 the target move (2, 1), behind reaches N-2 in two steps at (3, 2).
    while (ahead || behind) {
        if (ahead == target)
            return aheadOffset;
        if (behind == target)
            return behindOffset;
        if (ahead) {
            if (ahead->data->IsMove()) {
                aheadOffset.X += ahead->data->X();
                aheadOffset.Y += ahead->data->Y();
            }
            ahead = ahead->next;
        }
        if (behind) {
            behind = list.PrevOf(behind);
            if (behind && behind->data->IsMove()) {
                behindOffset.X -= behind->data->X();
                behindOffset.Y -= behind->data->Y();
            }
        }
    }
    return CursorOffset(list); // the known record was not of this list
}

bool FollowBlocksForward(ColorBlockList& blocks, std::int32_t counter) {
    if (!blocks.GetCurrent())
        blocks.First();
    bool changed = false;
    // Blocks starting at 0, 120 and 300 with counter 150: the cursor moves from the first block to
    // the second and stops, since 300 > 150.
    for (auto* b = blocks.GetCurrent(); b && b->next && b->next->data->FirstStitch <= counter; b = b->next) {
        blocks.SetCurrent(b->next);
        changed = true;
    }
    return changed;
}

bool FollowBlocksBack(ColorBlockList& blocks, std::int32_t counter) {
    if (!blocks.GetCurrent())
        blocks.First();
    bool changed = false;
    // At counter 120 a block starting at 120 is left for the one before it, while at 121 it is
    // kept.
    for (auto* b = blocks.GetCurrent(); b && blocks.PrevOf(b) && b->data->FirstStitch > counter - 1;
         b = blocks.PrevOf(b)) {
        blocks.SetCurrent(blocks.PrevOf(b));
        changed = true;
    }
    return changed;
}

void PlaceBlockCursor(ColorBlockList& blocks, std::int32_t counter) {
    // First gives the fallback; the loop leaves the cursor on the last qualifying block in list
    // order.
    blocks.First();
    for (auto* b = blocks.Head(); b; b = b->next)
        if (b->data->FirstStitch <= counter - 1)
            blocks.SetCurrent(b);
}

void CloseNeedleStop(NeedleTable& needles, int stop, int stops) {
    const int last = std::min(stops, kNeedleEntryCount);
    if (stop < 1 || stop > last)
        return;
    // With stops 5 and stop 2, entries 1..3 take the bytes of entries 2..4 and entry 4 is cleared;
    // byte 1 of every entry stays.
    for (int j = stop; j < last; ++j)
        needles[static_cast<std::size_t>(j - 1)].Byte0 = needles[static_cast<std::size_t>(j)].Byte0;
    needles[static_cast<std::size_t>(last - 1)].Byte0 = 0;
}

void OpenNeedleStop(NeedleTable& needles, int stop, int stops) {
    if (stop < 1 || stop > kNeedleEntryCount)
        return;
    // With stops 5 and stop 2, entries 5..2 take the bytes of entries 4..1 and entry 1 is cleared.
    // The shift starts at most at the table's last entry, so a full table loses that entry's old
    // byte.
    for (int j = std::min(stops, kNeedleEntryCount - 1); j >= stop; --j)
        needles[static_cast<std::size_t>(j)].Byte0 = needles[static_cast<std::size_t>(j - 1)].Byte0;
    needles[static_cast<std::size_t>(stop - 1)].Byte0 = 0;
}

StitchRecord* RecordToEdit(StitchList& list) {
    Node* node = list.GetCurrent();
    if (!node)
        return nullptr;
    // A marker at the tail has no move and is returned itself.
    if (IsMarker(node) && node->next) {
        list.SetCurrent(node->next);
        node = node->next;
    }
    return node->data.get();
}

void ApplyChange(StitchList& list, const StitchRecord& before, std::uint8_t& jumpRequest,
                 NeedleTable& needles, int stops) {
    Node* node = list.GetCurrent();
    if (!node || !node->data)
        return;
    const bool wasChange = before.Is(StitchFunction::ColorChange);
    const bool isChange = node->data->Is(StitchFunction::ColorChange);
    // The colour changes before the node, plus one: the stop number the record has, or gets, as a
    // colour change.
    const int stop = ColorChangesThrough(list, list.PrevOf(node)) + 1;
    // A record that stays a colour change keeps its former thread, so the argument the dialog
    // wrote is put back.
    if (wasChange && isChange)
        *node->data = StitchRecord::Function(StitchFunction::ColorChange, before.Argument());
    else if (isChange)
        OpenNeedleStop(needles, stop, stops);
    else if (wasChange)
        CloseNeedleStop(needles, stop, stops); // the block is gone: later stops move down
    if (jumpRequest) {
        // An existing marker is reused rather than doubled, and the cursor goes onto it.
        if (IsMarker(list.PrevOf(node)))
            list.SetCurrent(list.PrevOf(node));
        else
            InsertBefore(list, node, StitchRecord::Function(StitchFunction::JumpMarker));
        jumpRequest = 0;
    } else {
        // DeleteNode leaves the cursor on the marker's predecessor, so the cursor is put back on
        // the edited record.
        if (IsMarker(list.PrevOf(node)))
            DeleteNode(list, list.PrevOf(node));
        list.SetCurrent(node);
    }
}

bool ApplyInsert(StitchList& list, const StitchRecord& record, std::uint8_t& jumpRequest,
                 NeedleTable& needles, int stops) {
    Node* place = InsertPlace(list);
    if (!place)
        return false;
    InsertBefore(list, place, record);
    Node* inserted = list.GetCurrent();
    if (record.Is(StitchFunction::ColorChange))
        OpenNeedleStop(needles, ColorChangesThrough(list, list.PrevOf(inserted)) + 1, stops);
    if (jumpRequest) {
        // The marker goes directly before the new record, which becomes the jump's move.
        InsertBefore(list, inserted, StitchRecord::Function(StitchFunction::JumpMarker));
        jumpRequest = 0;
    }
    return true;
}

bool InsertNull(StitchList& list) {
    Node* place = InsertPlace(list);
    if (!place)
        return false;
    InsertBefore(list, place, StitchRecord::Move(0, 0));
    return true;
}

bool DeleteCurrent(StitchList& list, std::int32_t& counter, NeedleTable& needles, int stops) {
    Node* node = list.GetCurrent();
    if (!node || !node->data)
        return false;
    const StitchRecord record = *node->data;
    Node* prev = nullptr;
    if (record.Is(StitchFunction::JumpMarker)) {
        // The follower is read first because the marker's node is freed.
        Node* follower = node->next;
        prev = DeleteNode(list, node);
        if (follower && follower->data && follower->data->IsMove())
            prev = DeleteNode(list, follower);
    } else if (record.Is(StitchFunction::ColorChange)) {
        // Counting through the node gives the change's own stop number; this must be read before
        // the node is freed.
        const int stop = ColorChangesThrough(list, node);
        prev = DeleteNode(list, node);
        CloseNeedleStop(needles, stop, stops);
    } else {
        prev = DeleteNode(list, node);
        // Any other record after a marker was that jump's move, so the marker goes too.
        if (IsMarker(prev))
            prev = DeleteNode(list, prev);
    }
    if (!prev) {
        list.First(); // the head went: the new head took its place
        return true;
    }
    // The record that followed takes the deleted one's number, so the counter stays; at the tail
    // the cursor stays on prev, one number lower.
    if (prev->next)
        list.SetCurrent(prev->next);
    else
        --counter;
    return true;
}

} // namespace stitchedit
