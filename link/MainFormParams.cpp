// The design parameter commands of the main window: adjust, repeat and
// offset. Each dialog works on the active design window's header in place;
// the same dialogs set the indicators of a design that has just been opened.
#include "link/MainForm.h"

#include "design/InfoFile.h"
#include "widgets/OffsetForm.h"
#include "widgets/RepeatForm.h"
#include "widgets/ScaleForm.h"
#include "widgets/ViewForm.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QLabel>

namespace {
constexpr const char* kAdjustPanel = "pnlScaleIndi";
constexpr const char* kRepeatPanel = "pnlRepeatIndi";
constexpr const char* kOffsetPanel = "pnlOffsetIndi";
} // namespace

// With no active design window, the target has an empty info path and file name but still carries
// qm1Rd_. Otherwise the info file path is derived from the design's own file name.
InfoFileTarget TMainForm::ParamFileTarget() const {
    const TViewForm* view = ActiveView();
    if (!view)
        return {{}, qm1Rd_, {}};
    return {InfoFilePathOf(view->GetFileName()), qm1Rd_, view->GetFileName()};
}

// A name that is not in indicators_ is ignored, so an unknown panel name shows or hides nothing.
void TMainForm::ShowIndicatorPanel(const char* name, bool on) {
    auto it = indicators_.find(name);
    if (it != indicators_.end())
        it->second->setVisible(on);
}

// Nothing happens without an active design. The dialog edits the design's header in place through
// the bound pointer and flags, and the design is repainted only when the dialog returns OK.
void TMainForm::sScaleClick() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    TScaleForm dialog(this);
    dialog.SetInfoFile(ParamFileTarget());
    dialog.SetIndicatorPanel([this](bool on) { ShowIndicatorPanel(kAdjustPanel, on); });
    dialog.BindDesign(&view->Header(), view->GetEditFlag(), view->AdjustIndicatorFlag());
    if (platform::ExecModal(dialog) == TScaleForm::kResultOk)
        view->ClearAndInvalidate(); // the drawing follows the new adjustment
}

void TMainForm::sRepeatClick() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    TRepeatForm dialog(this);
    dialog.SetInfoFile(ParamFileTarget());
    dialog.SetIndicatorPanel([this](bool on) { ShowIndicatorPanel(kRepeatPanel, on); });
    // No repaint follows the repeat dialog, whatever it returns.
    dialog.BindDesign(&view->Header(), view->GetEditFlag(), view->RepeatIndicatorFlag());
    platform::ExecModal(dialog);
}

void TMainForm::sOffsetClick() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    TfrmOffset dialog(this);
    dialog.SetInfoFile(ParamFileTarget());
    dialog.SetIndicatorPanel([this](bool on) { ShowIndicatorPanel(kOffsetPanel, on); });
    // TfrmOffset takes the offset indicator flag before the edit flag, the reverse of the order
    // the adjust and repeat dialogs use.
    dialog.BindDesign(&view->Header(), view->OffsetIndicatorFlag(), view->GetEditFlag());
    platform::ExecModal(dialog); // the offset does not change the drawing
}

// Each dialog is created in its own block, bound to the view's header and flags, and asked to set
// its indicator from the header values. It is destroyed at the block's end without being shown. h
// refers to the same header the dialogs are bound to.
void TMainForm::ResetParameterDialogs(TViewForm& view) {
    const DesignInfoHeader& h = view.Header();
    {
        TScaleForm adjust(this);
        adjust.SetIndicatorPanel([this](bool on) { ShowIndicatorPanel(kAdjustPanel, on); });
        adjust.BindDesign(&view.Header(), view.GetEditFlag(), view.AdjustIndicatorFlag());
        adjust.UpdateAdjustIndicator(h.ScaleX, h.ScaleY, h.Angle, h.Width, h.Conversion);
    }
    {
        TRepeatForm repeat(this);
        repeat.SetIndicatorPanel([this](bool on) { ShowIndicatorPanel(kRepeatPanel, on); });
        repeat.BindDesign(&view.Header(), view.GetEditFlag(), view.RepeatIndicatorFlag());
        repeat.UpdateRepeatIndicator(h.Priority, h.PiecesX, h.PiecesY, h.PiecesTotal, h.SpaceX, h.SpaceY);
    }
    {
        TfrmOffset offset(this);
        offset.SetIndicatorPanel([this](bool on) { ShowIndicatorPanel(kOffsetPanel, on); });
        offset.BindDesign(&view.Header(), view.OffsetIndicatorFlag(), view.GetEditFlag());
        offset.UpdateOffsetIndicator(h.OffsetX, h.OffsetY);
    }
}

// The menu entry and the toolbar button of each command are connected to the same handler, so both
// paths behave alike.
void TMainForm::ConnectParamCommands() {
    for (const char* name : {"sScale", "tbtnScale"})
        connect(Action(name), &QAction::triggered, this, &TMainForm::sScaleClick);
    for (const char* name : {"sRepeat", "tbtnRepeat"})
        connect(Action(name), &QAction::triggered, this, &TMainForm::sRepeatClick);
    for (const char* name : {"sOffset", "tbtnOffset"})
        connect(Action(name), &QAction::triggered, this, &TMainForm::sOffsetClick);
}
