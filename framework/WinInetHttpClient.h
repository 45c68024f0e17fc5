#pragma once

#include "framework/HttpClient.h"
#include "framework/UniqueHandle.h"

#include <cstddef>
#include <memory>
#include <string>

namespace framework {

// The largest block read of a body (the rest of a body that is a few KiB
// longer is read at once). A read that a broken connection ends gives
// none of its bytes, so a read of a whole piece of a download would lose the
// piece and count as an attempt that brought nothing (which waits before the
// next one).
inline constexpr DWORD kLargestHttpRead = 256 * 1024;

// The HTTP client on WinINet: it honours the user's proxy settings and
// bypasses WinINet's cache, so every request reaches the server.
class WinInetHttpClient : public HttpClient {
public:
    WinInetHttpClient();

    HttpResponse Head(const std::string& url) override;
    HttpResponse Get(const std::string& url, HttpBodySink& sink) override;
    void Disconnect() override;

private:
    struct Request {
        UniqueInternetHandle handle;
        std::string subject;  // the URL in UTF-8, for error messages
    };

    // Sends the request, following redirects when asked, and reads the
    // final answer's head; throws HttpError for a status other than 2xx.
    Request Send(const wchar_t* verb, const std::string& url, HttpResponse& response);
    // Connects (reusing the open connection when the server is the same),
    // sends one request and reads its answer's head, whatever its status.
    Request SendOnce(const wchar_t* verb, const std::string& url, HttpResponse& response);
    HINTERNET Connect(const std::wstring& host, INTERNET_PORT port, const std::string& subject);

    UniqueInternetHandle session_;
    UniqueInternetHandle connection_;
    std::wstring connectedHost_;
    INTERNET_PORT connectedPort_ = 0;
    // Where the answers' heads are read, kept from one request to the next.
    std::wstring headBuffer_ = std::wstring(2048, L'\0');
    // Where bodies are read, kept from one request to the next.
    std::unique_ptr<std::byte[]> readBuffer_;
    // Size of the next read of a body, kept from one request to the next.
    DWORD readBlock_ = 64 * 1024;
};

}  // namespace framework
