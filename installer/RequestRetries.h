#pragma once

// When the download worker tries a request again, and how long it waits
// first.

#include "framework/HttpClient.h"
#include "installer/DownloadLimits.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace installer {

// A failure that another attempt may mend: a broken or timed-out
// connection, a 5xx answer, a file that changed on the server while it was
// fetched.
struct Transient {
    // How long a 503 answer asks to wait, when it says.
    std::optional<int64_t> retryAfterSeconds;
};
// Nothing for a failure that no other attempt can mend (any other answer, a
// bad URL, a file that is no package).
std::optional<Transient> TransientFailure(std::exception_ptr failure);

// The wait before the next attempt, after `failures` failed attempts in a
// row, the last of which `brought` new bytes or not.
uint32_t RetryDelayMs(const DownloadLimits& limits, const Transient& transient, bool brought, int failures);

// HEAD of `url`, tried again as `limits` say while its failures are
// transient; the last failure is thrown when the tries are used up.
framework::HttpResponse HeadWithRetries(framework::HttpClient& client, const std::string& url,
                                        const DownloadLimits& limits);

}  // namespace installer
