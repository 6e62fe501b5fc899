/*
 * Turns information-file messages into message ids and shows each as an error box, one at a time
 * in result order.
 */
#include "widgets/InfoFileMessages.h"

#include "widgets/TableBox.h"

void ShowInfoFileMessage(InfoFileMessage message) {
    int id = InfoFileMessageId(message);
    // A message that maps to id 0 shows no box.
    if (id == 0)
        return;
    LinkBox.Show(static_cast<Linkmessage::Id>(id), Linkmessage::_STitleError, platform::BoxIcon::Stop,
                 nullptr);
}

void ShowInfoFileMessages(const InfoWriteResult& result) {
    for (InfoFileMessage message : result.Messages)
        ShowInfoFileMessage(message);
}
