#pragma once
// What the operator of qimralink reads about a save whose file work he
// waited for (a wait cursor, then a box with Cancel): a folder that stopped
// answering is not ready, a save he gave up was not saved, and a save given
// up once it was made (or while the call that makes it was in flight) goes
// on alone, its box reading its outcome once it has ended.
#include "design/DesignPlace.h"
#include "platform/Dialogs.h"
#include "platform/FileJob.h"
#include "platform/ShutdownSignals.h"

#include <functional>
#include <memory>
#include <system_error>

class QWidget;

namespace savewait {

// What the operator reads when he gave up waiting for a save.
inline constexpr const char* kNotSavedText = "The design was not saved.";
// What he reads when he gave up waiting for a save (or its folder was told
// not ready) once the save was made: its folder finishes it.
inline constexpr const char* kSavedWhenAnsweringText =
    "The folder does not answer. The design will be saved as soon as it answers.";
// What he reads when he gave up waiting for a save while the call that makes
// it was in flight: one of the two above follows once the folder answers.
inline constexpr const char* kKnownWhenAnsweringText =
    "The folder does not answer. Whether the design was saved will be told as soon as it answers.";
// What the box of a save he gave up reads once the save has placed the design.
inline constexpr const char* kSavedText = "The design was saved.";

void ShowDeviceNotReady(QWidget* parent);
void ShowInformation(const char* text, QWidget* parent);

// The box of a save given up once made, or while the call that makes it was
// in flight. The save goes on alone; once it has ended, the box reads its
// outcome, at once when the operator still reads it.
struct TGivenUpBox {
    std::shared_ptr<platform::TBoxText> text;
    bool ended = false;       // the save has ended: text tells its outcome
    bool outcomeRead = false; // a box showed that outcome (or what was known made)
};

void ShowGivenUpBox(TGivenUpBox& box, QWidget* parent);

// The outcome a save's work ended with, its error: none when placed,
// operation_in_progress when made with a step left to whoever meets its
// record next (its folder finishes it).
void SaveEnded(TGivenUpBox& box, const std::error_code& error);

// A box reading text, turned to the save's outcome once its work has ended.
// Placing is the work's answer, with the placement's error as error.
template <class Placing>
std::shared_ptr<TGivenUpBox> FollowGivenUpSave(const platform::TFileWaited<Placing>& placing, const char* text) {
    auto box = std::make_shared<TGivenUpBox>();
    box->text = std::make_shared<platform::TBoxText>(text);
    placing.WhenWorkEnds(nullptr, [box](const Placing& placed) { SaveEnded(*box, placed.error); });
    return box;
}

// Tells the operator of a save given up once made (or while the call that
// makes it was in flight) that it goes on alone; nothing is shown once the
// program ends. For one given up in flight, the function that tells him
// again once the call has answered (WhenKnown), unless a box showed the
// outcome already; empty otherwise.
template <class Placing>
std::function<void(bool made, QWidget* parent)> TellGivenUpSave(const platform::TFileWaited<Placing>& placing,
                                                                QWidget* parent) {
    const bool told = !platform::ShutdownSignals::AnyReceived();
    const bool made = placing.made == platform::TGivenUp::Made;
    const std::shared_ptr<TGivenUpBox> box =
        FollowGivenUpSave(placing, made ? kSavedWhenAnsweringText : kKnownWhenAnsweringText);
    if (told)
        ShowGivenUpBox(*box, parent);
    if (made)
        return {};
    return [box](bool made, QWidget* parent) {
        if (platform::ShutdownSignals::AnyReceived() || box->outcomeRead)
            return;
        if (!box->ended)
            box->text->Set(made ? kSavedWhenAnsweringText : kNotSavedText);
        box->outcomeRead = true;
        ShowGivenUpBox(*box, parent);
    };
}

// Why a wait for a save's file work ended without its answer, told to the
// operator: a folder that stopped answering is not ready, a save he gave up
// was not saved. Nothing is shown once parent went or the program ends.
template <class Answer>
bool SaveWorkAnswered(const platform::TFileWaited<Answer>& waited, QWidget* parent) {
    switch (waited.end) {
    case platform::FileWaitEnd::Answered:
        return true;
    case platform::FileWaitEnd::NotReady:
        ShowDeviceNotReady(parent);
        break;
    case platform::FileWaitEnd::Cancelled:
        if (!platform::ShutdownSignals::AnyReceived())
            ShowInformation(kNotSavedText, parent);
        break;
    case platform::FileWaitEnd::OwnerGone:
        break;
    }
    return false;
}

// Adapts a save's writers to the file call of the job that makes it: each
// file is announced before it is written, and the folder again once it is
// whole, so that a call refused then (nobody waits for the save any more)
// fails the placement and what was there stays; its record is made only
// while the save is waited for, and the call is told once it is.
void Announce(TDesignWriters& writers, platform::TFileCall& call, const std::filesystem::path& folder);

} // namespace savewait
