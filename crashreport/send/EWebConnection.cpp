/*
 * Carries out HTTP and HTTPS requests on one long-lived WinINet session for the tracker
 * submitters. The constructor parses the site and proxy URLs, and Connect creates the framework
 * client that keeps cookies and credentials. HTTPSendRequest turns the connection's form into a
 * framework request through FormRequest, streams the answer into the response through TBodySink,
 * and reports progress through TProgressScope. Client failures become codes and texts through
 * WebFailureOf. Only a successful answer is copied into LastResponse, which the form scrapers
 * read.
 */
#include "crashreport/send/EWebConnection.h"

#include "crashreport/send/EHTMLScanner.h"
#include "crashreport/send/EWebForms.h"
#include "crashreport/send/EWebURL.h"
#include "framework/CodePage.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace crashreport {
namespace {

constexpr wchar_t kAgent[] = L"Ravelin";

// The bodies of the answers to one request, one after another, in the
// response.
class TBodySink : public framework::HttpBodySink {
public:
    explicit TBodySink(std::string& body) : body_(body) {}
    void Begin(const framework::HttpResponse&) override {}
    // Appends rather than replaces, so the bodies of pages passed on a redirect chain stay in
    // front of the final one; returning true lets the transfer go on.
    bool Write(std::span<const std::byte> bytes) override {
        body_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }

private:
    std::string& body_;
};

// The client's progress events as the connection's, for one request.
class TProgressScope {
public:
    // Callbacks are installed only when progress is wanted. The destructor clears them regardless,
    // because they capture the connection, the response and this scope, all of which end with the
    // request.
    TProgressScope(THTTPConnectionBase& connection, const THTTPResponse& response, bool reportProgress)
        : client_(*connection.Client) {
        if (!reportProgress) return;
        client_.OnSent = [&connection](int64_t sent, int64_t total) {
            connection.UpdateProgress(hpsSending, Percent(sent, total));
        };
        // Sent: reading the answer is the last twentieth of the way.
        client_.OnWorkBegin = [&connection, this](int64_t length) {
            // An unknown or zero length becomes 1, so OnWork never divides by zero.
            expected_ = std::max<int64_t>(length, 1);
            connection.UpdateProgress(hpsSending, 100);
        };
        client_.OnWork = [&connection, &response, this](int64_t) {
            // Reading maps onto 95..100: with 500 of 1000 bytes read, 0.5 * 5 + 95 = 97.5 rounds
            // to 98. Body also holds earlier redirect bodies, so the ratio can pass 1; hence the
            // cap at 100.
            const double percent = std::round(static_cast<double>(response.Body.size()) / expected_ * 5 + 95);
            connection.UpdateProgress(hpsSending, static_cast<int32_t>(std::min(percent, 100.0)));
        };
    }
    ~TProgressScope() {
        client_.OnSent = nullptr;
        client_.OnWorkBegin = nullptr;
        client_.OnWork = nullptr;
    }
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;

private:
    static int32_t Percent(int64_t part, int64_t whole) {
        return static_cast<int32_t>(std::min(std::round(static_cast<double>(part) / whole * 100), 100.0));
    }

