#pragma once
// Shows the messages of the information-file rules in "ERROR" boxes.
#include "design/InfoFile.h"

void ShowInfoFileMessage(InfoFileMessage message);
void ShowInfoFileMessages(const InfoWriteResult& result);
