#pragma once

#include <windows.h>

#include <string>

// The time zone a test program runs in, as ctest sets TZ for it: the users'
// Asia/Shanghai (UTC+8 all year) or UTC. The offset is known here from TZ
// alone, not learnt through Windows' conversions, so that a test can compare
// the local times the code computes with an answer of its own.
namespace testing_support {

struct TestZone {
    std::string name;   // "Asia/Shanghai" or "UTC"
    int offsetMinutes;  // local time minus UTC
};

// The zone of this run. Throws std::runtime_error when TZ names a zone not
// known here, or when Windows does not see the zone TZ names (Wine silently
// runs in UTC when it does not know a zone): a run never passes in a zone
// other than the one it claims.
const TestZone& CurrentTestZone();

// A local time of this run's zone as UTC, and back, by the zone's offset.
FILETIME LocalToUtc(const SYSTEMTIME& local);
SYSTEMTIME UtcToLocal(const FILETIME& utc);

}  // namespace testing_support
