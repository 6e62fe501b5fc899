// Which of the main window's commands are offered: at start, when designs
// open and close, and by machine type.
#include "link/MainForm.h"

#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "platform/Settings.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

namespace {
// The design commands that start-up takes away in either mode.
constexpr std::initializer_list<const char*> kStartDisabled = {
    "tbtnOpen",        "tbtnSaveAs",  "Close1",       "SaveAs1",       "tbtnPrint",
    "tbtnPatternSend", "tbtnNeedle",  "tbtnScale",    "tbtnRepeat",    "tbtnFrmout",
    "tbtnOffset",      "mFramecheck", "tbtnJumpLine", "tbtnNdlDown",   "tbtnDotSize",
    "tbtnZoomin",      "tbtnZoomout", "Revert1",      "tbtnBackColor", "tbtnEach"};

constexpr int kTypeTwoWay = 0;
constexpr int kTypePast = 1;
} // namespace

void TMainForm::SetActionsEnabled(std::initializer_list<const char*> names, bool enabled) {
    for (const char* name : names)
        if (QAction* action = Action(name))
            action->setEnabled(enabled);
}

void TMainForm::SetMenusEnabled(std::initializer_list<const char*> names, bool enabled) {
    for (const char* name : names) {
        auto it = menus_.find(name);
        if (it != menus_.end())
            it->second->menuAction()->setEnabled(enabled);
    }
}

void TMainForm::ApplyStartMode() {
    using namespace LinkSettings;
    const bool remote = startMode_ == kStartModeRemote;
    SetActionsEnabled(kStartDisabled, false);
    SetMenusEnabled({"Parameter1", "Window1"}, false);
    if (remote) {
        Action("tbtnRemoteMode")->setChecked(true);
        SetActionsEnabled({"tbtnOpen"}, false);
        const bool past = machineType_ == kMachinePast;
        // The type counts in this mode too (a "PAST" machine is never asked
        // for its state before a design); only the stored text stays as it is.
        ApplyMachineType(past ? kTypePast : kTypeTwoWay);
        Action("tbtnRemoteMode")->setEnabled(!past);
        Action("tbtnFrameCheck")->setEnabled(!past && designOpen_);
        return;
    }
    Action("tbtnSendMode")->setChecked(true);
    Action("tbtnOpen")->setEnabled(true);
    Action("tbtnFrameCheck")->setEnabled(false);
    if (machineType_ == kMachinePast) {
        machineTypePast_ = true;
        Action("PRoduct1")->setEnabled(false);
        Action("tbtnFrameCheck")->setEnabled(false);
    } else {
        machineTypePast_ = false;
        Action("PRoduct1")->setEnabled(true);
        Action("tbtnFrameCheck")->setEnabled(designOpen_);
    }
    // A stored type that is neither text is applied as two-way.
    SetMachineType(machineTypePast_ ? kTypePast : kTypeTwoWay);
}

void TMainForm::SetMachineType(int type) {
    ApplyMachineType(type);
    Write(LinkSettings::MachineType, appliedMachineType_);
}

void TMainForm::ApplyMachineType(int type) {
    using namespace LinkSettings;
    if (type == kTypePast) {
        SetActionsEnabled({"tbtnRemoteMode", "tbtnFrameCheck", "PRoduct1", "mFramecheck"}, false);
        machineTypePast_ = true;
        appliedMachineType_ = kMachinePast;
    } else {
        Action("tbtnRemoteMode")->setEnabled(true);
        if (DesignWindowCount() == 0)
            designOpen_ = false;
        SetActionsEnabled({"tbtnFrameCheck", "mFramecheck"}, designOpen_);
        Action("PRoduct1")->setEnabled(true);
        machineTypePast_ = false;
        appliedMachineType_ = kMachineTwoWay;
    }
    // The serial link pauses before each block for a "PAST" machine.
    link_->SetMachineTypePast(machineTypePast_);
}

void TMainForm::UpdateCommandStates(bool enable) {
    if (DesignWindowCount() > 0 && enable) {
        SetMenusEnabled({"Parameter1", "Send1", "Window1", "View1"}, true);
        SetActionsEnabled(
            {"Close1",       "SaveAs1",     "Print1",          "Printersetup2",  "sNeedle",
             "sScale",       "sRepeat",     "sFrameout",       "sOffset",        "EditPanel1",
             "tbtnPrint",    "tbtnSaveAs",  "tbtnPatternSend", "tbtnNeedle",     "tbtnScale",
             "tbtnRepeat",   "tbtnFrmout",  "tbtnOffset",      "tbtnFrameCheck", "mFramecheck",
             "tbtnJumpLine", "tbtnNdlDown", "tbtnZoomin",      "tbtnZoomout",    "tbtnBackColor"},
            true);
        if (QMenu* edit = menus_["SimpleEdit1"])
            edit->menuAction()->setEnabled(true);
        Action("tbtnJumpLine")->setChecked(true);
        moveSetAction_->setVisible(true);
        if (machineTypePast_)
            SetActionsEnabled({"PRoduct1", "mFramecheck", "tbtnFrameCheck"}, false);
        return;
    }
    SetMenusEnabled({"Parameter1", "Send1", "Window1", "View1", "SimpleEdit1"}, false);
    SetActionsEnabled({"Close1",        "SaveAs1",    "Print1",          "Printersetup2",  "sNeedle",
                       "sScale",        "sRepeat",    "sFrameout",       "sOffset",        "EditPanel1",
                       "tbtnPrint",     "tbtnSaveAs", "tbtnPatternSend", "tbtnNeedle",     "tbtnScale",
                       "tbtnRepeat",    "tbtnFrmout", "tbtnOffset",      "tbtnFrameCheck", "mFramecheck",
                       "tbtnBackColor", "tbtnZoomin", "tbtnZoomout",     "Revert1"},
                      false);
    for (const char* name : {"tbtnJumpLine", "tbtnNdlDown", "tbtnDotSize", "tbtnEach"}) {
        Action(name)->setChecked(false);
        Action(name)->setEnabled(false);
    }
    moveSetAction_->setVisible(false);
    // The paint check runs this: clearing an empty line would repaint the
    // status bar, and so the window, and run it again.
    if (!statusLine_->text().isEmpty())
        statusLine_->clear();
}

void TMainForm::ToggleModeToolbar() {
    tbMode_->setEnabled(!tbMode_->isEnabled());
}
