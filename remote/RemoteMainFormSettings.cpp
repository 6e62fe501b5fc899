// The console's commands that open the adjust, repeat, offset and auto-origin
// dialogs of the machine's current design.
#include "remote/RemoteAdjustForm.h"
#include "remote/RemoteMainForm.h"
#include "remote/RemoteOffsetForm.h"
#include "remote/RemoteOrgForm.h"
#include "remote/RemoteRepeatForm.h"

void TfrmRemoteMain::Adjust1Click() {
    OpenRemoteDialog<TremoteAdjustForm>(RemoteDialogKind::Adjust, {'R', 'A', 'D'});
}

void TfrmRemoteMain::Repeat1Click() {
    OpenRemoteDialog<TRemoteRepeatForm>(RemoteDialogKind::Repeat, {'R', 'R', 'P'});
}

void TfrmRemoteMain::Offset1Click() {
    OpenRemoteDialog<ToffsetForm>(RemoteDialogKind::Offset, {'R', 'O', 'F'});
}

void TfrmRemoteMain::Origin1Click() {
    OpenRemoteDialog<TfrmRemoteOrg>(RemoteDialogKind::Origin, {'R', 'O', 'G'});
}
