/*
 * Holds the constructors of two HTTP exceptions and the parsers for a resource's validator and a
 * Content-Range header. Two helpers each consume either a decimal number or one expected character
 * from the front of a string_view. ParseContentRange chains them and refuses any header that is
 * not consumed to its end.
 */
#include "framework/HttpClient.h"

#include "framework/CodePage.h"

#include <limits>

namespace framework {
namespace {

// A run of decimal digits at the front of `text`, taken off it; nothing for
// no digits or a value beyond int64_t.
std::optional<int64_t> TakeNumber(std::string_view& text) {
    int64_t value = 0;
    size_t length = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
        const int digit = text[length] - '0';
        // The bound is checked before multiplying. With max 9223372036854775807, a value of
        // 922337203685477580 still accepts the digit 7 but refuses 8.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++length;
    }
    // Without any digit the text is left untouched; a leading sign counts as no digit.
    if (length == 0) return std::nullopt;
    text.remove_prefix(length);
    return value;
}

bool TakeChar(std::string_view& text, char expected) {
    if (text.empty() || text.front() != expected) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

HttpRedirectLoop::HttpRedirectLoop(int maxRedirects, const std::string& url, std::string lastUrl)
    : std::runtime_error("More than " + std::to_string(maxRedirects) + " redirects from " + Cp936ToUtf8(url)),
      lastUrl_(std::move(lastUrl)) {}

HttpAnswerTooLarge::HttpAnswerTooLarge(const std::string& host, int64_t limit)
    : std::runtime_error("The answer from " + host + " is longer than " + std::to_string(limit) + " bytes.") {}

std::string ValidatorOf(const HttpResponse& response) {
    // A weak ETag cannot validate a range.
    if (!response.ETag.empty() && !response.ETag.starts_with("W/")) return response.ETag;
    return response.LastModified;
}

std::optional<ContentRange> ParseContentRange(std::string_view header) {
    constexpr std::string_view kUnit = "bytes ";
    if (!header.starts_with(kUnit)) return std::nullopt;
    std::string_view rest = header.substr(kUnit.size());
    ContentRange range;
    // A '*' in place of the range is the unsatisfiable form, and First and Last then stay empty.
    if (!TakeChar(rest, '*')) {
        range.First = TakeNumber(rest);
        if (!range.First || !TakeChar(rest, '-')) return std::nullopt;
        range.Last = TakeNumber(rest);
        // Last before First is malformed; First equal to Last names a single byte.
        if (!range.Last || *range.Last < *range.First) return std::nullopt;
    }
    if (!TakeChar(rest, '/')) return std::nullopt;
    if (!TakeChar(rest, '*')) {
        range.Total = TakeNumber(rest);
        if (!range.Total) return std::nullopt;
        // Last must lie inside Total: "bytes 0-99/100" passes, while "bytes 0-100/100" fails.
        if (range.Last && *range.Last >= *range.Total) return std::nullopt;
    } else if (!range.First) {
        return std::nullopt;  // "*/*" names nothing
    }
    // Anything left over, even a trailing space, makes the header malformed.
    if (!rest.empty()) return std::nullopt;
    return range;
}

}  // namespace framework
