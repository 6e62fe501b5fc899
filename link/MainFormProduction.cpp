// The main window's production command: after a ready machine check the
// production window is shown, marked open for the reply dispatcher.
#include "link/MainForm.h"

#include "link/MachineLink.h"
#include "platform/Dialogs.h"
#include "platform/WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QDialog>

std::unique_ptr<TProductionWindow> TMainForm::NewProductionWindow(QWidget* owner) {
    // Without a production factory or the remote host, which exists only once the remote commands
    // are connected, no window is made and the command does nothing.
    if (!productionFactory_ || !remoteHost_)
        return nullptr;
    return productionFactory_(*remoteHost_, owner);
}

void TMainForm::PRoduct1Click() {
    platform::WaitCursor wait;
    // Set before the check so that only a fresh answer can leave the state Ready; without one it
    // stays NoAnswer and counts as busy.
    link_->SetMachineState(TMachineLink::kStateNoAnswer);
    const bool ready = CheckMachineReady({});
    wait.Restore();
    if (!ready)
        return;
    std::unique_ptr<TProductionWindow> window = NewProductionWindow(this);
    if (!window)
        return;
    window->SetHeadCount(window->NewHeadCount());
    // The reply target is cleared before the window is destroyed at the end of the scope.
    Link().Targets().frmProduct = &window->Replies();
    SetProductionOpen(true);
    platform::ExecModal(window->Dialog());
    SetProductionOpen(false);
    Link().Targets().frmProduct = nullptr;
}

void TMainForm::ConnectProductionCommand() {
    connect(Action("PRoduct1"), &QAction::triggered, this, &TMainForm::PRoduct1Click);
}
