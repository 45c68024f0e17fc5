#pragma once

#include "framework/HttpClient.h"
#include "framework/WinInetApi.h"

#include <string>

// Building a request: where it goes, with which WinINet flags and headers.
namespace framework {

// Where a request goes: the server and the object asked of it.
struct HttpTarget {
    std::wstring host;
    INTERNET_PORT port = 0;
    // Path and query as the URL writes them; a doubled slash stays.
    std::wstring object;
    bool secure = false;

    // The same site: host (in any case), port and scheme.
    bool SameSite(const HttpTarget& other) const;
};

// The target of an http or https URL (code page 936); `subject` (the URL in
// UTF-8) names it in errors. Throws Win32Error for a URL WinINet cannot
// read, std::runtime_error for another scheme.
HttpTarget CrackHttpUrl(const WinInetApi& api, const std::string& url, const std::string& subject);

// `location` (UTF-8, as an answer wrote it) taken relative to `base`, both
// URLs in code page 936. Throws Win32Error when WinINet cannot combine them.
std::string ResolveLocation(const WinInetApi& api, const std::string& base, const std::string& location,
                            const std::string& subject);

// Every request asks the server itself (no cache is read or written),
// keeps its connection, leaves redirects and any dialog to its caller, and
// keeps WinINet's certificate checks: a server whose certificate is not
// trusted, not for its name or out of date is refused before anything is
// sent.
DWORD RequestFlags(const HttpTarget& target, bool sendCookies, bool pragmaNoCache);

// What a request's headers carry besides WinINet's own. Each member has
// its initializer, so a designated initializer may name only some of them
// (GCC 12's -Wmissing-field-initializers warns otherwise).
struct RequestHeaderValues {
    std::string Range{};    // "bytes=" is put in front
    std::string IfRange{};  // only with a Range; UTF-8, as an answer named it
    std::string ContentType{};
    HttpCredentials Site{};   // Basic authorization of the site asked
    HttpCredentials Proxy{};  // Basic authorization of the proxy
};

// The header lines, each ended by CR LF; empty values are left out.
std::wstring RequestHeaders(const RequestHeaderValues& values);

}  // namespace framework
