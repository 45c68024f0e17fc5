#pragma once

#include "crashreport/send/EWebInet.h"
#include "framework/WinInetHttpClient.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// An HTTP or HTTPS conversation with one web site through the framework's
// WinINet client, as the bug-tracker submitters hold it: one session for a
// whole submission (so the site's cookies persist), a form under
// construction, and the last response, whose page the form scrapers read.
// The response's texts are code page 936, like the reporter's others.
namespace crashreport {

// A connection that cannot be opened or closed; what() is UTF-8.
class ERavelinWebError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class THTTPResponse {
public:
    virtual ~THTTPResponse() = default;

    // Copies all seven fields; a null source is a programming error.
    virtual void Assign(const THTTPResponse* source);
    virtual void Clear();

    int32_t StatusCode = 0;
    std::string StatusText;
    std::string RawHeaders;  // CRLF-separated, as WinINet gives them
    std::string Body;        // every character below 32 turned into a blank
    std::string Page;        // file part of the last URL asked (after redirects)
    uint32_t ErrorCode = 0;  // of the failed call; 0 when none failed
    std::string ErrorText;
};

enum class THTTPMethod : uint8_t {
    Get = 0,            // fields in the query string
    PostUrlEncoded = 1, // application/x-www-form-urlencoded
    PostMultipart = 2,  // multipart/form-data
};

// Progress states a connection reports through UpdateProgress.
enum THTTPProgressState : uint8_t {
    hpsConnecting = 0,
    hpsConnected = 1,
    hpsLogin = 2,
    hpsSelectProject = 3,
    hpsSearching = 4,
    hpsModifying = 5,     // value: the submitter's step
    hpsSending = 6,       // value: percent 0..100
    hpsSent = 7,
    hpsDisconnecting = 8,
    hpsDisconnected = 9,
};

struct TProxySettings {
    bool UseProxy = false;
    std::string ProxyHost;
    uint16_t ProxyPort = 0;
    std::string ProxyUser;
    std::string ProxyPassword;
};

// How long WinINet may wait to connect, send or receive, in milliseconds,
// unless the caller sets otherwise; also the time an answer's body has to
// arrive whole.
inline constexpr uint32_t kWebTimeout = 30000;
// What the answers of one request may hold in all (a redirect chain's
// bodies together): no tracker page comes near it.
inline constexpr size_t kMaxAnswerSize = 8u << 20;

class THTTPConnectionBase {
public:
    // Parses `url` (with credentials and port as BuildURL writes them) and
    // `proxyURL` ('' or one starting with ":" means no proxy). Connect() is
    // called by the opener (OpenHTTPConnection), not here, so that the
    // progress of a derived connection is reported.
    THTTPConnectionBase(const std::string& url, const std::string& proxyURL);
    THTTPConnectionBase(const THTTPConnectionBase&) = delete;
    THTTPConnectionBase& operator=(const THTTPConnectionBase&) = delete;
    // Closes what is open without reporting.
    virtual ~THTTPConnectionBase();

    // Opens the session and the connection to the site, WinINet holding
    // the site's credentials; false without WinINet. A failing call throws
    // ERavelinWebError "Cannot create an HTTP connection with the host:
    // <host>".
    virtual bool Connect();
    // Closes both; throws ERavelinWebError "Cannot close the HTTP connection
    // with the host: <host>" when WinINet refuses.
    virtual bool Disconnect();
    virtual void UpdateProgress(uint8_t state, int32_t value) = 0;

    // The session (cookies kept from one request to the next) and its
    // connections; null until connected.
    std::unique_ptr<framework::WinInetHttpClient> Client;
    std::string BasePath;  // always ends with "/"
    THTTPResponse LastResponse;
    std::string Host;
    uint16_t Port = 0;
    std::string RequestURL;
    bool Secure = false;
    std::string UserName;
    std::string Password;
    THTTPMethod Method = THTTPMethod::Get;
    std::vector<std::string> Files;   // fieldname=filepath
    std::vector<std::string> Fields;  // name=value
    TProxySettings Proxy;
    uint32_t Timeout = kWebTimeout;
    size_t MaxAnswerSize = kMaxAnswerSize;
};

// Makes a connection of class T and connects it.
template <typename T, typename... Arguments>
std::unique_ptr<T> OpenHTTPConnection(const std::string& url, const std::string& proxyURL,
                                      Arguments&&... arguments) {
    auto connection = std::make_unique<T>(url, proxyURL, std::forward<Arguments>(arguments)...);
    connection->Connect();
    return connection;
}

// Sends the form under construction to RequestURL and reads the answer
// into `response` and the connection's LastResponse. Redirects (301, 302,
// 303, or a 200 with a Refresh header) are followed with a GET, at most
// kMaxRedirects of them; one to another site goes to that site (without the
// credentials), one back to the connection's own site comes home; the
// bodies of the pages that redirected come first in Body. False, with
// ErrorCode and ErrorText set, when WinINet fails (a refused certificate
// included), the redirects do not end, a proxy refuses (407), an answer's
// body does not arrive whole within Timeout of its start
// (ERROR_INTERNET_TIMEOUT), or the answers hold more than MaxAnswerSize
// bytes. Never throws for a failed request.
inline constexpr int kMaxRedirects = 8;
bool HTTPSendRequest(THTTPConnectionBase& connection, THTTPResponse& response, bool reportProgress);

}  // namespace crashreport
