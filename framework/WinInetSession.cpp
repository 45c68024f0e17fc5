/*
 * Opens the WinINet session that every connection and request hangs from, and sets options on
 * handles taken from it. OpenInternetSession uses either the user's proxy settings or a named
 * proxy. SetInternetTimeouts and SetProxyCredentials both go through SetOption, which turns any
 * refusal into a Win32Error naming the subject.
 */
#include "framework/WinInetSession.h"

#include "framework/CodePage.h"
#include "framework/Win32Error.h"

namespace framework {
namespace {

void SetOption(const WinInetApi& api, HINTERNET handle, DWORD option, void* value, DWORD size,
               const std::string& subject) {
    if (!api.InternetSetOptionW(handle, option, value, size)) throw Win32Error("InternetSetOptionW", subject);
}

void SetTextOption(const WinInetApi& api, HINTERNET handle, DWORD option, const std::string& text,
                   const std::string& subject) {
    std::wstring wide = Cp936ToWide(text);
    // The length counts the terminating null as well as the characters.
    SetOption(api, handle, option, wide.data(), static_cast<DWORD>(wide.size() + 1), subject);
}

}  // namespace

InternetHandle OpenInternetSession(const WinInetApi& api, const WinInetSessionSettings& settings) {
    const std::wstring proxy = Cp936ToWide(settings.Proxy);
    // An empty Proxy takes the system's configured settings. A named proxy is bypassed through
    // "<local>" for local names, those without a dot.
    InternetHandle session(api, proxy.empty() ? api.InternetOpenW(settings.Agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG,
                                                                  nullptr, nullptr, 0)
                                              : api.InternetOpenW(settings.Agent.c_str(), INTERNET_OPEN_TYPE_PROXY,
                                                                  proxy.c_str(), L"<local>", 0));
    // No URL exists yet, so the error names the session instead.
    if (!session) throw Win32Error("InternetOpenW", "WinINet session");
    return session;
}

void SetInternetTimeouts(const WinInetApi& api, HINTERNET handle, const HttpTimeouts& timeouts,
                         const std::string& subject) {
    for (auto [option, milliseconds] : {std::pair{INTERNET_OPTION_CONNECT_TIMEOUT, timeouts.ConnectMs},
                                        std::pair{INTERNET_OPTION_SEND_TIMEOUT, timeouts.SendMs},
                                        std::pair{INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.ReceiveMs}}) {
        // Copied into a DWORD because the option reads a DWORD through its pointer. The three
        // options are set in order, and a refusal leaves the earlier ones in place.
        DWORD value = milliseconds;
        SetOption(api, handle, option, &value, sizeof(value), subject);
    }
}

void SetProxyCredentials(const WinInetApi& api, HINTERNET request, const HttpCredentials& credentials,
                         const std::string& subject) {
    // Empty credentials leave the request's options untouched.
    if (credentials.empty()) return;
    SetTextOption(api, request, INTERNET_OPTION_PROXY_USERNAME, credentials.UserName, subject);
    SetTextOption(api, request, INTERNET_OPTION_PROXY_PASSWORD, credentials.Password, subject);
}

}  // namespace framework
