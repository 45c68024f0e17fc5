#pragma once

#include "framework/HttpClient.h"

#include <optional>
#include <string_view>

namespace framework {

// The head of an answer read from its text as the server sent it (WinINet's
// HTTP_QUERY_RAW_HEADERS_CRLF): the status line "HTTP/1.1 206 Partial
// Content", then one "Name: value" line per header, lines ended by CR LF (or
// LF alone). Header names are matched without regard to case; of a header
// sent more than once the first counts; values lose the blanks around them.
// Nothing when the status line names no three-digit status.
std::optional<HttpResponse> ParseResponseHead(std::string_view raw);

}  // namespace framework
