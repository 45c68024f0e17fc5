// The head of an HTTP answer as a server sent it, and what the download
// worker and the reporter's uploads read from it: the status, Content-Range,
// validators, redirects and "Refresh" pages, Retry-After, and the checks of
// a package file's HEAD and piece answers.
#include "framework/HttpRedirect.h"
#include "framework/HttpResponseHead.h"
#include "installer/PieceAnswer.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<framework::HttpResponse> answer =
        framework::ParseResponseHead(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!answer) return 0;
    framework::ParseContentRange(answer->ContentRange);
    const std::string validator = framework::ValidatorOf(*answer);
    for (const auto rule : {framework::HttpRedirects::Follow, framework::HttpRedirects::FollowAsBrowser}) {
        framework::RedirectLocation(*answer, rule);
    }
    installer::RetryAfterSeconds(answer->RetryAfter);
    try {
        const installer::RemoteFile file = installer::CheckHeadAnswer(*answer, "http://127.0.0.1/setup.zip", false);
        if (file.size <= 0) __builtin_trap();
        // The piece the worker asks for next, as the answer's own range says.
        const auto range = framework::ParseContentRange(answer->ContentRange);
        const int64_t first = range && range->First ? *range->First : 0;
        const int64_t last = range && range->Last ? *range->Last : file.size - 1;
        if (first >= 0 && first <= last && last < file.size) {
            const installer::AnswerBody body = installer::CheckPieceAnswer(*answer, first, last, file);
            if (body.length <= 0 || body.start < 0 || body.start + body.length > file.size) __builtin_trap();
        }
    } catch (const installer::BadAnswer&) {
        // Refused: the worker fails the file with this message.
    }
    return 0;
}
