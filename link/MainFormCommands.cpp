// The main window's own commands that open small windows.
#include "link/MainForm.h"

#include "widgets/ViewForm.h"
#include "widgets/AboutBox.h"
#include "widgets/ChangeBackColorDialog.h"
#include "link/LinkSettings.h"
#include "link/MachineLink.h"

#include <QAction>

void TMainForm::SetAboutBox(TAboutBox* box) {
    aboutBox_ = box;
}

void TMainForm::Version1Click() {
    if (aboutBox_)
        aboutBox_->ShowModalBox();
}

void TMainForm::tbtnBackColorClick() {
    std::uint32_t colour = clothColor_;
    if (!PickClothColor(this, colour))
        return;
    clothColor_ = colour;
    // Every design window takes the new cloth; the active one stays active.
    for (TViewForm* view : DesignWindows()) {
        view->SetBackColor(clothColor_);
        view->update();
    }
    LinkSettings::Write(LinkSettings::BackColor, static_cast<int>(clothColor_));
}

void TMainForm::ConnectCommands() {
    ConnectViewCommands();
    ConnectLanguageCommands();
    ConnectEditCommands();
    connect(Action("Version1"), &QAction::triggered, this, &TMainForm::Version1Click);
    connect(Action("tbtnBackColor"), &QAction::triggered, this, &TMainForm::tbtnBackColorClick);
    connect(Action("PatternOpen1"), &QAction::triggered, this, &TMainForm::PatternOpen1Click);
    // After an error reply the Send command is offered again while a design is open.
    connect(link_.get(), &TMachineLink::ErrorReplyShown, this, [this] {
        if (DesignWindowCount() > 0 && !Action("tbtnPatternSend")->isEnabled())
            Action("tbtnPatternSend")->setEnabled(true);
    });
    connect(Action("tbtnOpen"), &QAction::triggered, this, &TMainForm::PatternOpen1Click);
    connect(Action("N232setting1"), &QAction::triggered, this, &TMainForm::N232setting1Click);
    ConnectSaveCommands();
    ConnectOptionsCommands();
    ConnectPrintCommands();
    ConnectParamCommands();
    ConnectNeedleCommands();
    ConnectSendCommands();
    ConnectRemoteCommands();
    ConnectProductionCommand();
    ConnectFrameCheckCommands();
}
