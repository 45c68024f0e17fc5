#pragma once

#include "crashreport/send/EWebConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Filing a report in a Mantis, Bugzilla or FogBugz tracker through the
// tracker's own pages, as a person would: log in, pick the project, search
// for the entry of the same error (its Exception ID stands in the title),
// then create it with the report archive attached or raise the occurrence
// count in its title. Each step checks the page it lands on; a tracker
// whose pages differ ends the script with the step's code.
namespace crashreport {

struct TTrackerReport {
    std::string Version;         // of the program
    std::string ExceptionClass;
    std::string Description;     // the exception message
    std::string BugID;           // the report's Exception ID
    std::string URL;             // the tracker, with credentials and port as BuildURL writes them
    std::string ProxyURL;
    std::string UserName;
    std::string Password;
    std::string Project;
    std::string Category;
    std::string AssignedTo;
    std::string FileName;        // the archive to attach; '' for none
    std::vector<std::string> CustomFields;  // name=value: FogBugzTrialID, OSType, OSBuild, ReproduceText
};

enum TTrackerResult : uint8_t {
    trSent = 0,            // created, updated, or the count already at its limit
    trClosed = 1,          // the entry of this error is closed; nothing changed
    trUnknownError = 2,    // never produced by the submitters
    trLoginFailed = 3,
    trProjectFailed = 4,   // selecting the project or opening the new-entry page
    trSearchFailed = 5,
    trCreateFailed = 6,    // creating the entry or attaching the archive
    trModifyFailed = 7,
};

// Makes and connects the connection of one submission.
using THTTPConnectionFactory =
    std::function<std::unique_ptr<THTTPConnectionBase>(const std::string& url, const std::string& proxyURL)>;

class THTTPSendReport {
public:
    THTTPSendReport();
    virtual ~THTTPSendReport() = default;

    // Runs the tracker's script on a new connection, closed on every path.
    // A connection that cannot be made throws ERavelinWebError.
    virtual uint8_t Send(const TTrackerReport& report, THTTPResponse& response) = 0;

    // A connection without progress display by default.
    THTTPConnectionFactory ConnectionClass;

protected:
    std::unique_ptr<THTTPConnectionBase> OpenConnection(const TTrackerReport& report) const;
};

class THTTPMantisSendReport : public THTTPSendReport {
public:
    uint8_t Send(const TTrackerReport& report, THTTPResponse& response) override;
};

class THTTPBugzillaSendReport : public THTTPSendReport {
public:
    uint8_t Send(const TTrackerReport& report, THTTPResponse& response) override;
};

class THTTPFogBugzSendReport : public THTTPSendReport {
public:
    uint8_t Send(const TTrackerReport& report, THTTPResponse& response) override;
};

// Makes a sender of `Sender`, gives it `connectionClass` and sends.
template <typename Sender>
uint8_t SendReportToTracker(const THTTPConnectionFactory& connectionClass, const TTrackerReport& report,
                            THTTPResponse& response) {
    Sender sender;
    sender.ConnectionClass = connectionClass;
    return sender.Send(report, response);
}

// The entry title of a new report: "[v<version> - 1]: <class> (<id>)", and
// the text that finds it again: "<class> (<id>)".
std::string TrackerTitle(const TTrackerReport& report);
std::string TrackerSearchText(const TTrackerReport& report);
// The value of custom field `name`, '' when absent.
std::string CustomField(const TTrackerReport& report, const std::string& name);

// Closes a script's connection when the script ends, whatever its result.
class TConnectionScope {
public:
    explicit TConnectionScope(THTTPConnectionBase& connection) : connection_(connection) {}
    TConnectionScope(const TConnectionScope&) = delete;
    TConnectionScope& operator=(const TConnectionScope&) = delete;
    ~TConnectionScope();

private:
    THTTPConnectionBase& connection_;
};

// The steps the scripts share. Each sends the form under construction and
// tells whether the page reached is `page` holding `mustContain`.
bool SendAndCheck(THTTPConnectionBase& connection, THTTPResponse& response, const std::string& page,
                  const std::string& mustContain, bool reportProgress = false);
// Whether the last page holds `text`, case-insensitive.
bool PageContains(const THTTPConnectionBase& connection, const std::string& text);

}  // namespace crashreport
