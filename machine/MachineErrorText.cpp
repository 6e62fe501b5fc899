/*
 * Builds machine error messages by looking up an error number in the message table, falling back
 * to a text the caller supplies.
 */
#include "machine/MachineErrorText.h"

#include "messages/Linkmessage.h"

void AppendMachineErrorText(std::uint8_t number, std::string& message, const std::string& otherText) {
    Linkmessage::Id id;
    if (Linkmessage::ErrorEntry(number, id))
        message += Linkmessage::LoadStr(id);
    else
        message += otherText;
}

std::string MachineErrorMessage(std::uint8_t number, const std::string& otherText) {
    std::string message = "E-";
    message += number == 0 ? std::string("???") : std::to_string(number);
    message += ' ';
    AppendMachineErrorText(number, message, otherText);
    return message;
}
