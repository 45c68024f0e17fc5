/*
 * Builds one send's context from the report and services, and gives the roads helpers that fall
 * back to defaults when a service or handler is missing. Options and Values are bound from the
 * report's options pointer at construction, so that pointer must be set.
 */
#include "crashreport/send/ESendContext.h"

#include "crashreport/log/EReportFiles.h"
#include "framework/CodePage.h"

namespace crashreport {

TSendContext::TSendContext(const TSendReport& report, const TSendServices& services)
    : Report(report), Services(services), Options(*report.Options), Values(Options.values()), Progress(Options) {}

void TSendContext::Sync(const std::function<void()>& call) const {
    // With no sync handler the call runs on the sending thread.
    if (Report.Events.SyncWithRaisingThread) {
        Report.Events.SyncWithRaisingThread(call);
    } else {
        call();
    }
}

void TSendContext::OpenProgress() {
    if (!Services.OpenProgress) return;
    // A null view from the service leaves Progress silent.
    Progress.Open(Services.OpenProgress(Report, !HasOption(Values.SendOptions, send_options::kSendInBackground)));
}

std::string TSendContext::DecoratedName(const std::string& file) const {
    return DecorateFileName(file, Values.SendOptions, Report.ComputerName, Report.ExceptionTime);
}

void TSendContext::ShowMessage(const std::string& text, UINT flags) const {
    const std::string caption = Options.GetExpandedText(txMsgCaptionInformation);
    if (Services.ShowMessage) {
        Services.ShowMessage(text, caption, flags);
    } else {
        // The texts are code page 936, so both are widened for the Unicode box.
        MessageBoxW(nullptr, framework::Cp936ToWide(text).c_str(), framework::Cp936ToWide(caption).c_str(), flags);
    }
}

}  // namespace crashreport
