#pragma once
// The Save dialog of a design ("Save As...", tapes only), as both programs
// show it.
#include <filesystem>
#include <optional>

class QWidget;

// Opens on proposed; the chosen file (its path made plain), or an empty path
// when the operator cancels. Qt asks before an existing file is replaced.
std::filesystem::path AskTapeSavePath(QWidget* parent, const std::filesystem::path& proposed);

// Where the Save dialog may open so that it never lists a folder that does
// not answer: proposed while its folder answers (looked at off the main
// thread; the operator waits with a box he may cancel), else the same name
// in fallbackFolder; nothing when the operator gave up waiting, the program
// is ending or owner went.
std::optional<std::filesystem::path> AnsweringSaveProposal(QWidget* owner, const std::filesystem::path& proposed,
                                                           const std::filesystem::path& fallbackFolder);
