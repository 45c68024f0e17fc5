/*
 * Checks the server's answers before any of their bytes are used. CheckHeadAnswer turns a HEAD
 * answer into the remote file's size and validator. CheckPieceAnswer finds where a ranged answer's
 * body starts and how long it is, or throws BadAnswer or FileChanged. Both use the representation
 * check, which refuses coded bodies and unexpected web pages.
 */
#include "installer/PieceAnswer.h"

#include <algorithm>
#include <cctype>
#include <cwctype>

namespace installer {
namespace {

constexpr int kHttpOk = 200;
constexpr int kHttpPartialContent = 206;

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// The media type alone, without parameters, in lower case.
std::string MediaType(std::string_view contentType) {
    // Example: " Text/HTML ; charset=gbk" gives "text/html"; an empty or blank type gives an empty
    // text.
    const std::string_view type = contentType.substr(0, contentType.find(';'));
    const size_t begin = type.find_first_not_of(" \t");
    const size_t end = type.find_last_not_of(" \t");
    return begin == std::string_view::npos ? std::string() : Lower(type.substr(begin, end - begin + 1));
}

void CheckRepresentation(const framework::HttpResponse& answer, bool isWebPage) {
    // A missing encoding, or identity in any case, passes; any other coding would hand over bytes
    // that differ from the stored file.
    if (!answer.ContentEncoding.empty() && Lower(answer.ContentEncoding) != "identity") {
        throw BadAnswer("The server sent the file coded as \"" + answer.ContentEncoding +
                        "\" instead of as it is stored");
    }
    if (!isWebPage && MediaType(answer.ContentType) == "text/html") {
        throw BadAnswer("The server sent a web page (" + answer.ContentType +
                        ") instead of the file; a network that wants a login first answers so");
    }
}

// Two validators are compared only when both are quoted or both are unquoted.
bool SameKind(const std::string& a, const std::string& b) { return a.starts_with('"') == b.starts_with('"'); }

}  // namespace

bool IsWebPageName(std::wstring_view fileName) {
    // The extension is taken after the last dot and lowered, so page.HTML counts and a name
    // without a dot never does.
    const size_t dot = fileName.rfind(L'.');
    if (dot == std::wstring_view::npos) return false;
    std::wstring extension(fileName.substr(dot));
    for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
    return extension == L".htm" || extension == L".html";
}

RemoteFile CheckHeadAnswer(const framework::HttpResponse& head, const std::string& url, bool isWebPage) {
    CheckRepresentation(head, isWebPage);
    // Both a missing (negative) size and a zero size are refused, so every RemoteFile returned
    // here has a positive size.
    if (head.ContentLength < 0) throw BadAnswer("The server named no size for " + url);
    if (head.ContentLength == 0) throw BadAnswer("The server named a size of 0 bytes for " + url);
    return {head.ContentLength, framework::ValidatorOf(head), isWebPage};
}

AnswerBody CheckPieceAnswer(const framework::HttpResponse& answer, int64_t first, int64_t last,
                            const RemoteFile& file) {
    const std::string asked = "the bytes from " + std::to_string(first);
    if (answer.StatusCode != kHttpOk && answer.StatusCode != kHttpPartialContent) {
        throw BadAnswer("The answer to a request for " + asked + " was \"" + answer.StatusLine + "\"");
    }
    CheckRepresentation(answer, file.isWebPage);
    const std::string validator = framework::ValidatorOf(answer);
    // An answer without a validator passes, as does one whose kind differs from the known
    // validator.
    if (!validator.empty() && !file.validator.empty() && SameKind(validator, file.validator) &&
        validator != file.validator) {
        throw FileChanged("The file changed on the server while it was fetched (it was " + file.validator +
                          ", it is " + validator + ")");
    }
    // A 200 answer is the whole file and is accepted only when its length equals the size from the
    // HEAD answer; its body then starts at 0.
    if (answer.StatusCode == kHttpOk) {
        if (answer.ContentLength != file.size) {
            throw BadAnswer("The server sent the whole file with " +
                            (answer.ContentLength < 0 ? std::string("no length")
                                                      : std::to_string(answer.ContentLength) + " bytes") +
                            ", but named its size as " + std::to_string(file.size) + " bytes");
        }
        return {0, file.size};
    }
    const auto range = framework::ParseContentRange(answer.ContentRange);
    if (range && range->Total && *range->Total != file.size) {
        throw BadAnswer("The server named the file's size as " + std::to_string(file.size) +
                        " bytes, but its answer for " + asked + " names " + std::to_string(*range->Total));
    }
    // A 206 answer must start exactly at `first`, end no later than `last` and name a total; it
    // may end earlier.
    if (!range || !range->First || *range->First != first || *range->Last > last || !range->Total) {
        throw BadAnswer("The answer to a request for " + asked + " was \"" + answer.StatusLine +
                        "\" with Content-Range \"" + answer.ContentRange + "\"");
    }
    // Example: first 524,288 and Last 1,048,576 give a length of 524,289, which is one piece plus
    // one byte.
    const int64_t length = *range->Last - first + 1;
    if (answer.ContentLength >= 0 && answer.ContentLength != length) {
        throw BadAnswer("The answer for the bytes " + std::to_string(first) + "-" + std::to_string(*range->Last) +
                        " names a length of " + std::to_string(answer.ContentLength) + " bytes");
    }
    return {first, length};
}

int64_t RetryAfterSeconds(std::string_view header) {
    // Only one to nine decimal digits count as seconds; a date, a sign or a space gives -1, and
    // nine digits cannot overflow.
    if (header.empty() || header.size() > 9) return -1;
    int64_t seconds = 0;
    for (char c : header) {
        if (c < '0' || c > '9') return -1;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}

}  // namespace installer
