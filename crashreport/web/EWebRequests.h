#pragma once

#include "crashreport/web/EWebPageCapture.h"

#include <windows.h>
#include <httpext.h>

#include <functional>
#include <memory>

// What a web program wrote, and for which request, as the replacements of
// its output routines see it: a CGI program's standard output (a CGI
// program serves one request), and the requests an ISAPI extension serves
// on the server's threads, each with its own control block and its own
// page, so that a crash on one thread answers that thread's client with
// that request's page.
namespace crashreport {

using TWriteClient = decltype(EXTENSION_CONTROL_BLOCK::WriteClient);

// Keeps the `count` bytes at `buffer` that a CGI program writes to its
// standard output. Bytes the program may not read itself are left out (the
// write refuses them too); so are bytes past the cap or without memory to
// keep them: the write goes on in every case.
void KeepCGIOutput(const void* buffer, DWORD count) noexcept;
// A copy of what the CGI program wrote so far.
TWebPageCapture CGIOutput();

// One request of an ISAPI extension, from the call of its HttpExtensionProc
// to that call's return: its control block, the server's own WriteClient
// and what the extension wrote through it.
class TISAPIRequest {
public:
    TISAPIRequest(EXTENSION_CONTROL_BLOCK& block, DWORD threadID)
        : block_(&block), serverWriteClient_(block.WriteClient), threadID_(threadID), connection_(block.ConnID) {}
    TISAPIRequest(const TISAPIRequest&) = delete;
    TISAPIRequest& operator=(const TISAPIRequest&) = delete;

    // The thread that runs the request's HttpExtensionProc.
    DWORD ThreadID() const { return threadID_; }
    HCONN Connection() const { return connection_; }
    TWriteClient ServerWriteClient() const { return serverWriteClient_; }

    // Keeps what the extension hands to WriteClient: *bytes bytes at
    // `buffer`, left out when the extension may not read them.
    void Keep(const void* buffer, const DWORD* bytes) noexcept;
    // A copy of what the extension wrote so far.
    TWebPageCapture Output() const;

    // Runs `answer` with the control block and the server's own WriteClient
    // while the request is still being served, which it then stays until
    // `answer` returns; false, without running it, once the request is over
    // (the server may have freed its block).
    bool Answer(const std::function<bool(EXTENSION_CONTROL_BLOCK& block, TWriteClient serverWriteClient)>& answer);
    // The request is over; waits for an answer being written.
    void End();

private:
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    EXTENSION_CONTROL_BLOCK* block_;  // null once the request is over
    const TWriteClient serverWriteClient_;
    const DWORD threadID_;
    const HCONN connection_;
    TWebPageCapture output_;
};

// The request of `block`, served by the calling thread for the life of the
// scope: the block's WriteClient is `replacement` meanwhile, and the
// server's own again at the end. A request that cannot be recorded (no
// memory) is served all the same, unrecorded.
class TISAPIRequestScope {
public:
    TISAPIRequestScope(EXTENSION_CONTROL_BLOCK& block, TWriteClient replacement) noexcept;
    ~TISAPIRequestScope();
    TISAPIRequestScope(const TISAPIRequestScope&) = delete;
    TISAPIRequestScope& operator=(const TISAPIRequestScope&) = delete;

private:
    EXTENSION_CONTROL_BLOCK& block_;
    std::shared_ptr<TISAPIRequest> request_;
};

// The request being served on `connection`; null when there is none.
std::shared_ptr<TISAPIRequest> ISAPIRequestOfConnection(HCONN connection) noexcept;
// The latest request that thread `threadID` began and serves still; null
// when there is none.
std::shared_ptr<TISAPIRequest> ISAPIRequestOfThread(DWORD threadID) noexcept;
// The server's own WriteClient of the latest request begun: for a call
// that reaches the replacement after its request's end, through a copy of
// the block's pointer. Null before any request.
TWriteClient LastServerWriteClient() noexcept;

}  // namespace crashreport
