/*
 * Turns times, spans, numbers and text into the strings reports use. Time values pass through
 * SplitTime, which uses CivilFromDays to split a TDateTime into a calendar date, a weekday and the
 * second of the day. The escaping functions chain ReplaceAll calls in a fixed order.
 */
#include "crashreport/core/ETextHelpers.h"

#include "crashreport/core/ECoreText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace crashreport {
namespace {

constexpr int64_t kMillisecondsPerDay = 86'400'000;

std::string CountedUnit(int64_t count, const char* unit) {
    // Counts 0 and 1 keep the singular unit word.
    return std::to_string(count) + " " + unit + (count >= 2 ? "s" : "");
}

struct CivilDate {
    int year;
    unsigned month;
    unsigned day;
};

// Gregorian date of a day count since 1970-01-01 (H. Hinnant's
// days-to-civil algorithm).
CivilDate CivilFromDays(int64_t z) {
    // Shifts the count so that day 0 starts a 400-year era of 146097 days; the era of a negative
    // count is rounded down, not toward zero.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(yoe + era * 400 + (month <= 2)), month, day};
}

}  // namespace

std::string IfThenStr(bool condition, std::string_view value) {
    return condition ? std::string(value) : std::string();
}

std::string RemoveControlChars(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    bool inRun = false;
    for (const char c : text) {
        // Compared as unsigned, so that bytes from 128 up, such as code page 936 lead and trail
        // bytes, are kept rather than taken for control characters.
        const bool control = static_cast<unsigned char>(c) < 32;
        if (!control) {
            result.push_back(c);
        } else if (!inRun) {
            result.push_back(' ');
        }
        // Remembering whether the last byte was a control character collapses a run such as CR LF
        // into the single blank written for its first byte.
        inRun = control;
    }
    return result;
}

std::string PadRight(std::string_view text, size_t width) {
    std::string result(text);
    if (result.size() < width) result.append(width - result.size(), ' ');
    return result;
}

std::string DurationToText(double days) {
    // Rounding to whole milliseconds first: 1 h 2 min 5 s gives 3,725,000, so hours 1, minutes 2
    // and seconds 5 give "1 hour, 2 minutes, 5 seconds".
    const int64_t total = std::llround(days * kMillisecondsPerDay);
    const int64_t wholeDays = total / kMillisecondsPerDay;
    const int64_t hours = total / 3'600'000 % 24;
    const int64_t minutes = total / 60'000 % 60;
    const int64_t seconds = total / 1000 % 60;
    std::string text;
    if (wholeDays > 0) text += CountedUnit(wholeDays, "day") + ", ";
    if (hours > 0) text += CountedUnit(hours, "hour") + ", ";
    if (minutes > 0) text += CountedUnit(minutes, "minute") + ", ";
    return text + CountedUnit(seconds, "second");
}

std::string HexText(uint64_t value, int digits) {
    char text[24];
    // The width pads with zeros to at least `digits` characters; the 24-byte buffer holds any
    // 16-digit value, and snprintf cuts longer padding to 23 characters.
    std::snprintf(text, sizeof(text), "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string TextToHTML(std::string_view text) {
    // The ampersand goes first, so that the ampersands of the entities added after it are not
    // escaped again.
    std::string html = ReplaceAll(text, "&", "&amp;");
    html = ReplaceAll(html, "\"", "&quot;");
    html = ReplaceAll(html, "'", "&#039;");
    html = ReplaceAll(html, "<", "&lt;");
    html = ReplaceAll(html, ">", "&gt;");
    html = ReplaceAll(html, "  ", "&nbsp;&nbsp;");
    return ReplaceAll(html, "\r\n", "<br>\r\n");
}

std::string TextToRTF(std::string_view text) {
    // Backslashes go first, so that those added before braces and in \par are not doubled.
    std::string rtf = ReplaceAll(text, "\\", "\\\\");
    rtf = ReplaceAll(rtf, "{", "\\{");
    rtf = ReplaceAll(rtf, "}", "\\}");
    return ReplaceAll(rtf, "\r\n", "\\par\r\n");
}

namespace {

struct SplitDateTime {
    CivilDate date;
    int64_t weekday;  // 0 for Sunday
    int64_t seconds;  // of the day
};

// The double modulo keeps the weekday in 0..6 for negative days: day -1 gives ((5 % 7) + 7) % 7 =
// 5, a Friday, since day 0 is a Saturday (6).
SplitDateTime SplitTime(TDateTime time) {
    // 1899-12-30, day 0 of TDateTime, is 25569 days before 1970-01-01.
    constexpr int64_t kUnixEpochDay = 25569;
    const int64_t total = std::llround(time * kMillisecondsPerDay);
    int64_t day = total / kMillisecondsPerDay;
    int64_t milliseconds = total % kMillisecondsPerDay;
    // Division truncates toward zero, so a time before day 0 leaves a negative remainder: -0.25
    // gives day 0 and -21,600,000 ms, corrected to day -1 at 64,800,000 ms, 18:00 on 1899-12-29.
    if (milliseconds < 0) {
        milliseconds += kMillisecondsPerDay;
        --day;
    }
    // 1899-12-30 was a Saturday.
    return {CivilFromDays(day - kUnixEpochDay), ((day + 6) % 7 + 7) % 7, milliseconds / 1000};
}

}  // namespace

std::string DateTimeToRFC822(TDateTime localTime, int utcOffsetMinutes) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const SplitDateTime t = SplitTime(localTime);
    // The sign comes from the signed offset and the digits from its absolute value, since offset /
    // 60 and offset % 60 of a negative number would carry minus signs.
    const int offset = std::abs(utcOffsetMinutes);
    char text[64];
    std::snprintf(text, sizeof(text), "%s, %u %s %d %02d:%02d:%02d %c%02d%02d", kDays[t.weekday], t.date.day,
                  kMonths[t.date.month - 1], t.date.year, static_cast<int>(t.seconds / 3600),
                  static_cast<int>(t.seconds / 60 % 60), static_cast<int>(t.seconds % 60),
                  utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string DateTimeToSortableText(TDateTime time) {
    const SplitDateTime t = SplitTime(time);
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02u-%02u %02d:%02d:%02d", t.date.year, t.date.month, t.date.day,
                  static_cast<int>(t.seconds / 3600), static_cast<int>(t.seconds / 60 % 60),
                  static_cast<int>(t.seconds % 60));
    return text;
}

}  // namespace crashreport
