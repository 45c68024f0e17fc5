#pragma once

#include "framework/HttpClient.h"
#include "framework/WinInetApi.h"

#include <optional>
#include <string>

// Following redirects: which answers send a request on, where, and as what.
namespace framework {

// Where `answer` sends its request on under `rule`, as the answer writes it
// (maybe relative); nothing when the answer is final: a status the rule does
// not follow, or one without a Location.
std::optional<std::string> RedirectLocation(const HttpResponse& answer, HttpRedirects rule);

// The page a "Refresh" header names ("5; url=next.php" names next.php);
// empty when it names none.
std::string RefreshTarget(const std::string& refresh);

// `location` (UTF-8, as an answer wrote it) taken relative to `base`, both
// URLs in code page 936. Throws Win32Error when WinINet cannot combine them.
std::string ResolveLocation(const WinInetApi& api, const std::string& base, const std::string& location,
                            const std::string& subject);

// The request that follows `request` to `url` under `rule`: the same
// request for Follow; a GET without body for FollowAsBrowser. Either keeps
// its credentials, which go to the first URL's site only.
HttpRequest FollowUp(const HttpRequest& request, std::string url, HttpRedirects rule);

}  // namespace framework
