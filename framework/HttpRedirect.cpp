#include "framework/HttpRedirect.h"

#include "framework/CodePage.h"
#include "framework/Win32Error.h"

#include <algorithm>
#include <cctype>

namespace framework {
namespace {

bool FollowsStatus(int status, HttpRedirects rule) {
    switch (rule) {
    case HttpRedirects::None: return false;
    case HttpRedirects::Follow: return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    case HttpRedirects::FollowAsBrowser: return status == 301 || status == 302 || status == 303;
    }
    return false;
}

std::string Trimmed(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    return std::string(text.substr(begin, text.find_last_not_of(" \t") - begin + 1));
}

}  // namespace

std::string RefreshTarget(const std::string& refresh) {
    std::string lower = refresh;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t at = lower.find("url=");
    return at == std::string::npos ? std::string() : Trimmed(std::string_view(refresh).substr(at + 4));
}

std::optional<std::string> RedirectLocation(const HttpResponse& answer, HttpRedirects rule) {
    if (FollowsStatus(answer.StatusCode, rule)) {
        if (answer.Location.empty()) return std::nullopt;
        return answer.Location;
    }
    if (rule == HttpRedirects::FollowAsBrowser && answer.StatusCode == 200) {
        std::string target = RefreshTarget(answer.Refresh);
        if (!target.empty()) return target;
    }
    return std::nullopt;
}

std::string ResolveLocation(const WinInetApi& api, const std::string& base, const std::string& location,
                            const std::string& subject) {
    const std::wstring wideBase = Cp936ToWide(base);
    const std::wstring wideLocation = Utf8ToWide(location);
    DWORD size = INTERNET_MAX_URL_LENGTH;
    std::wstring resolved(size, L'\0');
    if (!api.InternetCombineUrlW(wideBase.c_str(), wideLocation.c_str(), resolved.data(), &size, ICU_NO_ENCODE)) {
        throw Win32Error("InternetCombineUrlW", subject);
    }
    resolved.resize(size);
    return WideToCp936(resolved);
}

HttpRequest FollowUp(const HttpRequest& request, std::string url, HttpRedirects rule) {
    HttpRequest next;
    if (rule == HttpRedirects::Follow) {
        next = request;
    } else {
        next.Credentials = request.Credentials;
    }
    next.Url = std::move(url);
    return next;
}

}  // namespace framework
