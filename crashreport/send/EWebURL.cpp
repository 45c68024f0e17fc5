/*
 * Takes apart and puts together the URLs of the web transport. ParseURL first takes a port off the
 * end, then uses CutPrefix to cut the scheme, credentials and host off the front. SplitURLPath
 * divides a path at its query and its last slash. URLEncode percent-escapes every byte but digits
 * and letters. BuildURL puts the port at the end and the credentials after the scheme, in the form
 * ParseURL reads back.
 */
#include "crashreport/send/EWebURL.h"

#include "crashreport/core/ECoreText.h"

namespace crashreport {
namespace {

bool IsHostCharacter(char c) {
    return c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Cuts the text before the first `separator` off `url` into `part`.
// `strict`: the cut text must be made of host characters.
void CutPrefix(std::string& url, std::string_view separator, std::string& part, bool strict) {
    // Cleared first, so a missing separator or a refused prefix leaves the part empty and `url`
    // uncut.
    part.clear();
    const size_t at = url.find(separator);
    if (at == std::string::npos) return;
    const std::string prefix = url.substr(0, at);
    if (strict) {
        for (char c : prefix) {
            if (!IsHostCharacter(c)) return;
        }
    }
    part = prefix;
    url.erase(0, at + separator.size());
}

}  // namespace

bool ParseURL(std::string_view text, TURLParts& parts) {
    parts = {};
    std::string url = Trim(text);
    if (url.empty() || url.back() != '/') url += '/';

    size_t start = url.size() - 1;
    while (start > 0 && url[start - 1] >= '0' && url[start - 1] <= '9') --start;
    // start < size-1 asks for at least one digit, and start > 0 keeps url[start-1] in range; a URL
    // ending in "/" alone has no port.
    if (start > 0 && start < url.size() - 1 && url[start - 1] == ':') {
        const std::string portText = url.substr(start, url.size() - 1 - start);
        // The length test comes first, so stoul never sees more than five digits; "70000" passes
        // it but is above 65535 and fails.
        if (portText.size() > 5 || std::stoul(portText) > 65535) return false;
        parts.Port = static_cast<uint16_t>(std::stoul(portText));
        url = url.substr(0, start - 1) + "/";
    }

    CutPrefix(url, "://", parts.Scheme, true);
    CutPrefix(url, ":", parts.UserName, false);
    CutPrefix(url, "@", parts.Password, false);
    CutPrefix(url, "/", parts.Host, true);
    // The "/" appended in step one, or the one that ended the text, is dropped again.
    parts.Path = url.substr(0, url.size() - 1);
    return true;
}

TURLPath SplitURLPath(std::string_view url) {
    TURLPath result;
    // "a/b/c.cgi?x=1" gives Directory "a/b/", Page "c.cgi" and Query "?x=1"; without a "?" the
    // whole text is searched for the slash.
    const size_t question = url.find('?');
    const std::string_view beforeQuery = url.substr(0, question);
    if (question != std::string_view::npos) result.Query = std::string(url.substr(question));
    const size_t slash = beforeQuery.rfind('/');
    if (slash == std::string_view::npos) {
        result.Page = std::string(beforeQuery);
    } else {
        result.Directory = std::string(beforeQuery.substr(0, slash + 1));
        result.Page = std::string(beforeQuery.substr(slash + 1));
    }
    return result;
}

std::string URLEncode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // The high nibble picks the first hex digit and the low one the second: a space gives
            // "%20", byte 0xE9 gives "%E9".
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

std::string BuildURL(std::string_view url, std::string_view userName, std::string_view password,
                     std::string_view portText) {
    std::string result(url);
    if (!portText.empty() && portText != "0") result += ":" + std::string(portText);
    if (!userName.empty() || !password.empty()) {
        const std::string credentials = std::string(userName) + ":" + std::string(password) + "@";
        const size_t scheme = result.find("://");
        // Without "://" the credentials go at the very front.
        result.insert(scheme == std::string::npos ? 0 : scheme + 3, credentials);
    }
    return result;
}

}  // namespace crashreport
