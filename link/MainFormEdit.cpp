// Simple edit: the edit panel on the right dock, stepping through the active
// design, the stitch edits with their questions, Edit revert, and the end of
// editing with its offer to overwrite each edited design.
#include "design/StitchEdit.h"
#include "widgets/ViewForm.h"
#include "link/EasyEditPanel.h"
#include "link/MainForm.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>

namespace {
// Returns null when there is no view or no child named "Image1"; AttachEditMenu then does nothing
// for that window.
QWidget* DesignImage(TViewForm* view) {
    return view ? view->findChild<QWidget*>("Image1") : nullptr;
}

// Leaves the area unchanged when no sub-window holds the view. Activating a window can emit
// subWindowActivated, which in simple edit runs EditViewActivated for it.
void ActivateView(QMdiArea* area, TViewForm* view) {
    for (QMdiSubWindow* sub : area->subWindowList())
        if (sub->widget() == view)
            area->setActiveSubWindow(sub);
}
} // namespace

// The Simple edit action is made here and put in actions_, so Action("EasyEdit1") works only after
// this has run. The edit panel's main part stays hidden until EasyEdit1Click shows it.
void TMainForm::ConnectEditCommands() {
    editPanel_ = new TEasyEditPanel(cberEasyEdit_);
    if (auto* dock = qobject_cast<QDockWidget*>(cberEasyEdit_))
        dock->setWidget(editPanel_);
    editPanel_->editMainPanel->hide();

    // The Simple edit command heads its menu; the panel's Show command sits in View.
    QAction* easyEdit = new QAction("Simple&Edit", this);
    easyEdit->setObjectName("EasyEdit1");
    actions_["EasyEdit1"] = easyEdit;
    // Inserting before the menu's first action (or appending to an empty menu) puts Simple edit at
    // the top; EditPanel1 is taken out of this menu and added to View.
    if (QMenu* menu = menus_["SimpleEdit1"]) {
        QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
        menu->insertAction(first, easyEdit);
        menu->removeAction(Action("EditPanel1"));
    }
    if (QMenu* view = menus_["View1"])
        view->addAction(Action("EditPanel1"));

    connect(easyEdit, &QAction::triggered, this, &TMainForm::EasyEdit1Click);
    connect(Action("EditPanel1"), &QAction::triggered, this, &TMainForm::Easyedit2Click);
    connect(Action("Revert1"), &QAction::triggered, this, &TMainForm::Revert1Click);
    connect(editPanel_->btnEditReturn, &QPushButton::clicked, this, &TMainForm::btnEditReturnClick);
    connect(editPanel_->tbtnSearchLeft, &QPushButton::clicked, this, &TMainForm::tbtnSearchLeftClick);
    connect(editPanel_->tbtnSearchNext, &QPushButton::clicked, this, &TMainForm::tbtnSearchNextClick);
    connect(editPanel_->spbChange, &QPushButton::clicked, this, &TMainForm::spbChangeClick);
    connect(editPanel_->spbInsert, &QPushButton::clicked, this, &TMainForm::spbInsertClick);
    connect(editPanel_->spbDelete, &QPushButton::clicked, this, &TMainForm::spbDeleteClick);
    connect(editPanel_->spbNull, &QPushButton::clicked, this, &TMainForm::spbNullClick);
    connect(editPanel_, &TEasyEditPanel::MethodClicked, this, &TMainForm::rgpSearchDataClick);
    // Each activated window refreshes the panel only while simple edit is on; outside it, window
    // switches leave the panel alone.
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this] {
        if (simpleEdit_)
            EditViewActivated();
    });
}

int TMainForm::SearchStepSize(std::uint8_t code) {
    return stitchedit::SearchStepSize(code);
}

// Does nothing until a search method byte has been cached; SearchStepSize turns that byte into the
// number of records one step moves.
void TMainForm::ApplySearchStep() {
    TViewForm* view = ActiveView();
    if (view && searchMethod_)
        view->SetSearchStepCount(SearchStepSize(*searchMethod_));
}

