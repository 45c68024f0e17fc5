/*
 * Turns the HTTP client's byte counts into what the download window shows. WorkProgress samples
 * speed, size and remaining time on every 25th event and gives a percentage on every one.
 * PercentagePosts then decides which of those percentages go out as messages, and the text helpers
 * format the sampled values. The speed message carries KB/s × 100, which SpeedText turns back into
 * a label. ViewOfInstallProgress reads the same percentage message, where 100 switches to the
 * install display and the InstallStage values pick fixed texts.
 */
#include "installer/DownloadProgress.h"

#include "installer/InstallWindow.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace installer {
namespace {

// Converts the difference of two day-based date-times into seconds.
constexpr double kSecondsPerDay = 24 * 3600;
// With WorkEventCount starting at 1, the events whose count mod 25 is 1 are sampled: the 1st,
// 26th, 51st and so on.
constexpr int32_t kSampleEvery = 25;
// TimeOfDayText wraps durations at this, so 25 hours shows as 01:00:00.
constexpr int64_t kMillisecondsPerDay = 86400000;
// The percentage of a complete download; its message also switches the
// window to the install display.
constexpr int32_t kDownloadComplete = 100;
// The speed message's value (KB/s × 100) from which the speed shows in MB/s.
constexpr int32_t kMegabytesSpeedFrom = 100000;

// Widens byte by byte, which holds for the ASCII digits, points, signs and unit letters these
// texts are made of.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Hundredths written as a general number: as few decimals as needed
// (1234 gives "12.34", 1230 "12.3", 1200 "12").
std::string GeneralHundredths(int64_t hundredths) {
    const bool negative = hundredths < 0;
    // Sign and magnitude are split so that the remainder is never negative: -150 gives "-1.5".
    const int64_t magnitude = negative ? -hundredths : hundredths;
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 100);
    const int64_t fraction = magnitude % 100;
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        // The tens digit is written even when it is zero (1205 gives "12.05"), while a zero units
        // digit is dropped (1230 gives "12.3").
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text;
}

// The install step's stages on the percentage message; the last one fills
// the progress bar.
struct InstallStageView {
    // Matched against the percentage message's value through the enum's integer value.
    InstallStage stage;
    const wchar_t* percentText;
    const wchar_t* remainingText;
};
// A value that matches none of these entries shows as a plain percentage.
constexpr InstallStageView kInstallStages[] = {
    {InstallStage::Begun, L"(30%)", L"00:00:31"},
    {InstallStage::Unpacked, L"(60%)", L"00:00:20"},
    {InstallStage::IdentityWritten, L"(90%)", L"00:00:15"},
    {InstallStage::Recorded, L"(95%)", L"00:00:10"},
    {InstallStage::Finished, L"(100%)", L"00:00:01"},
};

// The text comparison the size and speed texts make: of the ".00" pattern's
// texts only those of values below 1 (".53") sort before "1".
bool SortsBeforeOne(std::string_view text) { return text.compare("1") < 0; }

}  // namespace

TwoDecimals FormatTwoDecimals(double value) {
    // The text is built from the rounded integer, so it always agrees with hundredths; 0.5 gives
    // 50 and ".50".
    const int64_t hundredths = std::llround(value * 100);
    const int64_t magnitude = std::llabs(hundredths);
    std::string text = hundredths < 0 ? "-" : "";
    // The whole part is left out below 1, which gives the ".00" pattern; -0.5 gives "-.50".
    if (magnitude >= 100) text += std::to_string(magnitude / 100);
    text += '.';
    text += static_cast<char>('0' + magnitude % 100 / 10);
    text += static_cast<char>('0' + magnitude % 10);
    return {hundredths, text};
}

WorkEventResult WorkProgress::WorkEvent(double now, int64_t fetched, int64_t total) {
    WorkEventResult result;
    if (WorkEventCount % kSampleEvery == 1) {
        // On the first sample LastWorkTime is still 0, so this span covers the whole date value
        // and the first speed comes out near 0.
        double seconds = (now - LastWorkTime) * kSecondsPerDay;
        // Two samples within one tick of the clock.
        if (seconds == 0) seconds = 0.5;
        // A speed in KB/s: 512,000 bytes over 0.5 s is 1000 KB/s, which gives 100000 hundredths.
        const TwoDecimals speed = FormatTwoDecimals(static_cast<double>(fetched - LastWorkBytes) / 1024 / seconds);
        WorkSample sample;
        if (speed.hundredths != 0) sample.speed = static_cast<int32_t>(speed.hundredths);
        // A speed too small to show counts as 1 KB/s for the remaining time.
        const double shownSpeed = speed.hundredths != 0 ? speed.hundredths / 100.0 : 1.0;
        sample.fetched = fetched;
        sample.sizeText = SizeText(fetched, total);
        // 10,240 KB left at 100 KB/s gives 102.4 s, shown as "00:01:42".
        sample.remainingText = TimeOfDayText(static_cast<double>(total - fetched) / 1024 / shownSpeed);
        result.sample = std::move(sample);
        LastWorkBytes = fetched;
        LastWorkTime = now;
    }
    ++WorkEventCount;
    // Percentage divides by total, so a zero total yields no percentage.
    if (total != 0) result.percentage = Percentage(fetched, total);
    return result;
}

