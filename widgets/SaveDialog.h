#pragma once
// The Save dialog of a design ("Save As...", tapes only), as both programs
// show it.
#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/FileJob.h"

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
                                                           const std::filesystem::path& fallbackFolder,
                                                           std::chrono::milliseconds patience = platform::kNotReadyWait);
// As AskTapeSavePath, but never on a folder that does not answer (the dialog
// would wait for it on the main thread): proposed's folder is looked at on a
// thread of its own first, while the operator waits (a wait cursor, then a
// box with Cancel). A folder none of whose calls made progress for patience
// is passed by: the dialog opens on the user's home folder with proposed's
// name. An empty path too when the operator cancels the look or the
// program is ending; parent may have gone then (the caller watches it).
std::filesystem::path AskTapeSavePathInAnsweringFolder(QWidget* parent, const std::filesystem::path& proposed,
                                                       std::chrono::milliseconds patience);
