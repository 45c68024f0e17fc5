/*
 * Fixes this run's zone from TZ alone, checks once that Windows agrees, and converts between local
 * and UTC file times by adding or subtracting that one offset in 100-nanosecond ticks, with no
 * daylight rules.
 */
#include "tests/support/TestZone.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {
namespace {

// FILETIME counts 100 ns ticks: 60 s times 10,000,000 per second.
constexpr int64_t kTicksPerMinute = 600'000'000;

TestZone ZoneOfThisRun() {
    const char* tz = std::getenv("TZ");
    // Without TZ Wine takes the machine's zone, which the build machines
    // keep at UTC; the check below says so when one does not.
    const std::string name = tz && *tz ? tz : "UTC";
    TestZone zone;
    if (name == "Asia/Shanghai") {
        zone = {name, 8 * 60};
    } else if (name == "UTC") {
        zone = {name, 0};
    } else {
        throw std::runtime_error("TZ=" + name + " is no zone the tests know (UTC or Asia/Shanghai)");
    }
    TIME_ZONE_INFORMATION windows;
    const DWORD kind = GetTimeZoneInformation(&windows);
    // Windows' bias is UTC minus local, so Asia/Shanghai must show -480; daylight time is refused,
    // as the fixed offset would not match it.
    if (kind == TIME_ZONE_ID_INVALID || kind == TIME_ZONE_ID_DAYLIGHT || windows.Bias != -zone.offsetMinutes) {
        throw std::runtime_error("Windows does not run in " + name + " (bias " + std::to_string(windows.Bias) +
                                 " minutes): is the zone installed on the build machine?");
    }
    return zone;
}

int64_t Ticks(const FILETIME& time) {
    return static_cast<int64_t>(static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime);
}

FILETIME FromTicks(int64_t ticks) {
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

}  // namespace

const TestZone& CurrentTestZone() {
    // Computed on first use; if it throws, the next call checks again.
    static const TestZone zone = ZoneOfThisRun();
    return zone;
}

FILETIME LocalToUtc(const SYSTEMTIME& local) {
    FILETIME time;
    if (!SystemTimeToFileTime(&local, &time)) throw std::runtime_error("not a valid time");
    // For example 08:00 local in Asia/Shanghai minus 480 minutes gives 00:00 UTC the same day.
    return FromTicks(Ticks(time) - CurrentTestZone().offsetMinutes * kTicksPerMinute);
}

SYSTEMTIME UtcToLocal(const FILETIME& utc) {
    const FILETIME local = FromTicks(Ticks(utc) + CurrentTestZone().offsetMinutes * kTicksPerMinute);
    SYSTEMTIME result;
    if (!FileTimeToSystemTime(&local, &result)) throw std::runtime_error("not a valid time");
    return result;
}

}  // namespace testing_support
