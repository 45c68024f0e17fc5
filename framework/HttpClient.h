#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace framework {

// The head of an HTTP answer, its texts in UTF-8 but for Url.
struct HttpResponse {
    int StatusCode = 0;
    // As the server sent it, e.g. "HTTP/1.1 206 Partial Content".
    std::string StatusLine;
    // The body's length; -1 when the answer names none.
    int64_t ContentLength = -1;
    // The Content-Range header's value; empty when absent.
    std::string ContentRange;
    // These headers' values as sent; empty when absent.
    std::string ContentType;
    std::string ContentEncoding;
    std::string ETag;
    std::string LastModified;
    std::string RetryAfter;
    // Where a redirect or a "Refresh" page sends the request next.
    std::string Location;
    std::string Refresh;
    // The status line's reason phrase, e.g. "Partial Content".
    std::string Reason;
    // The whole head as the server sent it, lines ended by CR LF.
    std::string RawHead;
    // The URL that gave this answer, the last of a redirect chain, as the
    // client wrote it (code page 936).
    std::string Url;
};

// The validator that names this version of the resource, for If-Range: the
// strong ETag, else the Last-Modified date; empty when there is neither.
std::string ValidatorOf(const HttpResponse& response);

// An answer whose status is not 2xx. what() is the status line.
class HttpError : public std::runtime_error {
public:
    explicit HttpError(HttpResponse response)
        : std::runtime_error(response.StatusLine), response_(std::move(response)) {}
    int StatusCode() const { return response_.StatusCode; }
    const HttpResponse& Response() const { return response_; }

private:
    HttpResponse response_;
};

// The exchange with the server broke off: no connection, a time-out, a
// reset, or a body that ended before its Content-Length. Trying again
// later may succeed.
class HttpTransportError : public std::runtime_error {
public:
    // `code`: the system's error code, 0 when there is none.
    explicit HttpTransportError(const std::string& text, uint32_t code = 0)
        : std::runtime_error(text), code_(code) {}
    uint32_t Code() const { return code_; }

private:
    uint32_t code_;
};

// Redirects kept on beyond the client's MaxRedirects. what() names the URL
// first asked for.
class HttpRedirectLoop : public std::runtime_error {
public:
    HttpRedirectLoop(int maxRedirects, const std::string& url, std::string lastUrl);
    // The URL whose answer redirected once too often, as the client wrote it
    // (code page 936).
    const std::string& LastUrl() const { return lastUrl_; }

private:
    std::string lastUrl_;
};

// The bodies of one request held more than the client's MaxAnswerBytes:
// "The answer from <host> is longer than <limit> bytes."
class HttpAnswerTooLarge : public std::runtime_error {
public:
    // `host` in UTF-8.
    HttpAnswerTooLarge(const std::string& host, int64_t limit);
};

// A Content-Range header: "bytes First-Last/Total" for a part, or
// "bytes */Total" for a range the server cannot satisfy (no First/Last).
struct ContentRange {
    std::optional<int64_t> First;
    std::optional<int64_t> Last;
    std::optional<int64_t> Total;  // absent for "/*"
};

// Nothing when the header is not a well-formed byte range.
std::optional<ContentRange> ParseContentRange(std::string_view header);

// Where a response body goes.
class HttpBodySink {
public:
    // Sees the response head before any byte of the body.
    virtual void Begin(const HttpResponse& response) = 0;
    // Where the next bytes of the body are to be read: a block of the sink's
    // own, at most `wanted` bytes long, which saves copying them; empty (the
    // default) to have them read into the client's block. Write then takes
    // them from there.
    virtual std::span<std::byte> ReadInto(size_t wanted) {
        static_cast<void>(wanted);
        return {};
    }
    // Takes the next bytes; returning false ends the transfer there, quietly.
    virtual bool Write(std::span<const std::byte> bytes) = 0;

protected:
    ~HttpBodySink() = default;
};

// Limits of every request, in milliseconds.
struct HttpTimeouts {
    uint32_t ConnectMs = 15000;
    // Each send of the request.
    uint32_t SendMs = 15000;
    // Each wait for the answer's head or the next bytes of its body.
    uint32_t ReceiveMs = 30000;
};

