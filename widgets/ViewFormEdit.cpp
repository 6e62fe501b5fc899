// Simple edit on a design window: stepping the cursor, the panel's view of the
// current record, and the edits with their questions and function dialog.
#include "design/StitchEdit.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "widgets/FunctionEditDialog.h"
#include "widgets/ViewForm.h"

namespace {
std::string FunctionText(stitchedit::FunctionLabel label) {
    using stitchedit::FunctionLabel;
    switch (label) {
    case FunctionLabel::None:
        return "-";
    case FunctionLabel::Jump:
        return Linkmessage::LoadStr(Linkmessage::_SStichjump);
    case FunctionLabel::Change:
        return Linkmessage::LoadStr(Linkmessage::_SStitchchg);
    case FunctionLabel::End:
        return Linkmessage::LoadStr(Linkmessage::_SStichend);
    case FunctionLabel::Unchanged:
        break;
    }
    return {};
}
} // namespace

// Remembers the counter before stepping so AfterStep can tell whether the step moved at all.
void TViewForm::StepForward() {
    const std::int32_t before = recordCounter_;
    stitchedit::StepForward(*stitches_, recordCounter_, searchMethod_, searchStepCount_);
    AfterStep(before, true);
}

void TViewForm::StepBack() {
    const std::int32_t before = recordCounter_;
    stitchedit::StepBack(*stitches_, recordCounter_, searchMethod_, searchStepCount_);
    AfterStep(before, false);
}

// Block tracking follows only a real move, in the step's direction. The whole view is redrawn only
// when each-block display is on and the block changed; otherwise just the cursor is redrawn. The
// labels are refreshed either way.
void TViewForm::AfterStep(std::int32_t before, bool forward) {
    bool blockChanged = false;
    if (recordCounter_ != before)
        blockChanged = forward ? stitchedit::FollowBlocksForward(*blocks_, recordCounter_)
                               : stitchedit::FollowBlocksBack(*blocks_, recordCounter_);
    if (showEachBlock_ && blockChanged)
        RedrawView();
    else
        DrawStitchCursor();
    ShowCurrentStitch();
}

// With a current record, the cursor offset is worked out from the node and offset cached by the
// previous call. Y is subtracted from the origin, so a positive Y offset is drawn above the
// origin.
drawing::DrawPosition TViewForm::CursorPosition() const {
    const StitchList::Node* current = stitches_->GetCurrent();
    if (!current) // no record is current: the drawing leaves the cursor at the origin
        return {draw_.OriginX, draw_.OriginY};
    // The old cursorNode_ must still be in place when the offset is computed; it moves to the
    // current node only afterwards. This is why this const method writes both cached members.
    cursorOffset_ = stitchedit::CursorOffsetFrom(*stitches_, cursorNode_, cursorOffset_);
    cursorNode_ = current;
    return {draw_.OriginX + cursorOffset_.X, draw_.OriginY - cursorOffset_.Y};
}

void TViewForm::DrawStitchCursor() {
    const drawing::DrawPosition at = CursorPosition();
    drawing::DrawStitchCursor(image_, draw_, at.X, at.Y, true);
    image1_->update();
}

void TViewForm::ShowCurrentStitch() {
    // An invalid display leaves the host's labels as they are.
    const stitchedit::StitchDisplay d = stitchedit::CurrentStitch(*stitches_, recordCounter_);
    if (!d.Valid)
        return;
    // With no host there is nowhere to show the labels, so nothing happens.
    if (TDesignHost* host = DesignHost())
        host->ShowStitchLabels(d.Number, FunctionText(d.Function), d.X, d.Y);
}

// The new record goes in front of the current one, built from the two raw bytes.
void TViewForm::InsertRecord(std::uint8_t byte0, std::uint8_t byte1) {
    stitches_->EmplaceBeforeCurrent(StitchRecord{byte0, byte1});
}

// Refuses only when a positive limit is set, the edit turns a non-colour-change into a colour
// change, and the count has already reached the limit. For example, with limit 3 a count of 3
// refuses and a count of 2 passes. Without a host the limit stays 0, so the report line is reached
// only with a host.
bool TViewForm::StopLimitRefuses(const StitchRecord& before, const StitchRecord& after) {
    TDesignHost* host = DesignHost();
    const int limit = host ? host->ColorStopLimit() : 0;
    if (limit <= 0 || !after.Is(StitchFunction::ColorChange) || before.Is(StitchFunction::ColorChange) ||
        info_.ColorChangeCount < limit)
        return false;
    host->ReportColorStopLimit();
    return true;
}

