#include "framework/WinInetAnswerRead.h"

#include "framework/CodePage.h"
#include "framework/HttpResponseHead.h"
#include "framework/Win32Error.h"
#include "framework/WinInetRequestSend.h"

#include <algorithm>

namespace framework {
namespace {

// The block follows the rate: it doubles after a quick read, and after a
// slower one it takes the size that the rate just seen fills in about 50 ms.
// So work events come a few tens of milliseconds apart on a slow link, and
// a fast one saves WinINet's cost per call.
constexpr DWORD kMinReadBlock = 8 * 1024;
constexpr DWORD kMaxReadBlock = kLargestHttpRead;
constexpr ULONGLONG kQuickReadMs = 20;
constexpr ULONGLONG kTargetReadMs = 50;

DWORD NextReadBlock(DWORD block, DWORD got, ULONGLONG took) {
    if (took < kQuickReadMs) return got == block ? std::min(block * 2, kMaxReadBlock) : block;
    return static_cast<DWORD>(std::clamp<ULONGLONG>(got * kTargetReadMs / took, kMinReadBlock, kMaxReadBlock));
}

// How much of the body the next read asks for: a block, or the rest of the
// body when that is at most a small block more (a piece of 512 KiB and one
// byte takes two reads and two work events rather than three).
DWORD NextReadSize(DWORD block, int64_t contentLength, int64_t received) {
    const int64_t rest = contentLength - received;
    if (contentLength < 0 || rest <= 0) return block;
    return rest < static_cast<int64_t>(block) + kMinReadBlock ? static_cast<DWORD>(rest) : block;
}

}  // namespace

HttpResponse ReadAnswerHead(const WinInetApi& api, HINTERNET request, std::wstring& buffer,
                            const std::string& subject, ULONGLONG sentAt, uint32_t receiveTimeoutMs) {
    for (;;) {
        auto size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (api.HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr)) {
            std::optional<HttpResponse> response =
                ParseResponseHead(WideToUtf8(std::wstring_view(buffer.data(), size / sizeof(wchar_t))));
            if (response) return *std::move(response);
            break;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
        buffer.resize(size / sizeof(wchar_t) + 1);
    }
    // WinINet may end a request that no answer came to as if it had
    // succeeded, with no head to read.
    const DWORD code = GetTickCount64() - sentAt >= receiveTimeoutMs ? ERROR_INTERNET_TIMEOUT
                                                                     : ERROR_HTTP_INVALID_SERVER_RESPONSE;
    throw HttpTransportError("The answer from " + subject + " has no status", code);
}

int64_t AnswerBodyReader::Read(const WinInetApi& api, HINTERNET request, const HttpResponse& response,
                               HttpBodySink& sink, const BodyLimits& limits,
                               const std::function<void(int64_t)>& onWork, const std::string& subject) {
    const ULONGLONG started = GetTickCount64();
    int64_t received = 0;
    for (;;) {
        if (limits.deadlineMs != 0 && GetTickCount64() - started >= limits.deadlineMs) {
            throw HttpTransportError("The answer from " + subject + " did not arrive whole within " +
                                         std::to_string(limits.deadlineMs) + " ms",
                                     ERROR_INTERNET_TIMEOUT);
        }
        DWORD size = NextReadSize(block_, response.ContentLength, received);
        if (limits.deadlineMs != 0) {
            DWORD available = 0;
            if (!api.InternetQueryDataAvailable(request, &available, 0, 0)) {
                throw TransportError("InternetQueryDataAvailable", subject);
            }
            // Nothing available and yet no end would be WinINet's fault: a
            // whole block is asked for then, whose read ends the body.
            if (available != 0) size = std::min(size, available);
        }
        std::span<std::byte> into = sink.ReadInto(size);
        if (into.empty()) {
            if (!buffer_) buffer_.reset(new std::byte[kMaxReadBlock + kMinReadBlock]);
            into = std::span<std::byte>(buffer_.get(), size);
        }
        const ULONGLONG readStarted = GetTickCount64();
        DWORD got = 0;
        if (!api.InternetReadFile(request, into.data(), static_cast<DWORD>(into.size()), &got)) {
            throw TransportError("InternetReadFile", subject);
        }
        if (got == 0) break;
        // A read of another size than the block says nothing of the rate.
        if (into.size() == block_) block_ = NextReadBlock(block_, got, GetTickCount64() - readStarted);
        if (limits.allowed >= 0 && got > limits.allowed - received) {
            throw HttpAnswerTooLarge(limits.host, limits.maxAnswerBytes);
        }
        received += got;
        const bool wanted = sink.Write(std::span<const std::byte>(into.data(), got));
        if (onWork) onWork(received);
        if (!wanted) return received;
    }
    if (response.ContentLength >= 0 && received < response.ContentLength) {
        throw HttpTransportError("The connection closed after " + std::to_string(received) + " of " +
                                 std::to_string(response.ContentLength) + " bytes from " + subject);
    }
    return received;
}

}  // namespace framework
