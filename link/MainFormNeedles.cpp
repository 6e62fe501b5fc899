// The needle selection and frame-out commands of the main window. Both
// dialogs edit the active design window's working lists and copy them into
// the design on OK; created hidden, they also set the indicators of a design
// that has just been opened.
#include "link/MainForm.h"

#include "design/DesignStatistics.h"
#include "widgets/FrmoutForm.h"
#include "widgets/NeedleForm.h"
#include "widgets/ViewForm.h"
#include "link/ModeSettingForm.h"
#include "platform/Dialogs.h"

#include <QAction>

namespace {
constexpr const char* kNeedlePanel = "pnlNeedleIndi";
constexpr const char* kFrameOutPanel = "pnlFrmoutIndi";
} // namespace

void TMainForm::sNeedleClick() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    TneedleForm dialog(this, TfrmModeSetting::ReadNeedleCount(this), GetBorerType());
    dialog.SetInfoFile(ParamFileTarget());
    dialog.SetIndicatorPanel([this](bool on) { ShowIndicatorPanel(kNeedlePanel, on); });
    // "Return" recolours the design while the dialog is still open.
    dialog.SetRepaintDesign([view] { view->ClearAndInvalidate(); });
    BindNeedleColorTable(view->NeedleColors());
    dialog.BindDesign(NeedleRefsOf(*view));
    if (platform::ExecModal(dialog) == TneedleForm::kResultOk)
        view->ClearAndInvalidate();
    view->ReleaseWorkLists();
}

void TMainForm::sFrameoutClick() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    TfrmFrmout dialog(this);
    dialog.SetInfoFile(ParamFileTarget());
    dialog.SetIndicatorPanel([this](bool on) { ShowIndicatorPanel(kFrameOutPanel, on); });
    BindNeedleColorTable(view->NeedleColors());
    dialog.BindDesign(NeedleRefsOf(*view), view->FrameOutIndicatorFlag());
    if (platform::ExecModal(dialog) == TfrmFrmout::kResultOk)
        view->ClearAndInvalidate();
    view->ReleaseWorkLists();
}

void TMainForm::ResetNeedleDialogs(TViewForm& view) {
    // Bound only to set the indicators, which the header and the stop count
    // give: the dialogs take no working copy of the design's records (a
    // large design's copies held the window once its read had answered).
    NeedleDesignRefs refs = NeedleRefsOf(view);
    refs.stitches = nullptr;
    {
        TneedleForm needle(this, TfrmModeSetting::ReadNeedleCount(this), GetBorerType());
        needle.SetIndicatorPanel([this](bool on) { ShowIndicatorPanel(kNeedlePanel, on); });
        needle.BindDesign(refs);
        needle.UpdateNeedleIndicator();
    }
    {
        TfrmFrmout frameOut(this);
        frameOut.SetIndicatorPanel([this](bool on) { ShowIndicatorPanel(kFrameOutPanel, on); });
        frameOut.BindDesign(refs, view.FrameOutIndicatorFlag());
        frameOut.UpdateFrmoutIndicator();
    }
    view.ReleaseWorkLists();
}

void TMainForm::ConnectNeedleCommands() {
    for (const char* name : {"sNeedle", "tbtnNeedle"})
        connect(Action(name), &QAction::triggered, this, &TMainForm::sNeedleClick);
    for (const char* name : {"sFrameout", "tbtnFrmout"})
        connect(Action(name), &QAction::triggered, this, &TMainForm::sFrameoutClick);
}
