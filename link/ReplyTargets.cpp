/*
 * Holds the reply state that the reply handling sets, and resets all of it to zero at once.
 */
#include "link/ReplyTargets.h"

TReplyFlags ReplyFlags;
std::uint8_t ModelQueryMark = 0;
int MachineModel = 0;

int GetMachineModel() {
    return MachineModel;
}

void ResetReplyGlobals() {
    ReplyFlags = TReplyFlags{};
    ModelQueryMark = 0;
    MachineModel = 0;
}
