// The main window's Options command, the communication method it sets and the
// USB link's part in switching methods.
#include "link/MainForm.h"

#include "link/LinkSettings.h"
#include "link/MachineLink.h"
#include "link/ModeSettingForm.h"
#include "link/UsbLink.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QLabel>

void TMainForm::Setting3Click() {
    // As for the port setting: the watch must not reopen the port while the
    // operator chooses, and an idle port is closed.
    link_->ComWatchTimer().stop();
    link_->CloseIdleComPort();
    {
        TfrmModeSetting dialog(this);
        platform::ExecModal(dialog);
    }
    if (commMethod_ == LinkSettings::kCommRs232c || commMethod_ == LinkSettings::kCommUsbCom) {
        // After a switch from USB the serial replies must be read again.
        if (link_->CommReceiveTimer().isActive())
            link_->ComWatchTimer().start();
        else
            link_->StartSerialLink(true);
    }
}

void TMainForm::SetCommMethod(int method) {
    commMethod_ = method;
    link_->SetCommMethod(method);
    // Another value leaves the indicator as it is.
    if (pnlReceive_ && method >= LinkSettings::kCommRs232c && method <= LinkSettings::kCommUsbCom)
        pnlReceive_->setVisible(method == LinkSettings::kCommUsb && usbActive_);
}

void TMainForm::SetUsbComNumber(int index) {
    usbComNumber_ = index;
    link_->SetUsbComNumber(index);
}

bool TMainForm::StartUsbReceive() {
    if (!usbControl_) {
        // This build has no USB link.
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SUSBnotReady),
                                 Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                                 platform::BoxButtons::Ok, this);
        return false;
    }
    if (!usbControl_->StartReceive())
        return false;
    SetUsbActive(true);
    return true;
}

void TMainForm::SetUsbActive(bool active) {
    usbActive_ = active;
    if (usbLink_)
        usbLink_->SetLinkActive(active);
    if (pnlReceive_)
        pnlReceive_->setVisible(commMethod_ == LinkSettings::kCommUsb && usbActive_);
}

bool TMainForm::UsbDeviceFound() const {
    return usbControl_ && usbControl_->DeviceFound();
}

void TMainForm::ReleaseUsbDevice() {
    if (usbControl_)
        usbControl_->ReleaseDevice();
}

void TMainForm::SetUsbLinkControl(std::unique_ptr<TUsbLinkControl> control) {
    usbControl_ = std::move(control);
}

int TMainForm::NeedleCount() {
    return TfrmModeSetting::ReadNeedleCount(this);
}

void TMainForm::ConnectOptionsCommands() {
    connect(Action("Setting3"), &QAction::triggered, this, &TMainForm::Setting3Click);
}
