/*
 * Sends HTTP requests through one WinINet session and follows redirects itself, hop by hop. Head,
 * Get and both Send overloads build a request and a Call, then SendFollowing runs SendOnce for
 * each hop until an answer names no further location. SendOnce takes a kept connection from
 * ConnectTo, applies time-outs, headers and credentials, sends the request and reads the answer's
 * head. ReadBody then streams the final body into a sink, and the Call counts body bytes across
 * the whole redirect chain so the answer limit covers all of it. Connect may open a connection
 * with credentials beforehand, which later requests to that host and port reuse.
 */
#include "framework/WinInetHttpClient.h"

#include "framework/CodePage.h"
#include "framework/HttpRedirect.h"
#include "framework/Win32Error.h"
#include "framework/WinInetRequestSend.h"

namespace framework {
namespace {

// Throws HttpError unless the answer is 2xx.
void RequireSuccess(const HttpResponse& response) {
    // Any 2xx passes, 204 included, while a 304 or 404 throws. Only Head and Get check this; Send
    // returns any status.
    if (response.StatusCode < 200 || response.StatusCode > 299) throw HttpError(response);
}

}  // namespace

WinInetHttpClient::WinInetHttpClient() : WinInetHttpClient(RequireSystemWinInet(), {}) {}

// api_, session_ and settings_ are initialised in their declared order, so the session is opened
// from `settings` before it is moved into settings_. Reordering the members would open the session
// from a moved-from value.
WinInetHttpClient::WinInetHttpClient(const WinInetApi& api, WinInetSessionSettings settings)
    : api_(api), session_(OpenInternetSession(api, settings)), settings_(std::move(settings)) {
    // Credentials for a proxy there is none of go nowhere.
    if (settings_.Proxy.empty()) settings_.ProxyCredentials = {};
}

// Matches on host text (case-sensitive) and port only. A match is returned whatever credentials
// are passed, so credentials take effect only on the first connection to a server.
HINTERNET WinInetHttpClient::ConnectTo(const HttpTarget& target, const HttpCredentials& credentials,
                                       const std::string& subject) {
    for (const Connection& connection : connections_) {
        if (connection.host == target.host && connection.port == target.port) return connection.handle.get();
    }
    const std::wstring user = Cp936ToWide(credentials.UserName);
    const std::wstring password = Cp936ToWide(credentials.Password);
    // Without credentials, null is passed for both user and password rather than empty strings.
    const bool withCredentials = !credentials.empty();
    Connection connection{target.host, target.port,
                          InternetHandle(api_, api_.InternetConnectW(session_.get(), target.host.c_str(), target.port,
                                                                     withCredentials ? user.c_str() : nullptr,
                                                                     withCredentials ? password.c_str() : nullptr,
                                                                     INTERNET_SERVICE_HTTP, 0, 0))};
    if (!connection.handle) throw Win32Error("InternetConnectW", subject);
    // The handle's value is returned, so it stays valid even when a later push_back reallocates
    // the vector.
    connections_.push_back(std::move(connection));
    return connections_.back().handle.get();
}

void WinInetHttpClient::Connect(const std::string& url, const HttpCredentials& credentials) {
    const std::string subject = Cp936ToUtf8(url);
    // Connections take their time-outs from the session when they are made.
    SetInternetTimeouts(api_, session_.get(), Timeouts, subject);
    ConnectTo(CrackHttpUrl(api_, url, subject), credentials, subject);
}

// The session stays open; the next request to any server makes a new connection.
void WinInetHttpClient::Disconnect() { connections_.clear(); }

bool WinInetHttpClient::Close() {
    bool closed = true;
    // Close is called before the &&, so every handle is closed even after one refuses; a single
    // refusal makes the result false.
    for (Connection& connection : connections_) closed = connection.handle.Close() && closed;
    connections_.clear();
    return session_.Close() && closed;
}

WinInetHttpClient::Exchange WinInetHttpClient::SendOnce(const HttpRequest& request, const HttpTarget& target,
                                                        bool toHome, const Call& call) {
    Exchange exchange;
    exchange.subject = Cp936ToUtf8(request.Url);
    exchange.host = WideToUtf8(target.host);
    // Requests take their time-outs from the session when they are opened.
    SetInternetTimeouts(api_, session_.get(), Timeouts, exchange.subject);
    // Opened without credentials, because the site's go in the Authorization header instead. The
    // exception is a connection that Connect already made for this server with its own
    // credentials.
    const HINTERNET connection = ConnectTo(target, {}, exchange.subject);
    exchange.request = OpenHttpRequest(api_, connection, request.Verb, target,
                                       RequestFlags(target, SendCookies, PragmaNoCache), exchange.subject);
    // The time-outs are set on the request handle as well as on the session.
    SetInternetTimeouts(api_, exchange.request.get(), Timeouts, exchange.subject);
    SetProxyCredentials(api_, exchange.request.get(), settings_.ProxyCredentials, exchange.subject);

    RequestHeaderValues headers;
    headers.Range = Range;
    headers.IfRange = IfRange;
    headers.ContentType = request.ContentType;
    // Only the first request's site gets its credentials, so a redirect to another host, port or
    // scheme does not carry them.
    if (toHome) headers.Site = request.Credentials;
    headers.Proxy = settings_.ProxyCredentials;
    // Taken before sending and passed along with ReceiveMs, so the wait for the head is bounded
    // from the moment of sending.
    const ULONGLONG sentAt = GetTickCount64();
    if (call.writesBody) {
        SendHttpRequestWithBody(api_, exchange.request.get(), RequestHeaders(headers), request.Body, OnSent,
                                exchange.subject);
    } else {
        SendHttpRequest(api_, exchange.request.get(), RequestHeaders(headers), exchange.subject);
    }
    exchange.response =
        ReadAnswerHead(api_, exchange.request.get(), headBuffer_, exchange.subject, sentAt, Timeouts.ReceiveMs);
    // This is the URL of the last hop, after any redirects.
    exchange.response.Url = request.Url;
    return exchange;
}

WinInetHttpClient::Exchange WinInetHttpClient::SendFollowing(const HttpRequest& first, Call& call) {
    HttpRequest request = first;
    HttpTarget target = CrackHttpUrl(api_, request.Url, Cp936ToUtf8(request.Url));
    // Stays the first target for the whole chain, which keeps credentials to that site.
    const HttpTarget home = target;
    // With MaxRedirects 5, exchanges 0 through 4 may redirect and be followed. A sixth redirect
    // answer, at redirects 5, throws.
    for (int redirects = 0;; ++redirects) {
        Exchange exchange = SendOnce(request, target, target.SameSite(home), call);
        const std::optional<std::string> location = RedirectLocation(exchange.response, Redirects);
        if (!location) return exchange;
        if (redirects == MaxRedirects) throw HttpRedirectLoop(MaxRedirects, first.Url, request.Url);
        // Under FollowAsBrowser a redirect's body goes to the sink and counts against
        // MaxAnswerBytes; otherwise it is left unread.
        if (call.chainSink && Redirects == HttpRedirects::FollowAsBrowser) ReadBody(exchange, *call.chainSink, call);
        // The location is taken relative to the current hop's URL, not the first one.
        request = FollowUp(request, ResolveLocation(api_, request.Url, *location, exchange.subject), Redirects);
        target = CrackHttpUrl(api_, request.Url, Cp936ToUtf8(request.Url));
    }
}

void WinInetHttpClient::ReadBody(Exchange& exchange, HttpBodySink& sink, Call& call) {
    sink.Begin(exchange.response);
    if (OnWorkBegin) OnWorkBegin(exchange.response.ContentLength);
    BodyLimits limits;
    if (MaxAnswerBytes > 0) {
        // This is the budget left for this body: with MaxAnswerBytes 1000 and 300 bytes already
        // read from redirect bodies, 700 remain. Without a positive maximum, no byte limit is set.
        limits.allowed = MaxAnswerBytes - call.bodyBytes;
        limits.maxAnswerBytes = MaxAnswerBytes;
        limits.host = exchange.host;
    }
    limits.deadlineMs = AnswerDeadlineMs;
    // Added to the call's total, so later bodies in the chain see less budget.
    call.bodyBytes += bodyReader_.Read(api_, exchange.request.get(), exchange.response, sink, limits, OnWork,
                                       exchange.subject);
}

HttpResponse WinInetHttpClient::Head(const std::string& url) {
    HttpRequest request;
    request.Verb = "HEAD";
    request.Url = url;
    Call call;
    const Exchange exchange = SendFollowing(request, call);
    RequireSuccess(exchange.response);
    return exchange.response;
}

HttpResponse WinInetHttpClient::Get(const std::string& url, HttpBodySink& sink) {
    HttpRequest request;
    request.Url = url;
    Call call;
    Exchange exchange = SendFollowing(request, call);
    RequireSuccess(exchange.response);
    // Reached only after a 2xx, so the bodies of error answers never reach the sink.
    ReadBody(exchange, sink, call);
    return exchange.response;
}

HttpResponse WinInetHttpClient::Send(const HttpRequest& request) {
    Call call{.writesBody = true};
    // The final answer's body is left unread.
    return SendFollowing(request, call).response;
}

HttpResponse WinInetHttpClient::Send(const HttpRequest& request, HttpBodySink& sink) {
    // The same sink takes the redirect bodies and then the final one, whatever the final status
    // is.
    Call call{.writesBody = true, .chainSink = &sink};
    Exchange exchange = SendFollowing(request, call);
    ReadBody(exchange, sink, call);
    return exchange.response;
}

}  // namespace framework
