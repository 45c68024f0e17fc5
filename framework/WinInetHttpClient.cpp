#include "framework/WinInetHttpClient.h"

#include "framework/CodePage.h"
#include "framework/HttpResponseHead.h"
#include "framework/Win32Error.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace framework {
namespace {

constexpr wchar_t kUserAgent[] = L"AldenforSetup";
// A read waits until its block is full or the body ends, and each block is
// one work event. The block follows the rate: it doubles after a quick read,
// and after a slower one it takes the size that the rate just seen fills in
// about 50 ms. So events come a few tens of milliseconds apart on a slow
// link, and a fast one saves WinINet's cost per call.
constexpr DWORD kMinReadBlock = 8 * 1024;
constexpr DWORD kMaxReadBlock = kLargestHttpRead;
constexpr ULONGLONG kQuickReadMs = 20;
constexpr ULONGLONG kTargetReadMs = 50;

DWORD NextReadBlock(DWORD block, DWORD got, ULONGLONG took) {
    if (took < kQuickReadMs) return got == block ? std::min(block * 2, kMaxReadBlock) : block;
    return static_cast<DWORD>(std::clamp<ULONGLONG>(got * kTargetReadMs / took, kMinReadBlock, kMaxReadBlock));
}

// How much of the body the next read asks for: a block, or the rest of the
// body when that is at most a small block more (a piece of 512 KiB and one
// byte takes two reads and two work events rather than three).
DWORD NextReadSize(DWORD block, int64_t contentLength, int64_t received) {
    const int64_t rest = contentLength - received;
    if (contentLength < 0 || rest <= 0) return block;
    return rest < static_cast<int64_t>(block) + kMinReadBlock ? static_cast<DWORD>(rest) : block;
}

struct UrlParts {
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;  // with the query; a doubled slash stays as it is
    bool secure = false;
};

UrlParts CrackUrl(const std::wstring& wide, const std::string& subject) {
    wchar_t host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH + 1;
    parts.dwUrlPathLength = 1;  // point into `wide` rather than copy
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        throw Win32Error("InternetCrackUrlW", subject);
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        throw std::runtime_error("Not an HTTP URL: " + subject);
    }
    UrlParts result;
    result.host = host;
    result.port = parts.nPort;
    result.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    if (parts.lpszUrlPath) result.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) result.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (result.path.empty()) result.path = L"/";
    return result;
}

std::optional<std::wstring> QueryInfo(HINTERNET request, DWORD info) {
    DWORD size = 0;
    if (HttpQueryInfoW(request, info, nullptr, &size, nullptr)) return std::wstring();
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(request, info, value.data(), &size, nullptr)) return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    return value;
}

// The answer's head, from its raw text read in one call into `buffer`, which
// is kept for the next answers.
HttpResponse ReadResponseHead(HINTERNET request, std::wstring& buffer, const std::string& subject) {
    for (;;) {
        auto size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr)) {
            const std::optional<HttpResponse> response =
                ParseResponseHead(WideToUtf8(std::wstring_view(buffer.data(), size / sizeof(wchar_t))));
            if (!response) throw std::runtime_error("The answer from " + subject + " has no status");
            return *response;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) throw Win32Error("HttpQueryInfoW", subject);
        buffer.resize(size / sizeof(wchar_t) + 1);
    }
}

HttpTransportError TransportError(std::string_view call, const std::string& subject) {
    const Win32Error error(call, subject);
    return HttpTransportError(error.what(), error.code());
}

bool IsRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// `location` taken relative to `base`, both 8-bit text in code page 936.
std::string ResolveLocation(const std::string& base, const std::wstring& location, const std::string& subject) {
    const std::wstring wideBase = Cp936ToWide(base);
    DWORD size = INTERNET_MAX_URL_LENGTH;
    std::wstring resolved(size, L'\0');
    if (!InternetCombineUrlW(wideBase.c_str(), location.c_str(), resolved.data(), &size, ICU_NO_ENCODE)) {
        throw Win32Error("InternetCombineUrlW", subject);
    }
    resolved.resize(size);
    return WideToCp936(resolved);
}

void SetTimeout(HINTERNET handle, DWORD option, DWORD milliseconds, const std::string& subject) {
    if (!InternetSetOptionW(handle, option, &milliseconds, sizeof(milliseconds))) {
        throw Win32Error("InternetSetOptionW", subject);
    }
}

void SetTimeouts(HINTERNET handle, const HttpTimeouts& timeouts, const std::string& subject) {
    SetTimeout(handle, INTERNET_OPTION_CONNECT_TIMEOUT, timeouts.ConnectMs, subject);
    SetTimeout(handle, INTERNET_OPTION_SEND_TIMEOUT, timeouts.SendMs, subject);
    SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.ReceiveMs, subject);
}

}  // namespace

WinInetHttpClient::WinInetHttpClient() {
    session_.reset(InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session_) throw Win32Error("InternetOpenW", "HTTP client");
}

