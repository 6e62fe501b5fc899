/*
 * Builds the LOCATE dialog, whose three command buttons each send one 18-byte frame with a
 * four-character command after the set preamble and an OK/Cancel confirmation. PositionFrame lays
 * out the bytes, and SendPosition is the one path from each button to the host.
 */
#include "remote/PositionForm.h"

#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"
#include "remote/RemoteFormColour.h"
#include "widgets/ParamControls.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// Bytes 0 to 5 and 11 stay zero, bytes 6 to 9 hold the fixed header letters and byte 10 counts
// from byte 12: 18 - 12 = 6, the four command characters, the carriage return at 16 and the zero
// at 17.
std::array<std::uint8_t, 18> PositionFrame(const char (&command)[5]) {
    std::array<std::uint8_t, 18> frame{};
    frame[6] = 'U';
    frame[7] = '<';
    frame[8] = 'U';
    frame[9] = 'M';
    frame[10] = static_cast<std::uint8_t>(frame.size() - 12);
    for (int i = 0; i < 4; ++i)
        frame[12 + i] = static_cast<std::uint8_t>(command[i]);
    frame[16] = 13;
    return frame;
}

TpositionForm::TpositionForm(TRemoteDialogHost& host, QWidget* owner)
    : TRemoteDialog(host, owner, RemoteDialogKind::Position) {
    setObjectName("positionForm");
    setWindowTitle("LOCATE");
    SetRemoteFormColour(this);
    btnPositionRepair = MakeButton(this, "btnPositionRepair", "Repair");
    btnPositionRepair->setToolTip("Return to position on pattern data");
    btnPosition = MakeButton(this, "btnPosition", "Return");
    btnPosition->setToolTip("Return to registered position");
    btnPositionSet = MakeButton(this, "btnPositionSet", "Entry");
    btnPositionSet->setToolTip("Registration of start point");
    btnPositionClose = MakeButton(this, "btnPositionClose", "Close");
    auto* commands = new QHBoxLayout;
    // Unlike in DIRECT and Pattern, these buttons start enabled, as no reply is awaited before a
    // command.
    for (QPushButton* button : {btnPositionRepair, btnPosition, btnPositionSet}) {
        button->setAutoDefault(false);
        commands->addWidget(button);
    }
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    closing->addWidget(btnPositionClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(commands);
    layout->addLayout(closing);
    SetCloseButton(btnPositionClose);
    connect(btnPositionRepair, &QPushButton::clicked, this, &TpositionForm::btnPositionRepairClick);
    connect(btnPosition, &QPushButton::clicked, this, &TpositionForm::btnPositionClick);
    connect(btnPositionSet, &QPushButton::clicked, this, &TpositionForm::btnPositionSetClick);
    connect(btnPositionClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TpositionForm::btnPositionRepairClick() {
    SendPosition("FFR/");
}

void TpositionForm::btnPositionClick() {
    SendPosition("FFP/");
}

void TpositionForm::btnPositionSetClick() {
    SendPosition("FFE/");
}

void TpositionForm::SendPosition(const char (&command)[5]) {
    // A failed preamble or a Cancel sends nothing.
    if (!RunSetPreamble())
        return;
    const int answer =
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SAtentionMove),
                                 Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                                 platform::BoxIcon::Question, platform::BoxButtons::OkCancel, this);
    if (answer != platform::IdOk)
        return;
    THourglass hourglass;
    const auto frame = PositionFrame(command);
    Host().SendCommand(static_cast<unsigned>(frame.size()), frame.data());
}
