/*
 * Runs the three Set checks in order and stops at the first one that fails.
 */
#include "remote/RemoteSettingSet.h"

bool MaySendSetting(TRemoteDialog& dialog, bool emptyEditReported) {
    if (emptyEditReported)
        return false;
    if (!dialog.HasReply()) {
        dialog.ReportNoData();
        return false;
    }
    return dialog.RunSetPreamble();
}
