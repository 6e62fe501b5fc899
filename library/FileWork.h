#pragma once
// The library's file work on a folder that may answer slowly or stop
// answering (a share whose server is busy or gone): the commands that change
// designs, and the reads of the information window and of a send, run on a
// thread of their own that announces each file call (platform/FileJob.h).
// The window's thread never waits for them: the operator sees a wait cursor,
// then a box with Cancel, and the window repaints and the server serves its
// machines meanwhile. A folder is waited for as long as it answers, however
// slowly, and told not ready once a call has made no progress for
// platform::kNotReadyWait.
#include "lan-core/LibraryFiles.h"
#include "platform/Dialogs.h"
#include "platform/FileJob.h"

#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

namespace library {

// A work's file calls announced as a TFileStep.
inline TFileStep StepOf(platform::TFileCall& call) {
    return [&call](const std::filesystem::path& path) { return call.Touch(path); };
}

// The call that makes a command, asked of and told to its call: tried only
// while the command is waited for; given up after, the wait's made tells
// whether it was made, or that this is not known yet.
inline TMayCommit CommitOf(platform::TFileCall& call) {
    return {[&call] { return call.Commit(); }, [&call](bool visible) { call.Committed(visible); }};
}

// Runs work(step) as the operator's wait for a command on folder (a wait
// cursor, then the box "Waiting for <folder>..." with Cancel). After a wait
// that did not end Answered the work makes no further change (its own
// failure path undoes what it did), unless it was made already (CommitOf),
// which the wait's made tells; after OwnerGone touch nothing of owner.
// The work must keep to what it captured by value. A work that asks where a
// file lies (platform::ProbeStorage) takes the call itself instead of a step.
// How long a command's file call may make no progress before its folder is
// told not ready: platform::kNotReadyWait. Test seam: a test whose share
// holds a call until something else happens sets it longer, so that a busy
// machine never makes the wait end first.
std::chrono::milliseconds CommandPatience();
void SetCommandPatience(std::chrono::milliseconds patience);

template <class Answer, class Work>
platform::TFileWaited<Answer> WaitForCommand(QWidget* owner, const std::filesystem::path& folder, Work work) {
    return platform::WaitForFileWork<Answer>(
        owner, QStringLiteral("Waiting for %1...").arg(QString::fromStdString(folder.string())),
        [work = std::move(work)](platform::TFileCall& call, Answer& answer) mutable {
            if constexpr (std::is_invocable_v<Work&, platform::TFileCall&>)
                answer = work(call);
            else
                answer = work(StepOf(call));
            call.Untouch();
        },
        CommandPatience());
}

// The box of a folder that does not answer: "<folder> is not accessible."
// and "The device is not ready.", as the open dialog says it.
void ShowNotAnswering(const std::filesystem::path& folder, QWidget* parent);

// The box of a command given up (Cancel, its folder told not ready) once it
// was made: no failure, the folder finishes it as soon as it answers. A
// save says the design will be saved; a paste, drop, delete or rename that
// the change will be made.
enum class TMadeChange { Save, Change };
void ShowMadeWhenAnswering(TMadeChange change, QWidget* parent);
// The box of a command given up while the call that makes it was in
// flight: the folder does not answer, and whether it was made is told as
// soon as it answers.
void ShowKnownWhenAnswering(TMadeChange change, QWidget* parent);

// The box of a command given up once made, or while the call that makes it
// was in flight (the texts above). Its work goes on alone; once it has
// ended, the box reads its outcome ("The design was saved.", "The change was
// not made.", ...), at once while the operator still reads it, and opens
// with it when it came first.
class TGivenUpBox {
public:
    TGivenUpBox(TMadeChange change, platform::TGivenUp made);
    // The work has ended: made, not made, or made with a step left to the
    // folder's next listing (none).
    void Ended(std::optional<bool> made);
    // Shows the box (modal).
    void Show(QWidget* parent);
    // Once the call that makes it has answered (WhenKnown): the box is to be
    // shown again, reading what is known now, unless a box showed the
    // outcome already.
    bool ToTellKnown(bool made);

private:
    TMadeChange change_;
    std::shared_ptr<platform::TBoxText> text_;
    bool ended_ = false;
    bool outcomeRead_ = false;
};

// A TGivenUpBox for waited, told the work's end through outcome(answer).
template <class Answer>
std::shared_ptr<TGivenUpBox> FollowGivenUp(TMadeChange change, const platform::TFileWaited<Answer>& waited,
                                           std::function<std::optional<bool>(const Answer&)> outcome) {
    auto box = std::make_shared<TGivenUpBox>(change, waited.made);
    waited.WhenWorkEnds(nullptr, [box, outcome = std::move(outcome)](const Answer& answer) {
        box->Ended(outcome(answer));
    });
    return box;
}

} // namespace library