    framework::WinInetHttpClient& client_;
    int64_t expected_ = 1;
};

std::string SiteURL(const THTTPConnectionBase& connection) {
    return std::string(connection.Secure ? "https://" : "http://") + connection.Host + ":" +
           std::to_string(connection.Port);
}

// The form under construction as a request to `url`, a path on the site.
framework::HttpRequest FormRequest(const THTTPConnectionBase& connection, const TURLPath& url) {
    framework::HttpRequest request;
    std::string query = url.Query;
    // For Get, fields are appended to any query already in the URL: query "?a=1" and field "b=c"
    // give "?a=1&b=c". The Post methods leave the query alone and carry the fields in the body.
    switch (connection.Method) {
    case THTTPMethod::Get:
        for (const std::string& field : connection.Fields) {
            query += query.empty() ? "?" : "&";
            query += URLEncode(FieldName(field)) + "=" + URLEncode(FieldValue(field));
        }
        break;
    case THTTPMethod::PostUrlEncoded:
        request.Verb = "POST";
        request.ContentType = "application/x-www-form-urlencoded";
        request.Body = BuildUrlEncodedBody(connection.Fields);
        break;
    case THTTPMethod::PostMultipart: {
        const std::string boundary = CreateMultipartBoundary();
        request.Verb = "POST";
        request.ContentType = "multipart/form-data; boundary=" + boundary;
        request.Body = BuildMultipartBody(connection.Files, connection.Fields, boundary);
        break;
    }
    }
    request.Url = SiteURL(connection) + url.Directory + url.Page + query;
    request.Credentials = {connection.UserName, connection.Password};
    return request;
}

}  // namespace

void THTTPResponse::Assign(const THTTPResponse* source) {
    assert(source && "Cannot assign a THTTPResponse class to a NIL value.");
    // The assertion stops debug builds; the throw keeps release builds from reading through null.
    if (!source) throw std::invalid_argument("Cannot assign a THTTPResponse class to a NIL value.");
    StatusCode = source->StatusCode;
    StatusText = source->StatusText;
    RawHeaders = source->RawHeaders;
    Body = source->Body;
    Page = source->Page;
    ErrorCode = source->ErrorCode;
    ErrorText = source->ErrorText;
}

void THTTPResponse::Clear() {
    StatusCode = 0;
    ErrorCode = 0;
    StatusText.clear();
    RawHeaders.clear();
    Body.clear();
    Page.clear();
    ErrorText.clear();
}

THTTPConnectionBase::THTTPConnectionBase(const std::string& url, const std::string& proxyURL) {
    TURLParts parts;
    ParseURL(url, parts);
    UserName = parts.UserName;
    Password = parts.Password;
    Host = parts.Host;
    Port = parts.Port;
    // Any query is cut and the path is framed by slashes: "bugs?x=1" becomes "/bugs/", and an
    // empty path becomes "/".
    BasePath = parts.Path.substr(0, parts.Path.find('?'));
    if (BasePath.empty() || BasePath.back() != '/') BasePath += '/';
    if (BasePath.front() != '/') BasePath.insert(0, "/");
    Secure = _stricmp(parts.Scheme.c_str(), "https") == 0;
    // Port 0 means the URL named none, so the scheme's standard port is used.
    if (Port == 0) Port = Secure ? 443 : 80;
    RequestURL = BasePath;
    // A proxy text starting with ":" has a port but no host and counts as no proxy. A proxy
    // without a port gets 8080.
    if (!proxyURL.empty() && proxyURL.front() != ':') {
        TURLParts proxy;
        ParseURL(proxyURL, proxy);
        Proxy.UseProxy = true;
        Proxy.ProxyHost = proxy.Host;
        Proxy.ProxyPort = proxy.Port ? proxy.Port : 8080;
        Proxy.ProxyUser = proxy.UserName;
        Proxy.ProxyPassword = proxy.Password;
    }
}

THTTPConnectionBase::~THTTPConnectionBase() = default;

