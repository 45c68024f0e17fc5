/*
 * Opens WinINet requests and writes them out, turning WinINet failures into errors.
 * OpenHttpRequest gives a request handle for one target. SendHttpRequest sends a request without a
 * body in one call, while SendHttpRequestWithBody announces the body's length, writes the body in
 * pieces and ends the request. A failure while sending becomes an HttpTransportError through
 * TransportError.
 */
#include "framework/WinInetRequestSend.h"

#include "framework/CodePage.h"
#include "framework/Win32Error.h"

#include <algorithm>

namespace framework {

HttpTransportError TransportError(std::string_view call, const std::string& subject, DWORD code) {
    // Built only to reuse Win32Error's message and code for the transport error.
    const Win32Error error(call, subject, code);
    return HttpTransportError(error.what(), error.code());
}

InternetHandle OpenHttpRequest(const WinInetApi& api, HINTERNET connection, const std::string& verb,
                               const HttpTarget& target, DWORD flags, const std::string& subject) {
    // The converted verb is a temporary that lives until the call returns. No referrer and no
    // accept types are given.
    InternetHandle request(api, api.HttpOpenRequestW(connection, Cp936ToWide(verb).c_str(), target.object.c_str(),
                                                     L"HTTP/1.1", nullptr, nullptr, flags, 0));
    if (!request) throw Win32Error("HttpOpenRequestW", subject);
    return request;
}

void SendHttpRequest(const WinInetApi& api, HINTERNET request, const std::wstring& headers,
                     const std::string& subject) {
    if (!api.HttpSendRequestW(request, headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()),
                              nullptr, 0)) {
        throw TransportError("HttpSendRequestW", subject);
    }
}

void SendHttpRequestWithBody(const WinInetApi& api, HINTERNET request, const std::wstring& headers,
                             std::string_view body, const std::function<void(int64_t sent, int64_t total)>& onSent,
                             const std::string& subject) {
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof(buffers);
    buffers.lpcszHeader = headers.empty() ? nullptr : headers.c_str();
    buffers.dwHeadersLength = static_cast<DWORD>(headers.size());
    // The total is announced up front, and the writes below must add up to it.
    buffers.dwBufferTotal = static_cast<DWORD>(body.size());
    if (!api.HttpSendRequestExW(request, &buffers, nullptr, 0, 0)) throw TransportError("HttpSendRequestExW", subject);
    // For a body of two and a half pieces, three writes go out and onSent sees one piece, then two
    // pieces, then the total. An empty body writes nothing and never calls onSent, but the request
    // is still ended.
    for (size_t position = 0; position < body.size(); position += kHttpWritePiece) {
        const auto count = static_cast<DWORD>(std::min(kHttpWritePiece, body.size() - position));
        DWORD written = 0;
        if (!api.InternetWriteFile(request, body.data() + position, count, &written)) {
            throw TransportError("InternetWriteFile", subject);
        }
        // A write that takes fewer bytes than it was given is reported as an aborted connection,
        // not retried.
        if (written != count) throw TransportError("InternetWriteFile", subject, ERROR_INTERNET_CONNECTION_ABORTED);
        if (onSent) onSent(static_cast<int64_t>(position + count), static_cast<int64_t>(body.size()));
    }
    // The answer can be read only after this call ends the request.
    if (!api.HttpEndRequestW(request, nullptr, 0, 0)) throw TransportError("HttpEndRequestW", subject);
}

}  // namespace framework
