#pragma once

// What the download worker accepts from the server for a package file. An
// answer is checked from its head before a byte of its body is written, so
// a captive portal's page, a coded body, another version of the file or
// another range never reaches the partial file.

#include "framework/HttpClient.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace installer {

// The answer is not the file, or not the part of it that was asked for.
class BadAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file on the server is no longer the version the partial data is of.
class FileChanged : public BadAnswer {
public:
    using BadAnswer::BadAnswer;
};

// A package file as its HEAD answer names it.
struct RemoteFile {
    int64_t size = 0;
    // The validator (ValidatorOf) of the version being fetched; "" when the
    // server names none.
    std::string validator;
    // Whether the file is itself a web page, so text/html is its own type.
    bool isWebPage = false;
};

// Whether a file of this name is a web page (.htm, .html).
bool IsWebPageName(std::wstring_view fileName);

// The file that a HEAD answer names. Throws BadAnswer for a web page in
// place of a file, a coded answer, or a length that is absent or 0 (a
// package is never empty). `url` names the file in the messages.
RemoteFile CheckHeadAnswer(const framework::HttpResponse& head, const std::string& url, bool isWebPage);

// Where the body of an answer that passed the check goes in the file.
struct AnswerBody {
    int64_t start = 0;   // `first`, or 0 for the whole file (Range not honoured)
    int64_t length = 0;  // the bytes it must bring
};

// Checks the head of the answer to a request for the bytes `first`..`last`
// (inclusive, within the file) of `file`: the status (206, or 200 for the
// whole file), no content coding, no web page in place of a file, a
// Content-Range that starts at `first`, ends no later than `last` (a server
// may send less) and names the file's size as total, a Content-Length that
// matches, and, when both the answer and `file` name a validator of the same
// kind, the same one. Throws FileChanged for another version of the file and
// BadAnswer for every other fault.
AnswerBody CheckPieceAnswer(const framework::HttpResponse& answer, int64_t first, int64_t last,
                            const RemoteFile& file);

// The delay a 503 answer's Retry-After asks for, in seconds; -1 when it
// names none that can be read (only delta-seconds are).
int64_t RetryAfterSeconds(std::string_view header);

}  // namespace installer
