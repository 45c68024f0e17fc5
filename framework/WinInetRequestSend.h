#pragma once

#include "framework/HttpClient.h"
#include "framework/WinInetApi.h"
#include "framework/WinInetRequestBuild.h"

#include <functional>
#include <string>
#include <string_view>

// Sending a request: opening it on a connection and writing it out.
namespace framework {

// Throws Win32Error when WinINet refuses.
InternetHandle OpenHttpRequest(const WinInetApi& api, HINTERNET connection, const std::string& verb,
                               const HttpTarget& target, DWORD flags, const std::string& subject);

// Sends a request without a body, with `headers`, in one call. A send that
// fails or breaks off throws HttpTransportError with the system's error
// code.
void SendHttpRequest(const WinInetApi& api, HINTERNET request, const std::wstring& headers,
                     const std::string& subject);
// Sends a request with `headers` and writes `body` after them (an empty one
// too, as a form without fields is sent), in pieces of kHttpWritePiece,
// `onSent` after each with the bytes written so far; the same failures.
void SendHttpRequestWithBody(const WinInetApi& api, HINTERNET request, const std::wstring& headers,
                             std::string_view body, const std::function<void(int64_t sent, int64_t total)>& onSent,
                             const std::string& subject);

// The failed call as a broken exchange: Win32Error's text and code.
HttpTransportError TransportError(std::string_view call, const std::string& subject, DWORD code = GetLastError());

}  // namespace framework
