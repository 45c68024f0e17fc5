/*
 * Files a report in Bugzilla through its CGI pages on one connection. It logs in with a POST to
 * enter_bug.cgi, then searches the product across every bug status for the report's search text.
 * With no match it posts a new bug and attaches the archive in a second request. With a match it
 * loads the bug's page and resubmits it with the summary count raised. Each step returns its own
 * TTrackerResult code as soon as the landing page lacks the expected marker.
 */
#include "crashreport/send/EBugTrackers.h"
#include "crashreport/send/EHTMLScanner.h"
#include "crashreport/send/EWebForms.h"

namespace crashreport {

uint8_t THTTPBugzillaSendReport::Send(const TTrackerReport& report, THTTPResponse& response) {
    const std::unique_ptr<THTTPConnectionBase> opened = OpenConnection(report);
    THTTPConnectionBase& connection = *opened;
    // Declared after the connection, so it is destroyed first and disconnects on every return
    // below, including the early failure returns.
    const TConnectionScope scope(connection);

    connection.UpdateProgress(hpsLogin, 0);
    SetRequestPage(connection, "enter_bug.cgi", THTTPMethod::PostUrlEncoded);
    AddFormField(connection, "project", report.Project);
    AddFormField(connection, "Bugzilla_login", report.UserName);
    AddFormField(connection, "Bugzilla_password", report.Password);
    // A relogin.cgi link on the landing page is what this step takes as a logged-in session.
    if (!SendAndCheck(connection, response, "enter_bug.cgi", "relogin.cgi")) return trLoginFailed;

    connection.UpdateProgress(hpsSearching, 0);
    SetRequestPage(connection, "buglist.cgi", THTTPMethod::Get);
    AddFormField(connection, "query_format", "specific");
    AddFormField(connection, "order", "relevance desc");
    AddFormField(connection, "bug_status", "__all__");
    AddFormField(connection, "product", report.Project);
    AddFormField(connection, "content", TrackerSearchText(report));
    // The query.cgi link marks a result list. bug_status __all__ makes the search include closed
    // bugs too.
    if (!SendAndCheck(connection, response, "buglist.cgi", "href=\"query.cgi?")) return trSearchFailed;

    // The first show_bug.cgi?id= link of the relevance-ordered list is taken as the matching bug.
    // An empty id means no match, and a new bug is filed.
    const std::string id = ExtractTokenAfter("show_bug.cgi?id=", connection.LastResponse.Body, 1);
    if (id.empty()) {
        connection.UpdateProgress(hpsSelectProject, 0);
        SetRequestPage(connection, "enter_bug.cgi", THTTPMethod::Get);
        AddFormField(connection, "product", report.Project);
        // The entry page must carry the post_bug.cgi form before the next request copies its
        // fields.
        if (!SendAndCheck(connection, response, "enter_bug.cgi", "action=\"post_bug.cgi\"")) return trProjectFailed;

        SetRequestPage(connection, "post_bug.cgi", THTTPMethod::PostUrlEncoded);
        AddInputField(connection, "product");
        for (const char* name : {"version", "component", "rep_platform", "op_sys", "priority", "bug_severity",
                                 "target_milestone"}) {
            AddSelectField(connection, name);
        }
        AddInputField(connection, "bug_status");
        AddFormField(connection, "assigned_to", report.AssignedTo);
        for (const char* name : {"qa_contact", "cc", "estimated_time", "deadline", "bug_file_loc"}) {
            AddInputField(connection, name);
        }
        AddFormField(connection, "short_desc", TrackerTitle(report));
        AddFormField(connection, "comment", report.Description);
        for (const char* name : {"keywords", "dependson", "blocked"}) AddInputField(connection, name);
        AddFormField(connection, "form_name", "enter_bug");
        // A show_bug.cgi?id= link on the resulting page counts as the bug being created. Progress
        // reporting is on for this request and for the later posts.
        if (!SendAndCheck(connection, response, "post_bug.cgi", "show_bug.cgi?id=", true)) return trCreateFailed;

        std::string newID;
        // The new bug's number is read from the id input of the page post_bug.cgi returned. When
        // that input is absent, newID stays empty and is sent as is.
        GetHTMLInputValue(connection.LastResponse.Body, "id", newID);
        SetRequestPage(connection, "attachment.cgi", THTTPMethod::PostMultipart);
        AddFormField(connection, "bugid", newID);
        AddFormField(connection, "action", "insert");
        AddFormField(connection, "description", "FILE");
        AddFormField(connection, "contenttypemethod", "list");
        AddFormField(connection, "contenttypeselection", "application/octet-stream");
        AddFormField(connection, "contenttypeentry", "");
        for (const char* flag : {"flag_type-1", "flag_type-2", "flag_type-3", "flag_type-4"}) {
            AddFormField(connection, flag, "X");
        }
        AddFormField(connection, "comment", "");
        // Without a FileName no file part is added, but the attachment form is still posted.
        if (!report.FileName.empty()) connection.Files.push_back("data=" + report.FileName);
        // A failed attachment returns trCreateFailed even though the bug itself already exists at
        // this point.
        return SendAndCheck(connection, response, "attachment.cgi", "attachment.cgi", true) ? trSent
                                                                                          : trCreateFailed;
    }

    connection.UpdateProgress(hpsModifying, 0);
    SetRequestPage(connection, "show_bug.cgi", THTTPMethod::Get);
    AddFormField(connection, "id", id);
    // The form_name input marks the bug's edit form, whose fields the next request copies.
    if (!SendAndCheck(connection, response, "show_bug.cgi", "name=\"form_name\"")) return trModifyFailed;

    SetRequestPage(connection, "process_bug.cgi", THTTPMethod::PostUrlEncoded);
    // When the summary count cannot be raised, the report counts as sent and nothing is changed.
    if (!IncrementSummaryCount(connection, "short_desc")) return trSent;
    // A reopen option on the page means the bug is closed. Because this check comes after the
    // count step, a closed bug whose count cannot be raised returns trSent, not trClosed.
    if (PageContains(connection, "value=\"reopen\"")) return trClosed;
    for (const char* name : {"delta_ts", "longdesclength", "id", "alias"}) AddInputField(connection, name);
    for (const char* name : {"product", "component", "rep_platform", "op_sys", "version", "priority", "bug_severity",
                             "target_milestone"}) {
        AddSelectField(connection, name);
    }
    for (const char* name : {"newcc", "cc", "qa_contact", "bug_file_loc", "status_whiteboard", "keywords"}) {
        AddInputField(connection, name);
    }
    AddFormField(connection, "flag_type-6", "X");
    for (const char* name : {"requestee_type-6", "dependson", "blocked"}) AddInputField(connection, name);
    AddTextareaField(connection, "comment");
    AddFormField(connection, "knob", "none");
    AddSelectField(connection, "resolution");
    for (const char* name : {"dup_id", "assigned_to", "form_name"}) AddInputField(connection, name);
    // The same show_bug.cgi?id= marker as for creation confirms the update.
    return SendAndCheck(connection, response, "process_bug.cgi", "show_bug.cgi?id=", true) ? trSent
                                                                                         : trModifyFailed;
}

}  // namespace crashreport