HINTERNET WinInetHttpClient::Connect(const std::wstring& host, INTERNET_PORT port, const std::string& subject) {
    if (connection_ && host == connectedHost_ && port == connectedPort_) return connection_.get();
    connection_.reset(
        InternetConnectW(session_.get(), host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection_) throw Win32Error("InternetConnectW", subject);
    connectedHost_ = host;
    connectedPort_ = port;
    return connection_.get();
}

void WinInetHttpClient::Disconnect() {
    connection_.reset();
    connectedHost_.clear();
}

WinInetHttpClient::Request WinInetHttpClient::Send(const wchar_t* verb, const std::string& url,
                                                   HttpResponse& response) {
    std::string target = url;
    for (int redirects = 0;; ++redirects) {
        Request request = SendOnce(verb, target, response);
        if (!HandleRedirects || !IsRedirect(response.StatusCode)) {
            if (response.StatusCode < 200 || response.StatusCode > 299) throw HttpError(response);
            return request;
        }
        const std::optional<std::wstring> location = QueryInfo(request.handle.get(), HTTP_QUERY_LOCATION);
        if (!location || location->empty()) throw HttpError(response);
        if (redirects == MaxRedirects) {
            throw std::runtime_error("More than " + std::to_string(MaxRedirects) + " redirects from " +
                                     Cp936ToUtf8(url));
        }
        target = ResolveLocation(target, *location, request.subject);
    }
}

WinInetHttpClient::Request WinInetHttpClient::SendOnce(const wchar_t* verb, const std::string& url,
                                                       HttpResponse& response) {
    const std::string subject = Cp936ToUtf8(url);
    const UrlParts target = CrackUrl(Cp936ToWide(url), subject);
    // Requests take their time-outs from the session when they are opened.
    SetTimeouts(session_.get(), Timeouts, subject);
    HINTERNET connection = Connect(target.host, target.port, subject);
    // Redirects are followed here rather than by WinINet, which knows no
    // limit.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI |
                  INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (target.secure) flags |= INTERNET_FLAG_SECURE;
    Request request{UniqueInternetHandle(HttpOpenRequestW(connection, verb, target.path.c_str(), L"HTTP/1.1",
                                                          nullptr, nullptr, flags, 0)),
                    subject};
    if (!request.handle) throw Win32Error("HttpOpenRequestW", subject);
    SetTimeouts(request.handle.get(), Timeouts, subject);
    std::wstring headers;
    if (!Range.empty()) {
        headers = L"Range: bytes=" + Cp936ToWide(Range) + L"\r\n";
        if (!IfRange.empty()) headers += L"If-Range: " + Utf8ToWide(IfRange) + L"\r\n";
    }
    if (!HttpSendRequestW(request.handle.get(), headers.empty() ? nullptr : headers.c_str(),
                          static_cast<DWORD>(headers.size()), nullptr, 0)) {
        throw TransportError("HttpSendRequestW", subject);
    }
    response = ReadResponseHead(request.handle.get(), headBuffer_, subject);
    return request;
}

HttpResponse WinInetHttpClient::Head(const std::string& url) {
    HttpResponse response;
    Send(L"HEAD", url, response);
    return response;
}

HttpResponse WinInetHttpClient::Get(const std::string& url, HttpBodySink& sink) {
    HttpResponse response;
    Request request = Send(L"GET", url, response);
    sink.Begin(response);
    if (OnWorkBegin) OnWorkBegin(response.ContentLength);
    int64_t received = 0;
    for (;;) {
        const DWORD size = NextReadSize(readBlock_, response.ContentLength, received);
        std::span<std::byte> into = sink.ReadInto(size);
        if (into.empty()) {
            // Kept for the next bodies: taken and freed per request, the
            // block cost a region of memory committed and released each time.
            // Left uninitialised, it takes memory only as far as reads reach.
            if (!readBuffer_) readBuffer_.reset(new std::byte[kMaxReadBlock + kMinReadBlock]);
            into = std::span<std::byte>(readBuffer_.get(), size);
        }
        const ULONGLONG started = GetTickCount64();
        DWORD got = 0;
        if (!InternetReadFile(request.handle.get(), into.data(), static_cast<DWORD>(into.size()), &got)) {
            throw TransportError("InternetReadFile", request.subject);
        }
        if (got == 0) break;
        // A read of another size than the block says nothing of the rate.
        if (into.size() == readBlock_) readBlock_ = NextReadBlock(readBlock_, got, GetTickCount64() - started);
        received += got;
        const bool wanted = sink.Write(std::span<const std::byte>(into.data(), got));
        if (OnWork) OnWork(received);
        if (!wanted) return response;
    }
    if (response.ContentLength >= 0 && received < response.ContentLength) {
        throw HttpTransportError("The connection closed after " + std::to_string(received) + " of " +
                                 std::to_string(response.ContentLength) + " bytes from " + request.subject);
    }
    return response;
}

}  // namespace framework
