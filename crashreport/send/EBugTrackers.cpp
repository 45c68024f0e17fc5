/*
 * Provides the pieces shared by the tracker submitters. A default factory makes connections that
 * show no progress, and the connect step turns a failed connection into ERavelinWebError. It also
 * has a scope that disconnects on every exit, the title and search text built from a report, a
 * custom-field lookup, and the send-then-check step. Each script calls OpenConnection, wraps the
 * result in TConnectionScope, then chains SendAndCheck calls on that one connection.
 */
#include "crashreport/send/EBugTrackers.h"

#include "crashreport/send/EWebForms.h"
#include "framework/CodePage.h"

namespace crashreport {
namespace {

// UpdateProgress is overridden to do nothing, so a script's progress calls on this connection
// display nothing.
class TSilentConnection : public THTTPConnectionBase {
public:
    using THTTPConnectionBase::THTTPConnectionBase;
    void UpdateProgress(uint8_t, int32_t) override {}
};

}  // namespace

THTTPSendReport::THTTPSendReport()
    : ConnectionClass([](const std::string& url, const std::string& proxyURL) {
          // The derived object is handed back as the base unique_ptr that the factory type
          // requires.
          return std::unique_ptr<THTTPConnectionBase>(std::make_unique<TSilentConnection>(url, proxyURL));
      }) {}

std::unique_ptr<THTTPConnectionBase> THTTPSendReport::OpenConnection(const TTrackerReport& report) const {
    std::unique_ptr<THTTPConnectionBase> connection = ConnectionClass(report.URL, report.ProxyURL);
    // A failed Connect throws instead of returning, so no script step ever runs without a
    // connection. The host text is converted from code page 936 for the message.
    if (!connection->Connect()) {
        throw ERavelinWebError("Cannot create an HTTP connection with the host: " +
                               framework::Cp936ToUtf8(connection->Host));
    }
    return connection;
}

TConnectionScope::~TConnectionScope() {
    try {
        connection_.Disconnect();
    } catch (const ERavelinWebError&) {
        // The script's result stands: what it sent has been answered, and
        // the handles are released by the connection itself.
    }
}

std::string TrackerTitle(const TTrackerReport& report) {
    // Example: version 2.1, class EAccessViolation and ID 1A2B give "[v2.1 - 1]: EAccessViolation
    // (1A2B)", where 1 is the starting occurrence count.
    return "[v" + report.Version + " - 1]: " + report.ExceptionClass + " (" + report.BugID + ")";
}

std::string TrackerSearchText(const TTrackerReport& report) {
    // This is the title without its version prefix, so an entry filed under another version still
    // contains this text.
    return report.ExceptionClass + " (" + report.BugID + ")";
}

std::string CustomField(const TTrackerReport& report, const std::string& name) {
    // Names compare case-insensitively and the first match wins, so a later field with the same
    // name is ignored.
    for (const std::string& field : report.CustomFields) {
        if (_stricmp(FieldName(field).c_str(), name.c_str()) == 0) return FieldValue(field);
    }
    return {};
}

bool SendAndCheck(THTTPConnectionBase& connection, THTTPResponse& response, const std::string& page,
                  const std::string& mustContain, bool reportProgress) {
    // The page is checked only when the send succeeded, because && short-circuits.
    return HTTPSendRequest(connection, response, reportProgress) && ResponseMatches(connection, page, mustContain, "");
}

bool PageContains(const THTTPConnectionBase& connection, const std::string& text) {
    return ResponseMatches(connection, "", text, "");
}

}  // namespace crashreport
