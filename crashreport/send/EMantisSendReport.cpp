/*
 * Files a crash report in a Mantis tracker by driving its web pages in order over one connection.
 * The steps are login, project choice and a search for an earlier report. Then it either creates a
 * new report with the file attached or updates the one found. Each step sends a form and checks
 * the reply's page and a marker text, and the first failed check returns that step's tr code.
 * Project, category and assignee are turned from code page 936 into UTF-8 so that they match the
 * option texts of the pages' select fields.
 */
#include "crashreport/send/EBugTrackers.h"
#include "crashreport/send/EHTMLScanner.h"
#include "crashreport/send/EWebForms.h"
#include "framework/CodePage.h"

namespace crashreport {

uint8_t THTTPMantisSendReport::Send(const TTrackerReport& report, THTTPResponse& response) {
    const std::unique_ptr<THTTPConnectionBase> opened = OpenConnection(report);
    THTTPConnectionBase& connection = *opened;
    const TConnectionScope scope(connection);
    const std::string project = framework::Cp936ToUtf8(report.Project);
    const std::string category = framework::Cp936ToUtf8(report.Category);
    const std::string assignedTo = framework::Cp936ToUtf8(report.AssignedTo);

    connection.UpdateProgress(hpsLogin, 0);
    SetRequestPage(connection, "login.php", THTTPMethod::PostUrlEncoded);
    AddFormField(connection, "return", "login_select_proj_page.php");
    AddFormField(connection, "username", report.UserName);
    AddFormField(connection, "password", report.Password);
    // Login counts as done only when the reply is the project selection page with its project_id
    // field.
    if (!SendAndCheck(connection, response, "login_select_proj_page.php", "name=\"project_id\"")) return trLoginFailed;

    connection.UpdateProgress(hpsSelectProject, 0);
    SetRequestPage(connection, "set_project.php", THTTPMethod::PostUrlEncoded);
    AddSelectFieldByText(connection, "project_id", project);
    if (!HTTPSendRequest(connection, response, false)) return trProjectFailed;
    // The chosen project must show up as an option text, right after ">" or after a blank.
    if (!ResponseMatches(connection, "my_view_page.php", ">" + project + "</option>", "") &&
        !ResponseMatches(connection, "my_view_page.php", " " + project + "</option>", "")) {
        return trProjectFailed;
    }

    connection.UpdateProgress(hpsSearching, 0);
    SetRequestPage(connection, "view_all_set.php?f=3", THTTPMethod::PostUrlEncoded);
    AddFormField(connection, "type", "1");
    AddFormField(connection, "page_number", "1");
    AddFormField(connection, "view_type", "simple");
    // The search posts TrackerSearchText(report) as the filter. The reply must be the bug list
    // page with its reset control.
    AddFormField(connection, "search", TrackerSearchText(report));
    if (!HTTPSendRequest(connection, response, false)) return trSearchFailed;
    if (!ResponseMatches(connection, "view_all_bug_page.php", "name=\"reset_query_button\"", "") &&
        !ResponseMatches(connection, "view_all_bug_page.php", "[Reset Filter]", "")) {
        return trSearchFailed;
    }

    const std::string& found = connection.LastResponse.Body;
    // The first bug id linked from the list's update links, simple or advanced, is the report to
    // update; finding none means a new report.
    std::string id = ExtractTokenAfter("bug_update_page.php?bug_id=", found, 1);
    if (id.empty()) id = ExtractTokenAfter("bug_update_advanced_page.php?bug_id=", found, 1);

    if (id.empty()) {
        // The advanced report form is fetched first, and it must carry a file input before the new
        // report is posted as multipart.
        SetRequestPage(connection, "bug_report_advanced_page.php", THTTPMethod::Get);
        if (!SendAndCheck(connection, response, "bug_report_advanced_page.php", "name=\"file\" type=\"file\"")) {
            return trCreateFailed;
        }
        SetRequestPage(connection, "bug_report.php", THTTPMethod::PostMultipart);
        AddInputField(connection, "m_id");
        AddInputField(connection, "project_id");
        AddSelectFieldByText(connection, "handler_id", assignedTo);
        AddSelectFieldByText(connection, "category", category);
        AddFormField(connection, "reproducibility", "10");
        AddSelectField(connection, "severity");
        AddSelectField(connection, "priority");
        AddInputField(connection, "platform");
        AddFormField(connection, "os", CustomField(report, "OSType"));
        AddFormField(connection, "os_build", CustomField(report, "OSBuild"));
        AddFormField(connection, "build", report.Version);
        AddFormField(connection, "summary", TrackerTitle(report));
        AddFormField(connection, "description", report.Description);
        AddFormField(connection, "steps_to_reproduce", CustomField(report, "ReproduceText"));
        AddFormField(connection, "additional_info", "");
        AddFormField(connection, "view_state", "10");
        AddInputField(connection, "report_stay");
        // A file is attached only when the report names one.
        if (!report.FileName.empty()) connection.Files.push_back("file=" + report.FileName);
        // Creation counts as done only when bug_report.php's reply links to view.php?id=.
        return SendAndCheck(connection, response, "bug_report.php", "href=\"view.php?id=", true) ? trSent
                                                                                                : trCreateFailed;
    }

    connection.UpdateProgress(hpsModifying, 0);
    SetRequestPage(connection, "bug_update_page.php", THTTPMethod::Get);
    AddFormField(connection, "bug_id", id);
    // The update page must show its severity field before the update is posted.
    if (!SendAndCheck(connection, response, "bug_update_page.php", "name=\"severity\"")) return trModifyFailed;

    SetRequestPage(connection, "bug_update.php", THTTPMethod::PostUrlEncoded);
    // When IncrementSummaryCount gives false, the function returns trSent without posting the
    // update.
    if (!IncrementSummaryCount(connection, "summary")) return trSent;
    std::string status;
    GetHTMLSelectValue(connection.LastResponse.Body, "status", status);
    // A status of "80" or "90" on the fetched update page returns trClosed, and nothing is posted.
    if (status == "80" || status == "90") return trClosed;
    AddFormField(connection, "bug_id", id);
    AddInputField(connection, "update_mode");
    // These select and textarea fields are added by name alone, unlike bug_id, which carries the
    // id that was found.
    for (const char* name : {"category", "severity", "reproducibility", "reporter_id", "view_state", "handler_id",
                             "priority", "resolution"}) {
        AddSelectField(connection, name);
    }
    for (const char* name : {"description", "additional_information", "bugnote_text"}) {
        AddTextareaField(connection, name);
    }
    // The update counts as done only when bug_update.php's reply links to view.php?id=.
    return SendAndCheck(connection, response, "bug_update.php", "href=\"view.php?id=", true) ? trSent
                                                                                            : trModifyFailed;
}

}  // namespace crashreport
