#pragma once
// The print commands' dialogs, the same for every window that prints: the
// printer set-up, the print dialog, and the start of a print. Each dialog runs
// owned by its window (platform::RunOwnedModal): a window that goes while its
// dialog is up prints nothing.
#include <string>

class QPainter;
class QPrinter;
class QWidget;

// The printer set-up: the print dialog named `name`, captioned "Print Setup",
// choosing printer, paper and properties; nothing is printed.
void RunPrinterSetup(QPrinter& printer, const char* name, QWidget* parent);

// The print dialog named `name` on the printer; true when it was confirmed.
bool RunPrintDialog(QPrinter& printer, const char* name, QWidget* parent);

// The print dialog named `name` on the printer; when confirmed, the painter
// begun on it (false, with the error box captioned `errorCaption` shown, when
// the printer cannot start).
bool BeginPrinting(QPainter& painter, QPrinter& printer, const char* name, const std::string& errorCaption,
                   QWidget* parent);