std::optional<int32_t> PercentagePosts::Next(int32_t percentage, uint64_t nowMs) {
    // A repeat of what is already posted is dropped, and it also cancels any held value because
    // the window shows it already. 100 is never dropped.
    if (percentage == posted_ && percentage != kDownloadComplete) {
        held_.reset();
        return std::nullopt;
    }
    // Within 100 ms of the last post the value is held instead; before the first post, posted_ is
    // -1 and nothing is held. For example, after a post at 1000 ms, 57 arriving at 1050 ms is held
    // and 58 arriving at 1100 ms is posted.
    if (percentage != kDownloadComplete && posted_ >= 0 && nowMs - postedAtMs_ < kPercentageEveryMs) {
        held_ = percentage;
        return std::nullopt;
    }
    return Post(percentage, nowMs);
}

// After a post nothing is held, so a second call returns nothing.
std::optional<int32_t> PercentagePosts::Held(uint64_t nowMs) {
    if (!held_) return std::nullopt;
    return Post(*held_, nowMs);
}

std::optional<int32_t> PercentagePosts::Post(int32_t percentage, uint64_t nowMs) {
    // Records the value and its time, from which the next call to Next measures the 100 ms gap.
    posted_ = percentage;
    postedAtMs_ = nowMs;
    held_.reset();
    return percentage;
}

std::wstring SizeText(int64_t fetched, int64_t total) {
    // Both amounts are in MiB (1024 × 1024 bytes), each with two decimals.
    const std::string done = FormatTwoDecimals(static_cast<double>(fetched) / 1024 / 1024).text;
    const std::string all = FormatTwoDecimals(static_cast<double>(total) / 1024 / 1024).text;
    if (done == ".00") return Widen("0MB/" + all + "MB");
    // A value below 1 such as ".53" gets its leading zero back, giving "0.53MB".
    if (SortsBeforeOne(done)) return Widen("0" + done + "MB/" + all + "MB");
    return Widen(done + "MB/" + all + "MB");
}

std::wstring TimeOfDayText(double seconds) {
    // A negative duration counts as positive. For example, 90061.4 s gives 90,061,400 ms, which
    // wraps to 3,661,400 ms and shows as "01:01:01".
    const int64_t milliseconds = std::llabs(std::llround(seconds * 1000)) % kMillisecondsPerDay;
    const int64_t totalSeconds = milliseconds / 1000;
    // Eight characters, "hh:nn:ss". Hours stay below 24 after the wrap, so two digits suffice; the
    // ninth slot is never written or returned.
    wchar_t text[9];
    const int64_t parts[] = {totalSeconds / 3600, totalSeconds / 60 % 60, totalSeconds % 60};
    for (int i = 0; i < 3; ++i) {
        text[i * 3] = static_cast<wchar_t>(L'0' + parts[i] / 10);
        text[i * 3 + 1] = static_cast<wchar_t>(L'0' + parts[i] % 10);
        if (i < 2) text[i * 3 + 2] = L':';
    }
    return std::wstring(text, 8);
}

std::wstring SpeedText(int32_t value) {
    if (value == 0) return L"0KB/S";
    // Below 1000 KB/s the value is shown in general form: 51234 gives "512.34KB/S".
    if (value < kMegabytesSpeedFrom) return Widen(GeneralHundredths(value) + "KB/S");
    // From 1000 KB/s the label is in MiB/s: 150000 gives 1500 / 1024, which shows as "1.46MB/S".
    const std::string megabytes = FormatTwoDecimals(value / 100.0 / 1024).text;
    // 1000 KB/s reads ".98" and shows as 1MB/S.
    if (SortsBeforeOne(megabytes)) return L"1MB/S";
    return Widen(megabytes + "MB/S");
}

int32_t Percentage(int64_t fetched, int64_t total) {
    // A ceiling built on integer division: fetched 1 and total 3 give 100 / 3 = 33 with remainder
    // 1, so 34. C++ division truncates toward zero, so the sign test rounds up only when the exact
    // quotient is positive.
    const int64_t numerator = fetched * 100;
    int64_t quotient = numerator / total;
    if (numerator % total != 0 && (numerator < 0) == (total < 0)) ++quotient;
    return static_cast<int32_t>(quotient);
}

int64_t ProgressBarUnit(int64_t progressMax) {
    constexpr int64_t kBarRange = std::numeric_limits<int32_t>::max();
    // The ceiling of max / INT32_MAX: a maximum of 5,000,000,000 gives a unit of 3, so any byte
    // count up to the maximum fits in 32 bits.
    return progressMax <= kBarRange ? 1 : (progressMax + kBarRange - 1) / kBarRange;
}

int32_t ToProgressBar(int64_t bytes, int64_t progressMax) {
    return static_cast<int32_t>(bytes / ProgressBarUnit(progressMax));
}

InstallProgressView ViewOfInstallProgress(int32_t value) {
    InstallProgressView view;
    // 100 marks the download's end, not an install stage.
    if (value == kDownloadComplete) {
        // The install display starts its own count from 0%.
        view.percentText = L"(0%)";
        view.remainingText = L"00:00:40";
        view.showsInstallDisplay = true;
        return view;
    }
    for (const InstallStageView& stage : kInstallStages) {
        if (static_cast<int32_t>(stage.stage) != value) continue;
        view.percentText = stage.percentText;
        view.remainingText = stage.remainingText;
        view.fillsBar = stage.stage == InstallStage::Finished;
        view.repaintsAtOnce = true;
        return view;
    }
    // Any other value, including download percentages 0 to 99, shows as "(n%)" and leaves the
    // remaining time unchanged.
    view.percentText = L"(" + std::to_wstring(value) + L"%)";
    return view;
}

}  // namespace installer
