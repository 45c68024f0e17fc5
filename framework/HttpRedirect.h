#pragma once

#include "framework/HttpClient.h"

#include <optional>
#include <string>

// Following redirects: which answers send a request on, where, and as what.
namespace framework {

// Where `answer` sends its request on under `rule`, as the answer writes it
// (maybe relative); nothing when the answer is final: a status the rule does
// not follow, or one without a Location.
std::optional<std::string> RedirectLocation(const HttpResponse& answer, HttpRedirects rule);

// The request that follows `request` to `url` under `rule`: the same
// request for Follow; a GET without body for FollowAsBrowser. Either keeps
// its credentials, which go to the first URL's site only.
HttpRequest FollowUp(const HttpRequest& request, std::string url, HttpRedirects rule);

}  // namespace framework
