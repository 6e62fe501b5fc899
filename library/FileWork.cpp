#include "library/FileWork.h"

#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

namespace library {

namespace {
std::chrono::milliseconds commandPatience = platform::kNotReadyWait;
} // namespace

std::chrono::milliseconds CommandPatience() {
    return commandPatience;
}

void SetCommandPatience(std::chrono::milliseconds patience) {
    commandPatience = patience;
}

void ShowNotAnswering(const std::filesystem::path& folder, QWidget* parent) {
    platform::ShowMessageBox(folder.string() + " " + Linkmessage::LoadStr(Linkmessage::_SNotAccessible) + "\n" +
                                 Linkmessage::LoadStr(Linkmessage::_SDeviceNotReady),
                             Linkmessage::LoadStr(Linkmessage::_STitleError), platform::BoxIcon::Stop,
                             platform::BoxButtons::Ok, parent);
}

} // namespace library
