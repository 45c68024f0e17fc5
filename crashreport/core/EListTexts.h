#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Column texts of the Modules and Processes displays. Pure functions over
// 8-bit text in code page 936.
namespace crashreport {

// The folder of `fileName` without its final "\" (kept after a drive's ":")
// and without a leading "\??\": "\??\C:\Windows\x.dll" gives "C:\Windows",
// "C:\x.dll" gives "C:\".
std::string CleanFileDir(std::string_view fileName);

// Bytes / 1024, rounded half up, followed by " Kb"; '' for 0.
std::string SizeToKbText(uint32_t bytes);

// The version cut after its second dot followed by "x" ("1.2.3.4" gives
// "1.2.x"); a version with fewer than two dots unchanged.
std::string VersionToMask(std::string_view version);

// "Low", "Below-Normal", "Normal", "Above-Normal", "High" or "Real-Time" for
// a Windows priority-class value; '' for any other value.
std::string PriorityClassToText(uint32_t priorityClass);

// `n` in decimal, "??" for 0 (a count that could not be read).
std::string NumberOrUnknown(uint32_t n);

// "major.minor.release.build" of a fixed file version; '' for 0.0.0.0.
std::string FileVersionToText(uint32_t versionMS, uint32_t versionLS);

}  // namespace crashreport
