/*
 * Reads a response head from its raw text into an HttpResponse. The whole text is kept, and its
 * first line goes to ParseStatusLine. The remaining lines are walked with TakeLine, and each name
 * is matched by SameName against a table of wanted headers. Each trimmed value is stored through
 * the table's pointer. Content-Length is gathered as text and made a number only at the end.
 */
#include "framework/HttpResponseHead.h"

#include <array>
#include <utility>

namespace framework {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
    const size_t begin = text.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The next line of `text`, without its CR LF, taken off it.
std::string_view TakeLine(std::string_view& text) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // With no LF left, the line is the rest of the text and the text becomes empty, which ends the
    // caller's loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// A non-negative decimal length; -1 when malformed or beyond 18 digits.
int64_t ParseLength(std::string_view text) {
    // Eighteen digits at most stay below the int64_t limit, so the loop cannot overflow; an empty
    // value counts as malformed too.
    if (text.empty() || text.size() > 18) return -1;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool ParseStatusLine(std::string_view line, HttpResponse& response) {
    const size_t versionEnd = line.find(' ');
    if (versionEnd == std::string_view::npos) return false;
    const std::string_view version = line.substr(0, versionEnd);
    std::string_view rest = line.substr(versionEnd + 1);
    const std::string_view code = rest.substr(0, 3);
    // The status must be exactly three digits followed by a blank or the end: "HTTP/1.1 2060 X"
    // fails, while "HTTP/1.1 404" passes with an empty reason.
    if (code.size() != 3 || (rest.size() > 3 && rest[3] != ' ')) return false;
    int status = 0;
    for (char c : code) {
        if (c < '0' || c > '9') return false;
        status = status * 10 + (c - '0');
    }
    const std::string_view reason = Trim(rest.substr(3));
    response.StatusCode = status;
    // The line is rebuilt from its parts: "HTTP/1.1 206  Partial Content " becomes "HTTP/1.1 206
    // Partial Content".
    response.StatusLine = std::string(version) + " " + std::string(code);
    if (!reason.empty()) response.StatusLine += " " + std::string(reason);
    response.Reason = reason;
    return true;
}

}  // namespace

std::optional<HttpResponse> ParseResponseHead(std::string_view raw) {
    HttpResponse response;
    // Set before TakeLine takes the status line off `raw`.
    response.RawHead = raw;
    if (!ParseStatusLine(TakeLine(raw), response)) return std::nullopt;
    std::string contentLength;
    const std::array<std::pair<std::string_view, std::string*>, 9> wanted = {{
        {"Content-Length", &contentLength},
        {"Content-Range", &response.ContentRange},
        {"Content-Type", &response.ContentType},
        {"Content-Encoding", &response.ContentEncoding},
        {"ETag", &response.ETag},
        {"Last-Modified", &response.LastModified},
        {"Retry-After", &response.RetryAfter},
        {"Location", &response.Location},
        {"Refresh", &response.Refresh},
    }};
    std::array<bool, wanted.size()> seen{};
    while (!raw.empty()) {
        const std::string_view line = TakeLine(raw);
        const size_t colon = line.find(':');
        // Lines without a colon are skipped, the blank line that ends the head among them.
        if (colon == std::string_view::npos) continue;
        const std::string_view name = Trim(line.substr(0, colon));
        for (size_t i = 0; i < wanted.size(); ++i) {
            // Once a header is seen, later copies are passed over.
            if (seen[i] || !SameName(name, wanted[i].first)) continue;
            *wanted[i].second = Trim(line.substr(colon + 1));
            seen[i] = true;
        }
    }
    // Relies on Content-Length being the table's first entry; when absent it is -1, as for a
    // malformed value.
    response.ContentLength = seen[0] ? ParseLength(contentLength) : -1;
    return response;
}

}  // namespace framework
