/*
 * Connects report sending to the send-progress dialog.
 */
#include "crashreport/dialogs/ESendReportDialog.h"

#include "crashreport/dialogs/ESendProgressDialog.h"
#include "crashreport/send/ESendReport.h"

namespace crashreport {

void UseSendProgressDialog(TSendServices& services, const RECT& workArea) {
    // The work area is captured by value, and each send supplies its own options, handling mode
    // and centring.
    services.OpenProgress = [workArea](const TSendReport& sending, bool centred) {
        return ShowSendProgress(
            {*sending.Options, centred, sending.HandlingInSameThread, sending.IsGUIApplication, workArea});
    };
}

}  // namespace crashreport
