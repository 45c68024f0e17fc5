#pragma once

#include "framework/HttpClient.h"
#include "framework/WinInetApi.h"

#include <string>

// A WinINet session as the HTTP and FTP clients open it, and the settings
// they give its handles.
namespace framework {

struct WinInetSessionSettings {
    std::wstring Agent = L"AldenforSetup";
    // "host:port" of the proxy every request goes through (but those to
    // local names); empty: the user's own settings.
    std::string Proxy;
    HttpCredentials ProxyCredentials;
};

// Throws Win32Error when WinINet refuses.
InternetHandle OpenInternetSession(const WinInetApi& api, const WinInetSessionSettings& settings);

// Bounds connecting, sending and each wait for an answer on a session (its
// connections and requests take them when they are opened) or a request.
void SetInternetTimeouts(const WinInetApi& api, HINTERNET handle, const HttpTimeouts& timeouts,
                         const std::string& subject);

// The proxy's credentials on a request, for WinINet to answer the proxy's
// challenge with; nothing when there are none.
void SetProxyCredentials(const WinInetApi& api, HINTERNET request, const HttpCredentials& credentials,
                         const std::string& subject);

}  // namespace framework
