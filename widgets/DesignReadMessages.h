#pragma once
// The message for a design file that a reader refused or could not read.
#include "design/DesignReader.h"

class QWidget;

// "Pattern is not found." for a path that is not a regular file (a folder,
// pipe or device), "An error occurs at the time of reading." for a file that
// could not be read to its end; nothing for a file that did not open (no
// message is given for that) or was read.
void ShowDesignReadFailure(DesignReadResult result, QWidget* parent = nullptr);

// "Pattern is not found." under "INFORMATION": a design that is not there.
void ShowPatternNotFound(QWidget* parent = nullptr);
