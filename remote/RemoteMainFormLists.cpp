// The console's commands that open the machine's design list and the direct
// frame move.
#include "remote/DirectForm.h"
#include "remote/PatternList.h"
#include "remote/RemoteMainForm.h"

void TfrmRemoteMain::tbPatternListClick() {
    OpenRemoteDialog<TPatternList>(
        RemoteDialogKind::PatternList, {'R', 'D', CommandFrame::kNoValue},
        [this](TPatternList& list) { list.BindList(Buffers().MachinePatternList, Buffers().EntryBuffer); },
        [this] { return std::make_unique<TPatternList>(DialogHost(), this, TPatternList::kReplyWaitMs); });
}

void TfrmRemoteMain::Direct1Click() {
    OpenRemoteDialog<TdirectForm>(RemoteDialogKind::Direct, {'R', 'W', CommandFrame::kNoValue});
}
