#include "widgets/InfoFileMessages.h"

#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

void ShowInfoFileMessage(InfoFileMessage message) {
    int id = InfoFileMessageId(message);
    if (id == 0)
        return;
    platform::ShowMessageBox(Linkmessage::LoadStr(static_cast<Linkmessage::Id>(id)),
                             Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                             platform::BoxButtons::Ok);
}

void ShowInfoFileMessages(const InfoWriteResult& result) {
    for (InfoFileMessage message : result.Messages)
        ShowInfoFileMessage(message);
}
