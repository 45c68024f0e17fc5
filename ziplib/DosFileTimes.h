#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

// The DOS date-times of zip entries (local time) against the times the file
// system keeps (UTC), by the time zone's rules for each date.
namespace ziplib {

// The UTC time of a DOS date-time read as local time; nothing when the
// fields do not form a date.
std::optional<FILETIME> DosDateTimeToUtc(uint32_t dosDateTime);
// The last-write time of a file (code page 936 name) as a local DOS
// date-time; nothing when it cannot be read.
std::optional<uint32_t> FileDosDateTime(const std::string& fileName);

}  // namespace ziplib
