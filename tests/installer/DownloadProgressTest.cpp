/*
 * Tests the download window's formatting and pacing helpers without a window. It covers the
 * two-decimal form behind the size texts; the speed, size and time texts; the rounded-up
 * percentage; WorkProgress, which turns each work event into a percentage and the first and every
 * 25th after it into a sample; ViewOfInstallProgress, which maps a posted value to label texts;
 * and PercentagePosts, which paces percentage messages. Each test walks a table of cases and names
 * the row with SCOPED_TRACE, so a failure points at it.
 */
#include "installer/DownloadProgress.h"

#include "framework/CodePage.h"

#include <gtest/gtest.h>

namespace installer {
namespace {

// Rounding is to hundredths, half up, so 0.005 gives .01 and 12.346 gives 12.35. The hundredths
// field carries the rounded value as an integer, and 999.999 carries over to 100000, printed
// 1000.00. A negative value that rounds to zero hundredths, like -0.001, prints as .00.
TEST(DownloadProgressTest, TwoDecimalsHaveNoLeadingZeroAndNoSignOnZero) {
    const struct {
        double value;
        const char* text;
        int64_t hundredths;
    } cases[] = {
        {0, ".00", 0},         {0.004, ".00", 0},    {0.005, ".01", 1},
        {0.5, ".50", 50},      {0.98, ".98", 98},    {12.346, "12.35", 1235},
        {999.999, "1000.00", 100000}, {1234567.891, "1234567.89", 123456789},
        {-0.5, "-.50", -50},   {-0.001, ".00", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TwoDecimals formatted = FormatTwoDecimals(c.value);
        EXPECT_EQ(formatted.text, c.text);
        EXPECT_EQ(formatted.hundredths, c.hundredths);
    }
}

// The value counts hundredths of KB/s, so 1234 is 12.34KB/S. Zeros at the end of the decimals are
// dropped, so 1230 shows 12.3 and 1200 shows 12. In MB/S, 1024 KB make 1 MB, so 150000 (1500 KB/s)
// shows 1.46.
TEST(DownloadProgressTest, SpeedLabelTexts) {
    const struct {
        int32_t value;
        const wchar_t* text;
    } cases[] = {
        {0, L"0KB/S"},          {50, L"0.5KB/S"},        {1234, L"12.34KB/S"},   {1230, L"12.3KB/S"},
        {1200, L"12KB/S"},      {99999, L"999.99KB/S"},  {100000, L"1MB/S"},     {150000, L"1.46MB/S"},
        {102400, L"1.00MB/S"},  {1024000, L"10.00MB/S"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(SpeedText(c.value), c.text);
    }
}

// Sizes are in MB of 1048576 bytes, rounded to hundredths: 555745 bytes is 0.53 MB, and exactly
// 1048576 bytes shows 1.00. A fetched amount of zero hundredths prints as a bare 0, while the
// total keeps the FormatTwoDecimals form, so a zero total reads .00MB.
TEST(DownloadProgressTest, SizeTexts) {
    constexpr int64_t kTotal = 12939756;  // 12.34 MB
    const struct {
        int64_t fetched, total;
        const wchar_t* text;
    } cases[] = {
        {555745, kTotal, L"0.53MB/12.34MB"},
        {4000, kTotal, L"0MB/12.34MB"},  // 0.0038 MB rounds to .00
        {0, kTotal, L"0MB/12.34MB"},
        {1048576, kTotal, L"1.00MB/12.34MB"},
        {kTotal, kTotal, L"12.34MB/12.34MB"},
        {1000, 555745, L"0MB/.53MB"},  // only the fetched amount gets its leading 0
        {0, 0, L"0MB/.00MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(framework::WideToUtf8(c.text));
        EXPECT_EQ(SizeText(c.fetched, c.total), c.text);
    }
}

// The seconds show as a clock time that wraps after a day, so 86405 shows 00:00:05. The value
// 9764.6484375 s, the wait for 9999000 bytes at 1024 bytes a second, shows 02:42:44.
TEST(DownloadProgressTest, RemainingTimeIsATimeOfDay) {
    const struct {
        double seconds;
        const wchar_t* text;
    } cases[] = {
        {0, L"00:00:00"},       {59.4, L"00:00:59"},   {0.9996, L"00:00:01"},
        {3661, L"01:01:01"},    {86399, L"23:59:59"},  {86405, L"00:00:05"},
        {9764.6484375, L"02:42:44"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(TimeOfDayText(c.seconds), c.text);
    }
}

// 1 byte of 1000 is 0.1 %, which rounds up to 1. 9950000 of 10000000 is 99.5 %, which rounds up to
// 100 before the file is complete.
TEST(DownloadProgressTest, PercentageIsTheExactCeiling) {
    const struct {
        int64_t fetched, total;
        int32_t percent;
    } cases[] = {
        {0, 10000000, 0},        {1, 1000, 1},   {500, 1000, 50},
        {7, 100, 7},  // 7 / 100 × 100 is 7.000000000000001 in floating point
        {9950000, 10000000, 100},  // the last piece is still running
        {10000000, 10000000, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fetched);
        EXPECT_EQ(Percentage(c.fetched, c.total), c.percent);
    }
}

// Times are day counts, so kSecond is one second as a fraction of a day. Every event carries the
// percentage; here 1000 of 10000000 is 0.01 %, rounded up to 1.
TEST(DownloadProgressTest, WorkEventsSampleEvery25thEventAndPostThePercentageEveryTime) {
    constexpr double kSecond = 1.0 / 86400;
    constexpr double kStart = 46000.25;  // a date-time in days
    constexpr int64_t kTotal = 10000000;
    WorkProgress progress;

    // The first event samples against a previous time of 0: the speed is
    // about 0 and is not posted.
    WorkEventResult first = progress.WorkEvent(kStart, 1000, kTotal);
    ASSERT_TRUE(first.sample);
    EXPECT_FALSE(first.sample->speed);
    EXPECT_EQ(first.sample->fetched, 1000);
    EXPECT_EQ(first.sample->sizeText, L"0MB/9.54MB");
    EXPECT_EQ(first.sample->remainingText, L"02:42:44");  // at 1 KB/s
    EXPECT_EQ(first.percentage, 1);

    for (int event = 2; event <= 25; ++event) {
        SCOPED_TRACE(event);
        // Events 2 to 25 bring no sample, whatever their byte counts.
        const WorkEventResult result = progress.WorkEvent(kStart + kSecond, 1000 + event, kTotal);
        EXPECT_FALSE(result.sample);
        EXPECT_EQ(result.percentage, 1);
    }

    // 204800 bytes in 2 seconds: 100 KB/s.
    const WorkEventResult twentySixth = progress.WorkEvent(kStart + 2 * kSecond, 205800, kTotal);
    ASSERT_TRUE(twentySixth.sample);
    // The speed is in hundredths of KB/s, like SpeedText's input, so 10000 is 100 KB/s. The
    // remaining time is (10000000 − 205800) / 102400 ≈ 95.6 s, shown as 00:01:35, and 205800 of
    // 10000000 is 2.058 %, rounded up to 3.
    EXPECT_EQ(twentySixth.sample->speed, 10000);
    EXPECT_EQ(twentySixth.sample->fetched, 205800);
    EXPECT_EQ(twentySixth.sample->sizeText, L"0.20MB/9.54MB");
    EXPECT_EQ(twentySixth.sample->remainingText, L"00:01:35");
    EXPECT_EQ(twentySixth.percentage, 3);

    // Events 27 to 50 only advance the count, so the 51st is the next to sample.
    for (int event = 27; event <= 50; ++event) progress.WorkEvent(kStart + 2 * kSecond, 205800, kTotal);
    // Within the same clock tick the interval counts as half a second.
    const WorkEventResult sameTick = progress.WorkEvent(kStart + 2 * kSecond, 205800 + 25600, kTotal);
    ASSERT_TRUE(sameTick.sample);
    EXPECT_EQ(sameTick.sample->speed, 5000);  // 25 KB in 0.5 s

    WorkProgress noTotal;
    // With a total of 0 there is no percentage at all.
    EXPECT_FALSE(noTotal.WorkEvent(kStart, 0, 0).percentage);
}

// Download percentages such as 0 and 42 show as they are and leave the remaining text alone. A
// value of 100 switches to the install display at 0 %. Above 100 the value counts tenths of a
// percent, so 300 shows 30 %; each such value sets its own remaining time and repaints at once,
// and only 1000 fills the bar.
TEST(DownloadProgressTest, PercentageMessagesShowTheDownloadAndTheInstallStages) {
    const struct {
        int32_t value;
        const wchar_t* percent;
        const wchar_t* remaining;  // nullptr: unchanged
        bool installDisplay, fillsBar, atOnce;
    } cases[] = {
        {0, L"(0%)", nullptr, false, false, false},
        {42, L"(42%)", nullptr, false, false, false},
        {100, L"(0%)", L"00:00:40", true, false, false},
        {300, L"(30%)", L"00:00:31", false, false, true},
        {600, L"(60%)", L"00:00:20", false, false, true},
        {900, L"(90%)", L"00:00:15", false, false, true},
        {950, L"(95%)", L"00:00:10", false, false, true},
        {1000, L"(100%)", L"00:00:01", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const InstallProgressView view = ViewOfInstallProgress(c.value);
        EXPECT_EQ(view.percentText, c.percent);
        EXPECT_EQ(view.remainingText.has_value(), c.remaining != nullptr);
        // The texts are compared only when both exist; the has_value check above already fails a
        // mismatch.
        if (c.remaining && view.remainingText) {
            EXPECT_EQ(*view.remainingText, c.remaining);
        }
        EXPECT_EQ(view.showsInstallDisplay, c.installDisplay);
        EXPECT_EQ(view.fillsBar, c.fillsBar);
        EXPECT_EQ(view.repaintsAtOnce, c.atOnce);
    }
}

// Next sends a percentage when it differs from the one last shown and 100 ms have passed since the
// last post; otherwise it is held back, while the first value and any 100 go out at once. Held
// returns the newest held value once, and nothing when it equals the shown one. At 1126 the 106 ms
// since 1020 let 3 through; at 1130 the 4 ms since then hold back 2.
TEST(DownloadProgressTest, PercentagesGoOutAtMostEvery100MsButHundredAlwaysAndTheHeldOneWhenAsked) {
    // -1: nothing posted; `held` asks for the one held back instead.
    const struct {
        uint64_t ms;
        int32_t percentage;
        bool held;
        int32_t posted;
    } steps[] = {
        {1000, 0, false, 0},   // the first one goes out at once
        {1005, 1, false, -1},  // too soon after it: held back
        {1010, 2, false, -1},
        {1020, 0, true, 2},    // a pause shows the newest one held back
        {1030, 0, true, -1},   // and nothing twice
        {1125, 2, false, -1},  // the window shows it already
        {1126, 3, false, 3},   // 100 ms on
        {1130, 2, false, -1},  // a restart's lower percentage waits its turn too
        {1140, 3, false, -1},  // back at the one shown: nothing is held
        {1141, 0, true, -1},
        {1150, 100, false, 100},  // 100 at once, and every time
        {1151, 100, false, 100},
        {1400, 4, false, 4},
    };
    PercentagePosts posts;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.ms);
        const std::optional<int32_t> posted =
            step.held ? posts.Held(step.ms) : posts.Next(step.percentage, step.ms);
        EXPECT_EQ(posted.value_or(-1), step.posted);
    }
}

}  // namespace
}  // namespace installer
