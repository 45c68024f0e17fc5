/*
 * Files a report in FogBugz through default.asp on one connection. It logs in with a POST, then
 * runs a search that includes closed cases. With no match it posts the new-case form as multipart,
 * with the archive in the same request. With a match it loads the case's edit page and resubmits
 * it with the title count raised. Each step returns its TTrackerResult as soon as the landing page
 * lacks its marker, and TConnectionScope disconnects on every return.
 */
#include "crashreport/send/EBugTrackers.h"
#include "crashreport/send/EHTMLScanner.h"
#include "crashreport/send/EWebForms.h"

namespace crashreport {

uint8_t THTTPFogBugzSendReport::Send(const TTrackerReport& report, THTTPResponse& response) {
    const std::unique_ptr<THTTPConnectionBase> opened = OpenConnection(report);
    THTTPConnectionBase& connection = *opened;
    const TConnectionScope scope(connection);

    connection.UpdateProgress(hpsLogin, 0);
    SetRequestPage(connection, "default.asp", THTTPMethod::PostUrlEncoded);
    AddFormField(connection, "pre", "preLogon");
    AddFormField(connection, "sPerson", report.UserName);
    AddFormField(connection, "sPassword", report.Password);
    AddFormField(connection, "fRememberPassword", "0");
    // A FogBugzTrialID custom field, when present, is sent as ID with the login. When absent, that
    // field is left out.
    const std::string trialID = CustomField(report, "FogBugzTrialID");
    if (!trialID.empty()) AddFormField(connection, "ID", trialID);
    // A preLogOff link on the landing page is taken as proof of a session.
    if (!SendAndCheck(connection, response, "default.asp", "pre=preLogOff")) return trLoginFailed;

    connection.UpdateProgress(hpsSearching, 0);
    SetRequestPage(connection, "default.asp", THTTPMethod::Get);
    AddFormField(connection, "pre", "preSearch");
    AddFormField(connection, "pg", "pgList");
    AddFormField(connection, "pgBack", "pgSearch");
    AddFormField(connection, "search", "1");
    AddFormField(connection, "bAlsoSearchClosedBugs", "ON");
    AddFormField(connection, "searchFor", TrackerSearchText(report));
    // The searchFor parameter appearing on the landing page marks a search result.
    if (!SendAndCheck(connection, response, "default.asp", "searchFor=")) return trSearchFailed;

    // Either link form of a case on the result page counts as a match. With neither, a new case is
    // filed.
    if (!PageContains(connection, "default.asp?pg=pgeditbug") &&
        !PageContains(connection, "default.asp?pgx=EV&amp;ixBug=")) {
        connection.UpdateProgress(hpsSelectProject, 0);
        SetRequestPage(connection, "default.asp", THTTPMethod::Get);
        AddFormField(connection, "command", "new");
        AddFormField(connection, "pg", "pgEditBug");
        // A failure here returns trCreateFailed, not trProjectFailed.
        if (!SendAndCheck(connection, response, "default.asp", "")) return trCreateFailed;

        SetRequestPage(connection, "default.asp?pre=preSubmitBug", THTTPMethod::PostMultipart);
        for (const char* name : {"command", "dtTimeStamp", "ixBug", "ixBugEventLatest", "ixPersonLastOwner",
                                 "ixDiscussTopic", "ixScreenshot", "sOriginalTitle"}) {
            AddInputField(connection, name);
        }
        AddFormField(connection, "sTitle", TrackerTitle(report));
        AddFormField(connection, "sEvent", report.Description);
        // Project, area and assignee are chosen by their shown option text. The area option must
        // read "<project>: <category>", for example "Shop: Crashes".
        AddSelectFieldByText(connection, "ixProject", report.Project);
        AddSelectFieldByText(connection, "ixArea", report.Project + ": " + report.Category);
        // An empty AssignedTo uses AddSelectField by name alone instead of a text match.
        if (report.AssignedTo.empty()) {
            AddSelectField(connection, "ixPersonAssignedTo");
        } else {
            AddSelectFieldByText(connection, "ixPersonAssignedTo", report.AssignedTo);
        }
        AddSelectField(connection, "ixCategory");
        AddSelectField(connection, "ixFixFor");
        AddFormField(connection, "ixPriority", "1");
        AddInputField(connection, "sDueDate");
        AddInputField(connection, "sDueTime");
        AddFormField(connection, "hrsCurrEstNew", "");
        AddInputField(connection, "hrsElapsedNew");
        // The archive travels in the same multipart post as File1, not in a separate attachment
        // request.
        if (!report.FileName.empty()) connection.Files.push_back("File1=" + report.FileName);
        // A command=resolve link on the resulting page is taken as the case existing.
        return SendAndCheck(connection, response, "default.asp", "command=resolve", true) ? trSent : trCreateFailed;
    }

    connection.UpdateProgress(hpsModifying, 0);
    // The case number is the token after the first ixBug= on the search result page, up to a
    // space, quote, &, < or >. It is read before SetRequestPage starts the next request.
    const std::string id = ExtractTokenAfter("ixBug=", connection.LastResponse.Body, 1);
    SetRequestPage(connection, "default.asp", THTTPMethod::Get);
    AddFormField(connection, "pg", "pgEditBug");
    AddFormField(connection, "command", "edit");
    AddFormField(connection, "ixBug", id);
    // The OK button marks the edit form whose fields the next post copies.
    if (!SendAndCheck(connection, response, "default.asp", "name=\"OK\"")) return trModifyFailed;

    SetRequestPage(connection, "default.asp?pre=preSubmitBug", THTTPMethod::PostMultipart);
    // A count that cannot be raised returns trSent before the closed check below, so such a case
    // never yields trClosed.
    if (!IncrementSummaryCount(connection, "sTitle")) return trSent;
    // A release-notes link on the edit page marks a closed case, and nothing is posted.
    if (PageContains(connection, "default.asp?pg=pgEditReleaseNotes")) return trClosed;
    for (const char* name : {"command", "dtTimeStamp", "ixBug", "ixBugEventLatest", "ixPersonLastOwner",
                             "ixDiscussTopic", "ixScreenshot", "sOriginalTitle", "sEvent"}) {
        AddInputField(connection, name);
    }
    for (const char* name : {"ixProject", "ixArea", "ixPersonAssignedTo", "ixCategory", "ixFixFor", "ixPriority"}) {
        AddSelectField(connection, name);
    }
    for (const char* name : {"sDueDate", "sDueTime", "hrsCurrEstNew", "hrsElapsedNew"}) AddInputField(connection, name);
    // The same command=resolve marker as for creation confirms the update.
    return SendAndCheck(connection, response, "default.asp", "command=resolve", true) ? trSent : trModifyFailed;
}

}  // namespace crashreport
