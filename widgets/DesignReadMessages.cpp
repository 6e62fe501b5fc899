#include "widgets/DesignReadMessages.h"

#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

void ShowPatternNotFound(QWidget* parent) {
    platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SPatternNotFound),
                             Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                             platform::BoxIcon::Exclamation, platform::BoxButtons::Ok, parent);
}

void ShowDesignReadFailure(DesignReadResult result, QWidget* parent) {
    switch (result) {
    case DesignReadResult::NotRegular:
        ShowPatternNotFound(parent);
        break;
    case DesignReadResult::ReadFailed:
        platform::ShowMessageBox(Linkmessage::LoadStr(Linkmessage::_SFailRead),
                                 Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                                 platform::BoxButtons::Ok, parent);
        break;
    case DesignReadResult::Read:
    case DesignReadResult::NotOpened:
        break;
    }
}