void TMainForm::SyncSearchMethod() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    // The dereference relies on the view always giving a method byte.
    searchMethod_ = view->SearchMethodByte();
    editPanel_->SelectMethod(*searchMethod_);
}

void TMainForm::ShowStitchLabels(const std::string& number, const std::string& function, const std::string& x,
                                 const std::string& y) {
    editPanel_->lbCurrentNumber->setText(QString::fromStdString(number));
    // An empty function text keeps the label's previous text, so callers that only reset the
    // number and coordinates pass an empty string.
    if (!function.empty())
        editPanel_->lbFunction->setText(QString::fromStdString(function));
    editPanel_->lbThreadX->setText(QString::fromStdString(x));
    editPanel_->lbThreadY->setText(QString::fromStdString(y));
}

// Only ever shows the dirty indicator and enables Revert; they are hidden again only after a
// successful save in btnEditReturnClick.
void TMainForm::UpdateDirtyIndicator() {
    TViewForm* view = ActiveView();
    if (!view || *view->GetDirtyFlag() == 0)
        return;
    if (auto it = indicators_.find("pnlDirtyIndi"); it != indicators_.end())
        it->second->show();
    Action("Revert1")->setEnabled(true);
}

void TMainForm::EnableBlockButtons(bool on) {
    SetActionsEnabled({"tbtnEach", "tbtnDotSize"}, on);
}

void TMainForm::AttachEditMenu(TViewForm* view, bool attach) {
    QWidget* image = DesignImage(view);
    if (!image)
        return;
    // The popup's actions are removed first, so attaching the same window twice does not add them
    // twice.
    for (QAction* action : editPanel_->popEdit->actions())
        image->removeAction(action);
    if (attach) {
        image->addActions(editPanel_->popEdit->actions());
        // With ActionsContextMenu, a right click on the image lists the widget's actions, which
        // here are the popup's actions.
        image->setContextMenuPolicy(Qt::ActionsContextMenu);
    } else {
        image->setContextMenuPolicy(Qt::DefaultContextMenu);
    }
}

// The window that became active in simple edit: its method, its functions
// (none for a DST-family design), its record and the popup menu.
void TMainForm::EditViewActivated() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    SyncSearchMethod();
    // Function buttons stay enabled only when the DST flag is zero, because the DST family has no
    // editable functions.
    editPanel_->SetFunctionsEnabled(*view->GetDstFlag() == 0);
    // Only the active window gets the edit popup; every other design window loses it.
    for (TViewForm* other : DesignWindows())
        AttachEditMenu(other, other == view);
    view->ShowCurrentStitch();
}

void TMainForm::EasyEdit1Click() {
    TViewForm* active = ActiveView();
    // Starts only with an open design, an active window, and not while simple edit is already on.
    if (!designOpen_ || !active || simpleEdit_)
        return;
    SetMenusEnabled({"Parameter1", "Send1", "SimpleEdit1", "Production1", "Window1"}, false);
    SetActionsEnabled({"EasyEdit1", "PRoduct1", "PatternOpen1", "Close1", "N232setting1", "Setting3",
                       "mFramecheck", "tbtnFrmout", "tbtnOffset", "tbtnFrameCheck", "tbtnNeedle", "tbtnScale",
                       "tbtnRepeat", "tbtnPatternSend", "tbtnOpen", "tbtnSendMode", "tbtnRemoteMode"},
                      false);
    SetActionsEnabled({"EditPanel1", "tbtnJumpLine", "tbtnNdlDown", "tbtnZoomin", "tbtnZoomout",
                       "tbtnBackColor", "tbtnEach"},
                      true);
    cberEasyEdit_->show();
    editPanel_->editMainPanel->show();
    moveSetAction_->setVisible(true);
    // Set before EditViewActivated and before any activation, so the subWindowActivated handler
    // now refreshes the panel.
    simpleEdit_ = true;

    // Every open design keeps what it was for Edit revert and the answer No on Close.
    for (TViewForm* view : DesignWindows()) {
        // Backups are taken before the rewind, so Edit revert and a No at Close return each design
        // to its state on entering edit.
        view->BackupStitches();
        view->RewindStitches();
        view->BackupNeedles();
    }

    SetActionsEnabled({"tbtnSaveAs", "SaveAs1"}, true);
    active->RewindStitches();
    EditViewActivated();
    InvalidateActiveView();
}

