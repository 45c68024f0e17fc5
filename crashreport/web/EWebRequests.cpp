/*
 * Records what web programs write, for the crash reporter to read. A CGI program's output goes
 * into one process-wide capture with its own SRW lock. Each ISAPI request gets a shared
 * TISAPIRequest that TISAPIRequestScope adds to a list on entry and removes on exit, swapping the
 * block's WriteClient in between. Lookups by connection or thread take the list's shared lock,
 * search newest first and hand out shared pointers, so a request found stays alive after it leaves
 * the list.
 */
#include "crashreport/web/EWebRequests.h"

#include "crashreport/machinecode/ECoreMemory.h"
#include "framework/SlimLockHold.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string_view>
#include <vector>

namespace crashreport {
namespace {

// Keeps what fits, when the program may read it: the copy must never fault
// in the program's write. Past the cap nothing is read.
void KeepReadable(TWebPageCapture& output, const void* buffer, DWORD count) noexcept {
    // Only the bytes that will be kept are probed. With Room 10 and count 100, 10 bytes are
    // checked and Append counts 100 but reads 10. Once the cap is reached nothing is probed and
    // the write is only counted; an unreadable block is not counted at all.
    const size_t read = std::min<size_t>(count, output.Room());
    if (read > 0 && !IsValidBlockAddr(buffer, static_cast<uint32_t>(read))) return;
    try {
        output.Append(std::string_view(static_cast<const char*>(buffer), count));
    } catch (const std::bad_alloc&) {
        // The page is kept only for the report; the program's write matters
        // more, and goes on.
    }
}

// Writers take Lock exclusively; CGIOutput takes it shared for its copy.
struct TCGIOutput {
    SRWLOCK Lock = SRWLOCK_INIT;
    TWebPageCapture Output;
};

TCGIOutput& CGIStandardOutput() {
    // Built on first use, in whichever thread reaches it first.
    static TCGIOutput output;
    return output;
}

struct TISAPIRequests {
    SRWLOCK Lock = SRWLOCK_INIT;
    std::vector<std::shared_ptr<TISAPIRequest>> Served;
    // Atomic: it is stored outside the list's lock and read from any thread.
    std::atomic<TWriteClient> LastServerWriteClient{nullptr};
};

TISAPIRequests& ISAPIRequests() {
    static TISAPIRequests requests;
    return requests;
}

template <typename Test>
std::shared_ptr<TISAPIRequest> LatestServed(Test test) noexcept {
    TISAPIRequests& requests = ISAPIRequests();
    const framework::SharedHold hold(requests.Lock);
    // Searched from the back, so among several matches the latest one added is found.
    const auto found = std::find_if(requests.Served.rbegin(), requests.Served.rend(),
                                    [&](const std::shared_ptr<TISAPIRequest>& request) { return test(*request); });
    return found == requests.Served.rend() ? nullptr : *found;
}

}  // namespace

void KeepCGIOutput(const void* buffer, DWORD count) noexcept {
    TCGIOutput& output = CGIStandardOutput();
    const framework::ExclusiveHold hold(output.Lock);
    KeepReadable(output.Output, buffer, count);
}

TWebPageCapture CGIOutput() {
    TCGIOutput& output = CGIStandardOutput();
    const framework::SharedHold hold(output.Lock);
    return output.Output;
}

void TISAPIRequest::Keep(const void* buffer, const DWORD* bytes) noexcept {
    // The count pointer is the extension's own, so it is probed before it is read.
    if (!IsValidBlockAddr(bytes, sizeof *bytes)) return;
    const framework::ExclusiveHold hold(lock_);
    KeepReadable(output_, buffer, *bytes);
}

TWebPageCapture TISAPIRequest::Output() const {
    const framework::SharedHold hold(lock_);
    return output_;
}

bool TISAPIRequest::Answer(
    const std::function<bool(EXTENSION_CONTROL_BLOCK& block, TWriteClient serverWriteClient)>& answer) {
    const framework::ExclusiveHold hold(lock_);
    // The lock stays held while `answer` runs, so End waits for it. Once block_ is null, `answer`
    // is not called.
    return block_ && answer(*block_, serverWriteClient_);
}

void TISAPIRequest::End() {
    const framework::ExclusiveHold hold(lock_);
    block_ = nullptr;
}

TISAPIRequestScope::TISAPIRequestScope(EXTENSION_CONTROL_BLOCK& block, TWriteClient replacement) noexcept
    : block_(block) {
    TISAPIRequests& requests = ISAPIRequests();
    try {
        // The request must be recorded before WriteClient is replaced. If make_shared or push_back
        // throws, request_ stays null, the block keeps the server's WriteClient and the destructor
        // does nothing.
        auto request = std::make_shared<TISAPIRequest>(block, GetCurrentThreadId());
        const framework::ExclusiveHold hold(requests.Lock);
        requests.Served.push_back(request);
        // Moved only after push_back has succeeded, so request_ is set only for a listed request.
        request_ = std::move(request);
    } catch (const std::bad_alloc&) {
        // Served unrecorded: a crash of it finds no control block, and its
        // page is not kept.
        return;
    }
    requests.LastServerWriteClient = block.WriteClient;
    block.WriteClient = replacement;
}

TISAPIRequestScope::~TISAPIRequestScope() {
    if (!request_) return;
    // The order matters. WriteClient is restored first; End then waits for an error page another
    // thread may be writing; only then does the request leave the list, before the server may free
    // the block.
    block_.WriteClient = request_->ServerWriteClient();
    request_->End();
    TISAPIRequests& requests = ISAPIRequests();
    const framework::ExclusiveHold hold(requests.Lock);
    // Removes by pointer, so only this scope's own request goes.
    std::erase(requests.Served, request_);
}

std::shared_ptr<TISAPIRequest> ISAPIRequestOfConnection(HCONN connection) noexcept {
    return LatestServed([&](const TISAPIRequest& request) { return request.Connection() == connection; });
}

std::shared_ptr<TISAPIRequest> ISAPIRequestOfThread(DWORD threadID) noexcept {
    return LatestServed([&](const TISAPIRequest& request) { return request.ThreadID() == threadID; });
}

TWriteClient LastServerWriteClient() noexcept { return ISAPIRequests().LastServerWriteClient.load(); }

}  // namespace crashreport
