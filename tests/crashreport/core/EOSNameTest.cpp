/*
 * Table-driven checks of GetOSName and GetOSBuild on hand-built TOSVersion values, so every naming
 * rule runs without depending on the host's version. Each case gives platform, major, minor, build
 * and the service string, and optionally two flags. Going by the expected names, the first flag
 * picks the server name and the second adds " (64 bit)" on NT only.
 */
#include "crashreport/core/EOSName.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

using Platform = TOSVersion::Platform;

TEST(OSNameTest, NamesEveryVersion) {
    // Versions 10.0 are told apart by build: 19045 gives "10", while 22000 and 26100 give "11".
    // Server years also come from the build: 14393, 17763, 20348 and 26100. Win9x reads the
    // service string, " B " on 4.0 and "A" on 4.10. Unknown versions such as 6.4 and 11.0 fall
    // back to "NT major.minor".
    const struct {
        TOSVersion version;
        const char* expected;
    } cases[] = {
        {{Platform::Win9x, 4, 0, 950, ""}, "95"},
        {{Platform::Win9x, 4, 0, 1111, " B "}, "95 OSR 2"},
        {{Platform::Win9x, 4, 10, 1998, ""}, "98"},
        {{Platform::Win9x, 4, 10, 2222, "A"}, "98 SE"},
        {{Platform::Win9x, 4, 90, 3000, ""}, "ME"},
        {{Platform::Win9x, 4, 90, 3000, "", false, true}, "ME"},  // no "(64 bit)" off NT
        {{Platform::NT, 4, 0, 1381, ""}, "NT 4.0"},
        {{Platform::NT, 5, 0, 2195, ""}, "2000"},
        {{Platform::NT, 5, 1, 2600, ""}, "XP"},
        {{Platform::NT, 5, 2, 3790, ""}, "2003"},
        {{Platform::NT, 5, 2, 3790, "", false, true}, "XP (64 bit)"},
        {{Platform::NT, 6, 0, 6002, ""}, "Vista"},
        {{Platform::NT, 6, 0, 6002, "", true}, "Server 2008"},
        {{Platform::NT, 6, 1, 7601, ""}, "7"},
        {{Platform::NT, 6, 1, 7601, "", false, true}, "7 (64 bit)"},
        {{Platform::NT, 6, 1, 7601, "", true}, "Server 2008 R2"},
        {{Platform::NT, 6, 2, 9200, ""}, "8"},
        {{Platform::NT, 6, 2, 9200, "", true}, "Server 2012"},
        {{Platform::NT, 6, 3, 9600, ""}, "8.1"},
        {{Platform::NT, 6, 3, 9600, "", true}, "Server 2012 R2"},
        {{Platform::NT, 10, 0, 19045, ""}, "10"},
        {{Platform::NT, 10, 0, 19045, "", false, true}, "10 (64 bit)"},
        {{Platform::NT, 10, 0, 22000, ""}, "11"},
        {{Platform::NT, 10, 0, 26100, "", false, true}, "11 (64 bit)"},
        {{Platform::NT, 10, 0, 14393, "", true}, "Server 2016"},
        {{Platform::NT, 10, 0, 17763, "", true}, "Server 2019"},
        {{Platform::NT, 10, 0, 20348, "", true}, "Server 2022"},
        {{Platform::NT, 10, 0, 26100, "", true}, "Server 2025"},
        {{Platform::NT, 6, 4, 9841, ""}, "NT 6.4"},
        {{Platform::NT, 11, 0, 30000, ""}, "NT 11.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Every expected name carries the same prefix, the fallback names included.
        EXPECT_EQ(GetOSName(c.version), std::string("Microsoft Windows ") + c.expected);
    }
}

TEST(OSNameTest, BuildTakesTheLowWordOn9x) {
    // On Win9x only the low word counts: 0x040A08AE keeps 0x08AE, which is 2222. On NT the whole
    // build is printed.
    EXPECT_EQ(GetOSBuild({Platform::Win9x, 4, 10, 0x040A08AE, "A"}), "2222");
    EXPECT_EQ(GetOSBuild({Platform::NT, 10, 0, 19045, ""}), "19045");
}

}  // namespace
}  // namespace crashreport
