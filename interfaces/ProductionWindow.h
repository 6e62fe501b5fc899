#pragma once
// The production record as the main window and the remote console open it.
// The window lives in a folder above this one, so the program entry hands its
// factory to the main window (TMainForm::SetProductionWindowFactory).
#include "interfaces/MachineCommands.h"
#include "interfaces/ReplyTargets.h"

#include <cstdint>
#include <functional>
#include <memory>

class QDialog;
class QPrinter;
class QWidget;

// What the production window needs of its opener besides the link.
class TProductionHost : public TMachineCommands {
public:
    // The program's one printer and its set-up dialog.
    virtual QPrinter& Printer() = 0;
    virtual void RunPrinterSetup(QWidget* parent) = 0;
};

class TProductionWindow {
public:
    virtual ~TProductionWindow() = default;
    // The window itself as a dialog: freeing the dialog frees the window.
    virtual QDialog& Dialog() = 0;
    // Its reply parser (form variable frmProduct).
    virtual TProductReplies& Replies() = 0;
    // The head-count cell: made and kept by the window, freed when it closes.
    virtual std::int32_t* NewHeadCount() = 0;
    virtual void SetHeadCount(std::int32_t* cell) = 0;
};

using TProductionWindowFactory =
    std::function<std::unique_ptr<TProductionWindow>(TProductionHost& host, QWidget* owner)>;
