/*
 * Files a report in a web bug tracker. TrackerReportOf gathers the entry's fields from the
 * exception report, the option values and the first attachment; SubmitToTracker picks the
 * tracker's form handler, and Send runs it with HTTP connections that share the send-progress
 * dialog and the service timeout. A closed entry of the same error counts as sent, and every other
 * result becomes an error message built by TrackerErrorMessage.
 */
#include "crashreport/send/ETrackerRoad.h"

#include "crashreport/core/EExceptionText.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/manager/EFileVersion.h"
#include "crashreport/send/EBugTrackers.h"
#include "crashreport/send/EHTTPConnection.h"
#include "crashreport/send/ESendContext.h"
#include "crashreport/send/EWebURL.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <cstdio>

namespace crashreport {
namespace {

TTrackerReport TrackerReportOf(const TSendContext& context) {
    const TRavelinOptionValues& values = context.Values;
    TTrackerReport tracker;
    tracker.Version = GetMainModuleVersion();
    tracker.ExceptionClass = context.Report.ExceptionClass;
    tracker.Description = context.Report.ExceptionMessage;
    tracker.BugID = context.Report.ExceptionID;
    // The tracker and proxy addresses carry their user, password and port, each port turned into
    // text.
    tracker.URL = BuildURL(values.TrackerURL, values.TrackerUserID, values.TrackerPassword,
                           std::to_string(values.TrackerPort));
    tracker.ProxyURL = BuildURL(values.WebProxyURL, values.WebProxyUserID, values.WebProxyPassword,
                                std::to_string(values.WebProxyPort));
    // Fields 1 and 2 are used as they stand; fields 3, 4 and 5 go through the options' text
    // expansion first.
    tracker.UserName = values.TrackerField1;
    tracker.Password = values.TrackerField2;
    tracker.Project = context.Options.ExpandText(values.TrackerField4);
    tracker.Category = context.Options.ExpandText(values.TrackerField5);
    tracker.AssignedTo = context.Options.ExpandText(values.TrackerField3);
    // Only the first attachment is sent, and only when the file exists; its code page 936 name is
    // converted to a wide path for the check.
    tracker.FileName = context.Attachments.empty() ? std::string() : context.Attachments.front();
    if (!tracker.FileName.empty() && !framework::FileExists(framework::Cp936ToWide(tracker.FileName))) {
        tracker.FileName.clear();
    }
    // Extra values go as name=value strings.
    tracker.CustomFields = {"FogBugzTrialID=" + values.TrackerField6, "OSType=" + GetOSName(),
                            "OSBuild=" + GetOSBuild(), "ReproduceText=" + values.ReproduceText};
    return tracker;
}

uint8_t SubmitToTracker(TWebSendMode tracker, const THTTPConnectionFactory& connection, const TTrackerReport& report,
                        THTTPResponse& response) {
    switch (tracker) {
    case TWebSendMode::Bugzilla:
        return SendReportToTracker<THTTPBugzillaSendReport>(connection, report, response);
    case TWebSendMode::FogBugz:
        return SendReportToTracker<THTTPFogBugzSendReport>(connection, report, response);
    // Any mode other than the first two is handled by the third tracker's form handler.
    default:
        return SendReportToTracker<THTTPMantisSendReport>(connection, report, response);
    }
}

}  // namespace

bool TTrackerRoad::Send(TSendContext& context) {
    context.OpenProgress();
    const TTrackerReport tracker = TrackerReportOf(context);
    TSendProgress& progress = context.Progress;
    const uint32_t timeout = context.Services.Timeout;
    // The factory captures progress by reference; every connection is made within this Send, while
    // the context still exists, and each gets the service timeout.
    const THTTPConnectionFactory connection = [&progress, timeout](const std::string& url, const std::string& proxy) {
        auto made = std::make_unique<THTTPConnection>(url, proxy, progress);
        made->Timeout = timeout;
        return std::unique_ptr<THTTPConnectionBase>(std::move(made));
    };
    THTTPResponse response;
    uint8_t result = trUnknownError;
    try {
        result = SubmitToTracker(tracker_, connection, tracker, response);
    } catch (const std::exception& error) {
        // A tracker that cannot be reached fails like one whose pages differ.
        result = trUnknownError;
        // The exception's text is stored in code page 936, the same as the other message texts.
        response.ErrorText = ExceptionTextCp936(error);
    }
    // Whether the dialog was up is read before Close, so the closed-entry box is shown only to
    // someone who saw the send under way.
    const bool dialogShown = progress.Shown();
    progress.Close();
    if (result == trClosed && dialogShown) {
        context.ShowMessage(context.Options.GetExpandedText(txSendBugClosed), kSentMessageFlags);
        context.OutcomeShown = true;
    }
    if (result == trSent || result == trClosed) return true;
    SetLastRavelinError(ErrorCode(), TrackerErrorMessage(context.Options, result, response.ErrorCode, response.ErrorText));
    return false;
}

std::string TrackerErrorMessage(const TRavelinModuleOptions& options, uint8_t result, uint32_t errorCode,
                                const std::string& errorText) {
    // By result, trUnknownError to trModifyFailed.
    static constexpr TRavelinText kTexts[] = {txSendUnknownError,  txSendInvalidLogin,  txSendInvalidSelection,
                                              txSendInvalidSearch, txSendInvalidInsert, txSendInvalidModify};
    // Results are mapped by their distance from trUnknownError, so trUnknownError + 3 picks
    // txSendInvalidSearch; anything outside the six falls back to the unknown-error text.
    const TRavelinText text =
        result >= trUnknownError && result <= trModifyFailed ? kTexts[result - trUnknownError] : txSendUnknownError;
    char details[64];
    // The buffer holds only the fixed prefix and the code; errorText is appended after it, so its
    // length is not limited. Code 404 gives "Error Code: 404", a line break, then the quoted text.
    std::snprintf(details, sizeof details, "Error Code: %u\r\nError Message: \"", static_cast<unsigned>(errorCode));
    return options.GetExpandedText(text) + "\r\n\r\n" + details + errorText + "\"";
}

}  // namespace crashreport
