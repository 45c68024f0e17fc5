/*
 * Runs a whole send inside one try block: it clears the last error, builds the context, writes the
 * temporary files, runs the e-mail branch and then the web branch, and acts on the outcome. The
 * temporary files are deleted when their object leaves the block, whether the send returns or
 * throws. Any exception that reaches here becomes the library's last error under the log error
 * code, and the result is false.
 */
#include "crashreport/send/ESendReport.h"

#include "crashreport/core/EExceptionText.h"
#include "crashreport/core/ELastError.h"
#include "crashreport/send/ERoadChoice.h"
#include "crashreport/send/ESendArchive.h"
#include "crashreport/send/ESendBranch.h"
#include "crashreport/send/ESendContext.h"
#include "crashreport/send/ESendOutcome.h"
#include "crashreport/send/ESendTempFiles.h"

namespace crashreport {
namespace {

bool SendByBranches(TSendContext& context) {
    const TRavelinOptionValues& values = context.Values;
    // Starts true, so a send with neither branch configured counts as sent.
    bool sent = true;
    bool emailPrepared = false;
    if (values.EmailSendMode != TEmailSendMode::None) {
        PrepareAttachments(context, true);
        emailPrepared = true;
        sent = SendByBranch(context, kEmailBranch, EmailRoads(values.EmailSendMode)) && sent;
    }
    if (values.WebSendMode != TWebSendMode::None) {
        // The e-mail's archive serves the web too, unless the e-mail's body
        // carried the report instead of the log copy.
        if (!emailPrepared || values.AttachOption != 0) PrepareAttachments(context, false);
        // SendByBranch is evaluated before `&& sent`, so the web branch runs even after the e-mail
        // branch failed; the result is true only when both succeeded.
        sent = SendByBranch(context, kWebBranch, WebRoads(values.WebSendMode)) && sent;
    }
    return sent;
}

}  // namespace

bool SendReportNow(const TSendReport& report, const TSendServices& services) {
    try {
        // Cleared first, so the last error afterwards reflects this send alone.
        ClearLastRavelinError();
        TSendContext context(report, services);
        // Its destructor deletes the files however the block is left, including when Write throws.
        const TSendTempFiles temporary(report);
        temporary.Write();
        const bool sent = SendByBranches(context);
        // Runs while `temporary` still exists, so the archive it keeps has not yet been deleted.
        ActOnSendOutcome(context, sent);
        return sent;
    } catch (const std::exception& error) {
        // Only the report's own files are written outside the roads.
        SetLastRavelinError(TRavelinErrorCode::eeLogError, "Report files: " + ExceptionTextCp936(error));
    } catch (...) {
        SetLastRavelinError(TRavelinErrorCode::eeLogError, "Report files: unknown error.");
    }
    return false;
}

}  // namespace crashreport
