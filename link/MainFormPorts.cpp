// The main window's port commands: the port setting dialog and the choice of
// the communication method at start.
#include "link/MainForm.h"

#include "link/CommSelectForm.h"
#include "link/CommSettingForm.h"
#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "platform/Dialogs.h"

void TMainForm::N232setting1Click() {
    // The watch must not reopen the port while the operator chooses; an idle
    // port is closed so that the new values take effect when the watch runs again.
    link_->ComWatchTimer().stop();
    link_->CloseIdleComPort();
    {
        TcommSettingForm dialog(this);
        platform::ExecModal(dialog);
    }
    if (commMethod_ == LinkSettings::kCommRs232c || commMethod_ == LinkSettings::kCommUsbCom)
        link_->ComWatchTimer().start();
}

void TMainForm::SetPortSettings(int port, int baud) {
    portNumber_ = port;
    baudRate_ = baud;
    link_->SetPortSettings(port, baud);
}

void TMainForm::SetDsrCheck(std::uint8_t on) {
    link_->SetDsrCheck(on);
}

void TMainForm::ShowCommunicationChoice() {
    TfrmFromNowOn dialog(this);
    platform::ExecModal(dialog);
}
