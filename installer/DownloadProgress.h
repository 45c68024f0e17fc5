#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace installer {

// A value rounded to two decimals and written with the pattern ".00": no
// leading zero (0.5 gives ".50", 0 gives ".00", 12.345 gives "12.35"). A
// value that rounds to zero carries no sign.
struct TwoDecimals {
    int64_t hundredths;  // the value × 100, rounded half away from zero
    std::string text;
};
TwoDecimals FormatTwoDecimals(double value);

// What one sampled work event shows.
struct WorkSample {
    // lParam of the speed message: the speed text's digits without its
    // point (KB/s × 100); nothing when the speed text is ".00".
    std::optional<int32_t> speed;
    // The bytes fetched (the progress-bar message carries them in the bar's
    // units).
    int64_t fetched = 0;
    std::wstring sizeText;       // e.g. "0.53MB/12.34MB"
    std::wstring remainingText;  // "hh:nn:ss"
};

struct WorkEventResult {
    std::optional<WorkSample> sample;
    // lParam of the percentage message; nothing while the total is 0.
    std::optional<int32_t> percentage;
};

// The progress arithmetic of the HTTP client's work events: every 25th
// event (the first one included) samples the speed, the size text and the
// remaining time; every event gives the percentage.
class WorkProgress {
public:
    // `now` is a date-time in days (whole days since 30 December 1899),
    // `fetched` the bytes fetched over all files and `total` the sum of all
    // file sizes.
    WorkEventResult WorkEvent(double now, int64_t fetched, int64_t total);

private:
    int64_t LastWorkBytes = 0;
    double LastWorkTime = 0;
    int32_t WorkEventCount = 1;
};

// Which percentages the worker posts. Each message wakes the main thread,
// and on a fast link the percentage changes every few milliseconds: a new
// one goes out at most every kPercentageEveryMs, the last one held back
// when asked (a pause), and 100 every time, as its handler also resets the
// remaining time that a sample may have changed since. A percentage the
// window shows already is not posted again.
class PercentagePosts {
public:
    static constexpr uint64_t kPercentageEveryMs = 100;

    // The percentage to post now for this work event's, if any.
    std::optional<int32_t> Next(int32_t percentage, uint64_t nowMs);
    // The newest percentage held back, which is to be posted now.
    std::optional<int32_t> Held(uint64_t nowMs);

private:
    std::optional<int32_t> Post(int32_t percentage, uint64_t nowMs);

    int32_t posted_ = -1;
    uint64_t postedAtMs_ = 0;
    std::optional<int32_t> held_;
};

// "0.53MB/12.34MB"; "0MB/12.34MB" for an amount that rounds to 0.00 MB.
std::wstring SizeText(int64_t fetched, int64_t total);
// A duration as a time of day, "hh:nn:ss" (hours wrap at 24).
std::wstring TimeOfDayText(double seconds);
// The speed label for the speed message's value (KB/s × 100).
std::wstring SpeedText(int32_t value);
// Ceiling of fetched / total × 100.
int32_t Percentage(int64_t fetched, int64_t total);

// The progress bar counts in signed 32-bit units, and a message carries a
// 32-bit value: a maximum past that range is counted in units of as many
// bytes as it takes to fit (1 below 2 GiB).
int64_t ProgressBarUnit(int64_t progressMax);
// `bytes` in the bar's units.
int32_t ToProgressBar(int64_t bytes, int64_t progressMax);

// What the percentage message does to the window.
struct InstallProgressView {
    std::wstring percentText;                   // lbl16
    std::optional<std::wstring> remainingText;  // lbl15, when it changes
    bool showsInstallDisplay = false;           // the download has reached 100%
    bool fillsBar = false;                      // the install step has ended
    bool repaintsAtOnce = false;                // an install stage: shown before the step goes on
};
InstallProgressView ViewOfInstallProgress(int32_t value);

}  // namespace installer
