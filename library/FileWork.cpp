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

namespace {
void ShowInformation(const char* text, QWidget* parent) {
    platform::ShowMessageBox(text, Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, parent);
}
} // namespace

void ShowMadeWhenAnswering(TMadeChange change, QWidget* parent) {
    ShowInformation(change == TMadeChange::Save
                        ? "The folder does not answer. The design will be saved as soon as it answers."
                        : "The folder does not answer. The change will be made as soon as it answers.",
                    parent);
}

void ShowKnownWhenAnswering(TMadeChange change, QWidget* parent) {
    ShowInformation(change == TMadeChange::Save
                        ? "The folder does not answer. Whether the design was saved will be told as soon as it answers."
                        : "The folder does not answer. Whether the change was made will be told as soon as it answers.",
                    parent);
}

} // namespace library
