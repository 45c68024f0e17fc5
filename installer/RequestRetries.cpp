/*
 * Sorts failures into those worth another attempt and works out the wait before it, and
 * HeadWithRetries joins the two around a HEAD request. TransientFailure rethrows the captured
 * exception to sort it by type. RetryDelayMs takes a wait the server named, else doubles a first
 * delay per failure, and both are capped at the maximum.
 */
#include "installer/RequestRetries.h"

#include "installer/PieceAnswer.h"

#include <windows.h>

#include <algorithm>

namespace installer {
namespace {

// 5xx: the server's own trouble, which may pass.
constexpr int kFirstServerError = 500;
// The delay stops doubling long before its shift could overflow.
constexpr int kMaxDoublings = 20;

}  // namespace

// The clauses are tried in order, and FileChanged must come before the catch-all, which would
// count it as permanent.
std::optional<Transient> TransientFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const framework::HttpTransportError&) {
        return Transient{};
    } catch (const FileChanged&) {
        return Transient{};
    } catch (const framework::HttpError& error) {
        // A status below 500, such as 404, counts as permanent.
        if (error.StatusCode() < kFirstServerError) return std::nullopt;
        const int64_t seconds = RetryAfterSeconds(error.Response().RetryAfter);
        // A negative value means no readable delay, so none is kept and the doubling applies
        // instead.
        return Transient{seconds >= 0 ? std::optional<int64_t>(seconds) : std::nullopt};
    } catch (...) {
        return std::nullopt;
    }
}

uint32_t RetryDelayMs(const DownloadLimits& limits, const Transient& transient, bool brought, int failures) {
    if (transient.retryAfterSeconds) {
        // For example, Retry-After 120 with a cap of 60000 ms gives 60000.
        return static_cast<uint32_t>(std::min<int64_t>(*transient.retryAfterSeconds * 1000, limits.MaxRetryDelayMs));
    }
    // A failed attempt that still brought new bytes is tried again at once.
    if (brought) return 0;
    // With FirstRetryDelayMs 500 and failures 3, two doublings give 2000 ms. `failures` must be at
    // least 1, or the shift is negative.
    const int doublings = std::min(failures - 1, kMaxDoublings);
    return static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(limits.FirstRetryDelayMs) << doublings, limits.MaxRetryDelayMs));
}

framework::HttpResponse HeadWithRetries(framework::HttpClient& client, const std::string& url,
                                        const DownloadLimits& limits) {
    // `failures` counts the attempt under way, so with MaxRetries 3 the fourth failure is thrown:
    // at most MaxRetries + 1 attempts.
    for (int failures = 1;; ++failures) {
        try {
            return client.Head(url);
        } catch (...) {
            const std::optional<Transient> transient = TransientFailure(std::current_exception());
            // The bare throw passes on the original exception unchanged.
            if (!transient || failures > limits.MaxRetries) throw;
            // A HEAD brings no body bytes, hence false. Sleep blocks the calling thread.
            Sleep(RetryDelayMs(limits, *transient, false, failures));
        }
    }
}

}  // namespace installer
