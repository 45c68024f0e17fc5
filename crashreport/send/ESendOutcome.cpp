#include "crashreport/send/ESendOutcome.h"

#include "crashreport/manager/EWindowHelpers.h"
#include "crashreport/send/EKeptArchives.h"
#include "crashreport/send/ESendContext.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

namespace crashreport {
namespace {

void KeepArchive(const TSendContext& context) {
    const std::string zipName = GetZipFileName(context.Report.Files);
    if (!framework::FileExists(framework::Cp936ToWide(zipName))) return;
    const std::string kept = KeptArchiveName(context.Report.OutputPath, context.DecoratedName(zipName));
    if (!KeepFailedArchive(zipName, kept)) {
        // The archive is deleted with the other temporary files; a report
        // that cannot be kept is still in the log.
        OutputDebugStringW((L"Cannot keep the report archive as " + framework::Cp936ToWide(kept)).c_str());
    }
}

}  // namespace

void ActOnSendOutcome(const TSendContext& context, bool sent) {
    const TRavelinOptionValues& values = context.Values;
    if (!sent && HasOption(values.HandlingOptions, handling_options::kCopyToClipboardOnFailure)) {
        // A clipboard another program holds loses the copy; the report is
        // still in the log.
        if (!CopyTextToClipboard(context.Report.ReportText)) OutputDebugStringW(L"Cannot copy the report to the clipboard");
    }
    if (HasOption(values.SendOptions, send_options::kShowSendResult) && !context.OutcomeShown) {
        context.ShowMessage(context.Options.GetExpandedText(sent ? txSendSuccess : txSendFailure),
                            sent ? kSentMessageFlags : kFailedMessageFlags);
    }
    if (!sent && HasOption(values.HandlingOptions, handling_options::kKeepArchiveOnFailure)) KeepArchive(context);
}

}  // namespace crashreport
