/*
 * Decides whether a response sends its request on and builds the request that follows.
 * RedirectLocation follows the rule's redirect statuses by their Location. Under FollowAsBrowser
 * only, it also follows a 200 answer's Refresh header. FollowUp then makes the next request for
 * the URL found.
 */
#include "framework/HttpRedirect.h"

#include <algorithm>
#include <cctype>

namespace framework {
namespace {

bool FollowsStatus(int status, HttpRedirects rule) {
    switch (rule) {
    case HttpRedirects::None: return false;
    // FollowAsBrowser leaves out 307 and 308, so under it a 307 answer yields nothing.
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

// The page a "Refresh" header names ("5; url=next.php" names next.php);
// empty when it names none.
std::string RefreshTarget(const std::string& refresh) {
    std::string lower = refresh;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The lowered copy has the original's length, so the offset found in it cuts the original: "0;
    // URL= Next.php " gives "Next.php" with its case kept.
    const size_t at = lower.find("url=");
    return at == std::string::npos ? std::string() : Trimmed(std::string_view(refresh).substr(at + 4));
}

}  // namespace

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

HttpRequest FollowUp(const HttpRequest& request, std::string url, HttpRedirects rule) {
    HttpRequest next;
    if (rule == HttpRedirects::Follow) {
        next = request;
    } else {
        // Every field but Credentials keeps HttpRequest's defaults.
        next.Credentials = request.Credentials;
    }
    next.Url = std::move(url);
    return next;
}

}  // namespace framework
