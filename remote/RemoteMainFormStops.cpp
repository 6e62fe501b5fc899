// The console's commands that open the needle and frame-out dialogs of the
// machine's current design, both bound to the session's stop list.
#include "remote/RemoteFrmoutForm.h"
#include "remote/RemoteMainForm.h"
#include "remote/RemoteNeedleForm.h"

void TfrmRemoteMain::Needle1Click() {
    TRemoteSession& buffers = Buffers();
    OpenRemoteDialog<TfrmNdl>(
        RemoteDialogKind::Needle, {'R', 'N', 'D'},
        [&buffers](TfrmNdl& dialog) {
            dialog.BindStopList(buffers.StopList, buffers.NeedleEditList, buffers.NeedleColors);
        },
        [this] {
            return std::make_unique<TfrmNdl>(
                DialogHost(), this, [this] { return Host().NeedleCount(); }, Host().BorerType());
        });
}

void TfrmRemoteMain::Frameout1Click() {
    TRemoteSession& buffers = Buffers();
    OpenRemoteDialog<TfrmoutForm>(
        RemoteDialogKind::FrameOut, {'R', 'F', 'O'},
        [&buffers](TfrmoutForm& dialog) { dialog.SetStopData(buffers.StopList, buffers.NeedleColors); });
}
