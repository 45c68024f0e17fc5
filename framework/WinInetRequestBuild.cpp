/*
 * Turns a URL and its settings into what WinINet needs to open and send a request. CrackHttpUrl
 * splits an http or https URL into a target, whose SameSite test decides which hops get site
 * credentials. ResolveLocation turns a redirect's location into the next URL. RequestFlags picks
 * the open flags, and RequestHeaders writes the extra header lines, Basic authorization included.
 */
#include "framework/WinInetRequestBuild.h"

#include "framework/Base64.h"
#include "framework/CodePage.h"
#include "framework/Win32Error.h"

namespace framework {
namespace {

// "Basic <user:password in Base64>", the text in code page 936.
std::string BasicAuthorization(const HttpCredentials& credentials) {
    // User and password are joined in code page 936 before encoding, so the bytes encoded are
    // those of that code page. For example, "a" and "b" give "Basic YTpi".
    return "Basic " + Base64Encode(credentials.UserName + ":" + credentials.Password);
}

}  // namespace

bool HttpTarget::SameSite(const HttpTarget& other) const {
    // Host case is ignored, but port and scheme are not. Example.com:80 and example.com:80 match,
    // while http and https on the same host do not.
    return _wcsicmp(host.c_str(), other.host.c_str()) == 0 && port == other.port && secure == other.secure;
}

HttpTarget CrackHttpUrl(const WinInetApi& api, const std::string& url, const std::string& subject) {
    const std::wstring wide = Cp936ToWide(url);
    wchar_t host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH + 1;
    parts.dwUrlPathLength = 1;  // point into `wide` rather than copy
    parts.dwExtraInfoLength = 1;
    // The host is copied into its buffer, while path and extra info point into `wide`, which is
    // still alive when they are copied below.
    if (!api.InternetCrackUrlW(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        throw Win32Error("InternetCrackUrlW", subject);
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        throw std::runtime_error("Not an HTTP URL: " + subject);
    }
    HttpTarget target;
    target.host = host;
    target.port = parts.nPort;
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    // Path and extra info (the part from '?' or '#') are joined as the URL writes them, so
    // "/a?b=1" stays whole.
    if (parts.lpszUrlPath) target.object.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) target.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.object.empty()) target.object = L"/";
    return target;
}

std::string ResolveLocation(const WinInetApi& api, const std::string& base, const std::string& location,
                            const std::string& subject) {
    const std::wstring wideBase = Cp936ToWide(base);
    const std::wstring wideLocation = Utf8ToWide(location);
    // On entry this is the buffer's length in characters; on success WinINet sets it to the
    // combined URL's length, which the resize keeps.
    DWORD size = INTERNET_MAX_URL_LENGTH;
    std::wstring resolved(size, L'\0');
    // ICU_NO_ENCODE leaves the location's characters unescaped, as the answer wrote them.
    if (!api.InternetCombineUrlW(wideBase.c_str(), wideLocation.c_str(), resolved.data(), &size, ICU_NO_ENCODE)) {
        throw Win32Error("InternetCombineUrlW", subject);
    }
    resolved.resize(size);
    return WideToCp936(resolved);
}

DWORD RequestFlags(const HttpTarget& target, bool sendCookies, bool pragmaNoCache) {
    // NO_AUTO_REDIRECT leaves redirects for the client to follow hop by hop. RELOAD together with
    // NO_CACHE_WRITE keeps the cache out in both directions.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (!sendCookies) flags |= INTERNET_FLAG_NO_COOKIES;
    if (pragmaNoCache) flags |= INTERNET_FLAG_PRAGMA_NOCACHE;
    if (target.secure) flags |= INTERNET_FLAG_SECURE;
    return flags;
}

std::wstring RequestHeaders(const RequestHeaderValues& values) {
    std::wstring headers;
    if (!values.Range.empty()) {
        headers = L"Range: bytes=" + Cp936ToWide(values.Range) + L"\r\n";
        // If-Range goes out only together with a Range; on its own it is dropped. A Range of
        // "100-" gives "Range: bytes=100-".
        if (!values.IfRange.empty()) headers += L"If-Range: " + Utf8ToWide(values.IfRange) + L"\r\n";
    }
    if (!values.ContentType.empty()) headers += L"Content-Type: " + Cp936ToWide(values.ContentType) + L"\r\n";
    if (!values.Site.empty()) headers += L"Authorization: " + Cp936ToWide(BasicAuthorization(values.Site)) + L"\r\n";
    // The proxy gets its credentials with the request: a 407 is not answered
    // again once the body has gone out.
    if (!values.Proxy.empty()) {
        headers += L"Proxy-Authorization: " + Cp936ToWide(BasicAuthorization(values.Proxy)) + L"\r\n";
    }
    return headers;
}

}  // namespace framework