void TMainForm::Easyedit2Click() {
    if (simpleEdit_ && !cberEasyEdit_->isVisible())
        cberEasyEdit_->show();
}

// The panel's chosen method is bound to the view, and the cache is read back from the view rather
// than from the panel.
void TMainForm::rgpSearchDataClick() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    view->BindSearchMethod(editPanel_->SelectedMethod());
    searchMethod_ = view->SearchMethodByte();
}

void TMainForm::tbtnSearchLeftClick() {
    TViewForm* view = ActiveView();
    if (!simpleEdit_ || !view)
        return;
    // Re-read from the active view because the cache may still hold another window's method.
    searchMethod_ = view->SearchMethodByte();
    ApplySearchStep();
    view->StepBack();
}

void TMainForm::tbtnSearchNextClick() {
    TViewForm* view = ActiveView();
    if (!simpleEdit_ || !view)
        return;
    searchMethod_ = view->SearchMethodByte();
    ApplySearchStep();
    view->StepForward();
}

namespace {
// The edits are refused for a design without editable stitches (DST family).
TViewForm* EditableView(TViewForm* view, bool simpleEdit) {
    // All four stitch edits go through this, so with no active view, outside simple edit, or with
    // a DST-family design they are ignored silently.
    return view && simpleEdit && *view->GetDstFlag() == 0 ? view : nullptr;
}
} // namespace

void TMainForm::spbChangeClick() {
    if (TViewForm* view = EditableView(ActiveView(), simpleEdit_)) {
        view->ChangeStitch();
        UpdateDirtyIndicator();
    }
}

void TMainForm::spbInsertClick() {
    if (TViewForm* view = EditableView(ActiveView(), simpleEdit_)) {
        view->InsertStitch();
        UpdateDirtyIndicator();
    }
}

void TMainForm::spbDeleteClick() {
    if (TViewForm* view = EditableView(ActiveView(), simpleEdit_)) {
        view->DeleteStitch();
        UpdateDirtyIndicator();
    }
}

void TMainForm::spbNullClick() {
    TViewForm* view = EditableView(ActiveView(), simpleEdit_);
    if (!view)
        return;
    // The null stitch is inserted only after a Yes answer.
    const int answer = platform::ShowMessageBox(
        Linkmessage::LoadStr(Linkmessage::_S0Insert), Linkmessage::LoadStr(Linkmessage::_STitleZero),
        platform::BoxIcon::Question, platform::BoxButtons::YesNo, this);
    if (answer != platform::IdYes)
        return;
    view->InsertNullStitch();
    UpdateDirtyIndicator();
}

void TMainForm::Revert1Click() {
    TViewForm* view = ActiveView();
    if (!view)
        return;
    const int answer =
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SRevert1Click),
                                 Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Question, platform::BoxButtons::YesNo, this);
    // Only the display is reset here; the dirty and edit flags are left as they are.
    if (answer == platform::IdYes)
        view->ResetEditDisplay();
}

void TMainForm::EndSimpleEdit() {
    btnEditReturnClick();
}

