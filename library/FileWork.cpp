/*
 * Holds the patience that command waits use and the message boxes the library shows when a folder
 * does not answer. TGivenUpBox keeps one box text, shared with the box that shows it, which Ended
 * and ToTellKnown rewrite while the box may be open, and two flags that decide whether the
 * operator has already read the outcome, so it is not told twice.
 */
#include "library/FileWork.h"

#include "messages/Linkmessage.h"
#include "platform/Dialogs.h"

namespace library {

namespace {
// One value for the whole program, read through CommandPatience each time a command's wait starts.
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

const char* MadeWhenAnsweringText(TMadeChange change) {
    return change == TMadeChange::Save ? "The folder does not answer. The design will be saved as soon as it answers."
                                       : "The folder does not answer. The change will be made as soon as it answers.";
}

const char* KnownWhenAnsweringText(TMadeChange change) {
    return change == TMadeChange::Save
               ? "The folder does not answer. Whether the design was saved will be told as soon as it answers."
               : "The folder does not answer. Whether the change was made will be told as soon as it answers.";
}

const char* OutcomeText(TMadeChange change, bool made) {
    if (change == TMadeChange::Save)
        return made ? "The design was saved." : "The design was not saved.";
    return made ? "The change was made." : "The change was not made.";
}
} // namespace

void ShowMadeWhenAnswering(TMadeChange change, QWidget* parent) {
    ShowInformation(MadeWhenAnsweringText(change), parent);
}

void ShowKnownWhenAnswering(TMadeChange change, QWidget* parent) {
    ShowInformation(KnownWhenAnsweringText(change), parent);
}

// Starts on the text for what was known when the wait was given up: made, or not known yet.
TGivenUpBox::TGivenUpBox(TMadeChange change, platform::TGivenUp made)
    : change_(change),
      text_(std::make_shared<platform::TBoxText>(made == platform::TGivenUp::NotKnownYet
                                                     ? KnownWhenAnsweringText(change)
                                                     : MadeWhenAnsweringText(change))) {}

// Rewrites the shared text even while a box shows it, so an open box reads the outcome at once; an
// end without a known outcome returns to the made-when-answering text. If a box is open now, the
// outcome counts as read.
void TGivenUpBox::Ended(std::optional<bool> made) {
    ended_ = true;
    text_->Set(made ? OutcomeText(change_, *made) : MadeWhenAnsweringText(change_));
    outcomeRead_ = outcomeRead_ || text_->Open();
}

void TGivenUpBox::Show(QWidget* parent) {
    // A box shown after the end opens with the outcome already in it, so it counts as read.
    outcomeRead_ = outcomeRead_ || ended_;
    platform::ShowMessageBox(text_, Linkmessage::LoadStr(Linkmessage::_STitleInformation),
                             platform::BoxIcon::Information, platform::BoxButtons::Ok, parent);
}

// Returns false once an outcome was read, so the operator is told only once. Before the end, a
// made call keeps the promise that the change will be made; a call that failed says it was not
// made.
bool TGivenUpBox::ToTellKnown(bool made) {
    if (outcomeRead_)
        return false;
    if (!ended_)
        text_->Set(made ? MadeWhenAnsweringText(change_) : OutcomeText(change_, false));
    outcomeRead_ = true;
    return true;
}

} // namespace library