bool THTTPConnectionBase::Connect() {
    // Connecting is reported before the WinINet check, so a false return follows a connecting
    // report with no connected one.
    UpdateProgress(hpsConnecting, 0);
    const framework::WinInetApi* api = framework::SystemWinInet();
    if (!api) return false;
    framework::WinInetSessionSettings session;
    session.Agent = kAgent;
    if (Proxy.UseProxy) {
        session.Proxy = Proxy.ProxyHost + ":" + std::to_string(Proxy.ProxyPort);
        session.ProxyCredentials = {Proxy.ProxyUser, Proxy.ProxyPassword};
    }
    try {
        auto client = std::make_unique<framework::WinInetHttpClient>(*api, std::move(session));
        client->Redirects = framework::HttpRedirects::FollowAsBrowser;
        client->MaxRedirects = kMaxRedirects;
        // The site's session cookie carries its login from page to page.
        client->SendCookies = true;
        client->PragmaNoCache = false;
        client->Timeouts = {Timeout, Timeout, Timeout};
        client->Connect(SiteURL(*this) + "/", {UserName, Password});
        // Client is set only after the client has connected, so a throw leaves it null and
        // HTTPSendRequest answers "Not connected".
        Client = std::move(client);
    } catch (const std::runtime_error&) {
        // Host is code page 936; it is converted because what() is UTF-8.
        throw ERavelinWebError("Cannot create an HTTP connection with the host: " + framework::Cp936ToUtf8(Host));
    }
    UpdateProgress(hpsConnected, 0);
    return true;
}

bool THTTPConnectionBase::Disconnect() {
    UpdateProgress(hpsDisconnecting, 0);
    // Without a client there is nothing to close, which counts as closed. The client is reset
    // before any throw, so even a failed close leaves the connection without one.
    const bool closed = !Client || Client->Close();
    Client.reset();
    if (!closed) {
        throw ERavelinWebError("Cannot close the HTTP connection with the host: " + framework::Cp936ToUtf8(Host));
    }
    UpdateProgress(hpsDisconnected, 0);
    return true;
}

bool HTTPSendRequest(THTTPConnectionBase& connection, THTTPResponse& response, bool reportProgress) {
    if (!framework::SystemWinInet()) return false;
    // Cleared first, so no field of an earlier answer survives a failure.
    response.Clear();
    if (!connection.Client) {
        response.ErrorText = "Not connected to " + connection.Host + ".";
        return false;
    }
    const TURLPath url = SplitURLPath(connection.RequestURL);
    // Set before sending so a failed request still names the page asked for; after an answer it is
    // replaced by the page the redirects ended on.
    response.Page = url.Page;
    framework::WinInetHttpClient& client = *connection.Client;
    // Timeouts and limits are applied on every request, so changes to the connection's fields
    // after Connect take effect.
    client.Timeouts = {connection.Timeout, connection.Timeout, connection.Timeout};
    client.AnswerDeadlineMs = connection.Timeout;
    client.MaxAnswerBytes = static_cast<int64_t>(connection.MaxAnswerSize);
    TProgressScope progress(connection, response, reportProgress);
    TBodySink body(response.Body);
    framework::HttpResponse answer;
    try {
        answer = client.Send(FormRequest(connection, url), body);
    } catch (...) {
        const std::optional<TWebFailure> failure = WebFailureOf(std::current_exception());
        // Exceptions WebFailureOf does not recognise propagate; recognised ones become the
        // response's code and text.
        if (!failure) throw;
        response.ErrorCode = failure->Code;
        response.ErrorText = failure->Text;
        return false;
    }
    response.StatusCode = answer.StatusCode;
    response.StatusText = framework::Utf8ToCp936(answer.Reason);
    response.RawHeaders = framework::Utf8ToCp936(answer.RawHead);
    response.Page = SplitURLPath(answer.Url).Page;
    // A proxy refusal is a failure even though an answer arrived; LastResponse keeps the previous
    // page.
    if (response.StatusCode == HTTP_STATUS_PROXY_AUTH_REQ) {
        response.ErrorCode = HTTP_STATUS_PROXY_AUTH_REQ;
        response.ErrorText = "The proxy refused the request: 407 " + response.StatusText;
        return false;
    }
    if (reportProgress) connection.UpdateProgress(hpsSent, 0);
    // Control characters are blanked before the copy, so the scrapers reading LastResponse see the
    // same body as the caller.
    BlankControlChars(response.Body);
    connection.LastResponse.Assign(&response);
    return true;
}

}  // namespace crashreport
