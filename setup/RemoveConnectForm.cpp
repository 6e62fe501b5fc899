/*
 * Builds the fixed 420×250 modal dialog shown before a driver installation. It asks the user to
 * unplug the USB cable and shows the XP note unless hideNote is set. Next and Cancel end it with
 * kNext or kCancel, and Form1 goes on only on kNext.
 */
#include "setup/RemoveConnectForm.h"

#include "setup/SetupTexts.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

TfrmRemoveConnect::TfrmRemoveConnect(bool hideNote, QWidget* parent) : QDialog(parent) {
    PrepareSetupBox(this, "frmRemoveConnect", 420, 250);
    SetFormText(this, "USB Driver Install");
    QLabel* remove =
        AddSetupLabel(this, "lblRemove", "Remove it if a USB cable is connected.", QRect(20, 20, 380, 40));
    QFont bold = remove->font();
    bold.setBold(true);
    remove->setFont(bold);
    // The note is still created when hidden, so ReapplyFormTexts keeps updating its text.
    AddXpDriverNote(this, QRect(20, 70, 380, 110))->setVisible(!hideNote);
    AddResultButton(this, "Button1", "Next", kNext, QRect(200, 200, 95, 30));
    AddResultButton(this, "Button2", "Cancel", kCancel, QRect(305, 200, 95, 30));
}
