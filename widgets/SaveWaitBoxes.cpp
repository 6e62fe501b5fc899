/*
 * Shows the operator the outcome of a save's file work. The boxes cover a folder that is not
 * ready, a save he gave up, and the later text of a given-up save once it ends. The writers are
 * also wrapped so that every write is announced on the job's file call.
 */
#include "widgets/SaveWaitBoxes.h"

#include "messages/Linkmessage.h"
#include "widgets/TableBox.h"

namespace savewait {

void ShowDeviceNotReady(QWidget* parent) {
    LinkBox.Show(Linkmessage::_SDeviceNotReady, Linkmessage::_STitleError, platform::BoxIcon::Stop, parent);
}

void ShowInformation(const char* text, QWidget* parent) {
    platform::ShowMessageBox(text, Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, parent);
}

void ShowGivenUpBox(TGivenUpBox& box, QWidget* parent) {
    // Showing the box after the save has ended counts as reading the outcome, since the text
    // already tells it.
    box.outcomeRead = box.outcomeRead || box.ended;
    platform::ShowMessageBox(box.text, Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, parent);
}

void SaveEnded(TGivenUpBox& box, const std::error_code& error) {
    box.ended = true;
    // Made with a step left to whoever meets its record next: its folder finishes it.
    if (error == std::errc::operation_in_progress)
        box.text->Set(kSavedWhenAnsweringText);
    else
        box.text->Set(error ? kNotSavedText : kSavedText);
    // An open box takes the new text at once, so its outcome counts as read.
    box.outcomeRead = box.outcomeRead || box.text->Open();
}

namespace {
std::function<std::error_code(const std::filesystem::path&)>
Announced(std::function<std::error_code(const std::filesystem::path&)> write, platform::TFileCall& call,
          const std::filesystem::path& folder) {
    // An absent writer stays absent.
    if (!write)
        return {};
    // The file is touched before writing and the folder after it; either refusal yields
    // operation_canceled, and a refusal after the write overrides the write's own error. The call
    // is held by reference, so these writers must not outlive it.
    return [write = std::move(write), &call, folder](const std::filesystem::path& path) {
        if (!call.Touch(path))
            return std::make_error_code(std::errc::operation_canceled);
        const std::error_code error = write(path);
        call.Untouch();
        if (!call.Touch(folder))
            return std::make_error_code(std::errc::operation_canceled);
        return error;
    };
}
} // namespace

void Announce(TDesignWriters& writers, platform::TFileCall& call, const std::filesystem::path& folder) {
    writers.design = Announced(std::move(writers.design), call, folder);
    writers.info = Announced(std::move(writers.info), call, folder);
    // Both forward to the call, which must outlive the writers.
    writers.mayCommit = [&call] { return call.Commit(); };
    writers.committed = [&call](bool visible) { call.Committed(visible); };
}

} // namespace savewait
