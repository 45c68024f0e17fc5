/*
 * Turns a TOSVersion into the name and build text the reports show. The name is chosen from the
 * platform, the major and minor numbers and the server flag, and for 10.0 also from the build
 * number.
 */
#include "crashreport/core/EOSName.h"

#include "crashreport/core/ECoreText.h"

namespace crashreport {
namespace {

std::string Windows9xName(const TOSVersion& v) {
    const std::string servicePack = Trim(v.servicePack);
    // Version 4.0 with service-pack text "B" is named "95 OSR 2"; 4.10 with "A" is named "98 SE".
    if (v.minor < 10) return servicePack == "B" ? "95 OSR 2" : "95";
    if (v.minor < 90) return servicePack == "A" ? "98 SE" : "98";
    return "ME";
}

std::string Windows10Name(const TOSVersion& v) {
    if (!v.server) return v.build >= 22000 ? "11" : "10";
    if (v.build >= 26100) return "Server 2025";
    if (v.build >= 20348) return "Server 2022";
    if (v.build >= 17763) return "Server 2019";
    return "Server 2016";
}

std::string WindowsNTName(const TOSVersion& v) {
    if (v.major == 4) return "NT 4.0";
    if (v.major == 5) {
        if (v.minor == 0) return "2000";
        if (v.minor == 1) return "XP";
        // Version 5.2 on a 64-bit system is taken as the 64-bit edition of XP.
        if (v.minor == 2) return v.is64Bit ? "XP" : "2003";
    }
    if (v.major == 6) {
        switch (v.minor) {
            case 0: return v.server ? "Server 2008" : "Vista";
            case 1: return v.server ? "Server 2008 R2" : "7";
            case 2: return v.server ? "Server 2012" : "8";
            case 3: return v.server ? "Server 2012 R2" : "8.1";
            default: break;
        }
    }
    if (v.major == 10 && v.minor == 0) return Windows10Name(v);
    // A version matched by none of the cases above, e.g. 6.4 or 11.0, is named by its numbers.
    return "NT " + std::to_string(v.major) + "." + std::to_string(v.minor);
}

}  // namespace

std::string GetOSName(const TOSVersion& version) {
    if (version.platform == TOSVersion::Platform::Win9x) return "Microsoft Windows " + Windows9xName(version);
    return "Microsoft Windows " + WindowsNTName(version) + (version.is64Bit ? " (64 bit)" : "");
}

std::string GetOSBuild(const TOSVersion& version) {
    // On 9x a build of 0x040A08AE gives "2222"; on NT the whole number is used.
    return std::to_string(version.platform == TOSVersion::Platform::Win9x ? version.build & 0xFFFF
                                                                           : version.build);
}

}  // namespace crashreport
