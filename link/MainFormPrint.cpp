// The main window's print commands: the printer set-up and the print of the
// active design on one page.
#include "link/MainForm.h"

#include "widgets/DesignPrint.h"
#include "widgets/ViewForm.h"
#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>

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
    QPageSetupDialog dialog(&Printer(), parent);
    dialog.setObjectName("dlgPrinterSetup");
    platform::ExecModal(dialog);
}

void TMainForm::tbtnPrintClick() {
    printFromButton_ = true;
    Print2Click();
}

void TMainForm::Print2Click() {
    // Whether the tool button asked is read and cleared; the print is the same.
    printFromButton_ = false;
    {
        QPrintDialog dialog(&Printer(), this);
        dialog.setObjectName("dlgPrint");
        if (platform::ExecModal(dialog) != QDialog::Accepted)
            return;
    }
    TViewForm* view = ActiveView();
    if (!view)
        return;
    QPainter painter;
    if (!painter.begin(&Printer())) {
        platform::ShowMessageBox("The printer could not start printing.",
                                 Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                                 platform::BoxButtons::Ok, this);
        return;
    }
    designprint::PrintOptions options;
    options.JumpLines = view->GetShowJumpLines();
    options.NeedlePoints = view->GetShowNeedlePoints();
    designprint::PrintDesignPage(painter, view->windowTitle().toStdString(), view->Info(), view->Blocks(),
                                 view->Stitches(), options);
    painter.end();
}

void TMainForm::ConnectPrintCommands() {
    connect(Action("Print1"), &QAction::triggered, this, &TMainForm::Print2Click);
    connect(Action("Printersetup2"), &QAction::triggered, this, &TMainForm::Printersetup2Click);
    connect(Action("tbtnPrint"), &QAction::triggered, this, &TMainForm::tbtnPrintClick);
}
