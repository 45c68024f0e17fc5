#include "crashreport/dialogs/ESendReportDialog.h"

#include "crashreport/dialogs/ESendProgressDialog.h"

namespace crashreport {

void UseSendProgressDialog(TSendReport& report, const RECT& workArea) {
    report.ShowSendProgress = [workArea](const TSendReport& sending, bool centred) {
        ShowSendProgress({*sending.Options, centred, sending.HandlingInSameThread, sending.IsGUIApplication, workArea});
    };
}

}  // namespace crashreport