// A user name and password, sent as Basic authorization.
struct HttpCredentials {
    std::string UserName;
    std::string Password;
    bool empty() const { return UserName.empty() && Password.empty(); }
};

// A request of any verb, with a body or without.
struct HttpRequest {
    std::string Verb = "GET";
    std::string Url;
    // Sent as the body's Content-Type unless empty.
    std::string ContentType;
    // Written in pieces of kHttpWritePiece, each followed by OnSent.
    std::string Body;
    // Sent to the URL's own site only, never to another site that a
    // redirect leads to.
    HttpCredentials Credentials;
};

// The pieces a request's body is written in.
inline constexpr size_t kHttpWritePiece = 64 * 1024;

// Which answers send a request on to their Location.
enum class HttpRedirects {
    // Every answer is the answer.
    None,
    // 301, 302, 303, 307 and 308: the same request again, as a download
    // follows a file that moved.
    Follow,
    // 301, 302 and 303, and a 200 whose Refresh header names a page: a GET
    // without body, as a browser follows the answer to a form. Each answer's
    // body goes to the sink, the pages that redirected first.
    FollowAsBrowser,
};

// An HTTP/1.1 client. URLs, the Range text and the texts of a request are
// 8-bit text in code page 936, like the installer's other settings; what()
// of its exceptions is UTF-8. Requests block the calling thread, each wait
// bounded by the time-outs. Every failure throws: HttpError for a non-2xx
// answer to Head or Get, HttpTransportError for a connection that fails or
// breaks off (a body that ends before its Content-Length throws it after the
// sink has taken the bytes that did arrive; Code() is the system's error),
// HttpRedirectLoop, HttpAnswerTooLarge, Win32Error for a WinINet call that
// fails otherwise, and std::runtime_error for anything else (a bad URL).
class HttpClient {
public:
    HttpClient() = default;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    virtual ~HttpClient() = default;

    // Sent with the next requests as "Range: bytes=<Range>" unless empty.
    std::string Range;
    // Sent with a Range as "If-Range: <IfRange>" unless empty: a server
    // whose resource no longer has this validator sends all of it (200).
    std::string IfRange;
    // Which answers are followed, at most MaxRedirects times in a row.
    HttpRedirects Redirects = HttpRedirects::None;
    int MaxRedirects = 5;
    HttpTimeouts Timeouts;
    // Whether the session keeps the cookies that sites set and sends them
    // back (a site's login then lasts from one request to the next).
    bool SendCookies = false;
    // Whether requests carry "Pragma: no-cache", so that caching proxies on
    // the way ask the server afresh.
    bool PragmaNoCache = true;
    // What the bodies of one request may hold in all; 0: no limit.
    int64_t MaxAnswerBytes = 0;
    // The time a body has to arrive whole, from the end of its head; 0: no
    // limit but the wait for each block. Past it, HttpTransportError with
    // ERROR_INTERNET_TIMEOUT.
    uint32_t AnswerDeadlineMs = 0;
    // At the start of each body, with its length (-1 when unknown).
    std::function<void(int64_t workCountMax)> OnWorkBegin;
    // After each block of the body, with the body's bytes received so far.
    std::function<void(int64_t workCount)> OnWork;
    // After each piece of a request's body, with the bytes written so far
    // and the body's length.
    std::function<void(int64_t sent, int64_t total)> OnSent;

    virtual HttpResponse Head(const std::string& url) = 0;
    // GET; the body goes to `sink`.
    virtual HttpResponse Get(const std::string& url, HttpBodySink& sink) = 0;
    // Sends `request`, its body written after its head (even an empty one,
    // as a form without fields is posted), and reads the head of the final
    // answer, whatever its status; its body is not read.
    virtual HttpResponse Send(const HttpRequest& request) = 0;
    // The same, the final answer's body going to `sink`.
    virtual HttpResponse Send(const HttpRequest& request, HttpBodySink& sink) = 0;
    // Closes the connections to servers; the next request opens a new one.
    virtual void Disconnect() = 0;
};

}  // namespace framework
