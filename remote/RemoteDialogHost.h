#pragma once
// What a remote setting dialog needs of whoever opened it: the machine it
// talks to (request, send, state poll, state and its reply state), the state
// poll with its report, and the boxes of a missing reply and of a Set without
// data. qimralink's console implements it for its one machine; qimralan gives
// each machine window its own, so a dialog reaches only the machine of the
// window that opened it.
#include "interfaces/MachineCommands.h"
#include "interfaces/RemoteDialogKind.h"

class QWidget;

class TRemoteDialog;

class TRemoteDialogHost {
public:
    virtual ~TRemoteDialogHost() = default;
    // The machine the dialog talks to.
    virtual TMachineCommands& Machine() = 0;
    // The check before the console opens a dialog (the state poll and its
    // report); true when the dialog may open. `console` may go during the
    // poll: the caller learns it from its session.
    virtual bool CommandPreamble(QWidget& console) = 0;
    // The state poll before a Set, with its report (in a box, or in the
    // dialog's own message field, TRemoteDialog::ShowMessage); true when the
    // machine is ready.
    virtual bool SetPreamble(TRemoteDialog& dialog) = 0;
    // The reply did not come in time; the dialog closes afterwards unless
    // DialogsStayOpen says otherwise.
    virtual void ReportMissingReply(RemoteDialogKind kind, TRemoteDialog& dialog) = 0;
    // After a missing reply or a refused Set the dialog stays open (true,
    // Close enabled) or closes (false).
    virtual bool DialogsStayOpen() const { return false; }
    // How long a dialog of `kind` waits for its reply; linkMs is the dialog's own wait.
    virtual int ReplyWaitMs(RemoteDialogKind kind, int linkMs) const { return linkMs; }
    // "Data do not exist.": Set before any reply.
    virtual void ReportNoData(TRemoteDialog& dialog) = 0;
    // Every "Default" button of the repeat dialog waits for the reply (true),
    // or the priority one is usable from the start (false).
    virtual bool DefaultsWaitForReply() const { return false; }
    // A stop without a needle is drawn in the needle dialog without a colour
    // box (false), or with the box of palette colour 0 (true).
    virtual bool NeedleZeroHasSwatch() const { return true; }
};