// The dialog edits the record and jumpRequest_ in place. Only the OK result counts as accepted.
bool TViewForm::RunFunctionDialog(StitchRecord& record, const char* caption) {
    TdlgFunctionEdit dialog(this);
    dialog.SetItem(&record, &jumpRequest_);
    dialog.setWindowTitle(caption);
    return platform::ExecModal(dialog) == TdlgFunctionEdit::kResultOk;
}

void TViewForm::ChangeStitch() {
    StitchRecord* record = stitchedit::RecordToEdit(*stitches_);
    if (!record)
        return;
    // This copy is what undoes the dialog's in-place edits and what ApplyChange compares against.
    const StitchRecord before = *record;
    TDesignHost* host = DesignHost();
    // For a move, the jump request is preset to 1 when the previous record is a jump marker, and
    // to 0 otherwise.
    if (host && host->JumpAwareStitchEditor() && record->IsMove()) {
        const StitchList::Node* previous = stitches_->PrevOf(stitches_->GetCurrent());
        jumpRequest_ = previous && previous->data->Is(StitchFunction::JumpMarker) ? 1 : 0;
    }
    // On cancel or a refused limit, the record is restored and the pending jump request is
    // dropped.
    if (!RunFunctionDialog(*record, "Change") || StopLimitRefuses(before, *record)) {
        *record = before;
        jumpRequest_ = 0;
        return;
    }
    stitchedit::ApplyChange(*stitches_, before, jumpRequest_, header_.NeedleTable, info_.ColorChangeCount);
    FinishEdit();
}

void TViewForm::InsertStitch() {
    StitchRecord* current = stitchedit::RecordToEdit(*stitches_);
    if (!current)
        return;
    TDesignHost* host = DesignHost();
    // A jump-aware editor starts from an empty move; otherwise the new record begins as a copy of
    // the current one.
    StitchRecord copy = host && host->JumpAwareStitchEditor() ? StitchRecord::Move(0, 0) : *current;
    // A default record stands as "before", so an inserted colour change is checked against the
    // limit.
    if (!RunFunctionDialog(copy, "Insert") || StopLimitRefuses(StitchRecord{}, copy)) {
        jumpRequest_ = 0;
        return;
    }
    stitchedit::ApplyInsert(*stitches_, copy, jumpRequest_, header_.NeedleTable, info_.ColorChangeCount);
    FinishEdit();
}

void TViewForm::DeleteStitch() {
    const int answer = platform::ShowMessageBox(
        Linkmessage::LoadStr(Linkmessage::_SFuncDeleteOK), Linkmessage::LoadStr(Linkmessage::_SStitchEdit),
        platform::BoxIcon::Question, platform::BoxButtons::YesNo, this);
    if (answer != platform::IdYes)
        return;
    // When nothing was deleted, the display is left untouched.
    if (!stitchedit::DeleteCurrent(*stitches_, recordCounter_, header_.NeedleTable, info_.ColorChangeCount))
        return;
    FinishEdit();
}

void TViewForm::InsertNullStitch() {
    stitchedit::InsertNull(*stitches_);
    FinishEdit();
}

// Runs after every accepted edit: it marks the design dirty, then refreshes the labels,
// measurements, info, block cursor and image.
void TViewForm::FinishEdit() {
    StitchesChanged();
    dirty_ = 1;
    ShowCurrentStitch();
    MeasureDesign();
    ShowDesignInfo();
    stitchedit::PlaceBlockCursor(*blocks_, recordCounter_);
    image1_->update();
}

void TViewForm::ResetEditDisplay() {
    RestoreStitches(); // the kept drawing is stale from here
    RestoreNeedles();
    dirty_ = 0;
    editFlag_ = 0;
    TDesignHost* host = DesignHost();
    if (host)
        host->ShowIndicators(Indicators());
    MeasureDesign();
    ShowDesignInfo();
    RewindStitches();
    RewindBlocks();
    // Labels are reset to the first stitch at 0,0 first; ShowCurrentStitch then overwrites them if
    // the current record is valid.
    if (host)
        host->ShowStitchLabels("1", {}, "0", "0");
    ShowCurrentStitch();
    image1_->update();
}

// The first flag drives the step redraw choice here; the second is kept in the drawing settings.
void TViewForm::SetEachBlockFlags(std::uint8_t show, std::uint8_t draw) {
    showEachBlock_ = show;
    draw_.EachBlockFlag = draw;
}
