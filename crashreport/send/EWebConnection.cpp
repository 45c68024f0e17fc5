#include "crashreport/send/EWebConnection.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/codecs/EBase64.h"
#include "crashreport/send/EHTMLScanner.h"
#include "crashreport/send/EWebForms.h"
#include "crashreport/send/EWebURL.h"
#include "framework/Win32Error.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace crashreport {
namespace {

constexpr char kAgent[] = "Ravelin";
constexpr DWORD kRequestFlags = 0x8460C200;  // reload, no cache write, keep-alive, no redirect, no UI
constexpr DWORD kConnectFlags = 0x04400000;  // no cache write, keep-alive
constexpr DWORD kReadPiece = 4096;

void RecordError(const TWinInet& inet, THTTPResponse& response, DWORD code) {
    response.ErrorCode = code;
    response.ErrorText = GetWinInetErrorText(inet, code);
    if (response.ErrorText.empty()) response.ErrorText = framework::SystemErrorText(code);
}

// A web site as a connection reaches it.
struct Site {
    std::string host;
    uint16_t port = 0;
    bool secure = false;

    bool operator==(const Site& other) const {
        return _stricmp(host.c_str(), other.host.c_str()) == 0 && port == other.port && secure == other.secure;
    }
};

// Where a redirect points: the site it names (the current one for a bare
// path) and the path on it.
struct RedirectTarget {
    Site site;
    std::string path;  // from the first "/" after the host on
};

RedirectTarget ParseRedirect(const std::string& location, const Site& current) {
    RedirectTarget target{current, location};
    const size_t scheme = location.find("://");
    if (scheme == std::string::npos) return target;
    target.site.secure = _strnicmp(location.c_str(), "https", scheme) == 0 && scheme == 5;
    const size_t pathStart = location.find('/', scheme + 3);
    std::string authority = location.substr(scheme + 3, pathStart == std::string::npos ? std::string::npos
                                                                                       : pathStart - scheme - 3);
    target.path = pathStart == std::string::npos ? "/" : location.substr(pathStart);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    const size_t colon = authority.rfind(':');
    target.site.port = target.site.secure ? 443 : 80;
    if (colon != std::string::npos) {
        target.site.port = static_cast<uint16_t>(atoi(authority.c_str() + colon + 1));
        authority.resize(colon);
    }
    target.site.host = authority;
    return target;
}

// The target of a "Refresh: <seconds>; url=<target>" header, '' without one.
// Read from the raw headers: WinINet does not give every version the
// header by its query code.
std::string RefreshTarget(const std::string& rawHeaders) {
    size_t line = 0;
    while (line < rawHeaders.size()) {
        size_t end = rawHeaders.find("\r\n", line);
        if (end == std::string::npos) end = rawHeaders.size();
        const std::string header = rawHeaders.substr(line, end - line);
        line = end + 2;
        if (_strnicmp(header.c_str(), "Refresh:", 8) != 0) continue;
        std::string lower = header;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        const size_t at = lower.find("url=");
        return at == std::string::npos ? std::string() : Trim(header.substr(at + 4));
    }
    return {};
}

std::string Base64Credentials(const std::string& user, const std::string& password) {
    return "Authorization: Basic " + Base64EncodeString(user + ":" + password);
}

std::string ProxyCredentials(const std::string& user, const std::string& password) {
    return "Proxy-Authorization: Basic " + Base64EncodeString(user + ":" + password);
}

}  // namespace

void THTTPResponse::Assign(const THTTPResponse* source) {
    assert(source && "Cannot assign a THTTPResponse class to a NIL value.");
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
    if (!Inet.Loaded()) return;
    TURLParts parts;
    ParseURL(url, parts);
    UserName = parts.UserName;
    Password = parts.Password;
    Host = parts.Host;
    Port = parts.Port;
    BasePath = parts.Path.substr(0, parts.Path.find('?'));
    if (BasePath.empty() || BasePath.back() != '/') BasePath += '/';
    if (BasePath.front() != '/') BasePath.insert(0, "/");
    Secure = _stricmp(parts.Scheme.c_str(), "https") == 0;
    if (Port == 0) Port = Secure ? 443 : 80;
    RequestURL = BasePath;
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
    UpdateProgress(hpsConnecting, 0);
    if (!Inet.Loaded()) return false;
    const std::string proxyName = Proxy.ProxyHost + ":" + std::to_string(Proxy.ProxyPort);
    Session = TWinInet::Handle(Inet, Proxy.UseProxy ? Inet.InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PROXY,
                                                                         proxyName.c_str(), "<local>", 0)
                                                    : Inet.InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG,
                                                                         nullptr, nullptr, 0));
    if (Session) {
        Inet.SetTimeouts(Session.get(), Timeout);
        Connection = TWinInet::Handle(
            Inet, Inet.InternetConnectA(Session.get(), Host.c_str(), Port, UserName.c_str(), Password.c_str(),
                                        INTERNET_SERVICE_HTTP, kConnectFlags, 0));
    }
    if (!Connection) throw ERavelinWebError("Cannot create an HTTP connection with the host: " + Host);
    UpdateProgress(hpsConnected, 0);
    return true;
}

