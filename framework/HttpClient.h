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

// The head of an HTTP answer.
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

// An HTTP/1.1 client. URLs and the Range text are 8-bit text in code page
// 936, like the installer's other settings. Requests block the calling
// thread, each wait bounded by the time-outs. Every failure throws:
// HttpError for a non-2xx answer, HttpTransportError for a connection that
// fails or breaks off (a body that ends before its Content-Length throws it
// after the sink has taken the bytes that did arrive), and
// std::runtime_error for anything else (a bad URL, too many redirects).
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
    // Whether 3xx answers are followed to their Location, at most
    // MaxRedirects times in a row.
    bool HandleRedirects = false;
    int MaxRedirects = 5;
    HttpTimeouts Timeouts;
    // At the start of each body, with its length (-1 when unknown).
    std::function<void(int64_t workCountMax)> OnWorkBegin;
    // After each block of the body, with the body's bytes received so far.
    std::function<void(int64_t workCount)> OnWork;

    virtual HttpResponse Head(const std::string& url) = 0;
    // GET; the body goes to `sink`.
    virtual HttpResponse Get(const std::string& url, HttpBodySink& sink) = 0;
    // Closes the connection to the server; the next request opens a new one.
    virtual void Disconnect() = 0;
};

}  // namespace framework
