/*
 * Converts between the DOS date-times of zip entries, read as local time, and the UTC times the
 * file system keeps. Both directions go through SYSTEMTIME using the current time zone's rules for
 * the date concerned. A failure in any Windows conversion step gives nothing.
 */
#include "ziplib/DosFileTimes.h"

#include "framework/CodePage.h"

namespace ziplib {

std::optional<FILETIME> DosDateTimeToUtc(uint32_t dosDateTime) {
    SYSTEMTIME local = {};
    local.wYear = static_cast<WORD>((dosDateTime >> 25) + 1980);
    local.wMonth = static_cast<WORD>((dosDateTime >> 21) & 0x0F);
    local.wDay = static_cast<WORD>((dosDateTime >> 16) & 0x1F);
    // Fields are not checked here; a value such as month 0 or hour 24 makes a conversion call
    // fail, and the result is then nothing.
    local.wHour = static_cast<WORD>((dosDateTime >> 11) & 0x1F);
    local.wMinute = static_cast<WORD>((dosDateTime >> 5) & 0x3F);
    local.wSecond = static_cast<WORD>((dosDateTime & 0x1F) * 2);
    SYSTEMTIME utc;
    FILETIME result;
    // The time zone's rules for that date, daylight saving included.
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &result)) {
        return std::nullopt;
    }
    return result;
}

std::optional<uint32_t> FileDosDateTime(const std::string& fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(framework::Cp936ToWide(fileName).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    SYSTEMTIME utc;
    SYSTEMTIME local;
    FILETIME localTime;
    WORD date = 0;
    WORD time = 0;
    if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) || !SystemTimeToFileTime(&local, &localTime) ||
        !FileTimeToDosDateTime(&localTime, &date, &time)) {
        return std::nullopt;
    }
    // The date goes in the high word and the time in the low word, the same layout that
    // CheckDosDateTime reads.
    return static_cast<uint32_t>(date) << 16 | time;
}

}  // namespace ziplib
