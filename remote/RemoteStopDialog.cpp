#include "remote/RemoteStopDialog.h"

#include "link/RemoteConsole.h"

#include <QPushButton>
#include <QTimer>

TRemoteStopDialog::TRemoteStopDialog(TfrmRemoteMain& console) : TRemoteDialog(console) {
    connect(&SendWaitTimer(), &QTimer::timeout, this, [this] {
        if (closeButton_)
            closeButton_->setEnabled(true);
    });
}

void TRemoteStopDialog::SetButtons(QPushButton* setButton, QPushButton* closeButton) {
    setButton_ = setButton;
    closeButton_ = closeButton;
    SetCloseButton(closeButton);
}

bool TRemoteStopDialog::BeginSet(int waitMs) {
    setButton_->setEnabled(false);
    closeButton_->setEnabled(false);
    if (!RunSetPreamble())
        return false;
    StartSendWait(setButton_, waitMs);
    return true;
}

void TRemoteStopDialog::SendSetFrame(const std::uint8_t* bytes, std::size_t count) {
    THourglass hourglass;
    Host().SendCommand(static_cast<unsigned>(count), bytes);
}

void TRemoteStopDialog::reject() {
    ReplyTimer().stop();
    SendWaitTimer().stop();
    TRemoteDialog::reject();
}
