#include "machine/MachineErrorText.h"

#include "messages/Linkmessage.h"

void AppendMachineErrorText(std::uint8_t number, std::string& message) {
    Linkmessage::Id id;
    if (Linkmessage::ErrorEntry(number, id))
        message += Linkmessage::LoadStr(id);
}

std::string MachineErrorMessage(std::uint8_t number) {
    std::string message = "E-";
    message += number == 0 ? std::string("???") : std::to_string(number);
    message += ' ';
    AppendMachineErrorText(number, message);
    return message;
}
