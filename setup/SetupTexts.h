#pragma once
// Texts of the setup program's windows and boxes: form texts that the current
// language module may replace, and the message boxes with their captions.
#include "messages/Cdexemessage.h"
#include "setup/DriverGate.h"

#include <QString>
#include <string>

class QWidget;

// Sets a control's text (or, for a window, its title) from the current module
// by its object name, else to the built-in text.
void SetFormText(QWidget* widget, const char* builtIn);
// Sets every text of a window again, after another module became current.
void ReapplyFormTexts(QWidget* window);

// Message boxes with a caption from the message table.
int ShowSetupBox(const std::string& text, GateCaption caption, GateIcon icon, QWidget* parent,
                 bool yesNo = false);
int ShowSetupBox(Cdexemessage::Id text, GateCaption caption, GateIcon icon, QWidget* parent,
                 bool yesNo = false);
void ShowGateBox(const GateBox& box, QWidget* parent);

class QDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRect;

// Controls of the setup windows, named for the language modules, with their built-in texts.
QLabel* AddSetupLabel(QWidget* parent, const char* name, const char* builtIn, const QRect& geometry);
// A button that ends the dialog with result.
QPushButton* AddResultButton(QDialog* dialog, const char* name, const char* builtIn, int result,
                             const QRect& geometry);
// The read-only, greyed note on the driver search of Windows XP shown by the driver boxes.
QPlainTextEdit* AddXpDriverNote(QWidget* parent, const QRect& geometry);
// Makes a box modal, without border icons, with its client size.
void PrepareSetupBox(QDialog* dialog, const char* name, int width, int height);
