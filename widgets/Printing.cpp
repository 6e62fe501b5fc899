/*
 * Runs the print dialogs through platform::RunOwnedModal, so each one is owned by its window. A
 * painter is started on the printer only after the operator confirms.
 */
#include "widgets/Printing.h"

#include "platform/Dialogs.h"
#include "platform/OwnedModal.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <memory>

void RunPrinterSetup(QPrinter& printer, const char* name, QWidget* parent) {
    auto dialog = std::make_unique<QPrintDialog>(&printer, parent);
    dialog->setObjectName(name);
    dialog->setWindowTitle("Print Setup");
    // Empty options turn off the dialog's extra choices, such as page range and print to file.
    dialog->setOptions(QAbstractPrintDialog::PrintDialogOptions());
    platform::RunOwnedModal(parent, std::unique_ptr<QDialog>(std::move(dialog)));
}

bool RunPrintDialog(QPrinter& printer, const char* name, QWidget* parent) {
    auto dialog = std::make_unique<QPrintDialog>(&printer, parent);
    dialog->setObjectName(name);
    const platform::ModalOutcome outcome =
        platform::RunOwnedModal(parent, std::unique_ptr<QDialog>(std::move(dialog)));
    // A dialog whose owner closed meanwhile counts as not confirmed, even when its result was
    // Accepted.
    return !outcome.ownerGone && outcome.result == QDialog::Accepted;
}

bool BeginPrinting(QPainter& painter, QPrinter& printer, const char* name, const std::string& errorCaption,
                   QWidget* parent) {
    if (!RunPrintDialog(printer, name, parent))
        return false;
    // When begin fails, the stop box is shown in place of printing and the caller gets false.
    if (painter.begin(&printer))
        return true;
    platform::ShowMessageBox("The printer could not start printing.", errorCaption, platform::BoxIcon::Stop,
                             platform::BoxButtons::Ok, parent);
    return false;
}