bool THTTPConnectionBase::Disconnect() {
    UpdateProgress(hpsDisconnecting, 0);
    const bool connectionClosed = Connection.Close();
    const bool sessionClosed = Session.Close();
    if (!connectionClosed || !sessionClosed) {
        throw ERavelinWebError("Cannot close the HTTP connection with the host: " + Host);
    }
    UpdateProgress(hpsDisconnected, 0);
    return true;
}

bool HTTPSendRequest(THTTPConnectionBase& connection, THTTPResponse& response, bool reportProgress) {
    const TWinInet& inet = connection.Inet;
    if (!inet.Loaded()) return false;
    response.Clear();
    if (!connection.Connection) {
        response.ErrorText = "Not connected to " + connection.Host + ".";
        return false;
    }

    TURLPath url = SplitURLPath(connection.RequestURL);
    response.Page = url.Page;
    const Site home{connection.Host, connection.Port, connection.Secure};
    Site current = home;
    HINTERNET site = connection.Connection.get();
    TWinInet::Handle otherSite;
    bool errorRecorded = false;

    for (int hop = 0;; ++hop) {
        const char* verb = nullptr;
        std::string header;
        std::string body;
        std::string query = url.Query;
        switch (connection.Method) {
        case THTTPMethod::Get:
            verb = "GET";
            for (const std::string& field : connection.Fields) {
                const size_t equals = field.find('=');
                query += query.empty() ? "?" : "&";
                query += URLEncode(field.substr(0, equals)) + "=" +
                         URLEncode(equals == std::string::npos ? std::string() : field.substr(equals + 1));
            }
            break;
        case THTTPMethod::PostUrlEncoded:
            verb = "POST";
            header = "Content-Type: application/x-www-form-urlencoded";
            body = BuildUrlEncodedBody(connection.Fields);
            break;
        case THTTPMethod::PostMultipart: {
            verb = "POST";
            const std::string boundary = CreateMultipartBoundary();
            header = "Content-Type: multipart/form-data; boundary=" + boundary;
            body = BuildMultipartBody(connection.Files, connection.Fields, boundary);
            break;
        }
        }

        const std::string object = url.Directory + url.Page + query;
        const DWORD flags = kRequestFlags | (current.secure ? INTERNET_FLAG_SECURE : 0);
        const TWinInet::Handle request(inet, inet.HttpOpenRequestA(site, verb, object.c_str(), nullptr, nullptr,
                                                                   nullptr, flags,
                                                                   reinterpret_cast<DWORD_PTR>(&connection)));
        if (!request) {
            RecordError(inet, response, LastWinInetError());
            return false;
        }
        inet.SetTimeouts(request.get(), connection.Timeout);
        if (!header.empty()) {
            inet.HttpAddRequestHeadersA(request.get(), header.c_str(), static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD);
        }
        // The site's credentials never go to another site a redirect names.
        if (current == home && (!connection.UserName.empty() || !connection.Password.empty())) {
            const std::string authorization = Base64Credentials(connection.UserName, connection.Password);
            inet.HttpAddRequestHeadersA(request.get(), authorization.c_str(), static_cast<DWORD>(-1),
                                        HTTP_ADDREQ_FLAG_ADD);
        }
        if (connection.Proxy.UseProxy) {
            const TProxySettings& proxy = connection.Proxy;
            inet.InternetSetOptionA(request.get(), INTERNET_OPTION_PROXY_USERNAME,
                                    const_cast<char*>(proxy.ProxyUser.c_str()),
                                    static_cast<DWORD>(proxy.ProxyUser.size() + 1));
            inet.InternetSetOptionA(request.get(), INTERNET_OPTION_PROXY_PASSWORD,
                                    const_cast<char*>(proxy.ProxyPassword.c_str()),
                                    static_cast<DWORD>(proxy.ProxyPassword.size() + 1));
        }

        // Proxies get the credentials with the request: a 407 is not
        // answered again once the body has gone out.
        if (connection.Proxy.UseProxy && (!connection.Proxy.ProxyUser.empty() || !connection.Proxy.ProxyPassword.empty())) {
            const std::string authorization = ProxyCredentials(connection.Proxy.ProxyUser, connection.Proxy.ProxyPassword);
            inet.HttpAddRequestHeadersA(request.get(), authorization.c_str(), static_cast<DWORD>(-1),
                                        HTTP_ADDREQ_FLAG_ADD);
        }

        INTERNET_BUFFERSA buffers{};
        buffers.dwStructSize = sizeof(buffers);
        buffers.dwBufferTotal = static_cast<DWORD>(body.size());
        const DWORD sendStart = GetTickCount();
        if (!inet.HttpSendRequestExA(request.get(), &buffers, nullptr, 0, 0)) {
            RecordError(inet, response, LastWinInetError());
            return false;
        }
        for (size_t position = 0, piece = 0; position < body.size(); position += kWebWritePiece, ++piece) {
            const DWORD count = static_cast<DWORD>(std::min(kWebWritePiece, body.size() - position));
            DWORD written = 0;
            if (!inet.InternetWriteFile(request.get(), body.data() + position, count, &written) || written != count) {
                RecordError(inet, response, LastWinInetError());
                errorRecorded = true;
                break;
            }
            if (reportProgress) {
                const double percent = std::round((piece + 1.0) * kWebWritePiece / body.size() * 100);
                connection.UpdateProgress(hpsSending, static_cast<int32_t>(std::min(percent, 100.0)));
            }
        }
        if (!inet.HttpEndRequestA(request.get(), nullptr, 0, 0) && !errorRecorded) {
            RecordError(inet, response, LastWinInetError());
            errorRecorded = true;
        }
        if (errorRecorded) return false;
        if (reportProgress) connection.UpdateProgress(hpsSending, 100);

        if (const auto status = inet.QueryInfo(request.get(), HTTP_QUERY_STATUS_CODE)) {
            response.StatusCode = atoi(status->c_str());
        }
        if (const auto text = inet.QueryInfo(request.get(), HTTP_QUERY_STATUS_TEXT)) response.StatusText = *text;
        if (const auto headers = inet.QueryInfo(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF)) {
            response.RawHeaders = *headers;
        }
        if (response.StatusCode == 0) {
            RecordError(inet, response, NoAnswerError(sendStart, connection.Timeout));
            return false;
        }
        double expected = 1;
        if (const auto length = inet.QueryInfo(request.get(), HTTP_QUERY_CONTENT_LENGTH)) {
            expected = std::max(1, atoi(length->c_str()));
        }

        // The body must arrive whole within Timeout of the answer's start: a
        // page that trickles for ever is cut like one that stops. Each read
        // takes what has arrived, waiting at most Timeout for it.
        const DWORD answerStart = GetTickCount();
        char buffer[kReadPiece];
        for (;;) {
            if (GetTickCount() - answerStart >= connection.Timeout) {
                RecordError(inet, response, ERROR_INTERNET_TIMEOUT);
                return false;
            }
            // Nothing available and yet no end would be WinINet's fault: a
            // whole buffer is asked for then, whose read ends the body.
            DWORD available = 0;
            DWORD read = 0;
            if (!inet.InternetQueryDataAvailable(request.get(), &available, 0, 0) ||
                !inet.InternetReadFile(request.get(), buffer,
                                       available == 0 ? sizeof(buffer) : std::min<DWORD>(available, sizeof(buffer)),
                                       &read)) {
                RecordError(inet, response, LastWinInetError());
                return false;
            }
            if (read == 0) break;
            if (read > connection.MaxAnswerSize - std::min(response.Body.size(), connection.MaxAnswerSize)) {
                response.ErrorText = "The answer from " + current.host + " is longer than " +
                                     std::to_string(connection.MaxAnswerSize) + " bytes.";
                return false;
            }
            response.Body.append(buffer, read);
            if (reportProgress) {
                const double percent = std::round(response.Body.size() / expected * 5 + 95);
                connection.UpdateProgress(hpsSending, static_cast<int32_t>(std::min(percent, 100.0)));
            }
        }

        if (response.StatusCode == HTTP_STATUS_PROXY_AUTH_REQ) {
            response.ErrorCode = HTTP_STATUS_PROXY_AUTH_REQ;
            response.ErrorText = "The proxy refused the request: 407 " + response.StatusText;
            return false;
        }

        std::string target;
        const int status = response.StatusCode;
        if (status == 301 || status == 302 || status == 303) {
            target = inet.QueryInfo(request.get(), HTTP_QUERY_LOCATION).value_or("");
        } else if (status == 200) {
            target = RefreshTarget(response.RawHeaders);
        }
        if (target.empty()) break;
        if (hop >= kMaxRedirects) {
            response.ErrorText = "Too many redirects from " + connection.RequestURL + ".";
            return false;
        }

        const RedirectTarget redirect = ParseRedirect(target, current);
        const bool siteChanges = !(redirect.site == current);
        if (siteChanges && redirect.site == home) {
            otherSite.Close();  // a handle WinINet refuses to close is of no use any more either
            site = connection.Connection.get();
        } else if (siteChanges) {
            otherSite = TWinInet::Handle(inet, inet.InternetConnectA(connection.Session.get(),
                                                                     redirect.site.host.c_str(), redirect.site.port,
                                                                     nullptr, nullptr, INTERNET_SERVICE_HTTP,
                                                                     kConnectFlags, 0));
            if (!otherSite) {
                RecordError(inet, response, LastWinInetError());
                return false;
            }
            site = otherSite.get();
        }
        current = redirect.site;
        connection.RequestURL = redirect.path;
        const TURLPath next = SplitURLPath(redirect.path);
        if (!next.Directory.empty() || siteChanges) url.Directory = next.Directory;
        url.Page = next.Page;
        url.Query = next.Query;
        response.Page = url.Page;
        connection.Method = THTTPMethod::Get;
        connection.Fields.clear();
        connection.Files.clear();
    }

    if (reportProgress) connection.UpdateProgress(hpsSent, 0);
    BlankControlChars(response.Body);
    connection.LastResponse.Assign(&response);
    return true;
}

}  // namespace crashreport
