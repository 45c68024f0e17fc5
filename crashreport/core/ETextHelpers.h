#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text conversions for reports, mail headers, web pages and the dialogs'
// rich-edit controls. Pure functions over 8-bit text (code page 936, handled
// byte by byte); the current time and zone are read by the callers.
namespace crashreport {

// Days since 1899-12-30 with the time of day as fraction (as in ECoreFiles.h).
using TDateTime = double;

// `value` when `condition`, else ''.
std::string IfThenStr(bool condition, std::string_view value);

// Each run of characters below 32 becomes one blank.
std::string RemoveControlChars(std::string_view text);

// `text` followed by blanks up to `width` characters; longer text unchanged.
std::string PadRight(std::string_view text, size_t width);

// A span given in days as "2 days, 3 hours, 1 minute, 5 seconds": day, hour
// and minute parts only when above 0, the seconds always; a unit word gets
// "s" from 2 on. The span is counted in whole milliseconds first, so that an
// hour stored as 1/24 day is not shown as 59 minutes and 59 seconds.
std::string DurationToText(double days);

// `value` as upper-case hexadecimal digits, at least `digits` of them
// (addresses and handles in reports: "0040100A").
std::string HexText(uint64_t value, int digits = 8);

// "&", '"', "'", "<", ">", two blanks and CR LF as HTML, in that order.
std::string TextToHTML(std::string_view text);

// "\", "{", "}" escaped and each CR LF turned into "\par" CR LF.
std::string TextToRTF(std::string_view text);

// "Tue, 3 Mar 2015 14:05:09 +0800": `localTime` is the local date and time,
// `utcOffsetMinutes` the zone's offset east of UTC (e.g. 330 gives "+0530",
// -210 gives "-0330").
std::string DateTimeToRFC822(TDateTime localTime, int utcOffsetMinutes);

// "2014-06-10 08:05:09" (yyyy-mm-dd hh:nn:ss).
std::string DateTimeToSortableText(TDateTime time);

}  // namespace crashreport
