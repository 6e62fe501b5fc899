#pragma once
// The Save dialog of a design ("Save As...", tapes only), as both programs
// show it.
#include <filesystem>

class QWidget;

// Opens on proposed; the chosen file (its path made plain), or an empty path
// when the operator cancels. Qt asks before an existing file is replaced.
std::filesystem::path AskTapeSavePath(QWidget* parent, const std::filesystem::path& proposed);
