#pragma once
// The library's file work on a folder that may stop answering (a share whose
// server goes): the commands that change designs, and the reads of the
// information window and of a send, run on a thread of their own that
// announces each file call, and the window waits for each at most half a
// second (platform/FileCall.h). A folder that does not answer in time is
// told, and the server goes on serving meanwhile.
#include "lan-core/LibraryFiles.h"
#include "platform/FileCall.h"

#include <filesystem>
#include <optional>
#include <utility>

class QWidget;

namespace library {

// Runs work(step) on a thread of its own, step announcing its file calls:
// its answer, or nothing when one of them was held; the work then goes on
// alone, its step refusing every further call (see TFileStep). The work must
// keep to what it captured by value.
template <class Answer, class Work>
std::optional<Answer> RunFileWork(Work work) {
    return platform::AnswerInTime<Answer>(
        [work = std::move(work)](platform::TFileCall& call, Answer& answer) mutable {
            answer = work(TFileStep([&call](const std::filesystem::path& path) { return call.Touch(path); }));
            call.Untouch();
        });
}

// The box of a folder that does not answer: "<folder> is not accessible."
// and "The device is not ready.", as the open dialog says it.
void ShowNotAnswering(const std::filesystem::path& folder, QWidget* parent);

} // namespace library
