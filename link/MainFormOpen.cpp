// Designs reaching the main window: by name (command line, hand-over) and by drop.
#include "link/MainForm.h"

#include "link/LinkSettings.h"

bool TMainForm::OpenDesignByName(const std::string& path) {
    (void)path;
    return false;
}

void TMainForm::OpenDroppedDesign(const QStringList& paths) { (void)paths; }

void TMainForm::ShowHandOverNotice() {}
