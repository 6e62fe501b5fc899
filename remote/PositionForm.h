#pragma once
// The "LOCATE" dialog: three position commands of the machine's frame, each
// after the state poll and the operator's confirmation. It reads nothing from
// the machine.
#include "remote/RemoteDialog.h"

#include <array>
#include <cstdint>

class QPushButton;

// The 18-byte position command with the four letters `command` ("FFR/" ...).
std::array<std::uint8_t, 18> PositionFrame(const char (&command)[5]);

class TpositionForm : public TRemoteDialog {
    Q_OBJECT
public:
    TpositionForm(TRemoteDialogHost& host, QWidget* owner);

    void btnPositionRepairClick();
    void btnPositionClick();
    void btnPositionSetClick();

    QPushButton* btnPositionRepair = nullptr;
    QPushButton* btnPosition = nullptr;
    QPushButton* btnPositionSet = nullptr;
    QPushButton* btnPositionClose = nullptr;

private:
    void SendPosition(const char (&command)[5]);
};
