/*
 * Builds the modal box that asks for an older link program to be uninstalled before this one is
 * installed. Each label and button gets an object name so that a language module can replace its
 * built-in text, and the two buttons end the dialog with kContinue or kCancel.
 */
#include "setup/UninstallForm.h"

#include "setup/SetupTexts.h"

#include <QLabel>
#include <QPushButton>

TfrmUninstall::TfrmUninstall(QWidget* parent) : QDialog(parent) {
    PrepareSetupBox(this, "frmUninstall", 520, 230);
    // Called on the dialog itself, so this sets the window title rather than a control's text.
    SetFormText(this, "QIMRA Link");
    // The style sheet applies only to the returned label, so only "Note:" is shown in red.
    AddSetupLabel(this, "lblNote", "Note:", QRect(20, 15, 480, 20))->setStyleSheet("color: red;");
    AddSetupLabel(this, "lblNote1", "Install this software after uninstall, ", QRect(20, 38, 480, 20));
    AddSetupLabel(this, "lblNote2", "if you have already installed QIMRA Link software.",
                  QRect(20, 58, 480, 20));
    AddSetupLabel(this, "lblXp", "In the case of Windows XP or 2000:", QRect(20, 90, 480, 20));
    AddSetupLabel(this, "lblXp1", " You must have Administrator privileges to correctly install the ",
                  QRect(20, 110, 480, 20));
    AddSetupLabel(this, "lblXp2", "QIMRA Link.", QRect(20, 130, 480, 20));
    AddResultButton(this, "Button1", "The Installation of QIMRA-Link is continued", kContinue,
                    QRect(20, 180, 340, 30));
    AddResultButton(this, "Button2", "Cancel", kCancel, QRect(405, 180, 95, 30));
}
