/*
 * Builds the fixed 520×400 modal dialog shown after the rule is installed. It asks the user to
 * power on the machine, warns about moving parts, asks for a USB 2.0 cable and shows the XP note.
 * Every text goes through SetFormText, so a loaded language module can replace it by object name.
 * Ok ends the dialog with 1 and Cancel with 2; Form1 ignores the result.
 */
#include "setup/OnInsertForm.h"

#include "setup/SetupTexts.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

TfrmOnInsert::TfrmOnInsert(QWidget* parent) : QDialog(parent) {
    PrepareSetupBox(this, "frmOnInsert", 520, 400);
    SetFormText(this, "USB Driver Install");
    AddSetupLabel(this, "lblTitle", "Turn on the power, and connect a machine.", QRect(20, 15, 480, 25));
    AddSetupLabel(this, "lblPower", "Turn on the power switch", QRect(20, 50, 230, 20));
    AddSetupLabel(this, "lblEnt", "Press the \"ENT\" button", QRect(20, 75, 230, 20));
    QLabel* caution = AddSetupLabel(this, "lblCaution", "Caution:", QRect(270, 50, 230, 20));
    // Only the "Caution:" heading is red; the caution lines below keep the default colour.
    caution->setStyleSheet("color: red;");
    AddSetupLabel(this, "lblCaution1", "To prevent accidents.", QRect(270, 72, 230, 18));
    AddSetupLabel(this, "lblCaution2", "The embroidery frame", QRect(270, 90, 230, 18));
    AddSetupLabel(this, "lblCaution3", "and carriage will move.", QRect(270, 108, 230, 18));
    AddSetupLabel(this, "lblCaution4", "Please remove your hand", QRect(270, 126, 230, 18));
    AddSetupLabel(this, "lblCaution5", "for your safety.", QRect(270, 144, 230, 18));
    AddSetupLabel(this, "lblCable", "Connect a USB cable", QRect(20, 180, 230, 20));
    AddSetupLabel(this, "lblCable2", "Use a cable for USB2.0.", QRect(20, 205, 230, 20));
    // The note is read-only and disabled, so it shows text but takes no input.
    AddXpDriverNote(this, QRect(20, 240, 480, 105));
    AddResultButton(this, "btnNext", "Ok", 1, QRect(300, 355, 95, 30));
    AddResultButton(this, "btnCancel", "Cancel", 2, QRect(405, 355, 95, 30));
}
