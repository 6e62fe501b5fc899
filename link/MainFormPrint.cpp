// The main window's print commands: the printer set-up and the print of the
// active design on one page.
#include "link/MainForm.h"

#include "widgets/DesignPrint.h"
#include "widgets/Printing.h"
#include "widgets/ViewForm.h"

#include <QAction>
#include <QPrinter>

QPrinter& TMainForm::Printer() {
    // One printer for the program's life, so that the set-up holds for later prints.
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer_;
}

void TMainForm::Printersetup2Click() {
    RunPrinterSetup(this);
}

void TMainForm::RunPrinterSetup(QWidget* parent) {
    ::RunPrinterSetup(Printer(), "dlgPrinterSetup", parent);
}

void TMainForm::tbtnPrintClick() {
    printFromButton_ = true;
    Print2Click();
}

void TMainForm::Print2Click() {
    // Whether the tool button asked is read and cleared; the print is the same.
    printFromButton_ = false;
    TViewForm* view = ActiveView();
    if (!view) {
        // The dialog shows all the same; there is nothing to print.
        RunPrintDialog(Printer(), "dlgPrint", this);
        return;
    }
    designprint::PrintOptions options;
    options.JumpLines = view->GetShowJumpLines();
    options.NeedlePoints = view->GetShowNeedlePoints();
    designprint::PrintDesignWithDialog(Printer(), this, view->windowTitle().toStdString(), view->Info(),
                                       view->Blocks(), view->Stitches(), options);
}

void TMainForm::ConnectPrintCommands() {
    connect(Action("Print1"), &QAction::triggered, this, &TMainForm::Print2Click);
    connect(Action("Printersetup2"), &QAction::triggered, this, &TMainForm::Printersetup2Click);
    connect(Action("tbtnPrint"), &QAction::triggered, this, &TMainForm::tbtnPrintClick);
}
