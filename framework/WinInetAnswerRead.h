#pragma once

#include "framework/HttpClient.h"
#include "framework/WinInetApi.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Reading an answer: its head, then its body into a sink.
namespace framework {

// The largest block read of a body (the rest of a body that is a few KiB
// longer is read at once). A read that a broken connection ends gives
// none of its bytes, so a read of a whole piece of a download would lose the
// piece and count as an attempt that brought nothing (which waits before the
// next one).
inline constexpr DWORD kLargestHttpRead = 256 * 1024;

// The answer's head, from its raw text read in one call into `buffer`, which
// is kept for the next answers. An answer without a status line is a broken
// exchange: HttpTransportError with ERROR_INTERNET_TIMEOUT when the wait
// since `sentAt` (GetTickCount64) took `receiveTimeoutMs`, else with
// ERROR_HTTP_INVALID_SERVER_RESPONSE.
HttpResponse ReadAnswerHead(const WinInetApi& api, HINTERNET request, std::wstring& buffer,
                            const std::string& subject, ULONGLONG sentAt, uint32_t receiveTimeoutMs);

// What a body may cost.
struct BodyLimits {
    // Bytes the body may still hold; -1: no limit. Past it,
    // HttpAnswerTooLarge naming `host` and `maxAnswerBytes`.
    int64_t allowed = -1;
    int64_t maxAnswerBytes = 0;
    std::string host;
    // The time the body has to arrive whole; 0: no limit.
    uint32_t deadlineMs = 0;
};

// Reads bodies, keeping its block and the size of the next read from one
// body to the next. A read waits until its block is full or the body ends,
// and each block is one work event; under a deadline each read takes what
// has arrived, so that a body that trickles cannot hold a read past it.
class AnswerBodyReader {
public:
    // Reads the body of `response` into `sink`, whose Begin has seen the
    // head; `onWork` after each block with the bytes so far. Returns the bytes read. A body that
    // ends before its Content-Length or breaks off throws
    // HttpTransportError; one past its deadline too
    // (ERROR_INTERNET_TIMEOUT).
    int64_t Read(const WinInetApi& api, HINTERNET request, const HttpResponse& response, HttpBodySink& sink,
                 const BodyLimits& limits, const std::function<void(int64_t)>& onWork, const std::string& subject);

private:
    // Where bodies are read unless the sink offers a block of its own: taken
    // and freed per request, it cost a region of memory committed and
    // released each time. Left uninitialised, it takes memory only as far as
    // reads reach.
    std::unique_ptr<std::byte[]> buffer_;
    DWORD block_ = 64 * 1024;
};

}  // namespace framework
