/*
 * Turns a design reader's result into a message box: a path that is not a regular file gets the
 * information box, and a file that could not be read gets the error box.
 */
#include "widgets/DesignReadMessages.h"

#include "widgets/TableBox.h"

void ShowPatternNotFound(QWidget* parent) {
    LinkBox.Show(Linkmessage::_SPatternNotFound, Linkmessage::_STitleInformation,
                 platform::BoxIcon::Exclamation, parent);
}

void ShowDesignReadFailure(DesignReadResult result, QWidget* parent) {
    switch (result) {
    case DesignReadResult::NotRegular:
        ShowPatternNotFound(parent);
        break;
    case DesignReadResult::ReadFailed:
        LinkBox.Show(Linkmessage::_SFailRead, Linkmessage::_STitleError, platform::BoxIcon::Stop, parent);
        break;
    // A design that was read, and a file that did not open, show no message.
    case DesignReadResult::Read:
    case DesignReadResult::NotOpened:
        break;
    }
}