void TMainForm::btnEditReturnClick() {
    if (!simpleEdit_)
        return;
    TViewForm* active = ActiveView();
    // The active design first, then the others in window order.
    QList<TViewForm*> views = DesignWindows();
    // removeOne returns true only when the active view is in the list, so a view that is not
    // listed is never added to it.
    if (active && views.removeOne(active))
        views.prepend(active);
    // Starts as done, so when no design is dirty, editing ends at once.
    int lastSave = kSaveDone;
    for (TViewForm* view : views) {
        if (*view->GetDirtyFlag() == 0)
            continue;
        // Each dirty design is brought to the front before its question, so the operator sees the
        // design being asked about.
        ActivateView(mdiArea_, view);
        const int answer =
            platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SNoEditCloseOk),
                                     Linkmessage::LoadStr(Linkmessage::_STitleWarning),
                                     platform::BoxIcon::Information, platform::BoxButtons::YesNo, this);
        // A No discards that design's edits and leaves lastSave unchanged. Only the outcome of the
        // latest Yes decides whether editing ends.
        if (answer != platform::IdYes) {
            view->ResetEditDisplay();
            continue;
        }
        lastSave = SaveEditedDesign();
        // Only a confirmed save clears both flags and the dirty indicator; every other outcome
        // leaves the design changed.
        if (lastSave == kSaveDone) {
            *view->GetDirtyFlag() = 0;
            *view->GetEditFlag() = 0;
            Action("Revert1")->setEnabled(false);
            if (auto it = indicators_.find("pnlDirtyIndi"); it != indicators_.end())
                it->second->hide();
        } else if (lastSave == kSaveNotWritten) {
            platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SReadOnlyNotFound),
                                     Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                     platform::BoxIcon::Information, platform::BoxButtons::Ok, this);
            tbtnSaveAsClick();
        } else if (lastSave == kSaveCancelled) {
            // No to replacing a design of its name in another case: another name.
            tbtnSaveAsClick();
        } else if (lastSave == kSaveNotKnownYet) {
            // The operator was told; the design stays changed until its save is known made.
        } else {
            platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SDriveFull),
                                     Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                                     platform::BoxButtons::Ok, this);
            tbtnSaveAsClick();
        }
    }
    // Returns the focus to the window that was active before the questions moved it.
    if (active)
        ActivateView(mdiArea_, active);
    // A save that failed keeps the panel open: Close must be pressed again.
    if (lastSave != kSaveDone)
        return;
    update();

    // Menus that act on a design are re-enabled only when a window is active. Send also needs at
    // least one window.
    const bool anyView = DesignWindowCount() > 0;
    if (ActiveView()) {
        SetMenusEnabled({"Parameter1", "Send1", "SimpleEdit1", "Window1"}, true);
        SetActionsEnabled({"EasyEdit1", "tbtnNeedle", "tbtnScale", "tbtnRepeat", "tbtnFrmout", "tbtnOffset"},
                          true);
        Action("tbtnPatternSend")->setEnabled(anyView);
        // Frame check needs a machine type that is not the past one and an open design.
        SetActionsEnabled({"tbtnFrameCheck", "mFramecheck"}, !machineTypePast_ && designOpen_);
    }
    SetActionsEnabled({"PatternOpen1", "tbtnOpen", "Close1", "N232setting1", "Setting3", "tbtnSendMode"},
                      true);
    // Production and remote mode stay disabled for the past machine type, whatever the windows
    // are.
    SetActionsEnabled({"PRoduct1", "tbtnRemoteMode"}, !machineTypePast_);
    SetMenusEnabled({"Production1"}, !machineTypePast_);

    // Cleared before the following view changes, so activations from here on no longer refresh the
    // panel.
    simpleEdit_ = false;
    Action("tbtnEach")->setEnabled(false);
    TViewForm* view = ActiveView();
    Action("Revert1")->setEnabled(view && *view->GetDirtyFlag() != 0);
    editPanel_->editMainPanel->hide();
    cberEasyEdit_->hide();
    Action("EditPanel1")->setEnabled(false);
    if (view) {
        // The active design goes back to record 1 at position 0,0, with block stepping off.
        view->RecordCounter() = 1;
        ShowStitchLabels("1", {}, "0", "0");
        view->SetEachBlockFlags(0, 0);
        Action("tbtnEach")->setChecked(false);
    }
    // Outside simple edit every design's search method is back to one record,
    // and the method group shows it, ready for the next time.
    for (TViewForm* each : DesignWindows()) {
        each->BindSearchMethod(0);
        AttachEditMenu(each, false);
        each->update();
    }
    editPanel_->SelectMethod(0);
    InvalidateActiveView();
}
