#pragma once

#include "framework/HttpClient.h"

#include <cstdint>

namespace installer {

// How long the download worker waits and how often it tries again.
struct DownloadLimits {
    framework::HttpTimeouts Timeouts;
    int MaxRedirects = 5;
    // Failed attempts at a file in a row that are tried again (a broken or
    // timed-out connection, a 5xx answer). An attempt that brought new bytes
    // before it failed starts the count again, so a link that drops now and
    // then never ends a download that moves on.
    int MaxRetries = 4;
    // The wait before trying again after an attempt that brought nothing;
    // it doubles with each such attempt. An attempt that brought bytes is
    // followed at once.
    uint32_t FirstRetryDelayMs = 1000;
    // Caps the doubling and a 503 answer's Retry-After.
    uint32_t MaxRetryDelayMs = 30000;
};

}  // namespace installer
